/*
 * Answers assistive technology's questions about a levels box and tells it what changed there.
 * Questions come through an accessible interface that a factory makes for the box; it holds no
 * text of its own and turns offsets into the component's byte positions, and back, for every
 * answer. Notices go the other way: the component signals a change before making it, the change is
 * queued, and a report later sends the queue in order, followed by the caret and the selection
 * where they differ from what was last told. An insertion's text can be read only after it is
 * made, so it is filled in before the next change or the report.
 */
#include "LevelsAccessibility.h"

#include "BoxText.h"
#include "ComponentCall.h"
#include "LevelsBox.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace {

using Base = QsciScintillaBase;

// Character offsets as QString counts them, and the component's byte
// positions, each from the other through the component's line index: a
// line's start is looked up, and only the characters within the line are
// counted. (The component's own accessibility counts every character from
// the start of the text, which makes each key slow in a long text.)
class Offsets
{
public:
    explicit Offsets(const QsciScintillaBase *editor)
        : m_call(editor)
    {
        // The index belongs to the document: made once for each, the first
        // time it is needed.
        if (!(m_call(Base::SCI_GETLINECHARACTERINDEX) & Base::SC_LINECHARACTERINDEX_UTF16))
            m_call(Base::SCI_ALLOCATELINECHARACTERINDEX, Base::SC_LINECHARACTERINDEX_UTF16);
    }

    // The line index also answers for the line after the last one, and its start there is the
    // length of the whole text, so no character is counted.
    qint64 count() const { return lineOffset(m_call(Base::SCI_GETLINECOUNT)); }

    qint64 offsetOf(std::intptr_t position) const
    {
        const std::intptr_t line = m_call(Base::SCI_LINEFROMPOSITION, position);
        const std::intptr_t start = m_call(Base::SCI_POSITIONFROMLINE, line);
        return lineOffset(line) + m_call(Base::SCI_COUNTCODEUNITS, start, position);
    }

    std::intptr_t positionOf(qint64 offset) const
    {
        // Offsets come from other programs: a negative one becomes the start of the text and one
        // past the end becomes the end, so the callers below need no range check of their own.
        offset = std::clamp<qint64>(offset, 0, count());
        const std::intptr_t line =
                m_call(Base::SCI_LINEFROMINDEXPOSITION, offset, Base::SC_LINECHARACTERINDEX_UTF16);
        const std::intptr_t start = m_call(Base::SCI_POSITIONFROMLINE, line);
        const qint64 within = offset - lineOffset(line);
        return within == 0 ? start
                           : m_call(Base::SCI_POSITIONRELATIVECODEUNITS, start, within);
    }

    // The line that holds offset, as offsets: from its start to the next
    // line's.
    std::pair<qint64, qint64> lineAround(qint64 offset) const
    {
        // In "ab", CR LF, "cd", offset 5 gives 4 to 6, and offset 1 gives 0 to 4, the line break
        // included. For the last line the end is the length of the text. Unlike positionOf(), this
        // does not clamp: the offset must already be in range.
        const std::intptr_t line =
                m_call(Base::SCI_LINEFROMINDEXPOSITION, offset, Base::SC_LINECHARACTERINDEX_UTF16);
        return { lineOffset(line), lineOffset(line + 1) };
    }

    QString text(qint64 start, qint64 end) const
    {
        return bytes(positionOf(start), positionOf(end));
    }

    // Takes byte positions, not offsets. An empty or reversed range gives an empty string.
    QString bytes(std::intptr_t start, std::intptr_t end) const
    {
        if (end <= start)
            return {};
        // The pointer leads into the component's own buffer and holds only until the text next
        // changes, so the bytes are copied into a QString at once.
        const auto *text = m_call.pointer<const char>(Base::SCI_GETRANGEPOINTER, start, end - start);
        return text ? QString::fromUtf8(text, end - start) : QString();
    }

    const ComponentCall &call() const { return m_call; }

private:
    qint64 lineOffset(std::intptr_t line) const
    {
        return m_call(Base::SCI_INDEXPOSITIONFROMLINE, line, Base::SC_LINECHARACTERINDEX_UTF16);
    }

    ComponentCall m_call;
};

