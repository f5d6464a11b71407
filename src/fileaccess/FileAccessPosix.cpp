// Reading and writing files on POSIX systems (Linux calls where they make a
// write safer: unnamed temporary files, extended attributes).
#include "FileAccess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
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
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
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

// Copies that a killed or failed write left in the cache folder: the newest
// few of each file are kept, the others only while they are young.
constexpr int keptCopies = 3;
constexpr qint64 youngSeconds = 60 * 60;

// What marks a file beside the target as the editor's temporary file, and a
// copy in the cache folder as one still being written.
constexpr char temporaryPrefix[] = ".orbellix-";
constexpr char temporarySuffix[] = ".tmp";
constexpr char copySuffix[] = ".old";
constexpr char partialCopySuffix[] = ".part";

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

// Reads exactly size bytes and makes sure nothing follows them; the reason
// on failure.
std::optional<QString> readExactly(int fd, qint64 size, QByteArray &out)
{
    out.resize(size);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out.data() + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemReason(errno);
        if (n == 0)
            return tr("it ended after %1 of the %2 bytes it had when it was opened, so it "
                      "was changed while it was read")
                    .arg(done)
                    .arg(size);
        done += n;
    }
    for (;;) {
        char extra;
        const ssize_t n = ::read(fd, &extra, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return systemReason(errno);
        if (n > 0)
            return tr("it grew beyond the %1 bytes it had when it was opened, so it was "
                      "changed while it was read")
                    .arg(size);
        return std::nullopt;
    }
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
int streamCopy(int from, int to, qint64 size)
{
    std::vector<char> buffer(bufferSize);
    qint64 done = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buffer.data(), buffer.size(), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return done == size ? 0 : ESTALE;
        if (done + n > size)
            return ESTALE;
        if (const int err = writeAt(to, buffer.data(), n, done))
            return err;
        done += n;
    }
}

int syncFile(int fd)
{
    return ::fsync(fd) == 0 ? 0 : errno;
}

QByteArray randomTag()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray tag;
    for (int i = 0; i < 6; ++i)
        tag += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return tag;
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

// The file a path names once links in its last name are followed, as a
// folder and a name in it; a link to nothing names the file it would create.
// false with errno set on failure.
bool resolveTarget(Descriptor &folder, QByteArray &name)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::fstatat(folder.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(st.st_mode))
            return true;
        QByteArray link(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(folder.get(), name.constData(), link.data(), link.size());
        if (n < 0)
            return false;
        if (n >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.truncate(n);
        auto [where, last] = splitPath(link);
        if (last.isEmpty()) {
            errno = EISDIR;
            return false;
        }
        if (where != ".") {
            Descriptor next = openFolder(link.startsWith('/') ? AT_FDCWD : folder.get(), where);
            if (!next.isOpen())
                return false;
            folder = std::move(next);
        }
        name = last;
    }
    errno = ELOOP;
    return false;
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

// The process id in a marked name, or -1.
qint64 markedPid(QByteArrayView digits)
{
    if (digits.isEmpty() || digits.size() > 10)
        return -1;
    qint64 pid = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

// Removes the temporary files that writes killed in this folder left behind:
// ".orbellix-<pid>-<tag>.tmp", regular, this user's (or anyone's for root),
// and their writer gone.
void removeStrayTemporaries(int folder)
{
    const QByteArrayView prefix(temporaryPrefix);
    const QByteArrayView suffix(temporarySuffix);
    for (const QByteArray &name : folderEntries(folder)) {
        if (!name.startsWith(prefix) || !name.endsWith(suffix))
            continue;
        const QByteArrayView middle = QByteArrayView(name).sliced(
                prefix.size(), name.size() - prefix.size() - suffix.size());
        const qsizetype dash = middle.lastIndexOf('-');
        if (dash < 0 || middle.size() - dash - 1 != 6 || !writerGone(markedPid(middle.first(dash))))
            continue;
        struct stat st{};
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode) || (::geteuid() != 0 && st.st_uid != ::geteuid()))
            continue;
        (void)::unlinkat(folder, name.constData(), 0);
    }
}

