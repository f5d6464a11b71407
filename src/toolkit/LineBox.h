#pragma once

#include <QLineEdit>

// A one-line text box that holds any value of any length: no 32,767-character
// cut, no line break (a pasted or dropped break becomes a space), control
// characters shown as pictures and given back unchanged.
class LineBox : public QLineEdit
{
public:
    explicit LineBox(QWidget *parent = nullptr);

    QString value() const;
    void setValue(const QString &value);
};
