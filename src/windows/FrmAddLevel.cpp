#include "FrmAddLevel.h"

#include "EditorStyle.h"
#include "FormBuilder.h"
#include "LevelsTextOwner.h"
#include "LineBox.h"
#include "Prompts.h"

#include <QLabel>
#include <QPushButton>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>

#include <vector>

namespace {

using enum ControlKind;

constexpr ControlRow controls[] = {
    { Button, u"CmdAddThis", u"", { 8, 544, 73, 33 }, u"Add This Level" },
    // Command1: the "Done" button, which hides the window.
    { Button, u"Command1", u"", { 96, 544, 57, 33 }, u"Done" },
};

constexpr QRect tabControlGeometry { 8, 8, 497, 529 };

// One row of a tab: the field it edits, its type-name and help labels, and
// the type-name label's top when it does not stand at the row's top. Places
// are relative to the tab control's top-left corner.
struct LevelRow
{
    int field;
    QStringView typeName;
    QSize typeSize;
    QStringView helpName;
    QSize helpSize;
    int typeTop = -1;
};

constexpr int typeLeft = 24;
constexpr int boxLeft = 136;
constexpr QSize boxSize { 73, 25 };
constexpr int helpLeft = 216;
constexpr int firstRowTop = 40;
constexpr int rowStep = 32;

// Each tab's rows top to bottom; the tab comes from levelFields. The label
// names are inherited and say nothing of their place (docs/names.md).
constexpr LevelRow rows[] = {
    // LblWidth: the type-name label of field 0, whatever its name says;
    // Label12: that field's help label.
    { 0, u"LblWidth", { 105, 17 }, u"Label12", { 233, 25 } },
    { 1, u"Label2", { 113, 17 }, u"Label1", { 233, 25 } },
    { 2, u"Label4", { 73, 17 }, u"Label3", { 233, 25 } },
    { 11, u"Label22", { 105, 17 }, u"Label23", { 249, 25 } },
    { 12, u"Label24", { 105, 17 }, u"Label25", { 249, 25 } },
    { 13, u"Label26", { 105, 17 }, u"Label27", { 249, 33 } },
    { 14, u"Label28", { 105, 17 }, u"Label29", { 249, 25 } },
    { 15, u"Label30", { 105, 17 }, u"Label31", { 249, 33 } },
    { 16, u"Label32", { 105, 17 }, u"Label33", { 249, 33 } },
    { 17, u"Label34", { 105, 17 }, u"Label35", { 249, 25 } },
    { 18, u"Label36", { 105, 25 }, u"Label37", { 249, 41 } },
    { 19, u"Label38", { 105, 33 }, u"Label39", { 265, 33 } },
    { 20, u"Label40", { 105, 33 }, u"Label41", { 249, 33 } },
    { 21, u"Label42", { 105, 33 }, u"Label43", { 249, 25 } },
    { 22, u"Label44", { 105, 33 }, u"Label45", { 249, 25 } },
    { 3, u"Label6", { 113, 33 }, u"Label5", { 233, 25 } },
    { 23, u"Label46", { 113, 33 }, u"Label47", { 233, 25 } },
    { 4, u"Label8", { 105, 17 }, u"Label7", { 249, 25 } },
    { 5, u"Label9", { 105, 33 }, u"Label10", { 249, 33 }, 128 },
    { 6, u"Label11", { 105, 25 }, u"Label13", { 249, 33 } },
    { 7, u"Label14", { 105, 17 }, u"Label15", { 249, 33 } },
    { 8, u"Label16", { 105, 17 }, u"Label17", { 249, 33 } },
    { 9, u"Label18", { 105, 17 }, u"Label19", { 249, 33 } },
    { 10, u"Label20", { 105, 17 }, u"Label21", { 249, 33 } },
    { 24, u"Label49", { 105, 17 }, u"Label48", { 249, 33 } },
};

// One type name ("int harpoonHeadFreezeTime") is a single word wider than
// its box, so it takes the narrow cut of the face.
constexpr QStringView narrowLabel = u"Label38";

// The boxes after the tab strip, by field index.
constexpr int boxOrder[] = { 4, 3, 5, 6, 7, 8, 9, 10, 2, 1, 0, 13, 11, 12,
                             14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24 };

// Where the tab control puts its pages, known before the first show (the
// control lays itself out only when shown).
class TabControl : public QTabWidget
{
public:
    using QTabWidget::QTabWidget;

