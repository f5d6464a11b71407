// Writes one generation of a file through FileAccess, piece by piece, as
// Build does: writer_driver <path> <generation> <size> [<user id>]. The kill
// test starts it and kills it at random moments; with a user id it gives up
// root first. Exit status 0 when the write succeeded, 1 with the message on
// standard error when it failed. With "unfinished" for the generation it
// writes nothing and prints what the next Load of the file would say of an
// unfinished Build: the copy's path and the notice, a line each. On Windows
// it says "writing" on standard output as the first piece goes out and
// "written" once the write is over (a program starts and ends slowly under
// Wine, and the kills should fall on the write), and keeps its copies in the
// test folders of QStandardPaths, as the test that starts it does.
#include "FileAccess.h"
#include "WriterDriver.h"

#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <unistd.h>
#endif

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
#ifdef _WIN32
    QStandardPaths::setTestModeEnabled(true);
#else
    if (argc > 4) {
        const uid_t user = uid_t(std::strtoul(argv[4], nullptr, 10));
        if (setgid(user) != 0 || setuid(user) != 0)
            return 3;
    }
#endif
    if (std::strcmp(argv[2], "unfinished") == 0) {
        if (const auto unfinished = FileAccess::unfinishedBuild(QString::fromLocal8Bit(argv[1])))
            std::printf("%s\n%s\n", unfinished->copyPath.toLocal8Bit().constData(),
                        unfinished->notice.toUtf8().constData());
        return 0;
    }
    const QByteArray bytes = generationBytes(std::atoi(argv[2]), std::atoll(argv[3]));
    const char *slower = std::getenv("ORBELLIX_DRIVER_PAUSE_US");
    const long pause = slower ? std::atol(slower) : -1;
    const char *dies = std::getenv("ORBELLIX_DRIVER_DIE_AFTER");
    const long long dieAfter = dies ? std::atoll(dies) : -1;
    const auto produce = [&bytes, pause, dieAfter](const FileAccess::ContentSink &sink, QString *) {
        constexpr qsizetype piece = 64 * 1024;
#ifdef _WIN32
        std::fputs("writing\n", stdout);
        std::fflush(stdout);
#endif
        for (qsizetype done = 0; done < bytes.size(); done += piece) {
            if (!sink(bytes.constData() + done, std::min(piece, bytes.size() - done)))
                return false;
            // Build encodes each piece as it goes; this stands for that time,
            // so that kills also fall while the file is half written (on
            // Windows a millisecond, the shortest pause it takes). The
            // environment's ORBELLIX_DRIVER_PAUSE_US makes a slower Build,
            // for one that another meets; ORBELLIX_DRIVER_DIE_AFTER kills it
            // once that many bytes are out, for a Build that did not finish.
#ifndef _WIN32
            if (dieAfter >= 0 && done + piece >= dieAfter)
                ::raise(SIGKILL);
#endif
            if (pause >= 0)
                std::this_thread::sleep_for(std::chrono::microseconds(pause));
#ifdef _WIN32
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
#else
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
#endif
        }
        return true;
    };
    QString error;
    const bool written =
            FileAccess::replaceFile(QString::fromLocal8Bit(argv[1]), bytes.size(), produce, &error);
#ifdef _WIN32
    std::fputs("written\n", stdout);
    std::fflush(stdout);
#endif
    if (written)
        return 0;
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return 1;
}
