// The scenario reader and writer on any bytes. Load then Build must give the
// same bytes back whenever the file allows it (CR LF throughout, a final
// CR LF, a non-empty fourth line); any other input must load as the line
// rule says or be refused without touching the state, never crash.
#include "ScenarioFile.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);

    ScenarioState before;
    before.levels = QStringLiteral("L typed");
    ScenarioState state = before;
    QString last = QStringLiteral("untouched");
    QString error;
    if (!readScenario(source, state, &last, &error)) {
        check(state == before);
        check(last == QStringLiteral("untouched"));
        check(!error.isEmpty());
        check(splitLines(QString::fromLatin1(bytes)).size() < 3);
        return 0;
    }
    QByteArray rebuilt;
    QBuffer target(&rebuilt);
    target.open(QIODevice::WriteOnly);
    // Whatever was read can be written: every byte has a character.
    check(writeScenario(state, target, &error));
    if (comesBackByteForByte(bytes))
        check(rebuilt == bytes);
    return 0;
}
