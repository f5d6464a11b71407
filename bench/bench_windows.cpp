// Figures for the editor's windows on large scenarios, each command measured
// in the same run against its floor (what Qt itself needs for the same work)
// or its limit (Limits.h: what the machine needs to read and decode, or
// encode and durably write, the file's bytes): Load, Build, the peak memory
// of a process that Loads, select-all, the first key after Load, Add This
// Level, Add Ball List File, a line of control characters, a file of empty
// lines, a long line, keys with assistive technology listening and start-up.
// Not a test: it prints a table and checks nothing. Run again as a child of
// itself for whole-process figures. README.md beside it says how each row is
// measured.
//
// Usage: bench_windows [--sizes 1000,100000,1000000,limit] [--pairs N]
//                      [--controls 20000] [--empty-mib 20] [--long-line 100000]
#include "BenchTable.h"
#include "Limits.h"
#include "LevelsBox.h"
#include "OrbellixLevelMaker.h"
#include "FrmAddBall.h"
#include "FrmAddLevel.h"
#include "LevelRecord.h"
#include "ProgramStart.h"
#include "Prompts.h"
#include "SilentPrompts.h"
#include "TestFiles.h"
#include "ScenarioFile.h"

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef ORBELLIX_HAVE_XCB
#include <xcb/xcb.h>
#endif

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_windows: %s\n", what);
    std::exit(1);
}

// Load's limit on path, timed; the document it made is freed after the
// clock stops, as the editor's old document goes only once the new one shows.
double timeLoadLimit(const QString &path, Limits::Document (*load)(const QString &) = Limits::loadTight)
{
    Limits::Document document;
    return Bench::timeMs([&] { document = load(path); });
}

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

// A Load as the user sees it: the command and the paint that shows its text.
double timeLoad(OrbellixLevelMaker &window)
{
    QCoreApplication::processEvents(); // what the Load before left for later
    return Bench::timeMs([&] {
        clickIn(&window, "CmdLoad");
        window.repaint();
    });
}

// Sends a key to the widget as the keyboard would: press and release.
void pressKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers,
              const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// Gives the levels box the focus and returns where keys then go: the box or
// the editor it holds.
QWidget *focusedBox(OrbellixLevelMaker &window)
{
    window.levelsBox()->setFocus();
    QCoreApplication::processEvents();
    return window.focusWidget() ? window.focusWidget() : window.levelsBox();
}

