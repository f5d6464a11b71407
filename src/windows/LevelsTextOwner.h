#pragma once

#include <QString>

struct BallRecord;

// What the entry windows ask of the owner of the levels text, the main
// window: each call is one addition, made by the rule of its operation on the
// text as it stands at that moment. The windows say what to add; the owner
// decides how its text takes it.
class LevelsTextOwner
{
public:
    // "Add This Level": the level line, through appendLine().
    virtual void appendLine(const QString &line) = 0;
    // "Add This Ball": CR LF and the ball line, through addBallLine().
    virtual void addBallLine(const BallRecord &ball) = 0;
    // "Add Ball List File": the file's lines, through appendBallList(). A file
    // that cannot be read adds nothing, and *error says why.
    [[nodiscard]] virtual bool appendBallList(const QString &path, QString *error) = 0;

protected:
    ~LevelsTextOwner() = default;
};
