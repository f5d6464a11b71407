#pragma once

#include "Prompts.h"

#include <QList>
#include <QStringList>

#include <deque>

// Answers the editor's questions and dialogs from a script set up in
// advance, and records what was asked, so no test waits on a modal window.
class ScriptedPrompts final : public Prompts
{
public:
    struct Question
    {
        QString caption;
        QString text;
    };
    struct FileRequest
    {
        FileDialogMode mode;
        QStringList filters;
        QString initialName;
    };

    std::deque<bool> answers;                    // for askYesNo, in order
    QList<std::optional<QString>> fileNames; // for chooseFile; nullopt = cancel

    QList<Question> questions;
    QList<Question> warnings;
    QList<FileRequest> fileRequests;

    bool askYesNo(QWidget *, const QString &caption, const QString &text) override
    {
        questions.append({ caption, text });
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }

    void warn(QWidget *, const QString &caption, const QString &text) override
    {
        warnings.append({ caption, text });
    }

    std::optional<QString> chooseFile(QWidget *, FileDialogMode mode, const QStringList &filters,
                                      const QString &initialName) override
    {
        fileRequests.append({ mode, filters, initialName });
        if (fileNames.isEmpty())
            return std::nullopt;
        return fileNames.takeFirst();
    }
};
