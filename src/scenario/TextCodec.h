#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstring>
#include <optional>

// Scenario and ball-list files are Windows-1252 text without a byte-order
// mark. The mapping is total in both directions for the 256 byte values: the
// five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 controls of the same code, as Windows itself does, so a
// file read and written again comes back byte for byte.
namespace TextCodec {

// The one line rule of scenario and ball-list files: a line ends at CR LF or
// at a CR that no LF follows (a lone CR); a lone LF is an ordinary character.
// This gives the length of the terminator that starts at i (i < size): 2 for
// CR LF, 1 for a lone CR, 0 for any other character.
template<typename Unit>
constexpr int terminatorAt(const Unit *text, qsizetype size, qsizetype i)
{
    if (text[i] != '\r')
        return 0;
    return i + 1 < size && text[i + 1] == '\n' ? 2 : 1;
}

// The line that starts at from (from <= size), by terminatorAt(): end is where
// its text stops (size when no terminator follows), next where the line after
// it starts, past the terminator (or size).
struct LineEnd
{
    qsizetype end;
    qsizetype next;
};

// Only CRs are looked for, by memchr() or QStringView::indexOf(), so a scan of
// long lines is fast; bytes and UTF-16 units alike.
template<typename Unit>
LineEnd lineEndFrom(const Unit *text, qsizetype size, qsizetype from)
{
    static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2);
    qsizetype cr = size;
    if constexpr (sizeof(Unit) == 1) {
        if (const void *found = std::memchr(text + from, '\r', size_t(size - from)))
            cr = static_cast<const Unit *>(found) - text;
    } else {
        const qsizetype at = QStringView(text + from, size - from).indexOf(u'\r');
        if (at >= 0)
            cr = from + at;
    }
    if (cr == size)
        return { size, size };
    return { cr, cr + terminatorAt(text, size, cr) };
}

// The start of the last line that ends at end, looking back no further than
// from (where a line starts): past the last terminator before end.
template<typename Unit>
qsizetype lineStartBefore(const Unit *text, qsizetype size, qsizetype from, qsizetype end)
{
    // The LF of a CR LF is passed over: its CR is the terminator's start.
    for (qsizetype i = end; i > from; --i) {
        if (const int length = terminatorAt(text, size, i - 1); length != 0)
            return i - 1 + length;
    }
    return from;
}

// Where the text's last line ends: before a terminator that ends the text,
// which starts no further line.
template<typename Unit>
qsizetype lastLineEnd(const Unit *text, qsizetype size)
{
    for (const qsizetype i : { size - 2, size - 1 }) {
        if (i >= 0 && terminatorAt(text, size, i) == size - i)
            return i;
    }
    return size;
}

QString decode(const QByteArray &bytes);
// Decodes size bytes into out, which has room for them; for callers that
// build one text from several pieces of a file.
void decodeInto(const char *bytes, qsizetype size, QChar *out);
// The same, but it stops after the first lone CR (terminatorAt()) within the
// size bytes (a CR at the very end is one) and gives how many bytes it
// decoded: size when there is no such CR.
qsizetype decodeToLoneCr(const char *bytes, qsizetype size, QChar *out);

// The character of one byte.
char16_t decodeByte(unsigned char byte);

// The byte for one UTF-16 code unit, or -1 when Windows-1252 has none.
int byteFor(char16_t c);
// Narrows the ASCII units at the start of in (size of them) to out and gives
// how many there were: the fast path for the common bytes of a file.
qsizetype encodeAsciiRun(const char16_t *in, qsizetype size, char *out);

// A character that Windows-1252 cannot store, found by encode().
struct Unencodable
{
    qsizetype position = 0; // index in the text
    char32_t codePoint = 0;
};

// Encodes the whole text, or reports the first character that has no byte.
// Nothing is ever replaced by a substitute character.
std::optional<QByteArray> encode(QStringView text, Unencodable *failure = nullptr);
// Appends the bytes of text to out; on failure out is as it was.
bool encodeAppend(QStringView text, QByteArray &out, Unencodable *failure = nullptr);

// "U+20AC"-style name of a code point, for messages.
QString codePointName(char32_t codePoint);

} // namespace TextCodec
