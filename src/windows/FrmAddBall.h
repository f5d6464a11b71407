#pragma once

#include "BallRecord.h"
#include "FileDialog.h"

#include <QCoreApplication>
#include <QWidget>

#include <array>

class LevelsTextOwner;
class LineBox;
class Prompts;

// Adds ball lines, one at a time or a whole ball-list file, by handing them
// to the owner of the levels text.
class FrmAddBall : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(FrmAddBall)

public:
    FrmAddBall(LevelsTextOwner &levels, Prompts &prompts, QWidget *parent = nullptr);

private:
    BallRecord record() const;
    void cmdAddThisClick();
    void cmdAddBallListClick();
    void command1Click(); // Command1 is "Done"

    LevelsTextOwner &m_levels;
    Prompts &m_prompts;
    FileDialog m_commFile2; // CommFile2: the open dialog for ball-list files
    std::array<LineBox *, ballFieldCount> m_values {}; // TxtBX, TxtBY, TxtBSize, TxtBiv, TxtBhd
};
