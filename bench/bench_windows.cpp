// Figures for the editor's windows on large scenarios, each command measured
// against what Qt itself needs for the same work (its floor) in the same run:
// Load, Build, the peak memory of a process that Loads, Add This Level, Add
// Ball List File and start-up. Not a test: it prints a table and checks
// nothing. Run it again as a child of itself for whole-process figures.
#include "BenchTable.h"
#include "EditorStyle.h"
#include "LevelsBox.h"
#include "OrbellixLevelMaker.h"
#include "FrmAddBall.h"
#include "FrmAddLevel.h"
#include "ProgramStart.h"
#include "Prompts.h"
#include "SilentPrompts.h"
#include "TestFiles.h"
#include "ScenarioFile.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The box of the floor: a plain edit as the levels box is, shown, no wrap.
void setUpFloorEdit(QPlainTextEdit &edit)
{
    edit.setLineWrapMode(QPlainTextEdit::NoWrap);
    edit.resize(353, 193);
    edit.show();
}

void clickIn(QWidget *window, const char *button)
{
    window->findChild<QPushButton *>(QLatin1StringView(button))->click();
}

// Leaves the process once the window has painted for the first time.
class FirstPaint : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QMetaObject::invokeMethod(qApp, [] { std::_Exit(0); }, Qt::QueuedConnection);
        return false;
    }
};

// What main() does, through the program's own wiring, until the first paint.
int startEditor(int argc, char **argv)
{
    QApplication app(argc, argv);
    ProgramStart::setUpApplication();
    WidgetPrompts prompts;
    OrbellixLevelMaker window(prompts);
    FirstPaint paint;
    window.installEventFilter(&paint);
    ProgramStart::showMainWindow(window);
    return QApplication::exec();
}

// With a text, the first paint also needs the font database, which the
// editor's first caption sets up: the least a window with any text costs.
int startBare(int argc, char **argv, bool withText)
{
    QApplication app(argc, argv);
    QMainWindow window;
    if (withText)
        (new QLabel(u"Text"_s, &window))->move(10, 10);
    FirstPaint paint;
    window.installEventFilter(&paint);
    window.show();
    return QApplication::exec();
}

int loadInEditor(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    applyEditorStyle();
    SilentPrompts prompts;
    OrbellixLevelMaker window(prompts);
    window.show();
    QCoreApplication::processEvents();
    prompts.next = path;
    clickIn(&window, "CmdChooseFile");
    clickIn(&window, "CmdLoad");
    QCoreApplication::processEvents();
    if (prompts.warned)
        return 1; // a refused Load: its peak would mean nothing
    Bench::reportPeak();
    return 0;
}

int loadBare(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    QPlainTextEdit edit;
    setUpFloorEdit(edit);
    QCoreApplication::processEvents();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    edit.setPlainText(QString::fromLatin1(file.readAll()));
    QCoreApplication::processEvents();
    Bench::reportPeak();
    return 0;
}