// The header lines of a scenario, before its levels.
QByteArray scenarioHead()
{
    return "Title\r\n3\r\n500,1000,3000,10000,20000,60000\r\n"_ba;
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

// A window with one label: its first paint needs the font database, as the
// editor's first caption does, so it is the least that a window with any
// text costs.
int startLabel(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    (new QLabel(u"Text"_s, &window))->move(10, 10);
    FirstPaint paint;
    window.installEventFilter(&paint);
    window.show();
    return QApplication::exec();
}

// The main window's controls made of plain Qt widgets, at the same places:
// the banner, two frames, seven labels, three line edits, a plain text edit
// and seven buttons.
int startPlainWidgets(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(483, 559);
    auto *banner = new QLabel(&window);
    banner->setGeometry(48, 8, 377, 105);
    banner->setPixmap(QPixmap(u":/banner.gif"_s));
    auto *options = new QGroupBox(u"Scenario Options"_s, &window);
    options->setGeometry(16, 120, 441, 145);
    const auto label = [](QWidget *parent, const QString &text, QRect place) {
        (new QLabel(text, parent))->setGeometry(place);
    };
    label(options, u"Title"_s, { 8, 24, 73, 17 });
    (new QLineEdit(u"Title"_s, options))->setGeometry(64, 24, 121, 25);
    label(options, u"The title of the scenario"_s, { 200, 24, 233, 25 });
    label(options, u"Starting Lives"_s, { 8, 56, 73, 17 });
    (new QLineEdit(u"3"_s, options))->setGeometry(80, 56, 105, 25);
    label(options, u"The starting number of lives"_s, { 200, 56, 233, 25 });
    label(options, u"Bonus Lives"_s, { 8, 88, 73, 17 });
    (new QLineEdit(u"500,1000,3000,10000,20000,60000"_s, options))->setGeometry(80, 88, 305, 25);
    label(options, u"The points at which a character is given a bonus life "_s,
          { 8, 120, 361, 17 });
    auto *levelsFrame = new QGroupBox(u"Levels"_s, &window);
    levelsFrame->setGeometry(16, 272, 441, 217);
    auto *levels = new QPlainTextEdit(levelsFrame);
    levels->setLineWrapMode(QPlainTextEdit::NoWrap);
    levels->setGeometry(16, 16, 353, 193);
    const auto button = [](QWidget *parent, const QString &text, QRect place) {
        (new QPushButton(text, parent))->setGeometry(place);
    };
    button(levelsFrame, u"Add Ball(s)"_s, { 376, 40, 57, 33 });
    button(levelsFrame, u"Add Level"_s, { 376, 80, 57, 33 });
    button(&window, u"About"_s, { 24, 512, 73, 33 });
    button(&window, u"Load"_s, { 104, 512, 73, 33 });
    button(&window, u"Choose File"_s, { 184, 512, 121, 33 });
    button(&window, u"Build"_s, { 312, 512, 73, 33 });
    button(&window, u"Exit"_s, { 392, 512, 73, 33 });
    FirstPaint paint;
    window.installEventFilter(&paint);
    window.show();
    return QApplication::exec();
}

// Shows the main window and loads path through Choose File and Load, as a
// user would.
void loadShown(OrbellixLevelMaker &window, SilentPrompts &prompts, const QString &path)
{
    window.show();
    QCoreApplication::processEvents();
    prompts.next = path;
    clickIn(&window, "CmdChooseFile");
    clickIn(&window, "CmdLoad");
}

// The editor loads the file at path and reports its peak memory.
int loadInEditor(int argc, char **argv, const QString &path)
{
    QApplication app(argc, argv);
    // As the program sets itself up: without the levels box's own
    // accessibility the component's would count every caret move.
    ProgramStart::setUpApplication();
    SilentPrompts prompts;
    OrbellixLevelMaker window(prompts);
    loadShown(window, prompts, path);
    QCoreApplication::processEvents();
    if (prompts.warned)
        return 1; // a refused Load: its peak would mean nothing
    Bench::reportPeak();
    return 0;
}

// The floor of the memory rows: a window of the editor's size (given as
// WxH) holding a plain edit of the levels box's size, and setPlainText of
// the file.
int loadBare(int argc, char **argv, const QString &path, const QString &windowSize)
{
    QApplication app(argc, argv);
    QWidget window;
    const QStringList size = windowSize.split(u'x');
    window.resize(size.value(0).toInt(), size.value(1).toInt());
    QPlainTextEdit edit(&window);
    setUpFloorEdit(edit);
    window.show();
    QCoreApplication::processEvents();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    edit.setPlainText(QString::fromLatin1(file.readAll()));
    QCoreApplication::processEvents();
    Bench::reportPeak();
    return 0;
}

// Select-all in the levels box after a Load of path, against Load's limit on
// the same file, in pairs; prints "pair <limit ms> <select-all ms>" for each.
// Run on a platform with an X selection, select-all is also where a box
// hands its selection over to the X primary selection.
int selectAllInEditor(int argc, char **argv, const QString &path, int pairs)
{
    QApplication app(argc, argv);
    // As the program sets itself up: without the levels box's own
    // accessibility the component's would count every caret move.
    ProgramStart::setUpApplication();
    SilentPrompts prompts;
    OrbellixLevelMaker window(prompts);
    loadShown(window, prompts, path);
    if (prompts.warned)
        return 1;
    QWidget *box = focusedBox(window);
    const Bench::Pairs times = Bench::interleaved(
            pairs,
            [&] {
                pressKey(box, Qt::Key_Home, Qt::ControlModifier); // no selection left
                QCoreApplication::processEvents();
                return Bench::timeMs([&] {
                    pressKey(box, Qt::Key_A, Qt::ControlModifier);
                    box->repaint();
                    QCoreApplication::processEvents();
                });
            },
            [&] { return timeLoadLimit(path); });
    for (size_t i = 0; i < times.command.size(); ++i)
        std::printf("pair %f %f\n", times.floor[i], times.command[i]);
    std::fflush(stdout);
    return 0;
}

// The platform that children start on; the select-all child takes X's
// whenever there is a display, since only there does a selection reach an X
// server (the offscreen platform has no primary selection at all).
struct Platforms
{
    QByteArray run;
    QByteArray selection;
};

QProcessEnvironment environmentOn(const QByteArray &platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, QString::fromLatin1(platform));
    return environment;
}

Bench::Goal from100k(int lines, double most)
{
    return { lines >= 100'000 ? most : 0 };
}

// Select-all in a child of its own on platform, against Load's limit.
bool measureSelectAll(int lines, const QString &file, int pairs, const QByteArray &platform)
{
    const Bench::ChildRun run = Bench::mustRun(
            { u"--select-all"_s, file, QString::number(pairs) }, environmentOn(platform));
    Bench::Pairs select;
    for (const QByteArray &line : run.output.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() == 3 && fields[0] == "pair") {
            select.floor.push_back(fields[1].toDouble());
            select.command.push_back(fields[2].toDouble());
        }
    }
    if (select.command.empty())
        fail("the select-all child reported nothing");
    const QByteArray name = "select-all (Ctrl+A), on " + platform;
    return Bench::row(name.constData(), lines, "Load's limit", select,
                      { lines >= 1'000'000 ? 0.05 : 0 });
}

// Load against its limit, the limit's second way and the plain edit's
// setPlainText, all in the same rounds; the second way checks that the limit
// is tight (it may not be the quicker).
bool measureLoad(int lines, OrbellixLevelMaker &window, SilentPrompts &prompts,
                 const QString &file, const QString &documentText, int pairs)
{
    QPlainTextEdit floorEdit;
    setUpFloorEdit(floorEdit);
    QCoreApplication::processEvents();
    prompts.next = file;
    clickIn(&window, "CmdChooseFile");
    const std::vector<Bench::Times> load = Bench::rounds(
            pairs,
            { [&] { return timeLoadLimit(file); },
              [&] { return timeLoadLimit(file, Limits::loadPlain); },
              [&] {
                  return Bench::timeMs([&] {
                      floorEdit.setPlainText(documentText);
                      floorEdit.repaint();
                  });
              },
              [&] { return timeLoad(window); } });
    if (prompts.warned)
        fail("Load failed"); // its figures would mean nothing
    Bench::limitRow("Load's limit", lines, "read, SSE2 decode 1252 to UTF-8, index lines",
                    load[0]);
    bool met = Bench::row("Load's limit (check)", lines, "the same by memchr and a table",
                          { load[0], load[1] }, { 1.0 });
    met &= Bench::row("Load", lines, "QPlainTextEdit::setPlainText", { load[3], load[2] },
                      from100k(lines, 0.3));
    met &= Bench::row("Load", lines, "Load's limit", { load[3], load[0] }, from100k(lines, 1.3));
    return met;
}

