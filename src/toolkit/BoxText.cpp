#include "BoxText.h"

#include "TextCodec.h"

#include <cstring>

namespace {

constexpr char16_t firstPicture = 0x2400;
constexpr char16_t deletePicture = 0x2421;

bool isBreak(char16_t c)
{
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Four UTF-16 units at a time while none can need more than a copy: the
// common case of a levels document is plain ASCII text.
constexpr quint64 nonAscii4 = 0xFF80FF80FF80FF80ull;

} // namespace

namespace BoxText {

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

void toLevelsDocument(QString &text, Positions *controls, bool pastedBreaks)
{
    controls->clear();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    qsizetype joined = 0; // CR LF pairs so far: each is one place in the document
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i];
        if (c >= 0x20 && c != 0x7F)
            continue;
        if (c == u'\t')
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
        if (size - i >= 4) {
            quint64 block;
            std::memcpy(&block, in + i, 8);
            if (!(block & nonAscii4)) {
                o[0] = char(in[i]);
                o[1] = char(in[i + 1]);
                o[2] = char(in[i + 2]);
                o[3] = char(in[i + 3]);
                o += 4;
                i += 4;
                continue;
            }
        }
        const char16_t c = in[i];
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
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
