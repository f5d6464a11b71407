#include "WindowPlacement.h"

#include "WindowHints.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void centerOnScreen(QWidget *window)
{
    QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window on screen knows its frame; one not shown yet asks the window
    // manager what it will be. Without either, the client area is centred.
    const bool shown = window->isVisible();
    const QRect client = shown ? window->geometry() : window->rect();
    const QRect frame = shown ? window->frameGeometry()
                              : client.marginsAdded(
                                      WindowHints::frameExtents(window).value_or(QMargins()));
    QRect centred = frame;
    centred.moveCenter(screen->availableGeometry().center());
    // Placed by its client area: how move() reads a position depends on
    // whether the native window exists yet.
    window->setGeometry(QRect(centred.topLeft() + (client.topLeft() - frame.topLeft()),
                              client.size()));
}
