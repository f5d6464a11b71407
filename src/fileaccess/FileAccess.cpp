// The parts of file access that every platform shares: how messages name
// files and sizes, the steps of a write and its failure reasons, and the
// copies and records an in-place write keeps. Each system's own calls are in
// FileAccessPosix.cpp and FileAccessWindows.cpp.
#include "FileAccess.h"
#include "WriteSteps.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <new>

namespace FileAccess {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileAccess", text);
}

// Characters that would break a line, change the direction of the text
// around them or close the isolate early.
bool mustShowAsCode(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
            || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString isolated(const QString &text)
{
    QString shown;
    shown.reserve(text.size() + 2);
    shown += u'\u2068';
    for (const char32_t c : text.toUcs4()) {
        if (mustShowAsCode(c))
            shown += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += QString::fromUcs4(&c, 1);
    }
    shown += u'\u2069';
    return shown;
}

QString quotedPath(const QString &path)
{
    return u'\u201C' + isolated(nativePath(path)) + u'\u201D';
}

QString cannotRead(const QString &path, const QString &reason)
{
    return tr("Cannot read %1: %2").arg(quotedPath(path), reason);
}

QString cannotWrite(const QString &path, const QString &reason)
{
    return tr("Cannot write %1: %2").arg(quotedPath(path), reason);
}

QString sizeText(qint64 bytes)
{
    if (bytes == 1)
        return tr("1 byte");
    if (bytes < 1024)
        return tr("%1 bytes").arg(bytes);
    return tr("%1 (%2 bytes)").arg(QLocale::c().formattedDataSize(bytes)).arg(bytes);
}

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto produce = [&bytes](const ContentSink &sink, QString *) {
        return sink(bytes.constData(), bytes.size());
    };
    return replaceFile(path, bytes.size(), produce, error);
}

namespace Detail {

namespace Reason {

QString nothingWritten(const QString &reason)
{
    return tr("%1. Nothing was written.").arg(reason);
}

QString oldFileLeft(const QString &reason)
{
    return tr("%1. The old file was left as it was.").arg(reason);
}

QString textChanged()
{
    return tr("the text changed while it was written");
}

QString notEnoughMemory()
{
    return tr("there is not enough memory to finish it");
}

QString putBack(const QString &reason)
{
    return tr("%1. The old contents were put back.").arg(reason);
}

QString putBackFailed(const QString &reason, const QString &again, const QString &copyPath)
{
    return tr("%1. Putting the old contents back failed too (%2); they are kept in %3.")
            .arg(reason, again, quotedPath(copyPath));
}

QString noCopy(const QString &reason)
{
    return tr("it must be written in place, and no copy of its old contents could be kept "
              "first (%1). Nothing was written.")
            .arg(reason);
}

QString copyFolderReason(const QString &reason, const QString &folder)
{
    return tr("%1 in %2").arg(reason, quotedPath(folder));
}

QString fileSizeLimit(const QString &reason, qint64 size, qint64 limit)
{
    return tr("%1: the new file would be %2, more than this program's file-size limit of %3. "
              "Nothing was written.")
            .arg(reason, sizeText(size), sizeText(limit));
}

QString noRoomForCopy(const QString &reason, qint64 copySize, const QString &folder, qint64 free)
{
    return tr("%1: it must be written in place, and its old contents (%2) must first be copied "
              "to %3, where the file system has %4 free. Nothing was written.")
            .arg(reason, sizeText(copySize), quotedPath(folder), sizeText(free));
}

QString noRoomShared(const QString &reason, qint64 needed, qint64 copySize, qint64 free)
{
    return tr("%1: the new contents need %2 more and the copy of the old contents %3, and the "
              "file system has %4 free. Nothing was written.")
            .arg(reason, sizeText(needed), sizeText(copySize), sizeText(free));
}

QString noRoom(const QString &reason, qint64 needed, qint64 free)
{
    return tr("%1: the new contents need %2 more, and the file system has %3 free. Nothing was "
              "written.")
            .arg(reason, sizeText(needed), sizeText(free));
}

QString folderNotFlushed(const QString &reason)
{
    return tr("the file was written, but its folder could not be flushed to the disk (%1), so "
              "the change may not survive a power cut.")
            .arg(reason);
}

QString plantedFile(const QString &owner)
{
    return tr("it belongs to another user, %1, and lies in a folder that every user may write, "
              "so that user could read what is written into it. Nothing was written.")
            .arg(isolated(owner));
}

QString busy()
{
    return tr("another Build of this file is still going on, in this editor or another. Nothing "
              "was written; build again once it has finished.");
}

QString closeFailed(const QString &reason, const QString &copyPath)
{
    return tr("%1 when it was closed after writing, so the new contents may not all have "
              "reached the disk; the old contents are kept in %2.")
            .arg(reason, quotedPath(copyPath));
}

QString changedWhileCopied()
{
    return tr("the file changed while it was copied");
}

QString movedMeanwhile()
{
    return tr("it was moved or replaced while it was opened. Nothing was written.");
}

} // namespace Reason

namespace {

constexpr QStringView copySuffix = u".old";
constexpr QStringView partialSuffix = u".part";
constexpr QStringView recordSuffix = u".torn";
constexpr char recordHeading[] = "Orbellix Level Maker: a Build of this file did not finish\n";

QString randomTag()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 6; ++i)
        tag += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)]);
    return tag;
}

