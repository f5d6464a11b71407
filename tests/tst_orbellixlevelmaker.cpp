/*
 * Drives the level editor's main window as a user would, with key presses, clicks, pastes and
 * closes, and checks the boxes, the warnings and the bytes of the files built. The dialogs are
 * scripted: a test queues a file name or an answer on the fixture's prompts, clicks, then reads
 * back what was asked or warned. The fixture is started and stopped around each data row, with the
 * working directory moved into its temporary folder meanwhile. Many tests make a round trip, in
 * which a file is loaded, edited, undone and built again, and must come out byte for byte.
 */
#include "BoxText.h"
#include "CaptionFit.h"
#include "EditorFixture.h"
#include "EditorStyle.h"
#include "FocusName.h"
#include "FrameBox.h"
#include "FrmAboutLevel.h"
#include "FrmAddBall.h"
#include "FrmAddLevel.h"
#include "LabelledBy.h"
#include "LevelsBox.h"
#include "LineBox.h"
#include "OrbellixLevelMaker.h"
#include "PictureBox.h"
#include "ProgramStart.h"
#include "WrapButton.h"

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

// The levels box as the tests reach into it, in characters (UTF-16 units of
// its text); the editor component counts in UTF-8 bytes.
namespace Levels {

// The number-typed parameters pick the SendScintilla overload that takes numbers, even where a
// caller passes a literal 0, which could also convert to a pointer. Messages with a string
// argument go to the editor directly, as insert() does.
long send(LevelsBox *box, unsigned int message, unsigned long wParam = 0, long lParam = 0)
{
    return box->editor()->SendScintilla(message, wParam, lParam);
}

long bytePosition(LevelsBox *box, int characters)
{
    return send(box, QsciScintillaBase::SCI_POSITIONRELATIVE, 0, characters);
}

// Selects from anchor to position, the caret at position.
void select(LevelsBox *box, int anchor, int position)
{
    // SCI_SETSEL takes the anchor first and the caret second, so equal arguments just place the
    // caret with nothing selected.
    send(box, QsciScintillaBase::SCI_SETSEL, bytePosition(box, anchor),
         bytePosition(box, position));
}

// The inverse of bytePosition(): the characters between byte 0 and the caret's byte, so that tests
// can compare it with the positions they pass to select().
int caret(LevelsBox *box)
{
    return int(send(box, QsciScintillaBase::SCI_COUNTCHARACTERS, 0,
                    send(box, QsciScintillaBase::SCI_GETCURRENTPOS)));
}

// The box's own text, as it holds it.
QString text(LevelsBox *box)
{
    // Converts the value again instead of asking the component, so that mid(position, 1) picks the
    // character at a position as select() counts it.
    return BoxText::toLevelsBox(box->value());
}

// Replaces the selection with a value, as a paste of it would.
void insert(LevelsBox *box, const QString &value)
{
    // The UTF-8 temporary lives until the end of the full expression, so its pointer holds for the
    // whole call. The message reads up to the first zero byte, so nothing after one would arrive.
    box->editor()->SendScintilla(QsciScintillaBase::SCI_REPLACESEL,
                                 BoxText::intoLevelsBox(value).toUtf8().constData());
}

// The component's own count of lines. Scintilla starts a new line at a CR, an LF or a CR LF, so a
// lone CR or LF that belongs inside a line must be held as some other character for this count to
// come out right.
int lineCount(LevelsBox *box)
{
    return int(send(box, QsciScintillaBase::SCI_GETLINECOUNT));
}

// Tells whether the undo history has a step left; after a Load it should not.
bool canUndo(LevelsBox *box)
{
    return send(box, QsciScintillaBase::SCI_CANUNDO) != 0;
}

} // namespace Levels

// Each private slot is a test, and QTest runs X() once for each row that X_data() adds, so the
// names of such a pair must match. The helpers further down are no slots and are not run by
// themselves.
class TestOrbellixLevelMaker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs again before every data row, not just once for each test function, so no row sees what
    // an earlier one typed or chose.
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void windowAndFocus();
    void captionsFit();
    void themeLeavesFixedLook();

    void buildBeforeChooseFileWritesStartUpFile();
    void chooseFile_data();
    void chooseFile();
    void loadReplacesWhatWasTyped();
    void failuresWarnAndChangeNothing_data();
    void failuresWarnAndChangeNothing();
    void exitQuestion_data();
    void exitQuestion();
    void exitEndsTheEventLoop_data();
    void exitEndsTheEventLoop();
    void keysPressFocusedButton_data();
    void keysPressFocusedButton();
    void enterAndEscInBoxesStartNothing();
    void minimisedWindowComesBack_data();
    void minimisedWindowComesBack();
    void accessibleNames();
    void boxEdgesShowUnderAnyPalette_data();
    void boxEdgesShowUnderAnyPalette();

    void pasteFlattensLineBreaks_data();
    void pasteFlattensLineBreaks();
    void pasteLeavesCursorAfterPastedText_data();
    void pasteLeavesCursorAfterPastedText();
    void boxesKeepEveryByte();
    void typedPicturesAreRefused_data();
    void typedPicturesAreRefused();
    void filePicturesSurviveEditing_data();
    void filePicturesSurviveEditing();
    void pictureTypedWhereOneWasDeleted_data();
    void pictureTypedWhereOneWasDeleted();
    void copiedPicturesKeepTheirControls();
    void refusalCountsLinesAsTheBoxShowsThem();
    void busyCursorIsBackAfterCommands();
    void loadShowsTheStartOfTheText();

private:
    // Finds a control of the main window by its object name. LineBox and LevelsBox have no
    // meta-object of their own, so the search matches them by a base class's: T must be the class
    // the named control really has. A missing control gives null and a line in the log, because
    // QVERIFY cannot be used in a function that returns a value.
    template<typename T = QWidget>
    T *control(const char *name) const
    {
        T *found = m_editor.main().findChild<T *>(QLatin1StringView(name));
        if (!found)
            qWarning("no control %s", name);
        return found;
    }
    // Reaches the buttons of the main window only; those of the secondary windows have to be
    // looked for in their own window.
    void click(const char *button) { clickButton(&m_editor.main(), button); }
    // A path in the fixture's temporary folder, whether or not such a file exists.
    QString path(const char *name) const
    {
        return m_editor.dir().filePath(QLatin1StringView(name));
    }
    // Makes the named file the one Load and Build work on.
    void chooseFile(const QString &fileName);
    QByteArray loadControlsFile();
    QByteArray buildToFile(const QString &name);

    // Owns the window under test, its scripted prompts and the temporary folder; init() starts it
    // and cleanup() stops it.
    EditorFixture m_editor;
    // The working directory from before init(), which cleanup() goes back to.
    QString m_oldCurrent;
};

// Runs once, before any window exists, so that every window of the tests is made with the
// program's own look.
void TestOrbellixLevelMaker::initTestCase()
{
    // The program's look and hooks, as main() sets them.
    ProgramStart::setUpApplication();
}

// The start-up file name is relative: Build writes into the temporary folder.
void TestOrbellixLevelMaker::init()
{
    // Has to succeed first: the folder that the next lines move into is the fixture's.
    QVERIFY(m_editor.start());
    m_oldCurrent = QDir::currentPath();
    QDir::setCurrent(m_editor.dir().path());
}

