#include "OrbellixLevelMaker.h"

#include "BallRecord.h"
#include "FileAccess.h"
#include "FormBuilder.h"
#include "FrmAboutLevel.h"
#include "FrmAddBall.h"
#include "FrmAddLevel.h"
#include "LevelsBox.h"
#include "LineBox.h"
#include "PictureBox.h"
#include "Prompts.h"
#include "TitleBar.h"
#include "WindowPlacement.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QPushButton>

#include <new>

namespace {

using enum ControlKind;

// The boxes' start-up texts are those of a new ScenarioState. The label
// names are inherited and say nothing of their place (docs/names.md).
constexpr ControlRow controls[] = {
    { Picture, u"Picture1", u"", { 48, 8, 377, 105 }, u"" }, // Picture1: the banner
    { Frame, u"Frame1", u"", { 16, 120, 441, 145 }, u"Scenario Options" },
    // LblWidth: the caption "Title", whatever its name says; Label12: its help.
    { Label, u"LblWidth", u"Frame1", { 8, 24, 73, 17 }, u"Title" },
    { OneLineBox, u"TxtTitle", u"Frame1", { 64, 24, 121, 25 }, u"" },
    { Label, u"Label12", u"Frame1", { 200, 24, 233, 25 }, u"The title of the scenario" },
    { Label, u"Label2", u"Frame1", { 8, 56, 73, 17 }, u"Starting Lives" },
    { OneLineBox, u"TxtStartingLives", u"Frame1", { 80, 56, 105, 25 }, u"" },
    { Label, u"Label1", u"Frame1", { 200, 56, 233, 25 }, u"The starting number of lives" },
    { Label, u"Label4", u"Frame1", { 8, 88, 73, 17 }, u"Bonus Lives" },
    { OneLineBox, u"TxtBonusLives", u"Frame1", { 80, 88, 305, 25 }, u"" },
    { Label, u"Label3", u"Frame1", { 8, 120, 361, 17 },
      u"The points at which a character is given a bonus life " },
    { Frame, u"Frame2", u"", { 16, 272, 441, 217 }, u"Levels" },
    { MultiLineBox, u"TxtLevels", u"Frame2", { 16, 16, 353, 193 }, u"" },
    { Button, u"CmdAddBall", u"Frame2", { 376, 40, 57, 33 }, u"Add Ball(s)" },
    { Button, u"CmdAddLevel", u"Frame2", { 376, 80, 57, 33 }, u"Add Level" },
    { Button, u"CmdAbout", u"", { 24, 512, 73, 33 }, u"About" },
    { Button, u"CmdLoad", u"", { 104, 512, 73, 33 }, u"Load" },
    { Button, u"CmdChooseFile", u"", { 184, 512, 121, 33 }, u"Choose File" },
    { Button, u"CmdBuild", u"", { 312, 512, 73, 33 }, u"Build" },
    { Button, u"CmdExit", u"", { 392, 512, 73, 33 }, u"Exit" },
};

constexpr std::pair<QStringView, QStringView> boxLabels[] = {
    { u"TxtTitle", u"LblWidth" },
    { u"TxtStartingLives", u"Label2" },
    { u"TxtBonusLives", u"Label4" },
    { u"TxtLevels", u"Frame2" },
};

constexpr std::pair<QStringView, QStringView> boxHelpLabels[] = {
    { u"TxtTitle", u"Label12" },
    { u"TxtStartingLives", u"Label1" },
    { u"TxtBonusLives", u"Label3" },
};

constexpr QStringView tabOrder[] = {
    u"CmdExit", u"CmdAbout", u"Picture1", u"CmdChooseFile", u"CmdBuild", u"TxtTitle",
    u"TxtStartingLives", u"TxtBonusLives", u"TxtLevels", u"CmdAddBall", u"CmdAddLevel",
    u"CmdLoad",
};

} // namespace

