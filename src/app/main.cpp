#include "OrbellixLevelMaker.h"
#include "Prompts.h"
#include "EditorStyle.h"
#include "WindowPlacement.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    // A file-size limit then fails Build with a message instead of ending the
    // program and everything not yet built.
    std::signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbellix Level Maker"));
    QApplication::setApplicationVersion(QStringLiteral(ORBELLIX_VERSION));
    // Lets Wayland compositors match the window to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(ORBELLIX_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orbellix.ico")));
    applyEditorStyle();

    WidgetPrompts prompts;
    OrbellixLevelMaker window(prompts);
    QObject::connect(&window, &OrbellixLevelMaker::exitConfirmed, &app, &QApplication::quit);
    centerOnScreen(&window);
    window.show();
    return QApplication::exec();
}
