/*
 * Maps text between a file's characters, what the boxes hold and what other programs get. A value
 * goes in through toBox() and comes back through fromBox(), while a file's bytes take the shorter
 * way through levelsDecoder(), which must hold controls just as toBox() does. Text from outside
 * needs fromOutside() before intoLineBox() or intoLevelsBox(), since these two let box characters
 * stand and would take a foreign one for a control. Apart from the decoder, built once, no state
 * is kept between calls.
 */
#include "BoxText.h"

#include "TextCodec.h"

#include <algorithm>
#include <cstring>


namespace {

constexpr char16_t firstPicture = 0x2400;
constexpr char16_t deletePicture = 0x2421;

void appendCodePoint(QString &text, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        text += QChar(QChar::highSurrogate(c));
        text += QChar(QChar::lowSurrogate(c));
    } else {
        text += QChar(char16_t(c));
    }
}

// A value as a box holds it: each mapped control as its box character (CR LF
// as itself in the levels box), each private-use character that falls on a
// box character as its stand-in.
QString toBox(QStringView value, bool keepCrLf)
{
    QString box;
    box.reserve(value.size());
    const qsizetype size = value.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = value[i].unicode();
        // Only a CR with its LF gives 2 here, so a lone CR or a lone LF falls through to the next
        // branch and is held as U+F70D or U+F70A.
        if (keepCrLf && TextCodec::terminatorAt(value.utf16(), size, i) == 2) {
            box += u"\r\n";
            ++i;
        } else if (BoxText::isMappedControl(c)) {
            box += QChar(BoxText::boxCharOf(c));
        } else if (BoxText::isBoxControl(c)) {
            appendCodePoint(box, TextCodec::foreignStandInOf(c));
        } else {
            box += QChar(c);
        }
    }
    return box;
}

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

QString fromOutside(QStringView outside)
{
    QString held;
    held.reserve(outside.size());
    for (qsizetype i = 0; i < outside.size(); ++i) {
        char32_t c = outside[i].unicode();
        // Pairs are joined first so that noncharacters above U+FFFF are seen too; an unpaired
        // surrogate goes on as it is.
        if (QChar::isHighSurrogate(c) && i + 1 < outside.size() && outside[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), outside[++i].unicode());
        char32_t taken = c;
        // The range is checked before the cast: U+1F70D cut to 16 bits would be U+F70D and pass
        // for a box character.
        if (c < 0x10000 && isBoxControl(char16_t(c)))
            taken = TextCodec::foreignStandInOf(char16_t(c));
        else if (TextCodec::isNoncharacter(c))
            taken = QChar::ReplacementCharacter;
        appendCodePoint(held, taken);
    }
    return held;
}

QString toLineBox(QStringView value)
{
    return toBox(value, false);
}

QString toLevelsBox(QStringView value)
{
    return toBox(value, true);
}

QString fromBox(QStringView box)
{
    QString value;
    value.reserve(box.size());
    for (qsizetype i = 0; i < box.size(); ++i) {
        const char16_t c = box[i].unicode();
        if (isBoxControl(c)) {
            value += QChar(controlOf(c));
            continue;
        }
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < box.size() && box[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, box[++i].unicode());
        // The way back from toBox(): U+FDDC gives index 12 and so U+F70D, and U+1FFFE gives index
        // 32 and so U+F780.
        appendCodePoint(value, TextCodec::isForeignStandIn(code) ? TextCodec::foreignOf(code)
                                                                 : code);
    }
    return value;
}

namespace {

// Text coming into a box: each break (a CR LF one break) becomes lineBreak,
// other controls box characters. *cursor, a position in input, moves with
// the text.
QString intoBox(QStringView input, QStringView lineBreak, qsizetype *cursor)
{
    QString fixed;
    fixed.reserve(input.size());
    qsizetype movedCursor = cursor ? *cursor : 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const char16_t c = input[i].unicode();
        if (isBreak(c)) {
            // terminatorAt() gives 0 for a lone LF and for the two separators, which still take up
            // one unit.
            const qsizetype length =
                    std::max(1, TextCodec::terminatorAt(input.utf16(), input.size(), i));
            // Only breaks that end at or before the cursor move it. In "a, CR, LF, b" with a space
            // as the break, cursor 3 becomes 2, still before b; cursor 2, between CR and LF, stays
            // 2 and so lands after the space. The other replacements are one unit for one and
            // shift nothing.
            if (cursor && i + length <= *cursor)
                movedCursor += lineBreak.size() - length;
            i += length - 1;
            fixed += lineBreak;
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

} // namespace

QString intoLineBox(QStringView input, qsizetype *cursor)
{
    return intoBox(input, u" ", cursor);
}

QString intoLevelsBox(QStringView input)
{
    return intoBox(input, u"\r\n", nullptr);
}

bool holdsBoxControl(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (isBoxControl(c) || TextCodec::isForeignStandIn(c))
            return true;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()
            && TextCodec::isForeignStandIn(QChar::surrogateToUcs4(c, text[i + 1].unicode())))
            return true;
    }
    return false;
}

QString toPictures(QStringView box)
{
    QString text;
    text.reserve(box.size());
    for (qsizetype i = 0; i < box.size(); ++i) {
        const char16_t c = box[i].unicode();
        if (isBoxControl(c)) {
            const char16_t control = controlOf(c);
            // CR becomes U+240D by adding its code to U+2400; DEL lies outside that run and has a
            // picture of its own.
            text += QChar(control == 0x7F ? deletePicture
                                          : control < 0x20 ? char16_t(firstPicture + control)
                                                           : control);
            continue;
        }
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < box.size() && box[i + 1].isLowSurrogate())
            code = QChar::surrogateToUcs4(c, box[++i].unicode());
        appendCodePoint(text, TextCodec::isForeignStandIn(code) ? TextCodec::foreignOf(code) : code);
    }
    return text;
}

QByteArray mnemonicOf(char16_t control)
{
    // Indexed by the code itself, so HT keeps its place although Tab is never held as a box
    // character.
    static constexpr const char *c0[] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS", "HT", "LF",
        "VT",  "FF",  "CR",  "SO",  "SI",  "DLE", "DC1", "DC2", "DC3", "DC4", "NAK",
        "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US",
    };
    if (control < 0x20)
        return c0[control];
    if (control == 0x7F)
        return "DEL";
    // Only the digits are put in upper case, so 0x8D gives "x8D".
    return "x" + QByteArray::number(control, 16).toUpper();
}

qsizetype levelsUtf8Size(const char *bytes, qsizetype size)
{
    // Scratch space, overwritten on each round: only the lengths count. Running the same decoder
    // as levelsUtf8() keeps the size equal to what that function writes, however the output is
    // split into pieces.
    char piece[4096];
    qsizetype done = 0;
    qsizetype total = 0;
    while (done < size)
        total += levelsDecoder().convert(bytes, size, &done, piece, sizeof piece);
    return total;
}

qsizetype levelsUtf8(const char *bytes, qsizetype size, qsizetype *done, char *out,
                     qsizetype outSize, std::int32_t *lineStarts, qsizetype *lines,
                     std::int32_t base)
{
    return levelsDecoder().convert(bytes, size, done, out, outSize, lineStarts, lines, base);
}

} // namespace BoxText
