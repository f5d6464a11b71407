#include "ProgramStart.h"

#include "AccessibleRoles.h"
#include "BoxClipboard.h"
#include "EditorStyle.h"
#include "LevelsAccessibility.h"
#include "OrbellixLevelMaker.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QIcon>

void ProgramStart::setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("Orbellix Level Maker"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/orbellix.ico")));
    applyEditorStyle();
    AccessibleRoles::install();
    LevelsAccessibility::install();
    BoxClipboard::watch();
}

void ProgramStart::showMainWindow(OrbellixLevelMaker &window)
{
    // Not QApplication::quit(): that first closes every window, and the main
    // window's close box would ask the exit question a second time. The
    // windows go with the program, as they are.
    QObject::connect(&window, &OrbellixLevelMaker::exitConfirmed, qApp,
                     [] { QCoreApplication::exit(0); });
    centerOnScreen(&window);
    window.show();
}
