#pragma once

#include <QCoreApplication>
#include <QString>

#include <new>

struct BallRecord;

// What the entry windows ask of the owner of the levels text, the main
// window: each call is one addition, made by the rule of its operation on the
// text as it stands at that moment. The windows say what to add; the owner
// decides how its text takes it.
class LevelsTextOwner
{
public:
    // Each addition is whole or not at all: one that memory does not suffice
    // for adds nothing, and *error says so.
    // "Add This Level": the level line, through appendLine().
    [[nodiscard]] virtual bool appendLine(const QString &line, QString *error) = 0;
    // "Add This Ball": CR LF and the ball line, through addBallLine().
    [[nodiscard]] virtual bool addBallLine(const BallRecord &ball, QString *error) = 0;
    // "Add Ball List File": the file's lines, through appendBallList(). A file
    // that cannot be read adds nothing, and *error says why.
    [[nodiscard]] virtual bool appendBallList(const QString &path, QString *error) = 0;

    // Runs one addition, from reading the entry window's boxes to the end of
    // the text: memory that runs out on the way adds nothing and is a failure
    // like any other, with *error saying so.
    template<typename Add>
    static bool whileMemoryLasts(Add add, QString *error)
    {
        try {
            return add();
        } catch (const std::bad_alloc &) {
            *error = QCoreApplication::translate(
                    "LevelsTextOwner",
                    "There is not enough memory to add this. Nothing was changed.");
            return false;
        }
    }

protected:
    ~LevelsTextOwner() = default;
};
