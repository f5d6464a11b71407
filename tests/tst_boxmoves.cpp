// Every way text moves inside the editor keeps a file's control characters:
// a table of moves by keys, menus, drops, undo and redo, in the levels box and
// in a one-line box, for each kind of control, judged by what Build writes.
#include "BoxText.h"
#include "EditorFixture.h"
#include "EditorStyle.h"
#include "LevelsBox.h"
#include "LineBox.h"
#include "ProgramStart.h"
#include "TextCodec.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>

#include <limits>
#include <QScrollBar>
#include <QSignalSpy>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#ifndef Q_OS_WIN
// A memory limit that a forked child takes on.
#include "ChildProcess.h"

#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace {

enum class Move {
    CutPaste,          // Ctrl+X, Ctrl+V
    ShiftKeys,         // Shift+Delete, Shift+Insert
    CopyDeletePaste,   // Ctrl+Insert, Delete, Ctrl+V
    Menu,              // the context menu's Cut and Paste
    CutUndoRedoUndo,   // Ctrl+X, Ctrl+Z, Ctrl+Shift+Z, Ctrl+Z
    PasteUndoRedo,     // Ctrl+X, Ctrl+V, Ctrl+Z, Ctrl+Shift+Z
    SelectAllRetype,   // Ctrl+A, Ctrl+C, a letter over it all, Ctrl+V over the letter
    Drop,              // Ctrl+X, and what was cut dropped back at the start
};

// Another program's data: the platform hands it over in a class of its own,
// never as a plain QMimeData (which is what this program's own copies are).
class OtherProgramData : public QMimeData
{
    Q_OBJECT
};

enum class WayIn { CtrlV, MiddleClick, Drop, InputMethod, Key };

long send(LevelsBox *box, unsigned int message, unsigned long wParam = 0, long lParam = 0)
{
    return box->editor()->SendScintilla(message, wParam, lParam);
}

} // namespace

class TestBoxMoves : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ProgramStart::setUpApplication(); }
    void init();
    void cleanup();

    void controlsSurviveEveryMove_data();
    void controlsSurviveEveryMove();
    void controlsMoveBetweenBoxes_data();
    void controlsMoveBetweenBoxes();
    void otherProgramsGetPictures();
    void charactersFromOutside_data();
    void charactersFromOutside();
    void loadOfManyControls();
    void lineIndexFollowsTheText_data();
    void lineIndexFollowsTheText();
    void gapMovesWithoutChangingTheText();
    void loadOutOfMemoryChangesNothing();
    void levelsBoxKeepsItsBehaviour();
    void controlPicturesCanBeRead();

private:
    QString path(const QString &name) const { return m_editor.dir().filePath(name); }
    void click(const char *button) { clickButton(&m_editor.main(), button); }
    void load(const QByteArray &file);
    QByteArray build();
    // Selects n characters of the box from start on.
    void select(QWidget *box, int start, int n);
    void selectStart(QWidget *box, int n) { select(box, 0, n); }
    void triggerMenu(QWidget *box, const char *entry);
    void dropAtStart(QWidget *box, const QMimeData &data);

    EditorFixture m_editor;
};

void TestBoxMoves::init()
{
    QVERIFY(m_editor.start());
}

void TestBoxMoves::cleanup()
{
    m_editor.stop();
}

void TestBoxMoves::load(const QByteArray &file)
{
    m_editor.prompts().fileNames.push_back(m_editor.writeFile(u"in.obx"_s, file));
    click("CmdChooseFile");
    click("CmdLoad");
    QVERIFY(m_editor.prompts().warnings.isEmpty());
}

QByteArray TestBoxMoves::build()
{
    const QString out = path(u"out.obx"_s);
    QFile::remove(out);
    m_editor.prompts().fileNames.push_back(out);
    click("CmdChooseFile");
    click("CmdBuild");
    if (!m_editor.prompts().warnings.isEmpty())
        return "(refused: " + m_editor.prompts().warnings.takeFirst().text.toUtf8() + ')';
    return fileBytes(out);
}

void TestBoxMoves::select(QWidget *box, int start, int n)
{
    box->setFocus();
    if (auto *line = dynamic_cast<LineBox *>(box)) {
        line->setSelection(start, n);
        return;
    }
    auto *levels = static_cast<LevelsBox *>(box);
    const auto at = [levels](int characters) {
        return send(levels, QsciScintillaBase::SCI_POSITIONRELATIVE, 0, characters);
    };
    send(levels, QsciScintillaBase::SCI_SETSEL, at(start), at(start + n));
}

