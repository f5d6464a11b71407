#include "TextCodec.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// 0x80..0x9F; the undefined bytes keep their own code.
constexpr std::array<char16_t, 32> highControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::array<char16_t, 256> byteToChar = [] {
    std::array<char16_t, 256> table {};
    for (int b = 0; b < 256; ++b)
        table[b] = b >= 0x80 && b < 0xA0 ? highControls[b - 0x80] : char16_t(b);
    return table;
}();

// Decodes size bytes into out; with stopAtLoneCr it stops after the first CR
// that no LF follows (one at the very end included). Gives how many it decoded.
template<bool stopAtLoneCr>
qsizetype decodeUpTo(const char *bytes, qsizetype size, QChar *out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes);
    auto *to = reinterpret_cast<char16_t *>(out);
    qsizetype i = 0;
    while (i < size) {
#if defined(__SSE2__)
        // Sixteen ASCII bytes at a time, widened in one go: most of a file is.
        // Looking for lone CRs, each block is looked at with the byte after
        // it, and a lone CR leaves this path as a byte above 0x7F does.
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 + int(stopAtLoneCr) <= size; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            __m128i slow = block;
            if constexpr (stopAtLoneCr) {
                const __m128i next =
                        _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 1));
                slow = _mm_or_si128(
                        slow, _mm_andnot_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8('\n')),
                                               _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'))));
            }
            if (_mm_movemask_epi8(slow))
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_unpacklo_epi8(block, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i + 8),
                             _mm_unpackhi_epi8(block, zero));
        }
#endif
        const qsizetype stop = std::min(size, i + 16);
        for (; i < stop; ++i) {
            to[i] = byteToChar[in[i]];
            if (stopAtLoneCr && in[i] == '\r' && (i + 1 == size || in[i + 1] != '\n'))
                return i + 1;
        }
    }
    return size;
}

} // namespace

namespace TextCodec {

void decodeInto(const char *bytes, qsizetype size, QChar *out)
{
    decodeUpTo<false>(bytes, size, out);
}

qsizetype decodeToLoneCr(const char *bytes, qsizetype size, QChar *out)
{
    return decodeUpTo<true>(bytes, size, out);
}

QString decode(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    decodeInto(bytes.constData(), bytes.size(), text.data());
    return text;
}

char16_t decodeByte(unsigned char byte)
{
    return byteToChar[byte];
}

int byteFor(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (int i = 0; i < int(highControls.size()); ++i) {
        if (highControls[i] == c)
            return 0x80 + i;
    }
    return -1;
}

qsizetype encodeAsciiRun(const char16_t *in, qsizetype size, char *out)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen units at a time, narrowed in one go.
    const __m128i nonAscii = _mm_set1_epi16(short(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 8));
        const __m128i high = _mm_and_si128(_mm_or_si128(a, b), nonAscii);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, zero)) != 0xFFFF)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, b));
    }
#endif
    for (; i < size && in[i] < 0x80; ++i)
        out[i] = char(in[i]);
    return i;
}

bool encodeAppend(QStringView text, QByteArray &out, Unencodable *failure)
{
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char *o = out.data() + start;
    const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const qsizetype ascii = encodeAsciiRun(in + i, size - i, o);
        o += ascii;
        i += ascii;
        if (i == size)
            break;
        const char16_t c = in[i];
        const int b = byteFor(c);
        if (b < 0) {
            if (failure) {
                failure->position = i;
                failure->codePoint = c;
                if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1]))
                    failure->codePoint = QChar::surrogateToUcs4(c, in[i + 1]);
            }
            out.truncate(start);
            return false;
        }
        *o++ = char(b);
    }
    return true;
}

std::optional<QByteArray> encode(QStringView text, Unencodable *failure)
{
    QByteArray bytes;
    if (!encodeAppend(text, bytes, failure))
        return std::nullopt;
    return bytes;
}

QString codePointName(char32_t codePoint)
{
    return QStringLiteral("U+%1").arg(uint(codePoint), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace TextCodec
