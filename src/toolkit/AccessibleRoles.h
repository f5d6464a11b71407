#pragma once

// What assistive technology is told each of the editor's controls is, where
// Qt's guess for a plain widget says nothing: the editor's own top-level
// windows are windows (screen readers announce a window by that role, and a
// plain widget is a nameless filler), and its picture boxes are images.
// Installed once, at program start, before the first window is built.
namespace AccessibleRoles {

void install();

} // namespace AccessibleRoles
