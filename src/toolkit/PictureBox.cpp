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

namespace {

// The code of the character a key press types, or -1 for a key that types
// none (Delete, arrows, function keys, Alt combinations): Backspace, Enter
// and Esc give their control codes, Ctrl with a letter its control code 1 to
// 26, any other key the Windows-1252 byte of its text ('?' outside it).
int typedCode(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    default: break;
    }
    // Ctrl and Alt together are AltGr on some systems, which types its text.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool alt = event->modifiers() & Qt::AltModifier;
    if (ctrl && !alt) {
        const bool letter = event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z;
        return letter ? event->key() - Qt::Key_A + 1 : -1;
    }
    if (alt && !ctrl)
        return -1;
    const QString text = event->text();
    // Delete comes with the text DEL, some keys with other control codes:
    // they type nothing.
    if (text.isEmpty() || text.at(0).category() == QChar::Other_Control)
        return -1;
    const auto byte = TextCodec::encode(text.left(1));
    return byte ? static_cast<unsigned char>(byte->at(0)) : int(u'?');
}

} // namespace

void PictureBox::keyPressEvent(QKeyEvent *event)
{
    if (const int code = typedCode(event); code >= 0) {
        event->accept();
        Q_EMIT characterTyped(code);
        return;
    }
    QWidget::keyPressEvent(event);
}
