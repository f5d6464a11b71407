#include "ScenarioFile.h"

#include "FileAccess.h"
#include "LevelRecord.h"
#include "TextCodec.h"

#include <QCoreApplication>

#include <algorithm>
#include <new>
#include <utility>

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
            // The option lines go out with the levels text's first piece, so
            // that the encoder has its memory before the file's first byte
            // changes.
            bool optionsOut = false;
            const FileAccess::ContentSink afterOptions = [&](const char *data, qsizetype n) {
                if (!std::exchange(optionsOut, true) && !sink(options.constData(), options.size()))
                    return false;
                return sink(data, n);
            };
            return levels.write(afterOptions)
                    && (optionsOut || sink(options.constData(), options.size()))
                    && sink("\r\n", 2);
        };
        return FileAccess::replaceFile(path, options.size() + levelsSize + 2, produce, error);
    } catch (const std::bad_alloc &) {
        *error = outOfMemory(tr("Cannot write %1: "), path);
        return false;
    }
}

namespace {

// Reads a scenario file as it arrives (FileAccess::PieceSink): the option
// lines into a state of its own, then the levels text on to a sink, less
// the empty lines that come first (appendLine() would drop them) and the
// terminator that ends the file (it starts no further line). Only the
// option lines and the last line are kept.
class ScenarioReader
{
public:
    explicit ScenarioReader(LevelsSink &levels)
        : m_levels(levels)
    {
    }

    // Takes the next piece as a FileAccess::PieceSink does.
    qsizetype take(const char *data, qsizetype size, qint64 left)
    {
        qsizetype used = 0;
        if (!m_inLevels) {
            const qsizetype before = m_head.size();
            m_head.append(data, size);
            if (!findOptionLines(left == 0) || m_lines < 3)
                return size;
            used = m_headEnd - before;
            m_head.truncate(m_headEnd);
            m_inLevels = true;
            m_afterOptions = size - used + left;
            if (!m_levels.begin(m_afterOptions))
                return m_stopped = true, -1;
        }
        const qsizetype levels = takeLevels(data + used, size - used, left == 0);
        return levels < 0 ? -1 : used + levels;
    }

    // Once the file is read: the option lines, or the reason there are not
    // three of them.
    bool finish(ScenarioState &state, QString *lastLine, QString *reason) const
    {
        if (m_lines < 3) {
            const QString count = lineCount(m_lines);
            if (holdsLoneLf(m_head))
                *reason = tr("it holds only %1, because its lines end in LF alone; scenario "
                             "files need CR LF line ends.").arg(count);
            else
                *reason = tr("it holds only %1; a scenario file needs at least three: the "
                             "title, the starting lives and the bonus lives.").arg(count);
            return false;
        }
        ScenarioState loaded;
        loaded.title = decoded(0);
        loaded.startingLives = decoded(1);
        loaded.bonusLives = decoded(2);
        // Three lines: nothing more is read. Otherwise the last line, which
        // is empty when all that follows the options is empty lines.
        *lastLine = m_afterOptions == 0 ? loaded.bonusLives : TextCodec::decode(m_lastLine);
        state = std::move(loaded);
        return true;
    }

    bool stopped() const { return m_stopped; }

private:
    QString decoded(int line) const
    {
        return TextCodec::decode(m_head.sliced(m_starts[line], m_ends[line] - m_starts[line]));
    }

    // Looks for the three option lines in what has come so far; true once
    // they are there (or the file has ended), with m_headEnd past them. A
    // line whose end has not come yet, or that ends in a CR that may be the
    // start of a CR LF, waits for the next piece.
    bool findOptionLines(bool ended)
    {
        const char *data = m_head.constData();
        const qsizetype size = m_head.size();
        qsizetype next = 0;
        int lines = 0;
        for (; lines < 3 && next < size; ++lines) {
            const TextCodec::LineEnd line = TextCodec::lineEndFrom(data, size, next);
            if (!ended && (line.end == size || (line.next == size && line.next - line.end == 1)))
                return false;
            m_starts[lines] = next;
            m_ends[lines] = line.end;
            next = line.next;
        }
        m_lines = lines;
        m_headEnd = next;
        return lines == 3 || ended;
    }

