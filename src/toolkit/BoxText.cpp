#include "BoxText.h"

#include "TextCodec.h"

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

} // namespace

namespace BoxText {

QString valueMimeType()
{
    return QStringLiteral("application/x-orbellix-value");
}

bool isPictured(char16_t c)
{
    return (c < 0x20 && c != u'\t') || c == 0x7F;
}

bool isPicture(char16_t c)
{
    return (c >= firstPicture && c < firstPicture + 0x20 && c != firstPicture + u'\t')
            || c == deletePicture;
}

char16_t pictureOf(char16_t control)
{
    return control == 0x7F ? deletePicture : char16_t(firstPicture + control);
}

char16_t controlOf(char16_t picture)
{
    return picture == deletePicture ? char16_t(0x7F) : char16_t(picture - firstPicture);
}

QString toLineBox(QStringView value, Positions *controls)
{
    controls->clear();
    QString shown = value.toString();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown.at(i).unicode();
        if (isPictured(c)) {
            shown[i] = QChar(pictureOf(c));
            controls->append(i);
        }
    }
    return shown;
}

QString fromLineBox(QStringView shown, const Positions &controls)
{
    QString value = shown.toString();
    for (const qsizetype i : controls)
        value[i] = QChar(controlOf(value.at(i).unicode()));
    return value;
}

QString intoLineBox(QStringView input, qsizetype *cursor, Positions *controls)
{
    controls->clear();
    QString fixed;
    fixed.reserve(input.size());
    qsizetype movedCursor = *cursor;
    for (qsizetype i = 0; i < input.size(); ++i) {
        const char16_t c = input[i].unicode();
        if (isBreak(c)) {
            if (c == u'\r' && i + 1 < input.size() && input[i + 1] == u'\n') {
                ++i;
                if (i < *cursor)
                    --movedCursor;
            }
            fixed += u' ';
        } else if (isPictured(c)) {
            controls->append(fixed.size());
            fixed += QChar(pictureOf(c));
        } else {
            fixed += QChar(c);
        }
    }
    *cursor = movedCursor;
    return fixed;
}

// How many units from the start hold nothing the levels box shows as a
// picture or a break (a control other than Tab, or DEL), eight at a time.
qsizetype plainRun(const char16_t *in, qsizetype size)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i belowSpace = _mm_set1_epi16(0x1F);
    const __m128i del = _mm_set1_epi16(0x7F);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i special = _mm_or_si128(
                _mm_cmpeq_epi16(_mm_subs_epu16(block, belowSpace), zero),
                _mm_cmpeq_epi16(block, del));
        if (_mm_movemask_epi8(special))
            break;
    }
#endif
    return i;
}

void toLevelsDocument(QString &text, Positions *controls, bool pastedBreaks)
{
    controls->clear();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    qsizetype joined = 0; // CR LF pairs so far: each is one place in the document
    for (qsizetype i = 0; i < size; ++i) {
        i += plainRun(in + i, size - i);
        if (i == size)
            break;
        const char16_t c = in[i];
        if ((c >= 0x20 && c != 0x7F) || c == u'\t')
            continue;
        if (c == u'\r' && i + 1 < size && in[i + 1] == u'\n') {
            ++i;
            ++joined;
            continue;
        }
        if (pastedBreaks && (c == u'\r' || c == u'\n'))
            continue;
        controls->append(i - joined);
        text[i] = QChar(pictureOf(c)); // detaches once, only when there is a control
        in = reinterpret_cast<const char16_t *>(text.utf16());
    }
}

QString fromLevelsDocument(QStringView raw, const IsControl &isControl)
{
    QString levels;
    levels.reserve(raw.size() + raw.size() / 32);
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i].unicode();
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            levels += QStringLiteral("\r\n");
        else if (isPicture(c) && isControl(i))
            levels += QChar(controlOf(c));
        else
            levels += QChar(c);
    }
    return levels;
}

bool encodeLevelsDocument(QStringView raw, qsizetype breaks, const IsControl &isControl,
                          QByteArray &out)
{
    const qsizetype start = out.size();
    out.resize(start + raw.size() + breaks);
    char *o = out.data() + start;
    const char *end = out.constData() + out.size();
    const char16_t *in = reinterpret_cast<const char16_t *>(raw.utf16());
    const qsizetype size = raw.size();
    qsizetype i = 0;
    while (i < size) {
        const qsizetype ascii = TextCodec::encodeAsciiRun(in + i, size - i, o);
        o += ascii;
        i += ascii;
        if (i == size)
            break;
        const char16_t c = in[i];
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            if (end - o < 2 + (size - i - 1)) { // more separators than told
                const qsizetype done = o - out.constData();
                out.resize(out.size() + (size - i) + 2);
                o = out.data() + done;
                end = out.constData() + out.size();
            }
            *o++ = '\r';
            *o++ = '\n';
        } else if (isPicture(c) && isControl(i)) {
            *o++ = char(controlOf(c));
        } else if (const int b = TextCodec::byteFor(c); b >= 0) {
            *o++ = char(b);
        } else {
            out.truncate(start);
            return false;
        }
        ++i;
    }
    out.truncate(o - out.constData());
    return true;
}

} // namespace BoxText
