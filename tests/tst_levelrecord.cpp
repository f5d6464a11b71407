/*
 * Checks both directions between a level record and its comma-separated text line. Formatting is
 * compared with whole expected lines. Prefilling starts from a record whose fields all hold marker
 * text, so the comparison shows which fields were overwritten and which were left alone. The rows
 * pin down a lenient parser that drops everything up to the first space, removes the other spaces
 * and needs at least 24 values.
 */
#include "LevelRecord.h"

#include <QStringList>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// 25 values follow the tag. The third holds a space, which formatting keeps and prefilling loses.
const QString defaultLine = u"L 5000,-1,Harlans Level,10000,556556,3,4,20,300,-50,-400,5000,2000,"
                            u"false,3,false,-1,3000,0,5000,556556,556556,556556,10000,0"_s;

QStringList numbers(int count)
{
    QStringList values;
    for (int i = 1; i <= count; ++i)
        values += QString::number(i);
    return values;
}

// Every field marked, so a field that is written (or not) shows.
LevelRecord markedRecord()
{
    LevelRecord record;
    for (int i = 0; i < levelFieldCount; ++i)
        record.fields[i] = u"keep%1"_s.arg(i);
    return record;
}

} // namespace

class TestLevelRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatLevelLine_data();
    void formatLevelLine();
    void prefillFromLine_data();
    void prefillFromLine();
};

void TestLevelRecord::formatLevelLine_data()
{
    QTest::addColumn<bool>("allEmpty");
    QTest::addColumn<QString>("expected");
    QTest::newRow("defaults") << false << defaultLine;
    // 25 empty fields need 24 separators, so no comma follows the last field.
    QTest::newRow("all empty: the tag and 24 commas") << true << u"L "_s + QString(24, u',');
}

void TestLevelRecord::formatLevelLine()
{
    QFETCH(bool, allEmpty);
    QFETCH(QString, expected);
    LevelRecord record;
    if (allEmpty)
        record.fields.fill(QString());
    // The leading :: is needed because the test slot of the same name hides the free function.
    QCOMPARE(::formatLevelLine(record), expected);
}

void TestLevelRecord::prefillFromLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("values"); // fields 0 to 23; empty when refused

    // sliced(2) cuts off "L ", and mid() leaves out the 25th value, which prefilling does not take
    // over.
    QStringList defaults = defaultLine.sliced(2).split(u',').mid(0, prefilledFieldCount);
    defaults[2] = u"HarlansLevel"_s;
    QTest::newRow("default line: every space vanishes") << defaultLine << defaults;
    const QStringList counted = numbers(24);
    QTest::newRow("exactly 24 values fill fields 0 to 23")
            << u"L "_s + counted.join(u',') << counted;
    QTest::newRow("values past the 24th are ignored")
            << u"L "_s + numbers(30).join(u',') << counted;
    // The 25th value becomes "25", a line feed and "L1", since the next tag loses its space. It
    // lies past the 24 values used, so the joined lines do no harm.
    QTest::newRow("level lines joined by LF alone, one line: the first one's values")
            << (u"L "_s + numbers(25).join(u',') + u'\n').repeated(1000) << counted;
    QTest::newRow("two spaces after the tag") << u"L  "_s + counted.join(u',') << counted;
    QTest::newRow("spaces after commas") << u"L "_s + counted.join(u", "_s) << counted;
    QTest::newRow("another first piece is dropped the same way")
            << u"Q "_s + counted.join(u',') << counted;
    QStringList tagJoined = counted;
    tagJoined[0] = u"L1"_s;
    // With the empty piece before the first space gone, the tag stays and joins the first value:
    // "L" and "1" become "L1".
    QTest::newRow("leading space: the empty first piece is dropped")
            << u" L "_s + counted.join(u',') << tagJoined;
    QTest::newRow("empty values stay empty") << u"L "_s + QString(24, u',')
                                             << QStringList(24, QString());

    LevelRecord withComma;
    withComma.fields[2] = u"a,b"_s;
    QStringList shifted(withComma.fields.begin(), withComma.fields.begin() + 2);
    shifted << u"a"_s << u"b"_s;
    // Two fields, "a", "b" and fields 3 to 22 make 24 values; field 23 is pushed out.
    for (int i = 3; i < prefilledFieldCount - 1; ++i)
        shifted += withComma.fields[i];
    QTest::newRow("comma inside a field shifts later values by one")
            << ::formatLevelLine(withComma) << shifted;

    // Five values are too few. The tag is not the reason, as the "Q" row above is accepted.
    QTest::newRow("ball line is refused") << u"B 50,50,4,-10,1"_s << QStringList();
    QTest::newRow("empty line is refused") << QString() << QStringList();
    QTest::newRow("bonus-lives line is refused") << u"500,1000,3000,10000,20000,60000"_s
                                                 << QStringList();
    // Without a space the whole line is the dropped first piece, so even 30 values leave nothing
    // to read.
    QTest::newRow("line without a space is refused") << u"L"_s + numbers(30).join(u',')
                                                     << QStringList();
    QTest::newRow("23 values are refused") << u"L "_s + numbers(23).join(u',') << QStringList();
    QTest::newRow("tag and space only are refused") << u"L "_s << QStringList();
}

void TestLevelRecord::prefillFromLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, values);
    LevelRecord expected = markedRecord();
    for (int i = 0; i < values.size(); ++i)
        expected.fields[i] = values[i];

    LevelRecord record = markedRecord();
    // An empty list stands for refusal, so the row of empty values needs 24 empty strings instead.
    QCOMPARE(::prefillFromLine(record, line), !values.isEmpty());
    // Comparing all fields also proves that field 24 keeps its marker, and that a refused line
    // changes nothing.
    QCOMPARE(record.fields, expected.fields);
}

QTEST_GUILESS_MAIN(TestLevelRecord)
#include "tst_levelrecord.moc"
