/*
 * Turns a key press into an editing action and finds the caret's stops in a line of UTF-8.
 * actionFor walks two ordered tables of standard key bindings, with a Backspace check between
 * them, and falls back on types to tell typing from a key to ignore. The boundary functions take
 * and give byte offsets: those for graphemes decode a limited window beside the caret and let Qt
 * find the boundary, those for words step over runs of characters of one kind. Nothing is kept
 * between calls.
 */
#include "TextBoxKeys.h"

#include <QKeyEvent>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <string_view>

namespace TextBoxKeys {

namespace {

struct Binding
{
    QKeySequence::StandardKey key;
    Action action;
};

// QPlainTextEdit's keys in the order it tries them (its select-all and copy
// first, then the moves, then the edits): the platform's bindings decide
// which keys those are.
constexpr Binding bindings[] = {
    { QKeySequence::SelectAll, { Command::SelectAll } },
    { QKeySequence::Copy, { Command::Copy } },
    { QKeySequence::SelectPreviousPage, { Command::Extend, Target::PageUp } },
    { QKeySequence::SelectNextPage, { Command::Extend, Target::PageDown } },
    { QKeySequence::MoveToPreviousPage, { Command::Move, Target::PageUp } },
    { QKeySequence::MoveToNextPage, { Command::Move, Target::PageDown } },
    { QKeySequence::MoveToNextChar, { Command::Move, Target::NextChar } },
    { QKeySequence::MoveToPreviousChar, { Command::Move, Target::PreviousChar } },
    { QKeySequence::SelectNextChar, { Command::Extend, Target::NextChar } },
    { QKeySequence::SelectPreviousChar, { Command::Extend, Target::PreviousChar } },
    { QKeySequence::SelectNextWord, { Command::Extend, Target::NextWord } },
    { QKeySequence::SelectPreviousWord, { Command::Extend, Target::PreviousWord } },
    { QKeySequence::SelectStartOfLine, { Command::Extend, Target::LineStart } },
    { QKeySequence::SelectEndOfLine, { Command::Extend, Target::LineEnd } },
    { QKeySequence::SelectStartOfBlock, { Command::Extend, Target::LineStart } },
    { QKeySequence::SelectEndOfBlock, { Command::Extend, Target::LineEnd } },
    { QKeySequence::SelectStartOfDocument, { Command::Extend, Target::DocumentStart } },
    { QKeySequence::SelectEndOfDocument, { Command::Extend, Target::DocumentEnd } },
    { QKeySequence::SelectPreviousLine, { Command::Extend, Target::LineUp } },
    { QKeySequence::SelectNextLine, { Command::Extend, Target::LineDown } },
    { QKeySequence::MoveToNextWord, { Command::Move, Target::NextWord } },
    { QKeySequence::MoveToPreviousWord, { Command::Move, Target::PreviousWord } },
    { QKeySequence::MoveToEndOfBlock, { Command::Move, Target::LineEnd } },
    { QKeySequence::MoveToStartOfBlock, { Command::Move, Target::LineStart } },
    { QKeySequence::MoveToNextLine, { Command::Move, Target::LineDown } },
    { QKeySequence::MoveToPreviousLine, { Command::Move, Target::LineUp } },
    { QKeySequence::MoveToStartOfLine, { Command::Move, Target::LineStart } },
    { QKeySequence::MoveToEndOfLine, { Command::Move, Target::LineEnd } },
    { QKeySequence::MoveToStartOfDocument, { Command::Move, Target::DocumentStart } },
    { QKeySequence::MoveToEndOfDocument, { Command::Move, Target::DocumentEnd } },
};

// Tried after Backspace, as QPlainTextEdit tries them.
constexpr Binding edits[] = {
    { QKeySequence::InsertParagraphSeparator, { Command::NewLine } },
    { QKeySequence::InsertLineSeparator, { Command::NewLine } },
    { QKeySequence::Undo, { Command::Undo } },
    { QKeySequence::Redo, { Command::Redo } },
    { QKeySequence::Cut, { Command::Cut } },
    { QKeySequence::Paste, { Command::Paste } },
    { QKeySequence::Delete, { Command::DeleteNext } },
    { QKeySequence::Backspace, { Command::DeletePrevious } },
    { QKeySequence::DeleteEndOfWord, { Command::DeleteTo, Target::NextWord } },
    { QKeySequence::DeleteStartOfWord, { Command::DeleteTo, Target::PreviousWord } },
    { QKeySequence::DeleteEndOfLine, { Command::DeleteTo, Target::LineEnd } },
};

// The punctuation at which a text box's word moves stop.
bool isWordSeparator(char32_t c)
{
    // The range test has to come first: char(c) keeps only the low byte, so U+012C would pass for
    // the comma, 0x2C.
    return c < 0x80 && std::string_view(".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").find(char(c))
            != std::string_view::npos;
}

// A word move's run ends where the kind changes: "foo+=bar" is three runs, "foo", "+=" and "bar".
enum class Kind { Space, Separator, Other };

Kind kindOf(char32_t c)
{
    if (QChar::isSpace(c))
        return Kind::Space;
    return isWordSeparator(c) ? Kind::Separator : Kind::Other;
}

bool isContinuation(char byte)
{
    // UTF-8 continuation bytes have the form 10xxxxxx: in "é" (C3 A9) the mask gives C0 for the
    // first byte and 80 for the second.
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The character that starts at at (a broken sequence is one byte).
char32_t characterAt(const char *text, qsizetype size, qsizetype at, qsizetype *length)
{
    // at must lie below size. The length comes from the continuation bytes that follow, three at
    // most, and not from the lead byte.
    qsizetype n = 1;
    while (at + n < size && n < 4 && isContinuation(text[at + n]))
        ++n;
    const QString decoded = QString::fromUtf8(text + at, n);
    *length = n;
    // A character above U+FFFF decodes to two UTF-16 units, joined here into one code point: D83D
    // DE00 becomes U+1F600. An empty result becomes U+FFFD, which counts as Other.
    return decoded.isEmpty() ? 0xFFFD : decoded.at(0).isHighSurrogate() && decoded.size() > 1
                    ? QChar::surrogateToUcs4(decoded.at(0), decoded.at(1))
                    : decoded.at(0).unicode();
}

qsizetype characterStartBefore(const char *text, qsizetype at)
{
    // at must be above 0. The search goes back over three continuation bytes at most, the longest
    // tail a UTF-8 character has.
    qsizetype start = at - 1;
    while (start > 0 && at - start < 4 && isContinuation(text[start]))
        --start;
    return start;
}

// Also hands back where that character starts, so that previousWord can step there without a
// second search.
Kind kindBefore(const char *text, qsizetype size, qsizetype at, qsizetype *start)
{
    *start = characterStartBefore(text, at);
    qsizetype length = 0;
    return kindOf(characterAt(text, size, *start, &length));
}

// How far graphemes are looked for around the caret: far more than any
// cluster a user meets, and a long line is never laid out whole.
constexpr qsizetype graphemeWindow = 256;

} // namespace

Action actionFor(const QKeyEvent &event)
{
    // The first match ends the search, so reordering the table can change what a key bound twice
    // does.
    for (const Binding &binding : bindings) {
        if (event.matches(binding.key))
            return binding.action;
    }
    // Backspace with Shift alone deletes as Backspace does.
    if (event.key() == Qt::Key_Backspace
        && !(event.modifiers() & ~(Qt::ShiftModifier | Qt::GroupSwitchModifier)))
        return { Command::DeletePrevious };
    for (const Binding &binding : edits) {
        if (event.matches(binding.key)) {
            // Only Insert with exactly Ctrl and Shift turns into the selection's paste;
            // Shift+Insert, where it is bound to Paste, remains an ordinary one.
            if (binding.action.command == Command::Paste && event.key() == Qt::Key_Insert
                && event.modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))
                return { Command::PasteSelection };
            return binding.action;
        }
    }
    // No binding took the key, so its text decides.
    return { types(event) ? Command::Type : Command::Ignore };
}

bool types(const QKeyEvent &event)
{
    const QString text = event.text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Formatting characters (ZWNJ, ZWJ, RLM) come with Ctrl+Shift on Windows.
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers held = event.modifiers();
    if ((held & (Qt::ControlModifier | Qt::MetaModifier)) && !(held & Qt::AltModifier))
        return false;
    // isPrint() refuses control characters such as Tab, but also private use characters and
    // surrogates. Those two are let in by name, a surrogate only as half of a pair, or an emoji
    // could not be typed.
    return c.isPrint() || c.category() == QChar::Other_PrivateUse
            || (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

qsizetype nextGrapheme(const char *line, qsizetype size, qsizetype at)
{
    if (at >= size)
        return size;
    // The window grows to the end of a character it would cut: with at 0 and a two-byte character
    // at bytes 255 and 256, end moves from 256 to 257.
    qsizetype end = std::min(size, at + graphemeWindow);
    while (end < size && isContinuation(line[end]))
        ++end;
    const QString window = QString::fromUtf8(line + at, end - at);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(0);
    const qsizetype next = finder.toNextBoundary();
    // With no boundary found the caret passes the whole window, so it still advances.
    if (next <= 0)
        return end;
    // The finder counts UTF-16 units, the caller bytes: before the "a" of "éa" the boundary is 1,
    // and encoding that one unit again gives 2.
    return at + window.first(next).toUtf8().size();
}

qsizetype previousGrapheme(const char *line, qsizetype size, qsizetype at)
{
    Q_UNUSED(size);
    if (at <= 0)
        return 0;
    // This window ends at the caret, and its start moves back to the start of a character.
    qsizetype start = std::max<qsizetype>(0, at - graphemeWindow);
    while (start > 0 && isContinuation(line[start]))
        --start;
    const QString window = QString::fromUtf8(line + start, at - start);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, window);
    finder.setPosition(window.size());
    const qsizetype previous = finder.toPreviousBoundary();
    if (previous < 0)
        return start;
    // In "aé" with at 3 the window holds two units, the boundary before the caret is 1, and the
    // result is byte 1.
    return start + window.first(previous).toUtf8().size();
}

// From 0 in "foo  bar" the first loop stops at 3 and the last one at 5, the start of "bar". From
// white space only the white space is skipped.
qsizetype nextWord(const char *line, qsizetype size, qsizetype at)
{
    qsizetype length = 0;
    if (at < size) {
        const Kind first = kindOf(characterAt(line, size, at, &length));
        if (first != Kind::Space) {
            // The condition sets length before the body adds it.
            while (at < size && kindOf(characterAt(line, size, at, &length)) == first)
                at += length;
        }
    }
    while (at < size && kindOf(characterAt(line, size, at, &length)) == Kind::Space)
        at += length;
    return at;
}

// The mirror of nextWord, with the white space skipped first: in "foo  bar" 8 gives 5, and 5 gives
// 0.
qsizetype previousWord(const char *line, qsizetype size, qsizetype at)
{
    qsizetype start = 0;
    while (at > 0 && kindBefore(line, size, at, &start) == Kind::Space)
        at = start;
    // White space may have reached the line's start, where kindBefore has no character to look at.
    if (at > 0) {
        const Kind last = kindBefore(line, size, at, &start);
        while (at > 0 && kindBefore(line, size, at, &start) == last)
            at = start;
    }
    return at;
}

} // namespace TextBoxKeys
