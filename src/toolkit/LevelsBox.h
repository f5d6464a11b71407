#pragma once

#include <QPlainTextEdit>

class QTextCursor;

// The multi-line levels box: CR LF between lines, no wrapping, control
// characters shown as pictures. Appending inserts at the end, so adding a
// line to a long text costs no more than adding it to an empty one, and the
// box's own undo takes it back.
//
// A picture that stands for a control character carries a character format
// of its own in the document, so the document's undo, redo and deletions keep
// it with its character. Qt never hands that format on to what is typed next
// to it (text inserted through QTextCursor::insertText() drops the object
// type), and pasted or dropped text is inserted plain: whatever the user
// types or pastes is what it looks like.
class LevelsBox : public QPlainTextEdit
{
public:
    explicit LevelsBox(QWidget *parent = nullptr);

    QString value() const;
    // Takes the value by value: Load hands its text over, so the box converts
    // it in place and holds no second copy while the document is built.
    void setValue(QString value);
    bool isEmptyText() const;
    // Inserts text (CR LF line breaks) at the end as one undo step.
    void appendText(const QString &text);
    // Appends the Windows-1252 bytes of value() to bytes, straight from the
    // document; false, with bytes as they were, when a character has none.
    bool encodeValue(QByteArray &bytes) const;

protected:
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Inserts a value at the cursor, its controls as their pictures.
    void insertValue(QTextCursor &cursor, QString text, bool pastedBreaks);
};
