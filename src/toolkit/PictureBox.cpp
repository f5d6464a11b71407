#include "PictureBox.h"

#include "TextCodec.h"

#include <QKeyEvent>
#include <QPainter>

PictureBox::PictureBox(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
}

void PictureBox::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
}

void PictureBox::setBackground(const QColor &color)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
}

void PictureBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void PictureBox::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    int code = -1;
    switch (event->key()) {
    case Qt::Key_Backspace: code = 8; break;
    case Qt::Key_Return:
    case Qt::Key_Enter: code = 13; break;
    case Qt::Key_Escape: code = 27; break;
    default:
        if (!text.isEmpty()) {
            const auto byte = TextCodec::encode(text.left(1));
            code = byte ? static_cast<unsigned char>(byte->at(0)) : int(u'?');
        }
        break;
    }
    if (code >= 0) {
        event->accept();
        Q_EMIT characterTyped(code);
        return;
    }
    QWidget::keyPressEvent(event);
}
