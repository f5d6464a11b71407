#pragma once

#include <QString>

#include <optional>

class QWidget;

enum class FileDialogMode { Save, Open };

// Every modal question, warning and file dialog goes through this interface,
// so tests can answer them in advance instead of blocking on a modal window.
class Prompts
{
public:
    virtual ~Prompts() = default;

    // Texts are plain text, never markup.
    // Yes/No with Yes the default and the question icon; true for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &caption, const QString &text) = 0;
    virtual void warn(QWidget *parent, const QString &caption, const QString &text) = 0;
    // qtFilters are in QFileDialog form; returns no value when cancelled.
    virtual std::optional<QString> chooseFile(QWidget *parent, FileDialogMode mode,
                                              const QStringList &qtFilters,
                                              const QString &initialName) = 0;
};

// The real thing: QMessageBox and QFileDialog.
class WidgetPrompts final : public Prompts
{
public:
    bool askYesNo(QWidget *parent, const QString &caption, const QString &text) override;
    void warn(QWidget *parent, const QString &caption, const QString &text) override;
    std::optional<QString> chooseFile(QWidget *parent, FileDialogMode mode,
                                      const QStringList &qtFilters,
                                      const QString &initialName) override;
};
