#include "OrbellixLevelMaker.h"
#include "Prompts.h"
#include "EditorStyle.h"
#include "WindowPlacement.h"

#include <QApplication>

int main(int argc, char *argv[])
{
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
