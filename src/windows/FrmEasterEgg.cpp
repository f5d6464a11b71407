#include "FrmEasterEgg.h"

// Placeholder until the window is built.
FrmEasterEgg::FrmEasterEgg(QWidget *parent)
    : QWidget(parent)
{
}
