#pragma once

// Load and Build as the main window does them, less the window: the option
// lines through loadScenario(), the levels text piece by piece from the
// file's bytes into the levels box's UTF-8 (BoxText) as the file is read,
// and from that through a LevelsSource into buildScenario(). The tests, the
// fuzz target and the benchmarks judge the core by this road, the only one
// the program takes.
#include "BoxText.h"
#include "ScenarioFile.h"
#include "TextCodec.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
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

// A file's levels text going into the box's UTF-8 while Load reads it, as
// LevelsBox::FileText takes it.
class BoxTextFile final : public LevelsSink
{
public:
    bool begin(qint64 size) override
    {
        m_utf8.reserve(qsizetype(size));
        return true;
    }
    bool add(const char *bytes, qsizetype size) override
    {
        constexpr qsizetype room = 64 * 1024;
        qsizetype done = 0;
        while (done < size) {
            const qsizetype at = m_utf8.size();
            if (m_utf8.capacity() < at + room)
                m_utf8.reserve(std::max(2 * m_utf8.capacity(), at + room));
            m_utf8.resize(at + room);
            const qsizetype n = BoxText::levelsUtf8(bytes, size, &done, m_utf8.data() + at, room);
            m_utf8.resize(at + n);
        }
        return true;
    }
    BoxTextLevels levels() && { return BoxTextLevels(std::move(m_utf8)); }

private:
    QByteArray m_utf8;
};

// Load as the window does it, into a state that then holds the levels text
// as the box gives it back. A failure leaves state as it was.
[[nodiscard]] inline bool loadThroughBox(const QString &path, ScenarioState &state,
                                         QString *lastLine, QString *error)
{
    ScenarioState loaded;
    BoxTextFile file;
    if (!loadScenario(path, loaded, file, lastLine, error))
        return false;
    loaded.levels = std::move(file).levels().value();
    state = std::move(loaded);
    return true;
}

// Build as the window does it, with state.levels in the levels box.
[[nodiscard]] inline bool buildThroughBox(const ScenarioState &state, const QString &path,
                                          QString *error)
{
    return buildScenario(state, path, BoxTextLevels::ofValue(state.levels), error);
}