// The process id in a name, or -1.
qint64 pidIn(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 10)
        return -1;
    qint64 pid = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        pid = pid * 10 + (c.unicode() - u'0');
    }
    return pid;
}

} // namespace

QString temporaryName(qint64 pid)
{
    return QStringLiteral(".orbellix-%1-%2.tmp").arg(pid).arg(randomTag());
}

qint64 temporaryWriter(QStringView name, Qt::CaseSensitivity cs)
{
    const QLatin1StringView prefix(".orbellix-"), suffix(".tmp");
    if (!name.startsWith(prefix, cs) || !name.endsWith(suffix, cs))
        return -1;
    const QStringView middle = name.sliced(prefix.size(),
                                           name.size() - prefix.size() - suffix.size());
    const qsizetype dash = middle.lastIndexOf(u'-');
    if (dash < 0 || middle.size() - dash - 1 != 6)
        return -1;
    return pidIn(middle.first(dash));
}

QString fileKey(const QString &path)
{
    return QString::fromLatin1(
            QCryptographicHash::hash(nativePath(path).toUtf8(), QCryptographicHash::Sha1)
                    .toHex()
                    .first(16));
}

CopyNames copyNames(const QString &path, qint64 pid)
{
    // The start of the file's name tells a person which file a copy is of;
    // short enough for any file system, and never half a character.
    QString start = QFileInfo(path).fileName().left(48);
    if (!start.isEmpty() && start.back().isHighSurrogate())
        start.chop(1);
    const QString key = fileKey(path);
    const QString stem = key + u'.' + QString::number(pid) + u'.' + randomTag() + u'.' + start;
    return { key, stem + copySuffix.toString(), stem + partialSuffix.toString(),
             stem + recordSuffix.toString() };
}

std::optional<CopyEntry> parseCopyName(const QString &name)
{
    CopyEntry entry;
    entry.name = name;
    QStringView suffix;
    if (name.endsWith(copySuffix)) {
        entry.kind = CopyEntry::Kind::Copy;
        suffix = copySuffix;
    } else if (name.endsWith(partialSuffix)) {
        entry.kind = CopyEntry::Kind::Partial;
        suffix = partialSuffix;
    } else if (name.endsWith(recordSuffix)) {
        entry.kind = CopyEntry::Kind::Record;
        suffix = recordSuffix;
    } else {
        return std::nullopt;
    }
    entry.stem = name.first(name.size() - suffix.size());
    const QList<QStringView> fields = QStringView(entry.stem).split(u'.');
    if (fields.size() < 4 || fields[0].size() != 16 || fields[2].size() != 6)
        return std::nullopt;
    entry.key = fields[0].toString();
    entry.pid = pidIn(fields[1]);
    if (entry.pid < 0)
        return std::nullopt;
    return entry;
}

QByteArray recordBytes(const QString &path)
{
    return recordHeading + nativePath(path).toUtf8() + '\n';
}

bool isRecord(const QByteArray &bytes)
{
    return bytes.startsWith(recordHeading) && bytes.endsWith('\n');
}

