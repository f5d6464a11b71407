#include "LineBox.h"

#include "BoxText.h"

#include <QValidator>

#include <limits>

namespace {

// QLineEdit runs every change (typing, paste, drop, setText) through its
// validator and takes the text the validator hands back, which makes it the
// one place where line breaks and control characters can be caught.
class OneLineValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &) const override
    {
        const QString fixed = BoxText::toLineBox(BoxText::flattenLineBreaks(input));
        if (fixed != input)
            input = fixed; // same length: breaks and controls map one to one, CR LF aside
        return Acceptable;
    }
};

} // namespace

LineBox::LineBox(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(new OneLineValidator(this));
}

QString LineBox::value() const
{
    return BoxText::fromLineBox(text());
}

void LineBox::setValue(const QString &value)
{
    // An unchanged text keeps its cursor and undo history (Load's prefill
    // rewrites boxes whose text is the same).
    const QString shown = BoxText::toLineBox(value);
    if (shown != text())
        setText(shown);
}