// Leaves the temporary folder before the fixture stops, so the process does not stand in that
// folder while it is being taken down, and later relative names do not resolve there.
void TestOrbellixLevelMaker::cleanup()
{
    QDir::setCurrent(m_oldCurrent);
    m_editor.stop();
}

// The name is queued before the click, because the prompt is answered while the click is handled.
// An empty name is allowed and leaves the editor without a file. A failed comparison here is
// recorded but returns only from this helper, so the calling test still goes on.
void TestOrbellixLevelMaker::chooseFile(const QString &fileName)
{
    m_editor.prompts().fileNames.push_back(fileName);
    click("CmdChooseFile");
    QCOMPARE(m_editor.main().scenarioFile(), fileName);
}

// The toolkit's own box classes carry no meta-object of their own.
static QString kindOf(QWidget *widget)
{
    // The casts come before the meta-object's class name, which for these classes would be that of
    // a base class. A widget that none of them matches, such as a QLabel or the PictureBox, is
    // named by its meta-object.
    if (dynamic_cast<FrameBox *>(widget))
        return u"FrameBox"_s;
    if (dynamic_cast<LineBox *>(widget))
        return u"LineBox"_s;
    if (dynamic_cast<LevelsBox *>(widget))
        return u"LevelsBox"_s;
    if (dynamic_cast<WrapButton *>(widget))
        return u"WrapButton"_s;
    return QString::fromLatin1(widget->metaObject()->className());
}

// One row for each control. A geometry is relative to the control's parent: TxtTitle at 64, 24 in
// Frame1, which is at 16, 120, lies at 80, 144 in the window.
void TestOrbellixLevelMaker::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // The control's name serves both as the row's name and as a column, so a failure says which
    // control is out of place.
    const auto row = [](const char *name, const char *kind, const char *parent, QRect geometry,
                        const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind)
                            << QString::fromLatin1(parent) << geometry << text;
    };
    row("Picture1", "PictureBox", "OrbellixLevelMaker", { 48, 8, 377, 105 }, {});
    row("Frame1", "FrameBox", "OrbellixLevelMaker", { 16, 120, 441, 145 }, u"Scenario Options"_s);
    row("LblWidth", "QLabel", "Frame1", { 8, 24, 73, 17 }, u"Title"_s);
    row("TxtTitle", "LineBox", "Frame1", { 64, 24, 121, 25 }, u"Title"_s);
    row("Label12", "QLabel", "Frame1", { 200, 24, 233, 25 }, u"The title of the scenario"_s);
    row("Label2", "QLabel", "Frame1", { 8, 56, 73, 17 }, u"Starting Lives"_s);
    row("TxtStartingLives", "LineBox", "Frame1", { 80, 56, 105, 25 }, u"3"_s);
    row("Label1", "QLabel", "Frame1", { 200, 56, 233, 25 }, u"The starting number of lives"_s);
    row("Label4", "QLabel", "Frame1", { 8, 88, 73, 17 }, u"Bonus Lives"_s);
    row("TxtBonusLives", "LineBox", "Frame1", { 80, 88, 305, 25 },
        u"500,1000,3000,10000,20000,60000"_s);
    // The space at the end of this caption is part of what is compared.
    row("Label3", "QLabel", "Frame1", { 8, 120, 361, 17 },
        u"The points at which a character is given a bonus life "_s);
    row("Frame2", "FrameBox", "OrbellixLevelMaker", { 16, 272, 441, 217 }, u"Levels"_s);
    row("TxtLevels", "LevelsBox", "Frame2", { 16, 16, 353, 193 }, {});
    row("CmdAddBall", "WrapButton", "Frame2", { 376, 40, 57, 33 }, u"Add Ball(s)"_s);
    row("CmdAddLevel", "WrapButton", "Frame2", { 376, 80, 57, 33 }, u"Add Level"_s);
    row("CmdAbout", "WrapButton", "OrbellixLevelMaker", { 24, 512, 73, 33 }, u"About"_s);
    row("CmdLoad", "WrapButton", "OrbellixLevelMaker", { 104, 512, 73, 33 }, u"Load"_s);
    row("CmdChooseFile", "WrapButton", "OrbellixLevelMaker", { 184, 512, 121, 33 },
        u"Choose File"_s);
    row("CmdBuild", "WrapButton", "OrbellixLevelMaker", { 312, 512, 73, 33 }, u"Build"_s);
    row("CmdExit", "WrapButton", "OrbellixLevelMaker", { 392, 512, 73, 33 }, u"Exit"_s);
}

void TestOrbellixLevelMaker::layout()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    // Looked up without control(), so that a missing widget fails the row before anything is read
    // from it.
    QWidget *widget = m_editor.main().findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(kindOf(widget), kind);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
    QVERIFY(widget->isVisible());

    // Stays empty for a widget with no text to show, such as the picture, and an empty string
    // equals the empty one in its row. Qt's own labels and buttons are told by qobject_cast, the
    // box classes by dynamic_cast, for the same reason as in kindOf().
    QString shown;
    if (auto *label = qobject_cast<QLabel *>(widget))
        shown = label->text();
    else if (auto *frame = dynamic_cast<FrameBox *>(widget))
        shown = frame->title();
    else if (auto *button = qobject_cast<QPushButton *>(widget))
        shown = button->text();
    else if (auto *box = dynamic_cast<LineBox *>(widget))
        shown = box->value();
    else if (auto *levels = dynamic_cast<LevelsBox *>(widget))
        shown = levels->value();
    QCOMPARE(shown, text);
    // With the frame and the picture ruled out, LineBox and LevelsBox are the kinds in the table
    // that still end in "Box".
    if (kind.endsWith(u"Box") && kind != u"FrameBox" && kind != u"PictureBox")
        QVERIFY2(!widget->accessibleName().isEmpty(), "text box without an accessible name");
}

// Checks the window's frame and the way the focus travels, which layout() does not see.
void TestOrbellixLevelMaker::windowAndFocus()
{
    QCOMPARE(m_editor.main().windowTitle(), u"Orbellix Level Maker"_s);
    QCOMPARE(m_editor.main().size(), QSize(483, 559));
    // Equal limits are what make the window's size fixed.
    QCOMPARE(m_editor.main().minimumSize(), m_editor.main().maximumSize());
    const Qt::WindowFlags flags = m_editor.main().windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!m_editor.main().windowIcon().isNull());
    QCOMPARE(m_editor.main().scenarioFile(), u"orbellix.obx"_s);

    // Exit has the focus at the start, so the order below is also counted from it.
    QCOMPARE(nameOrNone(m_editor.main().focusWidget()), u"CmdExit"_s);

    const QStringList expected = { u"CmdExit"_s,       u"CmdAbout"_s,      u"Picture1"_s,
                                   u"CmdChooseFile"_s, u"CmdBuild"_s,      u"TxtTitle"_s,
                                   u"TxtStartingLives"_s, u"TxtBonusLives"_s, u"TxtLevels"_s,
                                   u"CmdAddBall"_s,    u"CmdAddLevel"_s,   u"CmdLoad"_s };
    QStringList order;
    QWidget *const first = control("CmdExit");
    QVERIFY(first);
    QWidget *w = first;
    // The focus chain is a ring, so the walk stops when it is back at Exit, and the do loop lets
    // Exit itself be counted. The chain also runs through widgets that Tab passes over, such as
    // labels and frames; the TabFocus bit leaves those out.
    do {
        if (w->focusPolicy() & Qt::TabFocus && w->isVisible())
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != first);
    QCOMPARE(order, expected);

    // Tab from the last box really moves on, and Tab in the levels box leaves it.
    control("TxtLevels")->setFocus();
    // The chain alone does not show this: a text editor may take Tab as a character, and then the
    // focus would stay where it is.
    QTest::keyClick(control("TxtLevels"), Qt::Key_Tab);
    QCOMPARE(focusName(), u"CmdAddBall"_s);
}

