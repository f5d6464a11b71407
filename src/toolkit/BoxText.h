#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// Qt's text boxes cannot hold every character of a scenario file faithfully:
// a line edit drops line breaks, a text document turns a lone CR or LF into a
// paragraph and shows other control characters as nothing. The boxes show
// such characters as their Unicode control pictures (U+2400 + code, U+2421
// for DEL); Tab stays itself.
//
// A picture is a character in its own right too: one that the user types or
// pastes is kept as that picture, which Windows-1252 cannot store. So a box
// holds beside its text the positions of the pictures that stand for control
// characters (sorted), and only those turn back into controls.
namespace BoxText {

using Positions = QList<qsizetype>;
// Whether the picture at a position of a box's text stands for a control.
using IsControl = std::function<bool(qsizetype)>;

// What the boxes copy carries its value too, under this type: UTF-8 with the
// controls as themselves, so that pasting it back into a box keeps them.
QString valueMimeType();

// Control characters shown as pictures: all below 0x20 except Tab, and DEL.
bool isPictured(char16_t c);
// The pictures of those controls.
bool isPicture(char16_t c);
char16_t pictureOf(char16_t control);
char16_t controlOf(char16_t picture);

// One-line boxes: every control character except Tab becomes its picture.
QString toLineBox(QStringView value, Positions *controls);
QString fromLineBox(QStringView shown, const Positions &controls);

// What a user types, pastes or drops into a one-line box: each CR LF, CR, LF,
// line or paragraph separator becomes one space, so a pasted break can never
// shift the lines of the file; other controls become pictures that stand for
// them (they are what was pasted). *cursor, a position in input, moves with
// the text; *controls gets the positions of the new pictures.
QString intoLineBox(QStringView input, qsizetype *cursor, Positions *controls);

// The levels box, in place: CR LF stays (the document makes it a line break),
// lone CR, lone LF and the other controls become pictures; *controls gets
// their positions in the document. With pastedBreaks, a lone CR or LF stays
// too, so that it breaks the line as in any other paste.
void toLevelsDocument(QString &text, Positions *controls, bool pastedBreaks = false);
// From QTextDocument::toRawText(): paragraph and line separators are CR LF.
QString fromLevelsDocument(QStringView raw, const IsControl &isControl);
// The same, straight to Windows-1252 bytes appended to out; breaks says how
// many separators to expect, for sizing. False, with out as it was, when a
// character has no byte.
bool encodeLevelsDocument(QStringView raw, qsizetype breaks, const IsControl &isControl,
                          QByteArray &out);

} // namespace BoxText
