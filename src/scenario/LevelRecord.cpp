/*
 * Turns a level between its 25 texts and one comma-separated line, with a single table fixing the
 * order for both directions. A new record starts from the table's defaults; formatting joins its
 * texts by position, and prefilling takes a loaded line apart by the same positions. Prefilling
 * stops before the last field, so that one keeps whatever the record already held. Values stay
 * text throughout: nothing here checks that a number is a number or lies in range.
 */
#include "LevelRecord.h"

#include <array>

#include <QStringList>

using enum LevelTab;

// Row order is the line format: moving a row moves its value in the lines written and read. Being
// constexpr lets the build check the index column below, while the header's extern declaration
// keeps the table visible to other sources. The last row must remain the one that prefilling
// skips.
constexpr std::array<LevelField, levelFieldCount> levelFields = { {
    { 0, u"pointsTillNext", u"long pointsTillNext", u"5000", General,
      u"The number of points till the player finishes the level (-1 = infinate)" },
    { 1, u"timeTillNext", u"long timeTillNext", u"-1", General,
      u"The number of milliseconds till the player finishes the level (-1 = infinate)" },
    { 2, u"name", u"String name", u"Harlans Level", General, u"The title of the level" },
    { 3, u"timeBetweenBallDrops", u"long timeBetweenBallDrops", u"10000", BallDrop,
      u"The time in milliseconds between ball drops" },
    { 4, u"direction", u"int direction", u"556556", BallDrop,
      u"The direction of the ball drops (1 = right, 0 = none, -1 = left, 556556 = random)" },
    { 5, u"minSizeOfBallDrops", u"int minSizeOfBallDrops", u"3", BallDrop,
      u"The minimum size of the ball drops (1 = small, 4 = biggest)" },
    { 6, u"maxSizeOfBallDrops", u"int maxSizeOfBallDrops", u"4", BallDrop,
      u"The maximum size of the ball drops (1 = small, 4 = biggest)" },
    { 7, u"minXBallDrop", u"int minXBallDrop", u"20", BallDrop,
      u"The minimum x coordinate that the balls can be dropped from." },
    { 8, u"maxXBallDrop", u"int maxXBallDrop", u"300", BallDrop,
      u"The maximum x coordinate that the balls can be dropped from." },
    { 9, u"minYBallDrop", u"int minYBallDrop", u"-50", BallDrop,
      u"The minimum y coordinate that the balls can be dropped from." },
    { 10, u"maxYBallDrop", u"int maxYBallDrop", u"-400", BallDrop,
      u"The maximum y coordinate that the balls can be dropped from." },
    { 11, u"pauseTime", u"long pauseTime", u"5000", General,
      u"The number of milliseconds before the level starts" },
    { 12, u"startPauseTime", u"long startPauseTime", u"2000", General,
      u"The number of milliseconds before the level starts if it is the first level" },
    { 13, u"whipeBalls", u"boolean whipeBalls", u"false", General,
      u"Determins if all balls currently on the screen when the new level is loaded are "
      u"destroyed or not" },
    { 14, u"maxHarpoons", u"int maxHarpoons", u"3", General,
      u"The maximum number of weapons allowed on the screen at one time" },
    { 15, u"accumulative", u"boolean accumulative", u"false", General,
      u"Determins if the number of points/time till the next level is reset after the player "
      u"dies" },
    { 16, u"character1StartPos", u"int character1StartPos", u"-1", General,
      u"The x coordinate the player is placed at when the level loads (-1 = no change)" },
    { 17, u"newBallPause", u"int newBallPause", u"3000", General,
      u"The number of milliseconds after the new balls are added, and before they start "
      u"moving" },
    { 18, u"currentWeaponType", u"int currentWeaponType", u"0", General,
      u"The currently selected weapon (0 = normal harpoon, 1 = solid harpoon, 2 = gun)" },
    { 19, u"harpoonHeadFreezeTime", u"int harpoonHeadFreezeTime", u"5000", General,
      u"The number of milliseconds after a solid harpoon hits the roof before it dies (ignore "
      u"if you arn't using that weapon" },
    { 20, u"backgroundIndex", u"int backgroundIndex", u"556556", General,
      u"The background number (from the file) that you want to load.  (556556 = random)" },
    { 21, u"startLevelSoundIndex", u"int startLevelSoundIndex", u"556556", General,
      u"The sound number (from the file) that you want to play when the level starts.  "
      u"(556556 = random)" },
    { 22, u"endLevelSoundIndex", u"int endLevelSoundIndex", u"556556", General,
      u"The sound number (from the file) that you want to play when the level ends.  "
      u"(556556 = random)" },
    { 23, u"timeVarient", u"long timeVarient", u"10000", BallDrop,
      u"The time in milliseconds between ball drops" },
    { 24, u"typeNo", u"int typeNo", u"0", BallDrop,
      u"The type number of the ball that will be dropped." },
} };

// The index column is there for the reader; a row out of place fails the build.
static_assert([] {
    // This also catches a row that is missing: the array would fill up with zeroed entries, so
    // with 24 rows the entry at 24 would have index 0 and the build would stop.
    for (int i = 0; i < levelFieldCount; ++i) {
        if (levelFields[i].index != i)
            return false;
    }
    return true;
}(), "each row of levelFields stands at its field's index");

LevelRecord::LevelRecord()
{
    // The checked index column makes this write each of the 25 texts exactly once.
    for (const LevelField &field : levelFields)
        fields[field.index] = field.defaultText.toString();
}

QString formatLevelLine(const LevelRecord &record)
{
    QString line = QStringLiteral("L ");
    for (int i = 0; i < levelFieldCount; ++i) {
        // The comma goes before each text but the first, so 25 texts get 24 commas and none
        // trails. Empty texts keep theirs, which holds later values at their positions.
        if (i > 0)
            line += u',';
        line += record.fields[i];
    }
    return line;
}

// The tag itself is not compared with "L"; only the number of commas after the first space decides
// whether a line is accepted.
bool prefillFromLine(LevelRecord &record, QStringView line)
{
    const qsizetype firstSpace = line.indexOf(u' ');
    if (firstSpace < 0)
        return false; // one piece or none: nothing follows the tag
    // Read only as far as the values it takes: the last line of a file whose
    // lines end in LF alone is the whole file. The spaces go, wherever they
    // are; the values are what the commas part.
    QStringView rest = line.sliced(firstSpace + 1);
    // Values gather here first, so a line that turns out too short at any point leaves the record
    // untouched.
    std::array<QString, prefilledFieldCount> values;
    for (int i = 0; i < prefilledFieldCount; ++i) {
        const qsizetype comma = rest.indexOf(u',');
        // Only the 24th value may end without a comma, so 23 commas are enough. With a 24th comma,
        // as in a full line, that value ends there and the typeNo text after it is never looked
        // at.
        if (comma < 0 && i + 1 < prefilledFieldCount)
            return false;
        values[i] = (comma < 0 ? rest : rest.first(comma)).toString();
        // Spaces inside a value go too: "L 5000,-1,Harlans Level,..." gives "5000", "-1" and
        // "HarlansLevel". Other white space, such as a tab, stays.
        values[i].remove(u' ');
        rest = comma < 0 ? QStringView() : rest.sliced(comma + 1);
    }
    // Reached only with all 24 values in hand; field 24 is left alone.
    for (int i = 0; i < prefilledFieldCount; ++i)
        record.fields[i] = values[i];
    return true;
}