void TestOrbellixLevelMaker::captionsFit()
{
    // Compared with an empty list instead of tested for emptiness, so that a failure prints the
    // captions that are cut.
    QCOMPARE(cutCaptions(&m_editor.main()), QStringList());
}

// What a platform theme may do once the program runs (one sets its own font,
// a dark one its palette): the windows keep their fonts and every caption
// still fits; the About window keeps its colours, the others follow.
void TestOrbellixLevelMaker::themeLeavesFixedLook()
{
    OrbellixLevelMaker &main = m_editor.main();
    // About has to stay last, since constLast() below picks it out for its colours.
    const QList<QWidget *> windows { &main,
                                     showWindow(main, u"CmdAddLevel", main.addLevelWindow()),
                                     showWindow(main, u"CmdAddBall", main.addBallWindow()),
                                     showWindow(main, u"CmdAbout", main.aboutWindow()) };
    // Comes before look() and cutCaptions(), which use each window without asking whether it is
    // there.
    QVERIFY(!windows.contains(nullptr));
    QWidget *about = windows.constLast();
    // Gives one line for each control, with its name and font and, in the About window, four of
    // its colours. Two such lists are equal only if nothing in them has changed; the colours of
    // the other windows are left out because those are meant to follow the theme.
    const auto look = [&windows, about] {
        QStringList seen;
        for (QWidget *window : windows) {
            // findChildren() does not give the window itself, so it is added by hand.
            QList<QWidget *> controls = window->findChildren<QWidget *>();
            controls.append(window);
            for (QWidget *control : std::as_const(controls)) {
                QString entry = control->objectName() + u' ' + control->font().toString();
                if (control->window() == about) {
                    for (const auto role : { QPalette::Window, QPalette::WindowText,
                                             QPalette::Button, QPalette::ButtonText })
                        entry += u' ' + control->palette().color(role).name();
                }
                seen.append(entry);
            }
        }
        return seen;
    };
    const QStringList before = look();

    const QFont appFont = QApplication::font();
    const QPalette appPalette = QApplication::palette();
    // Font and palette belong to the whole application: without this guard, which also runs when a
    // check fails, the tests that follow would start with the theme's look.
    const auto restore = qScopeGuard([&] {
        QApplication::setFont(appFont);
        QApplication::setPalette(appPalette);
    });
    // Large, bold and italic, so that a control that did take the theme's font would differ in
    // look() and could well outgrow its caption's place.
    QFont themeFont(u"DejaVu Serif"_s, 16);
    themeFont.setBold(true);
    themeFont.setItalic(true);
    const QColor darkGrey(45, 45, 45);
    QApplication::setFont(themeFont);
    // The first colour is for buttons, the second for window backgrounds.
    QApplication::setPalette(QPalette(Qt::white, darkGrey));

    // Waits until the main window has taken the dark background. It shows that the theme has
    // arrived; without it the comparison below could pass because nothing had changed yet.
    QTRY_COMPARE(main.palette().color(QPalette::Window), darkGrey);
    QCOMPARE(look(), before);
    for (QWidget *window : windows)
        QVERIFY2(cutCaptions(window).isEmpty(), qPrintable(cutCaptions(window).join(u"; ")));
}

// No file is chosen here, so Build uses the relative start-up name, which init() has made resolve
// into the temporary folder.
void TestOrbellixLevelMaker::buildBeforeChooseFileWritesStartUpFile()
{
    click("CmdBuild");
    QVERIFY(m_editor.prompts().warnings.isEmpty());
    const QByteArray expected = "Title\r\n3\r\n500,1000,3000,10000,20000,60000\r\n\r\n"_ba;
    // The lines take 7, 3, 33 and 2 bytes with their CR LF; the last is the empty levels box,
    // which still gives a line of its own.
    QCOMPARE(expected.size(), 45);
    QCOMPARE(fileBytes(path("orbellix.obx")), expected);
}

void TestOrbellixLevelMaker::chooseFile_data()
{
    QTest::addColumn<bool>("cancelSecond");
    QTest::newRow("chosen twice") << false;
    QTest::newRow("cancelled the second time") << true;
}

void TestOrbellixLevelMaker::chooseFile()
{
    QFETCH(bool, cancelSecond);
    const QString first = m_editor.writeFile(u"first.obx"_s, "old contents");
    chooseFile(first);
    // Choosing writes nothing.
    QCOMPARE(fileBytes(first), "old contents"_ba);
    // Neither is the start-up file written on the way to the chosen one.
    QVERIFY(!QFile::exists(path("orbellix.obx")));

    const QString second = path("second.obxf");
    // An empty optional is the scripted form of Cancel, after which the first name must stay in
    // force.
    m_editor.prompts().fileNames.push_back(cancelSecond ? std::optional<QString>() : second);
    click("CmdChooseFile");
    QCOMPARE(m_editor.main().scenarioFile(), cancelSecond ? first : second);

    // One request came from chooseFile() above and one from the click; the second is where a
    // remembered name can show.
    QCOMPARE(m_editor.prompts().fileRequests.size(), 2);
    const auto &request = m_editor.prompts().fileRequests.at(1);
    QCOMPARE(request.mode, FileDialogMode::Save);
    QCOMPARE(request.filters,
             QStringList({ u"Orbellix Level Files (*.obx) (*.obx *.obxf)"_s,
                           u"All Files (*.*) (*)"_s }));
    const auto &firstRequest = m_editor.prompts().fileRequests.at(0);
    QCOMPARE(firstRequest.initialName, QString()); // first use: no name
    QCOMPARE(request.initialName, first); // remembers what it yielded

    // Build overwrites the chosen file without asking.
    click("CmdBuild");
    QVERIFY(m_editor.prompts().questions.isEmpty());
    // The cancelled row builds into the first file, the other into the second; both must now begin
    // with the title line instead of what was there or missing before.
    QVERIFY(fileBytes(m_editor.main().scenarioFile()).startsWith("Title\r\n"));
}

void TestOrbellixLevelMaker::loadReplacesWhatWasTyped()
{
    // The first three lines go to the title, the starting lives and the bonus lives, and the rest
    // to the levels box. The empty line in front of "L a" and the last CR LF do not show there,
    // while the empty line between the levels does, as the expected state has it.
    const QString file = m_editor.writeFile(u"s.obx"_s,
                                            "My title\r\n5\r\n100\r\n\r\nL a\r\n\r\nB 1,2,3,4,5\r\n");
    chooseFile(file);
    // Typed into two boxes first, so that a Load which added to the old text instead of replacing
    // it would be found out.
    QTest::keyClicks(control("TxtLevels"), u"typed before"_s);
    QTest::keyClicks(control("TxtTitle"), u"xyz"_s);
    click("CmdLoad");
    QVERIFY(m_editor.prompts().warnings.isEmpty());
    const ScenarioState expected{ u"My title"_s, u"5"_s, u"100"_s, u"L a\r\n\r\nB 1,2,3,4,5"_s };
    QCOMPARE(m_editor.main().state(), expected);
    // The Add Level window now exists, hidden, for the prefill.
    QVERIFY(m_editor.main().addLevelWindow().existing());
    QVERIFY(!m_editor.main().addLevelWindow().existing()->isVisible());
}

