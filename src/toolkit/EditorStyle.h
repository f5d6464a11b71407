#pragma once

class QWidget;

// The editor's look: the Fusion style and one small sans-serif font, named
// exactly and installed with the program's set-up, at the size the window
// layouts were drawn for, so every caption fits its box on every machine.
void applyEditorStyle();

// The rows of the two entry windows were drawn for a text a little smaller
// than the editor's: at its 11 px two lines need 26 px where a help label has
// 25. Their labels take the smaller size through this.
void useRowTextSize(QWidget *label);

// The narrow cut of the window font, for a caption that is one word wider
// than its box.
void useNarrowFace(QWidget *label);
