// The levels box as a screen reader meets it: accessibility active, every
// event the box sends looked at as it comes.
#include "BoxText.h"
#include "ComponentCall.h"
#include "EditorFixture.h"
#include "EditorStyle.h"
#include "LevelsAccessibility.h"
#include "LevelsBox.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>

namespace {

// What the box told assistive technology, in order.
struct Heard
{
    QAccessible::Event type;
    int position;
    QString text;
    int caret;
};
QList<Heard> heard;
QObject *listenedTo = nullptr;

void listen(QAccessibleEvent *event)
{
    if (event->object() != listenedTo)
        return;
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        heard.append({ event->type(), inserted->changePosition(), inserted->textInserted(),
                        inserted->cursorPosition() });
        break;
    }
    case QAccessible::TextRemoved: {
        auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        heard.append({ event->type(), removed->changePosition(), removed->textRemoved(),
                        removed->cursorPosition() });
        break;
    }
    case QAccessible::TextCaretMoved: {
        const int caret = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        heard.append({ event->type(), caret, {}, caret });
        break;
    }
    default:
        break;
    }
}

QAccessibleTextInterface *textOf(QWidget *box)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
    return accessible ? accessible->textInterface() : nullptr;
}

// The caret as a character offset, counted here from the start of the text.
int countedCaret(LevelsBox *box)
{
    const ComponentCall call(box);
    const std::intptr_t caret = call(QsciScintillaBase::SCI_GETCURRENTPOS);
    return int(QString::fromUtf8(call.pointer<const char>(QsciScintillaBase::SCI_GETRANGEPOINTER, 0, caret),
                                 caret)
                       .size());
}

} // namespace

class TestLevelsAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void caretFromFirstFocus();
    void eventsCarryTheChange_data();
    void eventsCarryTheChange();
    void textAroundAnOffset();

private:
    LevelsBox *levels() const { return m_editor.main().levelsBox(); }
    void load(const QByteArray &file);
    // Lets the box send what it has to say.
    static void settle();

    EditorFixture m_editor;
};

// The levels: a control, a character outside Windows-1252's first half, an
// empty line, and a line without its CR LF at the end.
static const char levelsFile[] = "T\r\n3\r\n500\r\nab\0c\r\nx\xE9z\r\n\r\nlast";
static const QByteArray file(levelsFile, sizeof levelsFile - 1);

void TestLevelsAccessibility::initTestCase()
{
    applyEditorStyle();
    LevelsAccessibility::install();
    // Under a real accessibility bus (see WithAccessibility.sh), the
    // platform turns accessibility on once the bus answers.
    QTRY_VERIFY_WITH_TIMEOUT(QAccessible::isActive(), 10000);
    // Events come here instead of going out to the bus.
    QAccessible::installUpdateHandler(listen);
}

void TestLevelsAccessibility::init()
{
    QVERIFY(m_editor.start());
    // On a real X server the window takes the keyboard only once active.
    m_editor.main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_editor.main()));
    listenedTo = levels();
    heard.clear();
}

void TestLevelsAccessibility::cleanup()
{
    m_editor.stop();
    listenedTo = nullptr;
}

void TestLevelsAccessibility::load(const QByteArray &bytes)
{
    m_editor.prompts().fileNames.push_back(m_editor.writeFile(u"in.obx"_s, bytes));
    clickButton(&m_editor.main(), "CmdChooseFile");
    clickButton(&m_editor.main(), "CmdLoad");
    QVERIFY(m_editor.prompts().warnings.isEmpty());
}

void TestLevelsAccessibility::settle()
{
    QTest::qWait(50);
}

