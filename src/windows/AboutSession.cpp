/*
 * Creates the easter-egg slot here, where the window's type is complete.
 */
#include "AboutSession.h"

#include "FrmEasterEgg.h"
#include "WindowSlot.h"

AboutSession::AboutSession()
    : m_easterEgg(std::make_unique<WindowSlot<FrmEasterEgg>>([] { return new FrmEasterEgg; }))
{
}

AboutSession::~AboutSession() = default;
