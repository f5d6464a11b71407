#pragma once

#include <QGroupBox>

// A frame whose caption sits on its top border line, so the controls placed
// inside it at fixed offsets stand where the layout tables put them.
class FrameBox : public QGroupBox
{
public:
    using QGroupBox::QGroupBox;

    // Where the caption is drawn.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
