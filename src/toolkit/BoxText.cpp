#include "BoxText.h"

#include "TextCodec.h"

#include <algorithm>
#include <cstring>


namespace {

constexpr char16_t firstPicture = 0x2400;
constexpr char16_t deletePicture = 0x2421;

bool isBreak(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// A file's character as the levels box holds it.
char16_t heldInLevelsBox(char16_t c)
{
    return BoxText::isMappedControl(c) ? BoxText::boxCharOf(c) : c;
}

const TextCodec::Utf8Decoder &levelsDecoder()
{
    static const TextCodec::Utf8Decoder decoder(heldInLevelsBox);
    return decoder;
}

} // namespace

namespace BoxText {

QString mimeType()
{
    return QStringLiteral("application/x-orbellix-box-text");
}

QString toLineBox(QStringView value)
{
    QString box = value.toString();
    for (QChar &c : box) {
        if (isMappedControl(c.unicode()))
            c = QChar(boxCharOf(c.unicode()));
    }
    return box;
}

QString toLevelsBox(QStringView value)
{
    QString box = value.toString();
    const qsizetype size = box.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = value[i].unicode();
        if (!isMappedControl(c))
            continue;
        if (TextCodec::terminatorAt(value.utf16(), size, i) == 2) {
            ++i;
            continue;
        }
        box[i] = QChar(boxCharOf(c));
    }
    return box;
}

QString fromBox(QStringView box)
{
    QString value = box.toString();
    for (QChar &c : value) {
        if (isBoxControl(c.unicode()))
            c = QChar(controlOf(c.unicode()));
    }
    return value;
}

QString intoLineBox(QStringView input, qsizetype *cursor)
{
    QString fixed;
    fixed.reserve(input.size());
    qsizetype movedCursor = cursor ? *cursor : 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const char16_t c = input[i].unicode();
        if (isBreak(c)) {
            if (TextCodec::terminatorAt(input.utf16(), input.size(), i) == 2) {
                ++i;
                if (cursor && i < *cursor)
                    --movedCursor;
            }
            fixed += u' ';
        } else if (isMappedControl(c)) {
            fixed += QChar(boxCharOf(c));
        } else {
            fixed += QChar(c);
        }
    }
    if (cursor)
        *cursor = movedCursor;
    return fixed;
}

QString intoLevelsBox(QStringView input)
{
    QString fixed;
    fixed.reserve(input.size());
    for (qsizetype i = 0; i < input.size(); ++i) {
        const char16_t c = input[i].unicode();
        if (isBreak(c)) {
            if (TextCodec::terminatorAt(input.utf16(), input.size(), i) == 2)
                ++i;
            fixed += u"\r\n";
        } else if (isMappedControl(c)) {
            fixed += QChar(boxCharOf(c));
        } else {
            fixed += QChar(c);
        }
    }
    return fixed;
}

bool holdsBoxControl(QStringView text)
{
    for (const QChar c : text) {
        if (isBoxControl(c.unicode()))
            return true;
    }
    return false;
}

QString toPictures(QStringView box)
{
    QString text = box.toString();
    for (QChar &c : text) {
        if (!isBoxControl(c.unicode()))
            continue;
        const char16_t control = controlOf(c.unicode());
        c = QChar(control == 0x7F ? deletePicture
                                  : control < 0x20 ? char16_t(firstPicture + control) : control);
    }
    return text;
}

QByteArray mnemonicOf(char16_t control)
{
    static constexpr const char *c0[] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
    };
    if (control < 0x20)
        return c0[control];
    if (control == 0x7F)
        return "DEL";
    return "x" + QByteArray::number(control, 16).toUpper();
}

qsizetype levelsUtf8Size(const char *bytes, qsizetype size)
{
    char piece[4096];
    qsizetype done = 0;
    qsizetype total = 0;
    while (done < size)
        total += levelsDecoder().convert(bytes, size, &done, piece, sizeof piece);
    return total;
}

qsizetype levelsUtf8(const char *bytes, qsizetype size, qsizetype *done, char *out,
                     qsizetype outSize)
{
    return levelsDecoder().convert(bytes, size, done, out, outSize);
}

} // namespace BoxText
