// The Windows side of FileAccess.h, on Win32 handles: the same promises as
// the POSIX side in FileAccessPosix.cpp, kept the way Windows keeps them.
#include "FileAccess.h"
#include "WriteSteps.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <string_view>
#include <vector>

#include <windows.h>

#include <aclapi.h>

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

// Old bytes go from file to copy and back through this much memory at a time.
constexpr DWORD bufferSize = 64 * 1024;

// The longest path the wide-character calls take, \\?\ included.
constexpr size_t maxPathLength = 32767;


// What marks a file beside the target as the editor's: the new contents
// until they take the old file's place. Short, so that beside a name of 255
// characters and in a path near the limit there is still room for it.

// Another program may hold a file for a moment (a virus scanner, an indexer,
// a backup) without sharing it, or lock a range of it: such a file is tried
// again for about two seconds in all before Load or Build gives up.
constexpr qint64 patienceMs = 2000;

bool heldByOther(DWORD error)
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The time one Load or one Build waits for other programs, shared by all its
// steps, so that one held file costs at most the two seconds.
class Patience
{
public:
    // Calls attempt (which gives ERROR_SUCCESS or an error) until it
    // succeeds, fails for a reason other than another program's hold (or
    // one that retry says may pass), or the time is up.
    template<typename Attempt>
    DWORD retry(Attempt attempt, bool (*mayPass)(DWORD) = heldByOther)
    {
        for (DWORD pause = 10;; pause = std::min<DWORD>(pause * 2, 100)) {
            const DWORD err = attempt();
            if (!mayPass(err) || m_deadline.hasExpired())
                return err;
            Sleep(std::min<DWORD>(pause, DWORD(std::max<qint64>(m_deadline.remainingTime(), 1))));
        }
    }

    // The same for an open: the handle, or INVALID_HANDLE_VALUE with the
    // error as the last error.
    template<typename Open>
    HANDLE open(Open attempt)
    {
        HANDLE handle = INVALID_HANDLE_VALUE;
        const DWORD err = retry([&] {
            handle = attempt();
            return handle == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
        });
        SetLastError(err);
        return handle;
    }

private:
    QDeadlineTimer m_deadline{ patienceMs };
};

// The path as the wide-character calls take it: absolute, cleaned, and in
// the \\?\ form, which lifts the 260-character limit (and, since it turns
// off the system's own cleaning, has to be clean already). Paths in the
// device namespace (\\.\...) stay as they are.
bool isSystemForm(const QString &native)
{
    return native.startsWith(u"\\\\.\\") || native.startsWith(u"\\\\?\\");
}

std::wstring systemPath(const QString &path)
{
    QString native = QDir::toNativeSeparators(path);
    if (!isSystemForm(native)) {
        native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
        if (native.startsWith(u"\\\\"))
            native = QStringLiteral("\\\\?\\UNC\\") + native.mid(2);
        else
            native = QStringLiteral("\\\\?\\") + native;
    }
    return native.toStdWString();
}

// The folder of a path in the system's form.
std::wstring folderOf(const std::wstring &path)
{
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

// Why Windows would not open a file or folder of this name as the name
// says; nullopt when it would. The \\?\ form would create such names as
// they are written, and Explorer and most programs then could neither open
// nor delete them.
std::optional<QString> refusedName(const QString &name)
{
    if (name.endsWith(u'.') || name.endsWith(u' '))
        return tr("Windows drops a dot or a space at the end of a name, so other programs "
                  "could not open %1 under its name")
                .arg(u'\u201C' + isolated(name) + u'\u201D');
    if (name.contains(u':'))
        return tr("in Windows a name with “:” stands for a hidden part of a file (a stream), "
                  "not for a file of its own");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringView(u"<>\"|?*").contains(c))
            return tr("Windows takes no %1 in a file name")
                    .arg(u'\u201C' + isolated(QString(c)) + u'\u201D');
    }
    // A device's name stays the device's with any extension and with
    // spaces before the dot.
    QString base = name.section(u'.', 0, 0);
    while (base.endsWith(u' '))
        base.chop(1);
    base = base.toUpper();
    static const QStringList devices = [] {
        QStringList names{ QStringLiteral("CON"),    QStringLiteral("PRN"),
                           QStringLiteral("AUX"),    QStringLiteral("NUL"),
                           QStringLiteral("CONIN$"), QStringLiteral("CONOUT$") };
        for (const QString &port : { QStringLiteral("COM"), QStringLiteral("LPT") }) {
            for (const QChar digit : QStringView(u"0123456789\u00B9\u00B2\u00B3"))
                names << port + digit;
        }
        return names;
    }();
    if (devices.contains(base))
        return tr("%1 is the name of a device in Windows, whatever follows it after a dot, "
                  "so the file could not be opened")
                .arg(u'\u201C' + isolated(name.section(u'.', 0, 0)) + u'\u201D');
    return std::nullopt;
}

