#include "FrmEasterEgg.h"

#include "TitleBar.h"
#include "WindowHints.h"

#include <QPainter>
#include <QShowEvent>

namespace {

// Windows gives a tool window its small title bar and keeps it off the
// taskbar without holding it in front of any window. X11 window managers keep
// a tool window above every other, so there it is an ordinary window that a
// hint keeps off the taskbar.
#ifdef Q_OS_WIN
constexpr Qt::WindowType pictureWindowType = Qt::Tool;
#else
constexpr Qt::WindowType pictureWindowType = Qt::Window;
#endif

} // namespace

FrmEasterEgg::FrmEasterEgg(QWidget *parent)
    : QWidget(parent, pictureWindowType | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                      | Qt::WindowCloseButtonHint)
    , m_picture(QStringLiteral(":/easteregg.jpg"))
{
    setObjectName(QStringLiteral("FrmEasterEgg"));
    setFixedSize(397, 269);
    // The thin frame of a fixed window on Windows (without it, a resizing
    // one); other systems take the fixed size alone.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    // An empty icon of its own, so it does not take the program's.
    setWindowIcon(QIcon());
    // The title bar stays empty; a screen reader still has a name to say.
    setAccessibleName(tr("Picture window"));
    TitleBar::frame(this, TitleBar::Kind::Tool);
}

void FrmEasterEgg::paintEvent(QPaintEvent *)
{
    // At natural size from the client area's corner (below the title bar,
    // where the window draws its own); the client area is a little smaller
    // than the picture and cuts its right and bottom edges.
    QPainter painter(this);
    const QRect client = contentsRect();
    painter.setClipRect(client);
    painter.drawPixmap(client.topLeft(), m_picture);
}

void FrmEasterEgg::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        WindowHints::blankTitle(this);
        WindowHints::skipTaskbar(this);
        // Qt names an owner for a tool window while it maps it, right after
        // this event.
        QMetaObject::invokeMethod(this, [this] { WindowHints::dropOwner(this); },
                                  Qt::QueuedConnection);
    }
    QWidget::showEvent(event);
}