std::optional<QString> tidyCopies(CopyFolder &folder, const QString &path, bool finished,
                                  QStringList *earlier)
{
    const QString key = fileKey(path);
    std::map<QString, std::vector<CopyEntry>> byStem;
    for (const QString &name : folder.entries()) {
        if (std::optional<CopyEntry> entry = parseCopyName(name))
            byStem[entry->stem].push_back(std::move(*entry));
    }
    std::optional<QString> unfinished;
    QDateTime unfinishedSince;
    for (const auto &[stem, entries] : byStem) {
        // A write still going on holds its copy.
        if (std::any_of(entries.begin(), entries.end(), [&](const CopyEntry &entry) {
                return entry.kind != CopyEntry::Kind::Record && folder.held(entry.name);
            }))
            continue;
        const CopyEntry *copy = nullptr;
        const CopyEntry *record = nullptr;
        for (const CopyEntry &entry : entries) {
            if (entry.kind == CopyEntry::Kind::Partial)
                folder.remove(entry.name); // a copy never finished holds nothing whole
            else
                (entry.kind == CopyEntry::Kind::Copy ? copy : record) = &entry;
        }
        // A copy without a record is of a Build that finished or never
        // began to write the file; a record without a copy names nothing.
        const QByteArray recorded = record ? folder.read(record->name).value_or("") : "";
        const bool torn = copy && isRecord(recorded);
        if (torn && (copy->key != key || recorded != recordBytes(path)))
            continue; // another file's
        if (torn && !finished) {
            // Of several unfinished Builds, the last one's copy holds the
            // file as that Build found it, which is whole unless an earlier
            // one tore it; so the earlier ones are named too. Records are
            // written once, so their times say which came last.
            const QString copyPath = folder.path() + u'/' + copy->name;
            const QDateTime since =
                    QFileInfo(folder.path() + u'/' + record->name).lastModified();
            if (!unfinished || (since.isValid() && since > unfinishedSince)) {
                if (unfinished && earlier)
                    earlier->append(*unfinished);
                unfinished = copyPath;
                unfinishedSince = since;
            } else if (earlier) {
                earlier->append(copyPath);
            }
            continue;
        }
        // The record first: a copy alone is never taken for a torn file.
        if (record)
            folder.remove(record->name);
        if (copy)
            folder.remove(copy->name);
    }
    return unfinished;
}

namespace {

// Removes a name once the file is whole again. Memory that runs out then
// must not turn a finished write into a failure, nor leave a record behind
// that says the file is torn: a second try follows.
void removeQuietly(CopyFolder &folder, const QString &name) noexcept
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            folder.remove(name);
            return;
        } catch (const std::bad_alloc &) {
        }
    }
}

// The skeleton of every write: the road the system chooses, and on the
// in-place road the copy kept, the file written, and the copy put back on
// failure. Each step is one call of the system's; every message is worded
// here.
class Writer
{
public:
    Writer(System &system, const QString &path, qint64 size, const ContentProducer &produce,
           QString *error)
        : m_system(system), m_path(path), m_size(size), m_produce(produce), m_error(error),
          m_sink([this](const char *data, qsizetype n) { return take(data, n); })
    {
    }

    bool run();

private:
    bool fail(const QString &reason)
    {
        *m_error = cannotWrite(m_path, reason);
        return false;
    }
    // A step that failed before the first byte of the file changed.
    bool failBefore(const Step &step) { return fail(wording(step)); }
    QString wording(const Step &step) const;
    bool take(const char *data, qsizetype n);
    // Hands the producer's pieces to the system from offset 0.
    Step produce();
    bool writeOn(Road road);
    Step writeBeside();
    bool finishBeside(const Step &step, bool isNew);
    bool writeInPlace();
    // The copy and its record, before the first byte of the file changes;
    // the reason when they could not be kept.
    std::optional<QString> keepCopy(CopyFolder &folder, const CopyNames &names);
    bool inPlaceFailed(const Step &step, CopyFolder &folder, const CopyNames &names);
    void forgetCopies(bool finished);

    System &m_system;
    const QString &m_path;
    const qint64 m_size;
    const ContentProducer &m_produce;
    QString *m_error;
    // Made before any byte is written, so that writing needs no memory.
    const ContentSink m_sink;
    qint64 m_offset = 0;
    Step m_written;
    QString m_producerError;
    std::exception_ptr m_thrown;
};

QString Writer::wording(const Step &step) const
{
    switch (step.kind) {
    case Step::Kind::Changed:
        return Reason::textChanged();
    case Step::Kind::NoMemory:
        return Reason::notEnoughMemory();
    case Step::Kind::Cancelled:
        return m_producerError;
    default:
        return step.reason.isEmpty() ? m_system.describe(step.code) : step.reason;
    }
}

