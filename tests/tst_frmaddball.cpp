/*
 * Checks the window for adding balls by working its real controls and reading back the result.
 * Each test row gets an editor started by init(), shows the window with open() and finds controls
 * by object name; box() looks in the window that exists at that moment, so it needs an open()
 * first. The buttons change the levels text of the main window, which is where added lines are
 * compared. File dialogs and warnings go through m_editor.prompts(): a test queues its answers
 * before the click and reads the recorded requests and warnings after it.
 */
#include "BallRecord.h"
#include "CaptionFit.h"
#include "EditorFixture.h"
#include "EditorStyle.h"
#include "FileDialog.h"
#include "FocusName.h"
#include "FrmAddBall.h"
#include "LabelledBy.h"
#include "LevelsBox.h"
#include "LineBox.h"
#include "OrbellixLevelMaker.h"
#include "WrapButton.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>

using namespace Qt::StringLiterals;

class TestFrmAddBall : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void window();
    void focusOrder();
    void textsFit();
    void hideKeepsAndCloseDiscards_data();
    void hideKeepsAndCloseDiscards();

    void addThisBall_data();
    void addThisBall();
    void ballList_data();
    void ballList();
    void ballListDialog();
    void enterAndEscStartNothing();
    void keysPressFocusedButton_data();
    void keysPressFocusedButton();
    void helpLabelsDescribeBoxes();

private:
    FrmAddBall *open();
    LineBox *box(const QString &name) const;

    EditorFixture m_editor;
};

void TestFrmAddBall::initTestCase()
{
    applyEditorStyle();
}

void TestFrmAddBall::init()
{
    // A failure here makes Qt Test skip the row, so the tests use m_editor.main() without checking
    // it again.
    QVERIFY(m_editor.start());
}

void TestFrmAddBall::cleanup()
{
    m_editor.stop();
}

// After a click on Done this returns the same window again, after a close a new one;
// hideKeepsAndCloseDiscards() checks both. Callers test the result for null before they use it.
FrmAddBall *TestFrmAddBall::open()
{
    return showWindow(m_editor.main(), u"CmdAddBall", m_editor.main().addBallWindow());
}

LineBox *TestFrmAddBall::box(const QString &name) const
{
    return m_editor.main().addBallWindow().existing()->findChild<LineBox *>(name);
}

// Picks the branch of layout() that checks a row. Qt 6 carries an enum class in a data column
// without a metatype declaration.
enum class Kind { Label, Box, Button };

void TestFrmAddBall::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // The row is named after the control, so a failure tells which one is off. The rectangle reads
    // x, y, width, height.
    const auto add = [](const char *name, Kind kind, QRect geometry, const QString &text) {
        QTest::newRow(name) << QString::fromLatin1(name) << kind << geometry << text;
    };
    // The five rows, a caption, a box and a help text each, then the buttons.
    add("LblWidth", Kind::Label, { 0, 8, 73, 17 }, u"X"_s);
    // The text of a box row is the value it starts with. The five defaults 50, 50, 4, -10 and 1
    // come back as "B 50,50,4,-10,1" in addThisBall_data(), so the two must change together.
    add("TxtBX", Kind::Box, { 112, 8, 73, 25 }, u"50"_s);
    add("Label12", Kind::Label, { 192, 8, 233, 25 }, u"The X coordinate of the ball"_s);
    add("Label2", Kind::Label, { 0, 40, 73, 17 }, u"Y"_s);
    add("TxtBY", Kind::Box, { 112, 40, 73, 25 }, u"50"_s);
    add("Label1", Kind::Label, { 192, 40, 233, 25 },
        u"The Y coordinate of the ball (can be negative)"_s);
    add("Label4", Kind::Label, { 0, 72, 73, 17 }, u"Size"_s);
    add("TxtBSize", Kind::Box, { 112, 72, 73, 25 }, u"4"_s);
    add("Label3", Kind::Label, { 192, 72, 233, 25 },
        u"The size of the ball (1 = small, 4 = biggest)"_s);
    add("Label6", Kind::Label, { 0, 104, 105, 17 }, u"Initial Velocity"_s);
    add("TxtBiv", Kind::Box, { 112, 104, 73, 25 }, u"-10"_s);
    add("Label5", Kind::Label, { 192, 104, 233, 25 },
        u"The initial velocity of the ball (can be negative)"_s);
    add("Label8", Kind::Label, { 0, 136, 105, 17 }, u"Horisontal Direction"_s);
    add("TxtBhd", Kind::Box, { 112, 136, 73, 25 }, u"1"_s);
    add("Label7", Kind::Label, { 192, 136, 185, 25 },
        u"The direction of the ball (1 = right, 0 = none, -1 = left"_s);
    add("CmdAddThis", Kind::Button, { 24, 176, 73, 33 }, u"Add This Ball"_s);
    add("CmdAddBallList", Kind::Button, { 136, 176, 73, 33 }, u"Add Ball List File"_s);
    add("Command1", Kind::Button, { 256, 176, 57, 33 }, u"Done"_s);
}

