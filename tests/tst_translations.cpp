// Every text the user reads is looked up for translation, in the context of
// the table or class it comes from; the boxes' values are not. A translator
// that marks each text it is asked for shows what would stay untranslated.
#include "EditorFixture.h"
#include "FrmAboutLevel.h"
#include "FrmAddBall.h"
#include "FrmAddLevel.h"
#include "FrmEasterEgg.h"
#include "LevelRecord.h"
#include "LevelsBox.h"
#include "LineBox.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace {

// "«context»source" for every text: what a real translation would replace.
class MarkingTranslator : public QTranslator
{
public:
    // Qt asks the translators last installed first and takes the first result that is not null.
    // This one answers for every text, so it wins over those installed before it. The
    // disambiguation and the plural count are left out of the mark: "Ok" in the context
    // FrmAboutLevel gives "«FrmAboutLevel»Ok".
    QString translate(const char *context, const char *sourceText, const char *,
                      int) const override
    {
        return u'«' + QString::fromUtf8(context) + u'»' + QString::fromUtf8(sourceText);
    }

    // A QTranslator with no file loaded counts as empty, and installTranslator() returns false for
    // an empty one; init() would then fail.
    bool isEmpty() const override { return false; }
};

// What the user reads of a window: its title, and its controls' captions,
// tab and menu texts and accessible names, by object name.
QList<std::pair<QString, QString>> shownTexts(QWidget *window)
{
    // findChildren() gives only descendants, so the window's own title and accessible name are put
    // in first.
    QList<std::pair<QString, QString>> texts { { window->objectName(), window->windowTitle() },
                                               { window->objectName(),
                                                 window->accessibleName() } };
    const auto add = [&texts](const QObject *control, const QString &text) {
        texts.append({ control->objectName(), text });
    };
    for (QWidget *control : window->findChildren<QWidget *>()) {
        add(control, control->accessibleName());
        add(control, control->accessibleDescription());
        if (auto *label = qobject_cast<QLabel *>(control))
            add(label, label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(control))
            add(button, button->text());
        if (auto *frame = qobject_cast<QGroupBox *>(control))
            add(frame, frame->title());
        if (auto *tabs = qobject_cast<QTabBar *>(control)) {
            for (int i = 0; i < tabs->count(); ++i)
                add(tabs, tabs->tabText(i));
        }
        // A menu is a widget too, and its entries are its actions: this is how the texts of an
        // open context menu get into the list.
        for (const QAction *action : control->actions())
            add(action, action->text());
    }
    // Separators, and controls without a caption or accessible name, give empty texts. They have
    // nothing to translate and would fail the check for the mark.
    texts.removeIf([](const auto &text) { return text.second.isEmpty(); });
    return texts;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so every one
// starts with a newly started editor and leaves no translator installed.
class TestTranslations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void everyShownTextIsTranslated();
    // Qt Test finds a test's rows by the _data suffix: rename the two together.
    void eachTableHasItsContext_data();
    void eachTableHasItsContext();
    void valuesAreNotTranslated();
    void messagesAreTranslated();

private:
    void checkTranslated(QWidget *window);
    QWidget *window(const QString &which);

    // Declared before the editor, so destroyed after it.
    MarkingTranslator m_translator;
    EditorFixture m_editor;
};

void TestTranslations::init()
{
    // Installed before the editor starts, so that a text looked up during the start is already
    // marked.
    QVERIFY(QCoreApplication::installTranslator(&m_translator));
    QVERIFY(m_editor.start());
}

void TestTranslations::cleanup()
{
    m_editor.stop();
    QCoreApplication::removeTranslator(&m_translator);
}

// A failed QVERIFY returns from this function only: the test is marked as failed, but its caller
// goes on to the next window.
void TestTranslations::checkTranslated(QWidget *window)
{
    const QList<std::pair<QString, QString>> texts = shownTexts(window);
    // With no texts at all the loop below would pass without having checked anything.
    QVERIFY(!texts.isEmpty());
    for (const auto &[name, text] : texts) {
        // The controls' box values are no captions: a name or help taken
        // from a label carries the label's mark.
        QVERIFY2(text.startsWith(u'«'),
                 qPrintable(u"%1 of %2 shows \"%3\" untranslated"_s.arg(name,
                                                                         window->windowTitle(),
                                                                         text)));
    }
}

// The main window, or the window its button of that name shows.
QWidget *TestTranslations::window(const QString &which)
{
    // Any name but the three buttons' gives the main window itself, which is how the opener "main"
    // in the table works.
    OrbellixLevelMaker &main = m_editor.main();
    if (which == u"CmdAddLevel")
        return showWindow(main, which, main.addLevelWindow());
    if (which == u"CmdAddBall")
        return showWindow(main, which, main.addBallWindow());
    if (which == u"CmdAbout")
        return showWindow(main, which, main.aboutWindow());
    return &main;
}

void TestTranslations::everyShownTextIsTranslated()
{
    OrbellixLevelMaker &main = m_editor.main();
    auto *levels = main.findChild<LevelsBox *>(u"TxtLevels"_s);
    levels->setValue(u"L 1"_s);
    levels->selectAll();
    // The levels box's own menu, which it makes.
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(4, 4),
                                levels->mapToGlobal(QPoint(4, 4)));
    // sendEvent() returns once the event is handled, so the menu can be looked for straight away.
    QCoreApplication::sendEvent(levels, &menuEvent);
    auto *menu = levels->findChild<QMenu *>();
    QVERIFY(menu);
    // Checked while the menu is still open: it is a descendant of the levels box, so its entries
    // are collected with the main window's own texts.
    checkTranslated(&main);
    menu->close();

    for (const QString &button : { u"CmdAddLevel"_s, u"CmdAddBall"_s, u"CmdAbout"_s }) {
        QWidget *shown = window(button);
        QVERIFY(shown);
        checkTranslated(shown);
    }
    // No button is clicked for this one: it is made here and its texts are read without showing
    // it.
    FrmEasterEgg picture;
    checkTranslated(&picture);
}

