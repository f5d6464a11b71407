// The Windows side of FileAccess.h, on Win32 handles: the same promises as
// the POSIX side in FileAccessPosix.cpp, kept the way Windows keeps them.
#include "FileAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>

#include <windows.h>

namespace FileAccess {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileAccess", text);
}

// The system's own wording of an error, without the full stop and line
// break it ends with, so it reads inside a sentence as strerror's does.
QString systemReason(DWORD error)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                    | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = length ? QString::fromWCharArray(buffer, int(length)).trimmed() : QString();
    LocalFree(buffer);
    while (text.endsWith(u'.'))
        text.chop(1);
    if (text.isEmpty())
        text = tr("system error %1").arg(error);
    return text;
}

// The path as the wide-character calls take it: absolute, cleaned, and in
// the \\?\ form, which lifts the 260-character limit (and, since it turns
// off the system's own cleaning, has to be clean already). Paths in the
// device namespace (\\.\...) stay as they are.
std::wstring systemPath(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    if (!native.startsWith(u"\\\\.\\") && !native.startsWith(u"\\\\?\\")) {
        native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
        if (native.startsWith(u"\\\\"))
            native = QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
        else
            native = QStringLiteral("\\\\?\\") + native;
    }
    return native.toStdWString();
}

// Owns a handle for the length of one operation.
class Handle
{
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : m_handle(handle) {}
    ~Handle()
    {
        if (isOpen())
            CloseHandle(m_handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_handle; }
    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Closing can report a write that failed late (a network share).
    DWORD close()
    {
        const BOOL ok = CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
        return ok ? ERROR_SUCCESS : GetLastError();
    }

private:
    HANDLE m_handle;
};

// Why the open handle is not a file the editor reads or writes; nullopt for
// a file on a disk.
std::optional<QString> notAFile(HANDLE handle)
{
    switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
        break;
    case FILE_TYPE_PIPE:
        return tr("it is a named pipe, not a file");
    case FILE_TYPE_CHAR:
        return tr("it is a device, not a file");
    default:
        return tr("it is not a regular file");
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info)
        && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return tr("it is a folder, not a file");
    return std::nullopt;
}

// Opens path for reading its attributes only, following links: no one is
// kept from reading, writing or deleting it meanwhile. Folders open too,
// so that they can be told apart.
HANDLE openToLook(const std::wstring &path)
{
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

std::optional<qint64> sizeOf(HANDLE handle, DWORD *error)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) {
        *error = GetLastError();
        return std::nullopt;
    }
    return qint64(size.QuadPart);
}

// Reads exactly size bytes from the handle's position and makes sure
// nothing follows them; the reason on failure.
std::optional<QString> readExactly(HANDLE handle, qint64 size, QByteArray &out)
{
    out.resize(size);
    qint64 done = 0;
    while (done < size) {
        const DWORD want = DWORD(std::min<qint64>(size - done, 1 << 24));
        DWORD got = 0;
        if (!ReadFile(handle, out.data() + done, want, &got, nullptr))
            return systemReason(GetLastError());
        if (got == 0)
            return tr("it ended after %1 of the %2 bytes it had when it was opened, so it "
                      "was changed while it was read")
                    .arg(done)
                    .arg(size);
        done += got;
    }
    char extra;
    DWORD got = 0;
    if (!ReadFile(handle, &extra, 1, &got, nullptr))
        return systemReason(GetLastError());
    if (got > 0)
        return tr("it grew beyond the %1 bytes it had when it was opened, so it was "
                  "changed while it was read")
                .arg(size);
    return std::nullopt;
}

// Writes all of data at the handle's position; ERROR_SUCCESS or the error.
DWORD writeAll(HANDLE handle, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const DWORD want = DWORD(std::min<qint64>(size - done, 1 << 24));
        DWORD wrote = 0;
        if (!WriteFile(handle, data + done, want, &wrote, nullptr))
            return GetLastError();
        if (wrote == 0)
            return ERROR_DISK_FULL;
        done += wrote;
    }
    return ERROR_SUCCESS;
}

DWORD seekTo(HANDLE handle, qint64 offset)
{
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) ? ERROR_SUCCESS : GetLastError();
}

// Ends the file at the handle's position and puts it on the disk.
DWORD finish(HANDLE handle)
{
    if (!SetEndOfFile(handle))
        return GetLastError();
    return FlushFileBuffers(handle) ? ERROR_SUCCESS : GetLastError();
}