void TestFrmAddBall::layout()
{
    QFETCH(QString, name);
    QFETCH(Kind, kind);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    FrmAddBall *window = open();
    QVERIFY(window);
    // Found as a plain QWidget, so one lookup serves all three kinds; the cast in each branch then
    // checks the class.
    QWidget *control = window->findChild<QWidget *>(name);
    QVERIFY(control);
    // geometry() is relative to the parent, so the rectangles hold only for direct children of the
    // window.
    QCOMPARE(control->parentWidget(), window);
    QCOMPARE(control->geometry(), geometry);
    switch (kind) {
    case Kind::Label: {
        auto *label = qobject_cast<QLabel *>(control);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QVERIFY(label->wordWrap());
        break;
    }
    case Kind::Box: {
        auto *box = dynamic_cast<LineBox *>(control);
        QVERIFY(box);
        QCOMPARE(box->value(), text);
        QVERIFY(!box->accessibleName().isEmpty());
        // Its caption is its label, for assistive technology too.
        const QStringList labels = labelledBy(box);
        // The count comes first because constFirst() must not be called on an empty list. The
        // entry is an object name, which is turned back into a label below.
        QCOMPARE(labels.size(), 1);
        auto *caption = box->window()->findChild<QLabel *>(labels.constFirst());
        QVERIFY(caption);
        QCOMPARE(caption->text(), box->accessibleName());
        break;
    }
    case Kind::Button: {
        auto *button = dynamic_cast<WrapButton *>(control);
        QVERIFY(button);
        QCOMPARE(button->text(), text);
        // In a dialog, Enter typed in a box would press an auto-default button.
        // enterAndEscStartNothing() tests the same rule from the keyboard.
        QVERIFY(!button->autoDefault());
        break;
    }
    }
}

void TestFrmAddBall::window()
{
    FrmAddBall *window = open();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Add Ball"_s);
    QCOMPARE(window->size(), QSize(445, 227));
    QVERIFY(window->isWindow());
    QVERIFY(!window->parentWidget());
    // Equal minimum and maximum sizes would pin the window, so a difference means the user can
    // resize it.
    QVERIFY(window->minimumSize() != window->maximumSize());
    // The controls keep their places when the window grows; the last button stands for the rest.
    window->resize(700, 500);
    QCOMPARE(window->findChild<QWidget *>(u"Command1"_s)->geometry(), QRect(256, 176, 57, 33));
}

void TestFrmAddBall::focusOrder()
{
    FrmAddBall *window = open();
    QVERIFY(window);
    // Until the window is active, QApplication::focusWidget() can be null and the first comparison
    // would fail.
    QVERIFY(QTest::qWaitForWindowActive(window));
    QCOMPARE(focusName(), u"TxtBX"_s);
    QStringList walked;
    // Eight steps are five boxes and three buttons, so the last Tab has to come back to TxtBX.
    for (int i = 0; i < 8; ++i) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(focused, qPrintable(u"no focus after "_s + walked.join(u", ")));
        QTest::keyClick(focused, Qt::Key_Tab);
        walked.append(focusName());
    }
    QCOMPARE(walked, (QStringList { u"TxtBY"_s, u"TxtBSize"_s, u"TxtBiv"_s, u"TxtBhd"_s,
                                    u"CmdAddThis"_s, u"CmdAddBallList"_s, u"Command1"_s,
                                    u"TxtBX"_s }));
}

void TestFrmAddBall::textsFit()
{
    FrmAddBall *window = open();
    QVERIFY(window);
    // Two labels per field, the caption and the help text. A label added to the window without a
    // row in layout_data() shows up here.
    QCOMPARE(window->findChildren<QLabel *>().size(), 2 * ballFieldCount);
    QCOMPARE(cutCaptions(window), QStringList());
}

void TestFrmAddBall::hideKeepsAndCloseDiscards_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Done") << false;
    QTest::newRow("close box") << true;
}

