#include "LevelsBox.h"

#include "BoxText.h"

#include <QTextCursor>
#include <QTextDocument>

LevelsBox::LevelsBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control, as in the other boxes.
    setTabChangesFocus(true);
}

QString LevelsBox::value() const
{
    // toPlainText() would turn no-break spaces into plain ones.
    return BoxText::fromLevelsDocument(document()->toRawText());
}

void LevelsBox::setValue(const QString &value)
{
    setPlainText(BoxText::toLevelsDocument(value));
}

bool LevelsBox::isEmptyText() const
{
    return document()->isEmpty();
}

void LevelsBox::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    cursor.insertText(BoxText::toLevelsDocument(text));
    cursor.endEditBlock();
}
