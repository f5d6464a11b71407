#include "CaptionFit.h"
#include "EditorFixture.h"
#include "EditorStyle.h"
#include "FrmAddLevel.h"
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
    QStringList values;
    for (int i = 0; i < levelFieldCount; ++i)
        values.append(QString::number(101 + i));
    return u"L "_s + values.join(u',');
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

FrmAddLevel *TestFrmAddLevel::open()
{
    return showWindow(m_editor.main(), u"CmdAddLevel", m_editor.main().addLevelWindow());
}

LineBox *TestFrmAddLevel::arg(int i) const
{
    FrmAddLevel *window = m_editor.main().addLevelWindow().existing();
    return window->findChild<LineBox *>(u"TxtArg(%1)"_s.arg(i));
}

QTabWidget *TestFrmAddLevel::tabs() const
{
    return m_editor.main().addLevelWindow().existing()->findChild<QTabWidget *>(u"SSTab1"_s);
}

void TestFrmAddLevel::writeScenario(const QByteArray &bytes)
{
    const QString path = m_editor.writeFile(u"level.obx"_s, bytes);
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
    QCOMPARE(tabControl->tabText(0), u"General"_s);
    QCOMPARE(tabControl->tabText(1), u"Ball Drop"_s);
    QCOMPARE(tabControl->currentIndex(), 1);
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
        auto *button = dynamic_cast<WrapButton *>(window->findChild<QWidget *>(expected.name));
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
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("typeName");
    QTest::addColumn<QRect>("typeRect");
    QTest::addColumn<QString>("helpName");
    QTest::addColumn<QRect>("helpRect");

    // Places relative to the tab control; the box stands at the help label's top.
    const auto row = [](int field, int tab, const char *type, QRect typeRect, const char *help,
                        QRect helpRect) {
        QTest::addRow("field %d", field) << field << tab << QString::fromLatin1(type) << typeRect
                                         << QString::fromLatin1(help) << helpRect;
    };
    row(0, 0, "LblWidth", { 24, 40, 105, 17 }, "Label12", { 216, 40, 233, 25 });
    row(1, 0, "Label2", { 24, 72, 113, 17 }, "Label1", { 216, 72, 233, 25 });
    row(2, 0, "Label4", { 24, 104, 73, 17 }, "Label3", { 216, 104, 233, 25 });
    row(11, 0, "Label22", { 24, 136, 105, 17 }, "Label23", { 216, 136, 249, 25 });
    row(12, 0, "Label24", { 24, 168, 105, 17 }, "Label25", { 216, 168, 249, 25 });
    row(13, 0, "Label26", { 24, 200, 105, 17 }, "Label27", { 216, 200, 249, 33 });
    row(14, 0, "Label28", { 24, 232, 105, 17 }, "Label29", { 216, 232, 249, 25 });
    row(15, 0, "Label30", { 24, 264, 105, 17 }, "Label31", { 216, 264, 249, 33 });
    row(16, 0, "Label32", { 24, 296, 105, 17 }, "Label33", { 216, 296, 249, 33 });
    row(17, 0, "Label34", { 24, 328, 105, 17 }, "Label35", { 216, 328, 249, 25 });
    row(18, 0, "Label36", { 24, 360, 105, 25 }, "Label37", { 216, 360, 249, 41 });
    row(19, 0, "Label38", { 24, 392, 105, 33 }, "Label39", { 216, 392, 265, 33 });
    row(20, 0, "Label40", { 24, 424, 105, 33 }, "Label41", { 216, 424, 249, 33 });
    row(21, 0, "Label42", { 24, 456, 105, 33 }, "Label43", { 216, 456, 249, 25 });
    row(22, 0, "Label44", { 24, 488, 105, 33 }, "Label45", { 216, 488, 249, 25 });
    row(3, 1, "Label6", { 24, 40, 113, 33 }, "Label5", { 216, 40, 233, 25 });
    row(23, 1, "Label46", { 24, 72, 113, 33 }, "Label47", { 216, 72, 233, 25 });
    row(4, 1, "Label8", { 24, 104, 105, 17 }, "Label7", { 216, 104, 249, 25 });
    row(5, 1, "Label9", { 24, 128, 105, 33 }, "Label10", { 216, 136, 249, 33 });
    row(6, 1, "Label11", { 24, 168, 105, 25 }, "Label13", { 216, 168, 249, 33 });
    row(7, 1, "Label14", { 24, 200, 105, 17 }, "Label15", { 216, 200, 249, 33 });
    row(8, 1, "Label16", { 24, 232, 105, 17 }, "Label17", { 216, 232, 249, 33 });
    row(9, 1, "Label18", { 24, 264, 105, 17 }, "Label19", { 216, 264, 249, 33 });
    row(10, 1, "Label20", { 24, 296, 105, 17 }, "Label21", { 216, 296, 249, 33 });
    row(24, 1, "Label49", { 24, 328, 105, 17 }, "Label48", { 216, 328, 249, 33 });
}

