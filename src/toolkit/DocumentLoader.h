#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <functional>

class ILoader;
class QsciScintillaBase;

// Gives an editor component a whole new document, built apart from its view.
namespace DocumentLoader {

// A new document being built: its text goes in piece by piece, and show()
// puts it in the editor in place of the old one. Dropped unshown, it is
// freed and the editor is as it was.
class Loader
{
public:
    // A document with room for size bytes and more for typing: the component
    // grows its buffer by copying it whenever an insertion would fill it,
    // which would make the first key after a Load cost the whole text. A text
    // that turns out longer only makes the component grow it while loading.
    Loader(QsciScintillaBase *editor, qsizetype size);
    ~Loader();
    Loader(const Loader &) = delete;
    Loader &operator=(const Loader &) = delete;

    // False when there was not enough memory for the document.
    bool isValid() const { return m_loader; }
    // Adds the next piece of the text (UTF-8); false when there is not
    // enough memory for it.
    [[nodiscard]] bool add(const char *text, qsizetype size);
    // Room for size more bytes after the text, to be written there and then
    // added by addWritten(): a text converted straight into the document
    // costs no copy. Null when there is not enough memory for it.
    char *room(qsizetype size);
    // Room for lines more line starts after the last, to be written there
    // as positions in the whole text (each just after a CR LF, as the box
    // holds its text) and then added by addWritten(): the component neither
    // looks for them again nor copies them. Null when there is not enough
    // memory for them.
    std::int32_t *lineRoom(qsizetype lines);
    // Adds the next size bytes, written into room(), and the lines line
    // starts written into lineRoom(). False when there is not enough memory
    // for them.
    [[nodiscard]] bool addWritten(qsizetype size, qsizetype lines);
    // The editor shows the document; the old one is freed once the event
    // loop runs again (freeing a long text takes a while, and nobody need
    // wait for it). Throws std::bad_alloc, with the old one still shown, when
    // memory runs out on the way.
    void show();

private:
    QsciScintillaBase *m_editor;
    ILoader *m_loader = nullptr;
};

// Frees at once the old documents that show() left for the event loop; the
// editor's destructor calls it, while the editor can still free them.
void releasePending(QsciScintillaBase *editor);

// Converts the next piece of a text from *done on into piece (room bytes),
// advancing *done; gives the bytes written.
using Producer = std::function<qsizetype(qsizetype *done, char *piece, qsizetype room)>;

// Builds a document of utf8Size bytes, produced from sourceSize units, and
// shows it in editor in place of the old one. False, with the old document
// still shown, when there is not enough memory for the new one.
[[nodiscard]] bool replaceDocument(QsciScintillaBase *editor, qsizetype utf8Size,
                                   const Producer &produce, qsizetype sourceSize);

} // namespace DocumentLoader