// Build against its limit and the limit's second way, in the same rounds;
// the limits encode the text as Load's limit leaves it.
bool measureBuild(int lines, OrbellixLevelMaker &window, SilentPrompts &prompts,
                  const QString &file, const QTemporaryDir &dir, int pairs)
{
    const Limits::Document text = Limits::loadTight(file);
    {
        // Both ways of Load's limit make the same document and index.
        const Limits::Document plain = Limits::loadPlain(file);
        if (plain.size != text.size || plain.lines != text.lines
            || std::memcmp(plain.text.get(), text.text.get(), text.size) != 0
            || std::memcmp(plain.lineStarts.get(), text.lineStarts.get(),
                           text.lines * sizeof(uint32_t)) != 0)
            fail("the two ways of Load's limit disagree");
    }
    const QString built = dir.filePath(u"built.obx"_s);
    const QString limitFile = dir.filePath(u"limit.obx"_s);
    const QString plainFile = dir.filePath(u"plain.obx"_s);
    prompts.next = built;
    clickIn(&window, "CmdChooseFile");
    const std::vector<Bench::Times> build = Bench::rounds(
            pairs,
            { [&] {
                 return Bench::timeMs(
                         [&] { Limits::buildTight(text.text.get(), text.size, limitFile); });
             },
              [&] {
                  return Bench::timeMs([&] { Limits::encodeTight(text.text.get(), text.size); });
              },
              [&] {
                  return Bench::timeMs([&] { Limits::encodePlain(text.text.get(), text.size); });
              },
              [&] { return Bench::timeMs([&] { clickIn(&window, "CmdBuild"); }); } });
    if (prompts.warned)
        fail("Build failed");
    Limits::buildPlain(text.text.get(), text.size, plainFile);
    const QByteArray loaded = fileBytes(file);
    if (fileBytes(built) != loaded || fileBytes(limitFile) != loaded
        || fileBytes(plainFile) != loaded)
        fail("Build or its limit did not write back the loaded file");
    Bench::limitRow("Build's limit", lines, "SSE2 encode, write, fsync, rename, fsync dir",
                    build[0]);
    bool met = Bench::row("Build's limit's encoding (check)", lines,
                          "the same encoding byte by byte", { build[1], build[2] }, { 1.0 });
    met &= Bench::row("Build", lines, "Build's limit", { build[3], build[0] },
                      from100k(lines, 1.3));
    return met;
}

// A scenario of one level line: the Load whose peak the memory rows start from.
QString oneLineFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(u"one-line.obx"_s);
    if (!QFileInfo::exists(path)
        && !putFile(path, scenarioHead() + formatLevelLine(LevelRecord()).toLatin1() + "\r\n"))
        fail("cannot write the file of one line");
    return path;
}

