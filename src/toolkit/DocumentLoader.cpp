#include "DocumentLoader.h"

#include "ComponentCall.h"

#include <QTimer>

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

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
    virtual char *RoomAtEnd(std::ptrdiff_t length) = 0;
    virtual int *RoomForLineStarts(std::ptrdiff_t lines) = 0;
    virtual int AddWritten(std::ptrdiff_t length, std::ptrdiff_t lines) = 0;

protected:
    ~ILoader() = default;
};

namespace {

// Pieces of this size go into the document: small enough to stay in the
// caches between their conversion and the component's copy.
constexpr qsizetype pieceSize = 256 * 1024;

} // namespace

namespace DocumentLoader {

Loader::Loader(QsciScintillaBase *editor, qsizetype size)
    : m_editor(editor)
{
    const ComponentCall send(editor);
    // The new document is built apart from the view, and the old one stays
    // until the new one is whole: a text that does not fit into memory
    // leaves the box as it was (the component reports running out of memory
    // as a status instead of crashing).
    send(QsciScintillaBase::SCI_SETSTATUS, QsciScintillaBase::SC_STATUS_OK);
    const qsizetype room = size / 16 + 64 * 1024;
    m_loader = send.pointer<ILoader>(QsciScintillaBase::SCI_CREATELOADER, size + room,
                                     QsciScintillaBase::SC_DOCUMENTOPTION_STYLES_NONE);
    if (!m_loader || send(QsciScintillaBase::SCI_GETSTATUS) != QsciScintillaBase::SC_STATUS_OK) {
        if (m_loader)
            m_loader->Release();
        m_loader = nullptr;
        send(QsciScintillaBase::SCI_SETSTATUS, QsciScintillaBase::SC_STATUS_OK);
    }
}

namespace {

// An old document, freed once the event loop runs again, or by
// releasePending() when its editor goes first: freeing needs the editor
// alive, and a timer whose editor is destroyed never fires.
class PendingRelease : public QObject
{
public:
    PendingRelease(QsciScintillaBase *editor, void *document)
        : QObject(editor), m_editor(editor), m_document(document)
    {
        QTimer::singleShot(0, this, [this] { delete this; });
    }
    ~PendingRelease() override
    {
        const ComponentCall send(m_editor);
        send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, m_document);
    }

private:
    QsciScintillaBase *m_editor;
    void *m_document;
};

} // namespace

Loader::~Loader()
{
    if (m_loader)
        m_loader->Release();
}

bool Loader::add(const char *text, qsizetype size)
{
    return m_loader && m_loader->AddData(text, size) == QsciScintillaBase::SC_STATUS_OK;
}

char *Loader::room(qsizetype size)
{
    return m_loader ? m_loader->RoomAtEnd(size) : nullptr;
}

std::int32_t *Loader::lineRoom(qsizetype lines)
{
    return m_loader ? m_loader->RoomForLineStarts(lines) : nullptr;
}

bool Loader::addWritten(qsizetype size, qsizetype lines)
{
    return m_loader && m_loader->AddWritten(size, lines) == QsciScintillaBase::SC_STATUS_OK;
}

void Loader::show()
{
    const ComponentCall send(m_editor);
    void *document = std::exchange(m_loader, nullptr)->ConvertToDocument();
    void *old = send.pointer<void>(QsciScintillaBase::SCI_GETDOCPOINTER);
    send(QsciScintillaBase::SCI_ADDREFDOCUMENT, 0, old);
    try {
        send(QsciScintillaBase::SCI_SETDOCPOINTER, 0, document);
    } catch (const std::bad_alloc &) {
        // Memory ran out while the view took the new document on: the old
        // one comes back and the new one goes, so the box is as it was.
        if (send.pointer<void>(QsciScintillaBase::SCI_GETDOCPOINTER) != old)
            send(QsciScintillaBase::SCI_SETDOCPOINTER, 0, old);
        send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, old);
        send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, document);
        throw;
    }
    send(QsciScintillaBase::SCI_RELEASEDOCUMENT, 0, document); // the view holds it now
    new PendingRelease(m_editor, old);
}

void releasePending(QsciScintillaBase *editor)
{
    const QObjectList children = editor->children(); // deleting changes the list
    for (QObject *child : children)
        delete dynamic_cast<PendingRelease *>(child);
}

bool replaceDocument(QsciScintillaBase *editor, qsizetype utf8Size, const Producer &produce,
                     qsizetype sourceSize)
{
    Loader loader(editor, utf8Size);
    const std::unique_ptr<char[]> piece(loader.isValid() ? new (std::nothrow) char[pieceSize]
                                                          : nullptr);
    if (!piece)
        return false;
    qsizetype done = 0;
    while (done < sourceSize) {
        if (!loader.add(piece.get(), produce(&done, piece.get(), pieceSize)))
            return false;
    }
    loader.show();
    return true;
}

} // namespace DocumentLoader
