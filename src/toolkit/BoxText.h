#pragma once

#include <QString>

// Qt's text boxes cannot hold every character of a scenario file faithfully:
// a line edit drops line breaks, a text document turns a lone CR or LF into a
// paragraph and shows other control characters as nothing. The boxes show
// such characters as their Unicode control pictures (U+2400 + code, U+2421
// for DEL) and give them back unchanged. Windows-1252 has no control
// pictures, so the mapping loses nothing a file can hold. Tab stays itself.
namespace BoxText {

// One-line boxes: every control character except Tab becomes its picture.
QString toLineBox(QStringView value);
QString fromLineBox(QStringView shown);

// What a user pastes into a one-line box: each CR LF, CR or LF becomes one
// space, so a pasted break can never shift the lines of the file.
QString flattenLineBreaks(QStringView pasted);

// The levels box: CR LF is a line break of the document; lone CR, lone LF and
// the other controls show as pictures.
QString toLevelsDocument(QStringView levels);
// From QTextDocument::toRawText(): paragraph and line separators are CR LF.
QString fromLevelsDocument(QStringView raw);

} // namespace BoxText
