#include "LineBox.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QKeyEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QValidator>

#include <algorithm>
#include <limits>

// QLineEdit runs every change (typing, paste, drop, setText, undo) through
// its validator and takes the text the validator hands back, which makes it
// the one place where line breaks and control characters can be caught.
class OneLineValidator : public QValidator
{
public:
    explicit OneLineValidator(LineBox *box)
        : QValidator(box)
        , m_box(box)
    {
    }

    State validate(QString &input, int &pos) const override
    {
        qsizetype cursor = pos;
        const QString fixed = m_box->follow(input, &cursor);
        if (fixed != input)
            input = fixed;
        pos = int(cursor);
        return Acceptable;
    }

private:
    LineBox *m_box;
};

namespace {

// Where old and now differ, as [prefix, old.size() - suffix) of old. The
// cursor stands right after what was typed or pasted and at the place of a
// deletion, so the part after it is old's end; that settles which of equal
// neighbours changed. Where it does not fit (an undo puts the cursor
// elsewhere), only what no reading could have moved is kept.
std::pair<qsizetype, qsizetype> changedRange(QStringView old, QStringView now, qsizetype cursor)
{
    const qsizetype common = std::min(old.size(), now.size());
    const auto prefixOf = [&](qsizetype limit) {
        qsizetype k = 0;
        while (k < limit && old[k] == now[k])
            ++k;
        return k;
    };
    const auto suffixOf = [&](qsizetype limit) {
        qsizetype s = 0;
        while (s < limit && old[old.size() - 1 - s] == now[now.size() - 1 - s])
            ++s;
        return s;
    };
    const qsizetype after = now.size() - cursor;
    if (cursor >= 0 && after >= 0 && after <= old.size() && now.sliced(cursor) == old.last(after))
        return { prefixOf(std::min(cursor, old.size() - after)), after };
    const qsizetype suffixFirst = suffixOf(common);
    const qsizetype prefixFirst = prefixOf(common);
    return { prefixOf(common - suffixFirst), suffixOf(common - prefixFirst) };
}

} // namespace

LineBox::LineBox(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(new OneLineValidator(this));
}

QString LineBox::follow(QStringView input, qsizetype *cursor)
{
    if (input == m_shown.text)
        return m_shown.text;
    BoxText::Positions added;
    QString fixed = BoxText::intoLineBox(input, cursor, &added);
    if (fixed != input) {
        // QLineEdit takes a text its validator changed as a new text and
        // forgets its undo history.
        m_undo.clear();
        m_redo.clear();
    } else if (m_step != Step::Edit) {
        // Undo and redo go back to a state that was: find it.
        QList<Shown> &from = m_step == Step::Undo ? m_undo : m_redo;
        QList<Shown> &to = m_step == Step::Undo ? m_redo : m_undo;
        to.append(m_shown);
        while (!from.isEmpty()) {
            Shown state = from.takeLast();
            if (state.text == fixed) {
                m_shown = std::move(state);
                return fixed;
            }
            to.append(std::move(state));
        }
        m_undo.clear();
        m_redo.clear();
    } else {
        m_undo.append(m_shown);
        m_redo.clear();
    }

    // The old text holds no break and no control, so only what came in changed.
    const auto [prefix, suffix] = changedRange(m_shown.text, fixed, *cursor);
    const qsizetype oldSize = m_shown.text.size();
    const qsizetype shift = fixed.size() - oldSize;
    BoxText::Positions kept;
    for (const qsizetype i : std::as_const(m_shown.controls)) {
        if (i < prefix)
            kept.append(i);
        else if (i >= oldSize - suffix)
            kept.append(i + shift);
    }
    // A new picture came from a control in what was pasted: it stands for it.
    kept += added;
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    m_shown = { fixed, std::move(kept) };
    return fixed;
}

QString LineBox::value() const
{
    return BoxText::fromLineBox(text(), m_shown.controls);
}

void LineBox::setValue(const QString &value)
{
    BoxText::Positions controls;
    const QString shown = BoxText::toLineBox(value, &controls);
    // An unchanged text keeps its cursor and undo history (Load's prefill
    // rewrites boxes whose text is the same); what its pictures stand for
    // comes from the value either way.
    if (shown != text()) {
        setText(shown);
        m_undo.clear();
        m_redo.clear();
    }
    m_shown = { shown, std::move(controls) };
}

void LineBox::undo()
{
    const QScopedValueRollback step(m_step, Step::Undo);
    QLineEdit::undo();
}

void LineBox::redo()
{
    const QScopedValueRollback step(m_step, Step::Redo);
    QLineEdit::redo();
}

void LineBox::keyPressEvent(QKeyEvent *event)
{
    // Copy and paste by key carry the value too, as the levels box does.
    const bool cut = event->matches(QKeySequence::Cut) && !isReadOnly();
    if ((cut || event->matches(QKeySequence::Copy)) && hasSelectedText()
        && echoMode() == Normal) {
        auto *data = new QMimeData;
        data->setText(selectedText());
        data->setData(BoxText::valueMimeType(),
                      value().mid(selectionStart(), selectedText().size()).toUtf8());
        QGuiApplication::clipboard()->setMimeData(data);
        if (cut)
            del();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        if (data && data->hasFormat(BoxText::valueMimeType())) {
            insert(QString::fromUtf8(data->data(BoxText::valueMimeType())));
            event->accept();
            return;
        }
    }
    Step step = Step::Edit;
    if (event->matches(QKeySequence::Undo))
        step = Step::Undo;
    else if (event->matches(QKeySequence::Redo))
        step = Step::Redo;
    const QScopedValueRollback rollback(m_step, step);
    QLineEdit::keyPressEvent(event);
}

void LineBox::contextMenuEvent(QContextMenuEvent *event)
{
    // As QLineEdit's own, but its first two entries, Undo and Redo, come here.
    QMenu *menu = createStandardContextMenu();
    const QList<QAction *> actions = menu->actions();
    if (!isReadOnly() && actions.size() >= 2) {
        for (const auto &[action, handler] : { std::pair(actions.at(0), &LineBox::undo),
                                               std::pair(actions.at(1), &LineBox::redo) }) {
            disconnect(action, &QAction::triggered, this, nullptr);
            connect(action, &QAction::triggered, this, handler);
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
