#include "Limits.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "limit: %s\n", what);
    std::exit(1);
}

// Windows-1252 for 0x80 to 0x9F; the five bytes it leaves undefined are the
// C1 controls of the same code.
constexpr char16_t highBytes[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The controls that the levels box holds as U+F700 + their code: C0 but Tab
// (CR LF stays the line break), DEL and C1.
constexpr bool boxHoldsAsPrivate(char16_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c < 0xA0);
}

struct Utf8Of
{
    uint8_t length;
    char bytes[3];
};

// Each byte's character in the box, in UTF-8.
const std::array<Utf8Of, 256> &utf8Table()
{
    static const std::array<Utf8Of, 256> table = [] {
        std::array<Utf8Of, 256> t{};
        for (int b = 0; b < 256; ++b) {
            char16_t c = b >= 0x80 && b < 0xA0 ? highBytes[b - 0x80] : char16_t(b);
            if (boxHoldsAsPrivate(c))
                c = char16_t(0xF700 + c);
            Utf8Of &u = t[size_t(b)];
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
        return t;
    }();
    return table;
}

// The byte of a box character, or -1.
int byteOf(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c < 0x100))
        return int(c);
    if (c >= 0xF700 && c < 0xF7A0 && boxHoldsAsPrivate(char16_t(c - 0xF700)))
        return int(c - 0xF700);
    for (int i = 0; i < 32; ++i) {
        if (highBytes[i] == c && !boxHoldsAsPrivate(char16_t(c)))
            return 0x80 + i;
    }
    return -1;
}

// The document being decoded into, and where it stands.
struct Decoding
{
    Limits::Document document;
    size_t out = 0;
};

// The output has room for the worst case (three bytes for each byte, and
// every byte a line end); only the pages written are ever touched, as a
// document allocated at its exact size would be.
Decoding startDocument(size_t fileSize)
{
    Decoding d;
    d.document.text.reset(new char[3 * fileSize + 64]);
    d.document.lineStarts.reset(new uint32_t[fileSize + 2]);
    d.document.lineStarts[0] = 0;
    d.document.lines = 1;
    return d;
}

// A CR ends the line, alone or before an LF: CR LF in the box either way.
inline size_t lineEnd(const uint8_t *in, size_t n, size_t i, Decoding &d)
{
    char *out = d.document.text.get();
    out[d.out++] = '\r';
    out[d.out++] = '\n';
    d.document.lineStarts[d.document.lines++] = uint32_t(d.out);
    return i + 1 < n && in[i + 1] == '\n' ? 2 : 1;
}

// Each decoder takes a piece and gives how many of its bytes it decoded: all
// of them, or all but a CR at the end when more follows (its LF may be the
// next piece's first byte).
size_t decodeTight(const uint8_t *in, size_t n, bool more, Decoding &d)
{
    const std::array<Utf8Of, 256> &table = utf8Table();
    const size_t end = more && n > 0 && in[n - 1] == '\r' ? n - 1 : n;
    // Where the output and the index stand, in registers: the stores into
    // the text (char) could alias the document's own fields.
    char *const out = d.document.text.get();
    uint32_t *const starts = d.document.lineStarts.get();
    size_t o = d.out;
    size_t lines = d.document.lines;
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    size_t i = 0;
    while (i < end) {
        // Printable ASCII goes as it is: each block is stored whole, and the
        // output moves on past it, or up to its first other byte.
        while (i + 16 <= end) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + o), block);
            // Signed: bytes from 0x80 on are below a space too.
            const unsigned special = unsigned(_mm_movemask_epi8(
                    _mm_or_si128(_mm_cmplt_epi8(block, space), _mm_cmpeq_epi8(block, del))));
            if (special == 0) {
                i += 16;
                o += 16;
                continue;
            }
            // A CR LF inside the block goes as it is too, and is indexed
            // from the mask: the block is taken up to its first other stop.
            const unsigned crs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, cr)));
            const unsigned lfs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf)));
            const unsigned pairs = crs & (lfs >> 1);
            const unsigned others = special & ~(pairs | pairs << 1);
            const unsigned taken = others == 0 ? 16 : unsigned(__builtin_ctz(others));
            for (unsigned ends = pairs & ((1u << taken) - 1); ends != 0; ends &= ends - 1)
                starts[lines++] = uint32_t(o + unsigned(__builtin_ctz(ends)) + 2);
            i += taken;
            o += taken;
            if (others != 0)
                break;
        }
        if (i >= end)
            break;
        const uint8_t b = in[i];
        if (b == '\r') {
            // A CR ends the line, alone or before an LF: CR LF in the box.
            out[o++] = '\r';
            out[o++] = '\n';
            starts[lines++] = uint32_t(o);
            i += i + 1 < n && in[i + 1] == '\n' ? 2 : 1;
        } else {
            const Utf8Of &u = table[b];
            std::memcpy(out + o, u.bytes, 3);
            o += u.length;
            ++i;
        }
    }
    d.out = o;
    d.document.lines = lines;
    return i;
}

