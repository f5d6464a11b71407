// The levels box has a text box's keys and no others: each sequence of keys
// goes to the levels box and to a QPlainTextEdit that hold the same text, side
// by side in one window with the toolkit's font, and both must come out with
// the same text and, through Build's encoder, the same bytes.
#include "EditorStyle.h"
#include "LevelsBox.h"
#include "TextCodec.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>

using namespace Qt::StringLiterals;

namespace {

// One key as the platform delivers it: its code, its modifiers and the text
// it carries (X11 gives Ctrl+plus the text "+", Ctrl+D the text U+0004).
struct Key
{
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};
using Keys = QList<Key>;

// Keys that carry no text, such as arrows and F-keys, leave out the last argument, so a box can go
// only by their code and modifiers.
Key key(int code, Qt::KeyboardModifiers modifiers = {}, QString text = {})
{
    return { code, modifiers, std::move(text) };
}
Key ctrl(int code, QString text = {})
{
    return key(code, Qt::ControlModifier, std::move(text));
}
Key ctrlShift(int code, QString text = {})
{
    return key(code, Qt::ControlModifier | Qt::ShiftModifier, std::move(text));
}
Key shift(int code)
{
    return key(code, Qt::ShiftModifier);
}
Key altShift(int code)
{
    return key(code, Qt::AltModifier | Qt::ShiftModifier);
}
// Typing: one key per character.
Keys type(const QString &text)
{
    Keys keys;
    // Letters get their code by their distance from A: x is 23 past it and gives Qt::Key_X. Other
    // characters use their own number as the code, so a space is 0x20. No Shift is set even for a
    // capital; the character to type is in the text.
    for (const QChar c : text)
        keys += key(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - u'A') : int(c.unicode()),
                    {}, QString(c));
    return keys;
}
// Appends one key to a list taken by value, so a row can go on from type() with single keys and
// the list on the left stays as it was.
Keys operator+(Keys keys, const Key &more)
{
    keys.append(more);
    return keys;
}

// sendEvent handles each event before it returns, so the next key finds the text, caret and
// selection this one left. An event posted to the queue would still be waiting when the test reads
// the box.
void send(QWidget *box, const Key &k)
{
    QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, k.text);
    QApplication::sendEvent(box, &release);
}

// The clipboard and the X selection as each sequence starts.
void resetClipboard()
{
    // The two texts differ so that a paste shows which source it came from. Platforms without an X
    // selection get only the clipboard text.
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(u"clip"_s, QClipboard::Clipboard);
    if (clipboard->supportsSelection())
        clipboard->setText(u"sel"_s, QClipboard::Selection);
}

// The sink appends every piece it is given and returns true to go on. On failure the pieces so far
// are dropped for a marker, the same one that sameAsAPlainTextBox puts in for a text the encoder
// refuses.
QByteArray built(const LevelsBox &box)
{
    QByteArray bytes;
    if (!box.write([&bytes](const char *data, qsizetype size) {
            bytes.append(data, size);
            return true;
        }))
        return "(refused)";
    return bytes;
}

} // namespace

// Both boxes live through the whole run and are used again by every row, so each test sets the
// text of a box before it sends keys to it or measures it.
class TestTextBoxKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void sameAsAPlainTextBox_data();
    void sameAsAPlainTextBox();
    void ctrlOrMetaNeverTypes_data();
    void ctrlOrMetaNeverTypes();
    void dragWithModifiersSelectsAStream();
    void looksLikeAPlainTextBox();

private:
    // Owns both boxes: the layout makes them its children, and they are destroyed with it. The two
    // pointers below must not be deleted.
    QWidget m_window;
    LevelsBox *m_levels = nullptr;
    QPlainTextEdit *m_plain = nullptr;
};

