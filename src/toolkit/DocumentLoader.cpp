#include "DocumentLoader.h"

#include "ComponentCall.h"

#include <cstddef>
#include <memory>
#include <new>

// The component's header uses Qt's plain keywords, which the project turns off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintillabase.h>
#undef slots
#undef signals

// Scintilla's interface for building a document apart from any view
// (SCI_CREATELOADER), declared as the component declares it: the Qt wrapper
// does not install its header.
class ILoader
{
public:
    virtual int Release() = 0;
    virtual int AddData(const char *data, std::ptrdiff_t length) = 0;
    virtual void *ConvertToDocument() = 0;

protected:
    ~ILoader() = default;
};

namespace {

// Pieces of this size go into the document.
constexpr qsizetype pieceSize = 64 * 1024;

} // namespace

bool DocumentLoader::replaceDocument(QsciScintillaBase *editor, qsizetype utf8Size,
                                     const Producer &produce, qsizetype sourceSize)
{
    const ComponentCall send(editor);
    // The new document is built apart from the view, and the old one stays
    // until the new one is whole: a text that does not fit into memory
    // leaves the box as it was (the component reports running out of memory
    // as a status instead of crashing).
    send(QsciScintillaBase::SCI_SETSTATUS, QsciScintillaBase::SC_STATUS_OK);
    // One byte more than the text: the component grows its buffer (copying
    // it) when an insertion would fill it exactly.
    auto *loader = send.pointer<ILoader>(QsciScintillaBase::SCI_CREATELOADER, utf8Size + 1,
                                         QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
    if (!loader || send(QsciScintillaBase::SCI_GETSTATUS) != QsciScintillaBase::SC_STATUS_OK) {
        if (loader)
            loader->Release();
        send(QsciScintillaBase::SCI_SETSTATUS, QsciScintillaBase::SC_STATUS_OK);
        return false;
    }
    const std::unique_ptr<char[]> piece(new (std::nothrow) char[pieceSize]);
    qsizetype done = 0;
    while (done < sourceSize) {
        const qsizetype n = piece ? produce(&done, piece.get(), pieceSize) : 0;
        if (!piece || loader->AddData(piece.get(), n) != QsciScintillaBase::SC_STATUS_OK) {
            loader->Release();
            return false;
        }
    }
    void *document = loader->ConvertToDocument();
    send(QsciScintillaBase::SCI_SETDOCPOINTER, 0, document);
    send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, document); // the view holds it now
    return true;
}
