// Figures for the levels box on large scenarios: loading a long levels text,
// appending one line to it (which must not depend on its length), reading it
// back for Build, and a full Load + Build through the main window.
#include "EditorStyle.h"
#include "LevelsBox.h"
#include "LevelRecord.h"
#include "OrbellixLevelMaker.h"
#include "Prompts.h"
#include "SilentPrompts.h"
#include "ScenarioFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString levelsText(int lines)
{
    const QString line = formatLevelLine(LevelRecord());
    QString text;
    text.reserve(qsizetype(lines) * (line.size() + 2));
    for (int i = 0; i < lines; ++i)
        appendLine(text, line);
    return text;
}

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// Median of a few runs of f, in milliseconds.
template<typename F>
double timeMs(F f, int runs = 5)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        times.push_back(ms(timer));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

long peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyEditorStyle();

    const int big = 100000;
    const QString text = levelsText(big);
    const QString line = formatLevelLine(LevelRecord());
    std::printf("levels text: %d lines, %.1f MB of characters\n", big, text.size() / 1e6);

    LevelsBox box;
    box.resize(353, 193);
    box.show();
    const double setMs = timeMs([&] { box.setValue(text); }, 3);
    std::printf("set the levels box (100,000 lines):        %9.1f ms\n", setMs);
    QString back;
    const double readMs = timeMs([&] { back = box.value(); }, 3);
    std::printf("read it back for Build:                    %9.1f ms  (%s)\n", readMs,
                back == text ? "identical" : "DIFFERENT");

    LevelsAddition gathered(false);
    appendLine(gathered, line);
    const QString addition = gathered.text();
    const double appendBig = timeMs([&] { box.appendText(addition); }, 21);
    LevelsBox empty;
    empty.resize(353, 193);
    empty.show();
    const double appendEmpty = timeMs([&] { empty.appendText(addition); }, 21);
    std::printf("append one line to 100,000 lines:          %9.3f ms\n", appendBig);
    std::printf("append one line to a short text:           %9.3f ms  (ratio %.1f)\n",
                appendEmpty, appendBig / appendEmpty);
    const double emptyTest = timeMs([&] { (void)box.isEmptyText(); }, 21);
    std::printf("emptiness test on 100,000 lines:           %9.4f ms\n", emptyTest);

    QTemporaryDir dir;
    SilentPrompts prompts;
    OrbellixLevelMaker window(prompts);
    window.show();
    ScenarioState state;
    state.levels = text;
    const QString file = dir.filePath(QStringLiteral("big.obx"));
    QString error;
    if (!buildScenario(state, file, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    prompts.next = file;
    window.findChild<QPushButton *>(QStringLiteral("CmdChooseFile"))->click();
    auto *load = window.findChild<QPushButton *>(QStringLiteral("CmdLoad"));
    auto *build = window.findChild<QPushButton *>(QStringLiteral("CmdBuild"));
    const double loadMs = timeMs([&] { load->click(); }, 3);
    const double buildMs = timeMs([&] { build->click(); }, 3);
    std::printf("Load through the main window (%.1f MB):    %9.1f ms\n",
                QFileInfo(file).size() / 1e6, loadMs);
    std::printf("Build through the main window:             %9.1f ms\n", buildMs);
    std::printf("peak resident memory:                      %9ld MB\n", peakRssMb());
    return 0;
}
