#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <functional>
#include <optional>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

// Runs job in a forked child (for process-wide limits and identities the test
// itself must not take on) and hands back what it returned; nullopt when the
// child died. The child never returns into the test framework.
inline std::optional<QByteArray> inChild(const std::function<QByteArray()> &job)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0)
        return std::nullopt;
    if (pid == 0) {
        ::close(fds[0]);
        const QByteArray out = job();
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                _exit(2);
            done += n;
        }
        _exit(0);
    }
    ::close(fds[1]);
    QByteArray got;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        got.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return got;
}

// The user a child becomes to give up root, where the system has one.
inline std::optional<uid_t> nobody()
{
    if (const passwd *entry = ::getpwnam("nobody"))
        return entry->pw_uid;
    return std::nullopt;
}

// What a child's job hands back: "ok" or "failed", a line break, then the
// error text.
inline QByteArray childOutcome(bool ok, const QString &error)
{
    return (ok ? "ok\n"_ba : "failed\n"_ba) + error.toUtf8();
}

// A child that cannot set itself up for its job hands back "skip: " and why;
// the test then skips instead of failing.
inline constexpr char childSkipMark[] = "skip: ";

// Why the child skipped, or null when it did not.
inline const char *childSkipReason(const QByteArray &report)
{
    return report.startsWith(childSkipMark) ? report.constData() + qstrlen(childSkipMark)
                                            : nullptr;
}
