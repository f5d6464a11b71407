#include "FileAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

QString sizeText(qint64 bytes)
{
    return tr("%1 (%2 bytes)").arg(QLocale::c().formattedDataSize(bytes)).arg(bytes);
}

// Owns a descriptor for the length of one operation.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Closing can report a write that failed late (NFS, quotas).
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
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

// Writes all of bytes at offset; 0 or the errno of the failure.
int writeAt(int fd, const QByteArray &bytes, qint64 offset)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done),
                                   off_t(offset + done));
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

// Makes the file at fd hold exactly bytes: written over the old contents,
// cut to size, on the disk. 0 or the errno of the failure.
int overwrite(int fd, const QByteArray &bytes)
{
    if (const int err = writeAt(fd, bytes, 0))
        return err;
    while (::ftruncate(fd, off_t(bytes.size())) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return ::fsync(fd) == 0 ? 0 : errno;
}

// A new file beside target, named after it, that nobody else has opened.
int createBeside(const QByteArray &target, QByteArray *name, mode_t mode)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = target + '.';
        for (int i = 0; i < 6; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
        const int fd = ::open(candidate.constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd >= 0)
            *name = candidate;
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes a whole new file; 0 or the errno of the failure.
int writeNewFile(int fd, const QByteArray &bytes)
{
    if (const int err = writeAt(fd, bytes, 0))
        return err;
    return ::fsync(fd) == 0 ? 0 : errno;
}

// The copy of the old contents that an in-place write keeps until it has
// succeeded; nullopt when no folder takes it.
std::optional<QString> keepCopy(const QString &path, const QByteArray &old, QString *reason)
{
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QStringList folders;
    if (!cache.isEmpty())
        folders << cache + QStringLiteral("/orbellix-level-maker");
    folders << QDir::tempPath();
    for (const QString &folder : folders) {
        if (!QDir().mkpath(folder)) {
            *reason = tr("cannot create \u201C%1\u201D").arg(QDir::toNativeSeparators(folder));
            continue;
        }
        const QByteArray base = QFile::encodeName(folder + u'/' + QFileInfo(path).fileName());
        QByteArray name;
        Descriptor fd(createBeside(base + ".old", &name, 0600));
        if (!fd.isOpen()) {
            *reason = tr("%1 in \u201C%2\u201D").arg(systemReason(errno),
                                                     QDir::toNativeSeparators(folder));
            continue;
        }
        int err = writeNewFile(fd.get(), old);
        if (!err)
            err = fd.close();
        if (!err)
            return QFile::decodeName(name);
        ::unlink(name.constData());
        *reason = tr("%1 in \u201C%2\u201D").arg(systemReason(err),
                                                 QDir::toNativeSeparators(folder));
    }
    return std::nullopt;
}

// The file-size limit of this process, when one is set.
std::optional<qint64> fileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(LLONG_MAX)));
}

class Writer
{
public:
    Writer(const QString &path, const QByteArray &bytes, QString *error)
        : m_path(path), m_bytes(bytes), m_error(error)
    {
    }

    bool run();

private:
    bool fail(const QString &reason)
    {
        *m_error = tr("Cannot write \u201C%1\u201D: %2").arg(nativePath(m_path), reason);
        return false;
    }
    bool replaceBeside(const QByteArray &target, const struct stat *old);
    bool writeInPlace(const QByteArray &target);

    const QString &m_path;
    const QByteArray &m_bytes;
    QString *m_error;
};

