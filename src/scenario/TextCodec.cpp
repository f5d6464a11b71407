#include "TextCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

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

} // namespace

namespace TextCodec {

void decodeInto(const char *bytes, qsizetype size, QChar *out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes);
    auto *to = reinterpret_cast<char16_t *>(out);
    qsizetype i = 0;
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time, widened in one go: most of a file is.
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        if (_mm_movemask_epi8(block) != 0) {
            for (qsizetype j = i; j < i + 16; ++j)
                to[j] = byteToChar[in[j]];
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), _mm_unpacklo_epi8(block, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i + 8), _mm_unpackhi_epi8(block, zero));
    }
#endif
    for (; i < size; ++i)
        to[i] = byteToChar[in[i]];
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

namespace {

// Encodes a held text, or with only counting set just measures and judges
// it: gives the bytes it has, or -1 at a character without one (or when sink
// gave false).
template<bool onlyCounting>
qint64 encodeHeld(const char *utf8, qsizetype size, const ByteSink &sink, Unencodable *failure)
{
    // Pieces of this size go to the sink: few enough calls for a writer.
    constexpr qsizetype pieceSize = 1024 * 1024;
    const std::unique_ptr<char[]> piece(onlyCounting ? nullptr : new char[pieceSize]);
    char *out = piece.get();
    const auto *in = reinterpret_cast<const unsigned char *>(utf8);
    qsizetype i = 0;
    qsizetype o = 0; // in the piece
    qint64 total = 0; // in the pieces before it
    while (i < size) {
        if (!onlyCounting && o + 16 > pieceSize) {
            if (!sink(out, o))
                return -1;
            total += o;
            o = 0;
        }
#if defined(__SSE2__)
        // Sixteen ASCII bytes at a time: most of a file is. The block is
        // stored whole, and the output moves on past its ASCII start.
        if (i + 16 <= size) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            if constexpr (!onlyCounting)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o), block);
            const unsigned high = unsigned(_mm_movemask_epi8(block));
            if (high == 0) {
                i += 16;
                o += 16;
                continue;
            }
            const int ascii = __builtin_ctz(high);
            i += ascii;
            o += ascii;
        }
#endif
        const unsigned char lead = in[i];
        if (lead < 0x80) {
            if constexpr (!onlyCounting)
                out[o] = char(lead);
            ++o;
            ++i;
            continue;
        }
        // One character of two to four bytes; a broken sequence is U+FFFD,
        // which has no byte.
        char32_t c = 0xFFFD;
        qsizetype length = 1;
        const auto follows = [&](qsizetype n) {
            for (qsizetype k = 1; k <= n; ++k) {
                if (i + k >= size || (in[i + k] & 0xC0) != 0x80)
                    return false;
            }
            return true;
        };
        if (lead >= 0xC2 && lead < 0xE0 && follows(1)) {
            c = char32_t(lead & 0x1F) << 6 | (in[i + 1] & 0x3F);
            length = 2;
        } else if (lead >= 0xE0 && lead < 0xF0 && follows(2)) {
            c = char32_t(lead & 0x0F) << 12 | char32_t(in[i + 1] & 0x3F) << 6 | (in[i + 2] & 0x3F);
            length = 3;
            if (c < 0x800 || QChar::isSurrogate(c))
                c = 0xFFFD;
        } else if (lead >= 0xF0 && lead < 0xF5 && follows(3)) {
            c = char32_t(lead & 0x07) << 18 | char32_t(in[i + 1] & 0x3F) << 12
                    | char32_t(in[i + 2] & 0x3F) << 6 | (in[i + 3] & 0x3F);
            length = 4;
            if (c < 0x10000 || c > 0x10FFFF)
                c = 0xFFFD;
        }
        const char32_t meant = meaningOfHeld(c);
        const int b = meant < 0x10000 ? byteFor(char16_t(meant)) : -1;
        if (b < 0) {
            if (failure) {
                failure->position = i;
                failure->codePoint = meant;
            }
            return -1;
        }
        if constexpr (!onlyCounting)
            out[o] = char(b);
        ++o;
        i += length;
    }
    if (!onlyCounting && o > 0 && !sink(out, o))
        return -1;
    return total + o;
}

} // namespace

