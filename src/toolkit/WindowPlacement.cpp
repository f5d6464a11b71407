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
    // The window manager's figure for the frame, which keeps the fractions
    // that a scaled screen gives it; else what Qt knows of a window on
    // screen. Without either, the client area is centred.
    const bool shown = window->isVisible();
    const QRect client = shown ? window->geometry() : window->rect();
    const QMarginsF frame = WindowHints::frameExtents(window).value_or(
            shown ? QMarginsF(QMargins(client.left() - window->frameGeometry().left(),
                                       client.top() - window->frameGeometry().top(),
                                       window->frameGeometry().right() - client.right(),
                                       window->frameGeometry().bottom() - client.bottom()))
                  : QMarginsF());
    QRectF centred = QRectF(client).marginsAdded(frame);
    centred.moveCenter(QRectF(screen->availableGeometry()).center());
    // Rounded once, at the end. Placed by its client area: how move() reads
    // a position depends on whether the native window exists yet.
    const QPointF corner = centred.topLeft() + QPointF(frame.left(), frame.top());
    window->setGeometry(QRect(corner.toPoint(), client.size()));
}