// The first name in path that Windows would not open, and why.
std::optional<QString> refusedPath(const QString &path)
{
    if (isSystemForm(QDir::toNativeSeparators(path)))
        return std::nullopt; // asked for literally
    QStringList names = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).split(u'/');
    if (path.startsWith(u"//") || path.startsWith(u"\\\\"))
        names = names.mid(4); // "", "", server, share
    else if (!names.isEmpty() && names.first().size() == 2 && names.first().at(1) == u':')
        names.removeFirst(); // the drive
    for (const QString &name : std::as_const(names)) {
        if (name.isEmpty())
            continue;
        if (auto reason = refusedName(name))
            return reason;
    }
    return std::nullopt;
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
    void reset(HANDLE handle)
    {
        if (isOpen())
            CloseHandle(m_handle);
        m_handle = handle;
    }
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

// The path of an open file after every link, in the \\?\ form; empty when
// the system cannot say.
std::wstring finalPath(HANDLE handle)
{
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.assign(length + 1, L'\0');
    }
    return {};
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

DWORD seekTo(HANDLE handle, qint64 offset)
{
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    return SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) ? ERROR_SUCCESS : GetLastError();
}

// One read at the handle's position, tried again while another program
// locks the range; ERROR_SUCCESS or the error.
DWORD readSome(Patience &patience, HANDLE handle, char *data, DWORD want, DWORD *got)
{
    return patience.retry([&] {
        *got = 0;
        return ReadFile(handle, data, want, got, nullptr) ? DWORD(ERROR_SUCCESS) : GetLastError();
    });
}

// Reads exactly size bytes, handing them to sink in pieces, and makes sure
// nothing follows them; the reason on failure, an empty one when sink
// stopped the read.
std::optional<QString> readExactly(Patience &patience, HANDLE handle, qint64 size,
                                   const PieceSink &sink)
{
    // A small file needs no more than itself: one read, one piece.
    const qsizetype capacity = qsizetype(std::min<qint64>(readPieceSize, size + 1));
    const std::unique_ptr<char[]> buffer(new char[capacity]);
    qint64 done = 0;
    qsizetype kept = 0;
    for (;;) {
        qsizetype n = kept;
        while (done < size && n < capacity) {
            const DWORD want = DWORD(std::min<qint64>(capacity - n, size - done));
            DWORD got = 0;
            if (const DWORD err = readSome(patience, handle, buffer.get() + n, want, &got))
                return systemReason(err);
            if (got == 0)
                return tr("it ended after %1 of the %2 bytes it had when it was opened, so it "
                          "was changed while it was read")
                        .arg(done)
                        .arg(size);
            n += got;
            done += got;
        }
        const bool last = done == size;
        if (last) {
            char extra;
            DWORD got = 0;
            if (const DWORD err = readSome(patience, handle, &extra, 1, &got))
                return systemReason(err);
            if (got > 0)
                return tr("it grew beyond the %1 bytes it had when it was opened, so it was "
                          "changed while it was read")
                        .arg(size);
        }
        const qsizetype used = sink(buffer.get(), n, size - done);
        if (used < 0 || n - used > pieceKept || (last && used != n))
            return QString();
        if (last)
            return std::nullopt;
        kept = n - used;
        std::memmove(buffer.get(), buffer.get() + used, size_t(kept));
    }
}

