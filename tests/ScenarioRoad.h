#pragma once

// Load and Build as the main window does them, less the window: the option
// lines through loadScenario(), the levels text from the file's bytes into
// the levels box's UTF-8 (BoxText) and from that through a LevelsSource into
// buildScenario(). The tests and the fuzz target judge the core by this road,
// the only one the program takes.
#include "BoxText.h"
#include "ScenarioFile.h"
#include "TextCodec.h"

#include <QByteArray>
#include <QString>

#include <utility>

// A levels text held as the levels box holds it, UTF-8 box text with CR LF
// line breaks, and read by Build as the box is.
class BoxTextLevels final : public LevelsSource
{
public:
    explicit BoxTextLevels(QByteArray utf8) : m_utf8(std::move(utf8)) { }

    // A value as the box shows it (LevelsBox::setValue()).
    static BoxTextLevels ofValue(const QString &levels)
    {
        return BoxTextLevels(BoxText::toLevelsBox(levels).toUtf8());
    }
    // A file's levels bytes as Load puts them into the box.
    static BoxTextLevels ofFile(const char *bytes, qsizetype size)
    {
        // Room for one character more: a piece ends where the next character
        // might not fit, as the box's pieces do.
        QByteArray utf8(BoxText::levelsUtf8Size(bytes, size) + 3, Qt::Uninitialized);
        qsizetype done = 0;
        qsizetype written = 0;
        while (done < size)
            written += BoxText::levelsUtf8(bytes, size, &done, utf8.data() + written,
                                           utf8.size() - written);
        utf8.truncate(written);
        return BoxTextLevels(std::move(utf8));
    }

    const QByteArray &utf8() const { return m_utf8; }
    // The text as the box gives it back (LevelsBox::value()).
    QString value() const { return BoxText::fromBox(QString::fromUtf8(m_utf8)); }

    qint64 encodedSize(Refusal *refusal) const override
    {
        TextCodec::Unencodable bad;
        const qint64 encoded =
                TextCodec::encodedHeldUtf8Size(m_utf8.constData(), m_utf8.size(), &bad);
        if (encoded < 0 && refusal) {
            // The box's lines: CR LF is its only line break.
            refusal->line = m_utf8.first(bad.position).count("\r\n") + 1;
            refusal->codePoint = bad.codePoint;
        }
        return encoded;
    }
    bool write(const FileAccess::ContentSink &sink) const override
    {
        return TextCodec::encodeHeldUtf8(m_utf8.constData(), m_utf8.size(), sink);
    }

private:

    QByteArray m_utf8;
};

// Load as the window does it, into a state that then holds the levels text
// as the box gives it back. A failure leaves state as it was.
[[nodiscard]] inline bool loadThroughBox(const QString &path, ScenarioState &state,
                                         QString *lastLine, QString *error)
{
    ScenarioState loaded;
    ScenarioBytes file;
    if (!loadScenario(path, loaded, file, lastLine, error))
        return false;
    loaded.levels = BoxTextLevels::ofFile(file.bytes.constData() + file.levelsStart,
                                          file.levelsEnd - file.levelsStart)
                            .value();
    state = std::move(loaded);
    return true;
}

// Build as the window does it, with state.levels in the levels box.
[[nodiscard]] inline bool buildThroughBox(const ScenarioState &state, const QString &path,
                                          QString *error)
{
    return buildScenario(state, path, BoxTextLevels::ofValue(state.levels), error);
}
