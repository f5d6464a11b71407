#include "Prompts.h"

#include "GtkDialogs.h"
#ifdef Q_OS_WIN
#include "SaveDialogWin32.h"
#endif

#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

namespace {

// Texts are shown as they are: a file named "<b>x</b>.obx" is not bold.
QMessageBox::StandardButton showMessage(QWidget *parent, QMessageBox::Icon icon,
                                        const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, caption, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

} // namespace

bool WidgetPrompts::askYesNo(QWidget *parent, const QString &caption, const QString &text)
{
    return showMessage(parent, QMessageBox::Question, caption, text,
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
            == QMessageBox::Yes;
}

void WidgetPrompts::warn(QWidget *parent, const QString &caption, const QString &text)
{
    showMessage(parent, QMessageBox::Warning, caption, text, QMessageBox::Ok, QMessageBox::Ok);
}

std::optional<QString> WidgetPrompts::chooseFile(QWidget *parent, FileDialogMode mode,
                                                 const QStringList &qtFilters,
                                                 const QString &initialName)
{
#ifdef Q_OS_WIN
    if (mode == FileDialogMode::Save)
        return SaveDialogWin32::ask(parent, QFileDialog::tr("Save As"), qtFilters, initialName);
#endif
    // The desktop's own dialog where its platform theme has one (the portal,
    // GTK, KDE), Qt's where it has none; the options below hold in both.
    QFileDialog dialog(parent);
    // The filter descriptions already name their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    // The editor itself never asks before overwriting.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Qt's own dialog takes these titles by itself; a desktop's dialog only
    // when told. They are Qt's own texts, so they translate as Qt's do.
    dialog.setWindowTitle(mode == FileDialogMode::Save ? QFileDialog::tr("Save As")
                                                       : QFileDialog::tr("Open"));
    dialog.setAcceptMode(mode == FileDialogMode::Save ? QFileDialog::AcceptSave
                                                      : QFileDialog::AcceptOpen);
    dialog.setFileMode(mode == FileDialogMode::Save ? QFileDialog::AnyFile
                                                    : QFileDialog::ExistingFile);
    dialog.setNameFilters(qtFilters);
    if (!initialName.isEmpty())
        dialog.selectFile(initialName);
    // GTK's dialog, where it is the one, shows each filter's whole
    // description, as the other dialogs do.
    QStringList descriptions;
    for (const QString &filter : qtFilters)
        descriptions.append(filter.left(filter.lastIndexOf(u" (")));
    const GtkDialogs::OwnerOnWayland owner(parent);
    QTimer::singleShot(0, &dialog, [descriptions] {
        GtkDialogs::showWholeFilterNames(descriptions);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}