// Writes all of data at the handle's position, tried again while another
// program locks the range; ERROR_SUCCESS or the error.
DWORD writeAll(Patience &patience, HANDLE handle, const char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const DWORD want = DWORD(std::min<qint64>(size - done, 1 << 24));
        DWORD wrote = 0;
        const DWORD err = patience.retry([&] {
            return WriteFile(handle, data + done, want, &wrote, nullptr) ? DWORD(ERROR_SUCCESS)
                                                                         : GetLastError();
        });
        if (err)
            return err;
        if (wrote == 0)
            return ERROR_DISK_FULL;
        done += wrote;
    }
    return ERROR_SUCCESS;
}

// Copies exactly size bytes from the start of one file to the start of
// another, a buffer at a time; ERROR_SUCCESS, or the error
// (ERROR_FILE_INVALID when from turned out not to hold exactly size bytes,
// so it changed meanwhile).
DWORD streamCopy(Patience &patience, HANDLE from, HANDLE to, qint64 size)
{
    if (const DWORD err = seekTo(from, 0))
        return err;
    if (const DWORD err = seekTo(to, 0))
        return err;
    std::vector<char> buffer(bufferSize);
    qint64 done = 0;
    for (;;) {
        DWORD got = 0;
        if (const DWORD err = readSome(patience, from, buffer.data(), bufferSize, &got))
            return err;
        if (got == 0)
            return done == size ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_FILE_INVALID);
        if (done + got > size)
            return ERROR_FILE_INVALID;
        if (const DWORD err = writeAll(patience, to, buffer.data(), got))
            return err;
        done += got;
    }
}

// Ends the file at size and puts it on the disk.
DWORD finish(HANDLE handle, qint64 size)
{
    if (const DWORD err = seekTo(handle, size))
        return err;
    if (!SetEndOfFile(handle))
        return GetLastError();
    return FlushFileBuffers(handle) ? ERROR_SUCCESS : GetLastError();
}

// Whether the process that wrote a marked file is gone (a process id that
// another process has taken since counts as alive: its file waits a little
// longer; so does one of another user, which cannot be looked at).
bool writerGone(qint64 pid)
{
    if (pid <= 0 || pid > qint64(MAXDWORD))
        return false;
    if (DWORD(pid) == GetCurrentProcessId())
        return true; // this program writes one file at a time
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}


// A file found in a folder: its name and when it was last written.
struct Entry
{
    QString name;
    qint64 time;
};

// The plain files in folder whose names match pattern; no folders, and
// nothing reached through a link.
std::vector<Entry> filesIn(const std::wstring &folder, const std::wstring &pattern)
{
    std::vector<Entry> found;
    WIN32_FIND_DATAW data{};
    const HANDLE search = FindFirstFileExW((folder + L'\\' + pattern).c_str(), FindExInfoBasic,
                                           &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return found;
    do {
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        ULARGE_INTEGER written{};
        written.LowPart = data.ftLastWriteTime.dwLowDateTime;
        written.HighPart = data.ftLastWriteTime.dwHighDateTime;
        // From 100 ns since 1601 to seconds since 1970.
        const qint64 seconds = qint64(written.QuadPart / 10000000ULL) - 11644473600LL;
        found.push_back({ QString::fromWCharArray(data.cFileName), seconds });
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return found;
}

// Removes the temporary files that writes killed in this folder left
// behind: ".orbellix-<pid>-<tag>.tmp", plain files, their writer gone.
void removeStrayTemporaries(const std::wstring &folder)
{
    for (const Entry &entry : filesIn(folder, L".orbellix-*.tmp")) {
        const QString &name = entry.name;
        if (!writerGone(Detail::temporaryWriter(name, Qt::CaseInsensitive)))
            continue;
        DeleteFileW((folder + L'\\' + name.toStdWString()).c_str());
    }
}

// Free bytes for this user on the volume of folder, and the volume's serial
// number; false when the system cannot say.
bool volumeOf(const std::wstring &folder, qint64 *free, DWORD *serial)
{
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW((folder + L'\\').c_str(), &available, nullptr, nullptr))
        return false;
    *free = qint64(available.QuadPart);
    Handle look(openToLook(folder));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!look.isOpen() || !GetFileInformationByHandle(look.get(), &info))
        return false;
    *serial = info.dwVolumeSerialNumber;
    return true;
}

