#pragma once

#include "BoxText.h"

#include <QLineEdit>

// A one-line text box that holds any value of any length: no 32,767-character
// cut, no line break (a pasted or dropped break becomes a space), control
// characters shown as pictures and given back unchanged. A picture that the
// user types or pastes stays that picture.
class LineBox : public QLineEdit
{
public:
    explicit LineBox(QWidget *parent = nullptr);

    QString value() const;
    void setValue(const QString &value);

private:
    friend class OneLineValidator;
    // Sees every change of the text (QLineEdit validates each one, its own
    // undo and redo included) and moves the control positions with it.
    QString follow(QStringView input, qsizetype *cursor);

    QString m_shown; // the text m_controls refers to
    BoxText::Positions m_controls;
};