// Qt Test calls this once before the other tests, and a failure here stops them from running. The
// style is applied before either box is made.
void TestTextBoxKeys::initTestCase()
{
    applyEditorStyle();
    auto *layout = new QHBoxLayout(&m_window);
    m_levels = new LevelsBox;
    m_plain = new QPlainTextEdit;
    // Unwrapped, a line on the screen is a line of the text, so Home, End, Up and Down go by the
    // same lines in both boxes.
    m_plain->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_plain->setTabChangesFocus(true);
    layout->addWidget(m_levels);
    layout->addWidget(m_plain);
    m_window.resize(800, 300);
    m_window.show();
    // The page keys and the tests that ask for points need a window with its real size, so nothing
    // runs until it is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
}

void TestTextBoxKeys::sameAsAPlainTextBox_data()
{
    QTest::addColumn<QString>("text"); // lines end in \n; the caret starts at the start
    QTest::addColumn<Keys>("keys");
    const QString two = u"L 1,2,3\nB 4"_s;
    // Brackets, a double space, a dot, a double hyphen, accented letters and a line break: the
    // places where two components may disagree on where a word ends.
    const QString words = u"L 1,2 (x)  foo.bar--baz \u00E9t\u00E9\nend"_s;

    // Ctrl with a digit or punctuation types nothing, as in a text box.
    Keys zoomAndDigits = type(u"a"_s);
    // Each key carries its printable text, as X11 delivers it, so a box that looked only at the
    // text would type it. Only the a typed first may show up: aL 1,2,3.
    for (const auto &[code, text] : std::initializer_list<std::pair<int, const char16_t *>>{
                 { Qt::Key_Plus, u"+" }, { Qt::Key_Minus, u"-" }, { Qt::Key_0, u"0" },
                 { Qt::Key_1, u"1" }, { Qt::Key_9, u"9" }, { Qt::Key_Comma, u"," },
                 { Qt::Key_Period, u"." }, { Qt::Key_Semicolon, u";" },
                 { Qt::Key_Apostrophe, u"'" }, { Qt::Key_Equal, u"=" } })
        zoomAndDigits += ctrl(code, QString::fromUtf16(text));
    zoomAndDigits += ctrlShift(Qt::Key_Exclam, u"!"_s);
    zoomAndDigits += ctrlShift(Qt::Key_Less, u"<"_s);
    QTest::newRow("Ctrl with digits and punctuation") << two << zoomAndDigits;
    // AltGr comes as GroupSwitchModifier or as Ctrl+Alt, depending on the platform. Both forms
    // must type, although the second holds Ctrl.
    QTest::newRow("AltGr types") << two << Keys{ key(Qt::Key_At, Qt::GroupSwitchModifier, u"@"_s),
                                                 key(Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, u"\u20AC"_s) };

    // The component's own commands are gone.
    const QString lines = u"  one\ntwo\nthree"_s;
    // By default Scintilla duplicates the line on Ctrl+D, cuts or deletes it on Ctrl+L and
    // Ctrl+Shift+L, swaps or copies it on Ctrl+T and Ctrl+Shift+T, and changes case on Ctrl+U and
    // Ctrl+Shift+U. These rows fail if such a binding comes back.
    QTest::newRow("Ctrl+D") << lines << Keys{ key(Qt::Key_Down), ctrl(Qt::Key_D, u"\x04"_s) };
    QTest::newRow("Ctrl+D at the end") << lines << Keys{ ctrl(Qt::Key_End), ctrl(Qt::Key_D, u"\x04"_s) };
    QTest::newRow("Ctrl+L, Ctrl+Shift+L") << lines << Keys{ key(Qt::Key_Down), ctrl(Qt::Key_L, u"\x0C"_s),
                                                             ctrlShift(Qt::Key_L, u"\x0C"_s) };
    // The paste at the end shows the clipboard: a line copied by Ctrl+Shift+T would come out in
    // place of clip.
    QTest::newRow("Ctrl+T, Ctrl+Shift+T, paste")
            << lines << Keys{ key(Qt::Key_Down), ctrl(Qt::Key_T, u"\x14"_s), ctrlShift(Qt::Key_T),
                              ctrl(Qt::Key_V, u"\x16"_s) };
    QTest::newRow("Ctrl+U, Ctrl+Shift+U on a selection")
            << lines << Keys{ shift(Qt::Key_End), ctrl(Qt::Key_U, u"\x15"_s), ctrlShift(Qt::Key_U) };
    // The caret stands after the t of two, so there is text on both sides of it that a delete to
    // the line's start or end would take.
    QTest::newRow("Ctrl+Shift+Backspace and Delete")
            << lines << Keys{ key(Qt::Key_Down), key(Qt::Key_Right), ctrlShift(Qt::Key_Backspace),
                              ctrlShift(Qt::Key_Delete) };
    QTest::newRow("Alt+Backspace") << lines << type(u"xy"_s) + key(Qt::Key_Backspace, Qt::AltModifier);
    // Inserted, the letters give "ab  one"; in overwrite mode they would replace the two leading
    // spaces and give "abone".
    QTest::newRow("Insert does not overwrite") << lines << Keys{ key(Qt::Key_Insert) } + type(u"ab"_s);
    // The first line starts with two spaces, so a Home that stops at the first letter would give "
    // xone" and not "x  one".
    QTest::newRow("Home to the line's very start")
            << lines << Keys{ key(Qt::Key_End), key(Qt::Key_Home) } + type(u"x"_s);
    // A selection cannot be seen in the text, so it is copied and pasted at the end, where a
    // rectangle would give other characters than a stream.
    QTest::newRow("Alt+Shift+arrows select a stream")
            << lines << Keys{ key(Qt::Key_Right), altShift(Qt::Key_Down), altShift(Qt::Key_Right),
                              ctrl(Qt::Key_C, u"\x03"_s), ctrl(Qt::Key_End), ctrl(Qt::Key_V, u"\x16"_s) };
    // The typed mark shows where the caret ended. Rows with moves use this throughout, since a
    // wrong move alone would leave the text the same.
    QTest::newRow("Ctrl+K, Ctrl+E (X11's emacs keys)")
            << lines << Keys{ key(Qt::Key_Right), ctrl(Qt::Key_K, u"\x0B"_s), key(Qt::Key_Down),
                              key(Qt::Key_Home), ctrl(Qt::Key_E, u"\x05"_s) } + type(u"!"_s);
    // One undo is followed by both redo keys. Which of them redoes depends on the platform, and
    // the plain box settles it.
    QTest::newRow("Ctrl+Y, Ctrl+Shift+Z") << lines << type(u"ab"_s) + ctrl(Qt::Key_Z, u"\x1A"_s)
                    + ctrl(Qt::Key_Y, u"\x19"_s) + ctrlShift(Qt::Key_Z, u"\x1A"_s);

    // Moves and selections.
    Keys wordRight = { key(Qt::Key_Home) };
    for (int i = 0; i < 14; ++i)
        wordRight += ctrl(Qt::Key_Right);
    QTest::newRow("Ctrl+Right through punctuation") << words << wordRight + type(u"|"_s);
    // Starts from the end of the text, so the moves to the left cross the line break as well as
    // the punctuation.
    Keys wordLeft = { ctrl(Qt::Key_End) };
    for (int i = 0; i < 14; ++i)
        wordLeft += ctrl(Qt::Key_Left);
    QTest::newRow("Ctrl+Left through punctuation") << words << wordLeft + type(u"|"_s);
    // Four words are deleted backwards from the end and then three forwards from the start, so
    // both directions are judged in one result.
    Keys wordDeletes = { ctrl(Qt::Key_End) };
    for (int i = 0; i < 4; ++i)
        wordDeletes += ctrl(Qt::Key_Backspace);
    wordDeletes += ctrl(Qt::Key_Home);
    for (int i = 0; i < 3; ++i)
        wordDeletes += ctrl(Qt::Key_Delete);
    QTest::newRow("Ctrl+Backspace and Ctrl+Delete by words") << words << wordDeletes;
    QTest::newRow("Ctrl+Delete on a selection") << words << Keys{ shift(Qt::Key_Right), shift(Qt::Key_Right),
                                                                  ctrl(Qt::Key_Delete) };
    // The accent is a character of its own after the e. Right passes both, so the bar lands before
    // the x, and Delete at the start then takes both and leaves "|x".
    QTest::newRow("a combining accent is one step")
            << u"e\u0301x"_s << Keys{ key(Qt::Key_Right) } + type(u"|"_s) + key(Qt::Key_Home)
                    + key(Qt::Key_Delete);
    // Backspace is finer than Delete: it removes only the accent and leaves "ex".
    QTest::newRow("Backspace takes the accent alone")
            << u"e\u0301x"_s << Keys{ key(Qt::Key_Right), key(Qt::Key_Backspace) };
    // Left goes to the selection's left edge, 0, and the last Right to the right edge of the
    // selected L, 1, which gives "L| 1,2,3". Steps counted from the caret would end at 3, after
    // the 1.
    QTest::newRow("arrows from a selection go to its edge")
            << two << Keys{ shift(Qt::Key_Right), shift(Qt::Key_Right), key(Qt::Key_Left),
                            shift(Qt::Key_Right), key(Qt::Key_Right) } + type(u"|"_s);
    QTest::newRow("Shift+End, type over") << two << Keys{ shift(Qt::Key_End) } + type(u"x"_s);
    QTest::newRow("Shift+Up from the first line selects to the start")
            << two << Keys{ key(Qt::Key_End), shift(Qt::Key_Up) } + type(u"x"_s);
    QTest::newRow("Shift+Down on the last line selects to the end")
            << two << Keys{ key(Qt::Key_Down), shift(Qt::Key_Down) } + type(u"x"_s);
    // The short middle line holds the caret after ab, but the column is remembered, so the second
    // Down reaches the end of the last line.
    QTest::newRow("Up and Down") << u"abcdef\nab\nabcdef"_s
                                 << Keys{ key(Qt::Key_End), key(Qt::Key_Down), key(Qt::Key_Down) }
                    + type(u"|"_s) + key(Qt::Key_Up) + type(u"^"_s);
    // The cut takes the whole text, so the next Ctrl+End and the paste work on an empty box.
    QTest::newRow("Ctrl+Home, Ctrl+End, Ctrl+Shift+Home")
            << two << Keys{ ctrl(Qt::Key_End) } + type(u"a"_s) + ctrlShift(Qt::Key_Home)
                    + ctrl(Qt::Key_X, u"\x18"_s) + ctrl(Qt::Key_End) + ctrl(Qt::Key_V, u"\x16"_s);
    QTest::newRow("PageDown, PageUp") << two << Keys{ key(Qt::Key_PageDown) } + type(u"d"_s)
                    + key(Qt::Key_PageUp) + type(u"u"_s);
    QTest::newRow("Shift+PageDown") << two << Keys{ key(Qt::Key_Right), shift(Qt::Key_PageDown),
                                                    key(Qt::Key_Delete) };

    // Edits.
    QTest::newRow("Enter, Shift+Enter, keypad Enter")
            << two << Keys{ key(Qt::Key_End), key(Qt::Key_Return), shift(Qt::Key_Return),
                            key(Qt::Key_Enter, Qt::KeypadModifier) } + type(u"z"_s);
    // The break is CR LF in the levels box and one character in the plain one. One Backspace must
    // take the whole pair, or a lone CR would be left.
    QTest::newRow("Backspace over a line break")
            << two << Keys{ key(Qt::Key_Down), key(Qt::Key_Home), key(Qt::Key_Backspace) };
    QTest::newRow("Delete over a line break") << two << Keys{ key(Qt::Key_End), key(Qt::Key_Delete) };
    QTest::newRow("Ctrl+Backspace over a line break")
            << two << Keys{ key(Qt::Key_Down), key(Qt::Key_Home), ctrl(Qt::Key_Backspace) };
    // Two undos and one redo come out alike only if both boxes group typing and Backspace into the
    // same undo steps.
    QTest::newRow("typing, Backspace, undo, redo")
            << two << type(u"ab cd"_s) + key(Qt::Key_Backspace) + ctrl(Qt::Key_Z, u"\x1A"_s)
                    + ctrl(Qt::Key_Z, u"\x1A"_s) + ctrlShift(Qt::Key_Z, u"\x1A"_s);
    // The first line's text is cut and its break stays, so the result is an empty line and then "B
    // 4L 1,2,3L 1,2,3".
    QTest::newRow("cut and paste") << two << Keys{ shift(Qt::Key_End), ctrl(Qt::Key_X, u"\x18"_s),
                                                   ctrl(Qt::Key_End), ctrl(Qt::Key_V, u"\x16"_s),
                                                   ctrl(Qt::Key_V, u"\x16"_s) };
    // The L is cut first and the space after it copied next, so the paste at the line's end must
    // give the space and not the L.
    QTest::newRow("Shift+Delete, Ctrl+Insert, Shift+Insert")
            << two << Keys{ shift(Qt::Key_Right), shift(Qt::Key_Delete), shift(Qt::Key_Right),
                            ctrl(Qt::Key_Insert), key(Qt::Key_End), shift(Qt::Key_Insert) };
    // Neither key may empty the clipboard or take the line, so the paste gives "clipL 1,2,3".
    QTest::newRow("copy with nothing selected keeps the clipboard")
            << two << Keys{ ctrl(Qt::Key_C, u"\x03"_s), ctrl(Qt::Key_X, u"\x18"_s),
                            ctrl(Qt::Key_V, u"\x16"_s) };
    QTest::newRow("Ctrl+A, type over all") << two << Keys{ ctrl(Qt::Key_A, u"\x01"_s) } + type(u"new"_s);
    // Escape carries a control character as its text, which must not get into the box; the F-keys
    // carry none.
    QTest::newRow("Escape and F-keys type nothing")
            << two << Keys{ key(Qt::Key_Escape, {}, u"\x1B"_s), key(Qt::Key_F2), key(Qt::Key_F5) };
}

