/*
 * Checks how a ball record becomes a line of text and how such lines join a levels text, either
 * one at a time or from a ball-list file. Most tests run over a table: the _data() slot supplies
 * rows of input and expected text, and the slot of the same name fetches one row per run. The
 * expected texts are written out in full, so CR LF placement is checked character by character.
 * Tests that need a file make their own temporary folder, so no test relies on another or on their
 * order.
 */
#include "BallRecord.h"
#include "TestFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// The line a default-constructed BallRecord must give; the addBallLine rows build their expected
// texts from it too.
const QString defaultBall = u"B 50,50,4,-10,1"_s;

} // namespace

// Several slots share their name with the free function they test, and inside the class the slot
// hides it. The calls therefore need the leading ::.
class TestBallRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void formatBallLine_data();
    void formatBallLine();
    void addBallLine_data();
    void addBallLine();
    void appendBallList_data();
    void appendBallList();
    void sameFileTwiceAppearsTwice();
    void unreadableFileAppendsNothing_data();
    void unreadableFileAppendsNothing();
};

void TestBallRecord::formatBallLine_data()
{
    QTest::addColumn<QStringList>("values"); // empty for the defaults
    QTest::addColumn<QString>("expected");
    QTest::newRow("defaults") << QStringList() << defaultBall;
    QTest::newRow("all empty") << QStringList(ballFieldCount, QString()) << u"B ,,,,"_s;
    // Values are neither quoted nor trimmed: the last value is itself a comma, so after its
    // separator the line ends in two.
    QTest::newRow("commas and spaces carried unaltered")
            << QStringList{ u"1,2"_s, u" 3 "_s, QString(), u"x y"_s, u","_s }
            << u"B 1,2, 3 ,,x y,,"_s;
}

void TestBallRecord::formatBallLine()
{
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    BallRecord ball;
    // An empty list leaves the record's defaults in place. A row may hold at most ballFieldCount
    // values, as the loop writes one field for each.
    for (int i = 0; i < values.size(); ++i)
        ball.values[i] = values[i];
    QCOMPARE(::formatBallLine(ball), expected);
}

void TestBallRecord::addBallLine_data()
{
    QTest::addColumn<QString>("levels");
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("expected");
    QTest::newRow("CR LF in front also on an empty text")
            << QString() << 1 << u"\r\n"_s + defaultBall;
    QTest::newRow("after a level line") << u"L 1"_s << 1 << u"L 1\r\n"_s + defaultBall;
    // The CR LF goes in front even when the text already ends in one, which leaves an empty line
    // between.
    QTest::newRow("after a CR LF-ended text") << u"L 1\r\n"_s << 1
                                              << u"L 1\r\n\r\n"_s + defaultBall;
    QTest::newRow("twice gives two identical lines")
            << u"L 1"_s << 2 << u"L 1\r\n"_s + defaultBall + u"\r\n"_s + defaultBall;
}

void TestBallRecord::addBallLine()
{
    QFETCH(QString, levels);
    QFETCH(int, times);
    QFETCH(QString, expected);
    const BallRecord ball;
    QString text = levels;
    for (int i = 0; i < times; ++i)
        ::addBallLine(text, ball);
    QCOMPARE(text, expected);
    // Gathered apart from the text, the additions must come to the same.
    LevelsAddition addition(levels.isEmpty());
    // The addition is told only whether the text was empty and holds just what is added, so levels
    // is put in front for the comparison.
    for (int i = 0; i < times; ++i)
        ::addBallLine(addition, ball);
    QCOMPARE(levels + addition.text(), expected);
}

void TestBallRecord::appendBallList_data()
{
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty file leaves the text unchanged") << u"L 1"_s << QByteArray() << u"L 1"_s;
    QTest::newRow("lines in file order, last one unterminated")
            << u"L 1"_s << "B 1\r\nB 2\r\nB 3"_ba << u"L 1\r\nB 1\r\nB 2\r\nB 3"_s;
    QTest::newRow("LF-only file is one line holding its LFs")
            << u"L 1"_s << "B 1\nB 2\n"_ba << u"L 1\r\nB 1\nB 2\n"_s;
    // The file holds two lines, "B 1" and an empty one; appending the empty one adds only its CR
    // LF.
    QTest::newRow("file ending with an empty line leaves the text ending in CR LF")
            << u"L 1"_s << "B 1\r\n\r\n"_ba << u"L 1\r\nB 1\r\n"_s;
    // Unlike addBallLine, which starts with CR LF even here.
    QTest::newRow("on an empty text the first line has no CR LF in front")
            << QString() << "B 1\r\nB 2\r\n"_ba << u"B 1\r\nB 2"_s;
    QTest::newRow("single empty line leaves an empty text empty")
            << QString() << "\r\n"_ba << QString();
    QTest::newRow("single empty line on other text adds a line end")
            << u"L 1"_s << "\r\n"_ba << u"L 1\r\n"_s;
    QTest::newRow("lone CR ends a line") << QString() << "B 1\rB 2\r"_ba << u"B 1\r\nB 2"_s;
    // Byte 0x80 is the euro sign in Windows-1252; 0x81 has no character there and comes through as
    // U+0081.
    QTest::newRow("Windows-1252 text, spaces and commas unaltered")
            << QString() << "B \x80, 1 ,\x81"_ba << u"B \u20AC, 1 ,\u0081"_s;
}

void TestBallRecord::appendBallList()
{
    QFETCH(QString, levels);
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"balls.txt"_s);
    QVERIFY(putFile(path, file));
    QString text = levels;
    QString error;
    QVERIFY2(::appendBallList(text, path, &error), qPrintable(error));
    QCOMPARE(text, expected);
}

void TestBallRecord::sameFileTwiceAppearsTwice()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"balls.txt"_s);
    QVERIFY(putFile(path, "B 1\r\nB 2\r\n"_ba));
    QString text;
    QString error;
    QVERIFY2(::appendBallList(text, path, &error), qPrintable(error));
    // The text is no longer empty, so a CR LF now precedes the file's first line.
    QVERIFY2(::appendBallList(text, path, &error), qPrintable(error));
    QCOMPARE(text, u"B 1\r\nB 2\r\nB 1\r\nB 2"_s);
}

void TestBallRecord::unreadableFileAppendsNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing file") << u"missing.txt"_s
                                  << missingFileReason();
    QTest::newRow("a folder") << u"folder"_s << u"folder"_s;
    QTest::newRow("empty file name") << QString() << u"empty"_s;
}

void TestBallRecord::unreadableFileAppendsNothing()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    // An empty name must stay an empty path, since filePath() would turn it into the temporary
    // folder's own path.
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    const QString levels = u"L 1\r\nB 2"_s;
    QString text = levels;
    QString error;
    QVERIFY(!::appendBallList(text, path, &error));
    QCOMPARE(text, levels);
    // Every string contains the empty one, so this check would prove nothing for an empty path.
    if (!path.isEmpty())
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestBallRecord)
#include "tst_ballrecord.moc"
