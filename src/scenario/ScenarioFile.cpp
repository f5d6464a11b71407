#include "ScenarioFile.h"

#include "FileAccess.h"
#include "TextCodec.h"

#include <QCoreApplication>

#include <new>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ScenarioFile", text);
}

QString noScenarioFile()
{
    return tr("No scenario file is chosen: the file name is empty.");
}

QString lineCount(qsizetype count)
{
    return count == 1 ? tr("1 line") : tr("%1 lines").arg(count);
}

struct CharacterName
{
    char32_t codePoint;
    const char *name;
};

// The characters that show as nothing, or lean on their neighbour, and that
// a user may well meet in pasted text.
constexpr CharacterName characterNames[] = {
    { 0x0300, "COMBINING GRAVE ACCENT" },
    { 0x0301, "COMBINING ACUTE ACCENT" },
    { 0x0302, "COMBINING CIRCUMFLEX ACCENT" },
    { 0x0303, "COMBINING TILDE" },
    { 0x0308, "COMBINING DIAERESIS" },
    { 0x030A, "COMBINING RING ABOVE" },
    { 0x0327, "COMBINING CEDILLA" },
    { 0x034F, "COMBINING GRAPHEME JOINER" },
    { 0x061C, "ARABIC LETTER MARK" },
    { 0x115F, "HANGUL CHOSEONG FILLER" },
    { 0x1160, "HANGUL JUNGSEONG FILLER" },
    { 0x180E, "MONGOLIAN VOWEL SEPARATOR" },
    { 0x2000, "EN QUAD" },
    { 0x2001, "EM QUAD" },
    { 0x2002, "EN SPACE" },
    { 0x2003, "EM SPACE" },
    { 0x2004, "THREE-PER-EM SPACE" },
    { 0x2005, "FOUR-PER-EM SPACE" },
    { 0x2006, "SIX-PER-EM SPACE" },
    { 0x2007, "FIGURE SPACE" },
    { 0x2008, "PUNCTUATION SPACE" },
    { 0x2009, "THIN SPACE" },
    { 0x200A, "HAIR SPACE" },
    { 0x200B, "ZERO WIDTH SPACE" },
    { 0x200C, "ZERO WIDTH NON-JOINER" },
    { 0x200D, "ZERO WIDTH JOINER" },
    { 0x200E, "LEFT-TO-RIGHT MARK" },
    { 0x200F, "RIGHT-TO-LEFT MARK" },
    { 0x2028, "LINE SEPARATOR" },
    { 0x2029, "PARAGRAPH SEPARATOR" },
    { 0x202A, "LEFT-TO-RIGHT EMBEDDING" },
    { 0x202B, "RIGHT-TO-LEFT EMBEDDING" },
    { 0x202C, "POP DIRECTIONAL FORMATTING" },
    { 0x202D, "LEFT-TO-RIGHT OVERRIDE" },
    { 0x202E, "RIGHT-TO-LEFT OVERRIDE" },
    { 0x202F, "NARROW NO-BREAK SPACE" },
    { 0x205F, "MEDIUM MATHEMATICAL SPACE" },
    { 0x2060, "WORD JOINER" },
    { 0x2061, "FUNCTION APPLICATION" },
    { 0x2062, "INVISIBLE TIMES" },
    { 0x2063, "INVISIBLE SEPARATOR" },
    { 0x2064, "INVISIBLE PLUS" },
    { 0x2066, "LEFT-TO-RIGHT ISOLATE" },
    { 0x2067, "RIGHT-TO-LEFT ISOLATE" },
    { 0x2068, "FIRST STRONG ISOLATE" },
    { 0x2069, "POP DIRECTIONAL ISOLATE" },
    { 0x20E3, "COMBINING ENCLOSING KEYCAP" },
    { 0x2800, "BRAILLE PATTERN BLANK" },
    { 0x3000, "IDEOGRAPHIC SPACE" },
    { 0x3164, "HANGUL FILLER" },
    { 0xFE0E, "VARIATION SELECTOR-15" },
    { 0xFE0F, "VARIATION SELECTOR-16" },
    { 0xFEFF, "ZERO WIDTH NO-BREAK SPACE" },
    { 0xFFA0, "HALFWIDTH HANGUL FILLER" },
    { 0xFFFC, "OBJECT REPLACEMENT CHARACTER" },
    { 0xE0001, "LANGUAGE TAG" },
};

const char *nameOf(char32_t codePoint)
{
    for (const CharacterName &entry : characterNames) {
        if (entry.codePoint == codePoint)
            return entry.name;
    }
    return nullptr;
}