// The peak memory of a process that Loads the file: against a plain edit in
// a window of the same size, and above a Load of one line against the file.
bool measureLoadMemory(int lines, const QString &file, const QTemporaryDir &dir,
                       const QSize &windowSize, int pairs)
{
    const double fileMiB = double(QFileInfo(file).size()) / (1 << 20);
    const QString oneLine = oneLineFile(dir);
    const QString sizeArgument = u"%1x%2"_s.arg(windowSize.width()).arg(windowSize.height());
    const std::vector<Bench::Times> peaks = Bench::rounds(
            pairs, { [&] { return Bench::mustRun({ u"--load"_s, file }).peakMiB; },
                     [&] { return Bench::mustRun({ u"--bare"_s, file, sizeArgument }).peakMiB; },
                     [&] { return Bench::mustRun({ u"--load"_s, oneLine }).peakMiB; } });
    const QByteArray memoryFloor = "a " + QByteArray::number(windowSize.width()) + "x"
            + QByteArray::number(windowSize.height()) + " window, setPlainText";
    // Small files show the fixed costs of the two programs, large ones the text.
    bool met = Bench::row("peak memory of a Loading process", lines, memoryFloor.constData(),
                          { peaks[0], peaks[1] }, { lines >= 100'000 ? 0.6 : 1.1 }, "Mi");
    Bench::Pairs above;
    Bench::Pairs whole;
    for (size_t i = 0; i < peaks[0].size(); ++i) {
        above.command.push_back(peaks[0][i] - peaks[2][i]);
        above.floor.push_back(fileMiB);
        whole.command.push_back(peaks[0][i]);
        whole.floor.push_back(fileMiB);
    }
    met &= Bench::row("peak memory of Load, above a one-line Load", lines, "the file's size",
                      above, from100k(lines, 1.5), "Mi");
    met &= Bench::row("peak memory of a Loading process", lines, "the file's size", whole,
                      { lines >= 1'000'000 ? 2.0 : 0 }, "Mi");
    return met;
}

// One letter typed into box, until it is painted.
// Between placing the caret and a key: well under a typist's pause (a key
// every 200 ms at 60 words a minute).
constexpr int typistPauseMs = 150;

double timeKey(QWidget *box)
{
    return Bench::timeMs([&] {
        pressKey(box, Qt::Key_X, Qt::NoModifier, u"x"_s);
        box->repaint();
        QCoreApplication::processEvents();
    });
}

// The event loop running as it does between a typist's keys: no one types
// within a few milliseconds of placing the caret, and the box may use the
// pause (it moves its gap to the caret).
void typistPause()
{
    QEventLoop loop;
    QTimer::singleShot(typistPauseMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// The first key right after a Load and the median of three keys after it,
// typed at the end of the text or in the middle of its middle line, each
// after the same pause.
struct FirstAndLater
{
    double first = 0;
    double later = 0;
};

// Where the keys go: the end of the text, the middle of its middle line, or
// the start of its last line (where the box need not scroll sideways).
enum class Place { End, Middle, LastLineStart };

FirstAndLater keysAfterLoad(OrbellixLevelMaker &window, Place place)
{
    (void)timeLoad(window);
    QWidget *box = focusedBox(window);
    pressKey(box, Qt::Key_End, Qt::ControlModifier);
    if (place == Place::LastLineStart)
        pressKey(box, Qt::Key_Home, Qt::NoModifier);
    if (place == Place::Middle) {
        QsciScintillaBase *editor = window.levelsBox()->editor();
        const long length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        const long line = editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                                length / 2);
        const long start = editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
        const long end = editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, line);
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, (start + end) / 2);
    }
    box->repaint();
    QCoreApplication::processEvents();
    const auto pauseThenKey = [box] {
        typistPause();
        return timeKey(box);
    };
    FirstAndLater keys;
    keys.first = pauseThenKey();
    keys.later = Bench::median({ pauseThenKey(), pauseThenKey(), pauseThenKey() });
    return keys;
}

// What a user feels after a Load: the first key at the end and in the middle
// against the keys after it, and the first key at the end against the same
// after a Load of 50 lines.
bool measureFirstKeys(int lines, const QStringList &levels, const QTemporaryDir &dir,
                      const QString &file, int pairs)
{
    const QString fifty = dir.filePath(u"fifty.obx"_s);
    if (!putFile(fifty, scenarioHead() + levels.mid(0, 50).join(u"\r\n"_s).toLatin1() + "\r\n"))
        fail("cannot write the file of 50 lines");
    SilentPrompts prompts;
    OrbellixLevelMaker window(prompts);
    SilentPrompts shortPrompts;
    OrbellixLevelMaker shortWindow(shortPrompts);
    window.show();
    shortWindow.show();
    QCoreApplication::processEvents();
    prompts.next = file;
    clickIn(&window, "CmdChooseFile");
    shortPrompts.next = fifty;
    clickIn(&shortWindow, "CmdChooseFile");
    Bench::Pairs end;
    Bench::Pairs middle;
    Bench::Pairs lastLine;
    Bench::Pairs againstShort;
    for (int round = 0; round < pairs; ++round) {
        const FirstAndLater atEnd = keysAfterLoad(window, Place::End);
        const FirstAndLater inMiddle = keysAfterLoad(window, Place::Middle);
        const FirstAndLater atLastLine = keysAfterLoad(window, Place::LastLineStart);
        const FirstAndLater shortEnd = keysAfterLoad(shortWindow, Place::End);
        end.command.push_back(atEnd.first);
        end.floor.push_back(atEnd.later);
        middle.command.push_back(inMiddle.first);
        middle.floor.push_back(inMiddle.later);
        lastLine.command.push_back(atLastLine.first);
        lastLine.floor.push_back(atLastLine.later);
        againstShort.command.push_back(atEnd.first);
        againstShort.floor.push_back(shortEnd.first);
    }
    if (prompts.warned || shortPrompts.warned)
        fail("Load failed");
    bool met = Bench::row("first key after Load, at the end", lines, "a later key at the end",
                          end, { 2.0 });
    met &= Bench::row("first key after Load, in the middle", lines,
                      "a later key in the middle", middle, { 2.0 });
    met &= Bench::row("first key after Load, last line's start", lines,
                      "a later key there", lastLine, { 2.0 });
    met &= Bench::row("first key after Load, at the end", lines,
                      "the same after a Load of 50 lines", againstShort, { 2.0 });
    return met;
}

bool measureSize(int lines, const QTemporaryDir &dir, const QStringList &arguments,
                 const Platforms &platforms)
{
    const int pairs = Bench::pairsFor(arguments, lines);
    bool met = true;
    const QStringList levels = Bench::levelLines(lines);
    const QString file = dir.filePath(u"scenario-%1.obx"_s.arg(lines));
    if (!putFile(file, scenarioHead() + levels.join(u"\r\n"_s).toLatin1() + "\r\n"))
        fail("cannot write the scenario");
    (void)timeLoadLimit(file); // puts the file in the page cache
    const QString documentText = levels.join(u'\n');

    SilentPrompts prompts;
    OrbellixLevelMaker window(prompts);
    window.show();
    QPlainTextEdit floorEdit;
    setUpFloorEdit(floorEdit);
    QCoreApplication::processEvents();

    met &= measureLoad(lines, window, prompts, file, documentText, pairs);
    met &= measureBuild(lines, window, prompts, file, dir, pairs);
    met &= measureLoadMemory(lines, file, dir, window.size(), pairs);
    met &= measureSelectAll(lines, file, pairs, platforms.run);
    if (platforms.selection != platforms.run)
        met &= measureSelectAll(lines, file, pairs, platforms.selection);
    met &= measureFirstKeys(lines, levels, dir, file, pairs);

    // Add This Level on the loaded text and on a text of one line, so that
    // both add a line break and a line: what may not grow with the text.
    SilentPrompts emptyPrompts;
    OrbellixLevelMaker emptyWindow(emptyPrompts);
    emptyWindow.show();
    QWidget *addLevel = window.addLevelWindow().get();
    FrmAddLevel *addLevelShort = emptyWindow.addLevelWindow().get();
    addLevelShort->prefill(levels.constLast()); // the same line as Load put there
    const Bench::Pairs addThis = Bench::interleaved(
            Bench::intOption(arguments, u"--pairs"_s, 21),
            [&] { return Bench::timeMs([&] { clickIn(addLevel, "CmdAddThis"); }); },
            [&] {
                emptyWindow.levelsBox()->setValue(levels.constFirst());
                return Bench::timeMs([&] { clickIn(addLevelShort, "CmdAddThis"); });
            });
    met &= Bench::row("Add This Level", lines, "Add This Level on a one-line text", addThis,
                      { 2.0 });

    // A letter typed at the end of the loaded text and at the end of a text
    // of 50 lines, which fills the box as well: what a keystroke costs may
    // not grow with the text.
    {
        QWidget *box = focusedBox(window);
        QWidget *shortBox = focusedBox(emptyWindow);
        emptyWindow.levelsBox()->setValue(levels.mid(0, 50).join(u"\r\n"_s));
        const auto typeAtEnd = [](QWidget *target) {
            pressKey(target, Qt::Key_End, Qt::ControlModifier);
            QCoreApplication::processEvents();
            const double ms = Bench::timeMs([&] {
                pressKey(target, Qt::Key_X, Qt::NoModifier, u"x"_s);
                target->repaint();
                QCoreApplication::processEvents();
            });
            pressKey(target, Qt::Key_Backspace, Qt::NoModifier);
            QCoreApplication::processEvents();
            return ms;
        };
        const Bench::Pairs typed = Bench::interleaved(
                pairs, [&] { return typeAtEnd(box); }, [&] { return typeAtEnd(shortBox); });
        met &= Bench::row("a letter typed at the end", lines, "the same on a text of 50 lines",
                          typed, { 2.0 });
    }

    // Add Ball List File of that many ball lines into an empty levels box.
    const QString ballLine = u"B 1,1,1,1,1"_s;
    QStringList balls(lines, ballLine);
    const QString ballPath = dir.filePath(u"balls-%1.obxb"_s.arg(lines));
    if (!putFile(ballPath, balls.join(u"\r\n"_s).toLatin1() + "\r\n"))
        fail("cannot write the ball list");
    const QString ballText = balls.join(u'\n');
    QWidget *addBall = emptyWindow.addBallWindow().get();
    emptyPrompts.next = ballPath;
    const Bench::Pairs ballList = Bench::interleaved(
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
        fail("Add Ball List File failed");
    met &= Bench::row("Add Ball List File", lines, "QPlainTextEdit::setPlainText of its lines",
                      ballList, { 1.2 });
    return met;
}

// One levels line of control characters against one of letters as long: the
// controls may cost a little more to show, never a different order.
bool measureControls(const QTemporaryDir &dir, const QStringList &arguments)
{
    const int count = Bench::intOption(arguments, u"--controls"_s, 20'000);
    const int pairs = Bench::pairsFor(arguments, 0);
    // Every byte that a box shows as a picture: the C0 controls but the line
    // breaks, DEL, and the five bytes Windows-1252 leaves undefined.
    QByteArray kinds;
    for (char c = 0; c < 0x20; ++c) {
        if (c != '\n' && c != '\r')
            kinds += c;
    }
    kinds += "\x7F\x81\x8D\x8F\x90\x9D"_ba;
    QByteArray controls(count, Qt::Uninitialized);
    QByteArray letters(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i) {
        controls[i] = kinds[i % kinds.size()];
        letters[i] = char('a' + i % 26);
    }
    const QString controlFile = dir.filePath(u"controls.obx"_s);
    const QString letterFile = dir.filePath(u"letters.obx"_s);
    if (!putFile(controlFile, scenarioHead() + controls + "\r\n")
        || !putFile(letterFile, scenarioHead() + letters + "\r\n"))
        fail("cannot write the files of one long line");

    SilentPrompts controlPrompts;
    OrbellixLevelMaker controlWindow(controlPrompts);
    SilentPrompts letterPrompts;
    OrbellixLevelMaker letterWindow(letterPrompts);
    controlWindow.show();
    letterWindow.show();
    QCoreApplication::processEvents();
    controlPrompts.next = controlFile;
    clickIn(&controlWindow, "CmdChooseFile");
    letterPrompts.next = letterFile;
    clickIn(&letterWindow, "CmdChooseFile");
    const Bench::Pairs load = Bench::interleaved(
            pairs, [&] { return timeLoad(controlWindow); },
            [&] { return timeLoad(letterWindow); });
    if (controlPrompts.warned || letterPrompts.warned)
        fail("Load of one long line failed");
    const QByteArray name = "Load, one line of " + QByteArray::number(count) + " controls";
    const QByteArray floor = "Load, one line of " + QByteArray::number(count) + " letters";
    return Bench::row(name.constData(), 1, floor.constData(), load, { 2.0 });
}

// The component alone, shown at the levels box's size, building its own
// document from a file's bytes: what its line index costs, whoever fills it.
class ComponentDocument
{
public:
    explicit ComponentDocument(const QSize &size)
    {
        m_editor.resize(size);
        m_editor.SendScintilla(QsciScintillaBase::SCI_SETCODEPAGE, QsciScintillaBase::SC_CP_UTF8);
        m_editor.SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0L);
        m_editor.SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0L);
        m_editor.show();
        QCoreApplication::processEvents();
    }

    double timeLoad(const QString &path)
    {
        m_editor.SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        QCoreApplication::processEvents();
        return Bench::timeMs([&] {
            const QByteArray bytes = fileBytes(path);
            m_editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, bytes.constData());
            m_editor.repaint();
        });
    }

private:
    QsciScintillaBase m_editor;
};

