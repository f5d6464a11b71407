#pragma once

#include <QtGlobal>

class QKeyEvent;

// The keys of a plain multi-line text box (QPlainTextEdit's, as the platform
// spells them: its QKeySequence bindings), as edits that a box on another
// component carries out; and the boundaries its moves stop at, on the UTF-8
// text of one line. Nothing else: no component's own key map.
namespace TextBoxKeys {

// Where a move goes.
enum class Target {
    None,
    NextChar, // the next grapheme
    PreviousChar,
    NextWord,
    PreviousWord,
    LineStart,
    LineEnd,
    DocumentStart,
    DocumentEnd,
    LineUp,
    LineDown,
    PageUp,
    PageDown,
};

enum class Command {
    Ignore, // not a text box's key: left to the window
    Move, // to target, the selection dropped
    Extend, // to target, the anchor kept
    Type, // the key's text
    SelectAll,
    Copy,
    Cut,
    Paste,
    PasteSelection, // the X selection (Ctrl+Shift+Insert)
    Undo,
    Redo,
    NewLine,
    DeletePrevious, // a character, or the selection
    DeleteNext,
    DeleteTo, // the selection, or from the caret to target
};

struct Action
{
    Command command = Command::Ignore;
    Target target = Target::None;
};

// What the key does in a text box, tested in the order QPlainTextEdit tests
// them, so that a key bound twice does the same.
Action actionFor(const QKeyEvent &event);

// Whether the key's text types: as in a text box, but Ctrl or Meta with a
// key never types (Ctrl+Alt, which is AltGr on Windows, does).
bool types(const QKeyEvent &event);

// Boundaries within one line's UTF-8 text (no line break in it), from the
// byte offset at; each gives a byte offset. Graphemes as a text box steps
// over them; words as it skips them: a run of letters or a run of the
// punctuation that separates words, and the white space after it.
qsizetype nextGrapheme(const char *line, qsizetype size, qsizetype at);
qsizetype previousGrapheme(const char *line, qsizetype size, qsizetype at);
qsizetype nextWord(const char *line, qsizetype size, qsizetype at);
qsizetype previousWord(const char *line, qsizetype size, qsizetype at);

} // namespace TextBoxKeys
