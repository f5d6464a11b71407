/*
 * Paints a group box by hand: the border first, lowered by half a line of text to run behind the
 * caption's middle, then the caption on a patch of window colour that hides the line there.
 */
#include "FrameBox.h"

#include <QPainter>

namespace {
constexpr int captionLeft = 8;
constexpr int captionPadding = 2;
} // namespace

QRect FrameBox::captionRect() const
{
    const QFontMetrics metrics(font());
    return { captionLeft, 0, metrics.horizontalAdvance(title()) + 2 * captionPadding,
             metrics.height() };
}

void FrameBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int top = metrics.height() / 2;
    // drawRect() reaches one pixel past the given width: in a box 100 wide the dark line spans 0
    // to 98 and the light one 1 to 99.
    const QRect border = rect().adjusted(0, top, -1, -1);

    // An etched line: dark, with a light one just inside it.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(border.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(border.adjusted(1, 1, 0, 0));

    const QRect caption = captionRect();
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title());
}