// A file of empty lines after one level line (empty lines on an empty text
// are lost), the worst case for a text held line by line: Load
// against its limit, and the memory the Load takes above that of a Load of
// one line, against the size of the file.
bool measureEmptyLines(const QTemporaryDir &dir, const QStringList &arguments)
{
    const int mib = Bench::intOption(arguments, u"--empty-mib"_s, 20);
    const int pairs = Bench::pairsFor(arguments, 0);
    const qint64 size = qint64(mib) << 20;
    const QByteArray first = scenarioHead() + formatLevelLine(LevelRecord()).toLatin1() + "\r\n";
    QByteArray bytes = first;
    const qsizetype head = bytes.size();
    bytes.resize(size);
    for (qsizetype i = head; i + 1 < size; i += 2) {
        bytes[i] = '\r';
        bytes[i + 1] = '\n';
    }
    if ((size - head) % 2)
        bytes.chop(1);
    const int lines = int((bytes.size() - head) / 2);
    const double fileMiB = double(bytes.size()) / (1 << 20);
    const QString file = dir.filePath(u"empty-lines.obx"_s);
    const QString oneLine = dir.filePath(u"one-line.obx"_s);
    if (!putFile(file, bytes) || !putFile(oneLine, first))
        fail("cannot write the file of empty lines");
    bytes = {};
    (void)timeLoadLimit(file);

    bool met = true;
    {
        SilentPrompts prompts;
        OrbellixLevelMaker window(prompts);
        window.show();
        QCoreApplication::processEvents();
        prompts.next = file;
        clickIn(&window, "CmdChooseFile");
        ComponentDocument component(window.levelsBox()->size());
        const std::vector<Bench::Times> load = Bench::rounds(
                pairs, { [&] { return timeLoadLimit(file); },
                         [&] { return component.timeLoad(file); },
                         [&] { return timeLoad(window); } });
        if (prompts.warned)
            fail("Load of the empty lines failed");
        const QByteArray name = "Load, " + QByteArray::number(mib) + " MiB of empty lines";
        met &= Bench::row(name.constData(), lines, "Load's limit", { load[2], load[0] },
                          { 1.5 });
        met &= Bench::row(name.constData(), lines, "the component's own document of the bytes",
                          { load[2], load[1] }, { 1.2 });
    }
    Bench::Pairs memory;
    const std::vector<Bench::Times> peaks = Bench::rounds(
            pairs, { [&] { return Bench::mustRun({ u"--load"_s, oneLine }).peakMiB; },
                     [&] { return Bench::mustRun({ u"--load"_s, file }).peakMiB; } });
    for (size_t i = 0; i < peaks[0].size(); ++i) {
        memory.command.push_back(peaks[1][i] - peaks[0][i]);
        memory.floor.push_back(fileMiB);
    }
    const QByteArray name =
            "peak memory of Load, " + QByteArray::number(mib) + " MiB of empty lines";
    met &= Bench::row(name.constData(), lines, "the file's size (peak above a one-line Load)",
                      memory, { 4.0 }, "Mi");
    return met;
}

