/*
 * Turns a piped filter string into a list of Qt filters at each showing and has Prompts ask for
 * the file, handing back the last chosen name as the starting point.
 */
#include "FileDialog.h"

#include <QStringList>

namespace {

// "Text (*.txt)|*.txt;*.text" -> "Text (*.txt) (*.txt *.text)". "*.*" means
// every file, also one without a dot.
QStringList toQtFilters(const QString &filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // Parts are taken in pairs and an unpaired last one is dropped: "A|*.a|B" gives the single
    // filter "A (*.a)", and an empty string gives none.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts.at(i + 1).split(u';', Qt::SkipEmptyParts);
        for (QString &pattern : patterns) {
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        }
        filters.append(parts.at(i) + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return filters;
}

} // namespace

FileDialog::FileDialog(FileDialogMode mode, const QString &filter)
    : m_mode(mode)
    , m_filter(filter)
{
}

std::optional<QString> FileDialog::show(Prompts &prompts, QWidget *parent)
{
    std::optional<QString> chosen = prompts.chooseFile(parent, m_mode, toQtFilters(m_filter),
                                                       m_fileName);
    if (chosen)
        m_fileName = *chosen;
    return chosen;
}
