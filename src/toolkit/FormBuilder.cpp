#include "FormBuilder.h"

#include "FrameBox.h"
#include "LevelsBox.h"
#include "LineBox.h"
#include "PictureBox.h"
#include "WrapButton.h"

#include <QGroupBox>
#include <QLabel>

QWidget *FormBuilder::create(ControlKind kind, QWidget *parent)
{
    switch (kind) {
    case ControlKind::Frame:
        return new FrameBox(parent);
    case ControlKind::Label: {
        auto *label = new QLabel(parent);
        // Captions wrap at word boundaries inside their box, on the
        // window's background.
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        label->setAttribute(Qt::WA_TranslucentBackground);
        return label;
    }
    case ControlKind::OneLineBox:
        return new LineBox(parent);
    case ControlKind::MultiLineBox:
        return new LevelsBox(parent);
    case ControlKind::Button: {
        auto *button = new WrapButton(parent);
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::Picture:
        return new PictureBox(parent);
    }
    return nullptr;
}

QWidget *FormBuilder::add(const ControlRow &row)
{
    QWidget *parent = row.parent.isEmpty() ? m_window : m_controls.value(row.parent.toString());
    Q_ASSERT(parent);
    QWidget *control = create(row.kind, parent);
    control->setObjectName(row.name.toString());
    control->setGeometry(row.geometry);
    const QString text = row.text.toString();
    switch (row.kind) {
    case ControlKind::Frame:
        static_cast<QGroupBox *>(control)->setTitle(text);
        break;
    case ControlKind::Label:
        static_cast<QLabel *>(control)->setText(text);
        break;
    case ControlKind::OneLineBox:
        static_cast<LineBox *>(control)->setValue(text);
        break;
    case ControlKind::MultiLineBox:
        static_cast<LevelsBox *>(control)->setValue(text);
        break;
    case ControlKind::Button:
        static_cast<QPushButton *>(control)->setText(text);
        break;
    case ControlKind::Picture:
        break;
    }
    m_controls.insert(row.name.toString(), control);
    return control;
}

void FormBuilder::build(std::span<const ControlRow> table)
{
    for (const ControlRow &row : table)
        add(row);
}

void FormBuilder::nameBoxesAfterLabels(
        std::span<const std::pair<QStringView, QStringView>> boxAndLabel)
{
    for (const auto &[box, caption] : boxAndLabel) {
        QWidget *captionWidget = get<QWidget>(caption);
        const auto *frame = qobject_cast<QGroupBox *>(captionWidget);
        get<QWidget>(box)->setAccessibleName(
                frame ? frame->title() : static_cast<QLabel *>(captionWidget)->text());
    }
}

void FormBuilder::describeBoxesByLabels(
        std::span<const std::pair<QStringView, QStringView>> boxAndLabel)
{
    for (const auto &[box, help] : boxAndLabel)
        get<QWidget>(box)->setAccessibleDescription(get<QLabel>(help)->text());
}

void setFocusChain(std::span<QWidget *const> order)
{
    for (size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}
