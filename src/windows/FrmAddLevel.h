#pragma once

#include "LevelRecord.h"

#include <QWidget>

#include <array>

class LevelsBox;
class LineBox;

// The editor of the current level record: 25 boxes on two tabs. Box i of the
// level line is the LineBox named "TxtArg(i)"; the tab control is "SSTab1".
class FrmAddLevel : public QWidget
{
public:
    explicit FrmAddLevel(LevelsBox *levels, QWidget *parent = nullptr);

    LevelRecord record() const;
    // Load's prefill: boxes 0 to 23 take the values of the loaded last line
    // when it has at least 24; box 24 keeps its text.
    void prefill(const QString &lastLine);

private:
    void load(const LevelRecord &record);
    void cmdAddThisClick();
    void command1Click();

    LevelsBox *m_levels;
    std::array<LineBox *, levelFieldCount> m_args {};
};
