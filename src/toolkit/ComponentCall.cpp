#include "ComponentCall.h"

// The component's header uses Qt's plain keywords, which the project turns off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintillabase.h>
#undef slots
#undef signals

ComponentCall::ComponentCall(const QsciScintillaBase *editor)
    // SendScintillaPtrResult() is the one call of the Qt wrapper that returns
    // at full width; the direct function and its object come through it.
    : m_direct(reinterpret_cast<Direct>(
              editor->SendScintillaPtrResult(QsciScintillaBase::SCI_GETDIRECTFUNCTION)))
    , m_self(reinterpret_cast<std::intptr_t>(
              editor->SendScintillaPtrResult(QsciScintillaBase::SCI_GETDIRECTPOINTER)))
{
}

std::intptr_t ComponentCall::operator()(unsigned int message, std::uintptr_t wParam,
                                        std::intptr_t lParam) const
{
    return m_direct(m_self, message, wParam, lParam);
}
