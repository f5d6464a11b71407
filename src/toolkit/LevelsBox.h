#pragma once

#include <QPlainTextEdit>

// The multi-line levels box: CR LF between lines, no wrapping, control
// characters shown as pictures. Appending inserts at the end, so adding a
// line to a long text costs no more than adding it to an empty one, and the
// box's own undo takes it back.
class LevelsBox : public QPlainTextEdit
{
public:
    explicit LevelsBox(QWidget *parent = nullptr);

    QString value() const;
    void setValue(const QString &value);
    bool isEmptyText() const;
    // Inserts text (CR LF line breaks) at the end as one undo step.
    void appendText(const QString &text);
};
