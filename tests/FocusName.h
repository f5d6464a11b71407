#pragma once

#include <QApplication>
#include <QWidget>

using namespace Qt::StringLiterals;

// The object name of a control, or "(none)" for no control: tests compare
// names, so a focus that went nowhere fails the comparison and says so
// instead of crashing the test.
inline QString nameOrNone(const QWidget *widget)
{
    return widget ? widget->objectName() : u"(none)"_s;
}

// The name of the control that has the keyboard focus, or "(none)".
inline QString focusName()
{
    return nameOrNone(QApplication::focusWidget());
}