void TestFrmAddBall::hideKeepsAndCloseDiscards()
{
    QFETCH(bool, closeBox);
    // QPointer turns null when the window is destroyed, which is how the test sees that closing
    // really discards it. A raw pointer would dangle.
    QPointer<FrmAddBall> window = open();
    QVERIFY(window);
    // Selecting first makes the typed 123 replace the default 50 instead of being added to it.
    box(u"TxtBX"_s)->selectAll();
    QTest::keyClicks(box(u"TxtBX"_s), u"123"_s);
    if (closeBox) {
        window->close();
        // The window need not be gone when close() returns, so this keeps the event loop running
        // until it is or time runs out.
        QTRY_VERIFY(window.isNull());
    } else {
        clickButton(window, u"Command1"_s);
        QVERIFY(!window->isVisible());
    }
    FrmAddBall *again = open();
    QVERIFY(again);
    // After Done both are the same window. After a close the pointer is null and the new window is
    // not, so they differ.
    QCOMPARE(again == window, !closeBox);
    QCOMPARE(box(u"TxtBX"_s)->value(), closeBox ? u"50"_s : u"123"_s);
    QCOMPARE(box(u"TxtBhd"_s)->value(), u"1"_s);
}

void TestFrmAddBall::addThisBall_data()
{
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("expected");
    // A ball line gets a line break in front even when there is no text before it, so the result
    // starts with an empty line. A ball list file put into an empty text gets none, see
    // ballList_data().
    QTest::newRow("empty text: CR LF in front all the same")
            << QString() << QString() << u"\r\nB 50,50,4,-10,1"_s;
    QTest::newRow("after a level line, size typed")
            << u"L a"_s << u"2"_s << u"L a\r\nB 50,50,2,-10,1"_s;
}

void TestFrmAddBall::addThisBall()
{
    QFETCH(QString, levels);
    QFETCH(QString, size);
    QFETCH(QString, expected);

    m_editor.main().levelsBox()->setValue(levels);
    FrmAddBall *window = open();
    QVERIFY(window);
    // An empty size column leaves the box at its default, 4.
    if (!size.isEmpty()) {
        box(u"TxtBSize"_s)->selectAll();
        QTest::keyClicks(box(u"TxtBSize"_s), size);
    }
    clickButton(window, u"CmdAddThis"_s);
    QCOMPARE(m_editor.main().levelsBox()->value(), expected);
    QVERIFY(window->isVisible());
    // One undo must take back the whole addition, line break included, and stop at the text set
    // before the click.
    m_editor.main().levelsBox()->undo();
    QCOMPARE(m_editor.main().levelsBox()->value(), levels);
}

// What the file dialog answers: a file written with these bytes, a folder, a
// path that does not exist, or a cancel.
enum class Choice { File, Folder, Missing, Cancel };

void TestFrmAddBall::ballList_data()
{
    QTest::addColumn<Choice>("choice");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QString>("expected");

    // The CR LF at the end of the file closes the second line and opens no third, so the text ends
    // without a break.
    QTest::newRow("CR LF lines onto an empty text")
            << Choice::File << "B 1,1,1,1,1\r\nB 2,2,2,2,2\r\n"_ba << QString()
            << u"B 1,1,1,1,1\r\nB 2,2,2,2,2"_s;
    QTest::newRow("onto existing text, last line without terminator")
            << Choice::File << "B 1,1,1,1,1\r\nB 2,2,2,2,2"_ba << u"L a"_s
            << u"L a\r\nB 1,1,1,1,1\r\nB 2,2,2,2,2"_s;
    // Only CR LF ends a line. The single LFs, the last one too, stay in the text as ordinary
    // characters.
    QTest::newRow("LF-only file is one line")
            << Choice::File << "B 1,1,1,1,1\nB 2,2,2,2,2\n"_ba << u"L a"_s
            << u"L a\r\nB 1,1,1,1,1\nB 2,2,2,2,2\n"_s;
    QTest::newRow("empty file") << Choice::File << QByteArray() << u"L a"_s << u"L a"_s;
    QTest::newRow("cancel") << Choice::Cancel << QByteArray() << u"L a"_s << u"L a"_s;
    QTest::newRow("folder") << Choice::Folder << QByteArray() << u"L a"_s << u"L a"_s;
    QTest::newRow("missing file") << Choice::Missing << QByteArray() << u"L a"_s << u"L a"_s;
}

