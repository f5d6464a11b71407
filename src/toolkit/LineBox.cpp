#include "LineBox.h"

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
    if (input == m_shown)
        return m_shown;
    BoxText::Positions added;
    QString fixed = BoxText::intoLineBox(input, cursor, &added);
    // The old text holds no break and no control, so only what came in changed.
    const auto [prefix, suffix] = changedRange(m_shown, fixed, *cursor);
    const qsizetype shift = fixed.size() - m_shown.size();
    BoxText::Positions kept;
    for (const qsizetype i : std::as_const(m_controls)) {
        if (i < prefix)
            kept.append(i);
        else if (i >= m_shown.size() - suffix)
            kept.append(i + shift);
    }
    // A new picture came from a control in what was pasted: it stands for it.
    kept += added;
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    m_controls = std::move(kept);
    m_shown = fixed;
    return fixed;
}

QString LineBox::value() const
{
    return BoxText::fromLineBox(text(), m_controls);
}

void LineBox::setValue(const QString &value)
{
    BoxText::Positions controls;
    const QString shown = BoxText::toLineBox(value, &controls);
    // An unchanged text keeps its cursor and undo history (Load's prefill
    // rewrites boxes whose text is the same); what its pictures stand for
    // comes from the value either way.
    if (shown != text())
        setText(shown);
    m_shown = shown;
    m_controls = std::move(controls);
}
