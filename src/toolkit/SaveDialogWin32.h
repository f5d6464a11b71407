#pragma once

#include <QStringList>

#include <optional>

class QWidget;

// Windows' own save dialog, which keeps the name as typed. Qt's way to it
// gives the dialog the first filter's suffix as the default extension, so
// "CON" came back as "CON.obx" and "level" as "level.obx"; on Linux the
// name is kept as typed, and here too. No question before overwriting.
namespace SaveDialogWin32 {

// qtFilters as QFileDialog takes them ("Scenario (*.obx)"); a path with
// '/' separators, as QFileDialog gives it, or nothing when cancelled.
std::optional<QString> ask(QWidget *parent, const QString &title, const QStringList &qtFilters,
                           const QString &initialName);

} // namespace SaveDialogWin32
