#pragma once

#include <QString>
#include <QStringList>

class QIODevice;

// What the user is editing: the three option lines and the levels text. The
// texts are kept exactly as typed; nothing here interprets them.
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

// Appends one line to a levels text: an empty text becomes the line, any
// other text gets CR LF and the line. An empty line on an empty text is lost.
void appendLine(QString &levels, const QString &line);

// What appendLine() adds to a levels text that is (or is not) empty, for each
// of the lines in turn. Views use it to append in place instead of replacing
// their whole text.
QString appendedLines(bool levelsEmpty, const QStringList &lines);

// Splits a text the way the game reads files: a line ends at CR LF or at a CR
// not followed by LF; a lone LF is an ordinary character; a terminator at the
// very end starts no further line.
QStringList splitLines(QStringView text);

// Writes the state as a scenario file: title, starting lives, bonus lives and
// levels text, each followed by CR LF. Fails, writing nothing, when a text
// holds a character that Windows-1252 cannot store.
[[nodiscard]] bool writeScenario(const ScenarioState &state, QIODevice &device, QString *error);

// Replaces the file at path so that a failed build leaves the old file whole
// (FileAccess::replaceFile). On failure, *error names the path and the reason.
[[nodiscard]] bool buildScenario(const ScenarioState &state, const QString &path, QString *error);

// Reads a whole scenario file into state; *lastLine gets the last line read
// (the bonus-lives line when the file has only three lines). The device is
// read completely before state changes, so a failure leaves it as it was.
[[nodiscard]] bool readScenario(QIODevice &device, ScenarioState &state, QString *lastLine,
                                QString *error);
[[nodiscard]] bool loadScenario(const QString &path, ScenarioState &state, QString *lastLine,
                                QString *error);

// Reads a whole 1252 text file as lines, for Load and for ball lists.
[[nodiscard]] bool readTextLines(const QString &path, QStringList *lines, QString *error);