void TestBoxMoves::triggerMenu(QWidget *box, const char *entry)
{
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4), box->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(box, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY2(menu, "no context menu");
    // The entries of a line edit's menu, found by their texts.
    const QString text = QCoreApplication::translate("QLineEdit", entry);
    QAction *action = nullptr;
    for (QAction *candidate : menu->actions()) {
        if (candidate->text().section(u'\t', 0, 0) == text)
            action = candidate;
    }
    QVERIFY2(action && action->isEnabled(), entry);
    action->trigger();
    menu->close();
}

void TestBoxMoves::dropAtStart(QWidget *box, const QMimeData &data)
{
    QWidget *target = box;
    if (auto *levels = dynamic_cast<LevelsBox *>(box))
        target = levels->viewport();
    const QPointF at(1, 3);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// The controls of a file: C0 ones, a lone LF, DEL, bytes 0x80 to 0x9F that
// are characters, and the five that Windows-1252 leaves undefined.
static void addControlRows(const std::function<void(const char *, const QByteArray &)> &row)
{
    row("NUL", QByteArray(1, '\0'));
    row("lone LF", "\n");
    row("ESC", "\x1B");
    row("DEL", "\x7F");
    row("C1 bytes", "\x80\x85\x9F");
    row("undefined bytes", "\x81\x8D\x8F\x90\x9D");
}

void TestBoxMoves::controlsSurviveEveryMove_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<Move>("move");
    QTest::addColumn<QByteArray>("control");
    const std::pair<const char *, Move> moves[] = {
        { "Ctrl+X Ctrl+V", Move::CutPaste },
        { "Shift+Delete Shift+Insert", Move::ShiftKeys },
        { "Ctrl+Insert Delete Ctrl+V", Move::CopyDeletePaste },
        { "menu Cut and Paste", Move::Menu },
        { "cut, undo, redo, undo", Move::CutUndoRedoUndo },
        { "cut, paste, undo, redo", Move::PasteUndoRedo },
        { "select all, copy, retype, paste", Move::SelectAllRetype },
        { "cut and drop back", Move::Drop },
    };
    for (const char *box : { "TxtLevels", "TxtTitle" }) {
        for (const auto &[moveName, move] : moves) {
            addControlRows([&](const char *kind, const QByteArray &control) {
                QTest::addRow("%s, %s, %s", box, moveName, kind)
                        << QString::fromLatin1(box) << move << control;
            });
        }
    }
}

void TestBoxMoves::controlsSurviveEveryMove()
{
    QFETCH(QString, box);
    QFETCH(Move, move);
    QFETCH(QByteArray, control);
    const QByteArray title = "T" + control + "tle";
    const QByteArray firstLine = "L " + control + "x";
    const QByteArray file = title + "\r\n3\r\n500\r\n" + firstLine + "\r\nend " + control + "\r\n";
    load(file);
    QCOMPARE(build(), file);

    QWidget *target = m_editor.main().findChild<QWidget *>(box);
    QVERIFY(target);
    const bool inTitle = box == u"TxtTitle";
    const int selected = int((inTitle ? title : firstLine).size());
    const auto keys = [target](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
        for (const auto &[key, modifiers] : list)
            QTest::keyClick(target, key, modifiers);
    };
    constexpr auto ctrl = Qt::ControlModifier;
    constexpr auto shift = Qt::ShiftModifier;
    constexpr auto none = Qt::NoModifier;
    selectStart(target, selected);
    switch (move) {
    case Move::CutPaste:
        keys({ { Qt::Key_X, ctrl }, { Qt::Key_V, ctrl } });
        break;
    case Move::ShiftKeys:
        keys({ { Qt::Key_Delete, shift }, { Qt::Key_Insert, shift } });
        break;
    case Move::CopyDeletePaste:
        keys({ { Qt::Key_Insert, ctrl }, { Qt::Key_Delete, none }, { Qt::Key_V, ctrl } });
        break;
    case Move::Menu:
        triggerMenu(target, "Cu&t");
        QVERIFY(build() != file);
        triggerMenu(target, "&Paste");
        break;
    case Move::CutUndoRedoUndo:
        keys({ { Qt::Key_X, ctrl }, { Qt::Key_Z, ctrl } });
        QCOMPARE(build(), file);
        keys({ { Qt::Key_Z, ctrl | shift } });
        QVERIFY(build() != file);
        keys({ { Qt::Key_Z, ctrl } });
        break;
    case Move::PasteUndoRedo:
        // A line edit's undo takes back the cut with the paste; the levels
        // box's the paste alone. Redo brings back what was pasted either way.
        keys({ { Qt::Key_X, ctrl }, { Qt::Key_V, ctrl }, { Qt::Key_Z, ctrl } });
        keys({ { Qt::Key_Z, ctrl | shift } });
        break;
    case Move::SelectAllRetype:
        keys({ { Qt::Key_A, ctrl }, { Qt::Key_C, ctrl }, { Qt::Key_Q, none } });
        QVERIFY(build() != file);
        keys({ { Qt::Key_Backspace, none }, { Qt::Key_V, ctrl } });
        break;
    case Move::Drop: {
        keys({ { Qt::Key_X, ctrl } });
        const QMimeData *cut = QGuiApplication::clipboard()->mimeData();
        QVERIFY(cut);
        QMimeData copy;
        for (const QString &format : cut->formats())
            copy.setData(format, cut->data(format));
        dropAtStart(target, copy);
        break;
    }
    }
    QCOMPARE(build(), file);
}