// One line of many level lines joined by LF alone (as the game reads it, one
// line), against the same bytes with CR LF: Load against Load, and a letter
// typed at the end of the long line against one typed at the end of a short
// text.
bool measureLongLine(const QTemporaryDir &dir, const QStringList &arguments)
{
    const int count = Bench::intOption(arguments, u"--long-line"_s, 100'000);
    const int pairs = Bench::pairsFor(arguments, 0);
    const QByteArray levels = Bench::levelLines(count).join(u'\n').toLatin1();
    QByteArray crlf = levels;
    crlf.replace('\n', "\r\n");
    const QString lfFile = dir.filePath(u"long-line.obx"_s);
    const QString crlfFile = dir.filePath(u"long-line-crlf.obx"_s);
    if (!putFile(lfFile, scenarioHead() + levels) || !putFile(crlfFile, scenarioHead() + crlf))
        fail("cannot write the files of one long line");
    const QByteArray mib = QByteArray::number(double(levels.size()) / (1 << 20), 'f', 1);

    SilentPrompts lfPrompts;
    OrbellixLevelMaker lfWindow(lfPrompts);
    SilentPrompts crlfPrompts;
    OrbellixLevelMaker crlfWindow(crlfPrompts);
    lfWindow.show();
    crlfWindow.show();
    QCoreApplication::processEvents();
    lfPrompts.next = lfFile;
    clickIn(&lfWindow, "CmdChooseFile");
    crlfPrompts.next = crlfFile;
    clickIn(&crlfWindow, "CmdChooseFile");
    const Bench::Pairs load = Bench::interleaved(
            pairs, [&] { return timeLoad(lfWindow); }, [&] { return timeLoad(crlfWindow); });
    if (lfPrompts.warned || crlfPrompts.warned)
        fail("Load of one long line failed");
    const QByteArray name = "Load, one line of " + mib + " MB (LF)";
    bool met = Bench::row(name.constData(), 1, "Load of the same bytes with CR LF", load, { 2.0 });

    SilentPrompts shortPrompts;
    OrbellixLevelMaker shortWindow(shortPrompts);
    shortWindow.show();
    shortWindow.levelsBox()->setValue(Bench::levelLines(50).join(u"\r\n"_s));
    QWidget *box = focusedBox(lfWindow);
    QWidget *shortBox = focusedBox(shortWindow);
    const auto typeAtEnd = [](QWidget *target) {
        pressKey(target, Qt::Key_End, Qt::ControlModifier);
        target->repaint();
        QCoreApplication::processEvents();
        const double ms = Bench::timeMs([&] {
            pressKey(target, Qt::Key_X, Qt::NoModifier, u"x"_s);
            target->repaint();
            QCoreApplication::processEvents();
        });
        pressKey(target, Qt::Key_Backspace, Qt::NoModifier);
        target->repaint();
        QCoreApplication::processEvents();
        return ms;
    };
    const Bench::Pairs typed = Bench::interleaved(
            pairs, [&] { return typeAtEnd(box); }, [&] { return typeAtEnd(shortBox); });
    const QByteArray keyName = "a letter typed in one line of " + mib + " MB";
    met &= Bench::row(keyName.constData(), 1, "the same at the end of a short line", typed,
                      { 2.0 });
    return met;
}

// What a screen reader asks on each event it hears: the text an insertion
// or removal carries, the caret, and the line around it (to speak it).
int heardEvents = 0;
void screenReader(QAccessibleEvent *event)
{
    QAccessibleInterface *accessible = event->accessibleInterface();
    QAccessibleTextInterface *text = accessible ? accessible->textInterface() : nullptr;
    if (!text)
        return;
    QString heard;
    if (event->type() == QAccessible::TextInserted)
        heard = static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
    else if (event->type() == QAccessible::TextRemoved)
        heard = static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved();
    else if (event->type() != QAccessible::TextCaretMoved)
        return;
    ++heardEvents;
    int start = 0;
    int end = 0;
    heard += text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end);
    (void)text->characterCount();
}

