/*
 * Copies the editor's selected bytes out afresh on each boxText() call, keeping nothing between
 * calls.
 */
#include "LevelsSelection.h"

#include "ComponentCall.h"

// The component's header uses Qt's plain keywords, which the project turns off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintillabase.h>
#undef slots
#undef signals

LevelsSelection::LevelsSelection(QsciScintillaBase *editor)
    : BoxMimeData({})
    , m_editor(editor)
{
}

QByteArray LevelsSelection::boxText() const
{
    // The QPointer becomes null when the editor is destroyed, so a later request gets empty bytes.
    if (!m_editor)
        return {};
    const ComponentCall call(m_editor);
    const std::intptr_t start = call(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const std::intptr_t end = call(QsciScintillaBase::SCI_GETSELECTIONEND);
    const auto *text =
            call.pointer<const char>(QsciScintillaBase::SCI_GETRANGEPOINTER, start, end - start);
    // Copied because Scintilla's pointer holds only until the text changes; a selection from 3 to
    // 8 gives 5 bytes.
    return text ? QByteArray(text, end - start) : QByteArray();
}