void TestBoxMoves::controlsMoveBetweenBoxes_data()
{
    QTest::addColumn<bool>("byDrop");
    QTest::addColumn<QByteArray>("control");
    for (const bool byDrop : { false, true }) {
        addControlRows([&](const char *kind, const QByteArray &control) {
            QTest::addRow("%s, %s", byDrop ? "dropped" : "pasted", kind) << byDrop << control;
        });
    }
}

// The levels text's first line into the title and the title into the levels
// box, each at the start: line breaks of the levels box become spaces in a
// one-line box, and every control stays.
void TestBoxMoves::controlsMoveBetweenBoxes()
{
    QFETCH(bool, byDrop);
    QFETCH(QByteArray, control);
    const QByteArray title = "T" + control + "tle";
    const QByteArray levels = "L " + control + "x\r\nB";
    load(title + "\r\n3\r\n500\r\n" + levels + "\r\n");
    auto *titleBox = m_editor.main().findChild<LineBox *>(u"TxtTitle"_s);
    auto *levelsBox = m_editor.main().levelsBox();

    const auto moveInto = [&](QWidget *from, int start, int n, QWidget *to) {
        select(from, start, n);
        QTest::keyClick(from, Qt::Key_C, Qt::ControlModifier);
        if (byDrop) {
            const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
            QMimeData copy;
            for (const QString &format : copied->formats())
                copy.setData(format, copied->data(format));
            dropAtStart(to, copy);
        } else {
            to->setFocus();
            if (auto *line = dynamic_cast<LineBox *>(to))
                line->home(false);
            else
                QTest::keyClick(to, Qt::Key_Home, Qt::ControlModifier);
            QTest::keyClick(to, Qt::Key_V, Qt::ControlModifier);
        }
    };
    const QByteArray movedLevels = "L " + control + "x B";
    moveInto(levelsBox, 0, int(levels.size()), titleBox);
    moveInto(titleBox, int(movedLevels.size()), int(title.size()), levelsBox);
    QCOMPARE(build(), movedLevels + title + "\r\n3\r\n500\r\n" + title + levels + "\r\n");
}

void TestBoxMoves::otherProgramsGetPictures()
{
    load("T\x01t\r\n3\r\n500\r\nL "_ba + '\0' + "\n\x7F\x81\r\nB\r\n");
    auto *levels = m_editor.main().levelsBox();
    levels->setFocus();
    QTest::keyClick(levels, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(levels, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"L \u2400\u240A\u2421\u0081\r\nB"_s);

    // A line edit's own copy gets the boxes' type once the event loop runs.
    auto *title = m_editor.main().findChild<LineBox *>(u"TxtTitle"_s);
    title->setFocus();
    title->selectAll();
    QTest::keyClick(title, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), u"T\u2401t"_s);
    QVERIFY(QGuiApplication::clipboard()->mimeData()->hasFormat(BoxText::mimeType()));

    // Pictures from another program stay pictures, and Build refuses them.
    QGuiApplication::clipboard()->setText(u"\u2400"_s);
    QTest::keyClick(title, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(title->value(), u"\u2400"_s);
    QVERIFY(build().contains("U+2400"));
}

// Characters from another program are characters only, whichever box they
// go into and however they come: Build refuses each with the same words, as
// it refuses the character typed, and none becomes one of the file's controls.
void TestBoxMoves::charactersFromOutside_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<WayIn>("way");
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("refused"); // the character as Build names it
    const std::pair<const char *, char32_t> characters[] = {
        { "U+F700 (NUL's box character)", 0xF700 }, { "U+F70A (LF's)", 0xF70A },
        { "U+F70D (CR's)", 0xF70D },                { "U+F71B (ESC's)", 0xF71B },
        { "U+F77F (DEL's)", 0xF77F },               { "U+F781 (x81's)", 0xF781 },
        { "U+F79F (x9F's)", 0xF79F },               { "U+F709 (Tab would be)", 0xF709 },
        { "U+F7A0", 0xF7A0 },                       { "U+F7FF", 0xF7FF },
        { "C1 U+0080", 0x80 },                      { "C1 U+0085", 0x85 },
        { "C1 U+009F", 0x9F },                      { "picture U+2400", 0x2400 },
        { "picture U+240D", 0x240D },               { "BOM", 0xFEFF },
        { "ZWSP", 0x200B },
    };
    const std::pair<const char *, WayIn> ways[] = {
        { "Ctrl+V", WayIn::CtrlV }, { "middle click", WayIn::MiddleClick }, { "drop", WayIn::Drop },
        { "input method", WayIn::InputMethod }, { "typed key", WayIn::Key },
    };
    const bool selection = QGuiApplication::clipboard()->supportsSelection();
    for (const char *box : { "TxtTitle", "TxtStartingLives", "TxtBonusLives", "TxtLevels" }) {
        for (const auto &[wayName, way] : ways) {
            if (way == WayIn::MiddleClick && !selection)
                continue; // the black-box layer clicks on the real X selection
            for (const auto &[name, c] : characters) {
                const QString character { QChar(char16_t(c)) }; // fromUcs4 would drop a BOM
                // A key types only what a text box types (no control).
                if (way == WayIn::Key && QChar::category(c) == QChar::Other_Control)
                    continue;
                QTest::addRow("%s, %s, %s", box, wayName, name)
                        << QString::fromLatin1(box) << way << character << character;
            }
            // A noncharacter is no character: it comes as U+FFFD.
            if (way != WayIn::Key)
                QTest::addRow("%s, %s, noncharacter U+FDDC", box, wayName)
                        << QString::fromLatin1(box) << way << u"\uFDDC"_s << u"\uFFFD"_s;
        }
    }
}

