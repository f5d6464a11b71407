#include "LevelsBox.h"

#include "BoxText.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The object type of the pictures that stand for control characters: an
// application's own object type, on characters that are no objects, so that
// nothing in Qt draws or exports them differently.
constexpr int controlObject = QTextFormat::UserObject + 0x0C;

QTextCharFormat controlFormat()
{
    QTextCharFormat format;
    format.setObjectType(controlObject);
    return format;
}

// Whether the picture at a position stands for a control, looked up in the
// document's fragments; pictures come in order, so one block is kept.
class ControlLookup
{
public:
    explicit ControlLookup(const QTextDocument *document)
        : m_document(document)
    {
    }

    bool operator()(qsizetype position)
    {
        const int at = int(position);
        if (!m_block.isValid() || at < m_block.position()
            || at >= m_block.position() + m_block.length())
            m_block = m_document->findBlock(at);
        for (auto it = m_block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (at >= fragment.position() && at < fragment.position() + fragment.length())
                return fragment.charFormat().objectType() == controlObject;
        }
        return false;
    }

private:
    const QTextDocument *m_document;
    QTextBlock m_block;
};

// Gives the pictures at base + positions (sorted) the control format, run by run.
void markControls(QTextDocument *document, int base, const BoxText::Positions &controls)
{
    if (controls.isEmpty())
        return;
    QTextCursor cursor(document);
    const QTextCharFormat format = controlFormat();
    for (qsizetype i = 0; i < controls.size();) {
        qsizetype j = i + 1;
        while (j < controls.size() && controls[j] == controls[j - 1] + 1)
            ++j;
        cursor.setPosition(base + int(controls[i]));
        cursor.setPosition(base + int(controls[j - 1]) + 1, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
        i = j;
    }
}

} // namespace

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
    ControlLookup lookup(document());
    return BoxText::fromLevelsDocument(document()->toRawText(),
                                       [&lookup](qsizetype i) { return lookup(i); });
}

bool LevelsBox::encodeValue(QByteArray &bytes) const
{
    ControlLookup lookup(document());
    return BoxText::encodeLevelsDocument(document()->toRawText(), document()->blockCount() - 1,
                                         [&lookup](qsizetype i) { return lookup(i); }, bytes);
}

void LevelsBox::setValue(QString value)
{
    BoxText::Positions controls;
    BoxText::toLevelsDocument(value, &controls);
    // The document's own setPlainText(): QPlainTextEdit's would then lay the
    // character format under the cursor over the whole text, a second pass
    // over it that could also hand a control's format to every character.
    QTextDocument *document = this->document();
    // Off the document while it is rebuilt, as QPlainTextEdit's own does: the
    // new text would carry the cursor to its end, and moving it back would
    // lay out the last line for nothing.
    setTextCursor(QTextCursor());
    document->setPlainText(value);
    value = QString();
    if (!controls.isEmpty()) {
        document->setUndoRedoEnabled(false);
        markControls(document, 0, controls);
        document->setUndoRedoEnabled(true);
    }
    setTextCursor(QTextCursor(document));
}

bool LevelsBox::isEmptyText() const
{
    return document()->isEmpty();
}

void LevelsBox::insertValue(QTextCursor &cursor, QString text, bool pastedBreaks)
{
    BoxText::Positions controls;
    BoxText::toLevelsDocument(text, &controls, pastedBreaks);
    cursor.beginEditBlock();
    const int start = cursor.selectionStart();
    cursor.insertText(text, QTextCharFormat());
    markControls(document(), start, controls);
    cursor.endEditBlock();
}

void LevelsBox::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    insertValue(cursor, text, false);
}

QMimeData *LevelsBox::createMimeDataFromSelection() const
{
    QMimeData *data = QPlainTextEdit::createMimeDataFromSelection();
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    ControlLookup lookup(document());
    const QString value = BoxText::fromLevelsDocument(
            cursor.selectedText(), [&](qsizetype i) { return lookup(start + i); });
    data->setData(BoxText::valueMimeType(), value.toUtf8());
    return data;
}

void LevelsBox::insertFromMimeData(const QMimeData *source)
{
    // Plain text only, in the plain format: a picture on the clipboard is a
    // picture, unless it comes with the value it stands for.
    QTextCursor cursor = textCursor();
    if (source->hasFormat(BoxText::valueMimeType()))
        insertValue(cursor, QString::fromUtf8(source->data(BoxText::valueMimeType())), false);
    else if (source->hasText())
        insertValue(cursor, source->text(), true);
    else
        return;
    setTextCursor(cursor);
    ensureCursorVisible();
}
