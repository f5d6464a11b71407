#pragma once

#include <QString>
#include <QStringView>

#include <array>

enum class LevelTab { General, BallDrop };

// One field of a level line. This table is the only source of the captions,
// defaults and help texts that the Add Level window shows; field i stands at
// index i, which the build checks.
struct LevelField
{
    int index;
    QStringView name;
    QStringView caption;
    QStringView defaultText;
    LevelTab tab;
    QStringView help;
};

// The translation context of the table's captions and help texts: the core
// holds the source texts, the window that shows them translates them.
constexpr char levelFieldContext[] = "LevelField";

constexpr int levelFieldCount = 25;
// Fields Load's prefill writes; the last one (typeNo) keeps its text.
constexpr int prefilledFieldCount = 24;

extern const std::array<LevelField, levelFieldCount> levelFields;

// The 25 texts of one level line, in line order, exactly as typed.
struct LevelRecord
{
    LevelRecord(); // every field at its default text
    std::array<QString, levelFieldCount> fields;

    friend bool operator==(const LevelRecord &, const LevelRecord &) = default;
};

// "L " and the 25 texts joined by commas.
QString formatLevelLine(const LevelRecord &record);

// Copies the values of a loaded level line into fields 0 to 23: the first
// space-separated piece (the tag) is dropped, the remaining spaces vanish and
// the rest splits at commas. A line with fewer than 24 values (a ball line, an
// empty line, the bonus-lives line) leaves the record as it was and returns
// false; a scenario that ends with a ball line is normal.
bool prefillFromLine(LevelRecord &record, QStringView line);
