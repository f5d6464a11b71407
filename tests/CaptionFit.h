#pragma once

#include "FrameBox.h"
#include "WrapButton.h"

#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStringList>

using namespace Qt::StringLiterals;

// Whether a caption fits the box it is drawn in, at the font it has: labels
// wrap at word boundaries inside their box, buttons inside the contents area
// the style gives a push button, frame captions on the top border clear of
// both corners. Measured here with the font's metrics, not with the geometry
// the controls draw by. Returns why it does not, or an empty text when it fits.
inline QString captionCutOff(const QWidget *control)
{
    // A frame's caption stands this far in from each corner of its border.
    constexpr int frameCaptionIndent = 8;
    const QFontMetrics metrics(control->font());
    QRect room;
    QRect needed;
    if (const auto *button = dynamic_cast<const WrapButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        needed = metrics.boundingRect(room, Qt::AlignCenter | Qt::TextWordWrap, button->text());
    } else if (const auto *frame = dynamic_cast<const FrameBox *>(control)) {
        room = frame->rect();
        needed = QRect(0, 0, metrics.horizontalAdvance(frame->title()) + 2 * frameCaptionIndent,
                       metrics.height());
    } else if (const auto *label = qobject_cast<const QLabel *>(control)) {
        room = label->contentsRect();
        needed = metrics.boundingRect(room, int(label->alignment()) | Qt::TextWordWrap,
                                      label->text());
        // A caption without descenders leaves the band below its last
        // baseline blank; only what is above it has to fit.
        if (metrics.tightBoundingRect(label->text()).bottom() <= 0)
            needed.setBottom(needed.bottom() - metrics.descent());
    } else {
        return {};
    }
    if (needed.width() <= room.width() && needed.height() <= room.height())
        return {};
    return u"%1 needs %2x%3, has %4x%5"_s
            .arg(control->objectName())
            .arg(needed.width())
            .arg(needed.height())
            .arg(room.width())
            .arg(room.height());
}

// Every caption under window that does not fit.
inline QStringList cutCaptions(const QWidget *window)
{
    QStringList cut;
    for (const QWidget *control : window->findChildren<QWidget *>()) {
        if (const QString why = captionCutOff(control); !why.isEmpty())
            cut.append(why);
    }
    return cut;
}