size_t decodePlain(const uint8_t *in, size_t n, bool more, Decoding &d)
{
    const std::array<Utf8Of, 256> &table = utf8Table();
    const size_t end = more && n > 0 && in[n - 1] == '\r' ? n - 1 : n;
    char *out = d.document.text.get();
    size_t i = 0;
    while (i < end) {
        const void *cr = std::memchr(in + i, '\r', end - i);
        const size_t stop = cr ? size_t(static_cast<const uint8_t *>(cr) - in) : end;
        for (; i < stop; ++i) {
            const Utf8Of &u = table[in[i]];
            std::memcpy(out + d.out, u.bytes, 3);
            d.out += u.length;
        }
        if (i < end)
            i += lineEnd(in, n, i, d);
    }
    return i;
}

template<size_t (*decode)(const uint8_t *, size_t, bool, Decoding &)>
Limits::Document load(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info{};
    if (fd < 0 || ::fstat(fd, &info) != 0)
        fail("cannot open the file of the limit");
    const size_t size = size_t(info.st_size);
    // Small enough to stay in the caches between the read and the decode.
    constexpr size_t pieceSize = 256 * 1024;
    const std::unique_ptr<uint8_t[]> piece(new uint8_t[pieceSize + 1]);
    Decoding d = startDocument(size);
    size_t read = 0;
    size_t carried = 0;
    while (read < size || carried > 0) {
        size_t n = carried;
        while (read < size && n < pieceSize) {
            const ssize_t got = ::read(fd, piece.get() + n, std::min(pieceSize - n, size - read));
            if (got <= 0)
                fail("cannot read the file of the limit");
            n += size_t(got);
            read += size_t(got);
        }
        const size_t done = decode(piece.get(), n, read < size, d);
        carried = n - done;
        if (carried > 0)
            std::memmove(piece.get(), piece.get() + done, carried);
    }
    ::close(fd);
    d.document.size = d.out;
    return std::move(d.document);
}

// Each encoder writes into piece from *out on, which has room for 16 bytes
// more than it needs, and gives how many bytes of text it encoded: it stops
// when the piece is full.
constexpr size_t encodePieceSize = 1 << 20;

// One character of two or three bytes at text[i] (the box holds no longer
// ones that have a byte); *length gets its length.
inline int byteAt(const uint8_t *text, size_t size, size_t i, size_t *length)
{
    const uint8_t lead = text[i];
    char32_t c = 0;
    if (lead >= 0xC2 && lead < 0xE0 && i + 1 < size) {
        c = char32_t(lead & 0x1F) << 6 | (text[i + 1] & 0x3F);
        *length = 2;
    } else if (lead >= 0xE0 && lead < 0xF0 && i + 2 < size) {
        c = char32_t(lead & 0x0F) << 12 | char32_t(text[i + 1] & 0x3F) << 6 | (text[i + 2] & 0x3F);
        *length = 3;
    } else {
        return -1;
    }
    return byteOf(c);
}