    QPoint pageOffset() const
    {
        QStyleOptionTabWidgetFrame option;
        initStyleOption(&option);
        return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).topLeft();
    }
};

} // namespace

FrmAddLevel::FrmAddLevel(LevelsTextOwner &levels, Prompts &prompts, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_levels(levels)
    , m_prompts(prompts)
{
    setWindowTitle(tr("Add Level"));
    resize(600, 579);

    FormBuilder form(this);
    form.build(controls, "FrmAddLevel");

    auto *tabs = new TabControl(this);
    // SSTab1: the tab control, "General" and "Ball Drop".
    tabs->setObjectName(QStringLiteral("SSTab1"));
    tabs->setGeometry(tabControlGeometry);
    // The strip is the tab stop; the control, which hands its focus on to the
    // strip, would be a second one wherever the focus chain leaves it.
    tabs->setFocusProxy(nullptr);
    tabs->setFocusPolicy(Qt::NoFocus);
    QWidget *pages[] = { new QWidget, new QWidget };
    tabs->addTab(pages[0], tr("General"));
    tabs->addTab(pages[1], tr("Ball Drop"));
    const QPoint offset = tabs->pageOffset();

    int rowCount[2] = {};
    for (const LevelRow &row : rows) {
        const LevelField &field = levelFields[row.field];
        const int tab = field.tab == LevelTab::General ? 0 : 1;
        const int top = firstRowTop + rowStep * rowCount[tab]++;
        const int typeTop = row.typeTop >= 0 ? row.typeTop : top;
        // TxtArg(i): the box of field i, one of a control array.
        const QString boxName = QStringLiteral("TxtArg(%1)").arg(row.field);
        FormBuilder page(pages[tab]);
        page.add({ Label, row.typeName, u"",
                   QRect({ typeLeft, typeTop }, row.typeSize).translated(-offset), field.caption },
                 levelFieldContext);
        page.add({ OneLineBox, boxName, u"",
                   QRect({ boxLeft, top }, boxSize).translated(-offset), u"" },
                 levelFieldContext);
        m_args[row.field] = page.get<LineBox>(boxName);
        page.add({ Label, row.helpName, u"",
                   QRect({ helpLeft, top }, row.helpSize).translated(-offset), field.help },
                 levelFieldContext);
        page.captionBox(boxName, row.typeName, row.helpName);
    }
    for (QLabel *label : findChildren<QLabel *>()) {
        useRowTextSize(label);
        if (label->objectName() == narrowLabel)
            useNarrowFace(label);
    }
    tabs->setCurrentIndex(1);
    load(LevelRecord());

    auto *addThis = form.get<QPushButton>(u"CmdAddThis");
    connect(addThis, &QPushButton::clicked, this, &FrmAddLevel::cmdAddThisClick);
    connect(form.get<QPushButton>(u"Command1"), &QPushButton::clicked, this,
            &FrmAddLevel::command1Click);

    std::vector<QWidget *> order { addThis, form.get<QWidget>(u"Command1"), tabs->tabBar() };
    for (int field : boxOrder)
        order.push_back(m_args[field]);
    setFocusChain(order);
    addThis->setFocus();
}

LevelRecord FrmAddLevel::record() const
{
    LevelRecord record;
    for (int i = 0; i < levelFieldCount; ++i)
        record.fields[i] = m_args[i]->value();
    return record;
}

void FrmAddLevel::load(const LevelRecord &record)
{
    for (int i = 0; i < levelFieldCount; ++i)
        m_args[i]->setValue(record.fields[i]);
}

void FrmAddLevel::prefill(const QString &lastLine)
{
    LevelRecord current = record();
    if (prefillFromLine(current, lastLine))
        load(current);
}

void FrmAddLevel::cmdAddThisClick()
{
    QString error;
    if (!LevelsTextOwner::whileMemoryLasts(
                [&] { return m_levels.appendLine(formatLevelLine(record()), &error); }, &error))
        m_prompts.warn(this, tr("Add This Level"), error);
}

void FrmAddLevel::command1Click()
{
    hide();
}