// What kind of character one is that shows no mark of its own (or only on
// its neighbour), by its category; null for one that does. The one list of
// such categories: it decides both whether a character is quoted and how it
// is named.
const char *invisibleKind(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return QT_TRANSLATE_NOOP("ScenarioFile", "a combining mark");
    case QChar::Separator_Space:
        return QT_TRANSLATE_NOOP("ScenarioFile", "a space");
    case QChar::Other_Control:
        return QT_TRANSLATE_NOOP("ScenarioFile", "a control character");
    case QChar::Other_Surrogate:
        return QT_TRANSLATE_NOOP("ScenarioFile", "half of a surrogate pair");
    case QChar::Other_PrivateUse:
        return QT_TRANSLATE_NOOP("ScenarioFile", "a private-use character");
    case QChar::Other_NotAssigned:
        return QT_TRANSLATE_NOOP("ScenarioFile", "an unassigned code point");
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Format:
        return QT_TRANSLATE_NOOP("ScenarioFile", "an invisible character");
    default:
        return nullptr;
    }
}

// A character that draws a mark of its own, on its own: it can stand in the
// message between quotation marks.
bool isVisible(char32_t codePoint)
{
    return !nameOf(codePoint) && !invisibleKind(codePoint);
}

QString kindOf(char32_t codePoint)
{
    const char *kind = invisibleKind(codePoint);
    return tr(kind ? kind : QT_TRANSLATE_NOOP("ScenarioFile", "an invisible character"));
}

// How a refusal names the character. One that shows is quoted inside a first
// strong isolate, so that a right-to-left character cannot turn the message
// round; one that shows as nothing, or only on its neighbour, goes by its
// code and name alone.
QString describe(char32_t codePoint)
{
    const QString code = TextCodec::codePointName(codePoint);
    if (isVisible(codePoint)) {
        return tr("the character \u201C\u2068%1\u2069\u201D (%2)")
                .arg(QString::fromUcs4(&codePoint, 1), code);
    }
    if (const char *name = nameOf(codePoint))
        return tr("the character %1 %2").arg(code, QLatin1StringView(name));
    if (codePoint >= 0xFE00 && codePoint <= 0xFE0F)
        return tr("the character %1 VARIATION SELECTOR-%2").arg(code).arg(codePoint - 0xFE00 + 1);
    if (codePoint >= 0xE0100 && codePoint <= 0xE01EF)
        return tr("the character %1 VARIATION SELECTOR-%2").arg(code).arg(codePoint - 0xE0100 + 17);
    return tr("the character %1 (%2)").arg(code, kindOf(codePoint));
}

QString refusal(const QString &label, qsizetype line, char32_t codePoint)
{
    return tr("The %1, line %2, holds %3, which a scenario file cannot store (it is "
              "Windows-1252 text). Nothing was written.")
            .arg(label)
            .arg(line)
            .arg(describe(codePoint));
}

bool encodePart(QStringView text, const QString &label, QByteArray &out, QString *error)
{
    TextCodec::Unencodable bad;
    if (TextCodec::encodeAppend(text, out, &bad))
        return true;
    // Lines as the boxes show them: only CR LF breaks a line there; a lone CR
    // or LF is a character within its line.
    const qsizetype line = text.first(bad.position).count(u"\r\n") + 1;
    *error = refusal(label, line, bad.codePoint);
    return false;
}

// What a command that ran out of memory says; the state it was given stays
// as it was (the reader builds into a state of its own).
QString outOfMemory(const QString &lead, const QString &path)
{
    return lead.arg(FileAccess::quotedPath(path))
            + tr("there is not enough memory for it. Nothing was changed.");
}

bool holdsLoneLf(const QByteArray &bytes)
{
    for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1)) {
        if (i == 0 || bytes.at(i - 1) != '\r')
            return true;
    }
    return false;
}

} // namespace

QStringList splitLines(QStringView text)
{
    QStringList lines;
    const auto *units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype start = 0; start < size;) {
        const TextCodec::LineEnd line = TextCodec::lineEndFrom(units, size, start);
        lines.append(text.sliced(start, line.end - start).toString());
        start = line.next;
    }
    return lines;
}

namespace {

// The option lines, each with its line end.
bool encodeOptions(const ScenarioState &state, QByteArray &bytes, QString *error)
{
    const std::pair<const QString *, const char *> parts[] = {
        { &state.title, QT_TRANSLATE_NOOP("ScenarioFile", "title") },
        { &state.startingLives, QT_TRANSLATE_NOOP("ScenarioFile", "starting lives") },
        { &state.bonusLives, QT_TRANSLATE_NOOP("ScenarioFile", "bonus lives") },
    };
    qsizetype size = 0;
    for (const auto &part : parts)
        size += part.first->size() + 2;
    bytes.reserve(bytes.size() + size);
    for (const auto &part : parts) {
        if (!encodePart(*part.first, tr(part.second), bytes, error))
            return false;
        bytes += "\r\n";
    }
    return true;
}

} // namespace

