#include "ScenarioFile.h"

#include "FileAccess.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QFile>

#include <cstring>
#include <tuple>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ScenarioFile", text);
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

// A character that draws a mark of its own, on its own: it can stand in the
// message between quotation marks.
bool isVisible(char32_t codePoint)
{
    if (nameOf(codePoint))
        return false;
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
        return false;
    default:
        return true;
    }
}

QString kindOf(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return tr("a combining mark");
    case QChar::Separator_Space:
        return tr("a space");
    case QChar::Other_Control:
        return tr("a control character");
    case QChar::Other_Surrogate:
        return tr("half of a surrogate pair");
    case QChar::Other_PrivateUse:
        return tr("a private-use character");
    case QChar::Other_NotAssigned:
        return tr("an unassigned code point");
    default:
        return tr("an invisible character");
    }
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

// A file write can take part of the data without an error (a full disk, a
// file-size limit); writing the rest again either goes on or gets the reason.
bool writeAll(QIODevice &device, const QByteArray &bytes, QString *error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = device.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            *error = device.errorString();
            return false;
        }
        done += written;
    }
    return true;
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
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] != u'\r')
            continue;
        lines.append(text.sliced(start, i - start).toString());
        if (i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.sliced(start).toString());
    return lines;
}

namespace {

// The option lines, and the levels text unless it comes from elsewhere, with
// their line ends.
bool encodeParts(const ScenarioState &state, bool withLevels, QByteArray &bytes, QString *error)
{
    const std::pair<const QString *, const char *> parts[] = {
        { &state.title, QT_TRANSLATE_NOOP("ScenarioFile", "title") },
        { &state.startingLives, QT_TRANSLATE_NOOP("ScenarioFile", "starting lives") },
        { &state.bonusLives, QT_TRANSLATE_NOOP("ScenarioFile", "bonus lives") },
        { &state.levels, QT_TRANSLATE_NOOP("ScenarioFile", "levels text") },
    };
    const qsizetype count = withLevels ? 4 : 3;
    qsizetype size = 0;
    for (qsizetype i = 0; i < count; ++i)
        size += parts[i].first->size() + 2;
    bytes.reserve(bytes.size() + size);
    for (qsizetype i = 0; i < count; ++i) {
        if (!encodePart(*parts[i].first, tr(parts[i].second), bytes, error))
            return false;
        bytes += "\r\n";
    }
    return true;
}

} // namespace

bool encodeScenario(const ScenarioState &state, QByteArray &bytes, QString *error)
{
    return encodeParts(state, true, bytes, error);
}

bool writeScenario(const ScenarioState &state, QIODevice &device, QString *error)
{
    QByteArray bytes;
    return encodeScenario(state, bytes, error) && writeAll(device, bytes, error);
}

bool buildScenario(const ScenarioState &state, const QString &path, QString *error,
                   const LevelsSource *levels)
{
    if (path.isEmpty()) {
        *error = tr("No scenario file is chosen: the file name is empty.");
        return false;
    }
    // Refused text leaves the file untouched.
    QByteArray bytes;
    if (!encodeParts(state, !levels, bytes, error))
        return false;
    if (!levels)
        return FileAccess::replaceFile(path, bytes, error);
    LevelsSource::Refusal refused;
    const qint64 levelsSize = levels->encodedSize(&refused);
    if (levelsSize < 0) {
        *error = refusal(tr("levels text"), refused.line, refused.codePoint);
        return false;
    }
    const auto produce = [&](const FileAccess::ContentSink &sink, QString *) {
        return sink(bytes.constData(), bytes.size()) && levels->write(sink) && sink("\r\n", 2);
    };
    return FileAccess::replaceFile(path, bytes.size() + levelsSize + 2, produce, error);
}

bool readScenario(QIODevice &device, ScenarioState &state, QString *lastLine, QString *error)
{
    QByteArray bytes = device.readAll();
    if (const auto *file = qobject_cast<QFileDevice *>(&device);
        file && file->error() != QFileDevice::NoError) {
        *error = file->errorString();
        return false;
    }
    return readScenario(std::move(bytes), state, lastLine, error);
}

namespace {

// The file's lines as places in its bytes, found without splitting it: a
// line ends at CR LF or at a lone CR, so only the CRs need to be visited.
class LineScan
{
public:
    explicit LineScan(const QByteArray &bytes)
        : m_data(bytes.constData())
        , m_size(bytes.size())
    {
    }

    // Where the line starting at start ends, and where the next one starts.
    std::pair<qsizetype, qsizetype> line(qsizetype start) const
    {
        const qsizetype end = nextCr(start);
        if (end == m_size)
            return { end, end };
        return { end, end + (end + 1 < m_size && m_data[end + 1] == '\n' ? 2 : 1) };
    }

    qsizetype nextCr(qsizetype from) const
    {
        const void *cr = std::memchr(m_data + from, '\r', size_t(m_size - from));
        return cr ? static_cast<const char *>(cr) - m_data : m_size;
    }

    // The end of the file's last line: before a final CR LF or CR.
    qsizetype lastEnd() const
    {
        if (m_size >= 2 && m_data[m_size - 2] == '\r' && m_data[m_size - 1] == '\n')
            return m_size - 2;
        if (m_size >= 1 && m_data[m_size - 1] == '\r')
            return m_size - 1;
        return m_size;
    }

    // The start of the last line that ends at end, looking no further back than from.
    qsizetype lineStartBefore(qsizetype from, qsizetype end) const
    {
        for (qsizetype i = end; i > from; --i) {
            if (m_data[i - 1] == '\r')
                return i < end && m_data[i] == '\n' ? i + 1 : i;
        }
        return from;
    }