// The user this program runs as.
std::vector<BYTE> currentUser()
{
    std::vector<BYTE> user;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return user;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.resize(size);
    if (!size || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        user.clear();
    CloseHandle(token);
    return user;
}

// Whether a new file can be all that the old one is: this user's file (a
// new file cannot be given another owner), with no streams beside its
// contents (a downloaded file's zone among them) and not encrypted or
// compressed by the file system. Where the system cannot say, it is taken
// to be so, as on file systems that have none of these.
bool canBeCarriedOver(const std::wstring &target, const BY_HANDLE_FILE_INFORMATION &info)
{
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_ENCRYPTED | FILE_ATTRIBUTE_COMPRESSED))
        return false;
    WIN32_FIND_STREAM_DATA stream{};
    const HANDLE streams = FindFirstStreamW(target.c_str(), FindStreamInfoStandard, &stream, 0);
    if (streams != INVALID_HANDLE_VALUE) {
        bool onlyContents = true;
        do {
            onlyContents = onlyContents && std::wstring_view(stream.cStreamName) == L"::$DATA";
        } while (onlyContents && FindNextStreamW(streams, &stream));
        FindClose(streams);
        if (!onlyContents)
            return false;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor)
        != ERROR_SUCCESS)
        return true;
    const std::vector<BYTE> user = currentUser();
    const bool own = user.empty() || !owner
            || EqualSid(owner, reinterpret_cast<const TOKEN_USER *>(user.data())->User.Sid);
    LocalFree(descriptor);
    return own;
}

// Gives the new file at handle the old file's access list (as it is, or
// with what it inherits from the folder), creation time and attributes;
// false when that was not possible.
bool carryOver(const std::wstring &target, const BY_HANDLE_FILE_INFORMATION &old, HANDLE handle)
{
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor)
        == ERROR_SUCCESS) {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        GetSecurityDescriptorControl(descriptor, &control, &revision);
        const SECURITY_INFORMATION which = DACL_SECURITY_INFORMATION
                | ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
        const DWORD set = SetSecurityInfo(handle, SE_FILE_OBJECT, which, nullptr, nullptr, dacl,
                                          nullptr);
        LocalFree(descriptor);
        // A volume that keeps no access lists (FAT) has none to carry over.
        if (set != ERROR_SUCCESS && set != ERROR_NOT_SUPPORTED && set != ERROR_INVALID_FUNCTION)
            return false;
    }
    if (!SetFileTime(handle, &old.ftCreationTime, nullptr, nullptr))
        return false;
    constexpr DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE
            | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    // Times of zero stay as they are (and go on following the writes).
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (old.dwFileAttributes & kept) ? old.dwFileAttributes & kept
                                                         : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// Opens the file for writing in place. Others may go on reading; they may
// write only if they already hold the file for writing, which the first
// attempt finds out.
HANDLE openForWriting(const std::wstring &target)
{
    const HANDLE opened = CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION)
        return opened;
    return CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The folder that keeps copies of old contents: the user's cache folder, or
// one in the temporary folder; both are the user's own on Windows.
class WindowsCopyFolder final : public Detail::CopyFolder
{
public:
    explicit WindowsCopyFolder(const QString &path) : m_path(path), m_system(systemPath(path)) {}