// Each row is a command that cannot succeed. Empty contents mean that no file is made, and an
// empty target that the editor is given no file name at all.
void TestOrbellixLevelMaker::failuresWarnAndChangeNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target"); // relative to the temporary folder
    QTest::addColumn<QByteArray>("contents"); // of an existing target, if any
    QTest::addColumn<QString>("typed"); // into the levels box before the command
    QTest::addColumn<QString>("refused"); // the code of a character the command refuses

    QTest::newRow("load a missing file") << u"CmdLoad"_s << u"missing.obx"_s << QByteArray()
                                         << QString() << QString();
    QTest::newRow("load a folder") << u"CmdLoad"_s << u"folder"_s << QByteArray() << QString()
                                   << QString();
    // A scenario needs its three option lines before the levels, and here there are two.
    QTest::newRow("load a two-line file") << u"CmdLoad"_s << u"short.obx"_s << "a\r\nb\r\n"_ba
                                          << QString() << QString();
    // Four lines to a reader that splits at LF, but a line here ends with CR LF, so this is one
    // unfinished line.
    QTest::newRow("load an LF-only file") << u"CmdLoad"_s << u"unix.obx"_s
                                          << "a\nb\nc\nd\n"_ba << QString() << QString();
    QTest::newRow("load with no file name") << u"CmdLoad"_s << QString() << QByteArray()
                                            << QString() << QString();
    QTest::newRow("build into a folder") << u"CmdBuild"_s << u"folder"_s << QByteArray()
                                         << QString() << QString();
    QTest::newRow("build into a missing folder") << u"CmdBuild"_s << u"nowhere/s.obx"_s
                                                 << QByteArray() << QString() << QString();
    QTest::newRow("build with no file name") << u"CmdBuild"_s << QString() << QByteArray()
                                             << QString() << QString();
    QTest::newRow("build a character 1252 lacks")
            << u"CmdBuild"_s << u"kept.obx"_s << "old\r\nfile\r\nkept\r\n"_ba
            << u"arrow \u2192"_s << u"U+2192"_s;
}

void TestOrbellixLevelMaker::failuresWarnAndChangeNothing()
{
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QByteArray, contents);
    QFETCH(QString, typed);
    QFETCH(QString, refused);

    // Made for every row, though only the rows that load or build a folder use it.
    QDir(m_editor.dir().path()).mkdir(u"folder"_s);
    const QString file = target.isEmpty() ? QString() : m_editor.dir().filePath(target);
    if (!contents.isEmpty())
        m_editor.writeFile(target, contents);
    chooseFile(file);

    // Changes the title from what it is at the start, so that the comparison at the end would also
    // notice boxes that were reset.
    QTest::keyClicks(control("TxtTitle"), u" typed"_s);
    if (!typed.isEmpty())
        Levels::insert(control<LevelsBox>("TxtLevels"), typed);
    // Taken after all typing and right before the command, so any difference later is the
    // command's doing.
    const ScenarioState before = m_editor.main().state();

    click(command.toLatin1().constData());

    QCOMPARE(m_editor.prompts().warnings.size(), 1);
    const auto &warning = m_editor.prompts().warnings.constFirst();
    // Cuts off "Cmd", so "CmdLoad" gives the caption "Load".
    QCOMPARE(warning.caption, command.mid(3)); // "Load" or "Build"
    // A refusal names the box and line of the character, not the file.
    if (!refused.isEmpty())
        QVERIFY2(warning.text.contains(refused), qPrintable(warning.text));
    else if (!file.isEmpty())
        QVERIFY2(warning.text.contains(QDir::toNativeSeparators(file)), qPrintable(warning.text));
    QVERIFY(!warning.text.isEmpty());
    QCOMPARE(m_editor.main().state(), before);
    QCOMPARE(m_editor.main().scenarioFile(), file);
    if (!contents.isEmpty())
        QCOMPARE(fileBytes(file), contents);
    // A Load that succeeds makes the Add Level window for its prefill; one that fails must not get
    // that far.
    QVERIFY(!m_editor.main().addLevelWindow().existing());
}

void TestOrbellixLevelMaker::exitQuestion_data()
{
    QTest::addColumn<bool>("throughCloseBox");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Exit, No") << false << false;
    QTest::newRow("Exit, Yes") << false << true;
    QTest::newRow("close box, No") << true << false;
    QTest::newRow("close box, Yes") << true << true;
}

// Exit and the close box must lead to the same single question, and exitConfirmed must come
// exactly once after Yes and not at all after No.
void TestOrbellixLevelMaker::exitQuestion()
{
    QFETCH(bool, throughCloseBox);
    QFETCH(bool, answer);

    QSignalSpy exited(&m_editor.main(), &OrbellixLevelMaker::exitConfirmed);
    // Makes a change to lose: after No the title must still read "Title!".
    QTest::keyClicks(control("TxtTitle"), u"!"_s);
    m_editor.prompts().answers.push_back(answer);
    if (throughCloseBox)
        m_editor.main().close();
    else
        click("CmdExit");

    QCOMPARE(m_editor.prompts().questions.size(), 1);
    QCOMPARE(m_editor.prompts().questions.at(0).caption, u"Exit?"_s);
    QCOMPARE(m_editor.prompts().questions.at(0).text,
             u"Do you want to exit this program without saving?\r\n"
             u"Note:  All unsaved data will be lost"_s);
    QCOMPARE(exited.size(), answer ? 1 : 0);
    if (!answer) {
        QVERIFY(m_editor.main().isVisible());
        QCOMPARE(m_editor.main().state().title, u"Title!"_s);
    }
    // Whatever the answer, leaving does not build.
    QVERIFY(!QFile::exists(path("orbellix.obx")));
}

void TestOrbellixLevelMaker::exitEndsTheEventLoop_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Exit clicked, Yes") << u"click"_s << true;
    QTest::newRow("Enter on Exit, Yes") << u"Enter"_s << true;
    QTest::newRow("close box, Yes") << u"close box"_s << true;
    QTest::newRow("Exit clicked, No") << u"click"_s << false;
    QTest::newRow("close box, No") << u"close box"_s << false;
}

