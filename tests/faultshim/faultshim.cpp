// Preloaded into a test to make the system calls on one file misbehave the
// way failing disks and busy files do. Inert until ORBELLIX_FAULT_PATH names
// a file; ORBELLIX_FAULT picks the fault:
//   short           reads return at most 4 KiB (no failure)
//   read-eio        reads fail with EIO from 64 KiB on
//   shrink          the file is cut to 64 KiB once reading reaches that point
//   write-eio       positioned writes fail with EIO from 64 KiB on
//   write-eio-once  the same, but only once; later writes succeed
//   fsync-eio       fsync fails with EIO (name a folder to fail its flush)
//   no-tmpfile      opening an unnamed temporary file (O_TMPFILE) fails as
//                   on a file system without them; needs no path
//   slow-metadata   fchown and fchmod wait 2 ms first, as on a network file
//                   system, so that a file's moments before them last
//   close-eio       closing any file whose path starts with the fault path
//                   (a folder and "/": new files in it too) reports EIO, as
//                   a network file system reports a write that failed late
// Several faults may be named, separated by commas.
// Reads and writes are also cut to 4 KiB each, so a fault falls between
// calls as it would on a real device.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t chunk = 4096;
constexpr off_t threshold = 64 * 1024;

const char *faultPath()
{
    const char *path = std::getenv("ORBELLIX_FAULT_PATH");
    return path && *path ? path : nullptr;
}

bool isFaultFile(int fd)
{
    const char *want = faultPath();
    if (!want)
        return false;
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return false;
    target[n] = '\0';
    return std::strcmp(target, want) == 0;
}

bool isUnderFaultPath(int fd)
{
    const char *want = faultPath();
    if (!want)
        return false;
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n < 0)
        return false;
    target[n] = '\0';
    return std::strncmp(target, want, std::strlen(want)) == 0;
}

// ORBELLIX_FAULT may name several faults, separated by commas.
bool faultIs(const char *name)
{
    const char *fault = std::getenv("ORBELLIX_FAULT");
    const size_t length = std::strlen(name);
    for (const char *at = fault; at && *at;) {
        const char *end = std::strchr(at, ',');
        const size_t size = end ? size_t(end - at) : std::strlen(at);
        if (size == length && std::strncmp(at, name, length) == 0)
            return true;
        at = end ? end + 1 : nullptr;
    }
    return false;
}

template<typename F>
F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

ssize_t faultyPwrite(const char *name, int fd, const void *buf, size_t count, off_t offset)
{
    using Pwrite = ssize_t (*)(int, const void *, size_t, off_t);
    const auto real = next<Pwrite>(name);
    if (!isFaultFile(fd))
        return real(fd, buf, count, offset);
    if (offset >= threshold && (faultIs("write-eio") || faultIs("write-eio-once"))) {
        if (faultIs("write-eio-once"))
            setenv("ORBELLIX_FAULT", "short", 1);
        errno = EIO;
        return -1;
    }
    return real(fd, buf, count < chunk ? count : chunk, offset);
}

int faultyOpenat(const char *name, int dirfd, const char *path, int flags, mode_t mode)
{
    using Openat = int (*)(int, const char *, int, ...);
    const auto real = next<Openat>(name);
    if ((flags & O_TMPFILE) == O_TMPFILE && faultIs("no-tmpfile")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(dirfd, path, flags, mode);
}

} // namespace

extern "C" {

int openat(int dirfd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    return faultyOpenat("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = mode_t(va_arg(args, int));
        va_end(args);
    }
    return faultyOpenat("openat64", dirfd, path, flags, mode);
}

int fchown(int fd, uid_t owner, gid_t group)
{
    static const auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
    if (faultIs("slow-metadata"))
        usleep(2000);
    return real(fd, owner, group);
}

int fchmod(int fd, mode_t mode)
{
    static const auto real = next<int (*)(int, mode_t)>("fchmod");
    if (faultIs("slow-metadata"))
        usleep(2000);
    return real(fd, mode);
}

int close(int fd)
{
    static const auto real = next<int (*)(int)>("close");
    if (faultIs("close-eio") && isUnderFaultPath(fd)) {
        real(fd);
        errno = EIO;
        return -1;
    }
    return real(fd);
}

int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    if (faultIs("fsync-eio") && isFaultFile(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

ssize_t read(int fd, void *buf, size_t count)
{
    static const auto real = next<ssize_t (*)(int, void *, size_t)>("read");
    if (!isFaultFile(fd))
        return real(fd, buf, count);
    const off_t position = lseek(fd, 0, SEEK_CUR);
    if (position >= threshold && faultIs("read-eio")) {
        errno = EIO;
        return -1;
    }
    if (position >= threshold && faultIs("shrink"))
        (void)!truncate(faultPath(), threshold);
    return real(fd, buf, count < chunk ? count : chunk);
}

ssize_t pwrite(int fd, const void *buf, size_t count, off_t offset)
{
    return faultyPwrite("pwrite", fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void *buf, size_t count, off_t offset)
{
    return faultyPwrite("pwrite64", fd, buf, count, offset);
}

} // extern "C"
