#pragma once

#include "LevelRecord.h"

#include <QWidget>

class LevelsBox;

// The editor of the current level record: 25 boxes on two tabs.
class FrmAddLevel : public QWidget
{
public:
    explicit FrmAddLevel(LevelsBox *levels, QWidget *parent = nullptr);

    LevelRecord record() const;
    // Load's prefill: boxes 0 to 23 take the values of the loaded last line
    // when it has at least 24; box 24 keeps its text.
    void prefill(const QString &lastLine);

private:
    LevelsBox *m_levels;
};
