#pragma once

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

// What addBallLine() adds: CR LF and the ball line, also on an empty text.
QString ballLineAddition(const BallRecord &ball);

// Adds CR LF and the ball line to the end of the levels text.
void addBallLine(QString &levels, const BallRecord &ball);

// Reads the whole ball-list file first: one that cannot be read appends
// nothing and *error names the path and the reason. Its lines go to the
// levels text through appendLine(), unaltered and in file order.
[[nodiscard]] bool appendBallList(QString &levels, const QString &path, QString *error);

// What appendBallList() adds to a levels text that is (or is not) empty, for
// views that append in place.
[[nodiscard]] bool ballListAddition(bool levelsEmpty, const QString &path, QString *addition,
                                    QString *error);
