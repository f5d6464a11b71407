#pragma once

#include "BoxMimeData.h"

#include <functional>

class QInputMethodEvent;

namespace BoxClipboard {

// Whether data was made by this program: it is of Qt's own class (the boxes'
// copies, a line edit's copy or drag); another program's data comes in the
// platform's class.
bool isOwn(const QMimeData *data);

// The box text that data carries: its own type's when it has one; a line
// edit's own plain text as it is; another program's text as characters only
// (BoxText::fromOutside()).
QString boxTextOf(const QMimeData *data);

// An input method's texts come from outside too: deliver gets the event as
// it came when its texts are characters only, else one with them as
// BoxText::fromOutside() gives them and the commit taken in by into.
void fromInputMethod(QInputMethodEvent *event, QString (*into)(const QString &),
                     const std::function<void(QInputMethodEvent *)> &deliver);

// Once, at program start: what a line edit puts on the clipboard or into the
// X selection holds box characters as plain text; this gives it the box
// type and the pictures instead, as soon as the event loop runs.
void watch();

} // namespace BoxClipboard