void TestBoxMoves::charactersFromOutside()
{
    QFETCH(QString, box);
    QFETCH(WayIn, way);
    QFETCH(QString, character);
    QFETCH(QString, refused);

    // What Build says of the character itself as a box's value.
    const auto refusal = [this] {
        const QString message = QString::fromUtf8(build());
        return message.mid(message.indexOf(u" holds "));
    };
    QWidget *target = m_editor.main().findChild<QWidget *>(box);
    QVERIFY(target);
    auto *line = dynamic_cast<LineBox *>(target);
    auto *levels = dynamic_cast<LevelsBox *>(target);
    if (line)
        line->setValue(u"a"_s + refused + u"b"_s);
    else
        levels->setValue(u"L 1\r\na"_s + refused + u"b"_s);
    const QString expected = refusal();
    QVERIFY2(expected.contains(TextCodec::codePointName(refused.at(0).unicode())),
             qPrintable(expected));

    load("T\r\n3\r\n500\r\nL 1\r\n");
    if (line)
        line->setValue(u"ab"_s);
    else
        levels->setValue(u"L 1\r\nab"_s);
    select(target, line ? 1 : 6, 0);
    const auto data = [&character] {
        auto *other = new OtherProgramData;
        other->setText(character);
        return other;
    };
    switch (way) {
    case WayIn::CtrlV:
        QGuiApplication::clipboard()->setMimeData(data());
        QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
        break;
    case WayIn::MiddleClick: {
        QGuiApplication::clipboard()->setMimeData(data(), QClipboard::Selection);
        QWidget *surface = levels ? levels->viewport() : target;
        QTest::mouseClick(surface, Qt::MiddleButton, {}, surface->rect().center());
        break;
    }
    case WayIn::Drop: {
        const std::unique_ptr<QMimeData> dropped(data());
        dropAtStart(target, *dropped);
        break;
    }
    case WayIn::InputMethod: {
        QInputMethodEvent composed;
        composed.setCommitString(character);
        QApplication::sendEvent(target, &composed);
        break;
    }
    case WayIn::Key:
        // A keyboard that has the character on a key.
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, character, Qt::NoModifier);
        break;
    }
    QCOMPARE(refusal(), expected);
}

void TestBoxMoves::loadOfManyControls()
{
    // One levels line of many controls of every kind, and lone CRs, which
    // end lines as CR LF does.
    QByteArray line;
    for (int i = 0; i < 20000; ++i)
        line += char(i % 0xA0 == '\r' ? 0 : i % 0xA0);
    const QByteArray file = "T\r\n3\r\n500\r\n" + line + "\r\na\rb\r\r\n";
    load(file);
    QByteArray expected = file;
    expected.replace("a\rb\r\r\n", "a\r\nb\r\n\r\n");
    QCOMPARE(build(), expected);
    QCOMPARE(send(m_editor.main().levelsBox(), QsciScintillaBase::SCI_GETLINECOUNT), 4);
}

namespace {

// Where the lines of text start: after each LF, and after each CR that no LF
// follows, as the component counts them.
std::vector<long> lineStartsOf(const QByteArray &text)
{
    std::vector<long> starts { 0 };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            starts.push_back(long(i + 1));
    }
    return starts;
}

} // namespace

