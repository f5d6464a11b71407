#include "BoxText.h"

namespace {

constexpr char16_t firstPicture = 0x2400;
constexpr char16_t deletePicture = 0x2421;

bool isPictured(char16_t c)
{
    return (c < 0x20 && c != u'\t') || c == 0x7F;
}

QChar pictureOf(char16_t c)
{
    return QChar(c == 0x7F ? deletePicture : char16_t(firstPicture + c));
}

void appendUnpictured(QString &out, QChar c)
{
    const char16_t u = c.unicode();
    if (u == deletePicture)
        out += QChar(0x7F);
    else if (u >= firstPicture && u < firstPicture + 0x20 && u != firstPicture + u'\t')
        out += QChar(char16_t(u - firstPicture));
    else
        out += c;
}

} // namespace

namespace BoxText {

QString toLineBox(QStringView value)
{
    QString shown;
    shown.reserve(value.size());
    for (const QChar c : value)
        shown += isPictured(c.unicode()) ? pictureOf(c.unicode()) : c;
    return shown;
}

QString fromLineBox(QStringView shown)
{
    QString value;
    value.reserve(shown.size());
    for (const QChar c : shown)
        appendUnpictured(value, c);
    return value;
}

QString flattenLineBreaks(QStringView pasted)
{
    QString flat;
    flat.reserve(pasted.size());
    for (qsizetype i = 0; i < pasted.size(); ++i) {
        const QChar c = pasted[i];
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator) {
            if (c == u'\r' && i + 1 < pasted.size() && pasted[i + 1] == u'\n')
                ++i;
            flat += u' ';
        } else {
            flat += c;
        }
    }
    return flat;
}

QString toLevelsDocument(QStringView levels)
{
    QString shown;
    shown.reserve(levels.size());
    for (qsizetype i = 0; i < levels.size(); ++i) {
        const char16_t c = levels[i].unicode();
        if (c == u'\r' && i + 1 < levels.size() && levels[i + 1] == u'\n') {
            shown += u'\n';
            ++i;
        } else {
            shown += isPictured(c) ? pictureOf(c) : QChar(c);
        }
    }
    return shown;
}

QString fromLevelsDocument(QStringView raw)
{
    QString levels;
    levels.reserve(raw.size() + raw.size() / 32);
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            levels += QStringLiteral("\r\n");
        else
            appendUnpictured(levels, c);
    }
    return levels;
}

} // namespace BoxText
