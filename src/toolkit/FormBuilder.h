#pragma once

#include <QHash>
#include <QRect>
#include <QString>
#include <QWidget>

#include <span>

enum class ControlKind { Frame, Label, OneLineBox, MultiLineBox, Button, Picture };

// One control of a window's layout table: its kind, object name, the control
// it lies in (empty for the window itself), its place and size in pixels
// relative to that parent, and its caption or start-up text. Captions are
// source texts of the table's translation context; a box's start-up text is
// a value and is shown as it stands.
struct ControlRow
{
    ControlKind kind;
    QStringView name;
    QStringView parent;
    QRect geometry;
    QStringView text;
};

// Turns a layout table into widgets. Places are fixed: the editor's windows
// never move their controls, whatever the window's size.
class FormBuilder
{
public:
    // A window of fixed layout holds the editor's font against any theme.
    explicit FormBuilder(QWidget *window);

    // Each table has one translation context, in which its captions (labels,
    // frames, buttons) are looked up; without a translation they are shown
    // exactly as the table holds them.
    void build(std::span<const ControlRow> table, const char *context);
    QWidget *add(const ControlRow &row, const char *context);

    // The control of that name, as the kind the caller expects. A name the
    // table does not hold, or a control of another kind, stops a build with
    // Qt's asserts here; any other build gives null.
    template<typename T>
    T *get(QStringView name) const
    {
        T *control = dynamic_cast<T *>(find(name));
        Q_ASSERT_X(control, "FormBuilder::get",
                   qPrintable(QStringLiteral("control %1 is of another kind").arg(name)));
        return control;
    }

    // Ties a text box to the label (or frame) that captions it, for
    // assistive technology: the box takes the caption as its accessible name,
    // and a label names the box as the one it labels. A help label, when
    // given, becomes the box's accessible description.
    void captionBox(QStringView box, QStringView caption, QStringView help = {});
    // captionBox for each pair of a box and its caption.
    void nameBoxesAfterLabels(std::span<const std::pair<QStringView, QStringView>> boxAndLabel);
    // Gives each box the text of its help label as accessible description.
    void describeBoxesByLabels(std::span<const std::pair<QStringView, QStringView>> boxAndLabel);

private:
    QWidget *find(QStringView name) const;

    QWidget *m_window;
    QHash<QString, QWidget *> m_controls;
};

// Sets the focus chain of the window in the given order.
void setFocusChain(std::span<QWidget *const> order);
