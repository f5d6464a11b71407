#include "LevelsBox.h"

#include <new>

#include "BoxClipboard.h"
#include "BoxText.h"
#include "EditorStyle.h"
#include "LevelsAccessibility.h"
#include "TextCodec.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>

#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

// Pieces of this size of a file's text go into the box, converted.
constexpr qsizetype pieceSize = 256 * 1024;

// The X selection after select-all: the box's selection at the moment
// another program or box asks for it, so selecting a long text copies nothing.
class SelectedText : public BoxMimeData
{
public:
    explicit SelectedText(LevelsBox *box)
        : BoxMimeData({})
        , m_box(box)
    {
    }

protected:
    QByteArray boxText() const override
    {
        if (!m_box)
            return {};
        const ComponentCall call(m_box->editor());
        const std::intptr_t start = call(QsciScintillaBase::SCI_GETSELECTIONSTART);
        const std::intptr_t end = call(QsciScintillaBase::SCI_GETSELECTIONEND);
        const auto *text =
                call.pointer<const char>(QsciScintillaBase::SCI_GETRANGEPOINTER, start, end - start);
        return text ? QByteArray(text, end - start) : QByteArray();
    }

private:
    QPointer<LevelsBox> m_box;
};

// A colour as the component takes it: 0xBBGGRR.
std::intptr_t componentColour(const QColor &colour)
{
    return colour.red() | colour.green() << 8 | colour.blue() << 16;
}

QString lineEditText(const char *text)
{
    // The line edits' own menu texts, so the menu is in the toolkit's language.
    return QCoreApplication::translate("QLineEdit", text);
}

} // namespace

LevelsBox::LevelsBox(QWidget *parent)
    : QsciScintillaBase(parent)
    , m_listening(new LevelsBoxListening(this))
{
    BoxClipboard::watch();
    // No margins (line numbers, symbols); no wrapping; the scroll width
    // follows the longest line.
    for (int margin = 0; margin < 5; ++margin)
        send(SCI_SETMARGINWIDTHN, margin, 0);
    send(SCI_SETWRAPMODE, SC_WRAP_NONE);
    send(SCI_SETHSCROLLBAR, 1);
    send(SCI_SETVSCROLLBAR, 1);
    send(SCI_SETSCROLLWIDTH, 1);
    send(SCI_SETSCROLLWIDTHTRACKING, 1);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    send(SCI_SETPASTECONVERTENDINGS, 1);
    // Scintilla's own menu is English only: contextMenuEvent() makes one.
    send(SCI_USEPOPUP, SC_POPUP_NEVER);

    // The toolkit's font and colours, as the other boxes have them.
    const QFont font = this->font();
    const double points = font.pointSizeF() > 0 ? font.pointSizeF()
                                                : font.pixelSize() * 72.0 / logicalDpiY();
    send(SCI_STYLESETFONT, STYLE_DEFAULT, font.family().toUtf8().constData());
    send(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT,
         std::intptr_t(points * int(SC_FONT_SIZE_MULTIPLIER)));
    const QPalette colours = palette();
    send(SCI_STYLESETFORE, STYLE_DEFAULT, componentColour(colours.color(QPalette::Text)));
    send(SCI_STYLESETBACK, STYLE_DEFAULT, componentColour(colours.color(QPalette::Base)));
    send(SCI_STYLECLEARALL);
    send(SCI_SETSELFORE, 1, componentColour(colours.color(QPalette::HighlightedText)));
    send(SCI_SETSELBACK, 1, componentColour(colours.color(QPalette::Highlight)));
    send(SCI_SETCARETFORE, componentColour(colours.color(QPalette::Text)));

    setUpDocument();
}

LevelsBox::~LevelsBox() = default;

void LevelsBox::setUpDocument()
{
    setCodePage();
    send(SCI_SETEOLMODE, SC_EOL_CRLF);
    send(SCI_SETUNDOCOLLECTION, 1);
    send(SCI_EMPTYUNDOBUFFER);
    send(SCI_SETSAVEPOINT);
}