void TestFrmAddLevel::rows()
{
    QFETCH(int, field);
    QFETCH(int, tab);
    QFETCH(QString, typeName);
    QFETCH(QRect, typeRect);
    QFETCH(QString, helpName);
    QFETCH(QRect, helpRect);

    FrmAddLevel *window = open();
    QVERIFY(window);
    QTabWidget *tabControl = tabs();
    QWidget *page = tabControl->widget(tab);
    tabControl->setCurrentIndex(tab); // a page takes its size when current
    const LevelField &expected = levelFields[field];

    auto *type = window->findChild<QLabel *>(typeName);
    auto *box = dynamic_cast<LineBox *>(window->findChild<QWidget *>(u"TxtArg(%1)"_s.arg(field)));
    auto *help = window->findChild<QLabel *>(helpName);
    QVERIFY(type && box && help);

    const auto misplaced = [&](QWidget *control, QRect rect) -> QString {
        if (control->parentWidget() != page)
            return u"not on its tab's page"_s;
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
        { type, typeRect }, { box, QRect(136, helpRect.y(), 73, 25) }, { help, helpRect }
    };
    for (const auto &[control, rect] : places) {
        const QString fault = misplaced(control, rect);
        QVERIFY2(fault.isEmpty(), qPrintable(control->objectName() + u": "_s + fault));
    }

    QCOMPARE(type->text(), expected.caption.toString());
    QVERIFY(type->testAttribute(Qt::WA_TranslucentBackground));
    QCOMPARE(box->value(), expected.defaultText.toString());
    QCOMPARE(box->accessibleName(), expected.caption.toString());

    QCOMPARE(help->text(), expected.help.toString());
    QVERIFY(help->wordWrap());
    QCOMPARE(box->accessibleDescription(), help->text());
}

void TestFrmAddLevel::focusOrder()
{
    FrmAddLevel *window = open();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
    QWidget *strip = tabs()->tabBar();
    const auto nameOf = [strip](QWidget *w) {
        return w == strip ? u"tab strip"_s : w->objectName();
    };
    QCOMPARE(nameOf(QApplication::focusWidget()), u"CmdAddThis"_s);

    // The whole chain, the boxes of both tabs included.
    QStringList expected { u"CmdAddThis"_s, u"Command1"_s, u"tab strip"_s };
    for (int i : { 4, 3, 5, 6, 7, 8, 9, 10, 2, 1, 0, 13, 11, 12, 14, 15, 16, 17, 18, 19, 20,
                   21, 22, 23, 24 })
        expected.append(u"TxtArg(%1)"_s.arg(i));
    QStringList chain;
    QWidget *start = window->findChild<QWidget *>(u"CmdAddThis"_s);
    QWidget *w = start;
    do {
        // The strip's own scroll buttons stay hidden: two tabs always fit.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->parentWidget() != strip)
            chain.append(nameOf(w));
        w = w->nextInFocusChain();
    } while (w != start && chain.size() <= expected.size());
    QCOMPARE(chain, expected);

    // Tab walks the current tab only: "Ball Drop" holds 3 to 10, 23 and 24.
    QStringList walked;
    for (int i = 0; i < 13; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked.append(nameOf(QApplication::focusWidget()));
    }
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
    QCOMPARE(window->findChildren<QLabel *>().size(), 2 * levelFieldCount);
    QCOMPARE(cutCaptions(window), QStringList());
}

