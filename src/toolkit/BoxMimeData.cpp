/*
 * Offers one stored text in two formats, both made from boxText() on request, so an override of
 * that method changes both together.
 */
#include "BoxMimeData.h"

#include "BoxText.h"

namespace {

QString plainText()
{
    return QStringLiteral("text/plain");
}

} // namespace

BoxMimeData::BoxMimeData(QByteArray boxText)
    : m_boxText(std::move(boxText))
{
}

QStringList BoxMimeData::formats() const
{
    return { plainText(), BoxText::mimeType() };
}

bool BoxMimeData::hasFormat(const QString &mimeType) const
{
    return mimeType == plainText() || mimeType == BoxText::mimeType();
}

QVariant BoxMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    // The box type yields a QByteArray and plain text a QString, whatever type is asked for.
    Q_UNUSED(type);
    if (mimeType == BoxText::mimeType())
        return boxText();
    if (mimeType == plainText())
        return BoxText::toPictures(QString::fromUtf8(boxText()));
    return {};
}