void TestTextBoxKeys::sameAsAPlainTextBox()
{
    QFETCH(QString, text);
    QFETCH(Keys, keys);

    // The clipboard is set again before the second box, or that box would paste what the first one
    // cut or copied.
    resetClipboard();
    // The rows are written with \n. The levels box gets CR LF, and the plain box's text is turned
    // into CR LF before the two are compared.
    m_levels->setValue(QString(text).replace(u'\n', u"\r\n"_s));
    m_levels->setFocus();
    for (const Key &k : keys)
        send(m_levels, k);
    const QString levelsText = m_levels->value();

    resetClipboard();
    m_plain->setPlainText(text);
    m_plain->setFocus();
    for (const Key &k : keys)
        send(m_plain, k);
    const QString plainText = m_plain->toPlainText().replace(u'\n', u"\r\n"_s);

    QCOMPARE(levelsText, plainText);
    // The levels box still holds its final text here. If both sides refuse it, the equal markers
    // let the row pass.
    QCOMPARE(built(*m_levels), TextCodec::encode(plainText).value_or("(refused)"));
}

// Where the levels box parts from a QPlainTextEdit on purpose: that types a
// key's text with Meta, and with Ctrl on the keypad (Qt leaves out exactly
// Ctrl and Ctrl+Shift); here Ctrl or Meta with a key never types, while
// AltGr (Ctrl+Alt on Windows) does.
void TestTextBoxKeys::ctrlOrMetaNeverTypes_data()
{
    QTest::addColumn<Key>("pressed");
    QTest::addColumn<QString>("typed");
    // An empty string means that the key must leave the text as it was.
    QTest::newRow("Meta+A") << key(Qt::Key_A, Qt::MetaModifier, u"a"_s) << QString();
    QTest::newRow("Meta+Shift+1") << key(Qt::Key_Exclam, Qt::MetaModifier | Qt::ShiftModifier, u"!"_s)
                                  << QString();
    QTest::newRow("Ctrl+keypad plus")
            << key(Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, u"+"_s) << QString();
    QTest::newRow("Ctrl+keypad 5")
            << key(Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, u"5"_s) << QString();
    QTest::newRow("Ctrl+Alt+E (AltGr on Windows)")
            << key(Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, u"\u20AC"_s) << u"\u20AC"_s;
    // Text is expected here although Ctrl is held without Alt: the zero-width non-joiner is a
    // format character that Windows layouts enter with Ctrl+Shift.
    QTest::newRow("Ctrl+Shift+ZWNJ (Windows)")
            << key(Qt::Key_unknown, Qt::ControlModifier | Qt::ShiftModifier, u"\u200C"_s)
            << u"\u200C"_s;
}