// A letter typed at the end, and Ctrl+End from the start, in a loaded text
// and in one of 50 lines, with assistive technology listening; prints
// "typed <50 lines ms> <loaded ms>" and "end <50 lines ms> <loaded ms>" for
// each pair. Runs under an accessibility bus (WithAccessibility.sh).
int typeWhileListened(int argc, char **argv, const QString &path, int pairs)
{
    QApplication app(argc, argv);
    ProgramStart::setUpApplication();
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!QAccessible::isActive())
        return 3;
    QAccessible::installUpdateHandler(screenReader);
    SilentPrompts prompts;
    OrbellixLevelMaker window(prompts);
    loadShown(window, prompts, path);
    if (prompts.warned)
        return 1;
    SilentPrompts shortPrompts;
    OrbellixLevelMaker shortWindow(shortPrompts);
    shortWindow.show();
    shortWindow.levelsBox()->setValue(Bench::levelLines(50).join(u"\r\n"_s));
    QWidget *box = focusedBox(window);
    QWidget *shortBox = focusedBox(shortWindow);
    const auto settle = [](QWidget *target) {
        target->repaint();
        QCoreApplication::processEvents();
    };
    const auto typeAtEnd = [&](QWidget *target) {
        pressKey(target, Qt::Key_End, Qt::ControlModifier);
        settle(target);
        const double ms = Bench::timeMs([&] {
            pressKey(target, Qt::Key_X, Qt::NoModifier, u"x"_s);
            settle(target);
        });
        pressKey(target, Qt::Key_Backspace, Qt::NoModifier);
        settle(target);
        return ms;
    };
    const auto toEnd = [&](QWidget *target) {
        pressKey(target, Qt::Key_Home, Qt::ControlModifier);
        settle(target);
        return Bench::timeMs([&] {
            pressKey(target, Qt::Key_End, Qt::ControlModifier);
            settle(target);
        });
    };
    const Bench::Pairs typed = Bench::interleaved(
            pairs, [&] { return typeAtEnd(box); }, [&] { return typeAtEnd(shortBox); });
    const Bench::Pairs end = Bench::interleaved(
            pairs, [&] { return toEnd(box); }, [&] { return toEnd(shortBox); });
    if (heardEvents == 0)
        return 4; // nothing listened: the figures would mean nothing
    for (size_t i = 0; i < typed.command.size(); ++i)
        std::printf("typed %f %f\nend %f %f\n", typed.floor[i], typed.command[i], end.floor[i],
                    end.command[i]);
    std::fflush(stdout);
    return 0;
}

