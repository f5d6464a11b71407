#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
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

// How the program's boxes hold a text ("held text"). Neither a line edit nor
// the levels editor can hold every control character as itself (a line edit
// drops line breaks; a lone CR or LF would break a line of the levels box), so
// each control that a box cannot hold becomes a private-use character, U+F700
// + its code (a "box character"), drawn as its name. Tab stays itself, and so
// does CR LF in the levels box, where it is the line break.
//
// A character from outside the program that falls on a box character (U+F70D
// pasted from another program) is not the file's control: it is held as a
// noncharacter of its own (a "foreign stand-in"), one for each box character,
// and means the private-use character it stands for. Noncharacters are no
// characters, so text from outside brings none (they arrive as U+FFFD), and a
// stand-in can mean nothing else. The text is all there is: no list of what
// came from where is kept beside it.

// Controls a box holds as box characters: all of C0 but Tab, DEL, and C1
// (the five bytes Windows-1252 leaves undefined decode to C1).
constexpr bool isMappedControl(char32_t c)
{
    return (c < 0x20 && c != u'\t') || (c >= 0x7F && c < 0xA0);
}
constexpr char16_t boxCharFirst = 0xF700;
constexpr bool isBoxControl(char32_t c)
{
    return c >= boxCharFirst && c < boxCharFirst + 0xA0u && isMappedControl(c - boxCharFirst);
}
constexpr char16_t boxCharOf(char16_t control) { return char16_t(boxCharFirst + control); }
constexpr char16_t controlOf(char16_t boxChar) { return char16_t(boxChar - boxCharFirst); }

namespace detail {
// The 64 mapped controls numbered 0..63: C0 without Tab, DEL, C1.
constexpr int controlIndex(char16_t control)
{
    return control < 0x09 ? control : control < 0x20 ? control - 1 : control == 0x7F ? 31 : control - 0x80 + 32;
}
constexpr char16_t controlAt(int index)
{
    return char16_t(index < 0x09 ? index : index < 31 ? index + 1 : index == 31 ? 0x7F : index - 32 + 0x80);
}
} // namespace detail

// Noncharacters: U+FDD0..U+FDEF and the last two code points of each plane.
constexpr bool isNoncharacter(char32_t c)
{
    return (c >= 0xFDD0 && c <= 0xFDEF) || ((c & 0xFFFE) == 0xFFFE && c <= 0x10FFFF);
}
// The stand-in of a foreign box character (isBoxControl(privateUse)): the 32
// noncharacters of the BMP for C0 and DEL, then U+1FFFE, U+1FFFF, U+2FFFE, ...
// U+10FFFF for C1 (U+FFFE and U+FFFF stay unused).
constexpr char32_t foreignStandInOf(char16_t privateUse)
{
    const int index = detail::controlIndex(controlOf(privateUse));
    return index < 32 ? char32_t(0xFDD0 + index)
                      : char32_t(((index - 32) / 2 + 1) * 0x10000 + 0xFFFE + (index - 32) % 2);
}
constexpr bool isForeignStandIn(char32_t c)
{
    return isNoncharacter(c) && c != 0xFFFE && c != 0xFFFF;
}
// The private-use character a stand-in means.
constexpr char16_t foreignOf(char32_t standIn)
{
    const int index = standIn < 0x10000 ? int(standIn - 0xFDD0)
                                        : 32 + int(standIn / 0x10000 - 1) * 2 + int(standIn & 1);
    return boxCharOf(detail::controlAt(index));
}
// What a held character means in the file's terms: the control of a box
// character, the private-use character of a stand-in, else itself.
constexpr char32_t meaningOfHeld(char32_t c)
{
    return isBoxControl(c) ? controlOf(char16_t(c)) : isForeignStandIn(c) ? foreignOf(c) : c;
}

// Takes the next piece of encoded bytes; false to stop.
using ByteSink = std::function<bool(const char *data, qsizetype size)>;

// Encodes a held text in UTF-8 (the levels box's own text) to Windows-1252
// and hands the bytes to sink piece by piece. Each character means what
// meaningOfHeld() says, and is judged as encode() judges it. Gives false at
// the first character that has no byte, with *failure (when given) holding
// its byte offset in utf8 and the character as the user knows it (a stand-in
// as its private-use character; a broken sequence as U+FFFD), or when sink
// gives false.
bool encodeHeldUtf8(const char *utf8, qsizetype size, const ByteSink &sink,
                    Unencodable *failure = nullptr);
// How many bytes encodeHeldUtf8() would hand over, judged as it judges them
// (-1 at the first character that has no byte, *failure as it sets it),
// without writing any: a read of the text alone.
qint64 encodedHeldUtf8Size(const char *utf8, qsizetype size, Unencodable *failure = nullptr);

// "U+20AC"-style name of a code point, for messages.
QString codePointName(char32_t codePoint);

// Windows-1252 text into UTF-8, piece by piece, for a text held line by line
// with CR LF between lines: CR LF and a lone CR (terminatorAt()) both become
// CR LF, and each character is written as what hold() gives for it (a
// character the holder cannot hold as itself, such as a control, as a
// stand-in of three UTF-8 bytes at most). Sixteen bytes at a time where they
// are printable ASCII, which most of a file is.
class Utf8Decoder
{
public:
    explicit Utf8Decoder(char16_t (*hold)(char16_t c));

    // Converts from bytes[*done] on into out and stops before out would pass
    // outSize bytes, advancing *done; gives the bytes written. A CR at the
    // end of bytes is taken as a lone one, so a caller that splits a text
    // splits it after an LF or a character other than CR.
    // With lineStarts, also gives there, in *lines (room for outSize / 2 + 1
    // of them), where the text goes on just after each CR LF written: its
    // offset into out plus base, out's own place in the whole text. The line
    // ends are found anyway while converting, and a line index of int
    // positions takes them as they are.
    qsizetype convert(const char *bytes, qsizetype size, qsizetype *done, char *out,
                      qsizetype outSize, std::int32_t *lineStarts = nullptr,
                      qsizetype *lines = nullptr, std::int32_t base = 0) const;

private:
    struct Utf8
    {
        unsigned char length;
        char bytes[3];
    };
    Utf8 m_table[256];
};

} // namespace TextCodec
