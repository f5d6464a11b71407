#include "OrbellixLevelMaker.h"
#include "ProgramStart.h"
#include "Prompts.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    ProgramStart::setUpApplication();

    WidgetPrompts prompts;
    OrbellixLevelMaker window(prompts);
    ProgramStart::showMainWindow(window);
    return QApplication::exec();
}
