#pragma once

#include <QPushButton>

// A push button whose caption wraps at word boundaries when it is wider than
// the button, as the editor's narrow buttons need. Return and keypad Enter
// press it while it has the focus, as Space does, though no button of the
// editor is a default button.
class WrapButton : public QPushButton
{
public:
    using QPushButton::QPushButton;

    // The rectangle the caption is drawn in, for checking that it fits.
    QRect captionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