size_t encodeTightInto(const uint8_t *text, size_t size, size_t from, char *piece, size_t *out)
{
    size_t i = from;
    size_t o = *out;
    while (i < size && o + 16 <= encodePieceSize) {
        if (i + 16 <= size) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(piece + o), block);
            const unsigned high = unsigned(_mm_movemask_epi8(block));
            if (high == 0) {
                i += 16;
                o += 16;
                continue;
            }
            const unsigned ascii = unsigned(__builtin_ctz(high));
            i += ascii;
            o += ascii;
        }
        if (text[i] < 0x80) {
            piece[o++] = char(text[i++]);
            continue;
        }
        size_t length = 1;
        const int b = byteAt(text, size, i, &length);
        if (b < 0)
            fail("a character that Windows-1252 cannot store");
        piece[o++] = char(b);
        i += length;
    }
    *out = o;
    return i;
}

size_t encodePlainInto(const uint8_t *text, size_t size, size_t from, char *piece, size_t *out)
{
    size_t i = from;
    size_t o = *out;
    while (i < size && o + 16 <= encodePieceSize) {
        if (text[i] < 0x80) {
            piece[o++] = char(text[i++]);
            continue;
        }
        size_t length = 1;
        const int b = byteAt(text, size, i, &length);
        if (b < 0)
            fail("a character that Windows-1252 cannot store");
        piece[o++] = char(b);
        i += length;
    }
    *out = o;
    return i;
}

void writeAll(int fd, const char *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, bytes + done, size - done);
        if (put <= 0)
            fail("cannot write the file of the limit");
        done += size_t(put);
    }
}

// The one buffer every Build of the limit writes from, reused, so its pages
// are in memory already, as a writer's buffer is.
char *encodeBuffer()
{
    static const std::unique_ptr<char[]> piece(new char[encodePieceSize]);
    return piece.get();
}

template<size_t (*encode)(const uint8_t *, size_t, size_t, char *, size_t *)>
void encodeOnly(const char *text, size_t size)
{
    const auto *in = reinterpret_cast<const uint8_t *>(text);
    size_t done = 0;
    while (done < size) {
        size_t filled = 0;
        done = encode(in, size, done, encodeBuffer(), &filled);
    }
}

template<size_t (*encode)(const uint8_t *, size_t, size_t, char *, size_t *)>
void build(const char *text, size_t size, const QString &target)
{
    const QByteArray path = QFile::encodeName(target);
    const QByteArray temporary = path + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create the file of the limit");
    const auto *in = reinterpret_cast<const uint8_t *>(text);
    size_t done = 0;
    while (done < size) {
        size_t filled = 0;
        done = encode(in, size, done, encodeBuffer(), &filled);
        writeAll(fd, encodeBuffer(), filled);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0
        || ::rename(temporary.constData(), path.constData()) != 0)
        fail("cannot replace the file of the limit");
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0)
        fail("cannot fsync the folder of the limit");
    ::close(dir);
}

} // namespace

namespace Limits {

Document loadTight(const QString &path)
{
    return load<decodeTight>(path);
}

Document loadPlain(const QString &path)
{
    return load<decodePlain>(path);
}

void buildTight(const char *text, size_t size, const QString &target)
{
    build<encodeTightInto>(text, size, target);
}

void buildPlain(const char *text, size_t size, const QString &target)
{
    build<encodePlainInto>(text, size, target);
}

void encodeTight(const char *text, size_t size)
{
    encodeOnly<encodeTightInto>(text, size);
}

void encodePlain(const char *text, size_t size)
{
    encodeOnly<encodePlainInto>(text, size);
}

} // namespace Limits