void LevelsBox::setCodePage()
{
    send(SCI_SETCODEPAGE, SC_CP_UTF8);
    // Each box character is drawn as the name of its control (a new code
    // page resets the representations).
    for (char16_t c = 0; c < 0xA0; ++c) {
        if (!BoxText::isMappedControl(c))
            continue;
        const QByteArray key = QString(QChar(BoxText::boxCharOf(c))).toUtf8();
        send(SCI_SETREPRESENTATION, reinterpret_cast<std::uintptr_t>(key.constData()),
             BoxText::mnemonicOf(c).constData());
    }
}

const char *LevelsBox::characters(qsizetype *size) const
{
    *size = send(SCI_GETLENGTH);
    return sendForPointer<const char>(SCI_GETCHARACTERPOINTER);
}

QString LevelsBox::value() const
{
    qsizetype size = 0;
    const char *text = characters(&size);
    return BoxText::fromBox(QString::fromUtf8(text, size));
}

void LevelsBox::setValue(const QString &value)
{
    const QByteArray utf8 = BoxText::toLevelsBox(value).toUtf8();
    (void)replaceDocument(utf8.size(), [&](qsizetype *done, char *piece, qsizetype room) {
        const qsizetype n = std::min(room, utf8.size() - *done);
        std::memcpy(piece, utf8.constData() + *done, size_t(n));
        *done += n;
        return n;
    }, utf8.size());
}

bool LevelsBox::setFileText(const char *bytes, qsizetype size)
{
    FileText text(*this);
    return text.begin(size) && text.add(bytes, size) && text.show();
}

bool LevelsBox::FileText::begin(qint64 size)
{
    // The file's size stands for the text's, which is larger only by the
    // characters beyond ASCII and the lone CRs: counting them first would
    // take a pass of its own, and the room for typing takes what a file
    // usually has.
    m_piece.reset(new (std::nothrow) char[pieceSize]);
    m_loader = std::make_unique<DocumentLoader::Loader>(&m_box, qsizetype(size));
    return m_piece && m_loader->isValid();
}

bool LevelsBox::FileText::add(const char *bytes, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        const qsizetype n = BoxText::levelsUtf8(bytes, size, &done, m_piece.get(), pieceSize);
        if (!m_loader->add(m_piece.get(), n))
            return false;
    }
    return true;
}

bool LevelsBox::FileText::show()
{
    if (!m_loader && !begin(0))
        return false;
    std::exchange(m_loader, nullptr)->show();
    m_box.setUpDocument();
    m_box.send(SCI_GOTOPOS, 0);
    return true;
}

bool LevelsBox::replaceDocument(qsizetype utf8Size, const DocumentLoader::Producer &produce,
                                qsizetype sourceSize)
{
    if (!DocumentLoader::replaceDocument(this, utf8Size, produce, sourceSize))
        return false;
    setUpDocument();
    send(SCI_GOTOPOS, 0);
    return true;
}

bool LevelsBox::isEmptyText() const
{
    return send(SCI_GETLENGTH) == 0;
}

void LevelsBox::appendText(const QString &text)
{
    if (text.isEmpty())
        return;
    const QByteArray utf8 = BoxText::toLevelsBox(text).toUtf8();
    // Its own undo step: neither merged with typing before it nor after it.
    send(SCI_BEGINUNDOACTION);
    const auto before = send(SCI_GETLENGTH);
    try {
        send(SCI_APPENDTEXT, std::uintptr_t(utf8.size()), utf8.constData());
    } catch (const std::bad_alloc &) {
        // Memory ran out inside the component: whatever part of the text
        // went in comes out again, and the caller says so.
        send(SCI_ENDUNDOACTION);
        if (const auto now = send(SCI_GETLENGTH); now > before)
            send(SCI_DELETERANGE, std::uintptr_t(before), now - before);
        throw;
    }
    send(SCI_ENDUNDOACTION);
}

void LevelsBox::selectAll()
{
    // Not SCI_SELECTALL: the component would copy the whole text for the X
    // selection at once. The selection is set as it is, and the X selection
    // reads it only when someone asks. The caret stays at the start, as the
    // component's own select-all leaves it.
    send(SCI_SETSELECTION, 0, send(SCI_GETLENGTH));
    viewport()->update();
    if (QClipboard *clipboard = QGuiApplication::clipboard(); clipboard->supportsSelection())
        clipboard->setMimeData(new SelectedText(this), QClipboard::Selection);
}

