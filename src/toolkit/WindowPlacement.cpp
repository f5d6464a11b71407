#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void centerOnScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame is not known before the first show; the title bar's height is
    // a small error, and most window systems report it afterwards anyway.
    QRect frame = window->frameGeometry();
    if (!window->testAttribute(Qt::WA_WState_Created) || frame.size() == window->size())
        frame = QRect(QPoint(), window->size());
    frame.moveCenter(available.center());
    window->move(frame.topLeft());
}
