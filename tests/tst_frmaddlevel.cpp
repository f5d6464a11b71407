/*
 * Checks the window for adding levels, whose 25 numbered boxes are spread over two tabs: places,
 * focus, lifetime, loading from a scenario and the line it adds. Each test row gets an editor from
 * init() and shows the window with open(); arg() and tabs() then look into the existing window, so
 * they need it to be there. Scenario files come in through the main window: writeScenario()
 * chooses the file, and a click on CmdLoad copies its last line into the boxes if that is a level
 * line. Whole windows are compared through record(), which holds the texts of both tabs.
 */
#include "CaptionFit.h"
#include "EditorFixture.h"
#include "EditorStyle.h"
#include "FocusName.h"
#include "FrmAddLevel.h"
#include "LabelledBy.h"
#include "LevelsBox.h"
#include "LineBox.h"
#include "OrbellixLevelMaker.h"
#include "WrapButton.h"

#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using namespace Qt::StringLiterals;

class TestFrmAddLevel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void rows_data();
    void rows();
    void focusOrder();
    void textsFit();

    void doneKeepsTextsAndTab();
    void closeBoxResets();
    void loadBeforeFirstShowFillsHiddenWindow();
    void loadWhileShown_data();
    void loadWhileShown();

    void addThisLevel_data();
    void addThisLevel();
    void enterAndEscStartNothing();
    void keysPressFocusedButton_data();
    void keysPressFocusedButton();

private:
    FrmAddLevel *open();
    LineBox *arg(int i) const;
    QTabWidget *tabs() const;
    void writeScenario(const QByteArray &bytes);

    EditorFixture m_editor;
};

// A level line with a distinct value in each of its 25 places.
static QString numberedLine()
{
    // Place i holds 101 + i, so the line runs from 101 to 125. A value in the wrong box tells
    // where it came from: 104 belongs to field 3.
    QStringList values;
    for (int i = 0; i < levelFieldCount; ++i)
        values.append(QString::number(101 + i));
    return u"L "_s + values.join(u',');
}

// Where a tab stands in the tab control: "General" first, then "Ball Drop".
static int tabIndex(LevelTab tab)
{
    // The tests go through this instead of bare numbers, so a changed tab order is mended here
    // alone.
    return tab == LevelTab::General ? 0 : 1;
}

void TestFrmAddLevel::initTestCase()
{
    applyEditorStyle();
}

void TestFrmAddLevel::init()
{
    QVERIFY(m_editor.start());
}

void TestFrmAddLevel::cleanup()
{
    m_editor.stop();
}

// Creates the window if there is none, or shows the one that a load filled or Done hid. The tests
// compare the pointers to tell these cases apart.
FrmAddLevel *TestFrmAddLevel::open()
{
    return showWindow(m_editor.main(), u"CmdAddLevel", m_editor.main().addLevelWindow());
}

// The number is the field's place in the level line, counted from 0, and not its position on a
// tab. Boxes of the tab that is not showing are found as well.
LineBox *TestFrmAddLevel::arg(int i) const
{
    FrmAddLevel *window = m_editor.main().addLevelWindow().existing();
    return window->findChild<LineBox *>(u"TxtArg(%1)"_s.arg(i));
}

QTabWidget *TestFrmAddLevel::tabs() const
{
    return m_editor.main().addLevelWindow().existing()->findChild<QTabWidget *>(u"SSTab1"_s);
}

// Writes the file and chooses it in the main window, but does not load it; the test clicks CmdLoad
// itself. This keeps apart what choosing and what loading does to the window.
void TestFrmAddLevel::writeScenario(const QByteArray &bytes)
{
    const QString path = m_editor.writeFile(u"level.obx"_s, bytes);
    // The answer must be queued before the click, since the file prompt takes it while the click
    // is handled.
    m_editor.prompts().fileNames.push_back(path);
    clickButton(&m_editor.main(), u"CmdChooseFile"_s);
    QCOMPARE(m_editor.main().scenarioFile(), path);
}