// The component's line index, which every move, paint and Build reads,
// against the text's own line ends: after a document built piece by piece
// (line ends split across pieces, runs of empty lines longer than any block
// the index takes them in, lone CRs and LFs) and after each of many
// insertions and deletions in it.
void TestBoxMoves::lineIndexFollowsTheText_data()
{
    QTest::addColumn<QByteArray>("alphabet");
    QTest::addColumn<int>("pieceSize");
    // Written: each piece written into the document's room with its line
    // starts given, as a Load converts a file, instead of added as it is.
    QTest::addColumn<bool>("written");
    QTest::newRow("level lines") << "abcdefghij,,,,\r\n"_ba << 3000 << false;
    QTest::newRow("empty lines") << "\r\n"_ba << 5000 << false;
    QTest::newRow("every line end") << "\r\n\r\n\r\rx\xc3\xa9"_ba << 700 << false;
    QTest::newRow("pieces of a byte") << "ab\r\n\n\r"_ba << 1 << false;
    QTest::newRow("written, empty lines") << "\r\n"_ba << 5000 << true;
    QTest::newRow("written, every line end") << "\r\n\r\n\r\rx\xc3\xa9"_ba << 700 << true;
    QTest::newRow("written, pieces of a byte") << "ab\r\n\n\r"_ba << 1 << true;
}

void TestBoxMoves::lineIndexFollowsTheText()
{
    QFETCH(QByteArray, alphabet);
    QFETCH(int, pieceSize);
    QFETCH(bool, written);
    QsciScintillaBase *editor = m_editor.main().levelsBox()->editor();
    std::mt19937 random(7);
    const auto below = [&](qsizetype n) { return qsizetype(random() % quint64(n)); };
    const auto textOf = [&](qsizetype size) {
        QByteArray text;
        for (qsizetype i = 0; i < size; ++i)
            text += alphabet[below(alphabet.size())];
        return text;
    };
    QByteArray text = textOf(pieceSize * 8 + below(pieceSize));
    {
        DocumentLoader::Loader loader(editor, text.size());
        for (qsizetype done = 0; done < text.size();) {
            const qsizetype n = std::min<qsizetype>(text.size() - done, 1 + below(pieceSize));
            if (written) {
                // A piece's own line ends, a CR at its end among them: a CR
                // LF split between pieces is the component's to mend.
                const QByteArray piece = text.mid(done, n);
                std::vector<long> starts = lineStartsOf(piece);
                starts.erase(starts.begin()); // the line the piece goes on
                char *room = loader.room(n);
                std::int32_t *lineRoom = loader.lineRoom(qsizetype(starts.size()));
                QVERIFY(room && lineRoom);
                std::memcpy(room, piece.constData(), size_t(n));
                for (long start : starts)
                    *lineRoom++ = std::int32_t(done + start);
                QVERIFY(loader.addWritten(n, qsizetype(starts.size())));
            } else {
                QVERIFY(loader.add(text.constData() + done, n));
            }
            done += n;
        }
        loader.show();
    }
    const auto lineIndexIsRight = [&] {
        const std::vector<long> starts = lineStartsOf(text);
        if (editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) != text.size()
            || editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT) != long(starts.size()))
            return false;
        for (size_t line = 0; line < starts.size(); ++line) {
            if (editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, long(line)) != starts[line])
                return false;
        }
        for (int i = 0; i < 20; ++i) {
            const long at = long(below(text.size() + 1));
            const long line = long(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
            if (editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, at) != line)
                return false;
        }
        return true;
    };
    QVERIFY(lineIndexIsRight());
    for (int edit = 0; edit < 60; ++edit) {
        const qsizetype at = below(text.size() + 1);
        if (edit % 3 == 2 && at < text.size()) {
            const qsizetype n = std::min<qsizetype>(1 + below(2 * pieceSize), text.size() - at);
            editor->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(at), long(n));
            text.remove(at, n);
        } else {
            const QByteArray inserted = textOf(1 + below(edit % 4 == 0 ? 4 * pieceSize : 8));
            editor->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, std::uintptr_t(at), inserted.constData());
            text.insert(at, inserted);
        }
        QVERIFY2(lineIndexIsRight(), qPrintable(u"after edit %1"_s.arg(edit)));
    }
}

