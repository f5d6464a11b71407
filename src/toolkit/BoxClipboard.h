#pragma once

#include <QMimeData>

// What a box copies or drags: its own text (BoxText's characters, UTF-8)
// under BoxText::mimeType(), and as plain text the same with the control
// pictures, for other programs. Neither is converted until someone asks for
// it, so selecting all of a long text costs nothing.
class BoxMimeData : public QMimeData
{
public:
    explicit BoxMimeData(QByteArray boxText);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;
    // The box text, at the moment someone asks for it.
    virtual QByteArray boxText() const { return m_boxText; }

private:
    QByteArray m_boxText;
};

namespace BoxClipboard {

// Whether data was made by this program: it is of Qt's own class (the boxes'
// copies, a line edit's copy or drag); another program's data comes in the
// platform's class.
bool isOwn(const QMimeData *data);

// The box text that data carries: its own type's when it has one; a line
// edit's own plain text as it is; another program's text as characters only
// (BoxText::fromOutside()).
QString boxTextOf(const QMimeData *data);

// Once, at program start: what a line edit puts on the clipboard or into the
// X selection holds box characters as plain text; this gives it the box
// type and the pictures instead, as soon as the event loop runs.
void watch();

} // namespace BoxClipboard
