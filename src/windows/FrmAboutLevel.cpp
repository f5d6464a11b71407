#include "FrmAboutLevel.h"

// Placeholder until the window is built.
FrmAboutLevel::FrmAboutLevel(AboutSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    setWindowTitle(QStringLiteral("About Vesk Software"));
}
