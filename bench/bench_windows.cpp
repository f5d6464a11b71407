// Figures for the editor's windows on large scenarios, each command measured
// in the same run against its floor (what Qt itself needs for the same work)
// or its limit (what the machine needs to read and decode, or encode and
// durably write, the file's bytes): Load, Build, the peak memory of a process
// that Loads, select-all, Add This Level, Add Ball List File, a line of
// control characters, a file of empty lines and start-up. Not a test: it
// prints a table and checks nothing. Run again as a child of itself for
// whole-process figures.
//
// Usage: bench_windows [--sizes 1000,100000,1000000] [--pairs N]
//                      [--controls 20000] [--empty-mib 20]
#include "BenchTable.h"
#include "EditorStyle.h"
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
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_windows: %s\n", what);
    std::exit(1);
}

// Windows-1252 for 0x80 to 0x9F, written out here so that the limit owes
// nothing to the codec it is the limit of; the five bytes it leaves undefined
// are the C1 controls of the same code.
constexpr char16_t highBytes[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const std::array<char16_t, 256> &decodeTable()
{
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[size_t(b)] = b >= 0x80 && b < 0xA0 ? highBytes[b - 0x80] : char16_t(b);
        return t;
    }();
    return table;
}

// Load's limit: the file read from the page cache in one read() and decoded
// in a tight loop of table look-ups.
QString readAndDecode(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        fail("cannot open the file of the limit");
    QByteArray bytes(qsizetype(info.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (got <= 0)
            fail("cannot read the file of the limit");
        done += got;
    }
    ::close(fd);
    const std::array<char16_t, 256> &table = decodeTable();
    QString text(bytes.size(), Qt::Uninitialized);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = table[in[i]];
    return text;
}

void writeAll(int fd, QByteArrayView bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put <= 0)
            fail("cannot write the file of the limit");
        done += put;
    }
}

// Build's limit: the text encoded in a tight loop into a buffer that is
// reused, written to a new file beside the target as the buffer fills,
// fsynced, renamed onto the target, and the folder fsynced so that the
// rename is durable too.
void encodeAndReplace(const QString &text, const QString &target)
{
    const QByteArray path = QFile::encodeName(target);
    const QByteArray temporary = path + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create the file of the limit");
    constexpr qsizetype pieceSize = 1 << 20;
    static QByteArray piece(pieceSize, Qt::Uninitialized);
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype start = 0; start < text.size(); start += pieceSize) {
        const qsizetype n = std::min(pieceSize, text.size() - start);
        char *out = piece.data();
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = in[start + i];
            if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
                out[i] = char(c);
                continue;
            }
            const char16_t *at = std::find(std::begin(highBytes), std::end(highBytes), c);
            if (at == std::end(highBytes))
                fail("a character that Windows-1252 cannot store");
            out[i] = char(0x80 + (at - highBytes));
        }
        writeAll(fd, piece.first(n));
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0
        || ::rename(temporary.constData(), path.constData()) != 0)
        fail("cannot replace the file of the limit");
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        fail("cannot fsync the folder of the limit");
    ::close(dir);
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
    applyEditorStyle();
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
    applyEditorStyle();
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
            [&] { return Bench::timeMs([&] { (void)readAndDecode(path); }); });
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

