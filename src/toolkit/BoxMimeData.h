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
