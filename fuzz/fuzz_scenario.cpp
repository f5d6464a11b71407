// Load and Build, by the road the program takes (ScenarioRoad.h), on any
// bytes. Load then Build must give the same bytes back whenever the file
// allows it (CR LF throughout, a final CR LF, a non-empty fourth line); any
// other input must load as the line rule says or be refused without touching
// the state, never crash. The rule is the tests' model (LineModel.h), kept
// apart from the code under test.
#include "LineModel.h"
#include "ScenarioRoad.h"
#include "TestFiles.h"
#include "TextCodec.h"

#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Every CR is followed by LF, the file ends in CR LF, and its fourth line
// (lone LFs are ordinary characters) is not empty.
bool comesBackByteForByte(const QByteArray &bytes)
{
    if (!bytes.endsWith("\r\n"))
        return false;
    int line = 1;
    qsizetype lineStart = 0;
    bool fourthNonEmpty = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r')
            continue;
        if (i + 1 >= bytes.size() || bytes[i + 1] != '\n')
            return false;
        if (line == 4)
            fourthNonEmpty = i > lineStart;
        ++line;
        lineStart = i + 2;
        ++i;
    }
    return fourthNonEmpty;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The files of every run, in memory where the system offers a folder there:
// each Build syncs its file.
const QTemporaryDir &folder()
{
    static const QTemporaryDir dir(inMemoryFolder(u"fuzz_scenario"_s));
    check(dir.isValid());
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString in = folder().filePath(u"in.obx"_s);
    const QString out = folder().filePath(u"out.obx"_s);
    check(putFile(in, bytes));

    ScenarioState before;
    before.levels = QStringLiteral("L typed");
    ScenarioState state = before;
    QString last = QStringLiteral("untouched");
    QString error;
    const QList<QByteArray> lines = modelLines(bytes);
    if (!loadThroughBox(in, state, &last, &error)) {
        check(state == before);
        check(last == QStringLiteral("untouched"));
        check(!error.isEmpty());
        check(lines.size() < 3);
        return 0;
    }
    check(lines.size() >= 3);
    // The state as loaded, in the file's own bytes: every byte has a
    // character and back, so the texts must encode to what the model reads.
    const ModelScenario model = modelLoad(lines);
    check(TextCodec::encode(state.title) == model.title);
    check(TextCodec::encode(state.startingLives) == model.startingLives);
    check(TextCodec::encode(state.bonusLives) == model.bonusLives);
    check(TextCodec::encode(state.levels) == model.levels);
    check(TextCodec::encode(last) == model.lastLine);

    // Whatever was read can be written: every byte has a character.
    check(buildThroughBox(state, out, &error));
    const QByteArray rebuilt = fileBytes(out);
    check(rebuilt == modelBuild(model));
    if (comesBackByteForByte(bytes))
        check(rebuilt == bytes);
    return 0;
}