    QString decode(qsizetype start, qsizetype end) const
    {
        QString text(end - start, Qt::Uninitialized);
        TextCodec::decodeInto(m_data + start, end - start, text.data());
        return text;
    }

    // The lines between start and end joined by CR LF: a lone CR becomes CR LF.
    // One pass: the text grows only when a lone CR turns up.
    QString decodeJoined(qsizetype start, qsizetype end) const
    {
        QString text(end - start, Qt::Uninitialized);
        qsizetype done = 0;
        for (qsizetype from = start; from < end;) {
            const qsizetype n =
                    TextCodec::decodeToLoneCr(m_data + from, end - from, text.data() + done);
            done += n;
            from += n;
            if (text.at(done - 1) == u'\r') {
                text.resize(text.size() + 1);
                text[done++] = QLatin1Char('\n');
            }
        }
        return text;
    }

private:
    const char *m_data;
    qsizetype m_size;
};

} // namespace

namespace {

// The option lines decoded into state, and where the levels text stands in
// the bytes (state.levels stays empty).
bool parseScenario(const QByteArray &bytes, ScenarioState &state, QString *lastLine,
                   qsizetype *levelsStart, qsizetype *levelsEnd, QString *error)
{
    const LineScan scan(bytes);
    const qsizetype size = bytes.size();
    qsizetype starts[3] {};
    qsizetype ends[3] {};
    qsizetype next = 0;
    int lines = 0;
    for (; lines < 3 && next < size; ++lines) {
        starts[lines] = next;
        std::tie(ends[lines], next) = scan.line(next);
    }
    if (lines < 3) {
        if (holdsLoneLf(bytes))
            *error = tr("it holds only %1, because its lines end in LF alone; scenario files "
                        "need CR LF line ends.").arg(lineCount(lines));
        else
            *error = tr("it holds only %1; a scenario file needs at least three: the title, "
                        "the starting lives and the bonus lives.").arg(lineCount(lines));
        return false;
    }

    ScenarioState loaded;
    loaded.title = scan.decode(starts[0], ends[0]);
    loaded.startingLives = scan.decode(starts[1], ends[1]);
    loaded.bonusLives = scan.decode(starts[2], ends[2]);
    *levelsStart = *levelsEnd = size;
    if (next == size) {
        // Three lines: nothing more is read.
        *lastLine = loaded.bonusLives;
    } else {
        // appendLine() lets an empty line replace an empty levels text, so
        // empty lines right after line 3 are lost; a final terminator ends
        // the last line and starts none.
        const qsizetype lastEnd = scan.lastEnd();
        *lastLine = scan.decode(scan.lineStartBefore(next, lastEnd), lastEnd);
        qsizetype levelsFrom = next;
        while (levelsFrom < lastEnd && bytes.at(levelsFrom) == '\r')
            levelsFrom = scan.line(levelsFrom).second;
        if (levelsFrom < lastEnd) {
            *levelsStart = levelsFrom;
            *levelsEnd = lastEnd;
        }
    }
    state = std::move(loaded);
    return true;
}

} // namespace

bool readScenario(QByteArray bytes, ScenarioState &state, QString *lastLine, QString *error)
{
    ScenarioState loaded;
    qsizetype start = 0;
    qsizetype end = 0;
    if (!parseScenario(bytes, loaded, lastLine, &start, &end, error))
        return false;
    if (start < end)
        loaded.levels = LineScan(bytes).decodeJoined(start, end);
    bytes = QByteArray(); // gone before the caller builds anything from the text
    state = std::move(loaded);
    return true;
}

bool readTextLines(const QString &path, QStringList *lines, QString *error)
{
    if (path.isEmpty()) {
        *error = tr("No file was chosen: the file name is empty.");
        return false;
    }
    const std::optional<QByteArray> bytes = FileAccess::readFile(path, error);
    if (!bytes)
        return false;
    *lines = splitLines(TextCodec::decode(*bytes));
    return true;
}

bool loadScenario(const QString &path, ScenarioState &state, QString *lastLine, QString *error)
{
    if (path.isEmpty()) {
        *error = tr("No scenario file is chosen: the file name is empty.");
        return false;
    }
    std::optional<QByteArray> bytes = FileAccess::readFile(path, error);
    if (!bytes)
        return false;
    // The bytes move into the reader, which frees them once decoded.
    QString reason;
    if (!readScenario(std::move(*bytes), state, lastLine, &reason)) {
        *error = tr("Cannot load \u201C%1\u201D: %2").arg(FileAccess::nativePath(path), reason);
        return false;
    }
    return true;
}

bool loadScenario(const QString &path, ScenarioState &state, ScenarioBytes &levels,
                  QString *lastLine, QString *error)
{
    if (path.isEmpty()) {
        *error = tr("No scenario file is chosen: the file name is empty.");
        return false;
    }
    std::optional<QByteArray> bytes = FileAccess::readFile(path, error);
    if (!bytes)
        return false;
    QString reason;
    ScenarioBytes loaded;
    if (!parseScenario(*bytes, state, lastLine, &loaded.levelsStart, &loaded.levelsEnd,
                       &reason)) {
        *error = tr("Cannot load \u201C%1\u201D: %2").arg(FileAccess::nativePath(path), reason);
        return false;
    }
    loaded.bytes = std::move(*bytes);
    levels = std::move(loaded);
    return true;
}
