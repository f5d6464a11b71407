#pragma once

#include <QPixmap>
#include <QWidget>

// A borderless box that shows its picture at natural size from its top-left
// corner, cut to the box, never scaled, on its own background colour. It can
// take the focus and reports each character typed into it.
class PictureBox : public QWidget
{
    Q_OBJECT

public:
    explicit PictureBox(QWidget *parent = nullptr);

    void setPicture(const QPixmap &picture);
    QPixmap picture() const { return m_picture; }
    void setBackground(const QColor &color);

Q_SIGNALS:
    // The code of each typed character, 0 to 255 (Windows-1252; '?' for a
    // character outside it), control characters included; keys that type no
    // character (Delete, arrows, function keys) give none.
    void characterTyped(int code);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPixmap m_picture;
};
