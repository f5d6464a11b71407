#pragma once

// What both benchmark programs share: the level lines they measure on, a
// command timed against its floor in pairs, interleaved so that both see the
// same machine, and one table row of medians, ratio and goal per command and
// size.

#include "LevelRecord.h"

#include "FileAccess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace Bench {

// Named levels, about 170 bytes a line, as a long hand-made scenario has.
inline QStringList levelLines(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        LevelRecord record;
        record.fields[2] = u"Level %1 "_s.arg(i + 1, 7, 10, QChar(u'0')).leftJustified(57, u'=');
        lines += formatLevelLine(record);
    }
    return lines;
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double timeMs(const std::function<void()> &run)
{
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e6;
}

struct Medians
{
    double command = 0;
    double floor = 0;
};

// Runs floor and command in turn, pairs times (each preceded by prepare, not
// timed), and gives both medians. The floor goes first in even pairs and
// second in odd ones, so neither always runs on a warmer cache.
inline Medians interleaved(int pairs, const std::function<double()> &command,
                           const std::function<double()> &floor)
{
    std::vector<double> commandTimes;
    std::vector<double> floorTimes;
    for (int i = 0; i < pairs; ++i) {
        if (i % 2 == 0) {
            floorTimes.push_back(floor());
            commandTimes.push_back(command());
        } else {
            commandTimes.push_back(command());
            floorTimes.push_back(floor());
        }
    }
    return { median(commandTimes), median(floorTimes) };
}

inline void header()
{
    std::printf("%-34s %10s  %-44s %11s %11s %7s %7s  %s\n", "command", "lines", "floor",
                "command", "floor", "ratio", "goal", "");
}

// One row: the medians, their ratio, and whether it is within the goal.
inline bool row(const char *command, int lines, const char *floor, const Medians &m,
                double goal, const char *unit = "ms")
{
    const double ratio = m.command / m.floor;
    const bool met = ratio <= goal;
    char size[32];
    if (lines > 0)
        std::snprintf(size, sizeof size, "%d", lines);
    else
        std::snprintf(size, sizeof size, "-");
    std::printf("%-34s %10s  %-44s %8.2f %-2s %8.2f %-2s %6.2fx %6.2fx  %s\n", command, size,
                floor, m.command, unit, m.floor, unit, ratio, goal, met ? "met" : "missed");
    std::fflush(stdout);
    return met;
}

// The peak resident memory of this process's own image, in KiB. Not
// getrusage(): its peak also counts the parent's pages that a forked child
// held before exec.
inline long ownPeakKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// For a child: reports its own peak to the parent on standard output.
inline void reportPeak()
{
    std::printf("peak-kib %ld\n", ownPeakKiB());
    std::fflush(stdout);
}

// Runs this program again with arguments, as a process of its own, and gives
// its wall time in ms and the peak memory it reported, in MiB.
struct ChildRun
{
    double ms = 0;
    double peakMiB = 0;
    bool ok = false;
};

inline ChildRun runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(-1))
        return {};
    ChildRun run;
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    const QByteArray out = child.readAllStandardOutput();
    if (const qsizetype at = out.indexOf("peak-kib "); at >= 0)
        run.peakMiB = out.mid(at + 9).trimmed().toLong() / 1024.0;
    return run;
}

inline ChildRun mustRun(const QStringList &arguments)
{
    const ChildRun run = runChild(arguments);
    if (!run.ok) {
        std::fprintf(stderr, "the child run %s failed\n", qPrintable(arguments.join(u' ')));
        std::exit(1);
    }
    return run;
}

// The sizes in lines given as --sizes 1000,100000 (1,000, 100,000 and
// 1,000,000 when none are). A size whose file of level lines would be larger
// than the editor reads becomes the most lines that it reads (with room for
// the option lines), and the table says so.
inline QList<int> sizesFrom(const QStringList &arguments)
{
    const qint64 lineBytes = levelLines(1).constFirst().size() + 2;
    const qsizetype at = arguments.indexOf(QStringLiteral("--sizes"));
    QList<int> sizes;
    if (at < 0 || at + 1 >= arguments.size()) {
        sizes = { 1'000, 100'000, 1'000'000 };
    } else {
        for (const QString &size : arguments.at(at + 1).split(u',', Qt::SkipEmptyParts))
            sizes += size.toInt();
    }
    const int most = int((FileAccess::maxReadSize - 64) / lineBytes) / 1000 * 1000;
    for (int &size : sizes) {
        if (size > most) {
            std::printf("%d lines make a file larger than the %lld MiB that the editor reads: "
                        "measured at %d lines.\n",
                        size, FileAccess::maxReadSize / (1024 * 1024), most);
            size = most;
        }
    }
    return sizes;
}

// Runs measure for each size of the command line under one table header;
// true when every row met its goal.
inline bool measureSizes(const QStringList &arguments, const std::function<bool(int)> &measure)
{
    const QList<int> sizes = sizesFrom(arguments);
    std::printf("\n");
    header();
    bool met = true;
    for (const int lines : sizes)
        met &= measure(lines);
    return met;
}

} // namespace Bench
