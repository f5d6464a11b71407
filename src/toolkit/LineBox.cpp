#include "LineBox.h"

#include "BoxClipboard.h"
#include "BoxText.h"
#include "EditorStyle.h"
#include "TextBoxKeys.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QValidator>

#include <limits>

namespace {

// QLineEdit runs every change (typing, paste, drop, setText, undo) through
// its validator and takes the text the validator hands back: the one place
// where line breaks and control characters can be caught on every path.
class OneLineValidator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override
    {
        qsizetype cursor = pos;
        const QString fixed = BoxText::intoLineBox(input, &cursor);
        if (fixed != input)
            input = fixed;
        pos = int(cursor);
        return Acceptable;
    }
};

} // namespace

QString boxControlFontFamily()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/boxcontrols.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QString() : families.constFirst();
    }();
    return family;
}

LineBox::LineBox(QWidget *parent)
    : QLineEdit(parent)
{
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(new OneLineValidator(this));
    if (const QString controls = boxControlFontFamily(); !controls.isEmpty()) {
        QFont font = this->font();
        font.setFamilies({ font.family(), controls });
        setFont(font);
    }
}

void LineBox::paintEvent(QPaintEvent *event)
{
    QLineEdit::paintEvent(event);
    keepBoxEdge(this);
}

QString LineBox::value() const
{
    return BoxText::fromBox(text());
}

void LineBox::setValue(const QString &value)
{
    // An unchanged text keeps its cursor and undo history (Load's prefill
    // rewrites boxes whose text is the same).
    const QString box = BoxText::toLineBox(value);
    if (box != text())
        setText(box);
}

void LineBox::paste(const QMimeData *data)
{
    if (isReadOnly() || !data)
        return;
    // Converted before it goes in: a text the validator changes would cost
    // the box its undo history.
    insert(BoxText::intoLineBox(BoxClipboard::boxTextOf(data)));
}

void LineBox::paste()
{
    paste(QGuiApplication::clipboard()->mimeData());
}

void LineBox::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Paste) && !isReadOnly()) {
        paste();
        event->accept();
        return;
    }
    // A typed character that a box character would take is a foreign one.
    if (const QString typed = event->text();
        !isReadOnly() && TextBoxKeys::types(*event) && BoxText::fromOutside(typed) != typed) {
        insert(BoxText::intoLineBox(BoxText::fromOutside(typed)));
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void LineBox::inputMethodEvent(QInputMethodEvent *event)
{
    // An input method's text comes from outside: characters only.
    BoxClipboard::fromInputMethod(
            event, [](const QString &commit) { return commit; },
            [this](QInputMethodEvent *taken) { QLineEdit::inputMethodEvent(taken); });
}

void LineBox::contextMenuEvent(QContextMenuEvent *event)
{
    // QLineEdit's own menu, its Paste (known by its text) taking the boxes'
    // type first.
    QMenu *menu = createStandardContextMenu();
    const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction *action : menu->actions()) {
        if (action->text().section(u'\t', 0, 0) == pasteText) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this,
                    [this] { paste(); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LineBox::mouseReleaseEvent(QMouseEvent *event)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (event->button() == Qt::MiddleButton && clipboard->supportsSelection() && !isReadOnly()) {
        deselect();
        paste(clipboard->mimeData(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void LineBox::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    // A drag within the box carries its own text already.
    if (event->source() == this || !data) {
        QLineEdit::dropEvent(event);
        return;
    }
    // QLineEdit drops plain text: it gets the box text in its place, with
    // its line breaks made spaces before the validator sees it (a text the
    // validator changes would cost the box its undo history).
    QMimeData boxText;
    boxText.setText(BoxText::intoLineBox(BoxClipboard::boxTextOf(data)));
    QDropEvent drop(event->position(), event->possibleActions(), &boxText, event->buttons(),
                    event->modifiers(), event->type());
    drop.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&drop);
    event->setDropAction(drop.dropAction());
    event->setAccepted(drop.isAccepted());
}