// The component's gap (where text goes in) follows a resting caret in steps:
// keys and Backspace at random places, with the gap left wherever the box's
// steps or a step of any size put it, and undo and redo between them, change
// the text as they would with the gap anywhere else, and undoing them all
// gives back the loaded text.
void TestBoxMoves::gapMovesWithoutChangingTheText()
{
    LevelsBox *box = m_editor.main().levelsBox();
    QsciScintillaBase *editor = box->editor();
    const auto call = [editor](unsigned int message, long wParam = 0, long lParam = 0) {
        return editor->SendScintilla(message, static_cast<unsigned long>(wParam), lParam);
    };
    std::mt19937 random(11);
    const auto below = [&](qsizetype n) { return long(random() % quint64(n)); };
    // More than two of the box's steps, with characters of two bytes.
    QByteArray text;
    while (text.size() < 9 * 1024 * 1024)
        text += "L 1,2,3,\xc3\xa9\r\n";
    box->setValue(QString::fromUtf8(text));
    const QByteArray loaded = text;
    const auto boxText = [&] {
        QByteArray bytes(call(QsciScintillaBase::SCI_GETLENGTH), '\0');
        editor->SendScintilla(QsciScintillaBase::SCI_GETTEXT, std::uintptr_t(bytes.size() + 1), bytes.data());
        return bytes;
    };
    box->setFocus();
    for (int edit = 0; edit < 30; ++edit) {
        // Outside a character and a CR LF, as the keys put the caret.
        qsizetype at = below(text.size() + 1);
        while (at > 0 && at < text.size() && ((text[at] & 0xC0) == 0x80 || text[at] == '\n'))
            --at;
        call(QsciScintillaBase::SCI_GOTOPOS, long(at));
        if (edit % 2)
            QTest::qWait(int(below(80))); // the box's own steps, or some of them
        else
            call(QsciScintillaBase::SCI_MOVEGAPTOWARDS, below(text.size() + 1), 1 + below(1 << 22));
        if (edit % 3 == 2 && at > 0) {
            QTest::keyClick(box, Qt::Key_Backspace);
            const bool pair = at >= 2 && (text.mid(at - 2, 2) == "\r\n" || text[at - 2] == '\xc3');
            text.remove(at - (pair ? 2 : 1), pair ? 2 : 1);
        } else {
            QTest::keyClick(box, Qt::Key_X);
            text.insert(at, 'x');
        }
        QVERIFY2(boxText() == text, qPrintable(u"after edit %1"_s.arg(edit)));
        if (edit % 5 == 4) {
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
            QTest::qWait(int(below(80)));
            QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QVERIFY2(boxText() == text, qPrintable(u"after undo and redo %1"_s.arg(edit)));
        }
    }
    // The box's steps reach the caret.
    call(QsciScintillaBase::SCI_GOTOPOS, 1000);
    QTRY_COMPARE(call(QsciScintillaBase::SCI_GETGAPPOSITION), 1000L);
    while (call(QsciScintillaBase::SCI_CANUNDO))
        call(QsciScintillaBase::SCI_UNDO);
    QVERIFY(boxText() == loaded);
    while (call(QsciScintillaBase::SCI_CANREDO))
        call(QsciScintillaBase::SCI_REDO);
    QVERIFY(boxText() == text);

    // Build reads the text on both sides of the gap, leaves the gap where it
    // is, and finds the line of a character it has no byte for after it.
    // A step of the box's may end inside a character.
    const long inside = long(text.indexOf("\xc3\xa9", 1000)) + 1;
    call(QsciScintillaBase::SCI_GOTOPOS, inside - 1);
    QTRY_COMPARE(call(QsciScintillaBase::SCI_GETGAPPOSITION), inside - 1);
    call(QsciScintillaBase::SCI_MOVEGAPTOWARDS, inside, 1);
    QByteArray levels = text;
    levels.replace("\xc3\xa9", "\xe9");
    QVERIFY(build().endsWith(levels + "\r\n"));
    QVERIFY(call(QsciScintillaBase::SCI_GETGAPPOSITION) <= inside);
    const long later = text.size() - 100;
    const long line = call(QsciScintillaBase::SCI_LINEFROMPOSITION, later) + 1;
    editor->SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, std::uintptr_t(later), "\xc4\x80");
    call(QsciScintillaBase::SCI_GOTOPOS, 1000);
    QTRY_COMPARE(call(QsciScintillaBase::SCI_GETGAPPOSITION), 1000L);
    const QByteArray refusal = build();
    QVERIFY2(refusal.contains(", line " + QByteArray::number(line) + ", holds ")
                     && refusal.contains("(U+0100)"),
             refusal.constData());
}

void TestBoxMoves::loadOutOfMemoryChangesNothing()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#elif defined(Q_OS_WIN)
    QSKIP("Windows has no limit of address space to set for one process");