void TestTextBoxKeys::ctrlOrMetaNeverTypes()
{
    QFETCH(Key, pressed);
    QFETCH(QString, typed);
    m_levels->setValue(u"ab"_s);
    // setValue may leave the caret elsewhere, so it is moved to the end, where typed text follows
    // ab.
    send(m_levels, ctrl(Qt::Key_End));
    send(m_levels, pressed);
    QCOMPARE(m_levels->value(), u"ab"_s + typed);
}

// A drag with Ctrl (X11) or Alt (elsewhere) held selects from one place to
// the other, as in a text box, not a rectangle.
void TestTextBoxKeys::dragWithModifiersSelectsAStream()
{
    // Each full line takes 8 positions, six letters and CR LF. So position 2 is before the first
    // line's c, and 12 is 8 + 4, before the second line's e.
    m_levels->setValue(u"abcdef\r\nabcdef\r\nabcdef"_s);
    const auto pointAt = [this](int position) {
        const QsciScintillaBase *editor = m_levels->editor();
        // Scintilla gives the top of the line; 3 pixels more put the point inside it and not on
        // its edge.
        return QPoint(int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0L, long(position))),
                      int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0L, long(position))) + 3);
    };
    for (const Qt::KeyboardModifier held : { Qt::ControlModifier, Qt::AltModifier }) {
        // A press inside the selection would start a drag of it instead, and
        // on Windows a drag's loop waits for a real button's release.
        send(m_levels, ctrl(Qt::Key_End));
        // Emptied for each modifier, or the text copied in the first pass could make the second
        // pass.
        QGuiApplication::clipboard()->clear();
        QWidget *viewport = m_levels->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, held, pointAt(2));
        // Made by hand because QTest::mouseMove takes no buttons or modifiers. A move has no
        // button of its own, and the left one is listed as held, which makes it a drag.
        QMouseEvent move(QEvent::MouseMove, pointAt(12), viewport->mapToGlobal(pointAt(12)),
                         Qt::NoButton, Qt::LeftButton, held);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, held, pointAt(12));
        send(m_levels, ctrl(Qt::Key_C, u"\x03"_s));
        // A rectangle between the same two points would take only cd from each of the two lines.
        QCOMPARE(QGuiApplication::clipboard()->text(), u"cdef\r\nabcd"_s);
    }
}