bool encodeHeldUtf8(const char *utf8, qsizetype size, const ByteSink &sink, Unencodable *failure)
{
    return encodeHeld<false>(utf8, size, sink, failure) >= 0;
}

qint64 encodedHeldUtf8Size(const char *utf8, qsizetype size, Unencodable *failure)
{
    return encodeHeld<true>(utf8, size, {}, failure);
}

QString codePointName(char32_t codePoint)
{
    return QStringLiteral("U+%1").arg(uint(codePoint), 4, 16, QLatin1Char('0')).toUpper();
}

Utf8Decoder::Utf8Decoder(char16_t (*hold)(char16_t c))
{
    for (int b = 0; b < 256; ++b) {
        const char16_t c = hold(byteToChar[b]);
        Utf8 &u = m_table[b];
        if (c < 0x80) {
            u = { 1, { char(c), 0, 0 } };
        } else if (c < 0x800) {
            u = { 2, { char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F)), 0 } };
        } else {
            u = { 3,
                  { char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                    char(0x80 | (c & 0x3F)) } };
        }
    }
}

qsizetype Utf8Decoder::convert(const char *bytes, qsizetype size, qsizetype *done, char *out,
                               qsizetype outSize, std::int32_t *lineStarts,
                               qsizetype *lines, std::int32_t base) const
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes);
    qsizetype i = *done;
    qsizetype o = 0;
    qsizetype line = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
#endif
    while (i < size) {
#if defined(__SSE2__)
        // Blocks are stored whole; the output then moves on past a block's
        // printable start, and the first other byte is done below. In and
        // out move on together here, so one count bounds both.
        const qsizetype blocks = std::min(size - i, outSize - o);
        qsizetype k = 0;
        auto next = std::int32_t(base + o + 2); // a line start after a CR LF at o + k
        while (k + 16 <= blocks) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + k));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o + k), block);
            // Signed: bytes from 0x80 on are below a space too.
            const unsigned special = unsigned(_mm_movemask_epi8(
                    _mm_or_si128(_mm_cmplt_epi8(block, space), _mm_cmpeq_epi8(block, del))));
            if (special == 0) {
                k += 16;
                next += 16;
                continue;
            }
            // A CR LF inside the block stays as it is: neither of its bytes
            // stops the block. Looked for only here, where it may be: most
            // blocks are printable throughout.
            const unsigned crs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
            const unsigned lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
            const unsigned pairs = crs & (lfs >> 1);
            const unsigned others = special & ~(pairs | pairs << 1);
            const unsigned taken = others == 0 ? 16 : unsigned(__builtin_ctz(others));
            if (lineStarts) {
                // The pairs the output moves on past.
                for (unsigned ends = pairs & ((1u << taken) - 1); ends != 0; ends &= ends - 1)
                    lineStarts[line++] = next + __builtin_ctz(ends);
            }
            k += taken;
            next += std::int32_t(taken);
            if (others != 0)
                break;
        }
        i += k;
        o += k;
        if (i >= size)
            break;
#endif
        const unsigned char b = in[i];
        if (b >= 0x20 && b < 0x7F) {
            if (o == outSize)
                break;
            out[o++] = char(b);
            ++i;
            continue;
        }
        if (outSize - o < 3)
            break;
        if (b == '\n' && i > 0 && in[i - 1] == '\r') {
            // The end of a CR LF whose CR went out as it is, in a block.
            out[o++] = '\n';
            ++i;
            if (lineStarts)
                lineStarts[line++] = std::int32_t(base + o);
            continue;
        }
        if (b == '\r') {
            out[o++] = '\r';
            out[o++] = '\n';
            i += terminatorAt(in, size, i);
            if (lineStarts)
                lineStarts[line++] = std::int32_t(base + o);
            continue;
        }
        const Utf8 &u = m_table[b];
        std::memcpy(out + o, u.bytes, sizeof u.bytes);
        o += u.length;
        ++i;
    }
    *done = i;
    if (lines)
        *lines = line;
    return o;
}

} // namespace TextCodec
