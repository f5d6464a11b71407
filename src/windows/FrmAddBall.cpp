/*
 * Builds a form with one row per ball value and passes what is entered to the owner of the levels
 * text. The constructor walks the row table and the field descriptions in step and keeps each box
 * under its field's index, which is the order the record is later read in. Both add buttons run
 * their work through the owner's memory guard and show a warning when it reports failure.
 */
#include "FrmAddBall.h"

#include "EditorStyle.h"
#include "FormBuilder.h"
#include "LevelsTextOwner.h"
#include "LineBox.h"

#include <QLabel>
#include <QPushButton>

#include <vector>

namespace {

using enum ControlKind;

constexpr ControlRow controls[] = {
    { Button, u"CmdAddThis", u"", { 24, 176, 73, 33 }, u"Add This Ball" },
    { Button, u"CmdAddBallList", u"", { 136, 176, 73, 33 }, u"Add Ball List File" },
    // Command1: the "Done" button, which hides the window.
    { Button, u"Command1", u"", { 256, 176, 57, 33 }, u"Done" },
};

// One row per value of the ball line, in line order; its texts come from
// ballFields. The label names are inherited and say nothing of their place
// (docs/names.md).
struct BallRow
{
    QStringView label;
    int labelWidth;
    QStringView box;
    QStringView help;
    int helpWidth;
};

// Must stay in the order of ballFields, since both are read with the same index; a swapped row
// would put a value under the wrong caption.
constexpr BallRow rows[ballFieldCount] = {
    // LblWidth: the caption "X", whatever its name says; Label12: its help.
    { u"LblWidth", 73, u"TxtBX", u"Label12", 233 },
    { u"Label2", 73, u"TxtBY", u"Label1", 233 },
    { u"Label4", 73, u"TxtBSize", u"Label3", 233 },
    { u"Label6", 105, u"TxtBiv", u"Label5", 233 }, // TxtBiv: the initial velocity
    { u"Label8", 105, u"TxtBhd", u"Label7", 185 }, // TxtBhd: the horizontal direction
};

// Row i starts at 8 + 32 * i, so the fifth (i = 4) starts at 136 and its box ends at 161, above
// the buttons at 176.
constexpr int firstRowTop = 8;
constexpr int rowStep = 32;
constexpr int labelHeight = 17;
constexpr QRect box { 112, 0, 73, 25 };
constexpr int helpLeft = 192;
constexpr int helpHeight = 25;

} // namespace

FrmAddBall::FrmAddBall(LevelsTextOwner &levels, Prompts &prompts, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_levels(levels)
    , m_prompts(prompts)
    , m_commFile2(FileDialogMode::Open,
                  tr("Orbellix Level Ball Files (*.obxb)|*.obxb|All Files (*.*)|*.*"))
{
    setWindowTitle(tr("Add Ball"));
    resize(445, 227);

    FormBuilder form(this);
    // Collects the focus order: the boxes from top to bottom, then the three buttons.
    std::vector<QWidget *> order;
    for (int i = 0; i < ballFieldCount; ++i) {
        const BallRow &row = rows[i];
        const BallField &field = ballFields[i];
        const int top = firstRowTop + rowStep * i;
        form.add({ Label, row.label, u"", { 0, top, row.labelWidth, labelHeight }, field.caption },
                 ballFieldContext);
        form.add({ OneLineBox, row.box, u"", box.translated(0, top), field.defaultText },
                 ballFieldContext);
        m_values[i] = form.get<LineBox>(row.box);
        form.add({ Label, row.help, u"", { helpLeft, top, row.helpWidth, helpHeight },
                   field.help },
                 ballFieldContext);
        form.captionBox(row.box, row.label, row.help);
        order.push_back(m_values[i]);
    }
    // The buttons must exist before onClick looks them up by name below.
    form.build(controls, "FrmAddBall");
    // The help texts may take two lines; the captions, one line each, keep
    // the editor's size.
    for (const BallRow &row : rows)
        useRowTextSize(form.get<QLabel>(row.help));

    const auto onClick = [&form, this](QStringView name, void (FrmAddBall::*handler)()) {
        auto *button = form.get<QPushButton>(name);
        connect(button, &QPushButton::clicked, this, handler);
        return button;
    };
    order.push_back(onClick(u"CmdAddThis", &FrmAddBall::cmdAddThisClick));
    order.push_back(onClick(u"CmdAddBallList", &FrmAddBall::cmdAddBallListClick));
    order.push_back(onClick(u"Command1", &FrmAddBall::command1Click));
    setFocusChain(order);
    order.front()->setFocus();
}

BallRecord FrmAddBall::record() const
{
    BallRecord ball;
    for (int i = 0; i < ballFieldCount; ++i)
        ball.values[i] = m_values[i]->value();
    return ball;
}

void FrmAddBall::cmdAddThisClick()
{
    QString error;
    // The record is built inside the guarded call, so running out of memory while reading the
    // boxes is covered too.
    if (!LevelsTextOwner::whileMemoryLasts([&] { return m_levels.addBallLine(record(), &error); },
                                           &error))
        m_prompts.warn(this, tr("Add This Ball"), error);
}

void FrmAddBall::cmdAddBallListClick()
{
    QString error;
    const bool added = LevelsTextOwner::whileMemoryLasts([&] {
        const std::optional<QString> path = m_commFile2.show(m_prompts, this);
        // No chosen path counts as success, so backing out of the dialog brings no warning; error
        // matters only when appending fails.
        return !path || m_levels.appendBallList(*path, &error);
    }, &error);
    if (!added)
        m_prompts.warn(this, tr("Add Ball List File"), error);
}

// Hiding keeps the boxes and what was typed in them for the next time this window is shown.
void FrmAddBall::command1Click()
{
    hide();
}