// The program's own wiring, in a running event loop: Yes ends the loop at
// once with every window as it was, after one question; No ends nothing.
void TestOrbellixLevelMaker::exitEndsTheEventLoop()
{
    QFETCH(QString, how);
    QFETCH(bool, answer);

    OrbellixLevelMaker &main = m_editor.main();
    // Shows the window the way the program does, since what ends the event loop on a confirmed
    // exit is part of what is tested.
    ProgramStart::showMainWindow(main);
    // Shown and hidden secondary windows, which a Yes must not close on the way.
    click("CmdAbout");
    click("CmdAddLevel");
    // Leaves one secondary window visible and one hidden, so both cases are there when the exit
    // comes.
    main.addLevelWindow().existing()->hide();
    QVERIFY(QTest::qWaitForWindowExposed(main.aboutWindow().existing()));

    // The second answer is a spare: if the question wrongly came twice, the second would be
    // answered No, and the count of questions below would show it.
    m_editor.prompts().answers = { answer, false };
    // A timer of 0 ms fires only once exec() is running, so the exit command meets a live event
    // loop, as in the program.
    QTimer::singleShot(0, &main, [&] {
        if (how == u"click") {
            click("CmdExit");
        } else if (how == u"Enter") {
            control("CmdExit")->setFocus();
            QTest::keyClick(control("CmdExit"), Qt::Key_Return);
        } else {
            main.close();
        }
        // Posted after the command: ends the loop when the command did not.
        QTimer::singleShot(0, &main, [] { QCoreApplication::exit(2); });
    });
    // Only if the loop hangs.
    QTimer::singleShot(10000, &main, [] { QCoreApplication::exit(3); });

    // The code tells who ended the loop: 0 the confirmed exit, 2 the timer posted after a command
    // that ended nothing, 3 the guard after ten seconds. With Yes the loop is left before the 2
    // can be set.
    QCOMPARE(QApplication::exec(), answer ? 0 : 2);
    QCOMPARE(m_editor.prompts().questions.size(), 1);
    QVERIFY(main.aboutWindow().existing());
    QVERIFY(main.aboutWindow().existing()->isVisible());
    QVERIFY(main.addLevelWindow().existing());
    // The close box closes the main window itself when the answer is Yes.
    QCOMPARE(main.isVisible(), !(answer && how == u"close box"));
}

void TestOrbellixLevelMaker::keysPressFocusedButton_data()
{
    // Adds rows with the columns button, key and modifiers, the three that the test fetches.
    addButtonKeyRows({ "CmdAbout", "CmdLoad", "CmdChooseFile", "CmdBuild", "CmdExit", "CmdAddBall", "CmdAddLevel" });
}

void TestOrbellixLevelMaker::keysPressFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    auto *pushButton = m_editor.main().findChild<QPushButton *>(button);
    QVERIFY(pushButton);
    // Exactly one click: none means the key is ignored, and two that both its press and its
    // release act on the button.
    QCOMPARE(clicksFromKey(pushButton, key, modifiers), 1);
    // Right after start the exit question comes from Enter or Space at once.
    if (button == u"CmdExit")
        QCOMPARE(m_editor.prompts().questions.size(), 1);
}

// Return and the keypad's Enter are different keys to Qt, so both are tried. As a wrongly pressed
// button could be any of them, what follows looks for a trace of each: a question, a warning, a
// file request, a new window, a built file or a closed main window.
void TestOrbellixLevelMaker::enterAndEscInBoxesStartNothing()
{
    for (const char *box : { "TxtTitle", "TxtStartingLives", "TxtBonusLives" }) {
        control(box)->setFocus();
        QTest::keyClick(control(box), Qt::Key_Return);
        QTest::keyClick(control(box), Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(control(box), Qt::Key_Escape);
    }
    QVERIFY(m_editor.prompts().questions.isEmpty());
    QVERIFY(m_editor.prompts().warnings.isEmpty());
    QVERIFY(m_editor.prompts().fileRequests.isEmpty());
    QVERIFY(!m_editor.main().addLevelWindow().existing());
    QVERIFY(!m_editor.main().addBallWindow().existing());
    QVERIFY(!m_editor.main().aboutWindow().existing());
    QVERIFY(!QFile::exists(path("orbellix.obx")));
    QVERIFY(m_editor.main().isVisible());
}

void TestOrbellixLevelMaker::minimisedWindowComesBack_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Add Level") << u"CmdAddLevel"_s;
    QTest::newRow("Add Ball(s)") << u"CmdAddBall"_s;
    QTest::newRow("About") << u"CmdAbout"_s;
}

// A second click on the button must bring the minimised window back, not just show it.
void TestOrbellixLevelMaker::minimisedWindowComesBack()
{
    QFETCH(QString, button);
    click(button.toLatin1().constData());
    QWidget *window = nullptr;
    // The click has just opened the only other window, so the one visible top-level window besides
    // the main one is the one meant.
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != &m_editor.main() && top->isVisible())
            window = top;
    }
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Maximised first, so that the window has a state to come back to; one that was always
    // restored to normal size would fail below.
    window->showMaximized();
    window->showMinimized();
    // The windowing system may minimise with a delay, so this waits. A second click made too soon
    // would find a window that is not minimised yet.
    QTRY_VERIFY(window->isMinimized());

    click(button.toLatin1().constData());
    QVERIFY(!window->isMinimized());
    QVERIFY(window->isMaximized()); // back as it was before
    QVERIFY(window->isVisible());
}

void TestOrbellixLevelMaker::boxEdgesShowUnderAnyPalette_data()
{
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    // High contrast: every background black, every text white.
    QTest::newRow("all black") << QColor(Qt::black) << QColor(Qt::white);
    QTest::newRow("dark grey") << QColor(53, 53, 53) << QColor(238, 238, 236);
    QTest::newRow("all white") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("Qt's light grey") << QColor(239, 239, 239) << QColor(Qt::black);
}

// Each text box's top edge stands out from the window around it: most of its
// pixels at a contrast of 1.4 or more (the style's own edge on Qt's light
// grey reaches about 2).
void TestOrbellixLevelMaker::boxEdgesShowUnderAnyPalette()
{
    QFETCH(QColor, background);
    // The arguments are, in order, window text, button, light, dark, mid, text, bright text, base
    // and window. The shades from which a style usually draws its edges are thus all the colour of
    // the background, and an edge has to get its contrast elsewhere.
    QFETCH(QColor, text);
    QPalette palette(text, background, background, background, background, text, text,
                     background, background);
    // The constructor does not take these roles. The highlight is made equal to the background
    // too, so that a focus frame in that colour cannot pass for an edge.
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, background);
    palette.setColor(QPalette::HighlightedText, text);
    QWidget &window = m_editor.main();
    window.setPalette(palette);
    const QImage shot = window.grab().toImage();
    // Relative luminance as the web's contrast rule defines it: each channel is taken out of its
    // gamma curve, then weighted, with green counting most. Black gives 0 and white 1.
    const auto luminance = [](QRgb rgb) {
        const auto linear = [](int v) {
            const double c = v / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb))
                + 0.0722 * linear(qBlue(rgb));
    };
    const double around = luminance(background.rgb());
    for (const char *name : { "TxtTitle", "TxtStartingLives", "TxtBonusLives", "TxtLevels" }) {
        QWidget *box = control(name);
        // The boxes lie inside frames, so their corner is mapped to the window that was grabbed.
        // Picture pixels are then read by window coordinates, which match when the device pixel
        // ratio is 1.
        const QRect edge(box->mapTo(&window, QPoint(0, 0)), QSize(box->width(), 1));
        int visible = 0;
        // Leaves out three pixels at each end, where a corner may be rounded; width - 6 pixels
        // remain.
        for (int x = edge.left() + 3; x <= edge.right() - 3; ++x) {
            const double here = luminance(shot.pixel(x, edge.top()));
            // The lighter of the two goes on top, so the ratio is at least 1 on dark and light
            // grounds alike. Against black a pixel needs a luminance of 0.02 (0.07 / 0.05),
            // against white one of at most 0.70 (1.05 / 0.75).
            if ((std::max(here, around) + 0.05) / (std::min(here, around) + 0.05) >= 1.4)
                ++visible;
        }
        // Nine tenths, in whole numbers: for the title box, 121 wide, 115 pixels are looked at and
        // 103 have to stand out.
        QVERIFY2(visible >= (edge.width() - 6) * 9 / 10,
                 qPrintable(u"%1: %2 of %3 edge pixels stand out"_s.arg(QLatin1StringView(name))
                                    .arg(visible).arg(edge.width() - 6)));
    }
}