    const std::wstring &systemForm() const { return m_system; }
    std::wstring pathOf(const QString &name) const
    {
        return m_system + L'\\' + name.toStdWString();
    }
    QString path() const override { return m_path; }
    QStringList entries() const override
    {
        QStringList names;
        for (const Entry &entry : filesIn(m_system, L"*"))
            names.append(entry.name);
        return names;
    }
    std::optional<QByteArray> read(const QString &name) const override
    {
        Handle file(CreateFileW(pathOf(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        DWORD err = ERROR_SUCCESS;
        const std::optional<qint64> size = file.isOpen() ? sizeOf(file.get(), &err) : std::nullopt;
        if (!size || *size > 64 * 1024 || notAFile(file.get()))
            return std::nullopt;
        Patience patience;
        QByteArray bytes;
        const auto collect = [&bytes](const char *data, qsizetype n, qint64) {
            bytes.append(data, n);
            return n;
        };
        if (readExactly(patience, file.get(), *size, collect))
            return std::nullopt;
        return bytes;
    }
    void remove(const QString &name) override { DeleteFileW(pathOf(name).c_str()); }
    // A write holds its copy open, letting nobody else write it.
    bool held(const QString &name) const override
    {
        Handle file(CreateFileW(pathOf(name).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        return !file.isOpen() && GetLastError() == ERROR_SHARING_VIOLATION;
    }
    std::optional<QString> writeWhole(const QString &name, const QString &temporary,
                                      const QByteArray &bytes) override
    {
        const std::wstring partial = pathOf(temporary);
        Patience patience;
        DWORD err = ERROR_SUCCESS;
        {
            Handle file(CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
            err = file.isOpen() ? writeAll(patience, file.get(), bytes.constData(), bytes.size())
                                : GetLastError();
            if (!err)
                err = FlushFileBuffers(file.get()) ? ERROR_SUCCESS : GetLastError();
            if (file.isOpen()) {
                const DWORD closed = file.close();
                if (!err)
                    err = closed;
            }
        }
        if (!err && !MoveFileExW(partial.c_str(), pathOf(name).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            err = GetLastError();
        if (!err)
            return std::nullopt;
        remove(temporary);
        remove(name);
        return Detail::Reason::copyFolderReason(systemReason(err), m_path);
    }

private:
    QString m_path;
    std::wstring m_system;
};

// How this system writes one file: the calls behind each step of the shared
// skeleton.
class WindowsSystem final : public Detail::System
{
public:
    WindowsSystem(const QString &path, qint64 size) : m_path(path), m_size(size) {}
    ~WindowsSystem() override
    {
        if (m_writable != INVALID_HANDLE_VALUE)
            CloseHandle(m_writable);
    }

    Detail::Step open(Detail::Road *road) override;
    Detail::Step createTemporary() override;
    Detail::Step completeTemporary() override;
    Detail::Step putTemporaryInPlace() override;
    void discardTemporary() override;
    // MOVEFILE_WRITE_THROUGH has put the new name on the disk already.
    Detail::Step flushFolder() override { return Detail::Step::done(); }
    Detail::Step openInPlace() override;
    Detail::Step checkRoom(const Detail::CopyFolder &folder, qint64 size) override;
    Detail::Step keepCopy(Detail::CopyFolder &folder, const Detail::CopyNames &names) override;
    Detail::Step finishInPlace(qint64 size) override { return result(finish(m_file.get(), size)); }
    Detail::Step restoreFromCopy() override;
    Detail::Step closeFile() override;
    Detail::Step writeAt(const char *data, qint64 size, qint64 offset) override;
    QString describe(qint64 code) const override { return systemReason(DWORD(code)); }

private:
    static Detail::Step result(DWORD err)
    {
        return err ? Detail::Step::failed(err) : Detail::Step::done();
    }
    static Detail::Step refused(DWORD err)
    {
        return Detail::Step::refused(Detail::Reason::nothingWritten(systemReason(err)));
    }
    Detail::Step copyFailed(DWORD err) const;

    const QString &m_path;
    const qint64 m_size;
    std::wstring m_target;
    bool m_exists = false;
    BY_HANDLE_FILE_INFORMATION m_old{};
    // The file opened for writing in place while its hold was looked at.
    HANDLE m_writable = INVALID_HANDLE_VALUE;
    // The temporary beside it, or (where a path leaves no room for a name
    // beside it) the new file itself.
    Handle m_temporary;
    std::wstring m_temporaryName;
    bool m_named = false;
    // The file itself, on the in-place road, and the copy of its contents.
    Handle m_file;
    qint64 m_oldSize = 0;
    Handle m_copy;
    QString m_copyFolderPath;
    // What writeAt writes to.
    HANDLE m_written = INVALID_HANDLE_VALUE;
    Patience m_patience;
};

Detail::Step WindowsSystem::open(Detail::Road *road)
{
    if (const auto refused = refusedPath(m_path))
        return Detail::Step::refused(Detail::Reason::nothingWritten(*refused));
    m_target = systemPath(m_path);
    {
        // Opened to look at, not asked for its attributes by name: pipes and
        // devices have none.
        Handle look(openToLook(m_target));
        if (!look.isOpen()) {
            const DWORD err = GetLastError();
            if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
                return refused(err);
            // A new file; a missing folder shows when it is created.
            removeStrayTemporaries(folderOf(m_target));
            *road = Detail::Road::New;
            return Detail::Step::done();
        }
        if (const auto kind = notAFile(look.get()))
            return Detail::Step::refused(Detail::Reason::nothingWritten(*kind));
        if (!GetFileInformationByHandle(look.get(), &m_old))
            return refused(GetLastError());
        // A link names the file it points to: that file gets the new
        // contents.
        if (const std::wstring final = finalPath(look.get()); !final.empty())
            m_target = final;
    }
    m_exists = true;
    removeStrayTemporaries(folderOf(m_target));
    // A read-only file stays as it is, although a new file could take its
    // place.
    if (m_old.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        return Detail::Step::refused(Detail::Reason::nothingWritten(
                systemReason(ERROR_ACCESS_DENIED) + tr(": the file is read-only")));
    {
        // Nor a file the user may not write.
        Handle probe(CreateFileW(m_target.c_str(), GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe.isOpen() && GetLastError() == ERROR_ACCESS_DENIED)
            return refused(ERROR_ACCESS_DENIED);
    }
    // Replacing a file with several names would leave the others with the
    // old contents; one with what a new file cannot be given would lose it.
    if (m_old.nNumberOfLinks > 1 || !canBeCarriedOver(m_target, m_old)) {
        *road = Detail::Road::InPlace;
        return Detail::Step::done();
    }
    // Another program that holds the file without letting it be deleted
    // keeps it from being replaced: found out here rather than from a
    // failed rename. One that lets it be written has it written in place at
    // once; one that lets nobody in may soon let go, and then it is replaced
    // after all.
    const DWORD held = m_patience.retry([&] {
        Handle probe(CreateFileW(m_target.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD err = probe.isOpen() ? DWORD(ERROR_SUCCESS) : GetLastError();
        if (!heldByOther(err))
            return err;
        m_writable = openForWriting(m_target);
        return m_writable != INVALID_HANDLE_VALUE ? DWORD(ERROR_SUCCESS) : GetLastError();
    });
    *road = m_writable != INVALID_HANDLE_VALUE || heldByOther(held) ? Detail::Road::InPlace
                                                                     : Detail::Road::Beside;
    return Detail::Step::done();
}

Detail::Step WindowsSystem::createTemporary()
{
    const std::wstring folder = folderOf(m_target);
    HANDLE created = INVALID_HANDLE_VALUE;
    m_named = false;
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        m_temporaryName =
                folder + L'\\' + Detail::temporaryName(GetCurrentProcessId()).toStdWString();
        // A path near the limit leaves no room for a name beside it: the
        // old file is written in place, a new one made under its own name.
        if (m_temporaryName.size() >= maxPathLength) {
            if (m_exists)
                return Detail::Step::inPlace();
            m_temporaryName = m_target;
        }
        created = CreateFileW(m_temporaryName.c_str(),
                              GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
        if (m_temporaryName == m_target)
            break;
    }
    if (created == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // A folder that takes no new file may still hold a file that the
        // user may write.
        if (m_exists && err == ERROR_ACCESS_DENIED)
            return Detail::Step::inPlace();
        return Detail::Step::failed(err);
    }
    m_temporary.reset(created);
    m_named = true;
    m_written = created;
    // What the old file was, before a byte is written: its access list, its
    // creation time and its attributes. A new file that cannot be all that
    // gives way to writing in place.
    if (m_exists && !carryOver(m_target, m_old, created)) {
        discardTemporary();
        return Detail::Step::inPlace();
    }
    return Detail::Step::done();
}

Detail::Step WindowsSystem::completeTemporary()
{
    DWORD err = FlushFileBuffers(m_temporary.get()) ? ERROR_SUCCESS : GetLastError();
    // Closing can report a write that failed late; it comes before the
    // file takes its name.
    const DWORD closed = m_temporary.close();
    return result(err ? err : closed);
}

Detail::Step WindowsSystem::putTemporaryInPlace()
{
    if (m_temporaryName == m_target) {
        m_named = false; // the new file has its name already
        return Detail::Step::done();
    }
    // One rename puts the new file in the old one's place: no moment
    // without a file of that name, and a failure leaves the old one as it
    // was. (ReplaceFileW works in steps, and under Wine a write killed
    // between them left the name empty.) A new file never takes the place
    // of one that appeared meanwhile. A file that another program holds for
    // a moment is tried again.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (m_exists ? MOVEFILE_REPLACE_EXISTING : 0);
    const DWORD err = m_patience.retry(
            [&] {
                return MoveFileExW(m_temporaryName.c_str(), m_target.c_str(), flags)
                        ? DWORD(ERROR_SUCCESS)
                        : GetLastError();
            },
            [](DWORD e) { return heldByOther(e) || e == ERROR_ACCESS_DENIED; });
    if (!err) {
        m_named = false;
        return Detail::Step::done();
    }
    // The old file cannot leave its name (another program holds it open
    // without letting it be deleted, or the folder lets nothing be removed),
    // or the volume cannot replace files (some network shares and file
    // systems): the file is written where it is.
    if (m_exists
        && (heldByOther(err) || err == ERROR_ACCESS_DENIED || err == ERROR_NOT_SUPPORTED
            || err == ERROR_INVALID_FUNCTION))
        return Detail::Step::inPlace();
    return Detail::Step::failed(err);
}

void WindowsSystem::discardTemporary()
{
    if (m_temporary.isOpen())
        m_temporary.close();
    if (m_named)
        DeleteFileW(m_temporaryName.c_str());
    m_named = false;
    m_written = INVALID_HANDLE_VALUE;
}

Detail::Step WindowsSystem::openInPlace()
{
    HANDLE opened = std::exchange(m_writable, INVALID_HANDLE_VALUE);
    if (opened == INVALID_HANDLE_VALUE)
        opened = m_patience.open([&] { return openForWriting(m_target); });
    m_file.reset(opened);
    if (!m_file.isOpen())
        return refused(GetLastError());
    if (const auto kind = notAFile(m_file.get()))
        return Detail::Step::refused(Detail::Reason::nothingWritten(*kind));
    DWORD err = ERROR_SUCCESS;
    const std::optional<qint64> size = sizeOf(m_file.get(), &err);
    if (!size)
        return refused(err);
    m_oldSize = *size;
    m_written = m_file.get();
    return Detail::Step::done();
}

Detail::Step WindowsSystem::checkRoom(const Detail::CopyFolder &folder, qint64 size)
{
    // Room for the new contents and for the copy, on one volume or on two.
    const auto &copies = static_cast<const WindowsCopyFolder &>(folder);
    qint64 free = 0, copyFree = 0;
    DWORD volume = 0, copyVolume = 0;
    if (!volumeOf(folderOf(m_target), &free, &volume)
        || !volumeOf(copies.systemForm(), &copyFree, &copyVolume))
        return Detail::Step::done();
    const bool shared = volume == copyVolume;
    if (shared)
        copyFree = free;
    if (m_oldSize > copyFree)
        return Detail::Step::refused(Detail::Reason::noRoomForCopy(
                systemReason(ERROR_DISK_FULL), m_oldSize, folder.path(), copyFree));
    const qint64 needed = std::max<qint64>(0, size - m_oldSize);
    const qint64 left = shared ? free - m_oldSize : free;
    if (needed > left)
        return Detail::Step::refused(
                shared ? Detail::Reason::noRoomShared(systemReason(ERROR_DISK_FULL), needed,
                                                      m_oldSize, free)
                       : Detail::Reason::noRoom(systemReason(ERROR_DISK_FULL), needed, free));
    return Detail::Step::done();
}

Detail::Step WindowsSystem::copyFailed(DWORD err) const
{
    return Detail::Step::refused(Detail::Reason::copyFolderReason(
            err == ERROR_FILE_INVALID ? Detail::Reason::changedWhileCopied() : systemReason(err),
            m_copyFolderPath));
}

Detail::Step WindowsSystem::keepCopy(Detail::CopyFolder &folder, const Detail::CopyNames &names)
{
    const auto &copies = static_cast<const WindowsCopyFolder &>(folder);
    m_copyFolderPath = folder.path();
    const std::wstring copyName = copies.pathOf(names.copy);
    const std::wstring partialName = copies.pathOf(names.partial);
    // Streamed from the file, named only once whole, and held from the
    // start: nobody else may write it (which tells others that a write holds
    // it), but it may be renamed while open.
    m_copy.reset(CreateFileW(partialName.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_copy.isOpen())
        return copyFailed(GetLastError());
    DWORD err = streamCopy(m_patience, m_file.get(), m_copy.get(), m_oldSize);
    if (!err)
        err = FlushFileBuffers(m_copy.get()) ? ERROR_SUCCESS : GetLastError();
    if (!err && !MoveFileExW(partialName.c_str(), copyName.c_str(), MOVEFILE_WRITE_THROUGH))
        err = GetLastError();
    if (err) {
        m_copy.close();
        DeleteFileW(partialName.c_str());
        DeleteFileW(copyName.c_str());
        return copyFailed(err);
    }
    return Detail::Step::done();
}

Detail::Step WindowsSystem::restoreFromCopy()
{
    DWORD err = streamCopy(m_patience, m_copy.get(), m_file.get(), m_oldSize);
    if (!err)
        err = finish(m_file.get(), m_oldSize);
    return result(err);
}

Detail::Step WindowsSystem::closeFile()
{
    if (m_copy.isOpen())
        m_copy.close();
    m_written = INVALID_HANDLE_VALUE;
    return result(m_file.isOpen() ? m_file.close() : DWORD(ERROR_SUCCESS));
}

Detail::Step WindowsSystem::writeAt(const char *data, qint64 size, qint64 offset)
{
    DWORD err = seekTo(m_written, offset);
    if (!err)
        err = writeAll(m_patience, m_written, data, size);
    return result(err);
}

} // namespace

namespace Detail {

std::unique_ptr<CopyFolder> openCopyFolder(bool create, QString *reason)
{
    QStringList folders;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        folders << cache + QStringLiteral("/orbellix-level-maker");
    folders << QDir::tempPath() + QStringLiteral("/orbellix-level-maker");
    for (const QString &folder : std::as_const(folders)) {
        if (create && !QDir().mkpath(folder)) {
            *reason = tr("cannot create %1").arg(quotedPath(folder));
            continue;
        }
        // A folder, not a link to one somewhere else.
        const DWORD attributes = GetFileAttributesW(systemPath(folder).c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            *reason = Reason::copyFolderReason(systemReason(GetLastError()), folder);
            continue;
        }
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            *reason = tr("%1 is not a folder of its own").arg(quotedPath(folder));
            continue;
        }
        return std::make_unique<WindowsCopyFolder>(folder);
    }
    return nullptr;
}

qint64 currentPid()
{
    return GetCurrentProcessId();
}

std::unique_ptr<System> makeSystem(const QString &path, qint64 size)
{
    return std::make_unique<WindowsSystem>(path, size);
}

} // namespace Detail

bool readFile(const QString &path, const PieceSink &sink, QString *error)
{
    const auto failed = [&](const QString &reason) {
        if (!reason.isEmpty())
            *error = cannotRead(path, reason);
        return false;
    };
    const std::wstring name = systemPath(path);
    Patience patience;
    // Others may read the file meanwhile, but not change, replace or delete
    // it, so that what arrives is whole; one that holds it for a moment is
    // waited for.
    Handle file(patience.open([&] {
        return CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    }));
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
    if (auto reason = readExactly(patience, file.get(), *size, sink))
        return failed(*reason);
    return true;
}

} // namespace FileAccess