// The levels box as an editable text. Each answer asks the component afresh,
// so the caret is right from the first question on.
class LevelsAccessible : public QAccessibleWidget,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface
{
public:
    explicit LevelsAccessible(LevelsBox *box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    {
    }

    // Each interface is a base class with an address of its own inside this object. The casts
    // yield that address; a plain "this" passed as void * would point at the wrong base.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    // The text interface.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const Offsets at = offsets();
        const ComponentCall &call = at.call();
        const std::intptr_t start = call(Base::SCI_GETSELECTIONSTART);
        const std::intptr_t end = call(Base::SCI_GETSELECTIONEND);
        // There is one selection at most, number 0. For another number, or with nothing selected,
        // both offsets stay 0.
        if (selectionIndex != 0 || start == end)
            return;
        *startOffset = int(offsets().offsetOf(start));
        *endOffset = int(offsets().offsetOf(end));
    }
    int selectionCount() const override
    {
        return offsets().call()(Base::SCI_GETSELECTIONEMPTY) ? 0 : 1;
    }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            offsets().call()(Base::SCI_SETEMPTYSELECTION,
                             offsets().call()(Base::SCI_GETCURRENTPOS));
    }
    // The start becomes the anchor and the end the caret, so offsets given in reverse leave the
    // caret at the front of the selection.
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            offsets().call()(Base::SCI_SETSEL, offsets().positionOf(startOffset),
                             offsets().positionOf(endOffset));
    }
    int cursorPosition() const override
    {
        return int(offsets().offsetOf(offsets().call()(Base::SCI_GETCURRENTPOS)));
    }
    void setCursorPosition(int position) override
    {
        offsets().call()(Base::SCI_GOTOPOS, offsets().positionOf(position));
    }
    QString text(int startOffset, int endOffset) const override
    {
        return offsets().text(startOffset, endOffset);
    }
    // Steps back from the start of the unit that holds offset. With lines "ab", CR LF, "cd",
    // offset 5 lies in 4 to 6, so the unit that holds 3 is given: 0 to 4. A start of 0 has nothing
    // before it, and -1 means that there was no unit.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                             int *endOffset) const override
    {
        const auto [start, end] = unitAt(offset, type);
        if (start <= 0)
            return none(startOffset, endOffset);
        return unitText(unitAt(start - 1, type), startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                            int *endOffset) const override
    {
        const auto [start, end] = unitAt(offset, type);
        // A unit that ends with the text has none after it. Without this test, unitAt() would
        // accept the end of the text as an offset and give an empty unit.
        if (start < 0 || end >= characterCount())
            return none(startOffset, endOffset);
        return unitText(unitAt(end, type), startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *startOffset,
                         int *endOffset) const override
    {
        return unitText(unitAt(offset, type), startOffset, endOffset);
    }
    int characterCount() const override { return int(offsets().count()); }
    QRect characterRect(int offset) const override
    {
        const Offsets at = offsets();
        const ComponentCall &call = at.call();
        const std::intptr_t position = offsets().positionOf(offset);
        const std::intptr_t next = call(Base::SCI_POSITIONAFTER, position);
        const int x = int(call(Base::SCI_POINTXFROMPOSITION, 0, position));
        const int y = int(call(Base::SCI_POINTYFROMPOSITION, 0, position));
        const int nextX = int(call(Base::SCI_POINTXFROMPOSITION, 0, next));
        // At the end of a line the next position is on the line below, and at the end of the text
        // it is the same one, so there is no distance to measure: an average character's width
        // stands in and the rectangle is never empty in width.
        const int width = nextX > x ? nextX - x : QFontMetrics(widget()->font()).averageCharWidth();
        const int height =
                int(call(Base::SCI_TEXTHEIGHT, call(Base::SCI_LINEFROMPOSITION, position)));
        const QWidget *viewport = box()->viewport();
        return QRect(viewport->mapToGlobal(QPoint(x, y)), QSize(width, height));
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        const QPoint at = box()->viewport()->mapFromGlobal(point);
        // This message gives -1 for a point that is not close to any character, and the answer is
        // then -1 too.
        const std::intptr_t position =
                offsets().call()(Base::SCI_POSITIONFROMPOINTCLOSE, at.x(), at.y());
        return position < 0 ? -1 : int(offsets().offsetOf(position));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The component takes the range's far end first and the place that matters more second:
        // when both do not fit in the view, the start is the one shown.
        offsets().call()(Base::SCI_SCROLLRANGE, offsets().positionOf(endIndex),
                         offsets().positionOf(startIndex));
    }
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        // One look for the whole text.
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // The editable text interface: what comes in is text from outside, as
    // a paste is.
    void deleteText(int startOffset, int endOffset) override
    {
        // The component wants a length in bytes, so both ends are converted first and subtracted:
        // deleting the single offset that "é" takes up removes two bytes.
        const std::intptr_t start = offsets().positionOf(startOffset);
        offsets().call()(Base::SCI_DELETERANGE, start,
                         offsets().positionOf(endOffset) - start);
    }
    void insertText(int offset, const QString &text) override
    {
        const QByteArray utf8 = BoxText::intoLevelsBox(text).toUtf8();
        offsets().call()(Base::SCI_INSERTTEXT, offsets().positionOf(offset), utf8.constData());
    }
    void replaceText(int startOffset, int endOffset, const QString &text) override
    {
        const QByteArray utf8 = BoxText::intoLevelsBox(text).toUtf8();
        const Offsets at = offsets();
        const ComponentCall &call = at.call();
        // The target is a range that the component keeps apart from the selection, so the user's
        // selection need not be set to replace text elsewhere.
        call(Base::SCI_SETTARGETRANGE, offsets().positionOf(startOffset),
             offsets().positionOf(endOffset));
        call(Base::SCI_REPLACETARGET, utf8.size(), utf8.constData());
    }

private:
    // The cast holds because levelsBoxInterface() makes this object for a LevelsBox and nothing
    // else.
    LevelsBox *box() const { return static_cast<LevelsBox *>(widget()); }
    // Made anew for each use, so that a document put into the box since the last answer gets its
    // line index too.
    Offsets offsets() const { return Offsets(box()); }

    // The unit of that kind that holds offset, as offsets, or (-1, -1).
    std::pair<qint64, qint64> unitAt(qint64 offset, QAccessible::TextBoundaryType type) const
    {
        const Offsets at = offsets();
        const qint64 count = at.count();
        if (offset == -1)
            offset = count;
        // An offset equal to count is let through, since the caret can stand after the last
        // character; the unit found there may be empty.
        if (offset < 0 || offset > count || count == 0)
            return { -1, -1 };
        if (type == QAccessible::NoBoundary)
            return { 0, count };
        // Lines are paragraphs too: the box never wraps.
        const auto [lineStart, lineEnd] = at.lineAround(offset);
        if (type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary)
            return { lineStart, lineEnd };
        // Characters, words and sentences are looked for within the line.
        const QString line = at.text(lineStart, lineEnd);
        const qint64 within = offset - lineStart;
        if (type == QAccessible::CharBoundary) {
            // A character beyond the first 65,536 takes two UTF-16 units and must not be split:
            // one whose first half is at offset 3 gives 3 to 5. At the very end of the text, the
            // limit to count gives an empty unit.
            const bool pair = within + 1 < line.size() && line.at(within).isHighSurrogate();
            return { offset, std::min(count, offset + (pair ? 2 : 1)) };
        }
        QTextBoundaryFinder finder(type == QAccessible::WordBoundary
                                           ? QTextBoundaryFinder::Word
                                           : QTextBoundaryFinder::Sentence,
                                   line);
        // The finder moves back to a boundary unless it is on one already, then on to the next. In
        // "ab cd", offset 4 goes back to 3 and on to 5. At the line's end there is no next
        // boundary (-1), and the line's size is used.
        finder.setPosition(within);
        if (!finder.isAtBoundary())
            finder.toPreviousBoundary();
        const qint64 start = finder.position();
        const qint64 end = finder.toNextBoundary();
        return { lineStart + start, lineStart + (end < 0 ? line.size() : end) };
    }

    QString unitText(std::pair<qint64, qint64> unit, int *startOffset, int *endOffset) const
    {
        if (unit.first < 0)
            return none(startOffset, endOffset);
        *startOffset = int(unit.first);
        *endOffset = int(unit.second);
        return offsets().text(unit.first, unit.second);
    }

    // Offsets of -1 with an empty text say that there is no such unit, which tells it apart from
    // an empty unit at a real place.
    static QString none(int *startOffset, int *endOffset)
    {
        *startOffset = *endOffset = -1;
        return {};
    }
};

// Returns null for an object of another class, so that Qt goes on to ask other factories. Qt takes
// over the interface returned.
QAccessibleInterface *levelsBoxInterface(const QString &, QObject *object)
{
    auto *box = dynamic_cast<LevelsBox *>(object);
    return box ? new LevelsAccessible(box) : nullptr;
}

// What the component reports once assistive technology listens: only that
// a change is about to be made, with its place and size. The change itself
// (SC_MOD_INSERTTEXT, SC_MOD_DELETETEXT) would make the component count every
// character before it for accessibility of its own.
constexpr int changesReported = Base::SC_MOD_BEFOREINSERT | Base::SC_MOD_BEFOREDELETE;

} // namespace

