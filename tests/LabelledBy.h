#pragma once

#include <QAccessible>
#include <QStringList>
#include <QWidget>

// The object names of the controls that assistive technology is told label
// the box (frames that hold it included).
inline QStringList labelledBy(QWidget *box)
{
    QStringList names;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(box);
    if (!accessible)
        return names;
    for (const auto &[other, relation] : accessible->relations(QAccessible::Label)) {
        if (other && other->object())
            names.append(other->object()->objectName());
    }
    return names;
}