    // The levels part of a piece to the sink; gives how many bytes it took.
    qsizetype takeLevels(const char *data, qsizetype size, bool last)
    {
        qsizetype from = 0;
        if (size == 0)
            return 0;
        if (!m_levelsStarted) {
            // The empty lines that come first add nothing to the text.
            while (from < size && data[from] == '\r') {
                if (from + 1 == size && !last)
                    return from; // its LF may be the next piece's first byte
                from += TextCodec::terminatorAt(data, size, from);
            }
            if (from == size)
                return size;
            m_levelsStarted = true;
        }
        // A CR at the end waits for the next piece (it may be the start of a
        // CR LF); the file's last terminator is no part of the text.
        qsizetype end = size;
        if (!last && data[size - 1] == '\r')
            end = size - 1;
        else if (last)
            end = from + TextCodec::lastLineEnd(data + from, size - from);
        if (end > from) {
            if (!m_levels.add(data + from, end - from))
                return m_stopped = true, -1;
            keepLastLine(data + from, end - from);
        }
        return last ? size : end;
    }

    // The text after the last terminator in what the sink has had: the last
    // line, once the file has ended. Of a long one only as much as the Add
    // Level window takes from it (prefillFromLine()) is kept: the last line
    // of a file whose lines end in LF alone is the whole file.
    void keepLastLine(const char *text, qsizetype size)
    {
        // The last terminator: looked for back from the end, and before a
        // long last line by memchr() from the front (quick where it finds none).
        qsizetype after = -1;
        const qsizetype near = std::max<qsizetype>(0, size - 4096);
        for (qsizetype i = size; i > near && after < 0; --i) {
            if (const int length = TextCodec::terminatorAt(text, size, i - 1); length != 0)
                after = i - 1 + length;
        }
        if (after < 0 && near > 0) {
            for (qsizetype from = 0;;) {
                const TextCodec::LineEnd line = TextCodec::lineEndFrom(text, size, from);
                if (line.end == size)
                    break;
                after = from = line.next;
            }
        }
        if (after >= 0) {
            m_lastLine = QByteArray(text + after, size - after);
            m_lastLineHeld = false;
            m_lastLineChecked = lastLineKept / 2;
        } else if (!m_lastLineHeld) {
            m_lastLine.append(text, size);
        }
        // Looked at again each time it has doubled, so that keeping a long
        // line costs what reading it does.
        if (!m_lastLineHeld && m_lastLine.size() >= 2 * m_lastLineChecked) {
            m_lastLineHeld = holdsPrefill(m_lastLine);
            m_lastLineChecked = m_lastLine.size();
        }
    }

    // Whether the line holds all that prefillFromLine() reads: its tag and
    // a space, then every value it takes with the comma after it.
    static bool holdsPrefill(QByteArrayView line)
    {
        const qsizetype space = line.indexOf(' ');
        return space >= 0 && line.sliced(space).count(',') >= prefilledFieldCount;
    }

    LevelsSink &m_levels;
    QByteArray m_head; // the option lines, whole only once m_inLevels
    qsizetype m_starts[3] {};
    qsizetype m_ends[3] {};
    int m_lines = 0;
    qsizetype m_headEnd = 0;
    bool m_inLevels = false;
    qint64 m_afterOptions = 0; // bytes of the file after the option lines
    bool m_levelsStarted = false;
    QByteArray m_lastLine;
    // Kept whole up to this size at least.
    static constexpr qsizetype lastLineKept = 64 * 1024;
    bool m_lastLineHeld = false; // as much of it as is read
    qsizetype m_lastLineChecked = lastLineKept / 2;
    bool m_stopped = false;
};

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

bool loadScenario(const QString &path, ScenarioState &state, LevelsSink &levels,
                  QString *lastLine, QString *error)
{
    if (path.isEmpty()) {
        *error = noScenarioFile();
        return false;
    }
    try {
        ScenarioReader reader(levels);
        const auto take = [&reader](const char *data, qsizetype size, qint64 left) {
            return reader.take(data, size, left);
        };
        if (!FileAccess::readFile(path, take, error)) {
            if (reader.stopped())
                *error = outOfMemory(tr("Cannot load %1: "), path);
            return false;
        }
        QString reason;
        QString last;
        if (!reader.finish(state, &last, &reason)) {
            *error = tr("Cannot load %1: %2").arg(FileAccess::quotedPath(path), reason);
            return false;
        }
        *lastLine = std::move(last);
        return true;
    } catch (const std::bad_alloc &) {
        *error = outOfMemory(tr("Cannot load %1: "), path);
        return false;
    }
}
