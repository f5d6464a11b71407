#pragma once

#include "FileAccess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <concepts>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>

// What the user is editing: the three option lines and the levels text. The
// texts are kept exactly as typed; nothing here interprets them. The levels
// text is the levels box's own: Load hands it over as the file's bytes while
// it reads them (LevelsSink) and Build reads it from the box (LevelsSource).
struct ScenarioState
{
    QString title = QStringLiteral("Title");
    QString startingLives = QStringLiteral("3");
    QString bonusLives = QStringLiteral("500,1000,3000,10000,20000,60000");
    QString levels;

    friend bool operator==(const ScenarioState &, const ScenarioState &) = default;
};

// The file the editor builds to and loads from until the user chooses another.
inline QString defaultScenarioFile() { return QStringLiteral("orbellix.obx"); }

// CR LF: every line break the editor produces.
inline QString newline() { return QStringLiteral("\r\n"); }

// Where a levels text is held: a QString, or the box that shows it, which
// inserts each addition at its end (so adding to a long text costs no more
// than adding to a short one, and is one undo step). The append operations
// test isEmpty() afresh at every call and give append() their whole addition
// at once.
template<typename T>
concept LevelsText = requires(T &levels, const QString &addition) {
    { std::as_const(levels).isEmpty() } -> std::convertible_to<bool>;
    levels.append(addition);
};

// The one rule of appending a line to a levels text: what goes before the
// line. An empty text becomes the line, so an empty line on an empty text is
// lost; any other text gets CR LF and the line. appendLine() and the reader
// of the levels text in a file both follow it.
constexpr std::u16string_view separatorBefore(bool levelsEmpty)
{
    return levelsEmpty ? std::u16string_view() : std::u16string_view(u"\r\n");
}

// Appends one line to a levels text, as separatorBefore() says.
template<LevelsText Levels>
void appendLine(Levels &levels, const QString &line)
{
    const QStringView separator = separatorBefore(levels.isEmpty());
    if constexpr (std::is_same_v<Levels, QString>) {
        // A plain text, which nobody watches, takes the two pieces in place.
        levels += separator;
        levels += line;
    } else {
        levels.append(separator.isEmpty() ? line : separator.toString() + line);
    }
}

// What appending adds to a levels text, gathered apart from it: appendLine()
// on this adds what it would add to the text itself. Many lines then go into
// the text as one addition.
class LevelsAddition
{
public:
    explicit LevelsAddition(bool levelsEmpty)
        : m_levelsEmpty(levelsEmpty)
    {
    }

    bool isEmpty() const { return m_levelsEmpty && m_text.isEmpty(); }
    void append(const QString &text) { m_text += text; }
    const QString &text() const { return m_text; }

private:
    bool m_levelsEmpty;
    QString m_text;
};

// Splits a text the way the game reads files, by the line rule of
// TextCodec::terminatorAt(); a terminator at the very end starts no further
// line.
QStringList splitLines(QStringView text);

// The levels text held elsewhere, for Build (the levels box), read twice:
// once to check and measure it, once to write it, so that nobody makes a
// whole copy of it.
class LevelsSource
{
public:
    // Where the text holds a character that Windows-1252 cannot store: the
    // line as the boxes show it (CR LF ends a line) and the character.
    struct Refusal
    {
        qsizetype line = 1;
        char32_t codePoint = 0;
    };
    // The text's size in Windows-1252 bytes, or -1 with *refusal set.
    virtual qint64 encodedSize(Refusal *refusal) const = 0;
    // Hands the bytes to sink piece by piece; false when the sink refused one.
    virtual bool write(const FileAccess::ContentSink &sink) const = 0;

protected:
    ~LevelsSource() = default;
};

// Replaces the file at path with a scenario file: the option lines of state
// (title, starting lives, bonus lives) and the levels text streamed from
// levels, each followed by CR LF; state.levels is not read. A failed build
// leaves the old file whole (FileAccess::replaceFile), and a text that holds
// a character Windows-1252 cannot store is refused before anything is
// written. On failure, *error names the path and the reason, or the text, the
// line as the boxes show it (CR LF ends a line) and the character.
[[nodiscard]] bool buildScenario(const ScenarioState &state, const QString &path,
                                 const LevelsSource &levels, QString *error);

// Where Load puts the levels text of a file while it reads it, so that
// nobody holds the whole file: its Windows-1252 bytes, a lone CR in them
// standing for CR LF.
class LevelsSink
{
public:
    // Once, before the first piece: the text has at most size bytes.
    virtual bool begin(qint64 size) = 0;
    // The next piece of the text. A CR at its end is a lone one: no piece
    // ends between a CR and its LF.
    virtual bool add(const char *bytes, qsizetype size) = 0;

protected:
    ~LevelsSink() = default;
};

// Reads a scenario file: its option lines into state (state.levels comes
// back empty) and its levels text into levels, piece by piece as the file
// is read; *lastLine gets the last line read (the bonus-lives line when the
// file has only three lines), of one longer than 64 KiB at least as much as
// prefillFromLine() reads from it. A failure, or a sink that refused a piece
// (which fails as running out of memory), can come after levels has had
// some pieces: the caller drops them. state is changed only on success.
[[nodiscard]] bool loadScenario(const QString &path, ScenarioState &state, LevelsSink &levels,
                                QString *lastLine, QString *error);

// Reads a whole Windows-1252 text file as lines, split as splitLines() does;
// appendBallList() reads its file through it.
[[nodiscard]] bool readTextLines(const QString &path, QStringList *lines, QString *error);