#else
    // 32 MiB of lone CRs after a first line: the levels box needs several
    // times that, more than the limit leaves once the file is read.
    const QByteArray file = "T\r\n3\r\n500\r\nL 1\r" + QByteArray(32 * 1024 * 1024, '\r');
    const QString path = m_editor.writeFile(u"huge.obx"_s, file);
    const auto outcome = inChild([&]() -> QByteArray {
        m_editor.prompts().fileNames.push_back(path);
        click("CmdChooseFile");
        auto *title = m_editor.main().findChild<LineBox *>(u"TxtTitle"_s);
        title->setValue(u"typed"_s);
        m_editor.main().levelsBox()->setValue(u"typed levels"_s);
        const ScenarioState before = m_editor.main().state();
        QFile status(u"/proc/self/status"_s);
        if (!status.open(QIODevice::ReadOnly))
            return "no /proc/self/status";
        qint64 size = 0;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmSize:"))
                size = line.mid(7).trimmed().split(' ').constFirst().toLongLong() * 1024;
        }
        const rlim_t limit = rlim_t(size + file.size() + 48 * 1024 * 1024);
        const rlimit as{ limit, limit };
        if (setrlimit(RLIMIT_AS, &as) != 0)
            return "setrlimit failed";
        click("CmdLoad");
        if (m_editor.prompts().warnings.size() != 1)
            return "no warning";
        if (!m_editor.prompts().warnings.constFirst().text.contains(u"not enough memory"_s))
            return m_editor.prompts().warnings.constFirst().text.toUtf8();
        if (!(m_editor.main().state() == before))
            return "the boxes changed";
        return "kept";
    });
    QCOMPARE(outcome.value_or("the child died"), "kept"_ba);
#endif
}

// What the levels box must keep of a multi-line text box on its new editor
// component.
void TestBoxMoves::levelsBoxKeepsItsBehaviour()
{
    LevelsBox *levels = m_editor.main().levelsBox();
    levels->setFocus();
    QTest::keyClicks(levels, u"a"_s);
    QTest::keyClick(levels, Qt::Key_Return);
    QTest::keyClicks(levels, u"b"_s);
    QTest::keyClick(levels, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClicks(levels, QString(400, u'c'));
    QCOMPARE(levels->value(), u"a\r\nb\r\n"_s + QString(400, u'c'));
    // A line longer than the box does not wrap: its last letter stands on
    // the row of its first, out past the box's right edge, and the box
    // scrolls sideways to it; both scroll bars show.
    const long lineStart = send(levels, QsciScintillaBase::SCI_POSITIONFROMLINE, 2);
    const long lineEnd = send(levels, QsciScintillaBase::SCI_GETLINEENDPOSITION, 2);
    QCOMPARE(send(levels, QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, lineEnd - 1),
             send(levels, QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, lineStart));
    QVERIFY(levels->horizontalScrollBar()->isVisible());
    QVERIFY(levels->horizontalScrollBar()->maximum() > 0);
    QVERIFY(levels->verticalScrollBar()->isVisible());
    // A jump to the end of the long line leaves room after the caret, so the
    // key typed next does not scroll the box again.
    QTest::keyClick(levels, Qt::Key_Home);
    QTest::keyClick(levels, Qt::Key_End);
    const long offset = send(levels, QsciScintillaBase::SCI_GETXOFFSET);
    QVERIFY(offset > 0);
    QTest::keyClicks(levels, u"d"_s);
    QCOMPARE(send(levels, QsciScintillaBase::SCI_GETXOFFSET), offset);
    QTest::keyClick(levels, Qt::Key_Backspace);
    // No gutter: the text starts a text box's inner margin (4 px) from the
    // box's left edge.
    levels->horizontalScrollBar()->setValue(0);
    QVERIFY(send(levels, QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, lineStart) <= 4);

    // Tab moves the focus on and types nothing.
    QTest::keyClick(levels, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), u"CmdAddBall"_s);
    QCOMPARE(levels->value().count(u'\t'), 0);

    // The context menu is the line edits' one, in the toolkit's language.
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(4, 4), levels->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(levels, &event);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts += action->text().section(u'\t', 0, 0);
    }
    menu->close();
    QStringList expected;
    for (const char *text : { "&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All" })
        expected += QCoreApplication::translate("QLineEdit", text);
    QCOMPARE(texts, expected);

    // Exactly empty only with no character at all.
    levels->setValue(u" "_s);
    QVERIFY(!levels->isEmptyText());
    levels->setValue(QString());
    QVERIFY(levels->isEmptyText());

    // With no assistive technology listening, the box is an editable text
    // under its own name, and typing tells the component of no change (its
    // accessibility events would count the whole text before the caret).
    QVERIFY(!QAccessible::isActive());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(levels);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->textInterface());
    QCOMPARE(accessible->text(QAccessible::Name), levels->accessibleName());
    QCOMPARE(accessible->text(QAccessible::Description), levels->accessibleDescription());
    const QSignalSpy changes(levels->editor(), &QsciScintillaBase::SCN_MODIFIED);
    levels->setFocus();
    QTest::keyClicks(levels, u"typed"_s);
    QCOMPARE(levels->value(), u"typed"_s);
    QCOMPARE(changes.count(), 0);
}

