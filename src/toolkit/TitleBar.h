#pragma once

#include <QWidget>

// A title bar of the program's own for the windows that must have no
// minimise and no maximise box, where the window system leaves the title bar
// to the program: on Wayland, where Qt draws its own title bar with all three
// boxes whatever the window's flags say. Elsewhere the window manager draws
// the frame, and this does nothing.
class TitleBar : public QWidget
{
public:
    enum class Kind {
        // The window's icon, its title and a close box.
        Caption,
        // A small bar with a close box only, as a tool window has.
        Tool,
    };

    // Frames a window built at its fixed client size, with its controls in
    // place: the bar goes above the client area, a thin border around it, and
    // the window's contents margins say where the client area now starts.
    // Call it at the end of the window's constructor.
    static void frame(QWidget *window, Kind kind);

    // Whether frame() draws the title bars on this platform.
    static bool drawsFrames();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TitleBar(QWidget *window, Kind kind);
    QRect closeBox() const;

    Kind m_kind;
    bool m_pressedOnClose = false;
};
