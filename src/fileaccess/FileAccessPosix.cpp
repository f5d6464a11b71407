// Reading and writing files on POSIX systems (Linux calls where they make a
// write safer: unnamed temporary files, extended attributes).
#include "FileAccess.h"
#include "WriteSteps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <stdio.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace FileAccess {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileAccess", text);
}

QString systemReason(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

// Old bytes go from file to copy and back through this much memory at a time.
constexpr size_t bufferSize = 64 * 1024;

// What marks a file beside the target as the editor's temporary file.


// Owns a descriptor for the length of one operation.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    Descriptor(Descriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closing can report a write that failed late (NFS, quotas).
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd = -1;
};

// Why a path of this mode is not a file the editor reads or writes; nullopt
// for a regular file.
std::optional<QString> notAFile(mode_t mode)
{
    if (S_ISREG(mode))
        return std::nullopt;
    if (S_ISDIR(mode))
        return tr("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return tr("it is a named pipe (FIFO), not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return tr("it is a device, not a file");
    if (S_ISSOCK(mode))
        return tr("it is a socket, not a file");
    return tr("it is not a regular file");
}

// Why a file of this kind and size is not read; nullopt when it is.
std::optional<QString> refusal(const struct stat &st)
{
    if (auto kind = notAFile(st.st_mode))
        return kind;
    if (st.st_size <= maxReadSize)
        return std::nullopt;
    return tr("it is %1, more than the %2 that the editor reads")
            .arg(sizeText(st.st_size), sizeText(maxReadSize));
}

// Reads exactly size bytes, handing them to sink in pieces, and makes sure
// nothing follows them; the reason on failure, an empty one when sink
// stopped the read.
std::optional<QString> readExactly(int fd, qint64 size, const PieceSink &sink)
{
    // A small file needs no more than itself: one read, one piece.
    const qsizetype capacity = qsizetype(std::min<qint64>(readPieceSize, size + 1));
    const std::unique_ptr<char[]> buffer(new char[capacity]);
    qint64 done = 0;
    qsizetype kept = 0;
    for (;;) {
        qsizetype n = kept;
        while (done < size && n < capacity) {
            const ssize_t got = ::read(fd, buffer.get() + n,
                                       size_t(std::min<qint64>(capacity - n, size - done)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return systemReason(errno);
            if (got == 0)
                return tr("it ended after %1 of the %2 bytes it had when it was opened, so it "
                          "was changed while it was read")
                        .arg(done)
                        .arg(size);
            n += got;
            done += got;
        }
        const bool last = done == size;
        while (last) {
            char extra;
            const ssize_t got = ::read(fd, &extra, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return systemReason(errno);
            if (got > 0)
                return tr("it grew beyond the %1 bytes it had when it was opened, so it was "
                          "changed while it was read")
                        .arg(size);
            break;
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

// Reads exactly size bytes into out, as the overload above.
std::optional<QString> readExactly(int fd, qint64 size, QByteArray &out)
{
    out.clear();
    out.reserve(size);
    return readExactly(fd, size, [&out](const char *data, qsizetype n, qint64) {
        out.append(data, n);
        return n;
    });
}

// Writes all of size bytes at offset; 0 or the errno of the failure.
int writeAt(int fd, const char *data, qint64 size, qint64 offset)
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += n;
    }
    return 0;
}

int truncateTo(int fd, qint64 size)
{
    while (::ftruncate(fd, off_t(size)) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// Copies exactly size bytes from one file to another, a buffer at a time;
// 0, or the errno of the failure (ESTALE when from turned out not to hold
// exactly size bytes, so it changed meanwhile).
// Where a file of size bytes holds data: its holes cost nothing and are
// neither copied nor given room. The whole file where the system cannot say.
std::vector<std::pair<qint64, qint64>> dataRegions(int fd, qint64 size)
{
    std::vector<std::pair<qint64, qint64>> regions;
    for (qint64 at = 0; at < size;) {
        const off_t data = ::lseek(fd, off_t(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break;
        if (data < 0) {
            regions.emplace_back(at, size - at);
            break;
        }
        if (qint64(data) >= size)
            break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        const qint64 end = hole < 0 ? size : std::min<qint64>(hole, size);
        regions.emplace_back(qint64(data), end - qint64(data));
        at = end;
    }
    return regions;
}

// Copies the regions of from, as they are at the same places, into to,
// which ends up size bytes long with holes everywhere else; 0, or the errno
// of the failure (ESTALE when from turned out not to hold exactly size
// bytes, so it changed meanwhile).
int copyRegions(int from, int to, const std::vector<std::pair<qint64, qint64>> &regions,
                qint64 size, std::vector<char> &buffer)
{
    for (const auto &[start, length] : regions) {
        for (qint64 done = 0; done < length;) {
            const size_t want = size_t(std::min<qint64>(length - done, qint64(buffer.size())));
            const ssize_t n = ::pread(from, buffer.data(), want, off_t(start + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                return ESTALE;
            if (const int err = writeAt(to, buffer.data(), n, start + done))
                return err;
            done += n;
        }
    }
    if (const int err = truncateTo(to, size))
        return err;
    char extra;
    ssize_t n;
    while ((n = ::pread(from, &extra, 1, off_t(size))) < 0 && errno == EINTR) {
    }
    if (n < 0)
        return errno;
    return n == 0 ? 0 : ESTALE;
}

int syncFile(int fd)
{
    return ::fsync(fd) == 0 ? 0 : errno;
}

// Whether the process that wrote a marked file is gone (a pid that another
// process has taken since counts as alive: its file waits a little longer).
bool writerGone(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    if (pid_t(pid) == ::getpid())
        return true; // this program writes one file at a time
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Splits a path into its folder and its last name.
std::pair<QByteArray, QByteArray> splitPath(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return { QByteArray("."), path };
    if (slash == 0)
        return { QByteArray("/"), path.sliced(1) };
    return { path.first(slash), path.sliced(slash + 1) };
}

// Opens a folder for the *at calls: for reading, so that it can be flushed
// to the disk, or as a place only when this user may not list it. A path
// longer than the system takes in one call is walked a name at a time.
Descriptor openFolder(int at, const QByteArray &folder)
{
    const auto open = [](int from, const char *name) {
        const int fd = ::openat(from, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd >= 0 || errno != EACCES ? fd
                                          : ::openat(from, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    };
    Descriptor fd(open(at, folder.constData()));
    if (fd.isOpen() || errno != ENAMETOOLONG)
        return fd;
    Descriptor current(::openat(folder.startsWith('/') ? AT_FDCWD : at,
                                folder.startsWith('/') ? "/" : ".",
                                O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray &name : folder.split('/')) {
        if (name.isEmpty() || !current.isOpen())
            continue;
        current = Descriptor(open(current.get(), name.constData()));
    }
    return current;
}

// Whether an unnamed temporary file can be given a name once complete: the
// call for it needs the privilege to do so or /proc.
bool canLinkUnnamed()
{
    static const bool can = ::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// A sticky folder that every user may write (the temporary folder): there
// the kernel's rules for shared folders apply.
bool isSharedFolder(const struct stat &folder)
{
    return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
}

// The owner of the link in folder when this user may not follow it under
// the kernel's rule for shared folders: a link in a sticky folder that every
// user may write is followed only by its owner, or when the folder's owner
// made it. The rule is applied whether or not the system enforces it, so
// that nobody can lead a Build to a file of the user's choosing.
std::optional<uid_t> foreignLinkOwner(int folder, const struct stat &link)
{
    struct stat where{};
    if (::fstat(folder, &where) != 0 || !isSharedFolder(where))
        return std::nullopt;
    if (link.st_uid == ::geteuid() || link.st_uid == where.st_uid)
        return std::nullopt;
    return link.st_uid;
}

// A user's name as messages give it: the login name, or the number.
QString userName(uid_t uid)
{
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return tr("user %1").arg(uid);
}

QString foreignLink(uid_t owner)
{
    return tr("%1: it is a link made by another user, %2, in a folder that every user may "
              "write, and such a link is followed only for the user who made it or the "
              "folder's owner")
            .arg(systemReason(EACCES), isolated(userName(owner)));
}

// How resolving a path's last name ended.
struct Resolved
{
    int err = 0;
    std::optional<uid_t> foreignLink;
};

// The file a path names once links in its last name are followed, as a
// folder and a name in it; a link to nothing names the file it would create.
// Each link is followed only where the kernel would follow it for this user,
// and an existing file is opened through the kernel afterwards (see
// checkedByKernel), so that no check of the kernel's is skipped.
Resolved resolveTarget(Descriptor &folder, QByteArray &name)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return { errno == ENOENT ? 0 : errno, {} };
        if (!S_ISLNK(st.st_mode))
            return {};
        if (const std::optional<uid_t> owner = foreignLinkOwner(folder.get(), st))
            return { EACCES, owner };
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(folder.get(), name.constData(), link.data(), link.size());
        if (n < 0)
            return { errno, {} };
        if (n >= link.size())
            return { ENAMETOOLONG, {} };
        link.truncate(n);
        auto [where, last] = splitPath(link);
        if (last.isEmpty())
            return { EISDIR, {} };
        if (where != ".") {
            Descriptor next = openFolder(link.startsWith('/') ? AT_FDCWD : folder.get(), where);
            if (!next.isOpen())
                return { errno, {} };
            folder = std::move(next);
        }
        name = last;
    }
    return { ELOOP, {} };
}

// Whether the kernel, following the path's last name itself with all its
// checks, arrives at the same file as folder and name; 0 or the errno (ESTALE
// when it arrives elsewhere: the path changed meanwhile).
int checkedByKernel(int origin, const QByteArray &originName, int folder, const QByteArray &name)
{
    Descriptor opened(::openat(origin, originName.constData(), O_PATH | O_CLOEXEC));
    struct stat there{};
    const bool exists = ::fstatat(folder, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (!opened.isOpen())
        return errno == ENOENT && !exists ? 0 : errno;
    struct stat kernel{};
    if (::fstat(opened.get(), &kernel) != 0)
        return errno;
    return exists && kernel.st_dev == there.st_dev && kernel.st_ino == there.st_ino ? 0 : ESTALE;
}

// The names in a folder, read through a descriptor of its own.
std::vector<QByteArray> folderEntries(int folder)
{
    std::vector<QByteArray> names;
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent *entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    return names;
}


// Removes the temporary files that writes killed in this folder left behind:
// ".orbellix-<pid>-<tag>.tmp", regular, this user's (or anyone's for root),
// and their writer gone.
void removeStrayTemporaries(int folder)
{
    for (const QByteArray &name : folderEntries(folder)) {
        if (!writerGone(Detail::temporaryWriter(QString::fromLatin1(name))))
            continue;
        struct stat st{};
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode) || (::geteuid() != 0 && st.st_uid != ::geteuid()))
            continue;
        (void)::unlinkat(folder, name.constData(), 0);
    }
}

// The folder that keeps copies of old contents: private (0700, this user's),
// never reached through a link; the user's cache folder, or one in the
// temporary folder.
class PosixCopyFolder final : public Detail::CopyFolder
{
public:
    PosixCopyFolder(Descriptor fd, const QString &path) : m_fd(std::move(fd)), m_path(path) {}

    int fd() const { return m_fd.get(); }
    QString path() const override { return m_path; }
    QStringList entries() const override
    {
        QStringList names;
        for (const QByteArray &name : folderEntries(m_fd.get()))
            names.append(QFile::decodeName(name));
        return names;
    }
    std::optional<QByteArray> read(const QString &name) const override
    {
        Descriptor file(::openat(m_fd.get(), QFile::encodeName(name).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st{};
        if (!file.isOpen() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)
            || st.st_size > 64 * 1024)
            return std::nullopt;
        QByteArray bytes;
        if (readExactly(file.get(), qint64(st.st_size), bytes))
            return std::nullopt;
        return bytes;
    }
    void remove(const QString &name) override
    {
        (void)::unlinkat(m_fd.get(), QFile::encodeName(name).constData(), 0);
    }
    bool held(const QString &name) const override
    {
        Descriptor file(::openat(m_fd.get(), QFile::encodeName(name).constData(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.isOpen())
            return false;
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(file.get(), F_OFD_GETLK, &lock) == 0)
            return lock.l_type != F_UNLCK;
        // Without such locks the process id in the name tells.
        const std::optional<Detail::CopyEntry> entry = Detail::parseCopyName(name);
        return entry && !writerGone(entry->pid);
    }
    std::optional<QString> writeWhole(const QString &name, const QString &temporary,
                                      const QByteArray &bytes) override
    {
        const QByteArray file = QFile::encodeName(name);
        const QByteArray partial = QFile::encodeName(temporary);
        Descriptor fd(::openat(m_fd.get(), partial.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        int err = fd.isOpen() ? writeAt(fd.get(), bytes.constData(), bytes.size(), 0) : errno;
        if (!err)
            err = syncFile(fd.get());
        if (!err)
            err = fd.close();
        if (!err && ::renameat(m_fd.get(), partial.constData(), m_fd.get(), file.constData()) != 0)
            err = errno;
        if (!err && ::fsync(m_fd.get()) != 0)
            err = errno;
        if (!err)
            return std::nullopt;
        fd.reset();
        remove(temporary);
        remove(name);
        return Detail::Reason::copyFolderReason(systemReason(err), m_path);
    }

private:
    Descriptor m_fd;
    QString m_path;
};

mode_t currentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The file-size limit of this process, when one is set.
std::optional<qint64> fileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(LLONG_MAX)));
}

// The path of an open file for the calls that take no descriptor.
QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// Extended attributes through a descriptor, or through its /proc path when
// it is only a place (O_PATH: a file this user may not read).
ssize_t listAttributes(int fd, char *list, size_t size)
{
    const ssize_t n = ::flistxattr(fd, list, size);
    if (n >= 0 || errno != EBADF)
        return n;
    return ::listxattr(procPath(fd).constData(), list, size);
}

ssize_t getAttribute(int fd, const QByteArray &name, void *value, size_t size)
{
    const ssize_t n = ::fgetxattr(fd, name.constData(), value, size);
    if (n >= 0 || errno != EBADF)
        return n;
    return ::getxattr(procPath(fd).constData(), name.constData(), value, size);
}

// A list or value that the kernel copies into the caller's buffer: its size
// is asked first, then it is read; one that grew in between is asked for
// again. nullopt with errno on failure.
template<typename Read>
std::optional<QByteArray> readSized(Read read)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray bytes(size, '\0');
        const ssize_t got = read(bytes.data(), size_t(bytes.size()));
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            return std::nullopt;
        bytes.truncate(got);
        return bytes;
    }
    errno = ERANGE;
    return std::nullopt;
}

// The names of the extended attributes of the file at fd; nullopt with
// errno on failure. A file system without them has none.
std::optional<std::vector<QByteArray>> attributeNames(int fd)
{
    const std::optional<QByteArray> list =
            readSized([fd](char *list, size_t size) { return listAttributes(fd, list, size); });
    if (!list && (errno == ENOTSUP || errno == ENOSYS))
        return std::vector<QByteArray>{};
    if (!list)
        return std::nullopt;
    std::vector<QByteArray> names;
    for (const QByteArray &name : list->split('\0')) {
        if (!name.isEmpty())
            names.push_back(name);
    }
    return names;
}

std::optional<QByteArray> attributeValue(int fd, const QByteArray &name)
{
    return readSized([fd, &name](char *value, size_t size) {
        return getAttribute(fd, name, value, size);
    });
}

// Gives the file at to exactly the extended attributes of the file at from:
// its access control list, security label and the user's own attributes.
// Ones the new file got from its folder but the old one lacks go, so that a
// default access list cannot open it wider. 0 or the errno of the failure.
int copyAttributes(int from, int to)
{
    const auto names = attributeNames(from);
    if (!names)
        return errno;
    for (const QByteArray &name : *names) {
        const auto value = attributeValue(from, name);
        if (!value)
            return errno;
        if (::fsetxattr(to, name.constData(), value->constData(), size_t(value->size()), 0)
            != 0) {
            // A label the system already gave the new file is as good.
            const int err = errno;
            const auto present = attributeValue(to, name);
            if (!present || *present != *value)
                return err;
        }
    }
    const auto inherited = attributeNames(to);
    if (!inherited)
        return errno;
    for (const QByteArray &name : *inherited) {
        if (std::find(names->begin(), names->end(), name) != names->end())
            continue;
        // The system keeps a label of its own on every file.
        if (::fremovexattr(to, name.constData()) != 0 && !name.startsWith("security."))
            return errno;
    }
    return 0;
}

// An exclusive lock on the whole open file: an open-file-description lock,
// or flock() where the file system has no such locks. 0, or the errno
// (EAGAIN, EACCES or EWOULDBLOCK while another holds it).
int lockExclusive(int fd)
{
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

qint64 monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How long a Build waits for another Build of the same file to finish.
constexpr qint64 lockWaitMs = 2000;

// The inode flags (chattr) that a new file can be given as the old file had
// them, so that replacing it keeps them; others (immutable, append-only)
// leave no file to replace.
constexpr int carriedFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL
        | FS_NOATIME_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_PROJINHERIT_FL | FS_JOURNAL_DATA_FL
        | FS_NOTAIL_FL | FS_DIRSYNC_FL | FS_TOPDIR_FL;

// Gives the file at to the carried inode flags of the file at from; 0, or
// the errno when they cannot all be given.
int copyFlags(int from, int to)
{
    int old = 0;
    if (::ioctl(from, FS_IOC_GETFLAGS, &old) != 0)
        return errno == ENOTTY || errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS
                ? 0
                : errno;
    int now = 0;
    if (::ioctl(to, FS_IOC_GETFLAGS, &now) != 0)
        return (old & carriedFlags) ? EOPNOTSUPP : 0;
    if ((now & carriedFlags) == (old & carriedFlags))
        return 0;
    int wanted = (now & ~carriedFlags) | (old & carriedFlags);
    if (::ioctl(to, FS_IOC_SETFLAGS, &wanted) != 0)
        return errno;
    int given = 0;
    if (::ioctl(to, FS_IOC_GETFLAGS, &given) != 0 || (given & carriedFlags) != (old & carriedFlags))
        return EOPNOTSUPP;
    return 0;
}

// How this system writes one file: the calls behind each step of the shared
// skeleton.
class PosixSystem final : public Detail::System
{
public:
    PosixSystem(const QString &path, qint64 size) : m_path(path), m_size(size) {}

    Detail::Step open(Detail::Road *road) override;
    Detail::Step createTemporary() override;
    Detail::Step completeTemporary() override;
    Detail::Step putTemporaryInPlace() override;
    void discardTemporary() override;
    Detail::Step flushFolder() override;
    Detail::Step openInPlace() override;
    Detail::Step checkRoom(const Detail::CopyFolder &folder, qint64 size) override;
    Detail::Step keepCopy(Detail::CopyFolder &folder, const Detail::CopyNames &names) override;
    Detail::Step finishInPlace(qint64 size) override;
    Detail::Step restoreFromCopy() override;
    Detail::Step closeFile() override;
    Detail::Step writeAt(const char *data, qint64 size, qint64 offset) override;
    QString describe(qint64 code) const override { return systemReason(int(code)); }

private:
    static Detail::Step result(int err) { return err ? Detail::Step::failed(err) : Detail::Step::done(); }
    Detail::Step copyFailed(int err) const;
    // The folder and name of the file the path names, links followed as
    // the kernel would follow them for this user.
    Detail::Step findTarget();
    // The temporary made what the old file is; false when it cannot be.
    bool takeOldAccess();
    Detail::Step lockTarget();
    int fillCopy();
    Detail::Step discardCopy(int copyDir, bool unnamed, const QByteArray &partialName,
                             const QByteArray &copyName, int err);

    const QString &m_path;
    const qint64 m_size;
    Descriptor m_folder;
    QByteArray m_name;
    bool m_exists = false;
    struct stat m_old{};
    // The old file, to read its attributes from.
    Descriptor m_oldFile;
    // The temporary beside it, and its name once it has one.
    Descriptor m_temporary;
    QByteArray m_temporaryName;
    bool m_named = false;
    // The file itself, on the in-place road, and the copy of its contents.
    Descriptor m_file;
    qint64 m_oldSize = 0;
    Descriptor m_copy;
    QString m_copyFolderPath;
    std::vector<char> m_buffer;
    std::vector<std::pair<qint64, qint64>> m_regions;
    // What writeAt writes to.
    int m_target = -1;
};

Detail::Step PosixSystem::open(Detail::Road *road)
{
    if (const auto limit = fileSizeLimit(); limit && m_size > *limit)
        return Detail::Step::refused(
                Detail::Reason::fileSizeLimit(systemReason(EFBIG), m_size, *limit));
    if (const Detail::Step found = findTarget(); !found.ok())
        return found;
    removeStrayTemporaries(m_folder.get());

    if (::fstatat(m_folder.get(), m_name.constData(), &m_old, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return Detail::Step::failed(errno);
        *road = Detail::Road::New;
        return Detail::Step::done();
    }
    m_exists = true;
    if (const auto kind = notAFile(m_old.st_mode))
        return Detail::Step::refused(Detail::Reason::nothingWritten(*kind));
    // Another user's file in a shared folder may have been put there for the
    // user to write into: it is never written, whatever the road.
    struct stat where{};
    if (::fstat(m_folder.get(), &where) == 0 && isSharedFolder(where)
        && m_old.st_uid != ::geteuid() && m_old.st_uid != where.st_uid)
        return Detail::Step::refused(Detail::Reason::plantedFile(userName(m_old.st_uid)));
    // A file the user may not write stays as it is, although a new file
    // could take its place.
    if (::faccessat(m_folder.get(), m_name.constData(), W_OK, AT_EACCESS) != 0)
        return Detail::Step::refused(Detail::Reason::nothingWritten(systemReason(errno)));
    if (const Detail::Step locked = lockTarget(); !locked.ok())
        return locked;
    // Replacing a file with several names would leave the others with the
    // old contents.
    *road = m_old.st_nlink > 1 ? Detail::Road::InPlace : Detail::Road::Beside;
    return Detail::Step::done();
}

Detail::Step PosixSystem::findTarget()
{
    const auto [folder, name] = splitPath(QFile::encodeName(m_path));
    if (name.isEmpty())
        return Detail::Step::refused(Detail::Reason::nothingWritten(tr("it is a folder, not a file")));
    const Descriptor origin = openFolder(AT_FDCWD, folder);
    if (!origin.isOpen())
        return Detail::Step::failed(errno);
    m_folder = Descriptor(::fcntl(origin.get(), F_DUPFD_CLOEXEC, 0));
    if (!m_folder.isOpen())
        return Detail::Step::failed(errno);
    m_name = name;
    // A link names the file it points to: that file gets the new contents,
    // and one that points to nothing gets a new file where it points.
    const Resolved resolved = resolveTarget(m_folder, m_name);
    if (resolved.foreignLink)
        return Detail::Step::refused(
                Detail::Reason::nothingWritten(foreignLink(*resolved.foreignLink)));
    if (resolved.err)
        return Detail::Step::failed(resolved.err);
    if (const int err = checkedByKernel(origin.get(), name, m_folder.get(), m_name))
        return err == ESTALE ? Detail::Step::refused(Detail::Reason::movedMeanwhile())
                             : Detail::Step::failed(err);
    return Detail::Step::done();
}

Detail::Step PosixSystem::lockTarget()
{
    // One Build of a file at a time, in this editor or another: the file is
    // held for the whole write, and a file that another Build replaced while
    // this one waited is the one to hold.
    const qint64 deadline = monotonicMs() + lockWaitMs;
    for (;;) {
        Descriptor fd(::openat(m_folder.get(), m_name.constData(),
                               O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!fd.isOpen())
            return Detail::Step::refused(Detail::Reason::nothingWritten(systemReason(errno)));
        const int err = lockExclusive(fd.get());
        struct stat held{};
        struct stat named{};
        if (::fstat(fd.get(), &held) != 0)
            return Detail::Step::failed(errno);
        if (::fstatat(m_folder.get(), m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
            return Detail::Step::refused(Detail::Reason::movedMeanwhile());
        const bool still = sameFile(held, named);
        // A file system without locks leaves nothing to wait for.
        if (still && (err == 0 || (err != EAGAIN && err != EACCES && err != EWOULDBLOCK))) {
            if (const auto kind = notAFile(held.st_mode))
                return Detail::Step::refused(Detail::Reason::nothingWritten(*kind));
            m_old = held;
            m_file = std::move(fd);
            return Detail::Step::done();
        }
        if (monotonicMs() >= deadline)
            return Detail::Step::refused(Detail::Reason::busy());
        if (err)
            ::usleep(50 * 1000);
    }
}

Detail::Step PosixSystem::createTemporary()
{
    const int dir = m_folder.get();
    // Unnamed until complete where the file system allows, so that nobody can
    // open it and a killed write leaves nothing; otherwise private, under a
    // name that says whose it is.
    m_temporaryName = QFile::encodeName(Detail::temporaryName(::getpid()));
    m_named = false;
    // A new file gets what the umask or the folder's default access list
    // gives; an unnamed one may have it from the start.
    m_temporary = Descriptor(canLinkUnnamed() ? ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC,
                                                         m_exists ? 0600 : 0666)
                                              : -1);
    if (!canLinkUnnamed())
        errno = EOPNOTSUPP;
    if (!m_temporary.isOpen() && errno != EACCES && errno != EPERM && errno != EROFS) {
        m_temporary = Descriptor(::openat(dir, m_temporaryName.constData(),
                                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC
                                                  | O_NOCTTY,
                                          0600));
        m_named = m_temporary.isOpen();
    }
    if (!m_temporary.isOpen()) {
        const int err = errno;
        // A folder that takes no new file may still hold a file that the
        // user may write.
        if (m_exists && (err == EACCES || err == EPERM))
            return Detail::Step::inPlace();
        return Detail::Step::failed(err);
    }
    m_target = m_temporary.get();
    if (m_exists && !takeOldAccess()) {
        discardTemporary();
        return Detail::Step::inPlace();
    }
    return Detail::Step::done();
}

bool PosixSystem::takeOldAccess()
{
    // What the old file was, before a byte is written: owner first (a change
    // of owner clears the set-user and set-group bits), then the extended
    // attributes, then mode and inode flags. A new file that cannot be all
    // that (another user's file that this user may write, an attribute or a
    // flag this user may not set) gives way to writing in place.
    const int dir = m_folder.get();
    m_oldFile = Descriptor(::openat(dir, m_name.constData(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!m_oldFile.isOpen())
        m_oldFile = Descriptor(::openat(dir, m_name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    // The access list goes on before the mode: with the folder's default
    // list still on, widening the mode would make its entries count.
    return m_oldFile.isOpen() && ::fchown(m_target, m_old.st_uid, m_old.st_gid) == 0
            && copyAttributes(m_oldFile.get(), m_target) == 0
            && ::fchmod(m_target, m_old.st_mode & 07777) == 0
            && copyFlags(m_file.get(), m_target) == 0;
}

Detail::Step PosixSystem::completeTemporary()
{
    const int fd = m_temporary.get();
    int err = 0;
    if (!m_exists && m_named && ::fchmod(fd, 0666 & ~currentUmask()) != 0)
        err = errno;
    // Writing can clear the set-user and set-group bits and drop file
    // capabilities; they are put back as they were.
    struct stat now{};
    if (!err && m_exists && ::fstat(fd, &now) == 0
        && (now.st_mode & 07777) != (m_old.st_mode & 07777)
        && ::fchmod(fd, m_old.st_mode & 07777) != 0)
        err = errno;
    if (!err && m_exists)
        err = copyAttributes(m_oldFile.get(), fd);
    if (!err)
        err = syncFile(fd);
    // A name of its own first, so that closing it (which can report a
    // write that failed late) comes before it takes the file's name.
    if (!err && !m_named) {
        if (::linkat(fd, "", m_folder.get(), m_temporaryName.constData(), AT_EMPTY_PATH) == 0
            || ::linkat(AT_FDCWD, procPath(fd).constData(), m_folder.get(),
                        m_temporaryName.constData(), AT_SYMLINK_FOLLOW)
                    == 0)
            m_named = true;
        else
            err = errno;
    }
    if (!err)
        err = m_temporary.close();
    return result(err);
}

Detail::Step PosixSystem::putTemporaryInPlace()
{
    const int dir = m_folder.get();
    // A new file never takes the place of one that appeared meanwhile.
    const unsigned flags = m_exists ? 0 : RENAME_NOREPLACE;
    int err = 0;
    if (::renameat2(dir, m_temporaryName.constData(), dir, m_name.constData(), flags) != 0) {
        err = errno;
        if (err == EINVAL && flags
            && ::renameat(dir, m_temporaryName.constData(), dir, m_name.constData()) == 0)
            err = 0;
    }
    if (!err) {
        m_named = false;
        return Detail::Step::done();
    }
    // A file mounted on a name of its own cannot leave it, but can be
    // written.
    if (m_exists && err == EBUSY)
        return Detail::Step::inPlace();
    return Detail::Step::failed(err);
}

void PosixSystem::discardTemporary()
{
    m_temporary.reset();
    if (m_named)
        (void)::unlinkat(m_folder.get(), m_temporaryName.constData(), 0);
    m_named = false;
    m_target = -1;
}

Detail::Step PosixSystem::flushFolder()
{
    // A folder this user may not list cannot be opened to flush it, and
    // some file systems flush no folders (EINVAL): nothing is lost there.
    const int flags = ::fcntl(m_folder.get(), F_GETFL);
    if (flags >= 0 && (flags & O_PATH))
        return Detail::Step::done();
    if (::fsync(m_folder.get()) == 0 || errno == EINVAL)
        return Detail::Step::done();
    return Detail::Step::refused(Detail::Reason::folderNotFlushed(systemReason(errno)));
}

Detail::Step PosixSystem::openInPlace()
{
    // The file that open() holds locked.
    if (!m_file.isOpen())
        return Detail::Step::failed(ENOENT);
    struct stat st{};
    if (::fstat(m_file.get(), &st) != 0)
        return Detail::Step::failed(errno);
    if (const auto kind = notAFile(st.st_mode))
        return Detail::Step::refused(Detail::Reason::nothingWritten(*kind));
    m_oldSize = qint64(st.st_size);
    m_old = st;
    m_target = m_file.get();
    return Detail::Step::done();
}

Detail::Step PosixSystem::checkRoom(const Detail::CopyFolder &copies, qint64 size)
{
    const int copyDir = static_cast<const PosixCopyFolder &>(copies).fd();
    // Check what can be checked before the first byte changes: room for the
    // new contents and for the copy, on one file system or on two.
    struct statvfs fs{};
    struct statvfs copyFs{};
    struct stat copyFolder{};
    if (::fstatvfs(m_file.get(), &fs) != 0 || ::fstatvfs(copyDir, &copyFs) != 0
        || ::fstat(copyDir, &copyFolder) != 0)
        return Detail::Step::done();
    // What this user may allocate: blocks kept for another user (root,
    // or whoever the file system reserves them for) are not this user's.
    const auto freeSpace = [](const struct statvfs &f) {
        return qint64(f.f_bavail) * qint64(f.f_frsize ? f.f_frsize : f.f_bsize);
    };
    const auto rounded = [](const struct statvfs &f, qint64 bytes) {
        const qint64 unit = qint64(f.f_frsize ? f.f_frsize : f.f_bsize);
        return (bytes + unit - 1) / unit * unit;
    };
    const bool shared = copyFolder.st_dev == m_old.st_dev;
    // The copy keeps the file's holes: it needs what the file holds.
    const qint64 copyNeeds =
            std::min<qint64>(rounded(copyFs, m_oldSize), qint64(m_old.st_blocks) * 512);
    const qint64 free = freeSpace(fs);
    const qint64 copyFree = shared ? free : freeSpace(copyFs);
    if (copyNeeds > copyFree)
        return Detail::Step::refused(Detail::Reason::noRoomForCopy(
                systemReason(ENOSPC), copyNeeds, copies.path(), copyFree));
    const qint64 needed =
            std::max<qint64>(0, rounded(fs, size) - qint64(m_old.st_blocks) * 512);
    const qint64 left = shared ? free - copyNeeds : free;
    if (needed > left)
        return Detail::Step::refused(
                shared ? Detail::Reason::noRoomShared(systemReason(ENOSPC), needed, copyNeeds, free)
                       : Detail::Reason::noRoom(systemReason(ENOSPC), needed, free));
    return Detail::Step::done();
}

Detail::Step PosixSystem::copyFailed(int err) const
{
    return Detail::Step::refused(Detail::Reason::copyFolderReason(
            err == ESTALE ? Detail::Reason::changedWhileCopied() : systemReason(err),
            m_copyFolderPath));
}

Detail::Step PosixSystem::keepCopy(Detail::CopyFolder &copies, const Detail::CopyNames &names)
{
    const int copyDir = static_cast<PosixCopyFolder &>(copies).fd();
    m_copyFolderPath = copies.path();
    m_buffer.resize(bufferSize);
    m_regions = dataRegions(m_file.get(), m_oldSize);
    const QByteArray copyName = QFile::encodeName(names.copy);
    const QByteArray partialName = QFile::encodeName(names.partial);
    // The copy gets its name only once it is whole.
    bool unnamed = true;
    m_copy = Descriptor(::openat(copyDir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!m_copy.isOpen()) {
        unnamed = false;
        m_copy = Descriptor(::openat(copyDir, partialName.constData(),
                                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (!m_copy.isOpen())
        return copyFailed(errno);
    // Held from before it has a name, so that nobody takes it for a copy
    // left behind.
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    (void)::fcntl(m_copy.get(), F_OFD_SETLK, &lock);
    const int err = fillCopy();
    if (!err && unnamed
        && ::linkat(m_copy.get(), "", copyDir, copyName.constData(), AT_EMPTY_PATH) != 0
        && ::linkat(AT_FDCWD, procPath(m_copy.get()).constData(), copyDir, copyName.constData(),
                    AT_SYMLINK_FOLLOW)
                != 0)
        return discardCopy(copyDir, unnamed, partialName, copyName, errno);
    if (!err && !unnamed
        && ::renameat(copyDir, partialName.constData(), copyDir, copyName.constData()) != 0)
        return discardCopy(copyDir, unnamed, partialName, copyName, errno);
    if (!err && ::fsync(copyDir) != 0)
        return discardCopy(copyDir, unnamed, partialName, copyName, errno);
    if (err)
        return discardCopy(copyDir, unnamed, partialName, copyName, err);
    return Detail::Step::done();
}

int PosixSystem::fillCopy()
{
    // A clone where the file system shares blocks; otherwise the data, with
    // its room taken first, so that a full disk fails at once.
    if (::ioctl(m_copy.get(), FICLONE, m_file.get()) == 0) {
        struct stat st{};
        if (::fstat(m_copy.get(), &st) != 0)
            return errno;
        return qint64(st.st_size) == m_oldSize ? syncFile(m_copy.get()) : ESTALE;
    }
    for (const auto &[start, length] : m_regions) {
        if (::fallocate(m_copy.get(), 0, off_t(start), off_t(length)) != 0
            && errno != EOPNOTSUPP && errno != ENOSYS)
            return errno;
    }
    const int err = copyRegions(m_file.get(), m_copy.get(), m_regions, m_oldSize, m_buffer);
    return err ? err : syncFile(m_copy.get());
}

Detail::Step PosixSystem::discardCopy(int copyDir, bool unnamed, const QByteArray &partialName,
                                      const QByteArray &copyName, int err)
{
    if (!unnamed)
        (void)::unlinkat(copyDir, partialName.constData(), 0);
    (void)::unlinkat(copyDir, copyName.constData(), 0);
    m_copy.reset();
    return copyFailed(err);
}

Detail::Step PosixSystem::finishInPlace(qint64 size)
{
    int err = truncateTo(m_file.get(), size);
    if (!err)
        err = syncFile(m_file.get());
    return result(err);
}

Detail::Step PosixSystem::restoreFromCopy()
{
    // Emptied first, so that the old holes are holes again.
    int err = truncateTo(m_file.get(), 0);
    if (!err)
        err = copyRegions(m_copy.get(), m_file.get(), m_regions, m_oldSize, m_buffer);
    if (!err)
        err = syncFile(m_file.get());
    return result(err);
}

Detail::Step PosixSystem::closeFile()
{
    m_copy.reset();
    return result(m_file.isOpen() ? m_file.close() : 0);
}

Detail::Step PosixSystem::writeAt(const char *data, qint64 size, qint64 offset)
{
    return result(FileAccess::writeAt(m_target, data, size, offset));
}

} // namespace

namespace Detail {

std::unique_ptr<CopyFolder> openCopyFolder(bool create, QString *reason)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    std::vector<std::pair<QString, QString>> candidates; // parent, name
    if (!cache.isEmpty())
        candidates.emplace_back(cache, QStringLiteral("orbellix-level-maker"));
    candidates.emplace_back(QDir::tempPath(),
                            QStringLiteral("orbellix-level-maker-%1").arg(::geteuid()));
    for (const auto &[parent, name] : candidates) {
        const QString path = parent + u'/' + name;
        if (create && !QDir().mkpath(parent)) {
            *reason = tr("cannot create %1").arg(quotedPath(parent));
            continue;
        }
        Descriptor parentFd(::open(QFile::encodeName(parent).constData(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const QByteArray base = QFile::encodeName(name);
        if (parentFd.isOpen() && create)
            (void)::mkdirat(parentFd.get(), base.constData(), 0700);
        Descriptor fd(parentFd.isOpen() ? ::openat(parentFd.get(), base.constData(),
                                                   O_RDONLY | O_DIRECTORY | O_NOFOLLOW
                                                           | O_CLOEXEC)
                                        : -1);
        if (!fd.isOpen()) {
            const int err = errno;
            *reason = err == ELOOP || err == ENOTDIR
                    ? tr("%1 is not a folder of its own").arg(quotedPath(path))
                    : Reason::copyFolderReason(systemReason(err), path);
            continue;
        }
        struct stat st{};
        if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) {
            *reason = tr("%1 belongs to another user").arg(quotedPath(path));
            continue;
        }
        if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
            *reason = tr("%1 cannot be made private").arg(quotedPath(path));
            continue;
        }
        return std::make_unique<PosixCopyFolder>(std::move(fd), path);
    }
    return nullptr;
}

qint64 currentPid()
{
    return ::getpid();
}

std::unique_ptr<System> makeSystem(const QString &path, qint64 size)
{
    return std::make_unique<PosixSystem>(path, size);
}

} // namespace Detail

bool readFile(const QString &path, const PieceSink &sink, QString *error)
{
    const auto failed = [&](const QString &reason) {
        if (!reason.isEmpty())
            *error = cannotRead(path, reason);
        return false;
    };
    // Through a descriptor of its folder, so that a path longer than the
    // system takes in one call reads as well as it was written.
    const auto [folderName, name] = splitPath(QFile::encodeName(path));
    const Descriptor folder = openFolder(AT_FDCWD, folderName);
    if (!folder.isOpen())
        return failed(systemReason(errno));
    const QByteArray last = name.isEmpty() ? QByteArray(".") : name;
    struct stat st{};
    if (::fstatat(folder.get(), last.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(systemReason(errno));
    if (S_ISLNK(st.st_mode)) {
        if (const std::optional<uid_t> owner = foreignLinkOwner(folder.get(), st))
            return failed(foreignLink(*owner));
    }
    // Looked at before opening, through any link (a link to a file is read
    // as the file): opening a named pipe waits for a writer.
    if (::fstatat(folder.get(), last.constData(), &st, 0) != 0)
        return failed(systemReason(errno));
    if (auto reason = refusal(st))
        return failed(*reason);
    // Without blocking all the same, and looked at again once open, in case
    // the path was changed in between.
    Descriptor fd(::openat(folder.get(), last.constData(),
                           O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen())
        return failed(systemReason(errno));
    if (::fstat(fd.get(), &st) != 0)
        return failed(systemReason(errno));
    if (auto reason = refusal(st))
        return failed(*reason);
    if (auto reason = readExactly(fd.get(), qint64(st.st_size), sink))
        return failed(*reason);
    return true;
}

} // namespace FileAccess
