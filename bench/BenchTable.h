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

// The times of one command, one per pair (or round), in run order.
using Times = std::vector<double>;

// Runs each of runs once per round, rounds times, and gives each one's times.
// The order turns by one every round, so none always runs first, on a colder
// or a warmer cache; with two runs that is the floor first in even rounds.
inline std::vector<Times> rounds(int count, const std::vector<std::function<double()>> &runs)
{
    std::vector<Times> times(runs.size());
    for (int round = 0; round < count; ++round) {
        for (size_t i = 0; i < runs.size(); ++i) {
            const size_t at = (i + size_t(round)) % runs.size();
            times[at].push_back(runs[at]());
        }
    }
    return times;
}

struct Pairs
{
    Times command;
    Times floor;
};

// Runs floor and command in turn, pairs times: the floor first in even pairs
// and second in odd ones.
inline Pairs interleaved(int pairs, const std::function<double()> &command,
                         const std::function<double()> &floor)
{
    std::vector<Times> times = rounds(pairs, { floor, command });
    return { std::move(times[1]), std::move(times[0]) };
}

// The median of command[i] / floor[i]: each ratio is taken on the machine as
// it was during that pair, so a slow moment in one pair moves one ratio only.
inline double pairRatio(const Times &command, const Times &floor)
{
    Times ratios;
    for (size_t i = 0; i < command.size() && i < floor.size(); ++i)
        ratios.push_back(command[i] / floor[i]);
    return median(std::move(ratios));
}

inline void header()
{
    std::printf("%-44s %10s  %-52s %12s %12s %8s %7s  %s\n", "command", "lines", "floor",
                "command", "floor", "ratio", "goal", "");
}

// A row's goal for the ratio; none where the figure is printed for reference.
struct Goal
{
    double most = 0; // 0: no goal at this size
};

// One row: both medians, the median of the per-pair ratios, and whether that
// is within the goal (a row without a goal says "-" and counts as met).
inline bool row(const char *command, const QString &size, const char *floor, const Pairs &pairs,
                Goal goal, const char *unit = "ms")
{
    const double ratio = pairRatio(pairs.command, pairs.floor);
    const bool hasGoal = goal.most > 0;
    const bool met = !hasGoal || ratio <= goal.most;
    char goalText[16] = "-";
    if (hasGoal)
        std::snprintf(goalText, sizeof goalText, "%.2fx", goal.most);
    std::printf("%-44s %10s  %-52s %9.2f %-2s %9.2f %-2s %7.3fx %7s  %s\n", command,
                qPrintable(size.isEmpty() ? u"-"_s : size), floor, median(pairs.command), unit,
                median(pairs.floor), unit, ratio, goalText,
                hasGoal ? (met ? "met" : "missed") : "-");
    std::fflush(stdout);
    return met;
}

inline bool row(const char *command, int lines, const char *floor, const Pairs &pairs, Goal goal,
                const char *unit = "ms")
{
    return row(command, lines > 0 ? QString::number(lines) : QString(), floor, pairs, goal, unit);
}

// A limit: the least the hardware needs for a command's work, printed as the
// median of its times; other rows are judged against it.
inline void limitRow(const char *name, int lines, const char *what, const Times &times)
{
    std::printf("%-44s %10d  %-52s %9.2f ms %12s %8s %7s  %s\n", name, lines, what, median(times),
                "-", "-", "-", "(limit)");
    std::fflush(stdout);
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
    QByteArray output; // what it printed on standard output
    QString failure; // why it did not end well
};

inline ChildRun runChild(const QStringList &arguments,
                         const QProcessEnvironment &environment =
                                 QProcessEnvironment::systemEnvironment())
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    ChildRun run;
    if (!child.waitForFinished(-1)) {
        run.failure = child.errorString();
        return run;
    }
    run.ms = double(timer.nsecsElapsed()) / 1e6;
    run.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!run.ok)
        run.failure = child.exitStatus() == QProcess::NormalExit
                ? u"exit status %1"_s.arg(child.exitCode())
                : u"crashed: %1"_s.arg(child.errorString());
    run.output = child.readAllStandardOutput();
    if (const qsizetype at = run.output.indexOf("peak-kib "); at >= 0)
        run.peakMiB = run.output.mid(at + 9).split('\n').value(0).trimmed().toLong() / 1024.0;
    return run;
}

inline ChildRun mustRun(const QStringList &arguments,
                        const QProcessEnvironment &environment =
                                QProcessEnvironment::systemEnvironment())
{
    const ChildRun run = runChild(arguments, environment);
    if (!run.ok) {
        std::fprintf(stderr, "the child run %s failed (%s)\n", qPrintable(arguments.join(u' ')),
                     qPrintable(run.failure));
        std::exit(1);
    }
    return run;
}

// The number after option on the command line (--pairs 7), or fallback.
inline int intOption(const QStringList &arguments, const QString &option, int fallback)
{
    const qsizetype at = arguments.indexOf(option);
    bool ok = false;
    const int value = at >= 0 ? arguments.value(at + 1).toInt(&ok) : 0;
    return ok && value > 0 ? value : fallback;
}

// How many pairs a row runs at a size: --pairs when given (1 makes the
// quickest run that still prints every row), else 15, and 7 from 1,000,000
// lines on, where one pair takes seconds.
inline int pairsFor(const QStringList &arguments, int lines)
{
    return intOption(arguments, u"--pairs"_s, lines >= 1'000'000 ? 7 : 15);
}

// The sizes in lines given as --sizes 1000,100000,limit (1,000, 100,000,
// 1,000,000 and "limit" when none are). "limit", and a size whose file of
// level lines would be larger than the editor reads, is the most lines that
// it reads (with room for the option lines); the table says so for the latter.
inline QList<int> sizesFrom(const QStringList &arguments)
{
    const qint64 lineBytes = levelLines(1).constFirst().size() + 2;
    const qsizetype at = arguments.indexOf(QStringLiteral("--sizes"));
    const int most = int((FileAccess::maxReadSize - 64) / lineBytes) / 1000 * 1000;
    QList<int> sizes;
    if (at < 0 || at + 1 >= arguments.size()) {
        sizes = { 1'000, 100'000, 1'000'000, most };
    } else {
        // "limit": the most lines that the editor reads.
        for (const QString &size : arguments.at(at + 1).split(u',', Qt::SkipEmptyParts))
            sizes += size == u"limit" ? most : size.toInt();
    }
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