// A new file beside target, named after it, that nobody else has opened.
HANDLE createBeside(const std::wstring &target, std::wstring *name)
{
    static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring candidate = target + L'.';
        for (int i = 0; i < 6; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(std::size(letters)) - 1)];
        const HANDLE handle = CreateFileW(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                          0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE)
            *name = candidate;
        if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return handle;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// A name beside target, after it, that no file has yet.
std::wstring unusedNameBeside(const std::wstring &target)
{
    static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring candidate;
    do {
        candidate = target + L".old-";
        for (int i = 0; i < 6; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(std::size(letters)) - 1)];
    } while (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES);
    return candidate;
}

// The copy of the old contents that an in-place write keeps until it has
// succeeded; nullopt when no folder takes it.
std::optional<std::wstring> keepCopy(const QString &path, const QByteArray &old, QString *reason)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QStringList folders;
    if (!cache.isEmpty())
        folders << cache + QStringLiteral("/orbellix-level-maker");
    folders << QDir::tempPath();
    for (const QString &folder : folders) {
        if (!QDir().mkpath(folder)) {
            *reason = tr("cannot create %1").arg(quotedPath(folder));
            continue;
        }
        const std::wstring base =
                systemPath(folder + u'/' + QFileInfo(path).fileName() + QStringLiteral(".old"));
        std::wstring name;
        Handle file(createBeside(base, &name));
        if (!file.isOpen()) {
            *reason = tr("%1 in %2").arg(systemReason(GetLastError()), quotedPath(folder));
            continue;
        }
        DWORD err = writeAll(file.get(), old.constData(), old.size());
        if (!err)
            err = FlushFileBuffers(file.get()) ? ERROR_SUCCESS : GetLastError();
        if (!err)
            err = file.close();
        if (!err)
            return name;
        DeleteFileW(name.c_str());
        *reason = tr("%1 in %2").arg(systemReason(err), quotedPath(folder));
    }
    return std::nullopt;
}

QString shown(const std::wstring &path)
{
    QString text = QString::fromStdWString(path);
    if (text.startsWith(u"\\\\?\\UNC\\"))
        return QStringLiteral("\\\\") + text.mid(8);
    if (text.startsWith(u"\\\\?\\"))
        return text.mid(4);
    return text;
}

class Writer
{
public:
    Writer(const QString &path, qint64 size, const ContentProducer &produce, QString *error)
        : m_path(path), m_size(size), m_produce(produce), m_error(error)
    {
    }

    bool run();

private:
    bool fail(const QString &reason)
    {
        *m_error = cannotWrite(m_path, reason);
        return false;
    }
    // Hands the new contents to the file at its position; ERROR_SUCCESS, or
    // the error: ERROR_INVALID_DATA with m_reason set when the producer gave
    // another count, ERROR_CANCELLED with m_producerError set when it gave
    // up.
    DWORD produceInto(HANDLE handle);
    bool replaceBeside(const std::wstring &target, const BY_HANDLE_FILE_INFORMATION *old);
    bool writeInPlace(const std::wstring &target);

    const QString &m_path;
    const qint64 m_size;
    const ContentProducer &m_produce;
    QString *m_error;
    QString m_reason;
    QString m_producerError;
};

DWORD Writer::produceInto(HANDLE handle)
{
    qint64 written = 0;
    DWORD err = ERROR_SUCCESS;
    const ContentSink sink = [&](const char *data, qsizetype n) {
        if (written + n > m_size) {
            m_reason = tr("the text changed while it was written");
            err = ERROR_INVALID_DATA;
            return false;
        }
        err = writeAll(handle, data, n);
        written += n;
        return err == ERROR_SUCCESS;
    };
    QString why;
    const bool produced = m_produce(sink, &why);
    if (err)
        return err;
    if (!produced) {
        m_producerError = why;
        return ERROR_CANCELLED;
    }
    if (written != m_size) {
        m_reason = tr("the text changed while it was written");
        return ERROR_INVALID_DATA;
    }
    return ERROR_SUCCESS;
}

