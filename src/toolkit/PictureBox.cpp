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

// Ctrl with these keys types the control code of the classic translation
// (Ctrl+@ or Ctrl+Space 0, Ctrl+A to Ctrl+Z 1 to 26, Ctrl+[ 27 up to Ctrl+_ 31)
// when the platform's text for the event does not carry it already.
int controlCode(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return key - Qt::Key_A + 1;
    switch (key) {
    case Qt::Key_At:
    case Qt::Key_Space: return 0;
    case Qt::Key_BracketLeft: return 27;
    case Qt::Key_Backslash: return 28;
    case Qt::Key_BracketRight: return 29;
    case Qt::Key_AsciiCircum: return 30;
    case Qt::Key_Underscore: return 31;
    default: return -1;
    }
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// The code of the character a key press types, or -1 for a key that types
// none (Delete, arrows, function keys, Alt combinations). The platform's
// text for the event decides, control characters included (Backspace 8,
// Enter 13, Esc 27, Ctrl+Backspace 127 where it says so); a character is
// given as its Windows-1252 byte ('?' outside it).
int typedCode(const QKeyEvent *event)
{
    // Delete comes with the text DEL but types nothing.
    if (event->key() == Qt::Key_Delete)
        return -1;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool alt = event->modifiers() & Qt::AltModifier;
    // Ctrl and Alt together are AltGr on some systems, which types its text.
    if (alt && !ctrl)
        return -1;
    const QString text = event->text();
    if (!text.isEmpty() && isControl(text.at(0)))
        return text.at(0).unicode();
    if (ctrl && !alt)
        return controlCode(event->key());
    if (text.isEmpty()) {
        // A platform that gives these keys no text.
        switch (event->key()) {
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Escape: return 27;
        default: return -1;
        }
    }
    // Other control characters (a format character, say) type nothing.
    if (text.at(0).category() == QChar::Other_Control)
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
