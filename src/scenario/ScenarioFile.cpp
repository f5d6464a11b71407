#include "ScenarioFile.h"

#include "FileAccess.h"
#include "TextCodec.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ScenarioFile", text);
}

QString lineCount(qsizetype count)
{
    return count == 1 ? tr("1 line") : tr("%1 lines").arg(count);
}

QString describe(QStringView text)
{
    // A control character would be invisible in a message.
    QString shown;
    for (const QChar c : text)
        shown += c.unicode() < 0x20 ? QChar(0x2400 + c.unicode()) : c;
    return shown;
}

bool encodePart(const QString &text, const QString &label, QByteArray &out, QString *error)
{
    TextCodec::Unencodable bad;
    const std::optional<QByteArray> bytes = TextCodec::encode(text, &bad);
    if (bytes) {
        out += *bytes;
        return true;
    }
    int line = 1;
    for (qsizetype i = 0; i < bad.position; ++i) {
        if (text.at(i) == u'\r' && !(i + 1 < bad.position && text.at(i + 1) == u'\n'))
            ++line;
        else if (text.at(i) == u'\n' && i > 0 && text.at(i - 1) == u'\r')
            ++line;
    }
    const QString character = QString::fromUcs4(&bad.codePoint, 1);
    *error = tr("The %1, line %2, holds the character \u201C%3\u201D (%4), which a scenario "
                "file cannot store (it is Windows-1252 text). Nothing was written.")
                     .arg(label)
                     .arg(line)
                     .arg(describe(character), TextCodec::codePointName(bad.codePoint));
    return false;
}

bool encodeScenario(const ScenarioState &state, QByteArray &bytes, QString *error)
{
    const QByteArray crlf("\r\n");
    if (!encodePart(state.title, tr("title"), bytes, error))
        return false;
    bytes += crlf;
    if (!encodePart(state.startingLives, tr("starting lives"), bytes, error))
        return false;
    bytes += crlf;
    if (!encodePart(state.bonusLives, tr("bonus lives"), bytes, error))
        return false;
    bytes += crlf;
    if (!encodePart(state.levels, tr("levels text"), bytes, error))
        return false;
    bytes += crlf;
    return true;
}

// A file write can take part of the data without an error (a full disk, a
// file-size limit); writing the rest again either goes on or gets the reason.
bool writeAll(QIODevice &device, const QByteArray &bytes, QString *error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = device.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            *error = device.errorString();
            return false;
        }
        done += written;
    }
    return true;
}

bool holdsLoneLf(const QByteArray &bytes)
{
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i == 0 || bytes.at(i - 1) != '\r')
            return true;
    }
    return false;
}

} // namespace

QStringList splitLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] != u'\r')
            continue;
        lines.append(text.sliced(start, i - start).toString());
        if (i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.sliced(start).toString());
    return lines;
}

bool writeScenario(const ScenarioState &state, QIODevice &device, QString *error)
{
    QByteArray bytes;
    return encodeScenario(state, bytes, error) && writeAll(device, bytes, error);
}

bool buildScenario(const ScenarioState &state, const QString &path, QString *error)
{
    if (path.isEmpty()) {
        *error = tr("No scenario file is chosen: the file name is empty.");
        return false;
    }
    // Refused text leaves the file untouched.
    QByteArray bytes;
    if (!encodeScenario(state, bytes, error))
        return false;
    return FileAccess::replaceFile(path, bytes, error);
}

bool readScenario(QIODevice &device, ScenarioState &state, QString *lastLine, QString *error)
{
    const QByteArray bytes = device.readAll();
    if (const auto *file = qobject_cast<QFileDevice *>(&device);
        file && file->error() != QFileDevice::NoError) {
        *error = file->errorString();
        return false;
    }
    const QStringList lines = splitLines(TextCodec::decode(bytes));
    if (lines.size() < 3) {
        if (holdsLoneLf(bytes))
            *error = tr("it holds only %1, because its lines end in LF alone; scenario files "
                        "need CR LF line ends.").arg(lineCount(lines.size()));
        else
            *error = tr("it holds only %1; a scenario file needs at least three: the title, "
                        "the starting lives and the bonus lives.").arg(lineCount(lines.size()));
        return false;
    }

    ScenarioState loaded;
    loaded.title = lines.at(0);
    loaded.startingLives = lines.at(1);
    loaded.bonusLives = lines.at(2);
    for (qsizetype i = 3; i < lines.size(); ++i)
        appendLine(loaded.levels, lines.at(i));

    state = std::move(loaded);
    *lastLine = lines.constLast();
    return true;
}

bool readTextLines(const QString &path, QStringList *lines, QString *error)
{
    if (path.isEmpty()) {
        *error = tr("No file was chosen: the file name is empty.");
        return false;
    }
    const std::optional<QByteArray> bytes = FileAccess::readFile(path, error);
    if (!bytes)
        return false;
    *lines = splitLines(TextCodec::decode(*bytes));
    return true;
}

bool loadScenario(const QString &path, ScenarioState &state, QString *lastLine, QString *error)
{
    if (path.isEmpty()) {
        *error = tr("No scenario file is chosen: the file name is empty.");
        return false;
    }
    std::optional<QByteArray> bytes = FileAccess::readFile(path, error);
    if (!bytes)
        return false;
    QBuffer file(&*bytes);
    file.open(QIODevice::ReadOnly);
    QString reason;
    if (!readScenario(file, state, lastLine, &reason)) {
        *error = tr("Cannot load \u201C%1\u201D: %2").arg(FileAccess::nativePath(path), reason);
        return false;
    }
    return true;
}