void TestFrmAddBall::ballList()
{
    QFETCH(Choice, choice);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, levels);
    QFETCH(QString, expected);

    QString path;
    switch (choice) {
    case Choice::File:
        path = m_editor.writeFile(u"balls.obxb"_s, bytes);
        break;
    case Choice::Folder:
        path = m_editor.dir().path();
        break;
    case Choice::Missing:
        path = m_editor.dir().filePath(u"missing.obxb"_s);
        break;
    case Choice::Cancel:
        break;
    }
    // A cancel is queued as nullopt, not as an empty path. Either answer has to be in the queue
    // before the click that asks for it.
    if (choice == Choice::Cancel)
        m_editor.prompts().fileNames.push_back(std::nullopt);
    else
        m_editor.prompts().fileNames.push_back(path);

    m_editor.main().levelsBox()->setValue(levels);
    FrmAddBall *window = open();
    QVERIFY(window);
    clickButton(window, u"CmdAddBallList"_s);
    QCOMPARE(m_editor.prompts().fileRequests.size(), 1);
    QCOMPARE(m_editor.main().levelsBox()->value(), expected);

    const bool unreadable = choice == Choice::Folder || choice == Choice::Missing;
    // Cancel and an empty file change nothing and give no warning; only an unreadable path warns.
    // The size is compared before front(), which needs an entry.
    QCOMPARE(m_editor.prompts().warnings.size(), unreadable ? 1 : 0);
    if (unreadable) {
        QCOMPARE(m_editor.prompts().warnings.front().caption, u"Add Ball List File"_s);
        const QString text = m_editor.prompts().warnings.front().text;
        // The warning shows the path as the platform writes it, on Windows with backslashes, while
        // m_editor gives it with slashes.
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    }
    // Where nothing was added there is no step to take back, so undo() is left out.
    if (expected != levels) {
        m_editor.main().levelsBox()->undo();
        QCOMPARE(m_editor.main().levelsBox()->value(), levels);
    }
}

void TestFrmAddBall::ballListDialog()
{
    const QString first = m_editor.writeFile(u"first.obxb"_s, "B 1,1,1,1,1");
    // One answer for each of the three clicks below: a file, then two cancels.
    m_editor.prompts().fileNames = { first, std::nullopt, std::nullopt };
    FrmAddBall *window = open();
    QVERIFY(window);
    for (int i = 0; i < 3; ++i)
        clickButton(window, u"CmdAddBallList"_s);

    const QStringList filters { u"Orbellix Level Ball Files (*.obxb) (*.obxb)"_s,
                                u"All Files (*.*) (*)"_s };
    QCOMPARE(m_editor.prompts().fileRequests.size(), 3);
    for (const auto &request : m_editor.prompts().fileRequests) {
        QCOMPARE(request.mode, FileDialogMode::Open);
        QCOMPARE(request.filters, filters);
    }
    QCOMPARE(m_editor.prompts().fileRequests[0].initialName, QString());
    // The second dialog starts from the file chosen in the first.
    QCOMPARE(m_editor.prompts().fileRequests[1].initialName, first);
    QCOMPARE(m_editor.prompts().fileRequests[2].initialName, first); // a cancel forgets nothing
    QCOMPARE(m_editor.main().levelsBox()->value(), u"B 1,1,1,1,1"_s);
}

void TestFrmAddBall::enterAndEscStartNothing()
{
    FrmAddBall *window = open();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    LineBox *x = box(u"TxtBX"_s);
    // Return is the main key and Enter the one on the keypad; Qt tells them apart, so both are
    // tried.
    QTest::keyClick(x, Qt::Key_Return);
    QTest::keyClick(x, Qt::Key_Enter);
    QTest::keyClick(x, Qt::Key_Escape);
    // The three checks cover the three buttons: Done would hide the window, CmdAddThis would fill
    // the levels text and CmdAddBallList would ask for a file.
    QVERIFY(window->isVisible());
    QVERIFY(m_editor.main().levelsBox()->isEmptyText());
    QVERIFY(m_editor.prompts().fileRequests.isEmpty());
}

void TestFrmAddBall::keysPressFocusedButton_data()
{
    addButtonKeyRows({ "CmdAddThis", "CmdAddBallList", "Command1" });
}

void TestFrmAddBall::keysPressFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    FrmAddBall *window = open();
    QVERIFY(window);
    // Exactly one click: a key that does nothing fails here, and so does one that presses twice.
    QCOMPARE(clicksFromKey(window->findChild<QPushButton *>(button), key, modifiers), 1);
    QCOMPARE(window->isVisible(), button != u"Command1");
}

void TestFrmAddBall::helpLabelsDescribeBoxes()
{
    FrmAddBall *window = open();
    QVERIFY(window);
    const std::pair<const char *, const char *> described[] = {
        { "TxtBX", "Label12" }, { "TxtBY", "Label1" }, { "TxtBSize", "Label3" },
        { "TxtBiv", "Label5" }, { "TxtBhd", "Label7" },
    };
    // Inside this loop box is the object name from the table and hides the member function box().
    for (const auto &[box, help] : described) {
        QCOMPARE(window->findChild<QWidget *>(QLatin1StringView(box))->accessibleDescription(),
                 window->findChild<QLabel *>(QLatin1StringView(help))->text());
    }
}

QTEST_MAIN(TestFrmAddBall)
#include "tst_frmaddball.moc"
