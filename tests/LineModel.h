#pragma once

// The rules of scenario and ball-list files restated byte by byte, as plainly
// as they can be put, for the tests and the fuzz targets to judge by. Nothing
// here comes from the code under test.
#include <QByteArray>
#include <QList>

// A file's lines: a line ends at CR LF or at a CR that no LF follows; a lone
// LF is an ordinary character; a terminator at the very end starts no
// further line.
inline QList<QByteArray> modelLines(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    QByteArray current;
    bool open = false; // something follows the last terminator
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            lines.append(current);
            current.clear();
            open = false;
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            current += bytes[i];
            open = true;
        }
    }
    if (open)
        lines.append(current);
    return lines;
}

// One line appended to a levels text: an empty text becomes the line, any
// other text gets CR LF and the line.
inline void modelAppend(QByteArray &levels, const QByteArray &line)
{
    if (levels.isEmpty())
        levels = line;
    else
        levels += "\r\n" + line;
}

// What a Load of a file of these lines (three at least) gives, as bytes: the
// three option lines, the later lines appended one by one to an empty levels
// text, and the last line read.
struct ModelScenario
{
    QByteArray title;
    QByteArray startingLives;
    QByteArray bonusLives;
    QByteArray levels;
    QByteArray lastLine;
};

inline ModelScenario modelLoad(const QList<QByteArray> &lines)
{
    ModelScenario loaded { lines[0], lines[1], lines[2], {}, lines.last() };
    for (qsizetype i = 3; i < lines.size(); ++i)
        modelAppend(loaded.levels, lines[i]);
    return loaded;
}

// What a Build of that writes: each text followed by CR LF.
inline QByteArray modelBuild(const ModelScenario &scenario)
{
    return scenario.title + "\r\n" + scenario.startingLives + "\r\n" + scenario.bonusLives
            + "\r\n" + scenario.levels + "\r\n";
}
