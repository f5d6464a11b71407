#pragma once

#include "Prompts.h"

#include <cstdio>

// Answers nothing and prints warnings; the benchmarks never ask. A chosen
// file is whatever `next` holds.
class SilentPrompts final : public Prompts
{
public:
    bool askYesNo(QWidget *, const QString &, const QString &) override { return false; }
    void warn(QWidget *, const QString &caption, const QString &text) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        warned = true;
    }
    std::optional<QString> chooseFile(QWidget *, FileDialogMode, const QStringList &,
                                      const QString &) override
    {
        return next;
    }
    std::optional<QString> next;
    bool warned = false;
};
