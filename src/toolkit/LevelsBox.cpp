#include "LevelsBox.h"

#include <new>

#include "BoxClipboard.h"
#include "BoxText.h"
#include "EditorStyle.h"
#include "LevelsAccessibility.h"
#include "LevelsSelection.h"
#include "TextBoxKeys.h"
#include "TextCodec.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QtMath>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace {

// Pieces of this size of a file's text go into the box, converted straight
// into the component's buffer: small enough for their line starts to stay in
// the caches until the component takes them.
constexpr qsizetype pieceSize = 64 * 1024;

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
    // No margins (line numbers, symbols); no wrapping; the scroll width
    // follows the longest line.
    for (int margin = 0; margin < 5; ++margin)
        send(SCI_SETMARGINWIDTHN, margin, 0);
    send(SCI_SETWRAPMODE, SC_WRAP_NONE);
    send(SCI_SETHSCROLLBAR, 1);
    send(SCI_SETVSCROLLBAR, 1);
    send(SCI_SETSCROLLWIDTH, 1);
    send(SCI_SETSCROLLWIDTHTRACKING, 1);
    // The caret past an edge scrolls the box by this much, so that the keys
    // typed after it do not scroll it on every key (scrollToCaret()).
    send(SCI_SETXCARETPOLICY, CARET_SLOP | CARET_EVEN, caretRoom);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    send(SCI_SETPASTECONVERTENDINGS, 1);
    // A text box's keys only (keyPressEvent()): none of the component's own
    // commands (line, case, zoom, overwrite, rectangles) is bound to a key.
    send(SCI_CLEARALLCMDKEYS);
    send(SCI_SETMULTIPLESELECTION, 0);
    send(SCI_SETMOUSESELECTIONRECTANGULARSWITCH, 0);
    // Scintilla's own menu is English only: contextMenuEvent() makes one.
    send(SCI_USEPOPUP, SC_POPUP_NEVER);
    // A new document has its gap at the end: the first key far from there
    // would move all the text after the caret at once (several milliseconds
    // in a large text). Once the caret rests, the gap goes there in steps.
    m_gapTimer.setSingleShot(true);
    connect(&m_gapTimer, &QTimer::timeout, this, &LevelsBox::moveGapTowardsCaret);
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this] { m_gapTimer.start(gapRestMs); });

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
    setTextBoxSpacing(font);

    setUpDocument();
}

