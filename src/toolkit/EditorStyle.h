#pragma once

class QFont;
class QPalette;
class QWidget;

// The editor's look: the Fusion style and one small sans-serif font, named
// exactly and installed with the program's set-up, at the size the window
// layouts were drawn for, so every caption fits its box on every machine.
void applyEditorStyle();

// That font, every attribute of it fixed, so that none comes from a platform
// theme's or the desktop's font (a bold or italic one, say).
QFont editorFont();

// Gives a window of fixed layout the editor's font as its own: a platform
// theme may set the application's font after start-up, which a window's own
// font withstands. A larger interface comes from scaling the whole screen.
void holdEditorFont(QWidget *window);

// The light grey colours the toolkit shows when no desktop theme sets any,
// for a window whose text colours are fixed and drawn for that background.
QPalette classicLightPalette();

// The rows of the two entry windows were drawn for a text a little smaller
// than the editor's: at its 11 px two lines need 26 px where a help label has
// 25. Their labels take the smaller size through this.
void useRowTextSize(QWidget *label);

// Keeps a text box's edge visible whatever the palette: called by the box
// at the end of its painting. The style draws the edge in the window colour,
// darkened, which on a black (high-contrast) palette is black on black, so
// that only the text shows where a box is. Where the style's edge would all
// but vanish against the window or the box's background, this draws one of
// its own, halfway between the window and its text colour; elsewhere it
// draws nothing and the style's edge stands.
void keepBoxEdge(QWidget *box);

// Whether the style's edge of a text box all but vanishes under the palette.
bool boxEdgeLost(const QPalette &palette);

// The narrow cut of the window font, for a caption that is one word wider
// than its box.
void useNarrowFace(QWidget *label);
