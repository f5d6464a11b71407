#pragma once

class OrbellixLevelMaker;

// What main() does around the event loop, in one place so that tests run the
// program's own wiring inside a real loop.
namespace ProgramStart {

// The application's name, window icon and look, and the levels box's
// accessibility (main() sets the version, which the build gives it).
void setUpApplication();

// Shows the main window centred as the program's start window, and lets Yes
// to its exit question end the event loop at once.
void showMainWindow(OrbellixLevelMaker &window);

} // namespace ProgramStart
