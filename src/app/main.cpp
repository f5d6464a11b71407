#include "GtkDialogs.h"
#include "OrbellixLevelMaker.h"
#include "ProgramStart.h"
#include "Prompts.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // A file-size limit then fails Build with a message instead of ending the
    // program and everything not yet built.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Before the platform theme starts GTK, whose file dialog then goes by
    // the desktop entry's name as the editor's windows do.
    GtkDialogs::nameAfterDesktopEntry(ORBELLIX_APP_ID);
    QApplication app(argc, argv);
    ProgramStart::setUpApplication();
    // The version is written once, in the build; the desktop file name lets
    // Wayland compositors match the window to its menu entry.
    QApplication::setApplicationVersion(QStringLiteral(ORBELLIX_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(ORBELLIX_APP_ID));

    WidgetPrompts prompts;
    OrbellixLevelMaker window(prompts);
    ProgramStart::showMainWindow(window);
    return QApplication::exec();
}