void TestFrmAddLevel::window()
{
    FrmAddLevel *window = open();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Add Level"_s);
    QCOMPARE(window->size(), QSize(600, 579));
    QVERIFY(window->isWindow());
    QVERIFY(!window->parentWidget());
    QVERIFY(window->windowFlags() & Qt::WindowMinMaxButtonsHint);
    QVERIFY(window->minimumSize() != window->maximumSize());

    QTabWidget *tabControl = tabs();
    QVERIFY(tabControl);
    QCOMPARE(tabControl->geometry(), QRect(8, 8, 497, 529));
    QCOMPARE(tabControl->count(), 2);
    QCOMPARE(tabControl->tabText(tabIndex(LevelTab::General)), u"General"_s);
    QCOMPARE(tabControl->tabText(tabIndex(LevelTab::BallDrop)), u"Ball Drop"_s);
    // The window opens on the second tab. The tests rely on this when they type into boxes 3, 4
    // and 24 without changing tabs.
    QCOMPARE(tabControl->currentIndex(), tabIndex(LevelTab::BallDrop));
    // The first row stands below the tab strip.
    QVERIFY(tabControl->tabBar()->geometry().bottom() < 40);

    const struct
    {
        QString name;
        QRect geometry;
        QString text;
    } buttons[] = {
        { u"CmdAddThis"_s, { 8, 544, 73, 33 }, u"Add This Level"_s },
        { u"Command1"_s, { 96, 544, 57, 33 }, u"Done"_s },
    };
    for (const auto &expected : buttons) {
        // dynamic_cast passes a null pointer through, so the check below catches both a missing
        // button and one of another class.
        auto *button = dynamic_cast<WrapButton *>(window->findChild<QWidget *>(expected.name));
        // The buttons share one test row, so the message has to name the one that failed.
        QVERIFY2(button, qPrintable(expected.name));
        QCOMPARE(button->geometry(), expected.geometry);
        QCOMPARE(button->text(), expected.text);
        QVERIFY(!button->autoDefault());
    }

    // Resizing moves nothing.
    window->resize(900, 800);
    QCOMPARE(tabControl->geometry(), QRect(8, 8, 497, 529));
    QCOMPARE(window->findChild<QWidget *>(u"Command1"_s)->geometry(), QRect(96, 544, 57, 33));
}

