#pragma once

class OrbellixLevelMaker;

// What main() does around the event loop, in one place so that tests run the
// program's own wiring inside a real loop.
namespace ProgramStart {

// The application's name, window icon and look, and what the boxes need of
// the whole program: what assistive technology is told of the controls, the
// levels box's accessibility and the clipboard watch
// (main() sets the version, which the build gives it). Once per program.
void setUpApplication();

// Shows the main window centred as the program's start window, and lets Yes
// to its exit question end the event loop at once.
void showMainWindow(OrbellixLevelMaker &window);

} // namespace ProgramStart