bool Writer::run()
{
    if (const auto limit = fileSizeLimit(); limit && m_bytes.size() > *limit) {
        return fail(tr("%1: the new file would be %2, more than this program's file-size "
                       "limit of %3. Nothing was written.")
                            .arg(systemReason(EFBIG), sizeText(m_bytes.size()),
                                 sizeText(*limit)));
    }
    QByteArray target = QFile::encodeName(m_path);
    struct stat old{};
    if (::stat(target.constData(), &old) != 0) {
        if (errno != ENOENT)
            return fail(systemReason(errno));
        // A new file; a missing folder shows when it is created.
        return replaceBeside(target, nullptr);
    }
    if (const auto kind = notAFile(old.st_mode))
        return fail(*kind + tr(". Nothing was written."));
    // A file the user may not write stays as it is, although a new file
    // could take its place.
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return fail(systemReason(errno) + tr(". Nothing was written."));
    // A link names the file it points to: that file gets the new contents.
    if (char *resolved = ::realpath(target.constData(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    // Replacing a file with several names would leave the others with the
    // old contents.
    if (old.st_nlink > 1)
        return writeInPlace(target);
    return replaceBeside(target, &old);
}

bool Writer::replaceBeside(const QByteArray &target, const struct stat *old)
{
    QByteArray temporary;
    Descriptor fd(createBeside(target, &temporary, 0666));
    if (!fd.isOpen()) {
        const int err = errno;
        // A folder that takes no new file may still hold a file that the
        // user may write.
        if (old && (err == EACCES || err == EPERM))
            return writeInPlace(target);
        return fail(systemReason(err));
    }
    // Owner first: a change of owner clears the set-user and set-group bits.
    // A new file that cannot be what the old one was (another user's file
    // that this user may write) gives way to writing in place.
    if (old && (::fchown(fd.get(), old->st_uid, old->st_gid) != 0
                || ::fchmod(fd.get(), old->st_mode & 07777) != 0)) {
        ::unlink(temporary.constData());
        return writeInPlace(target);
    }
    int err = writeNewFile(fd.get(), m_bytes);
    if (!err)
        err = fd.close();
    if (!err && ::rename(temporary.constData(), target.constData()) != 0)
        err = errno;
    if (err) {
        ::unlink(temporary.constData());
        return fail(old ? systemReason(err) + tr(". The old file was left as it was.")
                        : systemReason(err));
    }
    // The rename itself reaches the disk with the folder.
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(target)).path());
    Descriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.isOpen())
        (void)::fsync(dir.get());
    return true;
}

bool Writer::writeInPlace(const QByteArray &target)
{
    Descriptor fd(::open(target.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen())
        return fail(systemReason(errno));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return fail(systemReason(errno));
    if (const auto kind = notAFile(st.st_mode))
        return fail(*kind + tr(". Nothing was written."));

    // Check what can be checked before the first byte changes.
    struct statvfs fs{};
    if (::fstatvfs(fd.get(), &fs) == 0) {
        const qint64 unit = qint64(fs.f_frsize ? fs.f_frsize : fs.f_bsize);
        const qint64 needed = (m_bytes.size() + unit - 1) / unit * unit - qint64(st.st_blocks) * 512;
        const qint64 free = qint64(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * unit;
        if (needed > free)
            return fail(tr("%1: the new contents need %2 more, and the file system has %3 "
                           "free. Nothing was written.")
                                .arg(systemReason(ENOSPC), sizeText(needed), sizeText(free)));
    }
    QByteArray old;
    if (const auto reason = readExactly(fd.get(), qint64(st.st_size), old))
        return fail(tr("cannot read its old contents to keep them safe: %1. Nothing was "
                       "written.").arg(*reason));
    QString copyReason;
    const std::optional<QString> copy = keepCopy(m_path, old, &copyReason);
    if (!copy)
        return fail(tr("it must be written in place, and no copy of its old contents could "
                       "be kept first (%1). Nothing was written.").arg(copyReason));

    const int err = overwrite(fd.get(), m_bytes);
    if (!err) {
        QFile::remove(*copy);
        return true;
    }
    if (const int again = overwrite(fd.get(), old)) {
        return fail(tr("%1. Putting the old contents back failed too (%2); they are kept in "
                       "\u201C%3\u201D.")
                            .arg(systemReason(err), systemReason(again),
                                 QDir::toNativeSeparators(*copy)));
    }
    QFile::remove(*copy);
    return fail(tr("%1. The old contents were put back.").arg(systemReason(err)));
}

} // namespace

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

std::optional<QByteArray> readFile(const QString &path, QString *error)
{
    const auto failed = [&](const QString &reason) {
        *error = tr("Cannot read \u201C%1\u201D: %2").arg(nativePath(path), reason);
        return std::nullopt;
    };
    const QByteArray name = QFile::encodeName(path);
    // Looked at before opening: opening a named pipe waits for a writer.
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

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return Writer(path, bytes, error).run();
}

bool replaceFile(const QString &path, qint64 size, const ContentProducer &produce, QString *error)
{
    // Gathered first for now; the writers take the bytes whole.
    QByteArray bytes;
    bytes.reserve(size);
    const auto sink = [&bytes](const char *data, qsizetype n) {
        bytes.append(data, n);
        return true;
    };
    if (!produce(sink, error))
        return false;
    if (bytes.size() != size) {
        *error = tr("Cannot write \u201C%1\u201D: the text changed while it was written.")
                         .arg(nativePath(path));
        return false;
    }
    return replaceFile(path, bytes, error);
}

} // namespace FileAccess