void TestFrmAddLevel::rows_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<LevelTab>("tab");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QRect>("typeRect");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("boxRect");
    QTest::addColumn<QString>("defaultText");
    QTest::addColumn<QString>("helpName");
    QTest::addColumn<QRect>("helpRect");
    QTest::addColumn<QString>("help");

    // Each tab's rows top to bottom; places relative to the tab control.
    const auto row = [](int field, LevelTab tab, const char *type, QRect typeRect,
                        const QString &caption, QRect boxRect, const QString &defaultText,
                        const char *help, QRect helpRect, const QString &helpText) {
        // Named by field number, so a failing row leads straight to TxtArg with that number.
        QTest::addRow("field %d", field)
                << field << tab << QString::fromLatin1(type) << typeRect << caption << boxRect
                << defaultText << QString::fromLatin1(help) << helpRect << helpText;
    };
    using enum LevelTab;
    // The number at the front is the place in the level line. The order on the tab differs: after
    // fields 0, 1 and 2 comes 11, because 3 to 10 are on the other tab.
    row(0, General, "LblWidth", { 24, 40, 105, 17 }, u"long pointsTillNext"_s,
        { 136, 40, 73, 25 }, u"5000"_s, "Label12", { 216, 40, 233, 25 },
        u"The number of points till the player finishes the level (-1 = infinate)"_s);
    row(1, General, "Label2", { 24, 72, 113, 17 }, u"long timeTillNext"_s,
        { 136, 72, 73, 25 }, u"-1"_s, "Label1", { 216, 72, 233, 25 },
        u"The number of milliseconds till the player finishes the level (-1 = infinate)"_s);
    row(2, General, "Label4", { 24, 104, 73, 17 }, u"String name"_s,
        { 136, 104, 73, 25 }, u"Harlans Level"_s, "Label3", { 216, 104, 233, 25 },
        u"The title of the level"_s);
    row(11, General, "Label22", { 24, 136, 105, 17 }, u"long pauseTime"_s,
        { 136, 136, 73, 25 }, u"5000"_s, "Label23", { 216, 136, 249, 25 },
        u"The number of milliseconds before the level starts"_s);
    row(12, General, "Label24", { 24, 168, 105, 17 }, u"long startPauseTime"_s,
        { 136, 168, 73, 25 }, u"2000"_s, "Label25", { 216, 168, 249, 25 },
        u"The number of milliseconds before the level starts if it is the first level"_s);
    row(13, General, "Label26", { 24, 200, 105, 17 }, u"boolean whipeBalls"_s,
        { 136, 200, 73, 25 }, u"false"_s, "Label27", { 216, 200, 249, 33 },
        u"Determins if all balls currently on the screen when the new level is loaded are "
        u"destroyed or not"_s);
    row(14, General, "Label28", { 24, 232, 105, 17 }, u"int maxHarpoons"_s,
        { 136, 232, 73, 25 }, u"3"_s, "Label29", { 216, 232, 249, 25 },
        u"The maximum number of weapons allowed on the screen at one time"_s);
    row(15, General, "Label30", { 24, 264, 105, 17 }, u"boolean accumulative"_s,
        { 136, 264, 73, 25 }, u"false"_s, "Label31", { 216, 264, 249, 33 },
        u"Determins if the number of points/time till the next level is reset after the player "
        u"dies"_s);
    row(16, General, "Label32", { 24, 296, 105, 17 }, u"int character1StartPos"_s,
        { 136, 296, 73, 25 }, u"-1"_s, "Label33", { 216, 296, 249, 33 },
        u"The x coordinate the player is placed at when the level loads (-1 = no change)"_s);
    row(17, General, "Label34", { 24, 328, 105, 17 }, u"int newBallPause"_s,
        { 136, 328, 73, 25 }, u"3000"_s, "Label35", { 216, 328, 249, 25 },
        u"The number of milliseconds after the new balls are added, and before they start "
        u"moving"_s);
    row(18, General, "Label36", { 24, 360, 105, 25 }, u"int currentWeaponType"_s,
        { 136, 360, 73, 25 }, u"0"_s, "Label37", { 216, 360, 249, 41 },
        u"The currently selected weapon (0 = normal harpoon, 1 = solid harpoon, 2 = gun)"_s);
    row(19, General, "Label38", { 24, 392, 105, 33 }, u"int harpoonHeadFreezeTime"_s,
        { 136, 392, 73, 25 }, u"5000"_s, "Label39", { 216, 392, 265, 33 },
        u"The number of milliseconds after a solid harpoon hits the roof before it dies "
        u"(ignore if you arn't using that weapon"_s);
    row(20, General, "Label40", { 24, 424, 105, 33 }, u"int backgroundIndex"_s,
        { 136, 424, 73, 25 }, u"556556"_s, "Label41", { 216, 424, 249, 33 },
        u"The background number (from the file) that you want to load.  (556556 = random)"_s);
    row(21, General, "Label42", { 24, 456, 105, 33 }, u"int startLevelSoundIndex"_s,
        { 136, 456, 73, 25 }, u"556556"_s, "Label43", { 216, 456, 249, 25 },
        u"The sound number (from the file) that you want to play when the level starts.  "
        u"(556556 = random)"_s);
    row(22, General, "Label44", { 24, 488, 105, 33 }, u"int endLevelSoundIndex"_s,
        { 136, 488, 73, 25 }, u"556556"_s, "Label45", { 216, 488, 249, 25 },
        u"The sound number (from the file) that you want to play when the level ends.  (556556 "
        u"= random)"_s);
    // The second page starts again at y 40. Fields 23 and 24 belong to this tab although they
    // close the level line.
    row(3, BallDrop, "Label6", { 24, 40, 113, 33 }, u"long timeBetweenBallDrops"_s,
        { 136, 40, 73, 25 }, u"10000"_s, "Label5", { 216, 40, 233, 25 },
        u"The time in milliseconds between ball drops"_s);
    row(23, BallDrop, "Label46", { 24, 72, 113, 33 }, u"long timeVarient"_s,
        { 136, 72, 73, 25 }, u"10000"_s, "Label47", { 216, 72, 233, 25 },
        u"The time in milliseconds between ball drops"_s);
    row(4, BallDrop, "Label8", { 24, 104, 105, 17 }, u"int direction"_s,
        { 136, 104, 73, 25 }, u"556556"_s, "Label7", { 216, 104, 249, 25 },
        u"The direction of the ball drops (1 = right, 0 = none, -1 = left, 556556 = random)"_s);
    // A two-line caption that starts above its box: 128 + 33 and 136 + 25 both give 161, so the
    // two end level.
    row(5, BallDrop, "Label9", { 24, 128, 105, 33 }, u"int minSizeOfBallDrops"_s,
        { 136, 136, 73, 25 }, u"3"_s, "Label10", { 216, 136, 249, 33 },
        u"The minimum size of the ball drops (1 = small, 4 = biggest)"_s);
    row(6, BallDrop, "Label11", { 24, 168, 105, 25 }, u"int maxSizeOfBallDrops"_s,
        { 136, 168, 73, 25 }, u"4"_s, "Label13", { 216, 168, 249, 33 },
        u"The maximum size of the ball drops (1 = small, 4 = biggest)"_s);
    row(7, BallDrop, "Label14", { 24, 200, 105, 17 }, u"int minXBallDrop"_s,
        { 136, 200, 73, 25 }, u"20"_s, "Label15", { 216, 200, 249, 33 },
        u"The minimum x coordinate that the balls can be dropped from."_s);
    row(8, BallDrop, "Label16", { 24, 232, 105, 17 }, u"int maxXBallDrop"_s,
        { 136, 232, 73, 25 }, u"300"_s, "Label17", { 216, 232, 249, 33 },
        u"The maximum x coordinate that the balls can be dropped from."_s);
    row(9, BallDrop, "Label18", { 24, 264, 105, 17 }, u"int minYBallDrop"_s,
        { 136, 264, 73, 25 }, u"-50"_s, "Label19", { 216, 264, 249, 33 },
        u"The minimum y coordinate that the balls can be dropped from."_s);
    row(10, BallDrop, "Label20", { 24, 296, 105, 17 }, u"int maxYBallDrop"_s,
        { 136, 296, 73, 25 }, u"-400"_s, "Label21", { 216, 296, 249, 33 },
        u"The maximum y coordinate that the balls can be dropped from."_s);
    // The last place of the line and the one box that loading a scenario leaves alone, see
    // loadBeforeFirstShowFillsHiddenWindow().
    row(24, BallDrop, "Label49", { 24, 328, 105, 17 }, u"int typeNo"_s,
        { 136, 328, 73, 25 }, u"0"_s, "Label48", { 216, 328, 249, 33 },
        u"The type number of the ball that will be dropped."_s);
}

