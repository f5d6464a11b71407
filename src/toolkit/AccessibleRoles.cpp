/*
 * Gives the accessibility layer a factory that is tried on an object when its interface is first
 * asked for, and that answers by class first and by window type after that.
 */
#include "AccessibleRoles.h"

#include "PictureBox.h"
#include "TitleBar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QDialog>

namespace {

QAccessibleInterface *editorRoles(const QString &, QObject *object)
{
    if (auto *picture = qobject_cast<PictureBox *>(object))
        return new QAccessibleWidget(picture, QAccessible::Graphic);
    if (auto *bar = dynamic_cast<TitleBar *>(object))
        return new QAccessibleWidget(bar, QAccessible::TitleBar);
    if (!object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Dialogs, menus and tooltips are Qt's and have roles of their own.
    const Qt::WindowType type = widget->windowType();
    if (widget->isWindow() && (type == Qt::Window || type == Qt::Tool)
        && !qobject_cast<QDialog *>(widget))
        return new QAccessibleWidget(widget, QAccessible::Window);
    // Null leaves the object to the other factories, Qt's own among them, so ordinary child
    // widgets keep their usual roles.
    return nullptr;
}

} // namespace

void AccessibleRoles::install()
{
    QAccessible::installFactory(editorRoles);
}
