#include "FormBuilder.h"

#include "FrameBox.h"
#include "LevelsBox.h"
#include "LineBox.h"
#include "PictureBox.h"
#include "WrapButton.h"

#include <QLabel>

namespace {

// One function per kind of control: it makes the control and gives it the
// row's text as its caption or start-up text.

QWidget *makeFrame(QWidget *parent, const QString &text)
{
    auto *frame = new FrameBox(parent);
    frame->setTitle(text);
    return frame;
}

QWidget *makeLabel(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(parent);
    // Captions wrap at word boundaries inside their box, on the window's
    // background.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setText(text);
    return label;
}

QWidget *makeOneLineBox(QWidget *parent, const QString &text)
{
    auto *box = new LineBox(parent);
    box->setValue(text);
    return box;
}

QWidget *makeMultiLineBox(QWidget *parent, const QString &text)
{
    auto *box = new LevelsBox(parent);
    box->setValue(text);
    return box;
}

QWidget *makeButton(QWidget *parent, const QString &text)
{
    auto *button = new WrapButton(parent);
    button->setAutoDefault(false);
    button->setText(text);
    return button;
}

QWidget *makePicture(QWidget *parent, const QString &)
{
    return new PictureBox(parent);
}

QWidget *make(ControlKind kind, QWidget *parent, const QString &text)
{
    switch (kind) {
    case ControlKind::Frame:
        return makeFrame(parent, text);
    case ControlKind::Label:
        return makeLabel(parent, text);
    case ControlKind::OneLineBox:
        return makeOneLineBox(parent, text);
    case ControlKind::MultiLineBox:
        return makeMultiLineBox(parent, text);
    case ControlKind::Button:
        return makeButton(parent, text);
    case ControlKind::Picture:
        return makePicture(parent, text);
    }
    Q_UNREACHABLE();
    return nullptr;
}

} // namespace

QWidget *FormBuilder::add(const ControlRow &row)
{
    QWidget *parent = row.parent.isEmpty() ? m_window : find(row.parent);
    QWidget *control = make(row.kind, parent, row.text.toString());
    control->setObjectName(row.name.toString());
    control->setGeometry(row.geometry);
    m_controls.insert(row.name.toString(), control);
    return control;
}

void FormBuilder::build(std::span<const ControlRow> table)
{
    for (const ControlRow &row : table)
        add(row);
}

QWidget *FormBuilder::find(QStringView name) const
{
    QWidget *control = m_controls.value(name.toString());
    Q_ASSERT_X(control, "FormBuilder",
               qPrintable(QStringLiteral("no control %1 in the table").arg(name)));
    return control;
}

void FormBuilder::nameBoxesAfterLabels(
        std::span<const std::pair<QStringView, QStringView>> boxAndLabel)
{
    for (const auto &[box, caption] : boxAndLabel) {
        const auto *frame = dynamic_cast<const QGroupBox *>(find(caption));
        get<QWidget>(box)->setAccessibleName(frame ? frame->title()
                                                   : get<QLabel>(caption)->text());
    }
}

void setFocusChain(std::span<QWidget *const> order)
{
    for (size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}