bool Writer::run()
{
    std::wstring target = systemPath(m_path);
    BY_HANDLE_FILE_INFORMATION info{};
    {
        // Opened to look at, not asked for its attributes by name: pipes and
        // devices have none.
        Handle look(openToLook(target));
        if (!look.isOpen()) {
            const DWORD err = GetLastError();
            if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
                return fail(systemReason(err) + tr(". Nothing was written."));
            // A new file; a missing folder shows when it is created.
            return replaceBeside(target, nullptr);
        }
        if (const auto kind = notAFile(look.get()))
            return fail(*kind + tr(". Nothing was written."));
        if (!GetFileInformationByHandle(look.get(), &info))
            return fail(systemReason(GetLastError()) + tr(". Nothing was written."));
        // A link names the file it points to: that file gets the new
        // contents.
        wchar_t finalPath[32768];
        const DWORD length = GetFinalPathNameByHandleW(look.get(), finalPath,
                                                       DWORD(std::size(finalPath)),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length > 0 && length < std::size(finalPath))
            target.assign(finalPath, length);
    }
    // A read-only file stays as it is, although a new file could take its
    // place.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        return fail(systemReason(ERROR_ACCESS_DENIED) + tr(": the file is read-only. Nothing "
                                                             "was written."));
    {
        // Nor a file the user may not write.
        Handle probe(CreateFileW(target.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe.isOpen() && GetLastError() == ERROR_ACCESS_DENIED)
            return fail(systemReason(ERROR_ACCESS_DENIED) + tr(". Nothing was written."));
    }
    // Replacing a file with several names would leave the others with the
    // old contents.
    if (info.nNumberOfLinks > 1)
        return writeInPlace(target);
    {
        // Another program that holds the file without letting it be deleted
        // keeps it from being replaced: found out here rather than from a
        // failed ReplaceFileW, which may leave a file of its own behind.
        Handle probe(CreateFileW(target.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe.isOpen() && GetLastError() == ERROR_SHARING_VIOLATION)
            return writeInPlace(target);
    }
    return replaceBeside(target, &info);
}

bool Writer::replaceBeside(const std::wstring &target, const BY_HANDLE_FILE_INFORMATION *old)
{
    const bool exists = old != nullptr;
    std::wstring temporary;
    Handle file(createBeside(target, &temporary));
    if (!file.isOpen()) {
        const DWORD err = GetLastError();
        // A folder that takes no new file may still hold a file that the
        // user may write.
        if (exists && err == ERROR_ACCESS_DENIED)
            return writeInPlace(target);
        return fail(systemReason(err));
    }
    DWORD err = produceInto(file.get());
    if (!err)
        err = FlushFileBuffers(file.get()) ? ERROR_SUCCESS : GetLastError();
    if (!err)
        err = file.close();
    if (err) {
        if (file.isOpen())
            file.close();
        DeleteFileW(temporary.c_str());
        // The producer's message is whole, as the other side gives it.
        if (err == ERROR_CANCELLED) {
            *m_error = m_producerError;
            return false;
        }
        const QString reason = err == ERROR_INVALID_DATA ? m_reason : systemReason(err);
        return fail(exists ? reason + tr(". The old file was left as it was.") : reason);
    }
    if (!exists) {
        if (MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
            return true;
        err = GetLastError();
        DeleteFileW(temporary.c_str());
        return fail(systemReason(err));
    }
    // The old file's attributes, its security (ACL) and its creation time go
    // over to the new one. The attributes are set beforehand as well, for
    // systems whose ReplaceFileW leaves them out (Wine).
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
            | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (old->dwFileAttributes & kept)
        SetFileAttributesW(temporary.c_str(), old->dwFileAttributes & kept);
    // The old file moves to a backup name of its own while the new one takes
    // its place, so that no failure on the way loses it: without a backup a
    // failed rename of the new file leaves the old one deleted.
    const std::wstring backup = unusedNameBeside(target);
    if (ReplaceFileW(target.c_str(), temporary.c_str(), backup.c_str(),
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        DeleteFileW(backup.c_str());
        return true;
    }
    err = GetLastError();
    // The old file already has the backup name: it goes back.
    if (err == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2
        && !MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
        const DWORD again = GetLastError();
        DeleteFileW(temporary.c_str());
        return fail(tr("%1. Putting the old file back failed too (%2); it is kept as "
                       "%3.")
                            .arg(systemReason(err), systemReason(again), quotedPath(shown(backup))));
    }
    DeleteFileW(temporary.c_str());
    // The old file cannot leave its name: another program holds it open
    // without letting it be deleted, or the folder lets nothing be removed.
    if (err == ERROR_UNABLE_TO_REMOVE_REPLACED || err == ERROR_SHARING_VIOLATION
        || err == ERROR_ACCESS_DENIED)
        return writeInPlace(target);
    return fail(systemReason(err) + tr(". The old file was left as it was."));
}

bool Writer::writeInPlace(const std::wstring &target)
{
    // Others may go on reading; they may write only if they already hold
    // the file for writing, which the first attempt finds out.
    HANDLE opened = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
        opened = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    Handle file(opened);
    if (!file.isOpen())
        return fail(systemReason(GetLastError()) + tr(". Nothing was written."));
    if (const auto kind = notAFile(file.get()))
        return fail(*kind + tr(". Nothing was written."));
    DWORD err = ERROR_SUCCESS;
    const std::optional<qint64> oldSize = sizeOf(file.get(), &err);
    if (!oldSize)
        return fail(systemReason(err) + tr(". Nothing was written."));

    // Check what can be checked before the first byte changes.
    const QString folder = QFileInfo(shown(target)).absolutePath();
    ULARGE_INTEGER free{};
    if (GetDiskFreeSpaceExW(systemPath(folder).c_str(), &free, nullptr, nullptr)
        && m_size - *oldSize > qint64(free.QuadPart)) {
        return fail(tr("%1: the new contents need %2 more, and the disk has %3 free. Nothing "
                       "was written.")
                            .arg(systemReason(ERROR_DISK_FULL), sizeText(m_size - *oldSize),
                                 sizeText(qint64(free.QuadPart))));
    }
    QByteArray old;
    if (const auto reason = readExactly(file.get(), *oldSize, old))
        return fail(tr("cannot read its old contents to keep them safe: %1. Nothing was "
                       "written.").arg(*reason));
    QString copyReason;
    const std::optional<std::wstring> copy = keepCopy(m_path, old, &copyReason);
    if (!copy)
        return fail(tr("it must be written in place, and no copy of its old contents could "
                       "be kept first (%1). Nothing was written.").arg(copyReason));

    err = seekTo(file.get(), 0);
    if (!err)
        err = produceInto(file.get());
    if (!err)
        err = finish(file.get());
    if (!err) {
        DeleteFileW(copy->c_str());
        return true;
    }
    const QString reason = err == ERROR_INVALID_DATA ? m_reason : systemReason(err);
    DWORD again = seekTo(file.get(), 0);
    if (!again)
        again = writeAll(file.get(), old.constData(), old.size());
    if (!again)
        again = finish(file.get());
    if (again) {
        return fail(tr("%1. Putting the old contents back failed too (%2); they are kept in "
                       "%3.")
                            .arg(reason, systemReason(again), quotedPath(shown(*copy))));
    }
    DeleteFileW(copy->c_str());
    if (err == ERROR_CANCELLED) {
        *m_error = m_producerError;
        return false;
    }
    return fail(tr("%1. The old contents were put back.").arg(reason));
}

} // namespace

std::optional<QByteArray> readFile(const QString &path, QString *error)
{
    const auto failed = [&](const QString &reason) {
        *error = cannotRead(path, reason);
        return std::nullopt;
    };
    const std::wstring name = systemPath(path);
    // Others may read the file meanwhile, but not change, replace or delete
    // it, so that what arrives is whole.
    Handle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.isOpen())
        return failed(systemReason(GetLastError()));
    if (auto kind = notAFile(file.get()))
        return failed(*kind);
    DWORD err = ERROR_SUCCESS;
    const std::optional<qint64> size = sizeOf(file.get(), &err);
    if (!size)
        return failed(systemReason(err));
    if (*size > maxReadSize)
        return failed(tr("it is %1, more than the %2 that the editor reads")
                              .arg(sizeText(*size), sizeText(maxReadSize)));
    QByteArray bytes;
    if (auto reason = readExactly(file.get(), *size, bytes))
        return failed(*reason);
    return bytes;
}

bool replaceFile(const QString &path, qint64 size, const ContentProducer &produce, QString *error)
{
    return Writer(path, size, produce, error).run();
}

// This writer keeps no records yet.
std::optional<UnfinishedBuild> unfinishedBuild(const QString &)
{
    return std::nullopt;
}

} // namespace FileAccess
