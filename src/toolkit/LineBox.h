#pragma once

#include <QLineEdit>

class QMimeData;

// A one-line text box that holds any value of any length: no 32,767-character
// cut, no line break (one that comes in becomes a space), every control
// character but Tab held as BoxText's private-use character and drawn as its
// name by the program's own font. The text is the state: QLineEdit's undo,
// redo, copy and drag carry it as it is. Its paste paths prefer the boxes'
// own clipboard type, whose plain text other programs get as pictures.
class LineBox : public QLineEdit
{
public:
    explicit LineBox(QWidget *parent = nullptr);

    QString value() const;
    void setValue(const QString &value);

    // Inserts what data carries at the cursor, in place of the selection;
    // paste() does so with the clipboard's.
    void paste(const QMimeData *data);
    void paste();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// The family of the font that draws the box characters; the boxes take it
// as a fallback after their own.
QString boxControlFontFamily();
