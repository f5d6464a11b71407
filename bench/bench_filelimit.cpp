// Figures behind the largest file that Load and Add Ball List File take
// (FileAccess::maxReadSize): peak memory and time of a Load and a Build of
// scenario files of growing size through the main window, each in a fresh
// process. Above the limit, which Load refuses, the file's levels bytes go
// straight into the levels box instead, as Load puts them there, so the rest
// of the road is the same code.
// Usage: bench_filelimit [MiB[e] ...] (default 8 16 32 64 128 8e 16e 32e 64e);
// "e" makes a file of empty lines instead of level lines.
#include "FileAccess.h"
#include "LevelRecord.h"
#include "LevelsBox.h"
#include "OrbellixLevelMaker.h"
#include "Prompts.h"
#include "SilentPrompts.h"
#include "ScenarioFile.h"
#include "TestFiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The option lines of every file measured: the window's start-up texts.
QByteArray scenarioHead()
{
    return "Title\r\n3\r\n500,1000,3000,10000,20000,60000\r\n"_ba;
}

// Level lines, or (the levels box's worst case: one text block for every two
// bytes) empty lines after a first level line.
QByteArray scenarioOfSize(qint64 size, bool emptyLines)
{
    const QByteArray level = formatLevelLine(LevelRecord()).toLatin1() + "\r\n";
    const QByteArray line = emptyLines ? "\r\n"_ba : level;
    QByteArray bytes = scenarioHead() + level;
    bytes.reserve(size + line.size());
    while (bytes.size() + line.size() <= size)
        bytes += line;
    return bytes;
}

// One Load and one Build of a file of the given size; prints its figures.
int measure(int argc, char *argv[], qint64 size, bool emptyLines)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString in = dir.filePath(u"in.obx"_s);
    const QString out = dir.filePath(u"out.obx"_s);
    if (!putFile(in, scenarioOfSize(size, emptyLines)))
        return 1;
    SilentPrompts prompts;
    OrbellixLevelMaker window(prompts);
    window.show();
    auto *choose = window.findChild<QPushButton *>(u"CmdChooseFile"_s);
    const bool throughLoad = size <= FileAccess::maxReadSize;

    QElapsedTimer timer;
    timer.start();
    if (throughLoad) {
        prompts.next = in;
        choose->click();
        window.findChild<QPushButton *>(u"CmdLoad"_s)->click();
    } else {
        // The option lines are the window's start-up texts already.
        const QByteArray bytes = fileBytes(in);
        const qsizetype start = scenarioHead().size();
        const qsizetype size = bytes.size() - start - 2;
        LevelsBox::FileText levels(*window.levelsBox());
        if (!levels.begin(size) || !levels.add(bytes.constData() + start, size) || !levels.show())
            return 1;
    }
    window.repaint(); // the levels box lays out and shows its text
    const double loadMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    prompts.next = out;
    choose->click();
    window.findChild<QPushButton *>(u"CmdBuild"_s)->click();
    const double buildMs = double(timer.nsecsElapsed()) / 1e6;
    const bool same = !prompts.warned && fileBytes(out) == fileBytes(in);
    std::printf("%8.0f MiB %-6s %-13s %9.0f ms %9.0f ms  %-10s", double(size) / (1 << 20),
                emptyLines ? "empty" : "level", throughLoad ? "Load" : "levels box", loadMs,
                buildMs,
                same ? "identical" : "DIFFERENT");
    std::fflush(stdout);
    return same ? 0 : 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QByteArrayList runs;
    for (int i = 1; i < argc; ++i)
        runs.append(argv[i]);
    if (runs.isEmpty())
        runs = { "8", "16", "32", "64", "128", "8e", "16e", "32e", "64e" };
    std::printf("limit: %lld MiB\n%12s %-6s %-13s %12s %12s  %-10s %s\n",
                FileAccess::maxReadSize >> 20, "file", "lines", "read by", "Load", "Build", "result",
                "peak memory");
    bool allWell = true; // every run loaded, built and wrote its file back
    for (const QByteArray &run : runs) {
        const bool emptyLines = run.endsWith('e');
        const qint64 size = run.chopped(emptyLines ? 1 : 0).toLongLong() << 20;
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0)
            _exit(measure(1, argv, size, emptyLines));
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double peakMiB = double(usage.ru_maxrss) / 1024;
        allWell &= WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (WIFEXITED(status) && WEXITSTATUS(status) != 1)
            std::printf(" %8.0f MiB (%.1f x the file)\n", peakMiB,
                        peakMiB / (double(size) / (1 << 20)));
        else
            std::printf("%8.0f MiB: failed (status %d)\n", double(size) / (1 << 20), status);
    }
    return allWell ? 0 : 1;
}
