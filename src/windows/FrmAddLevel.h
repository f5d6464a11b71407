#pragma once

#include "LevelRecord.h"

#include <QCoreApplication>
#include <QWidget>

#include <array>

class LevelsTextOwner;
class Prompts;
class LineBox;

// The editor of the current level record: 25 boxes on two tabs. Box i of the
// level line is the LineBox named "TxtArg(i)"; the tab control is "SSTab1".
// "Add This Level" hands the level line to the owner of the levels text.
class FrmAddLevel : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(FrmAddLevel)

public:
    FrmAddLevel(LevelsTextOwner &levels, Prompts &prompts, QWidget *parent = nullptr);

    LevelRecord record() const;
    // Load's prefill: boxes 0 to 23 take the values of the loaded last line
    // when it has at least 24; box 24 keeps its text.
    void prefill(const QString &lastLine);

private:
    void load(const LevelRecord &record);
    void cmdAddThisClick();
    void command1Click(); // Command1 is "Done"

    LevelsTextOwner &m_levels;
    Prompts &m_prompts;
    std::array<LineBox *, levelFieldCount> m_args {}; // TxtArg(0) to TxtArg(24)
};