bool measureSize(int lines, const QTemporaryDir &dir)
{
    const int pairs = lines >= 1'000'000 ? 5 : 15;
    bool met = true;
    const QStringList levels = Bench::levelLines(lines);
    const QString file = dir.filePath(u"scenario-%1.obx"_s.arg(lines));
    {
        ScenarioState state;
        state.levels = levels.join(u"\r\n"_s);
        QString error;
        if (!buildScenario(state, file, &error))
            std::exit(1);
    }
    const QByteArray loaded = fileBytes(file);
    const QString documentText = levels.join(u'\n');

    SilentPrompts prompts;
    OrbellixLevelMaker window(prompts);
    window.show();
    QPlainTextEdit floorEdit;
    setUpFloorEdit(floorEdit);
    QCoreApplication::processEvents();

    prompts.next = file;
    clickIn(&window, "CmdChooseFile");
    const Bench::Medians load = Bench::interleaved(
            pairs, [&] { return Bench::timeMs([&] { clickIn(&window, "CmdLoad"); }); },
            [&] { return Bench::timeMs([&] { floorEdit.setPlainText(documentText); }); });
    if (prompts.warned)
        std::exit(1); // Load failed: its figures would mean nothing
    met &= Bench::row("Load", lines, "QPlainTextEdit::setPlainText", load, 1.15);

    const QString built = dir.filePath(u"built.obx"_s);
    const QString saved = dir.filePath(u"saved.obx"_s);
    prompts.next = built;
    clickIn(&window, "CmdChooseFile");
    const Bench::Medians build = Bench::interleaved(
            pairs, [&] { return Bench::timeMs([&] { clickIn(&window, "CmdBuild"); }); },
            [&] {
                return Bench::timeMs([&] {
                    const QString text = floorEdit.toPlainText();
                    QSaveFile out(saved);
                    if (!out.open(QIODevice::WriteOnly) || out.write(loaded) != loaded.size()
                        || !out.commit() || text.isEmpty())
                        std::exit(1);
                });
            });
    if (prompts.warned)
        std::exit(1); // a command failed: its figures would mean nothing
    if (fileBytes(built) != loaded) {
        std::fprintf(stderr, "Build did not write back the loaded file\n");
        std::exit(1);
    }
    met &= Bench::row("Build", lines, "toPlainText + QSaveFile of the bytes", build, 1.2);

    const int memoryPairs = 3;
    const Bench::Medians memory = Bench::interleaved(
            memoryPairs,
            [&] { return Bench::mustRun({ u"--load"_s, file }).peakMiB; },
            [&] { return Bench::mustRun({ u"--bare"_s, file }).peakMiB; });
    met &= Bench::row("peak memory of a Loading process", lines,
                      "reads the file, calls setPlainText", memory, 1.0, "Mi");

    // Add This Level on the loaded text and on a text of one line, so that
    // both add a line break and a line: what may not grow with the text.
    SilentPrompts emptyPrompts;
    OrbellixLevelMaker emptyWindow(emptyPrompts);
    emptyWindow.show();
    QWidget *addLevel = window.addLevelWindow().get();
    FrmAddLevel *addLevelShort = emptyWindow.addLevelWindow().get();
    addLevelShort->prefill(levels.constLast()); // the same line as Load put there
    const Bench::Medians addThis = Bench::interleaved(
            21, [&] { return Bench::timeMs([&] { clickIn(addLevel, "CmdAddThis"); }); },
            [&] {
                emptyWindow.levelsBox()->setValue(levels.constFirst());
                return Bench::timeMs([&] { clickIn(addLevelShort, "CmdAddThis"); });
            });
    met &= Bench::row("Add This Level", lines, "Add This Level on a one-line text", addThis, 2.0);

    // Add Ball List File of that many ball lines into an empty levels box.
    const QString ballLine = u"B 1,1,1,1,1"_s;
    QStringList balls(lines, ballLine);
    const QString ballPath = dir.filePath(u"balls-%1.obxb"_s.arg(lines));
    if (!putFile(ballPath, balls.join(u"\r\n"_s).toLatin1() + "\r\n"))
        std::exit(1);
    const QString ballText = balls.join(u'\n');
    QWidget *addBall = emptyWindow.addBallWindow().get();
    emptyPrompts.next = ballPath;
    const Bench::Medians ballList = Bench::interleaved(
            pairs,
            [&] {
                emptyWindow.levelsBox()->setValue({});
                return Bench::timeMs([&] { clickIn(addBall, "CmdAddBallList"); });
            },
            [&] {
                floorEdit.clear();
                return Bench::timeMs([&] { floorEdit.setPlainText(ballText); });
            });
    if (emptyPrompts.warned)
        std::exit(1);
    met &= Bench::row("Add Ball List File", lines, "QPlainTextEdit::setPlainText of its lines",
                      ballList, 1.2);
    return met;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt warns once per process without it; the children would repeat it.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = "/tmp/runtime-" + QByteArray::number(getuid());
        mkdir(runtime.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString argument = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    if (mode == u"--start-editor")
        return startEditor(argc, argv);
    if (mode == u"--start-bare" || mode == u"--start-label")
        return startBare(argc, argv, mode == u"--start-label");
    if (mode == u"--load")
        return loadInEditor(argc, argv, argument);
    if (mode == u"--bare")
        return loadBare(argc, argv, argument);

    QApplication app(argc, argv);
    applyEditorStyle();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("Medians of pairs run in turn; ratio = command / floor; memory in MiB of whole "
                "processes.\n");
    bool met = Bench::measureSizes(QCoreApplication::arguments(),
                                   [&dir](int lines) { return measureSize(lines, dir); });

    // All start on the platform of this run: offscreen unless the caller chose one.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const std::pair<QString, const char *> startUpFloors[] = {
        { u"--start-bare"_s, "a bare QMainWindow shown" },
        { u"--start-label"_s, "a QMainWindow with one label" },
    };
    for (const auto &[floorMode, floor] : startUpFloors) {
        const Bench::Medians startUp = Bench::interleaved(
                11, [&] { return Bench::mustRun({ u"--start-editor"_s }).ms; },
                [&] { return Bench::mustRun({ floorMode }).ms; });
        const QByteArray floorText = floor + ", on "_ba + platform;
        met &= Bench::row("start-up to the first paint", 0, floorText.constData(), startUp, 1.3);
    }
    std::printf("\n%s\n", met ? "every goal met" : "some goals missed");
    return 0;
}