// Where the text stands in the box and how far apart its lines are, as in a
// QPlainTextEdit with the same font.
void TestTextBoxKeys::looksLikeAPlainTextBox()
{
    m_levels->setValue(u"Lg\r\nLg"_s);
    m_plain->setPlainText(u"Lg\nLg"_s);
    // Lets pending layout and paint events run before anything is measured.
    QTest::qWait(20);
    const QsciScintillaBase *editor = m_levels->editor();
    // Scintilla's points count from the viewport. Mapped to the whole box, they include its frame
    // and margins, as the plain box's points do below.
    const auto levelsPoint = [&](long position) {
        return m_levels->viewport()->mapTo(m_levels, QPoint(
                int(editor->SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position)),
                int(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position))));
    };
    const auto plainPoint = [&](int position) {
        QTextCursor cursor(m_plain->document());
        cursor.setPosition(position);
        return m_plain->viewport()->mapTo(m_plain, m_plain->cursorRect(cursor).topLeft());
    };
    QCOMPARE(levelsPoint(0), plainPoint(0));
    // The second line starts at 4 in the levels box, after L, g, CR and LF, and at 3 in the plain
    // one, where the break is one character.
    QCOMPARE(levelsPoint(4).y() - levelsPoint(0).y(), plainPoint(3).y() - plainPoint(0).y());
}

// Makes a full QApplication, which the widgets and the clipboard need.
QTEST_MAIN(TestTextBoxKeys)
#include "tst_textboxkeys.moc"
