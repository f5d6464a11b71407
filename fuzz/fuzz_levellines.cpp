// What Load hands to the level record and what a ball-list file adds to the
// levels text. The first input byte splits the rest into a levels text and
// a line (or ball-list file).
#include "BallRecord.h"
#include "LineModel.h"
#include "LevelRecord.h"
#include "ScenarioFile.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void prefill(const QString &line)
{
    LevelRecord record;
    const LevelRecord before = record;
    if (!prefillFromLine(record, line)) {
        check(record == before); // a failed prefill keeps every field
        return;
    }
    check(record.fields[levelFieldCount - 1] == before.fields[levelFieldCount - 1]);
    // A record's own line gives the record back.
    LevelRecord again;
    check(prefillFromLine(again, formatLevelLine(record)));
    for (int i = 0; i < prefilledFieldCount; ++i)
        check(again.fields[i] == record.fields[i]);
}

void appendList(const QString &levels, const QByteArray &list)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.obxb"));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    check(file.write(list) == list.size());
    file.close();

    QString text = levels;
    QString error;
    check(appendBallList(text, path, &error));
    // The file's lines as the tests' model splits them, appended one by one
    // in file order as the model appends, all in the file's own bytes.
    std::optional<QByteArray> expected = TextCodec::encode(levels);
    check(expected.has_value());
    for (const QByteArray &line : modelLines(list))
        modelAppend(*expected, line);
    check(TextCodec::encode(text) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const qsizetype cut = qsizetype(data[0]) * rest.size() / 256;
    const QString levels = TextCodec::decode(rest.left(cut));
    const QByteArray tail = rest.mid(cut);
    prefill(TextCodec::decode(tail));
    appendList(levels, tail);
    return 0;
}