namespace {

// Ink (dark on light) of an image, cropped to where there is any: true for
// each dark pixel.
struct Ink
{
    int width = 0;
    int height = 0;
    QList<bool> dark;
    bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && dark[y * width + x];
    }
};

// The dark pixels of an image, or with holes the light ones inside its dark
// box (but the box's rounded edge), cropped to where there are any.
Ink inkOf(const QImage &image, bool holes)
{
    const auto dark = [&](int x, int y) { return qGray(image.pixel(x, y)) < 128; };
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (dark(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    // The box's rounded corners are light too, but no letter.
    const auto corner = [&](int x, int y) {
        return (x - box.left() < 2 || box.right() - x < 2) && (y - box.top() < 2 || box.bottom() - y < 2);
    };
    const auto inShape = [&](int x, int y) {
        return holes ? !dark(x, y) && !corner(x, y) : dark(x, y);
    };
    QRect shape;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (inShape(x, y))
                shape |= QRect(x, y, 1, 1);
        }
    }
    Ink ink;
    ink.width = shape.width();
    ink.height = shape.height();
    for (int y = shape.top(); y <= shape.bottom(); ++y) {
        for (int x = shape.left(); x <= shape.right(); ++x)
            ink.dark += inShape(x, y);
    }
    return ink;
}

// How many pixels two shapes differ in, at the best of a few small shifts.
int difference(const Ink &a, const Ink &b)
{
    int least = std::numeric_limits<int>::max();
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            int differing = 0;
            for (int y = -1; y < std::max(a.height, b.height) + 1; ++y) {
                for (int x = -1; x < std::max(a.width, b.width) + 1; ++x)
                    differing += a.at(x, y) != b.at(x + dx, y + dy);
            }
            least = std::min(least, differing);
        }
    }
    return least;
}

// The text drawn in black on white, or in white on a black box about it.
QImage drawn(const QString &text, const QFont &font, bool inBox = false)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    if (inBox)
        painter.fillRect(QRect(1, 1, image.width() - 2, image.height() - 2), Qt::black);
    painter.setPen(inBox ? Qt::white : Qt::black);
    painter.drawText(4, 4 + metrics.ascent(), text);
    return image;
}

} // namespace

// At the one-line boxes' own size, each control's picture is its name in
// upright letters cut out of a filled box, as the levels box draws it: the
// box as tall as the text's capitals, the letters nearly as tall as the name
// written out at 88% of the text's size, and no two pictures alike (E and F
// differ by one bar: a few pixels at this size).
void TestBoxMoves::controlPicturesCanBeRead()
{
    auto *title = m_editor.main().findChild<LineBox *>(u"TxtTitle"_s);
    QVERIFY(title);
    const QFont font = title->font();
    QFont letters(u"DejaVu Sans Condensed"_s);
    letters.setBold(true);
    letters.setPixelSize(std::max(1, int(QFontInfo(font).pixelSize() * 0.88 + 0.5)));
    QStringList names;
    QList<Ink> cutOut;
    for (char16_t c = 0; c < 0xA0; ++c) {
        if (!BoxText::isMappedControl(c))
            continue;
        const QString name = QString::fromLatin1(BoxText::mnemonicOf(c));
        const QImage picture = drawn(QString(QChar(BoxText::boxCharOf(c))), font);
        const Ink box = inkOf(picture, false);
        const Ink holes = inkOf(picture, true);
        const Ink written = inkOf(drawn(name, letters), false);
        QVERIFY2(box.dark.count(true) * 2 >= box.dark.size(),
                 qPrintable(name + u": no filled box"_s));
        QVERIFY2(box.height >= QFontMetrics(font).capHeight(),
                 qPrintable(name + u": lower than the capitals"_s));
        QVERIFY2(holes.height * 4 >= written.height * 3 && holes.width * 4 >= written.width * 3,
                 qPrintable(u"%1: letters of %2x%3 pixels, written %4x%5"_s.arg(name)
                                    .arg(holes.width).arg(holes.height)
                                    .arg(written.width).arg(written.height)));
        names += name;
        cutOut += holes;
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        for (qsizetype j = i + 1; j < names.size(); ++j) {
            QVERIFY2(difference(cutOut[i], cutOut[j]) >= 3,
                     qPrintable(u"%1 looks like %2"_s.arg(names[i], names[j])));
        }
    }
}

QTEST_MAIN(TestBoxMoves)
#include "tst_boxmoves.moc"
