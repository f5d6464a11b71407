#include "LevelsAccessibility.h"

#include "LevelsBox.h"

#include <QAccessibleWidget>

namespace {

// The component's accessibility support counts every character before the
// caret, or before an insertion, each time either moves: in a long text that
// makes every key slow for everyone. So the box is a plain editable text to
// assistive technology, and tells the component of no change it would
// report, until one listens; from then on it has the component's own text
// interface and events.
QAccessibleInterface *plainWhileNobodyListens(const QString &, QObject *object)
{
    if (QAccessible::isActive() || !dynamic_cast<LevelsBox *>(object))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::EditableText);
}

} // namespace

void LevelsAccessibility::install()
{
    // Asked under the box's own class name, before the component's factory
    // is asked under its base class's, whichever was installed first.
    QAccessible::installFactory(plainWhileNobodyListens);
}

LevelsBoxListening::LevelsBoxListening(LevelsBox *box)
    : m_box(box)
{
    QAccessible::installActivationObserver(this);
    if (!QAccessible::isActive())
        ComponentCall{ m_box }(QsciScintillaBase::SCI_SETMODEVENTMASK, 0);
}

LevelsBoxListening::~LevelsBoxListening()
{
    QAccessible::removeActivationObserver(this);
}

void LevelsBoxListening::accessibilityActiveChanged(bool active)
{
    if (!active)
        return;
    // The plain interface made before goes, so the next one asked for is
    // the component's.
    if (QAccessibleInterface *plain = QAccessible::queryAccessibleInterface(m_box))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(plain));
    ComponentCall{ m_box }(QsciScintillaBase::SCI_SETMODEVENTMASK,
                           QsciScintillaBase::SC_MODEVENTMASKALL);
}
