#pragma once

#include "AboutSession.h"
#include "FileDialog.h"
#include "LevelsTextOwner.h"
#include "ScenarioFile.h"
#include "WindowSlot.h"

#include <QWidget>

class FrmAboutLevel;
class FrmAddBall;
class FrmAddLevel;
class LevelsBox;
class LineBox;
class Prompts;

// The main window: the scenario's four boxes, the current file and the
// editor's commands. It owns the levels text, so the entry windows add to it
// through this window alone.
class OrbellixLevelMaker : public QWidget, private LevelsTextOwner
{
    Q_OBJECT

public:
    explicit OrbellixLevelMaker(Prompts &prompts, QWidget *parent = nullptr);
    ~OrbellixLevelMaker() override;

    // The boxes are the state: reading gives what they show this moment.
    ScenarioState state() const;
    void setState(ScenarioState state);

    QString scenarioFile() const { return m_scenarioFile; }
    LevelsBox *levelsBox() const { return m_levels; }

    WindowSlot<FrmAddLevel> &addLevelWindow() { return m_addLevel; }
    WindowSlot<FrmAddBall> &addBallWindow() { return m_addBall; }
    WindowSlot<FrmAboutLevel> &aboutWindow() { return m_about; }
    AboutSession &aboutSession() { return m_aboutSession; }

Q_SIGNALS:
    // The user said Yes to the exit question: the program ends.
    void exitConfirmed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // What the entry windows hand over goes into the levels box by the
    // core's rules, each addition one undo step.
    [[nodiscard]] bool appendLine(const QString &line, QString *error) override;
    [[nodiscard]] bool addBallLine(const BallRecord &ball, QString *error) override;
    [[nodiscard]] bool appendBallList(const QString &path, QString *error) override;

    static QString exitQuestion();
    static QString comFileFilter();

    void cmdLoadClick();
    void cmdChooseFileClick();
    void cmdBuildClick();
    void cmdAddLevelClick();
    void cmdAddBallClick();
    void cmdAboutClick();
    void cmdExitClick();
    bool confirmExit();

    Prompts &m_prompts;
    QString m_scenarioFile;
    FileDialog m_comFile; // ComFile: the save dialog of "Choose File"
    LineBox *m_title = nullptr;
    LineBox *m_startingLives = nullptr;
    LineBox *m_bonusLives = nullptr;
    LevelsBox *m_levels = nullptr;
    AboutSession m_aboutSession;
    WindowSlot<FrmAddLevel> m_addLevel;
    WindowSlot<FrmAddBall> m_addBall;
    WindowSlot<FrmAboutLevel> m_about;
};
