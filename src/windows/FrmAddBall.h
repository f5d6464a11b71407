#pragma once

#include "BallRecord.h"
#include "FileDialog.h"

#include <QWidget>

#include <array>

class LevelsBox;
class LineBox;
class Prompts;

// Adds ball lines, one at a time or a whole ball-list file.
class FrmAddBall : public QWidget
{
public:
    FrmAddBall(LevelsBox *levels, Prompts &prompts, QWidget *parent = nullptr);

private:
    BallRecord record() const;
    void cmdAddThisClick();
    void cmdAddBallListClick();
    void command1Click();

    LevelsBox *m_levels;
    Prompts &m_prompts;
    FileDialog m_commFile2;
    std::array<LineBox *, ballFieldCount> m_values {};
};
