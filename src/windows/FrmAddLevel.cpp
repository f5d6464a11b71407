#include "FrmAddLevel.h"

#include "LevelsBox.h"

// Placeholder until the window is built.
FrmAddLevel::FrmAddLevel(LevelsBox *levels, QWidget *parent)
    : QWidget(parent)
    , m_levels(levels)
{
    setWindowTitle(QStringLiteral("Add Level"));
}

LevelRecord FrmAddLevel::record() const
{
    return {};
}

void FrmAddLevel::prefill(const QString &) {}
