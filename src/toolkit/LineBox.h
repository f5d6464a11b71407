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

    // QLineEdit's own, told apart from other changes (they are not virtual,
    // so these hide them; the keys and the context menu come here too).
    void undo();
    void redo();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    friend class OneLineValidator;
    // Sees every change of the text (QLineEdit validates each one, its own
    // undo and redo included) and moves the control positions with it.
    QString follow(QStringView input, qsizetype *cursor);

    struct Shown
    {
        QString text;
        BoxText::Positions controls; // the pictures in text that stand for controls
    };
    enum class Step { Edit, Undo, Redo };

    Shown m_shown;
    // QLineEdit keeps the texts for its undo and redo; these keep which of
    // their pictures stand for controls, state by state.
    QList<Shown> m_undo;
    QList<Shown> m_redo;
    Step m_step = Step::Edit;
};