void LevelsBox::setTextBoxSpacing(const QFont &font)
{
    // A plain text box's document margin (4 px on every side, inside the
    // frame) and its lines a font's line spacing apart, leading included;
    // the component has a 1 px margin, no top one, and rounds the line's
    // height to the nearest pixel.
    constexpr int documentMargin = 4;
    send(SCI_SETMARGINLEFT, 0, documentMargin);
    send(SCI_SETMARGINRIGHT, 0, documentMargin);
    setViewportMargins(0, documentMargin, 0, 0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    // A text box's line: ascent, descent and leading, rounded up.
    const QFontMetricsF metrics(font);
    const int line = qCeil(metrics.ascent() + metrics.descent() + std::max(0.0, metrics.leading()));
    if (const int extra = line - int(send(SCI_TEXTHEIGHT, 0)); extra > 0)
        send(SCI_SETEXTRAASCENT, extra);
}

LevelsBox::~LevelsBox()
{
    DocumentLoader::releasePending(this);
}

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
        // A foreign private-use character by its code ("U+F70D").
        const char32_t standIn = TextCodec::foreignStandInOf(BoxText::boxCharOf(c));
        const QByteArray foreign = QString::fromUcs4(&standIn, 1).toUtf8();
        const QByteArray code = TextCodec::codePointName(BoxText::boxCharOf(c)).toLatin1();
        send(SCI_SETREPRESENTATION, reinterpret_cast<std::uintptr_t>(foreign.constData()),
             code.constData());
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

bool LevelsBox::FileText::begin(qint64 size)
{
    // The file's size stands for the text's, which is larger only by the
    // characters beyond ASCII and the lone CRs: counting them first would
    // take a pass of its own, and the room for typing takes what a file
    // usually has.
    m_loader = std::make_unique<DocumentLoader::Loader>(&m_box, qsizetype(size));
    m_written = 0;
    return m_loader->isValid();
}

bool LevelsBox::FileText::add(const char *bytes, qsizetype size)
{
    qsizetype done = 0;
    while (done < size) {
        // Room for what the rest can become (three bytes for a byte at most)
        // and a block: no more than the text needs is asked of the buffer.
        const qsizetype room = std::min(pieceSize, 3 * (size - done) + 16);
        // The component counts its positions in an int.
        if (room > std::numeric_limits<std::int32_t>::max() - m_written)
            return false;
        char *out = m_loader->room(room);
        std::int32_t *starts = out ? m_loader->lineRoom(room / 2 + 1) : nullptr;
        if (!starts)
            return false;
        qsizetype lines = 0;
        const qsizetype n = BoxText::levelsUtf8(bytes, size, &done, out, room, starts, &lines,
                                                std::int32_t(m_written));
        if (!m_loader->addWritten(n, lines))
            return false;
        m_written += n;
    }
    return true;
}

bool LevelsBox::FileText::show()
{
    if (!m_loader && !begin(0))
        return false;
    // Held by the loader until the event loop runs again.
    void *old = m_box.sendForPointer<void>(SCI_GETDOCPOINTER);
    std::exchange(m_loader, nullptr)->show();
    try {
        m_box.setUpDocument();
        m_box.send(SCI_GOTOPOS, 0);
    } catch (const std::bad_alloc &) {
        // Memory ran out while the new text was set up: the old text comes
        // back, with its undo history, and the caller says so.
        m_box.send(SCI_SETDOCPOINTER, 0, old);
        m_box.setCodePage();
        throw;
    }
    return true;
}

bool LevelsBox::replaceDocument(qsizetype utf8Size, const DocumentLoader::Producer &produce,
                                qsizetype sourceSize)
{
    if (!DocumentLoader::replaceDocument(this, utf8Size, produce, sourceSize))
        return false;
    setUpDocument();
    send(SCI_GOTOPOS, 0);
    // Up and Down from the start go straight up and down.
    send(SCI_CHOOSECARETX);
    return true;
}

void LevelsBox::moveGapTowardsCaret()
{
    // Typing replaces the selection from its start.
    if (!send(SCI_MOVEGAPTOWARDS, send(SCI_GETSELECTIONSTART), gapStep))
        m_gapTimer.start(0);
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
        clipboard->setMimeData(new LevelsSelection(this), QClipboard::Selection);
}

void LevelsBox::undo()
{
    send(SCI_UNDO);
}

void LevelsBox::redo()
{
    send(SCI_REDO);
}

std::array<LevelsBox::Piece, 2> LevelsBox::pieces() const
{
    // Split where the gap is, moved back to the start of its character: the
    // gap itself stays where the caret had it, so a Build never moves the
    // text, and the next key does not move it back.
    const std::intptr_t length = send(SCI_GETLENGTH);
    std::intptr_t split = send(SCI_GETGAPPOSITION);
    for (int back = 0; back < 3 && split > 0 && (send(SCI_GETCHARAT, split) & 0xC0) == 0x80; ++back)
        --split;
    return { Piece{ sendForPointer<const char>(SCI_GETRANGEPOINTER, 0, split), split },
             Piece{ sendForPointer<const char>(SCI_GETRANGEPOINTER, std::uintptr_t(split),
                                               length - split),
                    length - split } };
}

qint64 LevelsBox::encodedSize(Refusal *refusal) const
{
    qint64 encoded = 0;
    qsizetype start = 0;
    for (const Piece &piece : pieces()) {
        TextCodec::Unencodable bad;
        const qint64 size = TextCodec::encodedHeldUtf8Size(piece.text, piece.size, &bad);
        if (size < 0) {
            if (refusal) {
                refusal->line = send(SCI_LINEFROMPOSITION, start + bad.position) + 1;
                refusal->codePoint = bad.codePoint;
            }
            return -1;
        }
        encoded += size;
        start += piece.size;
    }
    return encoded;
}

bool LevelsBox::write(const FileAccess::ContentSink &sink) const
{
    // Judged by encodedSize() before; the encoder judges it all the same.
    for (const Piece &piece : pieces()) {
        if (!TextCodec::encodeHeldUtf8(piece.text, piece.size, sink))
            return false;
    }
    return true;
}

QByteArray LevelsBox::fromMimeData(const QMimeData *source, bool &rectangular) const
{
    rectangular = false;
    // The boxes' own text goes in as it is: its line breaks are CR LF already.
    if (source->hasFormat(BoxText::mimeType()))
        return source->data(BoxText::mimeType());
    return BoxText::intoLevelsBox(BoxClipboard::boxTextOf(source)).toUtf8();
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
    // A text box's keys only: the component's own key map is empty.
    const TextBoxKeys::Action action = TextBoxKeys::actionFor(*event);
    if (action.command == TextBoxKeys::Command::Ignore) {
        event->ignore();
        return;
    }
    perform(action, event->text());
    event->accept();
}

void LevelsBox::perform(const TextBoxKeys::Action &action, const QString &text)
{
    using TextBoxKeys::Command;
    const bool selected = !send(SCI_GETSELECTIONEMPTY);
    switch (action.command) {
    case Command::Ignore:
        return;
    case Command::Move:
    case Command::Extend:
        moveTo(action.target, action.command == Command::Extend);
        return;
    case Command::Type:
        insertTyped(BoxText::fromOutside(text));
        return;
    case Command::SelectAll:
        selectAll();
        return;
    case Command::Copy:
        // Copying nothing would empty the clipboard.
        if (selected)
            send(SCI_COPY);
        return;
    case Command::Cut:
        if (selected)
            send(SCI_CUT);
        return;
    case Command::Paste:
        send(SCI_PASTE);
        break;
    case Command::PasteSelection:
        paste(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
        break;
    case Command::Undo:
        undo();
        break;
    case Command::Redo:
        redo();
        break;
    case Command::NewLine:
        send(SCI_NEWLINE);
        break;
    case Command::DeletePrevious:
        send(SCI_DELETEBACK);
        break;
    case Command::DeleteNext:
        if (selected)
            send(SCI_CLEAR);
        else
            deleteTo(TextBoxKeys::Target::NextChar);
        break;
    case Command::DeleteTo:
        // The end of the line takes the selection's anchor along; a word
        // deletes the selection alone, when there is one.
        if (selected && action.target != TextBoxKeys::Target::LineEnd)
            send(SCI_CLEAR);
        else
            deleteTo(action.target);
        break;
    }
    send(SCI_CHOOSECARETX);
    scrollToCaret();
}

std::intptr_t LevelsBox::positionOf(TextBoxKeys::Target target, std::intptr_t from) const
{
    using TextBoxKeys::Target;
    const std::intptr_t line = send(SCI_LINEFROMPOSITION, from);
    const std::intptr_t start = send(SCI_POSITIONFROMLINE, line);
    const std::intptr_t end = send(SCI_GETLINEENDPOSITION, line);
    const bool forward = target == Target::NextChar || target == Target::NextWord;
    switch (target) {
    case Target::LineStart:
        return start;
    case Target::LineEnd:
        return end;
    case Target::DocumentStart:
        return 0;
    case Target::DocumentEnd:
        return send(SCI_GETLENGTH);
    case Target::NextChar:
    case Target::PreviousChar:
    case Target::NextWord:
    case Target::PreviousWord:
        break;
    default:
        return from;
    }
    // Past the line's break, as one step.
    if (forward && from == end)
        return send(SCI_POSITIONAFTER, from);
    if (!forward && from == start)
        return send(SCI_POSITIONBEFORE, from);
    const auto *text = sendForPointer<const char>(SCI_GETRANGEPOINTER, start, end - start);
    const qsizetype at = from - start;
    const qsizetype size = end - start;
    switch (target) {
    case Target::NextChar:
        return start + TextBoxKeys::nextGrapheme(text, size, at);
    case Target::PreviousChar:
        return start + TextBoxKeys::previousGrapheme(text, size, at);
    case Target::NextWord:
        return start + TextBoxKeys::nextWord(text, size, at);
    default:
        return start + TextBoxKeys::previousWord(text, size, at);
    }
}

void LevelsBox::moveTo(TextBoxKeys::Target target, bool extend)
{
    using TextBoxKeys::Target;
    const std::intptr_t caret = send(SCI_GETCURRENTPOS);
    const std::intptr_t anchor = send(SCI_GETANCHOR);
    const std::intptr_t line = send(SCI_LINEFROMPOSITION, caret);
    // Lines and pages by the component, which keeps the caret's x; a text
    // box selects to the very start or end from the first or last line.
    switch (target) {
    case Target::LineUp:
        if (extend && line == 0)
            send(SCI_DOCUMENTSTARTEXTEND);
        else
            send(extend ? SCI_LINEUPEXTEND : SCI_LINEUP);
        return;
    case Target::LineDown:
        if (extend && line == send(SCI_GETLINECOUNT) - 1)
            send(SCI_DOCUMENTENDEXTEND);
        else
            send(extend ? SCI_LINEDOWNEXTEND : SCI_LINEDOWN);
        return;
    case Target::PageUp:
    case Target::PageDown: {
        // A page of lines at the caret's x, stopping at the first or last
        // line as a text box does (the component's own page keys go to the
        // text's very start or end there).
        const bool down = target == Target::PageDown;
        const unsigned int step = down ? (extend ? SCI_LINEDOWNEXTEND : SCI_LINEDOWN)
                                       : (extend ? SCI_LINEUPEXTEND : SCI_LINEUP);
        const std::intptr_t last = send(SCI_GETLINECOUNT) - 1;
        const std::intptr_t lines = std::max<std::intptr_t>(1, send(SCI_LINESONSCREEN) - 1);
        const std::intptr_t moves = std::min(lines, down ? last - line : line);
        for (std::intptr_t i = 0; i < moves; ++i)
            send(step);
        return;
    }
    default:
        break;
    }
    std::intptr_t to = 0;
    // A step by a character from a selection goes to its edge.
    if (!extend && caret != anchor && target == Target::NextChar)
        to = std::max(caret, anchor);
    else if (!extend && caret != anchor && target == Target::PreviousChar)
        to = std::min(caret, anchor);
    else
        to = positionOf(target, caret);
    // Through the component's own selection calls, which tell the X
    // selection and assistive technology of the change.
    if (extend)
        send(SCI_SETSEL, anchor, to);
    else
        send(SCI_SETEMPTYSELECTION, to);
    send(SCI_CHOOSECARETX);
    scrollToCaret();
}

void LevelsBox::scrollToCaret()
{
    // The component scrolls a caret that jumps out of view to the very edge,
    // where the next key typed would scroll the box again at once (and
    // repaint all of it): a jump to the right leaves the caret as much room
    // as a key's own scroll does.
    const std::intptr_t before = send(SCI_GETXOFFSET);
    send(SCI_SCROLLCARET);
    const std::intptr_t offset = send(SCI_GETXOFFSET);
    if (offset <= before)
        return;
    const std::intptr_t right = viewport()->width() - send(SCI_GETMARGINRIGHT);
    const std::intptr_t caret = send(SCI_POINTXFROMPOSITION, 0, send(SCI_GETCURRENTPOS));
    const std::intptr_t more = caretRoom - (right - caret);
    if (more <= 0)
        return;
    // The scroll bar's range takes the new offset too.
    const std::intptr_t textWidth = right - send(SCI_GETMARGINLEFT);
    send(SCI_SETSCROLLWIDTH, std::max(send(SCI_GETSCROLLWIDTH), offset + more + textWidth));
    send(SCI_SETXOFFSET, offset + more);
}

void LevelsBox::deleteTo(TextBoxKeys::Target target)
{
    const std::intptr_t from = send(SCI_GETANCHOR);
    const std::intptr_t to = positionOf(target, send(SCI_GETCURRENTPOS));
    if (to != from)
        send(SCI_DELETERANGE, std::min(from, to), std::abs(to - from));
}

void LevelsBox::insertTyped(const QString &text)
{
    // As the component takes an input method's text: one undo step with the
    // typing around it.
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QsciScintillaBase::inputMethodEvent(&typed);
}

void LevelsBox::paste(const QMimeData *data)
{
    if (!data || !canInsertFromMimeData(data))
        return;
    bool rectangular = false;
    const QByteArray text = fromMimeData(data, rectangular);
    send(SCI_BEGINUNDOACTION);
    send(SCI_REPLACESEL, 0, "");
    send(SCI_ADDTEXT, std::uintptr_t(text.size()), text.constData());
    send(SCI_ENDUNDOACTION);
}

void LevelsBox::inputMethodEvent(QInputMethodEvent *event)
{
    // An input method's text comes from outside: characters only, its line
    // breaks CR LF as a paste's.
    BoxClipboard::fromInputMethod(
            event, [](const QString &commit) { return BoxText::intoLevelsBox(commit); },
            [this](QInputMethodEvent *taken) { QsciScintillaBase::inputMethodEvent(taken); });
}

// Without Ctrl and Alt, with which the component would start a rectangular
// selection (Ctrl on X11, Alt elsewhere).
static QMouseEvent plainMouse(const QMouseEvent &event)
{
    return QMouseEvent(event.type(), event.position(), event.scenePosition(),
                       event.globalPosition(), event.button(), event.buttons(),
                       event.modifiers() & ~(Qt::ControlModifier | Qt::AltModifier),
                       event.pointingDevice());
}

void LevelsBox::mousePressEvent(QMouseEvent *event)
{
    QMouseEvent plain = plainMouse(*event);
    QsciScintillaBase::mousePressEvent(&plain);
    event->setAccepted(plain.isAccepted());
}

void LevelsBox::mouseMoveEvent(QMouseEvent *event)
{
    QMouseEvent plain = plainMouse(*event);
    QsciScintillaBase::mouseMoveEvent(&plain);
    event->setAccepted(plain.isAccepted());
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
    // Paste only when the clipboard holds text, as a text box has it.
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    add("edit-paste", "&Paste", QKeySequence::Paste, SCI_PASTE,
        clipboard && canInsertFromMimeData(clipboard));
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