void LevelsAccessibility::install()
{
    // Asked under the box's own class name, before the component's factory
    // is asked under its base class's, whichever was installed first.
    QAccessible::installFactory(levelsBoxInterface);
}

LevelsBoxListening::LevelsBoxListening(LevelsBox *box)
    : m_box(box)
{
    QAccessible::installActivationObserver(this);
    // The observer hears only of later changes, so the state at this moment is applied by hand.
    accessibilityActiveChanged(QAccessible::isActive());
}

LevelsBoxListening::~LevelsBoxListening()
{
    // Qt keeps a bare pointer to the observer, and the connected lambdas hold "this": neither may
    // outlast the object.
    QAccessible::removeActivationObserver(this);
    QObject::disconnect(m_changing);
    QObject::disconnect(m_updated);
}

void LevelsBoxListening::accessibilityActiveChanged(bool active)
{
    ComponentCall{ m_box }(Base::SCI_SETMODEVENTMASK, active ? changesReported : 0);
    // Whatever the state was before, the old connections go first, so that being told "active"
    // twice does not report each change twice.
    QObject::disconnect(m_changing);
    QObject::disconnect(m_updated);
    m_changes.clear();
    if (!active)
        return;
    m_changing = QObject::connect(
            m_box, &Base::SCN_MODIFIED, m_box,
            [this](int position, int type, const char *, int length) {
                changing(position, type, length);
            });
    m_updated = QObject::connect(m_box, &Base::SCN_UPDATEUI, m_box, [this] { report(); });
}

