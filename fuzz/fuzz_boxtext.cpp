// The mapping between a file's characters and the boxes' characters, through
// the public functions only. File -> box -> file is the identity for every
// byte string, in a one-line box and in the levels box (as text and as the
// UTF-8 the levels box holds, converted piece by piece); anything a user can
// type or paste maps without crashing and without a stray line break.
#include "BoxText.h"
#include "TextCodec.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isBreak(QChar c)
{
    return c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// Line breaks of the levels box are CR LF pairs, and nothing else is CR or LF.
bool breaksArePairs(QStringView box)
{
    for (qsizetype i = 0; i < box.size(); ++i) {
        if (box[i] == u'\n' && (i == 0 || box[i - 1] != u'\r'))
            return false;
        if (box[i] == u'\r' && (i + 1 == box.size() || box[i + 1] != u'\n'))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString value = TextCodec::decode(bytes);

    // A one-line box holds no control but Tab.
    const QString line = BoxText::toLineBox(value);
    check(line.size() == value.size());
    check(std::none_of(line.cbegin(), line.cend(), [](QChar c) {
        return c != u'\t' && (c.unicode() < 0x20 || c.unicode() == 0x7F);
    }));
    check(BoxText::fromBox(line) == value);
    check(BoxText::intoLineBox(line) == line); // its own text comes back in unchanged

    // The levels box, as text.
    const QString levels = BoxText::toLevelsBox(value);
    check(breaksArePairs(levels));
    check(BoxText::fromBox(levels) == value);
    check(BoxText::intoLevelsBox(levels) == levels);

    // The levels box from the file's bytes, a lone CR read as CR LF, in
    // pieces of a size the input chooses; and back to bytes the same way.
    const qsizetype room = size > 0 ? 4 + data[0] % 64 : 4;
    const qsizetype utf8Size = BoxText::levelsUtf8Size(bytes.constData(), bytes.size());
    QByteArray utf8;
    std::vector<std::int32_t> given; // the line starts, as a Load hands them to the box
    for (qsizetype done = 0; done < bytes.size();) {
        char piece[80];
        std::int32_t starts[80 / 2 + 1];
        qsizetype lines = -1;
        const qsizetype before = done;
        const qsizetype n = BoxText::levelsUtf8(bytes.constData(), bytes.size(), &done, piece,
                                                room, starts, &lines, std::int32_t(utf8.size()));
        check(n > 0 && n <= room && done > before);
        check(lines >= 0 && lines <= room / 2 + 1);
        given.insert(given.end(), starts, starts + lines);
        utf8.append(piece, n);
    }
    check(utf8.size() == utf8Size);
    std::vector<std::int32_t> expected;
    for (qsizetype at = utf8.indexOf("\r\n"); at >= 0; at = utf8.indexOf("\r\n", at + 2))
        expected.push_back(std::int32_t(at + 2));
    check(given == expected);
    QByteArray joined = bytes;
    joined.replace("\r\n", "\r").replace("\r", "\r\n");
    check(QString::fromUtf8(utf8) == BoxText::toLevelsBox(TextCodec::decode(joined)));
    QByteArray written;
    const auto collect = [&written](const char *piece, qsizetype n) {
        check(n > 0);
        written.append(piece, n);
        return true;
    };
    check(TextCodec::encodeHeldUtf8(utf8.constData(), utf8.size(), collect));
    check(written == joined);

    // As anything typed or pasted: any UTF-16, unpaired surrogates included,
    // and any bytes as the levels box's UTF-8.
    const QString typed(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
    qsizetype cursor = typed.size();
    const QString flat = BoxText::intoLineBox(typed, &cursor);
    check(std::none_of(flat.cbegin(), flat.cend(), isBreak));
    check(flat.size() <= typed.size());
    check(cursor >= 0 && cursor <= flat.size());
    check(breaksArePairs(BoxText::intoLevelsBox(typed)));
    // Text from outside brings characters only: it never holds a box
    // character, which only the boxes' own copies carry.
    const QString outside = BoxText::fromOutside(typed);
    check(std::none_of(outside.cbegin(), outside.cend(),
                       [](QChar c) { return TextCodec::isBoxControl(c.unicode()); }));
    (void)BoxText::toPictures(typed);
    (void)TextCodec::encodeHeldUtf8(bytes.constData(), bytes.size(),
                                    [](const char *, qsizetype) { return true; });
    return 0;
}
