#pragma once

#include <QPushButton>

// A push button whose caption wraps at word boundaries when it is wider than
// the button, as the editor's narrow buttons need.
class WrapButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

    // The rectangle the caption is drawn in, for checking that it fits.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
