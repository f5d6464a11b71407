#include "FrmEasterEgg.h"

#include "WindowHints.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QShowEvent>

namespace {

// A window of its own to assistive technology, not a nameless filler.
QAccessibleInterface *accessibleWindow(const QString &, QObject *object)
{
    if (auto *window = dynamic_cast<FrmEasterEgg *>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    return nullptr;
}

} // namespace

FrmEasterEgg::FrmEasterEgg(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                      | Qt::WindowCloseButtonHint)
    , m_picture(QStringLiteral(":/easteregg.jpg"))
{
    setObjectName(QStringLiteral("FrmEasterEgg"));
    setFixedSize(397, 269);
    // An empty icon of its own, so it does not take the program's.
    setWindowIcon(QIcon());
    // The title bar stays empty; a screen reader still has a name to say.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleWindow);
        return true;
    }();
    Q_UNUSED(installed);
    setAccessibleName(tr("Picture window"));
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
        WindowHints::blankTitle(this);
        WindowHints::skipTaskbar(this);
        // Qt names an owner while it maps the window, right after this event.
        QMetaObject::invokeMethod(this, [this] { WindowHints::dropOwner(this); },
                                  Qt::QueuedConnection);
    }
    QWidget::showEvent(event);
}