bool Writer::take(const char *data, qsizetype n)
{
    if (!m_written.ok())
        return false;
    if (n < 0 || m_offset + n > m_size) {
        m_written.kind = Step::Kind::Changed;
        return false;
    }
    m_written = m_system.writeAt(data, n, m_offset);
    m_offset += n;
    return m_written.ok();
}

Step Writer::produce()
{
    m_offset = 0;
    m_written = Step::done();
    m_producerError.clear();
    bool produced = false;
    try {
        produced = m_produce(m_sink, &m_producerError);
    } catch (const std::bad_alloc &) {
        return { Step::Kind::NoMemory, 0, {} };
    } catch (...) {
        // Any other exception goes on once the old file is whole again.
        m_thrown = std::current_exception();
        return { Step::Kind::Cancelled, 0, {} };
    }
    if (!m_written.ok())
        return m_written;
    if (!produced)
        return { Step::Kind::Cancelled, 0, {} };
    return m_offset == m_size ? Step::done() : Step{ Step::Kind::Changed, 0, {} };
}

bool Writer::run()
{
    Road road = Road::New;
    const Step opened = m_system.open(&road);
    if (!opened.ok())
        return failBefore(opened);
    const bool written = writeOn(road);
    if (m_thrown)
        std::rethrow_exception(m_thrown);
    return written;
}

bool Writer::writeOn(Road road)
{
    if (road != Road::InPlace) {
        const Step beside = writeBeside();
        if (beside.kind != Step::Kind::InPlace)
            return finishBeside(beside, road == Road::New);
    }
    return writeInPlace();
}

Step Writer::writeBeside()
{
    try {
        Step step = m_system.createTemporary();
        if (step.ok())
            step = produce();
        if (step.ok())
            step = m_system.completeTemporary();
        if (step.ok())
            step = m_system.putTemporaryInPlace();
        if (!step.ok()) {
            m_system.discardTemporary();
            return step;
        }
        return m_system.flushFolder();
    } catch (...) {
        // Memory that ran out on the way leaves no temporary behind.
        m_system.discardTemporary();
        throw;
    }
}

bool Writer::finishBeside(const Step &step, bool isNew)
{
    if (step.ok()) {
        forgetCopies(true);
        return true;
    }
    // Worded reasons (a folder not flushed) say themselves what happened.
    if (step.kind == Step::Kind::Cancelled) {
        *m_error = m_producerError;
        return false;
    }
    if (!step.reason.isEmpty() || isNew)
        return fail(wording(step));
    return fail(Reason::oldFileLeft(wording(step)));
}

bool Writer::writeInPlace()
{
    Step step = m_system.openInPlace();
    if (!step.ok())
        return failBefore(step);
    QString reason;
    const std::unique_ptr<CopyFolder> folder = openCopyFolder(true, &reason);
    if (!folder)
        return fail(Reason::noCopy(reason));
    (void)tidyCopies(*folder, m_path, false);
    step = m_system.checkRoom(*folder, m_size);
    if (!step.ok())
        return failBefore(step);
    const CopyNames names = copyNames(m_path, currentPid());
    if (const std::optional<QString> why = keepCopy(*folder, names))
        return fail(Reason::noCopy(*why));

    // From here on the file changes, and nothing allocates until its old
    // contents are back or the new ones are whole.
    step = produce();
    if (step.ok())
        step = m_system.finishInPlace(m_size);
    if (!step.ok())
        return inPlaceFailed(step, *folder, names);
    const Step closed = m_system.closeFile();
    if (!closed.ok()) {
        // Written and flushed, but the system reports a late failure: the
        // copy and its record stay, so the next Load says so too.
        return fail(Reason::closeFailed(wording(closed), folder->path() + u'/' + names.copy));
    }
    removeQuietly(*folder, names.record);
    removeQuietly(*folder, names.copy);
    forgetCopies(true);
    return true;
}

std::optional<QString> Writer::keepCopy(CopyFolder &folder, const CopyNames &names)
{
    const Step step = m_system.keepCopy(folder, names);
    if (!step.ok())
        return wording(step);
    // The record says, to whoever finds it after a kill, that the file may
    // be torn and where its old contents are.
    try {
        if (std::optional<QString> why =
                    folder.writeWhole(names.record, names.partial, recordBytes(m_path))) {
            folder.remove(names.copy);
            return why;
        }
    } catch (...) {
        removeQuietly(folder, names.partial);
        removeQuietly(folder, names.record);
        removeQuietly(folder, names.copy);
        throw;
    }
    return std::nullopt;
}

