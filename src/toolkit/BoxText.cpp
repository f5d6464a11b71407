#include "BoxText.h"

#include "TextCodec.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char16_t firstPicture = 0x2400;
constexpr char16_t deletePicture = 0x2421;

bool isBreak(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Box characters are all three bytes long in UTF-8.
char *putUtf8(char *out, char32_t c)
{
    if (c < 0x80) {
        *out++ = char(c);
    } else if (c < 0x800) {
        *out++ = char(0xC0 | (c >> 6));
        *out++ = char(0x80 | (c & 0x3F));
    } else {
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    return out;
}

// How many bytes from the start are printable ASCII, sixteen at a time: the
// common bytes of a file, which go into the box as they are.
qsizetype printableRun(const char *in, qsizetype size)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // Signed: bytes from 0x80 on are below a space too.
        const __m128i special =
                _mm_or_si128(_mm_cmplt_epi8(block, space), _mm_cmpeq_epi8(block, del));
        if (_mm_movemask_epi8(special))
            break;
    }
#endif
    for (; i < size && in[i] >= 0x20 && in[i] != 0x7F; ++i) {
    }
    return i;
}

// The file's levels bytes into the box's UTF-8, or only counted.
template<bool count>
qsizetype convertLevels(const char *bytes, qsizetype size, qsizetype *done, char *out,
                        qsizetype outSize)
{
    qsizetype i = *done;
    qsizetype o = 0;
    while (i < size) {
        qsizetype run = printableRun(bytes + i, size - i);
        if constexpr (!count)
            run = std::min(run, outSize - o);
        if (run > 0) {
            if constexpr (!count)
                std::memcpy(out + o, bytes + i, size_t(run));
            i += run;
            o += run;
            continue;
        }
        if constexpr (!count) {
            if (outSize - o < 3)
                break;
        }
        const auto b = static_cast<unsigned char>(bytes[i]);
        char buffer[3];
        char *to = count ? buffer : out + o;
        char *end = to;
        if (const int terminator = TextCodec::terminatorAt(bytes, size, i); terminator != 0) {
            // CR LF, and a lone CR, end a line.
            *end++ = '\r';
            *end++ = '\n';
            i += terminator;
        } else {
            char16_t c = TextCodec::decodeByte(b);
            if (BoxText::isMappedControl(c))
                c = BoxText::boxCharOf(c);
            end = putUtf8(to, c);
            ++i;
        }
        o += end - to;
    }
    *done = i;
    return o;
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
    qsizetype done = 0;
    return convertLevels<true>(bytes, size, &done, nullptr, 0);
}

qsizetype levelsUtf8(const char *bytes, qsizetype size, qsizetype *done, char *out,
                     qsizetype outSize)
{
    return convertLevels<false>(bytes, size, done, out, outSize);
}

} // namespace BoxText