void TestTranslations::eachTableHasItsContext_data()
{
    // The opener is needed because object names repeat between windows: Label12 is the scenario
    // title's help in the main window and the X coordinate's help in Add Ball.
    QTest::addColumn<QString>("opener"); // the main window's button, or "main"
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");

    QTest::newRow("main window's caption") << u"main"_s << u"Frame1"_s
                                           << u"«OrbellixLevelMaker»Scenario Options"_s;
    QTest::newRow("main window's help label") << u"main"_s << u"Label12"_s
                                              << u"«OrbellixLevelMaker»The title of the scenario"_s;
    // One window can draw on two contexts: in Add Level the fields' captions and help come from
    // LevelField, the button from FrmAddLevel.
    QTest::newRow("level field's caption") << u"CmdAddLevel"_s << u"LblWidth"_s
                                           << u"«LevelField»long pointsTillNext"_s;
    QTest::newRow("level field's help") << u"CmdAddLevel"_s << u"Label48"_s
                                        << u"«LevelField»The type number of the ball that will be "
                                           u"dropped."_s;
    QTest::newRow("Add Level's button") << u"CmdAddLevel"_s << u"CmdAddThis"_s
                                        << u"«FrmAddLevel»Add This Level"_s;
    QTest::newRow("ball field's caption") << u"CmdAddBall"_s << u"Label8"_s
                                          << u"«BallField»Horisontal Direction"_s;
    QTest::newRow("ball field's help") << u"CmdAddBall"_s << u"Label12"_s
                                       << u"«BallField»The X coordinate of the ball"_s;
    QTest::newRow("Add Ball's button") << u"CmdAddBall"_s << u"CmdAddBallList"_s
                                       << u"«FrmAddBall»Add Ball List File"_s;
    QTest::newRow("About's label") << u"CmdAbout"_s << u"LblVersion"_s << u"«FrmAboutLevel»Version:"_s;
    QTest::newRow("About's button") << u"CmdAbout"_s << u"CmdOk"_s << u"«FrmAboutLevel»Ok"_s;
}

void TestTranslations::eachTableHasItsContext()
{
    QFETCH(QString, opener);
    QFETCH(QString, control);
    QFETCH(QString, text);

    QWidget *shown = window(opener);
    QVERIFY(shown);
    QWidget *widget = shown->findChild<QWidget *>(control);
    QVERIFY(widget);
    // Stays empty for a control that is no label, button or group box, and the comparison then
    // fails, as every row expects some text.
    QString shownText;
    if (auto *label = qobject_cast<QLabel *>(widget))
        shownText = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        shownText = button->text();
    else if (auto *frame = qobject_cast<QGroupBox *>(widget))
        shownText = frame->title();
    QCOMPARE(shownText, text);
}

void TestTranslations::valuesAreNotTranslated()
{
    QWidget *addLevel = window(u"CmdAddLevel"_s);
    QWidget *addBall = window(u"CmdAddBall"_s);
    QVERIFY(addLevel && addBall);
    // The 2 in the box's name is its index in levelFields, so the expected value follows the
    // table. Had the default been looked up, it would begin with a mark and differ.
    QCOMPARE(addLevel->findChild<LineBox *>(u"TxtArg(2)"_s)->value(), levelFields[2].defaultText);
    QCOMPARE(addBall->findChild<LineBox *>(u"TxtBX"_s)->value(), u"50"_s);
}

void TestTranslations::messagesAreTranslated()
{
    ScriptedPrompts &prompts = m_editor.prompts();
    // A folder as the scenario file: Load refuses it.
    prompts.fileNames = { m_editor.dir().path() };
    clickButton(&m_editor.main(), u"CmdChooseFile");
    // The count also guards the first() below, which needs a list that is not empty.
    QCOMPARE(prompts.fileRequests.size(), 1);
    QVERIFY(prompts.fileRequests.first().filters.first().startsWith(u"«OrbellixLevelMaker»"));
    clickButton(&m_editor.main(), u"CmdLoad");
    QCOMPARE(prompts.warnings.size(), 1);
    QCOMPARE(prompts.warnings.first().caption, u"«OrbellixLevelMaker»Load"_s);
    // The message joins texts of two contexts, the reason coming from FileAccess, so the reason is
    // looked for anywhere in it.
    QVERIFY2(prompts.warnings.first().text.contains(u"«FileAccess»it is a folder, not a file"),
             qPrintable(prompts.warnings.first().text));

    clickButton(&m_editor.main(), u"CmdExit");
    QCOMPARE(prompts.questions.size(), 1);
    QCOMPARE(prompts.questions.first().caption, u"«OrbellixLevelMaker»Exit?"_s);
    QVERIFY(prompts.questions.first().text.startsWith(u"«OrbellixLevelMaker»Do you want"));
}

// Makes the application object before the test object, whose members may then rely on it. The moc
// file is included after it because a Q_OBJECT class declared in a .cpp has its meta-object code
// there.
QTEST_MAIN(TestTranslations)
#include "tst_translations.moc"
