#pragma once

#include "ScenarioFile.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

// One value of a ball line, in line order; the Add Ball window's rows come
// from this table.
struct BallField
{
    QStringView name;
    QStringView caption;
    QStringView defaultText;
    QStringView help;
};

// The translation context of the table's captions and help texts, which
// the window translates where it shows them.
constexpr char ballFieldContext[] = "BallField";

constexpr int ballFieldCount = 5;
extern const std::array<BallField, ballFieldCount> ballFields;

// The five texts of one ball line, exactly as typed.
struct BallRecord
{
    BallRecord(); // every value at its default text
    std::array<QString, ballFieldCount> values;

    friend bool operator==(const BallRecord &, const BallRecord &) = default;
};

// "B " and the five texts joined by commas.
QString formatBallLine(const BallRecord &ball);

// Adds CR LF and the ball line to the end of the levels text, also when the
// text is empty.
template<LevelsText Levels>
void addBallLine(Levels &levels, const BallRecord &ball)
{
    levels.append(newline() + formatBallLine(ball));
}

// Reads the whole ball-list file first: one that cannot be read appends
// nothing and *error names the path and the reason. Its lines go to the
// levels text through appendLine(), unaltered and in file order, as one
// addition.
template<LevelsText Levels>
[[nodiscard]] bool appendBallList(Levels &levels, const QString &path, QString *error)
{
    QStringList lines;
    if (!readTextLines(path, &lines, error))
        return false;
    LevelsAddition addition(levels.isEmpty());
    for (const QString &line : lines)
        appendLine(addition, line);
    levels.append(addition.text());
    return true;
}