bool buildScenario(const ScenarioState &state, const QString &path, const LevelsSource &levels,
                   QString *error)
{
    if (path.isEmpty()) {
        *error = noScenarioFile();
        return false;
    }
    try {
        // Refused text leaves the file untouched.
        QByteArray options;
        if (!encodeOptions(state, options, error))
            return false;
        LevelsSource::Refusal refused;
        const qint64 levelsSize = levels.encodedSize(&refused);
        if (levelsSize < 0) {
            *error = refusal(tr("levels text"), refused.line, refused.codePoint);
            return false;
        }
        const auto produce = [&](const FileAccess::ContentSink &sink, QString *) {
            return sink(options.constData(), options.size()) && levels.write(sink)
                    && sink("\r\n", 2);
        };
        return FileAccess::replaceFile(path, options.size() + levelsSize + 2, produce, error);
    } catch (const std::bad_alloc &) {
        *error = outOfMemory(tr("Cannot write %1: "), path);
        return false;
    }
}

namespace {

QString decoded(const char *bytes, qsizetype start, qsizetype end)
{
    QString text(end - start, Qt::Uninitialized);
    TextCodec::decodeInto(bytes + start, end - start, text.data());
    return text;
}

// The option lines decoded into state, and where the levels text stands in
// the bytes (state.levels stays empty).
bool parseScenario(const QByteArray &bytes, ScenarioState &state, QString *lastLine,
                   qsizetype *levelsStart, qsizetype *levelsEnd, QString *error)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype starts[3] {};
    qsizetype ends[3] {};
    qsizetype next = 0;
    int lines = 0;
    for (; lines < 3 && next < size; ++lines) {
        starts[lines] = next;
        const TextCodec::LineEnd line = TextCodec::lineEndFrom(data, size, next);
        ends[lines] = line.end;
        next = line.next;
    }
    if (lines < 3) {
        const QString count = lineCount(lines);
        if (holdsLoneLf(bytes))
            *error = tr("it holds only %1, because its lines end in LF alone; scenario files "
                        "need CR LF line ends.").arg(count);
        else
            *error = tr("it holds only %1; a scenario file needs at least three: the title, "
                        "the starting lives and the bonus lives.").arg(count);
        return false;
    }

    ScenarioState loaded;
    loaded.title = decoded(data, starts[0], ends[0]);
    loaded.startingLives = decoded(data, starts[1], ends[1]);
    loaded.bonusLives = decoded(data, starts[2], ends[2]);
    *levelsStart = *levelsEnd = size;
    if (next == size) {
        // Three lines: nothing more is read.
        *lastLine = loaded.bonusLives;
    } else {
        const qsizetype lastEnd = TextCodec::lastLineEnd(data, size);
        *lastLine = decoded(data, TextCodec::lineStartBefore(data, size, next, lastEnd), lastEnd);
        // The levels text is what appendLine() makes of the lines one by one,
        // so the empty lines that come first add nothing to it.
        qsizetype from = next;
        while (from < lastEnd && separatorBefore(true).empty()) {
            const TextCodec::LineEnd line = TextCodec::lineEndFrom(data, size, from);
            if (line.end != from)
                break;
            from = line.next;
        }
        if (from < lastEnd) {
            *levelsStart = from;
            *levelsEnd = lastEnd;
        }
    }
    state = std::move(loaded);
    return true;
}

} // namespace

bool readTextLines(const QString &path, QStringList *lines, QString *error)
{
    if (path.isEmpty()) {
        *error = tr("No file was chosen: the file name is empty.");
        return false;
    }
    try {
        const std::optional<QByteArray> bytes = FileAccess::readFile(path, error);
        if (!bytes)
            return false;
        *lines = splitLines(TextCodec::decode(*bytes));
        return true;
    } catch (const std::bad_alloc &) {
        *error = outOfMemory(tr("Cannot read %1: "), path);
        return false;
    }
}

bool loadScenario(const QString &path, ScenarioState &state, ScenarioBytes &levels,
                  QString *lastLine, QString *error)
{
    if (path.isEmpty()) {
        *error = noScenarioFile();
        return false;
    }
    try {
        std::optional<QByteArray> bytes = FileAccess::readFile(path, error);
        if (!bytes)
            return false;
        QString reason;
        ScenarioBytes loaded;
        if (!parseScenario(*bytes, state, lastLine, &loaded.levelsStart, &loaded.levelsEnd,
                           &reason)) {
            *error = tr("Cannot load %1: %2").arg(FileAccess::quotedPath(path), reason);
            return false;
        }
        loaded.bytes = std::move(*bytes);
        levels = std::move(loaded);
        return true;
    } catch (const std::bad_alloc &) {
        *error = outOfMemory(tr("Cannot load %1: "), path);
        return false;
    }
}