void TestOrbellixLevelMaker::accessibleNames()
{
    QVERIFY(!control("Picture1")->accessibleName().isEmpty());
    // A window and an image to assistive technology, not two fillers.
    QCOMPARE(QAccessible::queryAccessibleInterface(control("Picture1")->window())->role(),
             QAccessible::Window);
    QCOMPARE(QAccessible::queryAccessibleInterface(control("Picture1"))->role(),
             QAccessible::Graphic);
    const std::pair<const char *, const char *> described[] = {
        { "TxtTitle", "Label12" }, { "TxtStartingLives", "Label1" }, { "TxtBonusLives", "Label3" }
    };
    // The help text beside or below a box must be its description word for word, so a changed
    // label needs no second change to stay right.
    for (const auto &[box, help] : described)
        QCOMPARE(control(box)->accessibleDescription(), control<QLabel>(help)->text());
    // Each caption is the label of its box; the frame labels the levels box.
    const std::pair<const char *, const char *> captioned[] = {
        { "TxtTitle", "LblWidth" }, { "TxtStartingLives", "Label2" },
        { "TxtBonusLives", "Label4" }, { "TxtLevels", "Frame2" }
    };
    for (const auto &[box, caption] : captioned) {
        // Tested for containing the caption, so a box may have other labels as well.
        const QStringList labels = labelledBy(control(box));
        QVERIFY2(labels.contains(QLatin1StringView(caption)),
                 qPrintable(QLatin1StringView(box) + u": "_s + labels.join(u' ')));
    }
}

void TestOrbellixLevelMaker::pasteFlattensLineBreaks_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("value");
    QTest::newRow("CR LF") << u"a\r\nb"_s << u"a b"_s;
    QTest::newRow("lone CR and lone LF") << u"a\rb\nc"_s << u"a b c"_s;
    // A CR LF counts as one break and gives one space, so two of them give two spaces and not
    // four.
    QTest::newRow("two breaks, two spaces") << u"a\r\n\r\nb"_s << u"a  b"_s;
    QTest::newRow("trailing break") << u"ab\r\n"_s << u"ab "_s;
    // The NUL is added as a QChar, so the string's length does not hang on how a literal with a
    // zero in it is read.
    QTest::newRow("tab and NUL kept") << u"a\tb"_s + QChar(0) + u"c"_s
                                      << u"a\tb"_s + QChar(0) + u"c"_s;
}

void TestOrbellixLevelMaker::pasteFlattensLineBreaks()
{
    QFETCH(QString, pasted);
    QFETCH(QString, value);
    auto *title = control<LineBox>("TxtTitle");
    // With all of the title selected the paste replaces it, and the value is what was pasted and
    // nothing else.
    title->selectAll();
    QGuiApplication::clipboard()->setText(pasted);
    title->paste();
    QCOMPARE(title->value(), value);

    click("CmdBuild");
    const QByteArray file = fileBytes(path("orbellix.obx"));
    // Built too, to see that the title is still one line in the file: the starting lives must come
    // right after it.
    QVERIFY(file.startsWith(value.toLatin1() + "\r\n3\r\n"));
}

void TestOrbellixLevelMaker::boxesKeepEveryByte()
{
    // Every byte value in the option lines and the levels text, lone LFs, a
    // line longer than a line edit's default limit, and no-break spaces.
    QByteArray allBytes;
    // CR is left out, which leaves 255 values. They include the LF, which stays inside an option
    // line, and the five bytes that have no character in Windows-1252, which must come back all
    // the same.
    for (int b = 0; b < 256; ++b) {
        if (b != '\r')
            allBytes += char(b);
    }
    // 45001 bytes, more than the 32767 characters a QLineEdit takes by default, with a no-break
    // space beyond that limit.
    const QByteArray longLine = QByteArray(40000, 'x') + "\xA0" + QByteArray(5000, 'y');
    const QByteArray file = allBytes + "\r\n" + longLine + "\r\n\xA0 \x01\n\x7F\r\nL one\nhalf\r\n"
            + allBytes + "\r\n\r\n" + longLine + "\r\nend\r\n";
    const QString in = m_editor.writeFile(u"in.obx"_s, file);
    chooseFile(in);
    click("CmdLoad");
    QVERIFY(m_editor.prompts().warnings.isEmpty());
    // Seen before building, so a value cut short in the box is told apart from one cut short in
    // the file.
    QCOMPARE(control<LineBox>("TxtStartingLives")->value().size(), longLine.size());

    // A file of another name, so the bytes compared are those Build wrote and not those the test
    // did.
    const QString out = path("out.obx");
    chooseFile(out);
    click("CmdBuild");
    QVERIFY(m_editor.prompts().warnings.isEmpty());
    QCOMPARE(fileBytes(out), file);
}

void TestOrbellixLevelMaker::pasteLeavesCursorAfterPastedText_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("value");
    QTest::newRow("CR LF twice") << u"a\r\nb\r\nc"_s << u"a b cxTitle"_s;
    QTest::newRow("lone CR and LF") << u"a\rb\nc"_s << u"a b cxTitle"_s;
    QTest::newRow("control characters") << u"a"_s + QChar(0) + u"\x1b"_s
                                        << u"a"_s + QChar(0) + u"\x1bxTitle"_s;
}