bool Writer::inPlaceFailed(const Step &step, CopyFolder &folder, const CopyNames &names)
{
    // Back as it was before anything is worded: wording may need memory.
    Step again = m_system.restoreFromCopy();
    const Step closed = m_system.closeFile();
    if (again.ok())
        again = closed;
    if (!again.ok()) {
        // The record stays: the file is torn, and the next Load says so.
        const QString kept = folder.path() + u'/' + names.copy;
        if (step.kind == Step::Kind::Cancelled) {
            *m_error = m_producerError + u' '
                    + tr("Putting the old contents back failed too (%1); they are kept in %2.")
                              .arg(wording(again), quotedPath(kept));
            return false;
        }
        return fail(Reason::putBackFailed(wording(step), wording(again), kept));
    }
    removeQuietly(folder, names.record);
    removeQuietly(folder, names.copy);
    if (step.kind == Step::Kind::Cancelled) {
        *m_error = m_producerError;
        return false;
    }
    return fail(Reason::putBack(wording(step)));
}

void Writer::forgetCopies(bool finished)
{
    // Tidying after a finished write: memory that runs out here must not
    // turn it into a failure.
    try {
        QString ignored;
        if (const std::unique_ptr<CopyFolder> folder = openCopyFolder(false, &ignored))
            (void)tidyCopies(*folder, m_path, finished);
    } catch (const std::bad_alloc &) {
    }
}

} // namespace

} // namespace Detail

bool replaceFile(const QString &path, qint64 size, const ContentProducer &produce, QString *error)
{
    const std::unique_ptr<Detail::System> system = Detail::makeSystem(path, size);
    return Detail::Writer(*system, path, size, produce, error).run();
}

namespace {

// Whether the file at path holds exactly what the copy holds.
bool holdsCopy(const QString &path, const QString &copyPath)
{
    QFile copy(copyPath);
    if (!copy.open(QIODevice::ReadOnly) || copy.size() != QFileInfo(path).size())
        return false;
    QByteArray expected;
    bool same = true;
    const auto compare = [&](const char *data, qsizetype size, qint64) -> qsizetype {
        expected = copy.read(size);
        same = expected.size() == size && std::memcmp(expected.constData(), data, size_t(size)) == 0;
        return same ? size : -1;
    };
    QString ignored;
    return readFile(path, compare, &ignored) && same && copy.atEnd();
}

} // namespace

std::optional<UnfinishedBuild> unfinishedBuild(const QString &path)
{
    QString ignored;
    const std::unique_ptr<Detail::CopyFolder> folder = Detail::openCopyFolder(false, &ignored);
    if (!folder)
        return std::nullopt;
    QStringList earlier;
    const std::optional<QString> copy = Detail::tidyCopies(*folder, path, false, &earlier);
    if (!copy)
        return std::nullopt;
    // Killed before its first byte changed: the file is as it was, and the
    // copy holds nothing more.
    if (holdsCopy(path, *copy)) {
        const QString name = QFileInfo(*copy).fileName();
        folder->remove(name.chopped(Detail::copySuffix.size()) + Detail::recordSuffix.toString());
        folder->remove(name);
        return std::nullopt;
    }
    QString notice =
            tr("The last Build of %1 did not finish, so the file may hold part of the new text over "
               "the old. The whole earlier contents are kept in %2; nothing was put back or removed.")
                    .arg(quotedPath(path), quotedPath(*copy));
    // That Build may have copied what an earlier unfinished one left torn.
    std::sort(earlier.begin(), earlier.end());
    for (const QString &other : std::as_const(earlier))
        notice += u' ' + tr("An earlier Build that did not finish left a copy in %1.").arg(quotedPath(other));
    return UnfinishedBuild{ *copy, notice };
}

std::optional<QByteArray> readFile(const QString &path, QString *error)
{
    QByteArray bytes;
    // The size when asked, for one allocation in the usual case; a file that
    // changes meanwhile fails the read anyway.
    if (const qint64 size = QFileInfo(path).size(); size <= maxReadSize)
        bytes.reserve(qsizetype(size));
    const auto collect = [&bytes](const char *data, qsizetype n, qint64) {
        bytes.append(data, n);
        return n;
    };
    if (!readFile(path, collect, error))
        return std::nullopt;
    return bytes;
}

} // namespace FileAccess
