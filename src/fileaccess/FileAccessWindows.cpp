// The Windows side of FileAccess.h, on Win32 handles: the same promises as
// the POSIX side in FileAccessPosix.cpp, kept the way Windows keeps them.
#include "FileAccess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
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

// Copies that a killed or failed write left in the cache folder: the newest
// few of each file are kept, the others only while they are young.
constexpr int keptCopies = 3;
constexpr qint64 youngSeconds = 60 * 60;

// What marks a file beside the target as the editor's: the new contents
// until they take the old file's place. Short, so that beside a name of 255
// characters and in a path near the limit there is still room for it.
constexpr wchar_t temporaryPrefix[] = L".orbellix-";
constexpr wchar_t temporarySuffix[] = L".tmp";
constexpr wchar_t copySuffix[] = L".old";
constexpr wchar_t partialCopySuffix[] = L".part";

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

// The path as messages show it, without the \\?\ form.
QString shown(const std::wstring &path)
{
    QString text = QString::fromStdWString(path);
    if (text.startsWith(u"\\\\?\\UNC\\"))
        return QStringLiteral("\\\\") + text.mid(8);
    if (text.startsWith(u"\\\\?\\"))
        return text.mid(4);
    return text;
}

// The folder of a path in the system's form, and its last name.
std::wstring folderOf(const std::wstring &path)
{
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring nameOf(const std::wstring &path)
{
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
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
    const std::unique_ptr<char[]> buffer(new char[readPieceSize]);
    qint64 done = 0;
    qsizetype kept = 0;
    for (;;) {
        qsizetype n = kept;
        while (done < size && n < readPieceSize) {
            const DWORD want = DWORD(std::min<qint64>(readPieceSize - n, size - done));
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

std::wstring randomTag()
{
    static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring tag;
    for (int i = 0; i < 6; ++i)
        tag += letters[QRandomGenerator::global()->bounded(int(std::size(letters)) - 1)];
    return tag;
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

// The process id in a marked name, or -1.
qint64 markedPid(QStringView digits)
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
    const QString prefix = QString::fromWCharArray(temporaryPrefix);
    for (const Entry &entry : filesIn(folder, std::wstring(temporaryPrefix) + L"*.tmp")) {
        const QString &name = entry.name;
        if (!name.endsWith(QString::fromWCharArray(temporarySuffix), Qt::CaseInsensitive))
            continue;
        const QStringView middle = QStringView(name).sliced(prefix.size(),
                                                            name.size() - prefix.size() - 4);
        const qsizetype dash = middle.lastIndexOf(u'-');
        if (dash < 0 || middle.size() - dash - 1 != 6 || !writerGone(markedPid(middle.first(dash))))
            continue;
        DeleteFileW((folder + L'\\' + name.toStdWString()).c_str());
    }
}

// A copy's name: "<file key>.<pid>.<tag>.<start of the file's name>.old",
// short enough for any file name.
struct CopyName
{
    QString key;
    qint64 pid = -1;
    bool partial = false;
};

std::optional<CopyName> parseCopyName(const QString &name)
{
    const bool partial = name.endsWith(QString::fromWCharArray(partialCopySuffix));
    if (!partial && !name.endsWith(QString::fromWCharArray(copySuffix)))
        return std::nullopt;
    const QStringList fields = name.split(u'.');
    if (fields.size() < 4 || fields[0].size() != 16 || fields[2].size() != 6)
        return std::nullopt;
    const qint64 pid = markedPid(fields[1]);
    if (pid < 0)
        return std::nullopt;
    return CopyName{ fields[0], pid, partial };
}

// Removes copies that writes which are over left behind: unfinished ones at
// once; of the finished ones, all but the newest few of each file once they
// are no longer young.
void pruneCopies(const std::wstring &folder)
{
    struct Found
    {
        QString name;
        QString key;
        qint64 time;
    };
    std::vector<Found> finished;
    const auto remove = [&](const QString &name) {
        DeleteFileW((folder + L'\\' + name.toStdWString()).c_str());
    };
    for (const Entry &entry : filesIn(folder, L"*")) {
        const std::optional<CopyName> copy = parseCopyName(entry.name);
        if (!copy || !writerGone(copy->pid))
            continue;
        if (copy->partial)
            remove(entry.name);
        else
            finished.push_back({ entry.name, copy->key, entry.time });
    }
    std::sort(finished.begin(), finished.end(), [](const Found &a, const Found &b) {
        return a.key != b.key ? a.key < b.key : a.time > b.time;
    });
    const qint64 now = std::time(nullptr);
    int rank = 0;
    for (size_t i = 0; i < finished.size(); ++i) {
        rank = i > 0 && finished[i].key == finished[i - 1].key ? rank + 1 : 0;
        if (rank >= keptCopies && now - finished[i].time > youngSeconds)
            remove(finished[i].name);
    }
}

// The folders that may keep copies of old contents: the user's cache
// folder, then the temporary folder; both are the user's own on Windows.
QStringList copyFolders()
{
    QStringList folders;
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty())
        folders << cache + QStringLiteral("/orbellix-level-maker");
    folders << QDir::tempPath() + QStringLiteral("/orbellix-level-maker");
    return folders;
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
        if (set != ERROR_SUCCESS)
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
HANDLE openInPlace(const std::wstring &target)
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
    // the error: ERROR_INVALID_DATA when the producer gave another count,
    // ERROR_CANCELLED with m_producerError set when it gave up.
    DWORD produceInto(HANDLE handle);
    bool replaceBeside(const std::wstring &target, const BY_HANDLE_FILE_INFORMATION *old);
    bool createDirectly(const std::wstring &target);
    bool writeInPlace(const std::wstring &target, HANDLE opened = INVALID_HANDLE_VALUE);
    bool failedWrite(DWORD err, bool existed);

    const QString &m_path;
    const qint64 m_size;
    const ContentProducer &m_produce;
    QString *m_error;
    QString m_producerError;
    Patience m_patience;
};

DWORD Writer::produceInto(HANDLE handle)
{
    qint64 written = 0;
    DWORD err = ERROR_SUCCESS;
    const ContentSink sink = [&](const char *data, qsizetype n) {
        if (err)
            return false;
        if (n < 0 || written + n > m_size) {
            err = ERROR_INVALID_DATA;
            return false;
        }
        err = writeAll(m_patience, handle, data, n);
        written += n;
        return err == ERROR_SUCCESS;
    };
    m_producerError.clear();
    const bool produced = m_produce(sink, &m_producerError);
    if (err)
        return err;
    if (!produced)
        return ERROR_CANCELLED;
    return written == m_size ? DWORD(ERROR_SUCCESS) : DWORD(ERROR_INVALID_DATA);
}

// The message for a write of the new contents that failed before the old
// file was touched.
bool Writer::failedWrite(DWORD err, bool existed)
{
    // The producer's message is whole, as the other side gives it.
    if (err == ERROR_CANCELLED) {
        *m_error = m_producerError;
        return false;
    }
    const QString reason = err == ERROR_INVALID_DATA ? tr("the text changed while it was written")
                                                     : systemReason(err);
    return fail(existed ? reason + tr(". The old file was left as it was.") : reason);
}

bool Writer::run()
{
    if (const auto refused = refusedPath(m_path))
        return fail(*refused + tr(". Nothing was written."));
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
            removeStrayTemporaries(folderOf(target));
            return replaceBeside(target, nullptr);
        }
        if (const auto kind = notAFile(look.get()))
            return fail(*kind + tr(". Nothing was written."));
        if (!GetFileInformationByHandle(look.get(), &info))
            return fail(systemReason(GetLastError()) + tr(". Nothing was written."));
        // A link names the file it points to: that file gets the new
        // contents.
        if (const std::wstring final = finalPath(look.get()); !final.empty())
            target = final;
    }
    removeStrayTemporaries(folderOf(target));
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
    // old contents; one with what a new file cannot be given would lose it.
    if (info.nNumberOfLinks > 1 || !canBeCarriedOver(target, info))
        return writeInPlace(target);
    // Another program that holds the file without letting it be deleted
    // keeps it from being replaced: found out here rather than from a
    // failed rename. One
    // that lets it be written has it written in place at once; one that
    // lets nobody in may soon let go, and then it is replaced after all.
    HANDLE writable = INVALID_HANDLE_VALUE;
    const DWORD held = m_patience.retry([&] {
        Handle probe(CreateFileW(target.c_str(), DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        const DWORD err = probe.isOpen() ? DWORD(ERROR_SUCCESS) : GetLastError();
        if (!heldByOther(err))
            return err;
        writable = openInPlace(target);
        return writable != INVALID_HANDLE_VALUE ? DWORD(ERROR_SUCCESS) : GetLastError();
    });
    if (writable != INVALID_HANDLE_VALUE || heldByOther(held))
        return writeInPlace(target, writable);
    return replaceBeside(target, &info);
}

bool Writer::replaceBeside(const std::wstring &target, const BY_HANDLE_FILE_INFORMATION *old)
{
    const bool existed = old != nullptr;
    const std::wstring folder = folderOf(target);
    // A temporary name that no file has.
    std::wstring temporary;
    HANDLE created = INVALID_HANDLE_VALUE;
    const std::wstring pid = std::to_wstring(GetCurrentProcessId());
    for (int attempt = 0; attempt < 100 && created == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = folder + L'\\' + temporaryPrefix + pid + L'-' + randomTag() + temporarySuffix;
        // A path near the limit leaves no room for a name beside it.
        if (temporary.size() >= maxPathLength)
            return existed ? writeInPlace(target) : createDirectly(target);
        created = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC,
                              0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    Handle file(created);
    if (!file.isOpen()) {
        const DWORD err = GetLastError();
        // A folder that takes no new file may still hold a file that the
        // user may write.
        if (existed && err == ERROR_ACCESS_DENIED)
            return writeInPlace(target);
        if (!existed && err == ERROR_FILENAME_EXCED_RANGE)
            return createDirectly(target);
        return fail(systemReason(err));
    }
    // What the old file was, before a byte is written: its access list, its
    // creation time and its attributes. A new file that cannot be all that
    // gives way to writing in place.
    if (existed && !carryOver(target, *old, file.get())) {
        file.close();
        DeleteFileW(temporary.c_str());
        return writeInPlace(target);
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
        return failedWrite(err, existed);
    }
    // One rename puts the new file in the old one's place: no moment
    // without a file of that name, and a failure leaves the old one as it
    // was. (ReplaceFileW would do it in steps, with moments in which a
    // killed write leaves the name empty.) A file that another program
    // holds for a moment is tried again.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (existed ? MOVEFILE_REPLACE_EXISTING : 0);
    err = m_patience.retry(
            [&] {
                return MoveFileExW(temporary.c_str(), target.c_str(), flags)
                        ? DWORD(ERROR_SUCCESS)
                        : GetLastError();
            },
            [](DWORD e) { return heldByOther(e) || e == ERROR_ACCESS_DENIED; });
    if (!err)
        return true;
    DeleteFileW(temporary.c_str());
    if (!existed)
        return fail(systemReason(err));
    // The old file cannot leave its name (another program holds it open
    // without letting it be deleted, or the folder lets nothing be removed),
    // or the volume cannot replace files (some network shares and file
    // systems): the file is written where it is.
    if (heldByOther(err) || err == ERROR_ACCESS_DENIED || err == ERROR_NOT_SUPPORTED
        || err == ERROR_INVALID_FUNCTION)
        return writeInPlace(target);
    return fail(systemReason(err) + tr(". The old file was left as it was."));
}

bool Writer::createDirectly(const std::wstring &target)
{
    // A new file in a path with no room for a temporary name beside it: the
    // file itself, removed again if the write fails.
    Handle file(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.isOpen())
        return fail(systemReason(GetLastError()));
    DWORD err = produceInto(file.get());
    if (!err)
        err = FlushFileBuffers(file.get()) ? ERROR_SUCCESS : GetLastError();
    if (!err)
        err = file.close();
    if (!err)
        return true;
    if (file.isOpen())
        file.close();
    DeleteFileW(target.c_str());
    return failedWrite(err, false);
}

bool Writer::writeInPlace(const std::wstring &target, HANDLE opened)
{
    Handle file(opened != INVALID_HANDLE_VALUE
                        ? opened
                        : m_patience.open([&] { return openInPlace(target); }));
    if (!file.isOpen())
        return fail(systemReason(GetLastError()) + tr(". Nothing was written."));
    if (const auto kind = notAFile(file.get()))
        return fail(*kind + tr(". Nothing was written."));
    DWORD err = ERROR_SUCCESS;
    const std::optional<qint64> oldSize = sizeOf(file.get(), &err);
    if (!oldSize)
        return fail(systemReason(err) + tr(". Nothing was written."));

    // The folder for the copy of the old contents.
    QString copyReason;
    QString copiesShown;
    std::wstring copies;
    for (const QString &folder : copyFolders()) {
        if (!QDir().mkpath(folder)) {
            copyReason = tr("cannot create %1").arg(quotedPath(folder));
            continue;
        }
        copies = systemPath(folder);
        copiesShown = folder;
        break;
    }
    if (copies.empty())
        return fail(tr("it must be written in place, and no copy of its old contents could "
                       "be kept first (%1). Nothing was written.").arg(copyReason));
    pruneCopies(copies);

    // Check what can be checked before the first byte changes: room for the
    // new contents and for the copy, on one volume or on two.
    qint64 free = 0, copyFree = 0;
    DWORD volume = 0, copyVolume = 0;
    if (volumeOf(folderOf(target), &free, &volume) && volumeOf(copies, &copyFree, &copyVolume)) {
        const bool shared = volume == copyVolume;
        if (shared)
            copyFree = free;
        if (*oldSize > copyFree) {
            return fail(tr("%1: it must be written in place, and its old contents (%2) must "
                           "first be copied to %3, where the file system has %4 free. Nothing "
                           "was written.")
                                .arg(systemReason(ERROR_DISK_FULL), sizeText(*oldSize),
                                     quotedPath(copiesShown), sizeText(copyFree)));
        }
        const qint64 needed = std::max<qint64>(0, m_size - *oldSize);
        const qint64 left = shared ? free - *oldSize : free;
        if (needed > left) {
            return fail(shared ? tr("%1: the new contents need %2 more and the copy of the old "
                                    "contents %3, and the file system has %4 free. Nothing was "
                                    "written.")
                                         .arg(systemReason(ERROR_DISK_FULL), sizeText(needed),
                                              sizeText(*oldSize), sizeText(free))
                               : tr("%1: the new contents need %2 more, and the file system has "
                                    "%3 free. Nothing was written.")
                                         .arg(systemReason(ERROR_DISK_FULL), sizeText(needed),
                                              sizeText(free)));
        }
    }

    // The copy, streamed from the file, gets its name only once it is whole.
    // Its key is the file's path as the system resolved it, in one case, as
    // Windows compares names.
    const QString resolved = shown(target).toLower();
    const QString key = QString::fromLatin1(
            QCryptographicHash::hash(resolved.toUtf8(), QCryptographicHash::Sha1).toHex().first(16));
    QString shortName = QString::fromStdWString(nameOf(target)).left(64);
    if (!shortName.isEmpty() && shortName.back().isHighSurrogate())
        shortName.chop(1); // never half a character
    const std::wstring stem = (key + u'.' + QString::number(GetCurrentProcessId()) + u'.'
                               + QString::fromStdWString(randomTag()) + u'.' + shortName)
                                      .toStdWString();
    const std::wstring copyName = copies + L'\\' + stem + copySuffix;
    const std::wstring partialName = copies + L'\\' + stem + partialCopySuffix;
    const auto copyFailed = [&](DWORD why) {
        return fail(tr("it must be written in place, and no copy of its old contents could "
                       "be kept first (%1 in %2). Nothing was written.")
                            .arg(why == ERROR_FILE_INVALID ? tr("the file changed while it was "
                                                                "copied")
                                                           : systemReason(why),
                                 quotedPath(copiesShown)));
    };
    DWORD copyErr = ERROR_SUCCESS;
    {
        Handle partial(CreateFileW(partialName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!partial.isOpen())
            return copyFailed(GetLastError());
        copyErr = streamCopy(m_patience, file.get(), partial.get(), *oldSize);
        if (!copyErr)
            copyErr = FlushFileBuffers(partial.get()) ? ERROR_SUCCESS : GetLastError();
        const DWORD closed = partial.close();
        if (!copyErr)
            copyErr = closed;
    }
    if (!copyErr)
        copyErr = MoveFileExW(partialName.c_str(), copyName.c_str(), MOVEFILE_WRITE_THROUGH)
                ? ERROR_SUCCESS
                : GetLastError();
    // Held open from here on, for putting the old contents back.
    Handle copy(copyErr ? INVALID_HANDLE_VALUE
                        : CreateFileW(copyName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!copyErr && !copy.isOpen())
        copyErr = GetLastError();
    if (copyErr) {
        DeleteFileW(partialName.c_str());
        DeleteFileW(copyName.c_str());
        return copyFailed(copyErr);
    }
    const auto dropCopy = [&] {
        copy.close();
        DeleteFileW(copyName.c_str());
    };

    err = seekTo(file.get(), 0);
    if (!err)
        err = produceInto(file.get());
    if (!err)
        err = finish(file.get(), m_size);
    if (!err) {
        dropCopy();
        return true;
    }
    // Back as it was, from the copy.
    DWORD again = streamCopy(m_patience, copy.get(), file.get(), *oldSize);
    if (!again)
        again = finish(file.get(), *oldSize);
    const QString reason = err == ERROR_CANCELLED ? QString()
            : err == ERROR_INVALID_DATA           ? tr("the text changed while it was written")
                                                  : systemReason(err);
    if (again) {
        const QString kept = tr("Putting the old contents back failed too (%1); they are kept in "
                                "%2.")
                                     .arg(systemReason(again), quotedPath(shown(copyName)));
        if (err == ERROR_CANCELLED) {
            *m_error = m_producerError + u' ' + kept;
            return false;
        }
        return fail(reason + tr(". ") + kept);
    }
    dropCopy();
    if (err == ERROR_CANCELLED) {
        *m_error = m_producerError;
        return false;
    }
    return fail(tr("%1. The old contents were put back.").arg(reason));
}

} // namespace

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
