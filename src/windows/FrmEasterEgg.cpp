#include "FrmEasterEgg.h"

#include "X11Hints.h"

#include <QPainter>
#include <QShowEvent>

FrmEasterEgg::FrmEasterEgg(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                      | Qt::WindowCloseButtonHint)
    , m_picture(QStringLiteral(":/easteregg.jpg"))
{
    setObjectName(QStringLiteral("FrmEasterEgg"));
    setFixedSize(397, 269);
    // An empty icon of its own, so it does not take the program's.
    setWindowIcon(QIcon());
}

void FrmEasterEgg::paintEvent(QPaintEvent *)
{
    // At natural size from the corner; the window is a little smaller than
    // the picture and cuts its right and bottom edges.
    QPainter(this).drawPixmap(0, 0, m_picture);
}

void FrmEasterEgg::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        X11Hints::blankTitle(this);
        X11Hints::skipTaskbar(this);
    }
    QWidget::showEvent(event);
}
