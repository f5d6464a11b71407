#include "FrmAddBall.h"

// Placeholder until the window is built.
FrmAddBall::FrmAddBall(LevelsBox *levels, Prompts &prompts, QWidget *parent)
    : QWidget(parent)
    , m_levels(levels)
    , m_prompts(prompts)
{
    setWindowTitle(QStringLiteral("Add Ball"));
}
