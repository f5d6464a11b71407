#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Scenario and ball-list files are Windows-1252 text without a byte-order
// mark. The mapping is total in both directions for the 256 byte values: the
// five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 controls of the same code, as Windows itself does, so a
// file read and written again comes back byte for byte.
namespace TextCodec {

QString decode(const QByteArray &bytes);
// Decodes size bytes into out, which has room for them; for callers that
// build one text from several pieces of a file.
void decodeInto(const char *bytes, qsizetype size, QChar *out);
// The same, but it stops after the first CR that no LF follows within the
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
