#pragma once

#include <QByteArray>
#include <QString>

#include "TextCodec.h"

// What the boxes hold for a file's characters: one pure mapping each way,
// with nothing kept beside the text; TextCodec says which characters a box
// holds as box characters and foreign stand-ins, and encodes what the boxes
// hold.
//
// Text from outside the program brings characters only (fromOutside()): a
// box character in it is held as its stand-in, so only the boxes' own copies
// carry controls; a control picture from the U+2400 block that the user types
// or pastes stays that picture. Build refuses both, as a scenario file cannot
// store them.
namespace BoxText {

// The type under which what the boxes copy carries their own characters;
// its plain text carries the control pictures, for other programs.
QString mimeType();

using TextCodec::boxCharFirst;
using TextCodec::boxCharOf;
using TextCodec::controlOf;
using TextCodec::isBoxControl;
using TextCodec::isMappedControl;

// Text from outside the program (another program's paste, drop or X
// selection, an input method, a typed key) as the boxes hold it: characters
// only. A box character in it is a foreign private-use character and becomes
// its stand-in; a noncharacter, which is no character, becomes U+FFFD.
QString fromOutside(QStringView outside);

// A value in a one-line box: every mapped control becomes its box character,
// and a private-use character that a box character would take its stand-in.
QString toLineBox(QStringView value);
// A value in the levels box: the same, except that CR LF stays.
QString toLevelsBox(QStringView value);
// Either box's text back as the value (a stand-in as its private-use
// character).
QString fromBox(QStringView box);

// Text that comes into a one-line box (typed, pasted, dropped): each CR LF,
// CR, LF, line or paragraph separator becomes one space, so a pasted break
// can never shift the lines of the file; other controls become box
// characters. *cursor, a position in input, moves with the text.
QString intoLineBox(QStringView input, qsizetype *cursor = nullptr);
// Text that comes into the levels box: each CR LF, CR, LF, line or
// paragraph separator becomes one CR LF; other controls become box
// characters.
QString intoLevelsBox(QStringView input);
// Whether text holds a box character or a foreign stand-in.
bool holdsBoxControl(QStringView text);
// A box text as other programs get it: C0 controls and DEL as their U+2400
// pictures, C1 controls as themselves, foreign characters as themselves.
QString toPictures(QStringView box);

// The representation the levels box draws for a box character ("NUL",
// "LF", "DEL", "x81").
QByteArray mnemonicOf(char16_t control);

// The levels text of a file (Windows-1252 bytes, a lone CR ending a line as
// CR LF does) as the levels box holds it, in UTF-8. levelsUtf8Size() gives
// its exact size; levelsUtf8() converts from bytes[*done] on and stops before
// out would pass outSize, advancing *done, and gives the bytes written.
qsizetype levelsUtf8Size(const char *bytes, qsizetype size);
// With lineStarts, it also gives where its lines start, counted from base
// (Utf8Decoder::convert()).
qsizetype levelsUtf8(const char *bytes, qsizetype size, qsizetype *done, char *out,
                     qsizetype outSize, std::int32_t *lineStarts = nullptr,
                     qsizetype *lines = nullptr, std::int32_t base = 0);

} // namespace BoxText
