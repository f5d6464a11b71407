#include "TitleBar.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

// The border around the client area, and the bar's heights: the same as
// the title bars that Qt draws for the other windows.
constexpr int border = 3;
constexpr int captionHeight = 30;
constexpr int toolHeight = 20;

int barHeight(TitleBar::Kind kind)
{
    return kind == TitleBar::Kind::Caption ? captionHeight : toolHeight;
}

} // namespace

bool TitleBar::drawsFrames()
{
    return QGuiApplication::platformName().startsWith(u"wayland");
}

void TitleBar::frame(QWidget *window, Kind kind)
{
    if (!drawsFrames())
        return;
    const QMargins margins(border, barHeight(kind), border, border);
    const QSize client = window->size();
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->move(child->pos() + QPoint(margins.left(), margins.top()));
    window->setContentsMargins(margins);
    // Qt keeps a frame for a window that asks for a close box.
    window->setWindowFlags(window->windowType() | Qt::FramelessWindowHint);
    window->setFixedSize(client.grownBy(margins));
    new TitleBar(window, kind);
}

TitleBar::TitleBar(QWidget *window, Kind kind)
    : QWidget(window)
    , m_kind(kind)
{
    setObjectName(QStringLiteral("TitleBar"));
    setFocusPolicy(Qt::NoFocus);
    // The bar and the border around the client area, and only they: the
    // client area's clicks and pixels stay the window's and its controls'.
    setGeometry(window->rect());
    setMask(QRegion(rect()).subtracted(window->contentsRect()));
    lower();
}

QRect TitleBar::closeBox() const
{
    const int side = m_kind == Kind::Caption ? 18 : 14;
    const int height = barHeight(m_kind);
    return QRect(width() - border - 5 - side, (height - side) / 2, side, side);
}

bool TitleBar::event(QEvent *event)
{
    // Dimmed while another window has the keyboard.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        update();
    return QWidget::event(event);
}

void TitleBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Active, QPalette::Window));
    const QColor ink = isActiveWindow() ? colours.color(QPalette::Active, QPalette::WindowText)
                                        : colours.color(QPalette::Disabled, QPalette::WindowText);
    const int height = barHeight(m_kind);
    if (m_kind == Kind::Caption) {
        const QIcon icon = window()->windowIcon();
        const QRect iconBox(border + 5, (height - 22) / 2, 22, 22);
        if (!icon.isNull())
            icon.paint(&painter, iconBox);
        QFont font = painter.font();
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(ink);
        const QRect titleBox(iconBox.right() + 5, 0,
                             closeBox().left() - 5 - iconBox.right() - 5, height);
        // Centred on the window, as long as it fits beside the icon.
        const int textWidth = painter.fontMetrics().horizontalAdvance(window()->windowTitle());
        const QRect centred((width() - textWidth) / 2, 0, textWidth, height);
        painter.drawText(centred.left() >= titleBox.left() ? centred : titleBox,
                         Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         window()->windowTitle());
    }
    // The close box: a cross.
    QPen pen(ink, 2);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = closeBox();
    const qreal arm = box.height() / 4.5;
    const QPointF centre = box.center();
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
}

void TitleBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressedOnClose = closeBox().contains(event->position().toPoint());
    // Anywhere else on the bar or the border moves the window, as the
    // compositor moves it.
    if (!m_pressedOnClose && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

void TitleBar::mouseReleaseEvent(QMouseEvent *event)
{
    // Closes as a close box does: on release, over the box it was pressed on.
    if (event->button() == Qt::LeftButton && m_pressedOnClose
        && closeBox().contains(event->position().toPoint()))
        window()->close();
    m_pressedOnClose = false;
}
