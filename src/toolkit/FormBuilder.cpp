/*
 * Makes a window's widgets from table rows and keeps them in a hash by name, through which the
 * later calls find them to tie boxes to captions and help texts. Rows are made in table order, so
 * a parent's row must come before the rows placed in it, and captioning must follow build(). The
 * widgets belong to their Qt parents; the hash only points at them.
 */
#include "FormBuilder.h"

#include "EditorStyle.h"
#include "FrameBox.h"
#include "LevelsBox.h"
#include "LineBox.h"
#include "PictureBox.h"
#include "WrapButton.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

QLabel *newLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Captions wrap at word boundaries inside their box, on the window's
    // background.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

QPushButton *newButton(QWidget *parent)
{
    auto *button = new WrapButton(parent);
    // In a QDialog a push button is auto-default unless told otherwise, and Enter in a one-line
    // box could then press it.
    button->setAutoDefault(false);
    return button;
}

template<typename Control, typename Setter>
QWidget *withText(Control *control, Setter setText, const QString &text)
{
    (control->*setText)(text);
    return control;
}

// The one place where a table's texts become what the user reads.
QString caption(const char *context, QStringView text)
{
    // The UTF-8 bytes are a temporary that lives until translate() returns, which is long enough
    // because the result is a QString of its own.
    return text.isEmpty() ? QString()
                          : QCoreApplication::translate(context, text.toUtf8().constData());
}

// Each kind of control: how it is made, and what takes the row's text.
QWidget *make(ControlKind kind, QWidget *parent, QStringView text, const char *context)
{
    switch (kind) {
    case ControlKind::Frame:
        return withText(new FrameBox(parent), &FrameBox::setTitle, caption(context, text));
    case ControlKind::Label:
        return withText(newLabel(parent), &QLabel::setText, caption(context, text));
    case ControlKind::OneLineBox:
        return withText(new LineBox(parent), &LineBox::setValue, text.toString());
    case ControlKind::MultiLineBox:
        return withText(new LevelsBox(parent), &LevelsBox::setValue, text.toString());
    case ControlKind::Button:
        return withText(newButton(parent), &QPushButton::setText, caption(context, text));
    case ControlKind::Picture:
        return new PictureBox(parent); // no text
    }
    // The switch has no default, so a compiler can warn of a new ControlKind without a case;
    // getting here is undefined behaviour in a release build.
    Q_UNREACHABLE();
    return nullptr;
}

} // namespace

FormBuilder::FormBuilder(QWidget *window)
    : m_window(window)
{
    // A widget inside another window is left alone here, as it inherits its font from its parent.
    if (window->isWindow())
        holdEditorFont(window);
}

QWidget *FormBuilder::add(const ControlRow &row, const char *context)
{
    QWidget *parent = row.parent.isEmpty() ? m_window : find(row.parent);
    QWidget *control = make(row.kind, parent, row.text, context);
    control->setObjectName(row.name.toString());
    control->setGeometry(row.geometry);
    // A name used twice leaves both widgets in the window, but find() then gives only the later
    // one.
    m_controls.insert(row.name.toString(), control);
    return control;
}

void FormBuilder::build(std::span<const ControlRow> table, const char *context)
{
    for (const ControlRow &row : table)
        add(row, context);
}

QWidget *FormBuilder::find(QStringView name) const
{
    QWidget *control = m_controls.value(name.toString());
    Q_ASSERT_X(control, "FormBuilder",
               qPrintable(QStringLiteral("no control %1 in the table").arg(name)));
    return control;
}

void FormBuilder::captionBox(QStringView box, QStringView caption, QStringView help)
{
    auto *control = get<QWidget>(box);
    // A frame already labels what it holds.
    if (const auto *frame = dynamic_cast<const QGroupBox *>(find(caption))) {
        control->setAccessibleName(frame->title());
    } else {
        auto *label = get<QLabel>(caption);
        // The text is copied as it stands now, so a label whose text changes later needs another
        // call to keep the box's name in step.
        control->setAccessibleName(label->text());
        // No caption has an access key, so the buddy only gives the relation.
        label->setBuddy(control);
    }
    if (!help.isEmpty())
        control->setAccessibleDescription(get<QLabel>(help)->text());
}

void FormBuilder::nameBoxesAfterLabels(
        std::span<const std::pair<QStringView, QStringView>> boxAndLabel)
{
    for (const auto &[box, caption] : boxAndLabel)
        captionBox(box, caption);
}

void FormBuilder::describeBoxesByLabels(
        std::span<const std::pair<QStringView, QStringView>> boxAndLabel)
{
    for (const auto &[box, help] : boxAndLabel)
        get<QWidget>(box)->setAccessibleDescription(get<QLabel>(help)->text());
}

void setFocusChain(std::span<QWidget *const> order)
{
    // Pairs are linked front to back, as setTabOrder() needs for a chain: a, b, c gives (a, b),
    // then (b, c). Adding to i rather than subtracting from the unsigned size keeps an empty span
    // from wrapping round.
    for (size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}