void TestFrmAddLevel::rows()
{
    QFETCH(int, field);
    QFETCH(LevelTab, tab);
    QFETCH(QString, typeName);
    QFETCH(QRect, typeRect);
    QFETCH(QString, caption);
    QFETCH(QRect, boxRect);
    QFETCH(QString, defaultText);
    QFETCH(QString, helpName);
    QFETCH(QRect, helpRect);
    QFETCH(QString, help);

    FrmAddLevel *window = open();
    QVERIFY(window);
    QTabWidget *tabControl = tabs();
    // Taken by index from the tab control, so the parent check below also proves that the row is
    // on the right tab.
    QWidget *page = tabControl->widget(tabIndex(tab));
    tabControl->setCurrentIndex(tabIndex(tab)); // a page takes its size when current

    auto *type = window->findChild<QLabel *>(typeName);
    auto *box = dynamic_cast<LineBox *>(window->findChild<QWidget *>(u"TxtArg(%1)"_s.arg(field)));
    auto *helpLabel = window->findChild<QLabel *>(helpName);
    QVERIFY(type && box && helpLabel);

    // Returns what is wrong, or an empty string. QVERIFY cannot be used in here because on failure
    // it returns without a value, so the caller checks the text.
    const auto misplaced = [&](QWidget *control, QRect rect) -> QString {
        // This has to come first: mapTo() needs the tab control to be an ancestor of the control.
        if (control->parentWidget() != page)
            return u"not on its tab's page"_s;
        // The expected rectangles count from the tab control, but geometry() counts from the page.
        // With a page 24 below the top of the tab control, for example, a box at y 16 on it would
        // be at y 40 here.
        const QRect onTab(control->mapTo(tabControl, QPoint()), control->size());
        if (onTab != rect)
            return u"at %1,%2 %3x%4"_s.arg(onTab.x()).arg(onTab.y()).arg(onTab.width()).arg(
                    onTab.height());
        // Nothing may reach out of its page, where it would be cut.
        if (!page->rect().contains(control->geometry()))
            return u"reaches out of its page"_s;
        return {};
    };
    const std::pair<QWidget *, QRect> places[] = {
        { type, typeRect }, { box, boxRect }, { helpLabel, helpRect }
    };
    for (const auto &[control, rect] : places) {
        const QString fault = misplaced(control, rect);
        QVERIFY2(fault.isEmpty(), qPrintable(control->objectName() + u": "_s + fault));
    }

    QCOMPARE(type->text(), caption);
    // Captions 33 high stand in rows 32 apart, so they overlap: Label38 ends at 392 + 33 = 425 and
    // Label40 starts at 424. A filled background would paint over its neighbour there.
    QVERIFY(type->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(box->value(), defaultText);
    QCOMPARE(box->accessibleName(), caption);
    // The caption has to be among the labels of the box but need not be the only one.
    QVERIFY2(labelledBy(box).contains(type->objectName()), qPrintable(labelledBy(box).join(u' ')));

    QCOMPARE(helpLabel->text(), help);
    QVERIFY(helpLabel->wordWrap());
    // The help text beside the box is also its description for assistive technology, so the two
    // must stay the same.
    QCOMPARE(box->accessibleDescription(), help);
}

void TestFrmAddLevel::focusOrder()
{
    FrmAddLevel *window = open();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget *strip = tabs()->tabBar();
    // The tab strip gets a fixed name here, so the lists below do not depend on its object name.
    const auto nameOf = [strip](QWidget *w) {
        return w == strip ? u"tab strip"_s : nameOrNone(w);
    };
    QCOMPARE(nameOf(QApplication::focusWidget()), u"CmdAddThis"_s);

    // The whole chain, the boxes of both tabs included.
    QStringList expected { u"CmdAddThis"_s, u"Command1"_s, u"tab strip"_s };
    // The order is neither by field number nor by tab: 4 comes before 3, and the boxes of
    // "General" stand between 10 and 23. Together with the two buttons and the strip these 25
    // boxes make 28 entries.
    for (int i : { 4, 3, 5, 6, 7, 8, 9, 10, 2, 1, 0, 13, 11, 12, 14, 15, 16, 17, 18, 19, 20,
                   21, 22, 23, 24 })
        expected.append(u"TxtArg(%1)"_s.arg(i));
    QStringList chain;
    QWidget *start = window->findChild<QWidget *>(u"CmdAddThis"_s);
    // The loop below dereferences this at once, so a missing button has to stop the test here.
    QVERIFY(start);
    QWidget *w = start;
    // The focus chain is a ring through all the widgets of the window, labels and pages too, so
    // the filter keeps those that Tab can stop at. The walk ends back at the start, or at 29
    // entries, one more than expected and already enough to fail.
    do {
        // The strip's own scroll buttons stay hidden: two tabs always fit.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->parentWidget() != strip)
            chain.append(nameOf(w));
        w = w->nextInFocusChain();
    } while (w != start && chain.size() <= expected.size());
    QCOMPARE(chain, expected);

    // Tab walks the current tab only: "Ball Drop" holds 3 to 10, 23 and 24.
    QStringList walked;
    // Thirteen steps: ten boxes, two buttons and the strip, so the last one returns to CmdAddThis.
    for (int i = 0; i < 13; ++i) {
        QWidget *focused = QApplication::focusWidget();
        // Checked before each key, because keyClick() needs a widget. The message lists the stops
        // so far and so shows where the focus got lost.
        QVERIFY2(focused, qPrintable(u"no focus after "_s + walked.join(u", ")));
        QTest::keyClick(focused, Qt::Key_Tab);
        walked.append(nameOf(QApplication::focusWidget()));
    }
    // This is the chain from above without the boxes of "General", since Tab passes over widgets
    // on a hidden page. That is why 23 follows 10 directly.
    QCOMPARE(walked, (QStringList { u"Command1"_s, u"tab strip"_s, u"TxtArg(4)"_s,
                                    u"TxtArg(3)"_s, u"TxtArg(5)"_s, u"TxtArg(6)"_s,
                                    u"TxtArg(7)"_s, u"TxtArg(8)"_s, u"TxtArg(9)"_s,
                                    u"TxtArg(10)"_s, u"TxtArg(23)"_s, u"TxtArg(24)"_s,
                                    u"CmdAddThis"_s }));
}

void TestFrmAddLevel::textsFit()
{
    FrmAddLevel *window = open();
    QVERIFY(window);
    // findChildren() looks into both pages, the hidden one too, so the count is 2 * 25 = 50.
    QCOMPARE(window->findChildren<QLabel *>().size(), 2 * levelFieldCount);
    QCOMPARE(cutCaptions(window), QStringList());
}

void TestFrmAddLevel::doneKeepsTextsAndTab()
{
    FrmAddLevel *window = open();
    QVERIFY(window);
    // Box 24 is on the tab showing at the start. Together with box 0 on the other one, this covers
    // a typed text from each tab.
    arg(24)->selectAll();
    QTest::keyClicks(arg(24), u"7"_s);
    // Leaves the tab the window opens on, so that the later check can tell a kept tab from a reset
    // one.
    tabs()->setCurrentIndex(tabIndex(LevelTab::General));
    arg(0)->selectAll();
    QTest::keyClicks(arg(0), u"-1"_s);

    clickButton(window, u"Command1"_s);
    QVERIFY(!window->isVisible());
    // The same pointer means that Done only hid the window.
    QCOMPARE(open(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(tabs()->currentIndex(), tabIndex(LevelTab::General));
    QCOMPARE(arg(0)->value(), u"-1"_s);
    QCOMPARE(arg(24)->value(), u"7"_s);
}

void TestFrmAddLevel::closeBoxResets()
{
    // A new window could get the address of the old one, so the test watches the old one's end
    // through QPointer instead of comparing addresses.
    QPointer<FrmAddLevel> window = open();
    QVERIFY(window);
    arg(24)->setValue(u"7"_s);
    tabs()->setCurrentIndex(tabIndex(LevelTab::General));
    window->close();
    // Only when the old window is gone does the open() below have to build a new one.
    QTRY_VERIFY(window.isNull());

    QVERIFY(open());
    QCOMPARE(tabs()->currentIndex(), tabIndex(LevelTab::BallDrop));
    // Comparing with a fresh LevelRecord covers all the fields and not just the one that was
    // changed.
    QCOMPARE(m_editor.main().addLevelWindow().existing()->record(), LevelRecord());
}

void TestFrmAddLevel::loadBeforeFirstShowFillsHiddenWindow()
{
    // Three lines come before the level line, which is the last one. The break after it does not
    // count as a further, empty line.
    writeScenario("Title\r\n3\r\n500\r\n" + numberedLine().toLatin1() + "\r\n");
    // Choosing a file does not create the window yet; the load below does.
    QVERIFY(!m_editor.main().addLevelWindow().existing());
    clickButton(&m_editor.main(), u"CmdLoad"_s);
    QVERIFY(m_editor.prompts().warnings.isEmpty());

    FrmAddLevel *window = m_editor.main().addLevelWindow().existing();
    QVERIFY(window);
    // The load fills the window but leaves it hidden until the user asks for it.
    QVERIFY(!window->isVisible());
    QCOMPARE(open(), window);
    for (int i = 0; i < prefilledFieldCount; ++i)
        QCOMPARE(arg(i)->value(), QString::number(101 + i));
    // The file has 125 in this place, yet the box keeps its default 0: only the first
    // prefilledFieldCount fields are taken from the line.
    QCOMPARE(arg(24)->value(), u"0"_s);
}

void TestFrmAddLevel::loadWhileShown_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fills");
    // The lines in front of the levels. The third row uses them alone, so the file's last line is
    // then "500,1000".
    const QByteArray options = "Title\r\n3\r\n500,1000\r\n";
    // The ball line before it does no harm; what counts is that the last line is a level line.
    QTest::newRow("last line a level line")
            << options + "B 1,2,3,4,5\r\n" + numberedLine().toLatin1() + "\r\n" << true;
    // There is a level line in this file, but the load does not search backwards for it, so the
    // boxes stay as they are.
    QTest::newRow("last line a ball line")
            << options + numberedLine().toLatin1() + "\r\nB 1,2,3,4,5\r\n" << false;
    QTest::newRow("no levels: the bonus-lives line is last") << options << false;
}

void TestFrmAddLevel::loadWhileShown()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, fills);

    FrmAddLevel *window = open();
    QVERIFY(window);
    // Box 3 is one that a load can fill and box 24 one that it cannot. Typing into both shows what
    // is overwritten and what is kept.
    arg(3)->selectAll();
    QTest::keyClicks(arg(3), u"typed"_s);
    arg(24)->selectAll();
    QTest::keyClicks(arg(24), u"9"_s);
    LevelRecord expected;
    expected.fields[3] = u"typed"_s;
    expected.fields[24] = u"9"_s;
    // With a level line at the end, field 3 goes from "typed" to 104 while field 24 keeps the 9.
    // Otherwise both typed texts stay and the rest are defaults.
    if (fills) {
        for (int i = 0; i < prefilledFieldCount; ++i)
            expected.fields[i] = QString::number(101 + i);
    }

    writeScenario(file);
    clickButton(&m_editor.main(), u"CmdLoad"_s);
    // A last line that is no level line is not an error, so there is no warning in any of the
    // rows.
    QVERIFY(m_editor.prompts().warnings.isEmpty());
    // The load works on the window already open and neither replaces nor hides it.
    QCOMPARE(m_editor.main().addLevelWindow().existing(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->record(), expected);
}

void TestFrmAddLevel::addThisLevel_data()
{
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QString>("expected");
    // The defaults from rows_data() in field order, except for the two texts typed in the test:
    // "Level One" in place 2 and 7 in place 24.
    const QString line = u"L 5000,-1,Level One,10000,556556,3,4,20,300,-50,-400,5000,2000,false,3,"
                         u"false,-1,3000,0,5000,556556,556556,556556,10000,7"_s;
    // Nothing goes before the line when the text is empty. A single ball behaves differently and
    // gets its break even then, see addThisBall_data() of the other window.
    QTest::newRow("empty text") << QString() << line;
    QTest::newRow("after existing text") << u"L old\r\nB 1,2,3,4,5"_s
                                         << u"L old\r\nB 1,2,3,4,5\r\n"_s + line;
    // The text already ends in a break, but another is added all the same, so the empty line stays
    // between the two levels.
    QTest::newRow("after an empty last line") << u"L old\r\n"_s << u"L old\r\n\r\n"_s + line;
    // One line break alone is not an empty text.
    QTest::newRow("after a lone line break") << u"\r\n"_s << u"\r\n\r\n"_s + line;
    // A single NUL is a text of length 1, so it counts as not empty and gets the break.
    QTest::newRow("after a lone NUL") << QString(QChar(0)) << QString(QChar(0)) + u"\r\n"_s + line;
}

void TestFrmAddLevel::addThisLevel()
{
    QFETCH(QString, levels);
    QFETCH(QString, expected);

    LevelsBox *levelsBox = m_editor.main().levelsBox();
    levelsBox->setValue(levels);
    FrmAddLevel *window = open();
    QVERIFY(window);
    arg(24)->selectAll();
    QTest::keyClicks(arg(24), u"7"_s); // on "Ball Drop"
    // The click below then happens with box 24 out of sight, which shows that the line takes its
    // values from both tabs.
    tabs()->setCurrentIndex(tabIndex(LevelTab::General));
    arg(2)->selectAll();
    QTest::keyClicks(arg(2), u"Level One"_s);
    // Taken just before the click, to show below that adding a level changes nothing in the boxes
    // and the next one can start from them.
    const LevelRecord before = window->record();

    clickButton(window, u"CmdAddThis"_s);
    QCOMPARE(levelsBox->value(), expected);
    QVERIFY(window->isVisible());
    QCOMPARE(tabs()->currentIndex(), tabIndex(LevelTab::General));
    QCOMPARE(window->record(), before);

    // One undo step in the levels box takes the line back.
    levelsBox->undo();
    QCOMPARE(levelsBox->value(), levels);
}

void TestFrmAddLevel::enterAndEscStartNothing()
{
    FrmAddLevel *window = open();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The window starts with the focus on CmdAddThis, where Return would rightly press the button.
    // The rule tested here is about keys typed in a box.
    arg(4)->setFocus();
    QTest::keyClick(arg(4), Qt::Key_Return);
    QTest::keyClick(arg(4), Qt::Key_Enter);
    QTest::keyClick(arg(4), Qt::Key_Escape);
    // Still visible means that Esc did not close the window and Enter did not press Done. The
    // empty levels text shows that no level was added.
    QVERIFY(window->isVisible());
    QVERIFY(m_editor.main().levelsBox()->isEmptyText());
}

void TestFrmAddLevel::keysPressFocusedButton_data()
{
    // Supplies the button, key and modifiers columns that the test fetches.
    addButtonKeyRows({ "CmdAddThis", "Command1" });
}

void TestFrmAddLevel::keysPressFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    FrmAddLevel *window = open();
    QVERIFY(window);
    QCOMPARE(clicksFromKey(window->findChild<QPushButton *>(button), key, modifiers), 1);
    // Done hides the window from the keyboard as it does with the mouse, while CmdAddThis leaves
    // it open.
    QCOMPARE(window->isVisible(), button != u"Command1");
}

// Provides main() with a QApplication, which the widgets need. The class with Q_OBJECT is in a
// source file, so its moc output is included below, after the class.
QTEST_MAIN(TestFrmAddLevel)
#include "tst_frmaddlevel.moc"
