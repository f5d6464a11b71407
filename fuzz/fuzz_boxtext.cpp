// The mappings between the texts of a scenario and what the boxes show,
// through the public functions only. Every text a file can hold comes back
// from its box unchanged; anything a user can type or paste maps without
// crashing.
#include "BoxText.h"
#include "TextCodec.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // As a file's text.
    const QString value = TextCodec::decode(bytes);
    check(BoxText::fromLineBox(BoxText::toLineBox(value)) == value);
    // A text document keeps each line of the shown text as a paragraph; its
    // raw text separates them with U+2029.
    QString raw = BoxText::toLevelsDocument(value);
    raw.replace(u'\n', QChar::ParagraphSeparator);
    check(BoxText::fromLevelsDocument(raw) == value);

    // As anything typed or pasted: any UTF-16, unpaired surrogates included.
    const QString typed(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
    const QString flat = BoxText::flattenLineBreaks(typed);
    check(!flat.contains(u'\r') && !flat.contains(u'\n') && !flat.contains(QChar::LineSeparator)
          && !flat.contains(QChar::ParagraphSeparator));
    check(flat.size() <= typed.size());
    (void)BoxText::fromLineBox(typed);
    (void)BoxText::toLineBox(typed);
    (void)BoxText::fromLevelsDocument(typed);
    (void)BoxText::toLevelsDocument(typed);
    return 0;
}
