#pragma once

#include "Prompts.h"

#include <QString>

// A file dialog as the editor's windows use it: a filter in the
// "description|patterns|description|patterns" form, and the name it yielded
// last time, which it opens on at its next showing.
class FileDialog
{
public:
    FileDialog(FileDialogMode mode, const QString &filter);

    // Shows the dialog; a cancel yields nothing and keeps the remembered name.
    std::optional<QString> show(Prompts &prompts, QWidget *parent);

private:
    FileDialogMode m_mode;
    QString m_filter;
    QString m_fileName;
};