void TestLevelsAccessibility::caretFromFirstFocus()
{
    // Typed at the end first, so that Load has a caret to take back.
    levels()->setFocus();
    QTest::keyClicks(levels(), u"old"_s);
    load(file);
    QWidget *before = levels()->previousInFocusChain();
    while (!(before->focusPolicy() & Qt::TabFocus) || !before->isVisible() || !before->isEnabled())
        before = before->previousInFocusChain();
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), levels());

    QAccessibleTextInterface *text = textOf(levels());
    QVERIFY(text);
    QCOMPARE(text->cursorPosition(), 0);
    settle();
    QVERIFY(!heard.isEmpty());
    QCOMPARE(heard.last().type, QAccessible::TextCaretMoved);
    QCOMPARE(heard.last().position, 0);

    const QString expected = BoxText::toLevelsBox(levels()->value());
    QCOMPARE(text->characterCount(), expected.size());
    QCOMPARE(text->text(0, text->characterCount()), expected);
    QTest::keyClick(levels(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(text->cursorPosition(), expected.size());
    settle();
    QCOMPARE(heard.last().type, QAccessible::TextCaretMoved);
    QCOMPARE(heard.last().position, expected.size());
}

void TestLevelsAccessibility::eventsCarryTheChange_data()
{
    // Each step a key sequence, "type <text>" or "paste <text>".
    QTest::addColumn<QStringList>("steps");
    QTest::addRow("typing at the end") << QStringList{ u"Ctrl+End"_s, u"type qr"_s };
    QTest::addRow("Enter in a line") << QStringList{ u"Down"_s, u"Right"_s, u"Return"_s };
    QTest::addRow("Backspace over a control")
            << QStringList{ u"Right"_s, u"Right"_s, u"Right"_s, u"Right"_s, u"Backspace"_s,
                            u"Backspace"_s };
    QTest::addRow("Delete of a line break") << QStringList{ u"End"_s, u"Del"_s };
    QTest::addRow("paste beyond the BMP, with lines")
            << QStringList{ u"Down"_s, u"paste \U0001F600\n\U0001D11Ey"_s, u"type e"_s, u"Up"_s,
                            u"type f"_s };
    QTest::addRow("selection across lines replaced")
            << QStringList{ u"Right"_s, u"Shift+Down"_s, u"Shift+Right"_s, u"type g"_s };
    QTest::addRow("undo and redo")
            << QStringList{ u"Ctrl+End"_s, u"type wx"_s, u"Ctrl+Z"_s, u"Ctrl+Shift+Z"_s,
                            u"Ctrl+Z"_s };
    QTest::addRow("select all and type") << QStringList{ u"Ctrl+A"_s, u"type k"_s };
}

void TestLevelsAccessibility::eventsCarryTheChange()
{
    QFETCH(QStringList, steps);
    load(file);
    levels()->setFocus();
    QAccessibleTextInterface *text = textOf(levels());
    QVERIFY(text);
    settle();
    heard.clear();
    // What a screen reader knows of the text: what it had, changed by each
    // event alone.
    QString known = text->text(0, text->characterCount());
    int caret = text->cursorPosition();
    for (const QString &step : steps) {
        if (step.startsWith(u"type "_s)) {
            QTest::keyClicks(levels(), step.mid(5));
        } else if (step.startsWith(u"paste "_s)) {
            QGuiApplication::clipboard()->setText(step.mid(6));
            QTest::keyClick(levels(), Qt::Key_V, Qt::ControlModifier);
        } else {
            const QKeyCombination key = QKeySequence(step)[0];
            QTest::keyClick(levels(), key.key(), key.keyboardModifiers());
        }
        settle();
        for (const Heard &event : std::exchange(heard, {})) {
            if (event.type == QAccessible::TextInserted) {
                QVERIFY(event.position >= 0 && event.position <= known.size());
                known.insert(event.position, event.text);
            } else if (event.type == QAccessible::TextRemoved) {
                QCOMPARE(known.mid(event.position, event.text.size()), event.text);
                known.remove(event.position, event.text.size());
            }
            // Each event says where the caret is after it.
            caret = event.caret;
        }
        const QString now = BoxText::toLevelsBox(levels()->value());
        QCOMPARE(known, now);
        QCOMPARE(text->characterCount(), now.size());
        QCOMPARE(text->cursorPosition(), countedCaret(levels()));
        QCOMPARE(caret, countedCaret(levels()));
    }
}

void TestLevelsAccessibility::textAroundAnOffset()
{
    load(file);
    QAccessibleTextInterface *text = textOf(levels());
    QVERIFY(text);
    const QString all = text->text(0, text->characterCount());
    const QStringList lines = all.split(u"\r\n"_s);
    QCOMPARE(lines.size(), 4);
    // The second line, from its start, its middle and its CR.
    const int second = int(lines[0].size()) + 2;
    for (int offset : { second, second + 1, second + 3 }) {
        int start = -2;
        int end = -2;
        QCOMPARE(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end),
                 lines[1] + u"\r\n"_s);
        QCOMPARE(start, second);
        QCOMPARE(text->textBeforeOffset(offset, QAccessible::LineBoundary, &start, &end),
                 lines[0] + u"\r\n"_s);
        QCOMPARE(start, 0);
        QCOMPARE(text->textAfterOffset(offset, QAccessible::LineBoundary, &start, &end),
                 u"\r\n"_s);
    }
    int start = -2;
    int end = -2;
    // The last line has no line break; nothing comes after it.
    QCOMPARE(text->textAtOffset(int(all.size()), QAccessible::LineBoundary, &start, &end),
             u"last"_s);
    QCOMPARE(text->textAfterOffset(int(all.size()) - 1, QAccessible::LineBoundary, &start, &end),
             QString());
    QCOMPARE(start, -1);
    QCOMPARE(text->textAtOffset(second + 1, QAccessible::CharBoundary, &start, &end), u"\u00E9"_s);
    QCOMPARE(text->textAtOffset(1, QAccessible::WordBoundary, &start, &end), lines[0].left(2));
    QCOMPARE(text->textAtOffset(0, QAccessible::NoBoundary, &start, &end), all);

    // What it writes goes into the box as a paste does.
    auto *editable = static_cast<QAccessibleEditableTextInterface *>(
            QAccessible::queryAccessibleInterface(levels())->interface_cast(
                    QAccessible::EditableTextInterface));
    QVERIFY(editable);
    editable->replaceText(second, second + 3, u"A\nB"_s);
    editable->insertText(0, u"0"_s);
    editable->deleteText(1, 2);
    QCOMPARE(BoxText::toLevelsBox(levels()->value()),
             u"0b"_s + lines[0].mid(2) + u"\r\nA\r\nB\r\n\r\nlast"_s);
}

QTEST_MAIN(TestLevelsAccessibility)
#include "tst_levelsaccessibility.moc"