// Keys with assistive technology listening, at the largest size of the run
// against a text of 50 lines, in a child under a D-Bus session of its own
// with the accessibility bus (on X: only there does Qt speak to the bus).
bool measureAccessibility(const QTemporaryDir &dir, const QStringList &arguments)
{
    const int lines = Bench::sizesFrom(arguments).constLast();
    const int pairs = Bench::pairsFor(arguments, lines);
    const QString file = dir.filePath(u"listened-%1.obx"_s.arg(lines));
    if (!putFile(file, scenarioHead() + Bench::levelLines(lines).join(u"\r\n"_s).toLatin1()))
        fail("cannot write the scenario");
    const QByteArray name = "a key typed at the end, AT listening";
    const QByteArray endName = "Ctrl+End, AT listening";
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("%-44s %10d  not measured: no X display for the accessibility bus\n",
                    name.constData(), lines);
        return true;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(u"sh"_s, { QStringLiteral(ORBELLIX_WITH_ACCESSIBILITY),
                           QCoreApplication::applicationFilePath(), u"--listened"_s, file,
                           QString::number(pairs) });
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit
        || child.exitCode() != 0) {
        // 77: the accessibility bus is not installed (at-spi2-core).
        if (child.exitCode() == 77) {
            std::printf("%-44s %10d  not measured: no accessibility bus\n", name.constData(),
                        lines);
            return true;
        }
        std::fprintf(stderr, "the listened child failed (exit status %d)\n", child.exitCode());
        std::exit(1);
    }
    Bench::Pairs typed;
    Bench::Pairs end;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 3)
            continue;
        Bench::Pairs *pairsOf = fields[0] == "typed" ? &typed : fields[0] == "end" ? &end : nullptr;
        if (pairsOf) {
            pairsOf->floor.push_back(fields[1].toDouble());
            pairsOf->command.push_back(fields[2].toDouble());
        }
    }
    if (typed.command.empty() || end.command.empty())
        fail("the listened child reported nothing");
    bool met = Bench::row(name.constData(), lines, "the same on a text of 50 lines", typed, { 2.0 });
    met &= Bench::row(endName.constData(), lines, "the same on a text of 50 lines", end, { 2.0 });
    return met;
}

} // namespace

int main(int argc, char *argv[])
{
    Platforms platforms;
    platforms.run = qgetenv("QT_QPA_PLATFORM");
    const bool platformGiven = !platforms.run.isEmpty();
    if (!platformGiven) {
        platforms.run = "offscreen";
        qputenv("QT_QPA_PLATFORM", platforms.run);
    }
    platforms.selection = qEnvironmentVariableIsEmpty("DISPLAY") ? platforms.run : "xcb"_ba;
    // Qt warns once per process without it; the children would repeat it.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QByteArray runtime = "/tmp/runtime-" + QByteArray::number(getuid());
        mkdir(runtime.constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const QString argument = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString third = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    if (mode == u"--start-editor")
        return startEditor(argc, argv);
    if (mode == u"--start-label")
        return startLabel(argc, argv);
    if (mode == u"--start-plain")
        return startPlainWidgets(argc, argv);
    if (mode == u"--load")
        return loadInEditor(argc, argv, argument);
    if (mode == u"--bare")
        return loadBare(argc, argv, argument, third);
    if (mode == u"--select-all")
        return selectAllInEditor(argc, argv, argument, third.toInt());
    if (mode == u"--listened")
        return typeWhileListened(argc, argv, argument, third.toInt());

#ifdef ORBELLIX_HAVE_XCB
    // The children come and go on the X server one after another. Held open
    // here, the server has a client throughout: one started without -noreset
    // (xvfb-run's) resets whenever its last client leaves, and refuses
    // whoever connects meanwhile.
    xcb_connection_t *const held =
            qEnvironmentVariableIsEmpty("DISPLAY") ? nullptr : xcb_connect(nullptr, nullptr);
    const auto release = qScopeGuard([held] {
        if (held)
            xcb_disconnect(held);
    });
#endif
    QApplication app(argc, argv);
    // As the program sets itself up: without the levels box's own
    // accessibility the component's would count every caret move.
    ProgramStart::setUpApplication();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QStringList arguments = QCoreApplication::arguments();
    std::printf("Medians of pairs (or rounds) run in turn; ratio = the median of the per-pair "
                "ratios command / floor; memory in MiB of whole processes.\n");
    bool met = Bench::measureSizes(arguments, [&](int lines) {
        return measureSize(lines, dir, arguments, platforms);
    });
    met &= measureControls(dir, arguments);
    met &= measureEmptyLines(dir, arguments);
    met &= measureLongLine(dir, arguments);
    met &= measureAccessibility(dir, arguments);

    // All start on the platform of this run: offscreen unless the caller chose one.
    const std::vector<Bench::Times> startUp = Bench::rounds(
            Bench::intOption(arguments, u"--pairs"_s, 11),
            { [&] { return Bench::mustRun({ u"--start-editor"_s }).ms; },
              [&] { return Bench::mustRun({ u"--start-label"_s }).ms; },
              [&] { return Bench::mustRun({ u"--start-plain"_s }).ms; } });
    const QByteArray floorText = "a QMainWindow with one label, on "_ba + platforms.run;
    met &= Bench::row("start-up to the first paint", 0, floorText.constData(),
                      { startUp[0], startUp[1] }, { 1.1 });
    const QByteArray plainText = "the same controls as plain Qt widgets, on "_ba + platforms.run;
    met &= Bench::row("start-up to the first paint", 0, plainText.constData(),
                      { startUp[0], startUp[2] }, { 1.1 });
    std::printf("\n%s\n", met ? "every goal met" : "some goals missed");
    return 0;
}