// A copy's name: "<file key>.<pid>.<tag>.<start of the file's name>.old",
// short enough for any file name.
struct CopyName
{
    QByteArray key;
    qint64 pid = -1;
    bool partial = false;
};

std::optional<CopyName> parseCopyName(const QByteArray &name)
{
    const bool partial = name.endsWith(partialCopySuffix);
    if (!partial && !name.endsWith(copySuffix))
        return std::nullopt;
    const QList<QByteArray> fields = name.split('.');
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
void pruneCopies(int folder)
{
    struct Found
    {
        QByteArray name;
        QByteArray key;
        qint64 time;
    };
    std::vector<Found> finished;
    const qint64 now = std::time(nullptr);
    for (const QByteArray &name : folderEntries(folder)) {
        const std::optional<CopyName> copy = parseCopyName(name);
        if (!copy || !writerGone(copy->pid))
            continue;
        struct stat st{};
        if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(st.st_mode))
            continue;
        if (copy->partial)
            (void)::unlinkat(folder, name.constData(), 0);
        else
            finished.push_back({ name, copy->key, qint64(st.st_mtime) });
    }
    std::sort(finished.begin(), finished.end(), [](const Found &a, const Found &b) {
        return a.key != b.key ? a.key < b.key : a.time > b.time;
    });
    int rank = 0;
    for (size_t i = 0; i < finished.size(); ++i) {
        rank = i > 0 && finished[i].key == finished[i - 1].key ? rank + 1 : 0;
        if (rank >= keptCopies && now - finished[i].time > youngSeconds)
            (void)::unlinkat(folder, finished[i].name.constData(), 0);
    }
}

// The folder that keeps copies of old contents: private (0700, this user's),
// never reached through a link; the user's cache folder, or one in the
// temporary folder.
struct CopyFolder
{
    Descriptor fd;
    QString path;
};

std::optional<CopyFolder> openCopyFolder(bool create, QString *reason)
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
                    : tr("%1 in %2").arg(systemReason(err), quotedPath(path));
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
        return CopyFolder{ std::move(fd), path };
    }
    return std::nullopt;
}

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
    bool replaceBeside(const struct stat *old);
    bool writeInPlace();
    bool syncFolder();
    // Hands the producer's pieces to fd from offset 0; 0, or the errno of a
    // failed write (EOVERFLOW for a count that is not m_size, ECANCELED when
    // the producer gave up with its own reason in m_producerError).
    int produceInto(int fd);

    const QString &m_path;
    const qint64 m_size;
    const ContentProducer &m_produce;
    QString *m_error;
    Descriptor m_folder;
    QByteArray m_name;
    QString m_producerError;
};

int Writer::produceInto(int fd)
{
    qint64 offset = 0;
    int err = 0;
    const ContentSink sink = [&](const char *data, qsizetype n) {
        if (err)
            return false;
        if (n < 0 || offset + n > m_size) {
            err = EOVERFLOW;
            return false;
        }
        err = writeAt(fd, data, n, offset);
        offset += n;
        return err == 0;
    };
    m_producerError.clear();
    const bool produced = m_produce(sink, &m_producerError);
    if (err)
        return err;
    if (!produced)
        return ECANCELED;
    return offset == m_size ? 0 : EOVERFLOW;
}

