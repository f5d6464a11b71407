#pragma once

#include <QByteArray>
#include <QString>

// What the boxes hold for a file's characters: one pure mapping each way,
// with nothing kept beside the text. Neither a line edit nor the levels
// editor can hold every control character as itself (a line edit drops line
// breaks; a lone CR or LF would break a line of the levels box), so each
// control that a box cannot hold becomes a private-use character, U+F700 +
// its code, which the boxes draw as its name. Tab stays itself, and so does
// CR LF in the levels box, where it is the line break.
//
// Nothing a user types lands on those characters by accident, and a control
// picture from the U+2400 block that the user types or pastes stays that
// picture, which a scenario file cannot store.
namespace BoxText {

// The type under which what the boxes copy carries their own characters;
// its plain text carries the control pictures, for other programs.
QString mimeType();

// Controls a box holds as private-use characters: all of C0 but Tab, DEL,
// and C1 (the five bytes Windows-1252 leaves undefined decode to C1).
constexpr bool isMappedControl(char16_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c < 0xA0);
}
constexpr char16_t boxCharFirst = 0xF700;
constexpr bool isBoxControl(char16_t c)
{
    return c >= boxCharFirst && c < boxCharFirst + 0xA0 && isMappedControl(c - boxCharFirst);
}
constexpr char16_t boxCharOf(char16_t control) { return char16_t(boxCharFirst + control); }
constexpr char16_t controlOf(char16_t boxChar) { return char16_t(boxChar - boxCharFirst); }

// A value in a one-line box: every mapped control becomes its box character.
QString toLineBox(QStringView value);
// A value in the levels box: the same, except that CR LF stays.
QString toLevelsBox(QStringView value);
// Either box's text back as the value.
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
// Whether text holds a box character.
bool holdsBoxControl(QStringView text);
// A box text as other programs get it: C0 controls and DEL as their U+2400
// pictures, C1 controls as themselves.
QString toPictures(QStringView box);

// The representation the levels box draws for a box character ("NUL",
// "LF", "DEL", "x81").
QByteArray mnemonicOf(char16_t control);

// The levels text of a file (Windows-1252 bytes, a lone CR ending a line as
// CR LF does) as the levels box holds it, in UTF-8. levelsUtf8Size() gives
// its exact size; levelsUtf8() converts from bytes[*done] on and stops before
// out would pass outSize, advancing *done, and gives the bytes written.
qsizetype levelsUtf8Size(const char *bytes, qsizetype size);
qsizetype levelsUtf8(const char *bytes, qsizetype size, qsizetype *done, char *out,
                     qsizetype outSize);

// The levels box's UTF-8 text as Windows-1252, piece by piece: encode()
// converts from utf8[*done] on into out (room for outSize bytes, at least 4)
// and gives the bytes written, or -1 at a character that has no byte, with
// *done at it and *codePoint set.
qsizetype encodeLevelsUtf8(const char *utf8, qsizetype size, qsizetype *done, char *out,
                           qsizetype outSize, char32_t *codePoint);

} // namespace BoxText
