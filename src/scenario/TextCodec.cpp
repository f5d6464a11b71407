#include "TextCodec.h"

#include <array>

namespace {

// 0x80..0x9F; the undefined bytes keep their own code.
constexpr std::array<char16_t, 32> highControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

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

} // namespace

namespace TextCodec {

QString decode(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = QChar(u >= 0x80 && u < 0xA0 ? highControls[u - 0x80] : char16_t(u));
    }
    return text;
}

std::optional<QByteArray> encode(const QString &text, Unencodable *failure)
{
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const int b = byteFor(c);
        if (b < 0) {
            if (failure) {
                failure->position = i;
                failure->codePoint = c;
                if (QChar::isHighSurrogate(c) && i + 1 < text.size()
                    && text.at(i + 1).isLowSurrogate())
                    failure->codePoint = QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
            }
            return std::nullopt;
        }
        *out++ = char(b);
    }
    return bytes;
}

QString codePointName(char32_t codePoint)
{
    return QStringLiteral("U+%1").arg(uint(codePoint), 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace TextCodec
