// Prints speed and memory figures for the scenario core on large inputs.
// Not a test: it checks nothing and has no limits to pass.

#include "BallRecord.h"
#include "LevelRecord.h"
#include "ScenarioFile.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int lineCount = 100'000;
constexpr int rounds = 5;

long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

// Best of a few rounds, in milliseconds: the least disturbed run.
double bestMs(const std::function<void()> &run)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

void report(const char *what, double ms, qint64 bytes, int operations)
{
    std::printf("%-40s %10.2f ms", what, ms);
    if (bytes > 0)
        std::printf("  %8.1f MB/s", bytes / 1e6 / (ms / 1e3));
    if (operations > 1)
        std::printf("  %8.3f us/op", ms * 1e3 / operations);
    std::printf("  peak RSS %7.1f MiB\n", peakRssKiB() / 1024.0);
}

[[noreturn]] void fail(const QString &error)
{
    std::fprintf(stderr, "bench_scenario: %s\n", qPrintable(error));
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"no temporary folder"_s);
    std::printf("%d lines per input, best of %d rounds\n", lineCount, rounds);
    std::printf("peak RSS at start: %.1f MiB\n", peakRssKiB() / 1024.0);

    const QString levelLine = formatLevelLine(LevelRecord());
    const QString ballLine = formatBallLine(BallRecord());
    // Named levels of about 170 bytes a line, as a long hand-made scenario has.
    QStringList levelLines;
    for (int i = 0; i < lineCount; ++i) {
        LevelRecord record;
        record.fields[2] =
                u"Harlans Level %1 "_s.arg(i + 1, 6, 10, QChar(u'0')).leftJustified(57, u'=');
        levelLines += formatLevelLine(record);
    }

    double ms = bestMs([&] {
        QString levels;
        for (const QString &line : levelLines)
            appendLine(levels, line);
    });
    report("appendLine to 100,000 lines", ms, 0, lineCount);

    ScenarioState state;
    for (const QString &line : levelLines)
        appendLine(state.levels, line);
    const QString scenarioPath = dir.filePath(u"big.obx"_s);
    QString error;
    if (!buildScenario(state, scenarioPath, &error))
        fail(error);
    const qint64 scenarioBytes = QFileInfo(scenarioPath).size();
    std::printf("scenario file: %.1f MB\n", scenarioBytes / 1e6);

    ms = bestMs([&] {
        if (!buildScenario(state, scenarioPath, &error))
            fail(error);
    });
    report("buildScenario", ms, scenarioBytes, 1);

    ms = bestMs([&] {
        ScenarioState loaded;
        QString last;
        if (!loadScenario(scenarioPath, loaded, &last, &error))
            fail(error);
    });
    report("loadScenario", ms, scenarioBytes, 1);

    ms = bestMs([&] {
        LevelRecord record;
        for (const QString &line : levelLines)
            prefillFromLine(record, line);
    });
    qint64 levelChars = 0;
    for (const QString &line : levelLines)
        levelChars += line.size();
    report("prefillFromLine x 100,000", ms, levelChars, lineCount);

    QByteArray ballBytes;
    for (int i = 0; i < lineCount; ++i)
        ballBytes += ballLine.toLatin1() + "\r\n";
    const QString ballPath = dir.filePath(u"balls.txt"_s);
    if (!putFile(ballPath, ballBytes))
        fail(u"cannot write "_s + ballPath);
    ms = bestMs([&] {
        QString levels = levelLine;
        if (!appendBallList(levels, ballPath, &error))
            fail(error);
    });
    report("appendBallList of 100,000 lines", ms, ballBytes.size(), 1);

    std::printf("peak RSS at end: %.1f MiB\n", peakRssKiB() / 1024.0);
    return 0;
}