void LevelsBox::undo()
{
    send(SCI_UNDO);
}

void LevelsBox::redo()
{
    send(SCI_REDO);
}

qint64 LevelsBox::encodedSize(Refusal *refusal) const
{
    qsizetype size = 0;
    const char *text = characters(&size);
    TextCodec::Unencodable bad;
    const qint64 encoded = TextCodec::encodedHeldUtf8Size(text, size, &bad);
    if (encoded < 0 && refusal) {
        refusal->line = send(SCI_LINEFROMPOSITION, bad.position) + 1;
        refusal->codePoint = bad.codePoint;
    }
    return encoded;
}

bool LevelsBox::write(const FileAccess::ContentSink &sink) const
{
    // Judged by encodedSize() before; the encoder judges it all the same.
    qsizetype size = 0;
    const char *text = characters(&size);
    return TextCodec::encodeHeldUtf8(text, size, sink);
}

QByteArray LevelsBox::fromMimeData(const QMimeData *source, bool &rectangular) const
{
    rectangular = false;
    // The boxes' own text goes in as it is: its line breaks are CR LF already.
    if (source->hasFormat(BoxText::mimeType()))
        return source->data(BoxText::mimeType());
    return BoxText::intoLevelsBox(source->text()).toUtf8();
}

QMimeData *LevelsBox::toMimeData(const QByteArray &text, bool rectangular) const
{
    Q_UNUSED(rectangular);
    return new BoxMimeData(text);
}

bool LevelsBox::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(BoxText::mimeType()) || source->hasText();
}

bool LevelsBox::focusNextPrevChild(bool next)
{
    // Tab moves the focus on; it types no tab.
    return QWidget::focusNextPrevChild(next);
}

bool LevelsBox::event(QEvent *event)
{
    const bool handled = QsciScintillaBase::event(event);
    if (event->type() == QEvent::Paint)
        keepBoxEdge(this);
    return handled;
}

void LevelsBox::keyPressEvent(QKeyEvent *event)
{
    // Undo and redo by the platform's keys (the component knows Ctrl+Y alone).
    if (event->matches(QKeySequence::Undo)) {
        undo();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redo();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        event->accept();
        return;
    }
    QsciScintillaBase::keyPressEvent(event);
}

void LevelsBox::contextMenuEvent(QContextMenuEvent *event)
{
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool selected = !send(SCI_GETSELECTIONEMPTY);
    // Named as a line edit's entries are.
    const auto add = [&](const char *name, const char *text, QKeySequence::StandardKey key,
                         unsigned int message, bool enabled) {
        QString label = lineEditText(text);
        const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
        if (!shortcut.isEmpty())
            label += u'\t' + shortcut;
        QAction *action = menu->addAction(label, this, [this, message] { send(message); });
        action->setEnabled(enabled);
        action->setObjectName(QString::fromLatin1(name));
    };
    add("edit-undo", "&Undo", QKeySequence::Undo, SCI_UNDO, send(SCI_CANUNDO));
    add("edit-redo", "&Redo", QKeySequence::Redo, SCI_REDO, send(SCI_CANREDO));
    menu->addSeparator();
    add("edit-cut", "Cu&t", QKeySequence::Cut, SCI_CUT, selected);
    add("edit-copy", "&Copy", QKeySequence::Copy, SCI_COPY, selected);
    add("edit-paste", "&Paste", QKeySequence::Paste, SCI_PASTE, send(SCI_CANPASTE));
    add("edit-delete", "Delete", QKeySequence::UnknownKey, SCI_CLEAR, selected);
    menu->addSeparator();
    QAction *all = menu->addAction(
            lineEditText("Select All") + u'\t'
                    + QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText),
            this, &LevelsBox::selectAll);
    all->setEnabled(!isEmptyText());
    all->setObjectName(QStringLiteral("select-all"));
    menu->popup(event->globalPos());
    event->accept();
}