OrbellixLevelMaker::OrbellixLevelMaker(Prompts &prompts, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                      | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_prompts(prompts)
    , m_comFile(FileDialogMode::Save, comFileFilter())
    , m_addLevel([this] { return new FrmAddLevel(*this, m_prompts); })
    , m_addBall([this] { return new FrmAddBall(*this, m_prompts); })
    , m_about([this] { return new FrmAboutLevel(m_aboutSession); })
{
    setObjectName(QStringLiteral("OrbellixLevelMaker"));
    setWindowTitle(tr("Orbellix Level Maker"));
    setWindowIcon(QIcon(QStringLiteral(":/orbellix.ico")));
    setFixedSize(483, 559);
    // The thin frame of a fixed window on Windows (without it, a resizing
    // one); other systems take the fixed size alone.
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

    FormBuilder form(this);
    form.build(controls, "OrbellixLevelMaker");
    // The levels box has no caption label of its own; its frame names it.
    form.nameBoxesAfterLabels(boxLabels);
    form.describeBoxesByLabels(boxHelpLabels);

    auto *banner = form.get<PictureBox>(u"Picture1");
    // It takes the focus, so it needs a name.
    banner->setAccessibleName(tr("Orbellix Level Maker banner"));
    banner->setBackground(QColor(192, 192, 192));
    banner->setPicture(QPixmap(QStringLiteral(":/banner.gif")));

    m_title = form.get<LineBox>(u"TxtTitle");
    m_startingLives = form.get<LineBox>(u"TxtStartingLives");
    m_bonusLives = form.get<LineBox>(u"TxtBonusLives");
    m_levels = form.get<LevelsBox>(u"TxtLevels");
    setState(ScenarioState());

    const auto onClick = [&form, this](QStringView name, void (OrbellixLevelMaker::*handler)()) {
        connect(form.get<QPushButton>(name), &QPushButton::clicked, this, handler);
    };
    onClick(u"CmdLoad", &OrbellixLevelMaker::cmdLoadClick);
    onClick(u"CmdChooseFile", &OrbellixLevelMaker::cmdChooseFileClick);
    onClick(u"CmdBuild", &OrbellixLevelMaker::cmdBuildClick);
    onClick(u"CmdAddLevel", &OrbellixLevelMaker::cmdAddLevelClick);
    onClick(u"CmdAddBall", &OrbellixLevelMaker::cmdAddBallClick);
    onClick(u"CmdAbout", &OrbellixLevelMaker::cmdAboutClick);
    onClick(u"CmdExit", &OrbellixLevelMaker::cmdExitClick);

    std::vector<QWidget *> order;
    for (QStringView name : tabOrder)
        order.push_back(form.get<QWidget>(name));
    setFocusChain(order);
    order.front()->setFocus();

    // The window's load step.
    m_scenarioFile = defaultScenarioFile();
    TitleBar::frame(this, TitleBar::Kind::Caption);
}

OrbellixLevelMaker::~OrbellixLevelMaker() = default;

QString OrbellixLevelMaker::exitQuestion()
{
    return tr("Do you want to exit this program without saving?") + newline()
            + tr("Note:  All unsaved data will be lost");
}

QString OrbellixLevelMaker::comFileFilter()
{
    return tr("Orbellix Level Files (*.obx)|*.obx;*.obxf|All Files (*.*)|*.*");
}

// Load and Build of a large file take a moment: the pointer shows it, and is
// back before any warning. Memory that runs out is a warning, not the end of
// the program and of everything typed.
template<typename Command>
static bool whileBusy(Command command, QString &error)
{
    try {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
        return command();
    } catch (const std::bad_alloc &) {
        error = OrbellixLevelMaker::tr("There is not enough memory to finish this.");
        return false;
    }
}

ScenarioState OrbellixLevelMaker::state() const
{
    return { m_title->value(), m_startingLives->value(), m_bonusLives->value(),
             m_levels->value() };
}

void OrbellixLevelMaker::setState(ScenarioState state)
{
    m_title->setValue(state.title);
    m_startingLives->setValue(state.startingLives);
    m_bonusLives->setValue(state.bonusLives);
    m_levels->setValue(state.levels);
}

namespace {

// The levels box as the append operations see a levels text: empty is what
// the box shows at the moment of the call, and an addition goes in at its end
// as one undo step.
class BoxLevels
{
public:
    explicit BoxLevels(LevelsBox &box)
        : m_box(box)
    {
    }

    bool isEmpty() const { return m_box.isEmptyText(); }
    void append(const QString &addition) { m_box.appendText(addition); }

private:
    LevelsBox &m_box;
};

} // namespace

bool OrbellixLevelMaker::appendLine(const QString &line, QString *error)
{
    return whileMemoryLasts([&] {
        BoxLevels levels(*m_levels);
        ::appendLine(levels, line);
        return true;
    }, error);
}

bool OrbellixLevelMaker::addBallLine(const BallRecord &ball, QString *error)
{
    return whileMemoryLasts([&] {
        BoxLevels levels(*m_levels);
        ::addBallLine(levels, ball);
        return true;
    }, error);
}

bool OrbellixLevelMaker::appendBallList(const QString &path, QString *error)
{
    return whileMemoryLasts([&] {
        BoxLevels levels(*m_levels);
        return ::appendBallList(levels, path, error);
    }, error);
}

// What the last Build of the chosen file left when it was killed while it
// wrote the file in place: the notice that names the whole copy of the
// earlier contents, once per Load or Build.
static std::optional<FileAccess::UnfinishedBuild> unfinishedBuildOf(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    try {
        return FileAccess::unfinishedBuild(path);
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
}

void OrbellixLevelMaker::cmdLoadClick()
{
    // The file is loaded as it is, torn or not: the user decides whether to
    // load the copy instead.
    if (const auto unfinished = unfinishedBuildOf(m_scenarioFile))
        m_prompts.warn(this, tr("Load"), unfinished->notice);
    QString error;
    const auto outOfMemory = [this] {
        return tr("Cannot load %1: there is not enough memory for it. Nothing was changed.")
                .arg(FileAccess::quotedPath(m_scenarioFile));
    };
    const bool loaded = whileBusy([&] {
        // A file too large for the memory left fails the read or the levels
        // box, before any box has changed.
        try {
            ScenarioState state;
            // The levels text goes into the box as the file is read, so the
            // file is never held whole beside it.
            LevelsBox::FileText levels(*m_levels);
            QString lastLine;
            if (!loadScenario(m_scenarioFile, state, levels, &lastLine, &error))
                return false;
            // Whatever may need memory is made before the box shows the
            // new text (the Add Level window may not exist yet).
            FrmAddLevel *addLevel = m_addLevel.get();
            if (!levels.show()) {
                error = outOfMemory();
                return false;
            }
            m_title->setValue(state.title);
            m_startingLives->setValue(state.startingLives);
            m_bonusLives->setValue(state.bonusLives);
            addLevel->prefill(lastLine);
            return true;
        } catch (const std::bad_alloc &) {
            error = outOfMemory();
            return false;
        }
    }, error);
    if (!loaded)
        m_prompts.warn(this, tr("Load"), error);
}

void OrbellixLevelMaker::cmdChooseFileClick()
{
    if (const std::optional<QString> chosen = m_comFile.show(m_prompts, this))
        m_scenarioFile = *chosen;
}

void OrbellixLevelMaker::cmdBuildClick()
{
    // A Build that finishes removes every copy of the file, the one of the
    // unfinished Build too: only the user says that it may.
    if (const auto unfinished = unfinishedBuildOf(m_scenarioFile);
        unfinished
        && !m_prompts.askYesNo(this, tr("Build"),
                               unfinished->notice + newline() + newline()
                                       + tr("Build anyway? Once this Build has finished, that "
                                            "copy is removed.")))
        return;
    QString error;
    const bool built = whileBusy([&] {
        const ScenarioState options{ m_title->value(), m_startingLives->value(),
                                     m_bonusLives->value(), {} };
        // The levels text streams from the box into the file.
        return buildScenario(options, m_scenarioFile, *m_levels, &error);
    }, error);
    if (!built)
        m_prompts.warn(this, tr("Build"), error);
}

void OrbellixLevelMaker::cmdAddLevelClick()
{
    m_addLevel.show(centerOnScreen);
}

void OrbellixLevelMaker::cmdAddBallClick()
{
    m_addBall.show(centerOnScreen);
}

void OrbellixLevelMaker::cmdAboutClick()
{
    m_about.show();
}

void OrbellixLevelMaker::cmdExitClick()
{
    if (confirmExit())
        Q_EMIT exitConfirmed();
}

bool OrbellixLevelMaker::confirmExit()
{
    return m_prompts.askYesNo(this, tr("Exit?"), exitQuestion());
}

void OrbellixLevelMaker::closeEvent(QCloseEvent *event)
{
    // Closing without a word would lose everything not yet built.
    if (confirmExit()) {
        event->accept();
        Q_EMIT exitConfirmed();
    } else {
        event->ignore();
    }
}
