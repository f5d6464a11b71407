#pragma once

#include <QtGlobal>

#include <functional>

class QsciScintillaBase;

// Gives an editor component a whole new document, built apart from its view.
namespace DocumentLoader {

// Converts the next piece of a text from *done on into piece (room bytes),
// advancing *done; gives the bytes written.
using Producer = std::function<qsizetype(qsizetype *done, char *piece, qsizetype room)>;

// Builds a document of utf8Size bytes, produced from sourceSize units, and
// shows it in editor in place of the old one. False, with the old document
// still shown, when there is not enough memory for the new one.
[[nodiscard]] bool replaceDocument(QsciScintillaBase *editor, qsizetype utf8Size,
                                   const Producer &produce, qsizetype sourceSize);

} // namespace DocumentLoader
