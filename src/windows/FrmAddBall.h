#pragma once

#include <QWidget>

class LevelsBox;
class Prompts;

// Adds ball lines, one at a time or a whole ball-list file.
class FrmAddBall : public QWidget
{
public:
    FrmAddBall(LevelsBox *levels, Prompts &prompts, QWidget *parent = nullptr);

private:
    LevelsBox *m_levels;
    Prompts &m_prompts;
};