bool measureSize(int lines, const QTemporaryDir &dir, const QStringList &arguments,
                 const Platforms &platforms)
{
    const int pairs = Bench::pairsFor(arguments, lines);
    bool met = true;
    const QStringList levels = Bench::levelLines(lines);
    const QString file = dir.filePath(u"scenario-%1.obx"_s.arg(lines));
    if (!putFile(file, scenarioHead() + levels.join(u"\r\n"_s).toLatin1() + "\r\n"))
        fail("cannot write the scenario");
    const QByteArray loaded = fileBytes(file);
    const QString fileText = readAndDecode(file); // also puts the file in the page cache
    const QString documentText = levels.join(u'\n');

    SilentPrompts prompts;
    OrbellixLevelMaker window(prompts);
    window.show();
    QPlainTextEdit floorEdit;
    setUpFloorEdit(floorEdit);
    QCoreApplication::processEvents();

    // Load against its floor and its limit, all three in the same rounds.
    prompts.next = file;
    clickIn(&window, "CmdChooseFile");
    const std::vector<Bench::Times> load = Bench::rounds(
            pairs,
            { [&] { return Bench::timeMs([&] { (void)readAndDecode(file); }); },
              [&] {
                  return Bench::timeMs([&] {
                      floorEdit.setPlainText(documentText);
                      floorEdit.repaint();
                  });
              },
              [&] { return timeLoad(window); } });
    if (prompts.warned)
        fail("Load failed"); // its figures would mean nothing
    Bench::limitRow("Load's limit", lines, "read from the page cache, decode 1252", load[0]);
    met &= Bench::row("Load", lines, "QPlainTextEdit::setPlainText", { load[2], load[1] },
                      from100k(lines, 0.3));
    met &= Bench::row("Load", lines, "Load's limit", { load[2], load[0] }, from100k(lines, 2.5));

    const QString built = dir.filePath(u"built.obx"_s);
    const QString limitFile = dir.filePath(u"limit.obx"_s);
    prompts.next = built;
    clickIn(&window, "CmdChooseFile");
    const Bench::Pairs build = Bench::interleaved(
            pairs, [&] { return Bench::timeMs([&] { clickIn(&window, "CmdBuild"); }); },
            [&] { return Bench::timeMs([&] { encodeAndReplace(fileText, limitFile); }); });
    if (prompts.warned)
        fail("Build failed");
    if (fileBytes(built) != loaded || fileBytes(limitFile) != loaded)
        fail("Build or its limit did not write back the loaded file");
    Bench::limitRow("Build's limit", lines, "encode 1252, write, fsync, rename, fsync dir",
                    build.floor);
    met &= Bench::row("Build", lines, "Build's limit", build, from100k(lines, 1.3));

    const QSize windowSize = window.size();
    const QString sizeArgument = u"%1x%2"_s.arg(windowSize.width()).arg(windowSize.height());
    const QByteArray memoryFloor = "a " + QByteArray::number(windowSize.width()) + "x"
            + QByteArray::number(windowSize.height()) + " window, setPlainText";
    const Bench::Pairs memory = Bench::interleaved(
            pairs, [&] { return Bench::mustRun({ u"--load"_s, file }).peakMiB; },
            [&] { return Bench::mustRun({ u"--bare"_s, file, sizeArgument }).peakMiB; });
    // Small files show the fixed costs of the two programs, large ones the text.
    met &= Bench::row("peak memory of a Loading process", lines, memoryFloor.constData(), memory,
                      { lines >= 100'000 ? 0.6 : 1.1 }, "Mi");

    // Select-all in a child of its own, on X where there is one.
    {
        const Bench::ChildRun run =
                Bench::mustRun({ u"--select-all"_s, file, QString::number(pairs) },
                               environmentOn(platforms.selection));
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
        const QByteArray name = "select-all (Ctrl+A), on " + platforms.selection;
        met &= Bench::row(name.constData(), lines, "Load's limit", select,
                          { lines >= 1'000'000 ? 0.05 : 0 });
    }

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
    (void)readAndDecode(file);

    bool met = true;
    {
        SilentPrompts prompts;
        OrbellixLevelMaker window(prompts);
        window.show();
        QCoreApplication::processEvents();
        prompts.next = file;
        clickIn(&window, "CmdChooseFile");
        const Bench::Pairs load = Bench::interleaved(
                pairs, [&] { return timeLoad(window); },
                [&] { return Bench::timeMs([&] { (void)readAndDecode(file); }); });
        if (prompts.warned)
            fail("Load of the empty lines failed");
        const QByteArray name = "Load, " + QByteArray::number(mib) + " MiB of empty lines";
        met &= Bench::row(name.constData(), lines, "Load's limit", load, { 3.0 });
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
    if (mode == u"--load")
        return loadInEditor(argc, argv, argument);
    if (mode == u"--bare")
        return loadBare(argc, argv, argument, third);
    if (mode == u"--select-all")
        return selectAllInEditor(argc, argv, argument, third.toInt());
    if (mode == u"--listened")
        return typeWhileListened(argc, argv, argument, third.toInt());

    QApplication app(argc, argv);
    applyEditorStyle();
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
    met &= measureAccessibility(dir, arguments);

    // Both start on the platform of this run: offscreen unless the caller chose one.
    const Bench::Pairs startUp = Bench::interleaved(
            Bench::intOption(arguments, u"--pairs"_s, 11),
            [&] { return Bench::mustRun({ u"--start-editor"_s }).ms; },
            [&] { return Bench::mustRun({ u"--start-label"_s }).ms; });
    const QByteArray floorText = "a QMainWindow with one label, on "_ba + platforms.run;
    met &= Bench::row("start-up to the first paint", 0, floorText.constData(), startUp, { 1.1 });
    std::printf("\n%s\n", met ? "every goal met" : "some goals missed");
    return 0;
}
