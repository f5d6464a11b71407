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
// type), and text pasted or dropped from elsewhere is inserted plain: a
// picture that the user types or pastes is that picture. What is copied or
// dragged from the box carries its value beside the shown text, so the
// controls it holds stay controls when it is pasted back into the box.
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
    QMimeData *createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Inserts a value at the cursor, its controls as their pictures.
    void insertValue(QTextCursor &cursor, QString text, bool pastedBreaks);
};