// The "x" typed after the paste marks where the cursor was left. "a\r\nb\r\nc" has seven
// characters and shrinks to five in the box; a cursor moved on by seven would put the "x" inside
// "Title".
void TestOrbellixLevelMaker::pasteLeavesCursorAfterPastedText()
{
    QFETCH(QString, pasted);
    QFETCH(QString, value);
    auto *title = control<LineBox>("TxtTitle");
    title->setFocus();
    title->setCursorPosition(0);
    QGuiApplication::clipboard()->setText(pasted);
    // Goes through the key instead of paste(), as this is the path on which a user goes on typing.
    QTest::keyClick(title, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClicks(title, u"x"_s);
    QCOMPARE(title->value(), value);
}

// A scenario whose title and levels text hold control characters: pictures
// in the boxes that stand for them.
QByteArray TestOrbellixLevelMaker::loadControlsFile()
{
    // The title is T, control, t, l, e, so its picture is at position 1. The first levels line is
    // "L ", NUL, a, DEL, LF, b: pictures at 2, 4 and 5, seven characters in all. The literal is
    // broken before the last "B" because that letter would otherwise be read as a further digit of
    // \x1B.
    const QByteArray file = "T\x01tle\r\n3\r\n500\r\nL "_ba + '\0'
            + "a\x7F\nb\r\n\x1B" "B\r\nend\r\n";
    chooseFile(m_editor.writeFile(u"controls.obx"_s, file));
    click("CmdLoad");
    if (!m_editor.prompts().warnings.isEmpty())
        qWarning("%s", qPrintable(m_editor.prompts().warnings.constFirst().text));
    // Handed back so that tests can compare it with what they build later.
    return file;
}

// Builds into name and gives the file's bytes afterwards.
QByteArray TestOrbellixLevelMaker::buildToFile(const QString &name)
{
    // Leaves the editor on the new file, so a later Build writes there too. A refused Build is not
    // reported here: tests look at the warnings, or at whether the file exists.
    m_editor.prompts().fileNames.push_back(path(name.toLatin1().constData()));
    click("CmdChooseFile");
    click("CmdBuild");
    return fileBytes(path(name.toLatin1().constData()));
}

// How a symbol gets into a box.
enum class Entry { Type, Paste, EnterAndType, InputMethod };

void TestOrbellixLevelMaker::typedPicturesAreRefused_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("position"); // where the cursor goes
    // Rows place the cursor right beside a control that came from the file, since that is where a
    // typed symbol could most easily be taken for one.
    QTest::addColumn<int>("selected"); // characters selected before the cursor
    QTest::addColumn<Entry>("entry");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("message"); // the start of the refusal's place

    // The levels box holds "L \u2400a\u2421\u240Ab" on line 1.
    QTest::newRow("typed after a picture in the title")
            << u"TxtTitle"_s << 2 << 0 << Entry::Type << u"\u2401"_s << u"title, line 1"_s;
    QTest::newRow("typed before a picture in the title")
            << u"TxtTitle"_s << 1 << 0 << Entry::Type << u"\u240D"_s << u"title, line 1"_s;
    QTest::newRow("pasted after a picture in the title")
            << u"TxtTitle"_s << 2 << 0 << Entry::Paste << u"\u2400"_s << u"title, line 1"_s;
    QTest::newRow("typed after a picture in the levels box")
            << u"TxtLevels"_s << 3 << 0 << Entry::Type << u"\u2400"_s << u"levels text, line 1"_s;
    QTest::newRow("typed at a line start before a picture")
            << u"TxtLevels"_s << 8 << 0 << Entry::Type << u"\u241B"_s << u"levels text, line 2"_s;
    // Selects characters 3 and 4, the "a" and the picture after it, and types that same picture in
    // their place.
    QTest::newRow("typed over a selection that ends in a picture")
            << u"TxtLevels"_s << 5 << 2 << Entry::Type << u"\u2421"_s << u"levels text, line 1"_s;
    QTest::newRow("pasted after a picture in the levels box")
            << u"TxtLevels"_s << 3 << 0 << Entry::Paste << u"\u2400"_s
            << u"levels text, line 1"_s;
    QTest::newRow("a new line after a picture, then typed")
            << u"TxtLevels"_s << 5 << 0 << Entry::EnterAndType << u"\u2421"_s
            << u"levels text, line 2"_s;
    QTest::newRow("an input method's text after a picture")
            << u"TxtLevels"_s << 3 << 0 << Entry::InputMethod << u"\u2400"_s
            << u"levels text, line 1"_s;
}

// A symbol that the user enters looks just like the picture of a control from the file, but is a
// character of its own that the file cannot hold. Build must refuse it, say where it is and leave
// the file alone, and undo must bring back a text that builds as before.
void TestOrbellixLevelMaker::typedPicturesAreRefused()
{
    QFETCH(QString, box);
    QFETCH(int, position);
    QFETCH(int, selected);
    QFETCH(Entry, entry);
    QFETCH(QString, symbol);
    QFETCH(QString, message);

    const QByteArray file = loadControlsFile();
    // Shows that the loaded text builds without loss, so a difference at the end must come from
    // the editing.
    QCOMPARE(buildToFile(u"before.obx"_s), file);

    QWidget *target = control(box.toLatin1().constData());
    QVERIFY(target);
    target->setFocus();
    if (auto *line = dynamic_cast<LineBox *>(target)) {
        line->setCursorPosition(position);
        if (selected > 0)
            line->setSelection(position - selected, selected);
    } else {
        Levels::select(static_cast<LevelsBox *>(target), position - selected, position);
    }
    switch (entry) {
    case Entry::Paste:
        QGuiApplication::clipboard()->setText(symbol);
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        break;
    case Entry::InputMethod: {
        // Text from an input method comes without key presses, so a box that watched only its keys
        // would miss it.
        QInputMethodEvent commit;
        commit.setCommitString(symbol);
        QCoreApplication::sendEvent(target, &commit);
        break;
    }
    case Entry::EnterAndType:
        QTest::keyClick(target, Qt::Key_Return);
        [[fallthrough]];
    case Entry::Type: {
        // A key of a layout that types the symbol (keyClicks() takes ASCII only).
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, symbol);
        QCoreApplication::sendEvent(target, &press);
        break;
    }
    }

    const QString out = path("out.obx");
    // Existing contents, so that a refused Build that had already emptied the file would be
    // noticed.
    m_editor.writeFile(u"out.obx"_s, "old\r\nfile\r\nkept\r\n");
    chooseFile(out);
    click("CmdBuild");
    QCOMPARE(m_editor.prompts().warnings.size(), 1);
    const QString warning = m_editor.prompts().warnings.constFirst().text;
    QVERIFY2(warning.contains(message), qPrintable(warning));
    QVERIFY2(warning.contains(symbol), qPrintable(warning));
    // The code in four capital hexadecimal digits, such as U+2401 for the symbol of control 1.
    QVERIFY2(warning.contains(u"U+%1"_s.arg(symbol.at(0).unicode(), 4, 16).toUpper()),
             qPrintable(warning));
    QCOMPARE(fileBytes(out), "old\r\nfile\r\nkept\r\n"_ba);

    // Taken back, the file's own controls are all still there.
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    // Return and the symbol are two steps of the undo history, so this row needs a second undo;
    // typing over a selection takes only one.
    if (entry == Entry::EnterAndType)
        QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(buildToFile(u"after.obx"_s), file);
}

// The positions go by the text of loadControlsFile(). At 2 in the title, Backspace takes the
// picture and Delete the letter after it; at 1 it is the other way round.
void TestOrbellixLevelMaker::filePicturesSurviveEditing_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("position");
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("levels box, Delete and undo") << u"TxtLevels"_s << 2 << Qt::Key_Delete;
    QTest::newRow("levels box, Backspace and undo")
            << u"TxtLevels"_s << 3 << Qt::Key_Backspace;
    QTest::newRow("levels box, typed next to it and undone")
            << u"TxtLevels"_s << 3 << Qt::Key_X;
    QTest::newRow("title, Delete and undo") << u"TxtTitle"_s << 1 << Qt::Key_Delete;
    QTest::newRow("title, Backspace and undo") << u"TxtTitle"_s << 2 << Qt::Key_Backspace;
    QTest::newRow("title, Delete next to it and undo") << u"TxtTitle"_s << 2 << Qt::Key_Delete;
    QTest::newRow("title, Backspace next to it and undo")
            << u"TxtTitle"_s << 1 << Qt::Key_Backspace;
    QTest::newRow("title, typed next to it and undone") << u"TxtTitle"_s << 2 << Qt::Key_X;
}

