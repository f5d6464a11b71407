#include "BoxClipboard.h"

#include "BoxText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTimer>

namespace {

// Replaces plain data that this program put there and that holds box
// characters; anything else (another program's data, or the boxes' own) stays.
void adopt(QClipboard::Mode mode)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard->mimeData(mode);
    // A QMimeData of Qt's own class is one this program made (another
    // program's data comes in a platform class); its text is plain already.
    if (!data || !BoxClipboard::isOwn(data) || data->hasFormat(BoxText::mimeType())
        || !data->hasText())
        return;
    const QString text = data->text();
    if (!BoxText::holdsBoxControl(text))
        return;
    clipboard->setMimeData(new BoxMimeData(text.toUtf8()), mode);
}

} // namespace

namespace BoxClipboard {

bool isOwn(const QMimeData *data)
{
    // By its class alone: asking another program's data for its formats
    // waits for that program.
    return data->metaObject() == &QMimeData::staticMetaObject;
}

QString boxTextOf(const QMimeData *data)
{
    if (!data)
        return {};
    if (data->hasFormat(BoxText::mimeType()))
        return QString::fromUtf8(data->data(BoxText::mimeType()));
    return isOwn(data) ? data->text() : BoxText::fromOutside(data->text());
}

void watch()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Later, not inside the change: the data that changed is still being set.
    const auto later = [clipboard](QClipboard::Mode mode) {
        QTimer::singleShot(0, clipboard, [mode] { adopt(mode); });
    };
    QObject::connect(clipboard, &QClipboard::dataChanged, clipboard,
                     [later] { later(QClipboard::Clipboard); });
    QObject::connect(clipboard, &QClipboard::selectionChanged, clipboard,
                     [later] { later(QClipboard::Selection); });
}

void fromInputMethod(QInputMethodEvent *event, QString (*into)(const QString &),
                     const std::function<void(QInputMethodEvent *)> &deliver)
{
    const QString commit = into(BoxText::fromOutside(event->commitString()));
    const QString preedit = BoxText::fromOutside(event->preeditString());
    if (commit == event->commitString() && preedit == event->preeditString()) {
        deliver(event);
        return;
    }
    QInputMethodEvent taken(preedit, event->attributes());
    taken.setCommitString(commit, event->replacementStart(), event->replacementLength());
    deliver(&taken);
    event->setAccepted(taken.isAccepted());
}

} // namespace BoxClipboard
