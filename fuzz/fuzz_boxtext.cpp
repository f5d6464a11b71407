// The mappings between the texts of a scenario and what the boxes show,
// through the public functions only. Every text a file can hold comes back
// from its box unchanged, as text and as the file's bytes; anything a user can
// type or paste maps without crashing and without a line break.
#include "BoxText.h"
#include "TextCodec.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // As a file's text, in a one-line box.
    const QString value = TextCodec::decode(bytes);
    BoxText::Positions lineControls;
    const QString shown = BoxText::toLineBox(value, &lineControls);
    check(shown.size() == value.size());
    check(std::is_sorted(lineControls.cbegin(), lineControls.cend()));
    check(BoxText::fromLineBox(shown, lineControls) == value);

    // In the levels box: the document makes each CR LF one paragraph break,
    // which its raw text holds as U+2029.
    QString document = value;
    BoxText::Positions controls;
    BoxText::toLevelsDocument(document, &controls);
    check(std::is_sorted(controls.cbegin(), controls.cend()));
    QString raw = document;
    raw.replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator));
    const auto isControl = [&controls](qsizetype at) {
        return std::binary_search(controls.cbegin(), controls.cend(), at);
    };
    check(BoxText::fromLevelsDocument(raw, isControl) == value);
    QByteArray encoded;
    check(BoxText::encodeLevelsDocument(raw, raw.count(QChar::ParagraphSeparator), isControl,
                                        encoded));
    check(encoded == bytes);

    // As anything typed or pasted: any UTF-16, unpaired surrogates included.
    const QString typed(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
    qsizetype cursor = typed.size();
    BoxText::Positions pasted;
    const QString flat = BoxText::intoLineBox(typed, &cursor, &pasted);
    check(std::none_of(flat.cbegin(), flat.cend(), isBreak));
    check(flat.size() <= typed.size());
    check(cursor >= 0 && cursor <= flat.size());
    const auto none = [](qsizetype) { return false; };
    const auto every = [](qsizetype) { return true; };
    (void)BoxText::fromLevelsDocument(typed, none);
    (void)BoxText::fromLevelsDocument(typed, every);
    QByteArray out;
    (void)BoxText::encodeLevelsDocument(typed, 0, every, out);
    QString typedDocument = typed;
    BoxText::toLevelsDocument(typedDocument, &pasted, true);
    return 0;
}