void TestOrbellixLevelMaker::filePicturesSurviveEditing()
{
    QFETCH(QString, box);
    QFETCH(int, position);
    QFETCH(Qt::Key, key);
    const QByteArray file = loadControlsFile();
    QWidget *target = control(box.toLatin1().constData());
    target->setFocus();
    if (auto *line = dynamic_cast<LineBox *>(target)) {
        line->setCursorPosition(position);
    } else {
        Levels::select(static_cast<LevelsBox *>(target), position, position);
    }
    QTest::keyClick(target, key);
    // The edit must have reached the file, or the undo below would prove nothing.
    QVERIFY(buildToFile(u"deleted.obx"_s) != file);
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(buildToFile(u"undone.obx"_s), file);
    // Redo and undo once more: the control has to survive each trip through the history, not just
    // the first.
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(buildToFile(u"redone.obx"_s), file);
    // Holds for the load and all three builds: none of these edits leaves a text that Build
    // refuses.
    QVERIFY(m_editor.prompts().warnings.isEmpty());
}

void TestOrbellixLevelMaker::pictureTypedWhereOneWasDeleted_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("position"); // of the file's picture
    QTest::newRow("title") << u"TxtTitle"_s << 1;
    QTest::newRow("levels box") << u"TxtLevels"_s << 2;
}

// The same text as before the deletion, but typed: undo and redo must not
// take it for the file's control.
void TestOrbellixLevelMaker::pictureTypedWhereOneWasDeleted()
{
    QFETCH(QString, box);
    QFETCH(int, position);
    const QByteArray file = loadControlsFile();
    QWidget *target = control(box.toLatin1().constData());
    target->setFocus();
    QString picture;
    // The picture to type is worked out from the character the box holds at that place, so it is
    // exactly what was seen there before the deletion.
    if (auto *line = dynamic_cast<LineBox *>(target)) {
        line->setCursorPosition(position);
        picture = BoxText::toPictures(line->text().mid(position, 1));
    } else {
        auto *levels = static_cast<LevelsBox *>(target);
        Levels::select(levels, position, position);
        // What the box shows for the file's control, typed.
        picture = BoxText::toPictures(Levels::text(levels).mid(position, 1));
    }
    QTest::keyClick(target, Qt::Key_Delete);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, picture);
    QCoreApplication::sendEvent(target, &press);
    QTest::keyClick(target, Qt::Key_Left);

    // Each Build here has a name of its own, so a file that does not exist shows that this very
    // Build was refused.
    buildToFile(u"typed.obx"_s);
    QVERIFY2(!QFile::exists(path("typed.obx")), "Build wrote a refused text");
    QCOMPARE(m_editor.prompts().warnings.size(), 1);
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    // Redo brings the typed symbol back, and it must still count as typed although a file's
    // control once stood in the same place.
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    buildToFile(u"redone.obx"_s);
    QVERIFY2(!QFile::exists(path("redone.obx")), "Build wrote a refused text");
    QCOMPARE(m_editor.prompts().warnings.size(), 2);
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    // The first undo takes the typed symbol away, the second brings back the deleted control, and
    // then the text builds as it was loaded.
    QTest::keyClick(target, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(buildToFile(u"undone.obx"_s), file);
}

void TestOrbellixLevelMaker::copiedPicturesKeepTheirControls()
{
    const QByteArray file = loadControlsFile();
    auto *levels = control<LevelsBox>("TxtLevels");
    levels->setFocus();
    Levels::select(levels, 0, 7); // "L ␀a␡␊b", the whole first line
    QTest::keyClick(levels, Qt::Key_C, Qt::ControlModifier);
    // Other programs get the pictures they see.
    QCOMPARE(QGuiApplication::clipboard()->text(), u"L \u2400a\u2421\u240Ab"_s);
    QTest::keyClick(levels, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(levels, Qt::Key_Return);
    // The clipboard's text alone does not tell a copied control from a symbol pasted from
    // elsewhere, which Build refuses. That this paste builds shows that the boxes keep the two
    // apart.
    QTest::keyClick(levels, Qt::Key_V, Qt::ControlModifier);
    const QByteArray line = "L "_ba + '\0' + "a\x7F\nb";
    // The text in the box had no break after "end"; Return adds that one, and Build ends the
    // pasted line with its own.
    QCOMPARE(buildToFile(u"pasted.obx"_s), file + line + "\r\n");

    // The same between the one-line boxes.
    auto *title = control<LineBox>("TxtTitle");
    title->setFocus();
    title->setSelection(0, 3); // "T␁t"
    QTest::keyClick(title, Qt::Key_C, Qt::ControlModifier);
    auto *lives = control<LineBox>("TxtStartingLives");
    lives->setFocus();
    // Puts the cursor after the "3" with nothing selected, so the paste adds to the value instead
    // of replacing it.
    lives->end(false);
    QTest::keyClick(lives, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(lives->value(), u"3T\u0001t"_s);
    const QByteArray rebuilt = buildToFile(u"lines.obx"_s);
    QVERIFY2(rebuilt.startsWith("T\x01tle\r\n3T\x01t\r\n"), rebuilt.constData());
}

void TestOrbellixLevelMaker::refusalCountsLinesAsTheBoxShowsThem()
{
    // A lone CR and a lone LF show as pictures within their line.
    auto *levels = control<LevelsBox>("TxtLevels");
    // Five lines if each lone CR or LF counted as a break, but three as shown. The arrow, which
    // Build cannot write, is on the third, and that is the number the user can find.
    levels->setValue(u"L 1\rstill 1\nand 1\r\nL 2\r\nL 3 \u2192"_s);
    QCOMPARE(Levels::lineCount(levels), 3);
    click("CmdBuild");
    QCOMPARE(m_editor.prompts().warnings.size(), 1);
    const QString warning = m_editor.prompts().warnings.constFirst().text;
    QVERIFY2(warning.contains(u"levels text, line 3"_s), qPrintable(warning));
}

void TestOrbellixLevelMaker::busyCursorIsBackAfterCommands()
{
    chooseFile(m_editor.writeFile(u"s.obx"_s, "T\r\n3\r\nB\r\nL 1\r\n"));
    click("CmdLoad");
    click("CmdBuild");
    // Commands that succeed come first, then one that fails, because a failure leaves by another
    // way and must give the cursor back as well.
    chooseFile(path("missing.obx"));
    click("CmdLoad");
    QCOMPARE(m_editor.prompts().warnings.size(), 1);
    // Null means that no override is left on Qt's stack, not even one below another.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestOrbellixLevelMaker::loadShowsTheStartOfTheText()
{
    QByteArray file = "T\r\n3\r\nB\r\n";
    // Far more lines than the box can show, so a view left at the end would have the scroll bar
    // away from 0.
    for (int i = 0; i < 500; ++i)
        file += "L " + QByteArray::number(i) + "\r\n";
    auto *levels = control<LevelsBox>("TxtLevels");
    levels->setFocus();
    // Typing gives the box an undo history, and the caret is then moved to the end, so each of the
    // three checks below has something that Load must have reset.
    QTest::keyClicks(levels, u"typed"_s);
    QTest::keyClick(levels, Qt::Key_End, Qt::ControlModifier);
    chooseFile(m_editor.writeFile(u"long.obx"_s, file));
    click("CmdLoad");
    QCOMPARE(Levels::caret(levels), 0);
    QCOMPARE(levels->verticalScrollBar()->value(), 0);
    // Undo after a Load would otherwise bring back text from before it.
    QVERIFY(!Levels::canUndo(levels));
}

// Makes the application object and runs the class. The include after it is needed because a class
// with Q_OBJECT in a .cpp file has its meta-object code compiled in here.
QTEST_MAIN(TestOrbellixLevelMaker)
#include "tst_orbellixlevelmaker.moc"