void LevelsBoxListening::changing(int position, int type, int length)
{
    if (!(type & changesReported) || length <= 0)
        return;
    // The previous insertion is in the document by now, and its byte position still holds. The
    // change about to be made could move or delete those bytes, so they are read first.
    completeInsertion();
    const Offsets offsets(m_box);
    Change change{ bool(type & Base::SC_MOD_BEFOREINSERT), offsets.offsetOf(position), {} };
    if (change.inserted) {
        change.position = position;
        change.length = length;
    } else {
        // A removal's text is read now, while it is still there; an insertion has only its place
        // and length noted, as its text is not in the document yet.
        change.text = offsets.bytes(position, position + length);
    }
    m_changes.append(std::move(change));
    // Reported when the box is next drawn, or once the key or paste that
    // made the change is handled, whichever comes first.
    if (!m_reportQueued) {
        m_reportQueued = true;
        QMetaObject::invokeMethod(m_box, [this] { report(); }, Qt::QueuedConnection);
    }
}

// Only the last entry can still lack its text, because changing() calls this before it appends
// another. A position of -1 marks a removal or an insertion already read.
void LevelsBoxListening::completeInsertion()
{
    if (m_changes.isEmpty() || m_changes.last().position < 0)
        return;
    Change &last = m_changes.last();
    last.text = Offsets(m_box).bytes(last.position, last.position + last.length);
    last.position = -1;
}

// Runs both from the component's update signal and from the queued call, so it may come twice for
// one change. The second run finds the queue empty and the caret and selection as last told, and
// sends nothing.
void LevelsBoxListening::report()
{
    m_reportQueued = false;
    completeInsertion();
    // Taken out before anything is sent: a change made while a listener handles a notice goes into
    // a fresh list for the next report, not into the one being walked.
    const QList<Change> changes = std::exchange(m_changes, {});
    for (const Change &change : changes) {
        if (change.inserted) {
            QAccessibleTextInsertEvent event(m_box, int(change.offset), change.text);
            QAccessible::updateAccessibility(&event);
            // The notice itself implies a caret after the new text. Typing one letter at offset 10
            // sets this to 11, and when the caret is indeed there, no separate caret notice
            // follows below.
            m_caret = change.offset + change.text.size();
        } else {
            QAccessibleTextRemoveEvent event(m_box, int(change.offset), change.text);
            QAccessible::updateAccessibility(&event);
            m_caret = change.offset;
        }
    }
    const Offsets offsets(m_box);
    const ComponentCall &call = offsets.call();
    // A new document (Load) has its caret reported afresh.
    if (void *document = call.pointer<void>(Base::SCI_GETDOCPOINTER); document != m_document) {
        m_document = document;
        m_caret = m_selectionStart = m_selectionEnd = -1;
    }
    const bool empty = call(Base::SCI_GETSELECTIONEMPTY);
    const qint64 caret = offsets.offsetOf(call(Base::SCI_GETCURRENTPOS));
    // With nothing selected, both ends follow the caret, which saves two conversions and makes
    // start equal to end in the tests below.
    const qint64 start = empty ? caret : offsets.offsetOf(call(Base::SCI_GETSELECTIONSTART));
    const qint64 end = empty ? caret : offsets.offsetOf(call(Base::SCI_GETSELECTIONEND));
    if (caret != m_caret) {
        m_caret = caret;
        QAccessibleTextCursorEvent event(m_box, int(caret));
        QAccessible::updateAccessibility(&event);
    }
    if (start != m_selectionStart || end != m_selectionEnd) {
        // No notice for a caret that moved with nothing selected before or now.
        const bool selected = start != end || m_selectionStart != m_selectionEnd;
        m_selectionStart = start;
        m_selectionEnd = end;
        // A selection from 3 to 7 that collapses to a caret at 7 is still told, as 7 to 7, so that
        // the listener learns it is gone.
        if (selected) {
            QAccessibleTextSelectionEvent event(m_box, int(start), int(end));
            QAccessible::updateAccessibility(&event);
        }
    }
}