void TestFrmAddLevel::doneKeepsTextsAndTab()
{
    FrmAddLevel *window = open();
    QVERIFY(window);
    arg(24)->selectAll();
    QTest::keyClicks(arg(24), u"7"_s);
    tabs()->setCurrentIndex(0);
    arg(0)->selectAll();
    QTest::keyClicks(arg(0), u"-1"_s);

    clickButton(window, u"Command1"_s);
    QVERIFY(!window->isVisible());
    QCOMPARE(open(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(tabs()->currentIndex(), 0);
    QCOMPARE(arg(0)->value(), u"-1"_s);
    QCOMPARE(arg(24)->value(), u"7"_s);
}

void TestFrmAddLevel::closeBoxResets()
{
    QPointer<FrmAddLevel> window = open();
    QVERIFY(window);
    arg(24)->setValue(u"7"_s);
    tabs()->setCurrentIndex(0);
    window->close();
    QTRY_VERIFY(window.isNull());

    QVERIFY(open());
    QCOMPARE(tabs()->currentIndex(), 1);
    QCOMPARE(m_editor.main().addLevelWindow().existing()->record(), LevelRecord());
}

void TestFrmAddLevel::loadBeforeFirstShowFillsHiddenWindow()
{
    writeScenario("Title\r\n3\r\n500\r\n" + numberedLine().toLatin1() + "\r\n");
    QVERIFY(!m_editor.main().addLevelWindow().existing());
    clickButton(&m_editor.main(), u"CmdLoad"_s);
    QVERIFY(m_editor.prompts().warnings.isEmpty());

    FrmAddLevel *window = m_editor.main().addLevelWindow().existing();
    QVERIFY(window);
    QVERIFY(!window->isVisible());
    QCOMPARE(open(), window);
    for (int i = 0; i < prefilledFieldCount; ++i)
        QCOMPARE(arg(i)->value(), QString::number(101 + i));
    QCOMPARE(arg(24)->value(), u"0"_s);
}

void TestFrmAddLevel::loadWhileShown_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("fills");
    const QByteArray options = "Title\r\n3\r\n500,1000\r\n";
    QTest::newRow("last line a level line")
            << options + "B 1,2,3,4,5\r\n" + numberedLine().toLatin1() + "\r\n" << true;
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
    arg(3)->selectAll();
    QTest::keyClicks(arg(3), u"typed"_s);
    arg(24)->selectAll();
    QTest::keyClicks(arg(24), u"9"_s);
    LevelRecord expected;
    expected.fields[3] = u"typed"_s;
    expected.fields[24] = u"9"_s;
    if (fills) {
        for (int i = 0; i < prefilledFieldCount; ++i)
            expected.fields[i] = QString::number(101 + i);
    }

    writeScenario(file);
    clickButton(&m_editor.main(), u"CmdLoad"_s);
    QVERIFY(m_editor.prompts().warnings.isEmpty());
    QCOMPARE(m_editor.main().addLevelWindow().existing(), window);
    QVERIFY(window->isVisible());
    QCOMPARE(window->record(), expected);
}

void TestFrmAddLevel::addThisLevel_data()
{
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QString>("expected");
    const QString line = u"L 5000,-1,Level One,10000,556556,3,4,20,300,-50,-400,5000,2000,false,3,"
                         u"false,-1,3000,0,5000,556556,556556,556556,10000,7"_s;
    QTest::newRow("empty text") << QString() << line;
    QTest::newRow("after existing text") << u"L old\r\nB 1,2,3,4,5"_s
                                         << u"L old\r\nB 1,2,3,4,5\r\n"_s + line;
    QTest::newRow("after an empty last line") << u"L old\r\n"_s << u"L old\r\n\r\n"_s + line;
    // One line break alone is not an empty text.
    QTest::newRow("after a lone line break") << u"\r\n"_s << u"\r\n\r\n"_s + line;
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
    tabs()->setCurrentIndex(0);
    arg(2)->selectAll();
    QTest::keyClicks(arg(2), u"Level One"_s);
    const LevelRecord before = window->record();

    clickButton(window, u"CmdAddThis"_s);
    QCOMPARE(levelsBox->value(), expected);
    QVERIFY(window->isVisible());
    QCOMPARE(tabs()->currentIndex(), 0);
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
    arg(4)->setFocus();
    QTest::keyClick(arg(4), Qt::Key_Return);
    QTest::keyClick(arg(4), Qt::Key_Enter);
    QTest::keyClick(arg(4), Qt::Key_Escape);
    QVERIFY(window->isVisible());
    QVERIFY(m_editor.main().levelsBox()->isEmptyText());
}

void TestFrmAddLevel::keysPressFocusedButton_data()
{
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
    QCOMPARE(window->isVisible(), button != u"Command1");
}

QTEST_MAIN(TestFrmAddLevel)
#include "tst_frmaddlevel.moc"
