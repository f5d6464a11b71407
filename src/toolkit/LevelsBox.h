#pragma once

#include "ComponentCall.h"
#include "DocumentLoader.h"
#include "ScenarioFile.h"
#include "TextBoxKeys.h"

#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>

// The component's header uses Qt's plain keywords, which the project turns off.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qsciscintillabase.h>
#undef slots
#undef signals

class LevelsBoxListening;

// The multi-line levels box, on an editor component made for large texts:
// CR LF between lines (Enter types it, pasted line ends become it), no
// wrapping, both scroll bars always, Tab moves the focus on. Its keys are a
// plain text box's (TextBoxKeys), and only those: the component's own key
// map is empty, and its margin and line spacing are a text box's too. It
// holds the value through BoxText's mapping, in UTF-8: each control
// character that is not part of a CR LF is a private-use character, drawn as
// its name, and a private-use character from outside is its noncharacter
// stand-in, drawn as its code. Nothing is kept beside the text, so every way
// text moves in or out of the box (keys, menu, the X selection, drag and
// drop, undo) keeps it.
//
// What it copies carries the box text under BoxText::mimeType() and the
// control pictures as plain text for other programs, both made only when
// someone asks for them.
class LevelsBox : public QsciScintillaBase, public LevelsSource
{
    // A class name of its own, under which accessibility asks for the box's
    // interface before it asks under the component's.
    Q_OBJECT

public:
    explicit LevelsBox(QWidget *parent = nullptr);
    ~LevelsBox() override;

    // The editor component, for what this class has no call of its own.
    QsciScintillaBase *editor() { return this; }

    QString value() const;
    void setValue(const QString &value);
    // A file's levels text going into the box while Load reads it (Windows-
    // 1252 bytes, a lone CR ending a line as CR LF does), converted straight
    // into a new document apart from the box. show() puts it in the box,
    // empties the undo history and puts the caret at the start; until then,
    // and when it is dropped unshown, the box is as it was. A piece refused
    // means there is not enough memory for the text.
    class FileText : public LevelsSink
    {
    public:
        explicit FileText(LevelsBox &box) : m_box(box) { }

        bool begin(qint64 size) override;
        bool add(const char *bytes, qsizetype size) override;
        // The text read (an empty one when nothing began); false when there
        // was not enough memory for it.
        [[nodiscard]] bool show();

    private:
        LevelsBox &m_box;
        std::unique_ptr<DocumentLoader::Loader> m_loader;
        qsizetype m_written = 0; // bytes of text in the new document
    };
    // Exactly empty: no character at all.
    bool isEmptyText() const;
    // Inserts text (CR LF line breaks) at the end as one undo step. Throws
    // std::bad_alloc, with the box as it was, when memory runs out.
    void appendText(const QString &text);

    void undo();
    void redo();
    void selectAll();

    // Build's reads: the size of value() in Windows-1252 and its bytes.
    qint64 encodedSize(Refusal *refusal) const override;
    bool write(const FileAccess::ContentSink &sink) const override;

protected:
    QByteArray fromMimeData(const QMimeData *source, bool &rectangular) const override;
    QMimeData *toMimeData(const QByteArray &text, bool rectangular) const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    bool focusNextPrevChild(bool next) override;
    // The box's own paint (its frame; the text is its view's).
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // The inner margin and line spacing of a plain text box with font.
    void setTextBoxSpacing(const QFont &font);
    // A text box's key, carried out on the component.
    void perform(const TextBoxKeys::Action &action, const QString &text);
    // Where a move to target from the position from ends.
    std::intptr_t positionOf(TextBoxKeys::Target target, std::intptr_t from) const;
    void moveTo(TextBoxKeys::Target target, bool extend);
    // Shows the caret, with room after it when the box scrolls to the right.
    void scrollToCaret();
    // Deletes from the anchor to target (from the caret).
    void deleteTo(TextBoxKeys::Target target);
    // Typed text, merged into one undo step with the typing around it.
    void insertTyped(const QString &text);
    // Inserts what data carries in place of the selection, as one undo step.
    void paste(const QMimeData *data);

    // Shows a new text of utf8Size bytes, produced from sourceSize units.
    bool replaceDocument(qsizetype utf8Size, const DocumentLoader::Producer &produce,
                         qsizetype sourceSize);
    // What a new document needs: UTF-8, CR LF line ends.
    void setUpDocument();
    // UTF-8, and the box characters' names.
    void setCodePage();
    // The text as Scintilla holds it, gap closed.
    const char *characters(qsizetype *size) const;
    // The text as Scintilla holds it in two pieces, before and after its gap
    // (each whole characters), the gap left where it is.
    struct Piece
    {
        const char *text;
        qsizetype size;
    };
    std::array<Piece, 2> pieces() const;
    // Every message goes through send(), at full width (see ComponentCall.h).
    template <typename... Arguments>
    std::intptr_t send(unsigned int message, Arguments... arguments) const
    {
        return ComponentCall(this)(message, arguments...);
    }
    template <typename T>
    T *sendForPointer(unsigned int message, std::uintptr_t wParam = 0,
                      std::intptr_t lParam = 0) const
    {
        return ComponentCall(this).pointer<T>(message, wParam, lParam);
    }
    // The wrapper's own calls return long: hidden here, so that no pointer or
    // size can come back through one.
    template <typename... Arguments>
    long SendScintilla(Arguments...) const = delete;

    // Moves the component's gap (where text goes in) a step towards the
    // caret, and on in the next turn of the event loop until it is there.
    void moveGapTowardsCaret();

    // Pixels: how far the box scrolls when the caret passes its edge.
    static constexpr int caretRoom = 50;
    // How long the caret rests before the gap follows it, and how far the gap
    // moves in one turn of the event loop (4 MiB: about 0.4 ms).
    static constexpr int gapRestMs = 50;
    static constexpr std::intptr_t gapStep = 4 << 20;

    QTimer m_gapTimer;

    std::unique_ptr<LevelsBoxListening> m_listening;
};
