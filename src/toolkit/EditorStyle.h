#pragma once

// The editor's look: the Fusion style and one small sans-serif font, named
// exactly and installed with the program's set-up, at the size the window
// layouts were drawn for, so every caption fits its box on every machine.
void applyEditorStyle();