bool Writer::run()
{
    if (const auto limit = fileSizeLimit(); limit && m_size > *limit) {
        return fail(tr("%1: the new file would be %2, more than this program's file-size "
                       "limit of %3. Nothing was written.")
                            .arg(systemReason(EFBIG), sizeText(m_size), sizeText(*limit)));
    }
    const auto [folder, name] = splitPath(QFile::encodeName(m_path));
    if (name.isEmpty())
        return fail(tr("it is a folder, not a file. Nothing was written."));
    m_folder = openFolder(AT_FDCWD, folder);
    if (!m_folder.isOpen())
        return fail(systemReason(errno));
    m_name = name;
    // A link names the file it points to: that file gets the new contents,
    // and one that points to nothing gets a new file where it points.
    if (!resolveTarget(m_folder, m_name))
        return fail(systemReason(errno));
    removeStrayTemporaries(m_folder.get());
    QString ignored;
    if (auto copies = openCopyFolder(false, &ignored))
        pruneCopies(copies->fd.get());

    struct stat old{};
    if (::fstatat(m_folder.get(), m_name.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return fail(systemReason(errno));
        return replaceBeside(nullptr);
    }
    if (const auto kind = notAFile(old.st_mode))
        return fail(*kind + tr(". Nothing was written."));
    // A file the user may not write stays as it is, although a new file
    // could take its place.
    if (::faccessat(m_folder.get(), m_name.constData(), W_OK, AT_EACCESS) != 0)
        return fail(systemReason(errno) + tr(". Nothing was written."));
    // Replacing a file with several names would leave the others with the
    // old contents.
    if (old.st_nlink > 1)
        return writeInPlace();
    return replaceBeside(&old);
}

bool Writer::syncFolder()
{
    // A folder this user may not list cannot be opened to flush it, and
    // some file systems flush no folders (EINVAL): nothing is lost there.
    const int flags = ::fcntl(m_folder.get(), F_GETFL);
    if (flags >= 0 && (flags & O_PATH))
        return true;
    if (::fsync(m_folder.get()) == 0 || errno == EINVAL)
        return true;
    return fail(tr("the file was written, but its folder could not be flushed to the disk "
                   "(%1), so the change may not survive a power cut.")
                        .arg(systemReason(errno)));
}

bool Writer::replaceBeside(const struct stat *old)
{
    const int dir = m_folder.get();
    // Unnamed until complete where the file system allows, so that nobody can
    // open it and a killed write leaves nothing; otherwise private, under a
    // name that says whose it is.
    const QByteArray temporary = temporaryPrefix + QByteArray::number(::getpid()) + '-'
            + randomTag() + temporarySuffix;
    bool named = false;
    // A new file gets what the umask or the folder's default access list
    // gives; an unnamed one may have it from the start.
    Descriptor fd(canLinkUnnamed()
                          ? ::openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, old ? 0600 : 0666)
                          : -1);
    if (!canLinkUnnamed())
        errno = EOPNOTSUPP;
    if (!fd.isOpen() && errno != EACCES && errno != EPERM && errno != EROFS) {
        fd = Descriptor(::openat(dir, temporary.constData(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                 0600));
        named = fd.isOpen();
    }
    if (!fd.isOpen()) {
        const int err = errno;
        // A folder that takes no new file may still hold a file that the
        // user may write.
        if (old && (err == EACCES || err == EPERM))
            return writeInPlace();
        return fail(systemReason(err));
    }
    const auto discard = [&] {
        if (named)
            (void)::unlinkat(dir, temporary.constData(), 0);
    };
    // What the old file was, before a byte is written: owner first (a change
    // of owner clears the set-user and set-group bits), then mode, then the
    // extended attributes. A new file that cannot be all that (another
    // user's file that this user may write, an attribute this user may not
    // set) gives way to writing in place.
    Descriptor oldFd;
    if (old) {
        oldFd = Descriptor(::openat(dir, m_name.constData(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!oldFd.isOpen())
            oldFd = Descriptor(::openat(dir, m_name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!oldFd.isOpen() || ::fchown(fd.get(), old->st_uid, old->st_gid) != 0
            || ::fchmod(fd.get(), old->st_mode & 07777) != 0
            || copyAttributes(oldFd.get(), fd.get()) != 0) {
            discard();
            return writeInPlace();
        }
    }
    int err = produceInto(fd.get());
    if (err == ECANCELED) {
        discard();
        *m_error = m_producerError;
        return false;
    }
    if (err == EOVERFLOW) {
        discard();
        return fail(tr("the text changed while it was written. The old file was left as it "
                       "was."));
    }
    if (!err && !old && named && ::fchmod(fd.get(), 0666 & ~currentUmask()) != 0)
        err = errno;
    // Writing can clear the set-user and set-group bits and drop file
    // capabilities; they are put back as they were.
    struct stat now{};
    if (!err && old && ::fstat(fd.get(), &now) == 0 && (now.st_mode & 07777) != (old->st_mode & 07777)
        && ::fchmod(fd.get(), old->st_mode & 07777) != 0)
        err = errno;
    if (!err && old)
        err = copyAttributes(oldFd.get(), fd.get());
    if (!err)
        err = syncFile(fd.get());
    if (!err && !named) {
        // A new file can take its name at once; another needs a name of its
        // own first, for the rename.
        const QByteArray &linkName = old ? temporary : m_name;
        if (::linkat(fd.get(), "", dir, linkName.constData(), AT_EMPTY_PATH) == 0
            || ::linkat(AT_FDCWD, procPath(fd.get()).constData(), dir, linkName.constData(),
                        AT_SYMLINK_FOLLOW)
                    == 0)
            named = old != nullptr;
        else
            err = errno;
    }
    if (!err)
        err = fd.close();
    if (!err && named && ::renameat(dir, temporary.constData(), dir, m_name.constData()) != 0)
        err = errno;
    if (err) {
        discard();
        return fail(old ? systemReason(err) + tr(". The old file was left as it was.")
                        : systemReason(err));
    }
    // The new name itself reaches the disk with the folder.
    return syncFolder();
}

bool Writer::writeInPlace()
{
    Descriptor fd(::openat(m_folder.get(), m_name.constData(),
                           O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen())
        return fail(systemReason(errno));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return fail(systemReason(errno));
    if (const auto kind = notAFile(st.st_mode))
        return fail(*kind + tr(". Nothing was written."));
    const qint64 oldSize = qint64(st.st_size);

    QString copyReason;
    std::optional<CopyFolder> copies = openCopyFolder(true, &copyReason);
    if (!copies)
        return fail(tr("it must be written in place, and no copy of its old contents could "
                       "be kept first (%1). Nothing was written.").arg(copyReason));
    pruneCopies(copies->fd.get());

    // Check what can be checked before the first byte changes: room for the
    // new contents and for the copy, on one file system or on two.
    struct statvfs fs{};
    struct statvfs copyFs{};
    struct stat copyFolder{};
    if (::fstatvfs(fd.get(), &fs) == 0 && ::fstatvfs(copies->fd.get(), &copyFs) == 0
        && ::fstat(copies->fd.get(), &copyFolder) == 0) {
        const auto freeSpace = [](const struct statvfs &f) {
            const qint64 unit = qint64(f.f_frsize ? f.f_frsize : f.f_bsize);
            return qint64(::geteuid() == 0 ? f.f_bfree : f.f_bavail) * unit;
        };
        const auto rounded = [](const struct statvfs &f, qint64 bytes) {
            const qint64 unit = qint64(f.f_frsize ? f.f_frsize : f.f_bsize);
            return (bytes + unit - 1) / unit * unit;
        };
        const bool shared = copyFolder.st_dev == st.st_dev;
        const qint64 copyNeeds = rounded(copyFs, oldSize);
        const qint64 free = freeSpace(fs);
        const qint64 copyFree = shared ? free : freeSpace(copyFs);
        if (copyNeeds > copyFree) {
            return fail(tr("%1: it must be written in place, and its old contents (%2) must "
                           "first be copied to %3, where the file system has %4 free. Nothing "
                           "was written.")
                                .arg(systemReason(ENOSPC), sizeText(oldSize),
                                     quotedPath(copies->path), sizeText(copyFree)));
        }
        const qint64 needed = std::max<qint64>(
                0, rounded(fs, m_size) - qint64(st.st_blocks) * 512);
        const qint64 left = shared ? free - copyNeeds : free;
        if (needed > left) {
            return fail(shared ? tr("%1: the new contents need %2 more and the copy of the old "
                                    "contents %3, and the file system has %4 free. Nothing was "
                                    "written.")
                                         .arg(systemReason(ENOSPC), sizeText(needed),
                                              sizeText(copyNeeds), sizeText(free))
                               : tr("%1: the new contents need %2 more, and the file system has "
                                    "%3 free. Nothing was written.")
                                         .arg(systemReason(ENOSPC), sizeText(needed),
                                              sizeText(free)));
        }
    }

    // The copy, streamed from the file, gets its name only once it is whole.
    const QByteArray key = QCryptographicHash::hash(nativePath(m_path).toUtf8(),
                                                    QCryptographicHash::Sha1)
                                   .toHex()
                                   .first(16);
    QByteArray shortName = m_name.first(std::min<qsizetype>(m_name.size(), 64));
    while (!shortName.isEmpty() && (shortName.back() & 0xC0) == 0x80)
        shortName.chop(1); // never half a character
    if (!shortName.isEmpty() && (shortName.back() & 0x80))
        shortName.chop(1);
    const QByteArray stem =
            key + '.' + QByteArray::number(::getpid()) + '.' + randomTag() + '.' + shortName;
    const QByteArray copyName = stem + copySuffix;
    const QByteArray partialName = stem + partialCopySuffix;
    const QString copyPath = copies->path + u'/' + QFile::decodeName(copyName);
    const int copyDir = copies->fd.get();
    const auto copyFailed = [&](int err) {
        return fail(tr("it must be written in place, and no copy of its old contents could "
                       "be kept first (%1 in %2). Nothing was written.")
                            .arg(err == ESTALE ? tr("the file changed while it was copied")
                                               : systemReason(err),
                                 quotedPath(copies->path)));
    };
    bool unnamedCopy = true;
    Descriptor copy(::openat(copyDir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!copy.isOpen()) {
        unnamedCopy = false;
        copy = Descriptor(::openat(copyDir, partialName.constData(),
                                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    }
    if (!copy.isOpen())
        return copyFailed(errno);
    int err = streamCopy(fd.get(), copy.get(), oldSize);
    if (!err)
        err = syncFile(copy.get());
    if (!err && unnamedCopy
        && ::linkat(copy.get(), "", copyDir, copyName.constData(), AT_EMPTY_PATH) != 0
        && ::linkat(AT_FDCWD, procPath(copy.get()).constData(), copyDir, copyName.constData(),
                    AT_SYMLINK_FOLLOW)
                != 0)
        err = errno;
    if (!err && !unnamedCopy
        && ::renameat(copyDir, partialName.constData(), copyDir, copyName.constData()) != 0)
        err = errno;
    if (!err && ::fsync(copyDir) != 0)
        err = errno;
    if (err) {
        if (!unnamedCopy)
            (void)::unlinkat(copyDir, partialName.constData(), 0);
        (void)::unlinkat(copyDir, copyName.constData(), 0);
        return copyFailed(err);
    }
    const auto dropCopy = [&] { (void)::unlinkat(copyDir, copyName.constData(), 0); };

    err = produceInto(fd.get());
    if (!err)
        err = truncateTo(fd.get(), m_size);
    if (!err)
        err = syncFile(fd.get());
    if (!err) {
        dropCopy();
        return true;
    }
    // Back as it was, from the copy.
    int again = streamCopy(copy.get(), fd.get(), oldSize);
    if (!again)
        again = truncateTo(fd.get(), oldSize);
    if (!again)
        again = syncFile(fd.get());
    const QString reason = err == ECANCELED ? QString()
            : err == EOVERFLOW              ? tr("the text changed while it was written")
                                            : systemReason(err);
    if (again) {
        const QString kept = tr("Putting the old contents back failed too (%1); they are kept in "
                                "%2.")
                                     .arg(systemReason(again), quotedPath(copyPath));
        if (err == ECANCELED) {
            *m_error = m_producerError + u' ' + kept;
            return false;
        }
        return fail(reason + tr(". ") + kept);
    }
    dropCopy();
    if (err == ECANCELED) {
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
    const QByteArray name = QFile::encodeName(path);
    // Looked at before opening, through any link (a link to a file is read
    // as the file): opening a named pipe waits for a writer.
    struct stat st{};
    if (::stat(name.constData(), &st) != 0)
        return failed(systemReason(errno));
    if (auto reason = refusal(st))
        return failed(*reason);
    // Without blocking all the same, and looked at again once open, in case
    // the path was changed in between.
    Descriptor fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen())
        return failed(systemReason(errno));
    if (::fstat(fd.get(), &st) != 0)
        return failed(systemReason(errno));
    if (auto reason = refusal(st))
        return failed(*reason);
    QByteArray bytes;
    if (auto reason = readExactly(fd.get(), qint64(st.st_size), bytes))
        return failed(*reason);
    return bytes;
}

bool replaceFile(const QString &path, qint64 size, const ContentProducer &produce, QString *error)
{
    return Writer(path, size, produce, error).run();
}

} // namespace FileAccess
