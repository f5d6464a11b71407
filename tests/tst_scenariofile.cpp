/*
 * Checks how scenario files are loaded into a ScenarioState and built back into bytes, working on
 * real files in temporary folders. Table-driven tests pair a function that fills rows with a slot
 * that fetches them, puts a file in place, runs the load or build and compares state, bytes or
 * message. Failure tests begin with an edited state or an old file and check that it is unchanged
 * afterwards. Cases that need a size limit or another user run in a forked child, which hands its
 * result back as bytes. The generated tests draw files from a seed; the random-bytes one and the
 * piece and CR tests take their expected results from modelLines, modelLoad and modelBuild.
 */
#include "LevelRecord.h"
#include "LineModel.h"
#include "ScenarioFile.h"
#include "ScenarioRoad.h"
#include "TestFiles.h"
#include "TextCodec.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#ifndef Q_OS_WIN
// Limits and identities that a forked child takes on.
#include "ChildProcess.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// What stands at the path a Load is given.
enum class Setup { Nothing, File, Folder };
// The part of the state that holds the text a Build must refuse.
enum class Part { Title, StartingLives, BonusLives, Levels };

// Hands out a reference into the caller's state, so a test can overwrite just the part its data
// row names and leave the other three encodable.
QString &partOf(ScenarioState &state, Part part)
{
    switch (part) {
    case Part::Title:
        return state.title;
    case Part::StartingLives:
        return state.startingLives;
    case Part::BonusLives:
        return state.bonusLives;
    case Part::Levels:
        return state.levels;
    }
    // Each enumerator returns above. A Part added without a case of its own would arrive here,
    // which is undefined behaviour.
    Q_UNREACHABLE();
}

// Not the start-up state, so a Load that keeps any part of it shows.
ScenarioState editedState()
{
    ScenarioState state;
    state.title = u"Edited title"_s;
    state.startingLives = u"9"_s;
    state.bonusLives = u"1,2"_s;
    state.levels = u"L old\r\nB old\r\n"_s;
    return state;
}

// The last CR LF belongs to the empty levels text: a build ends the levels with a terminator even
// when there are none.
const QByteArray startUpFile = "Title\r\n3\r\n500,1000,3000,10000,20000,60000\r\n\r\n"_ba;

#ifndef Q_OS_WIN
// Meant to run inside a forked child. Variables set there do not reach the parent, so success and
// error text are packed into the returned bytes, which the tests expect to start with "ok" or
// "failed" on a line of its own.
QByteArray buildReport(const ScenarioState &state, const QString &path)
{
    QString error;
    const bool ok = buildThroughBox(state, path, &error);
    return childOutcome(ok, error);
}
#endif

// Takes the seed from the environment if it parses as an unsigned number, otherwise draws a fresh
// one. Testing ok and not the value lets 0 serve as a fixed seed. A failing run prints its seed,
// and setting the variable to it repeats the same files.
quint32 testSeed()
{
    bool ok = false;
    const quint32 fixed = qEnvironmentVariable("ORBELLIX_TEST_SEED").toUInt(&ok);
    return ok ? fixed : QRandomGenerator::global()->generate();
}

// Makes LF, and CR where allowed, far more common than chance would, so that short texts still
// hold many line ends and pairs of them. With allowCr false the result holds no CR at all, which
// callers rely on to keep a line in one piece.
QByteArray randomBytes(QRandomGenerator &random, int maxLength, bool allowCr)
{
    // bounded() leaves out its upper limit, so the 1 makes maxLength itself possible. Length 0 is
    // possible too and gives an empty array.
    const int length = random.bounded(maxLength + 1);
    QByteArray bytes;
    for (int i = 0; i < length; ++i) {
        const int pick = random.bounded(10);
        char b;
        if (pick == 0)
            b = '\n';
        else if (pick == 1 && allowCr)
            b = '\r';
        else
            b = char(random.bounded(256));
        // The free draw from 0 to 255 can still hit CR when it is not allowed; this turns that one
        // value into LF.
        if (!allowCr && b == '\r')
            b = '\n';
        bytes += b;
    }
    return bytes;
}

} // namespace

// Qt Test finds the tests as private slots and fills a slot's rows from the slot of the same name
// ending in _data, so the two must be renamed together. Slots left out on Windows are left out
// here and at their definitions alike; the two conditions have to match.
class TestScenarioFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startUpStateBuildsToDefaultFile();
    void writeLayout_data();
    void writeLayout();
    void splitLines_data();
    void splitLines();
    void appendLine_data();
    void appendLine();
    void load_data();
    void load();
    void longLastLine();
    void loadAcrossPieces_data();
    void loadAcrossPieces();
    void roundTrip_data();
    void roundTrip();
    void loneCrEndsALineWhereverItStands();
    void loadFailureChangesNothing_data();
    void loadFailureChangesNothing();
    void buildFailureKeepsOldFile_data();
    void buildFailureKeepsOldFile();
#ifndef Q_OS_WIN // no file-size limit there
    void buildPastFileSizeLimitKeepsOldFile_data();
    void buildPastFileSizeLimitKeepsOldFile();
#endif
    void buildRefusesUnencodableText_data();
    void buildRefusesUnencodableText();
    void refusalShowsTheCharacterSafely_data();
    void refusalShowsTheCharacterSafely();
#ifndef Q_OS_WIN // tst_fileaccess_windows writes in place there
    void folderWithoutTempFileWritesInPlace_data();
    void folderWithoutTempFileWritesInPlace();
#endif
    void generatedFilesComeBackByteForByte();
    void randomBytesLoadAndBuildAsPredicted();
};

void TestScenarioFile::startUpStateBuildsToDefaultFile()
{
    // The default file name is resolved against the current folder, so the test moves into an
    // empty temporary one to see what is created there.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    QString error;
    const bool ok = buildThroughBox(ScenarioState(), defaultScenarioFile(), &error);
    // Goes back before any check on the result, since a failing check returns at once and would
    // leave the process in a folder that dir is about to delete.
    QDir::setCurrent(before);
    QVERIFY2(ok, qPrintable(error));
    // A single entry also shows that the build left no helper file beside its result.
    QCOMPARE(entries(dir.path()), QStringList{ u"orbellix.obx"_s });
    const QByteArray written = fileBytes(dir.filePath(u"orbellix.obx"_s));
    // The lines take 7, 3, 33 and 2 bytes with their terminators, 45 together. Checking the size
    // first gives a clearer failure than a difference in invisible line ends.
    QCOMPARE(written.size(), 45);
    QCOMPARE(written, startUpFile);
}

// A build writes the levels text as it is held and then adds one CR LF, whatever the text ends in.
void TestScenarioFile::writeLayout_data()
{
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray head = "T\r\n3\r\nB\r\n"_ba;
    QTest::newRow("empty levels text still gets its CR LF") << QString() << head + "\r\n";
    // The added CR LF does not depend on the text's own ending, so "L 1" with a terminator comes
    // out followed by an empty line.
    QTest::newRow("levels text ending in CR LF gets one more")
            << u"L 1\r\n"_s << head + "L 1\r\n\r\n";
    QTest::newRow("line breaks of the levels text written as held")
            << u"L 1\nL 2\rL 3\r\n\r\nL 4"_s << head + "L 1\nL 2\rL 3\r\n\r\nL 4\r\n";
}

// The short texts T, 3 and B produce exactly the head that the data function puts before each
// expected result.
void TestScenarioFile::writeLayout()
{
    QFETCH(QString, levels);
    QFETCH(QByteArray, expected);
    ScenarioState state;
    state.title = u"T"_s;
    state.startingLives = u"3"_s;
    state.bonusLives = u"B"_s;
    state.levels = levels;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"out.obx"_s);
    QString error;
    QVERIFY2(buildThroughBox(state, path, &error), qPrintable(error));
    QCOMPARE(fileBytes(path), expected);
}

// CR ends a line, alone or with an LF after it, while an LF without a CR before it is part of the
// line. Text after the last terminator counts as a line only if there is some.
void TestScenarioFile::splitLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty text holds no line") << QString() << QStringList();
    QTest::newRow("CR LF ends a line") << u"a\r\nb"_s << QStringList{ u"a"_s, u"b"_s };
    QTest::newRow("lone CR ends a line") << u"a\rb"_s << QStringList{ u"a"_s, u"b"_s };
    QTest::newRow("lone LF is an ordinary character") << u"a\nb\n"_s << QStringList{ u"a\nb\n"_s };
    QTest::newRow("final CR LF starts no further line") << u"a\r\n"_s << QStringList{ u"a"_s };
    QTest::newRow("final lone CR starts no further line") << u"a\r"_s << QStringList{ u"a"_s };
    QTest::newRow("lone terminator is one empty line") << u"\r\n"_s << QStringList{ QString() };
    // The first CR stands alone and ends "a"; the second pairs with the LF and ends an empty line;
    // "b" is what remains.
    QTest::newRow("CR CR LF is two line ends") << u"a\r\r\nb"_s
                                               << QStringList{ u"a"_s, QString(), u"b"_s };
    // The LF comes before the CR, so they form no pair: the LF stays in the first line and the
    // lone CR ends it.
    QTest::newRow("LF CR: the LF belongs to the line") << u"a\n\rb"_s
                                                       << QStringList{ u"a\n"_s, u"b"_s };
}

void TestScenarioFile::splitLines()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    // The leading colons pick the free function. Without them the name would mean this slot, which
    // takes no arguments.
    QCOMPARE(::splitLines(text), lines);
}

// An empty text is replaced by the new line; any other text gets CR LF and then the line. The rows
// follow from that one rule.
void TestScenarioFile::appendLine_data()
{
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty text becomes the line") << QString() << QStringList{ u"L 1"_s }
                                                 << u"L 1"_s;
    QTest::newRow("other text gets CR LF and the line")
            << u"L 1"_s << QStringList{ u"B 2"_s } << u"L 1\r\nB 2"_s;
    QTest::newRow("CR LF-ended text leaves an empty line before the new one")
            << u"L 1\r\n"_s << QStringList{ u"B 2"_s } << u"L 1\r\n\r\nB 2"_s;
    // Text that holds one empty line and text that holds none look the same, so the first empty
    // line leaves no trace.
    QTest::newRow("empty line on empty text is lost") << QString() << QStringList{ QString() }
                                                      << QString();
    QTest::newRow("empty line on other text ends it in CR LF")
            << u"L 1"_s << QStringList{ QString() } << u"L 1\r\n"_s;
    // Step by step: two empty lines leave the text empty, "L 1" becomes the text, the empty line
    // adds CR LF, and "L 2" adds another CR LF before itself. One empty line is left between the
    // two.
    QTest::newRow("empty lines are lost only until one has text")
            << QString() << QStringList{ QString(), QString(), u"L 1"_s, QString(), u"L 2"_s }
            << u"L 1\r\n\r\nL 2"_s;
}

void TestScenarioFile::appendLine()
{
    QFETCH(QString, levels);
    QFETCH(QStringList, lines);
    QFETCH(QString, expected);
    QString text = levels;
    for (const QString &line : lines)
        ::appendLine(text, line);
    QCOMPARE(text, expected);
    // Gathered apart and added in one piece (as a ball list is), the lines
    // must come to the same.
    LevelsAddition addition(levels.isEmpty());
    // The addition was told only whether the text it will join is empty. That decides whether its
    // first line needs a CR LF in front.
    for (const QString &line : lines)
        ::appendLine(addition, line);
    // Plain joining must be enough, so the addition has to bring its own leading CR LF: "L 1" plus
    // an addition of CR LF and "B 2" gives the expected text.
    QCOMPARE(levels + addition.text(), expected);
}

// The first three lines are the options and the rest make the levels text, joined by CR LF with no
// terminator after the last. The last line read is reported separately and may be an option line
// or empty.
void TestScenarioFile::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("lives");
    QTest::addColumn<QString>("bonus");
    QTest::addColumn<QString>("levels");
    QTest::addColumn<QString>("lastLine");
    QTest::newRow("three lines: the last line read is the bonus line")
            << "T\r\n3\r\nB\r\n"_ba << u"T"_s << u"3"_s << u"B"_s << QString() << u"B"_s;
    QTest::newRow("three lines without a final terminator")
            << "T\r\n3\r\nB"_ba << u"T"_s << u"3"_s << u"B"_s << QString() << u"B"_s;
    QTest::newRow("further lines make the levels text")
            << "T\r\n3\r\nB\r\nL 1\r\nB 2\r\n"_ba << u"T"_s << u"3"_s << u"B"_s
            << u"L 1\r\nB 2"_s << u"B 2"_s;
    QTest::newRow("empty lines right after line 3 are dropped")
            << "T\r\n3\r\nB\r\n\r\n\r\nL 1\r\n"_ba << u"T"_s << u"3"_s << u"B"_s << u"L 1"_s
            << u"L 1"_s;
    // The lines after the options are "L 1", empty, "L 2" and empty. Joined, they end in the CR LF
    // that stands before the final empty line, and that empty line is also the last one read.
    QTest::newRow("empty lines inside and at the end are kept")
            << "T\r\n3\r\nB\r\nL 1\r\n\r\nL 2\r\n\r\n"_ba << u"T"_s << u"3"_s << u"B"_s
            << u"L 1\r\n\r\nL 2\r\n"_s << QString();
    // The empty lines add nothing to the levels text, yet they were read, so the last line is
    // empty and not the bonus line.
    QTest::newRow("only empty lines after line 3")
            << "T\r\n3\r\nB\r\n\r\n\r\n"_ba << u"T"_s << u"3"_s << u"B"_s << QString()
            << QString();
    QTest::newRow("lone CR ends lines") << "T\r3\rB\rL 1"_ba << u"T"_s << u"3"_s << u"B"_s
                                        << u"L 1"_s << u"L 1"_s;
    QTest::newRow("lone LF stays inside its line")
            << "T\n1\r\n3\r\nB\r\nL\n1\r\n"_ba << u"T\n1"_s << u"3"_s << u"B"_s << u"L\n1"_s
            << u"L\n1"_s;
    QTest::newRow("empty option lines") << "\r\n\r\n\r\nL 1\r\n"_ba << QString() << QString()
                                        << QString() << u"L 1"_s << u"L 1"_s;
    // Byte 0x80 becomes the euro sign, while 0x81, which has no character in that code page,
    // becomes U+0081. The zero byte forms a whole option line and must not cut the text short.
    QTest::newRow("Windows-1252 bytes decoded")
            << "\x80\x81\xE9\r\n\x00\r\n\x9F\r\n"_ba << u"\u20AC\u0081\u00E9"_s << u"\u0000"_s
            << u"\u0178"_s << QString() << u"\u0178"_s;
}

void TestScenarioFile::load()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, title);
    QFETCH(QString, lives);
    QFETCH(QString, bonus);
    QFETCH(QString, levels);
    QFETCH(QString, lastLine);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"in.obx"_s);
    QVERIFY(putFile(path, file));
    ScenarioState state = editedState();
    // A value that no row expects, so a load that forgets to report the last line fails, even in
    // rows where that line is empty.
    QString last = u"untouched"_s;
    QString error;
    QVERIFY2(loadThroughBox(path, state, &last, &error), qPrintable(error));
    QCOMPARE(state.title, title);
    QCOMPARE(state.startingLives, lives);
    QCOMPARE(state.bonusLives, bonus);
    QCOMPARE(state.levels, levels);
    QCOMPARE(last, lastLine);
}

void TestScenarioFile::longLastLine()
{
    // Lines that end in LF alone: the levels are one line of a few MB, of
    // which Load keeps no more than the Add Level window reads from it.
    QByteArray levels;
    // Adds records until the text reaches 3 MiB; the shift binds tighter than the comparison. No
    // CR occurs anywhere, so by the line rules all of it is one line.
    for (int i = 0; levels.size() < 3 << 20; ++i)
        levels += "L 5000,-1,Harlan " + QByteArray::number(i)
                + ",0,1,3000,20,2,0,1,1,0,1,0,0,0,0,0,3,0,-1,1,0,1000,1\n";
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"in.obx"_s);
    QVERIFY(putFile(path, "T\r\n3\r\nB\r\n" + levels));
    ScenarioState state;
    QString last;
    QString error;
    QVERIFY2(loadThroughBox(path, state, &last, &error), qPrintable(error));
    // The levels text itself is kept whole, final LF included. Only the reported last line is cut.
    QCOMPARE(state.levels, TextCodec::decode(levels));
    // An eighth of 3 MiB is about 390,000 characters, so this fails if the whole line is handed
    // back.
    QVERIFY(last.size() < levels.size() / 8);
    // The kept part must be the start of the line. Should it not encode, the fallback "-" fails
    // the check, since the levels start with "L".
    QVERIFY(levels.startsWith(TextCodec::encode(last).value_or("-"_ba)));
    LevelRecord kept;
    LevelRecord whole;
    // Reads one record from the shortened line and one from the full line. If they are equal, the
    // cut removed nothing that filling in a record depends on.
    QVERIFY(prefillFromLine(kept, last));
    QVERIFY(prefillFromLine(whole, TextCodec::decode(levels)));
    QVERIFY(kept == whole);
}

void TestScenarioFile::loadAcrossPieces_data()
{
    // Where the file's first piece ends: the pattern that follows the filler
    // starts up to three bytes before it or after it.
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QByteArray>("after");
    // Terminators alone, paired and doubled. The last pattern has no CR, so its LF has to stay an
    // ordinary character even at the edge of a piece.
    const QByteArray patterns[] = { "\r\n", "\r", "\r\r\n", "\r\n\r\n", "\r\r", "x\n" };
    const struct
    {
        const char *where;
        QByteArray before;
        QByteArray after;
    } places[] = {
        { "in the title", "", "3\r\nB\r\nL 1\r\n" },
        { "after the options", "T\r\n3\r\nB", "L 1\r\nL 2\r\n" },
        { "inside the levels", "T\r\n3\r\nB\r\nL 1", "L 2\r\n" },
        { "at the end", "T\r\n3\r\nB\r\nL 1", "" },
    };
    // The four places put the edge in an option line, at the end of the options, within the levels
    // and at the end of the file.
    for (const auto &place : places) {
        for (const QByteArray &pattern : patterns) {
            for (int shift = -3; shift <= 3; ++shift) {
                // Sized so that before, filler and the closing "F" add up to readPieceSize +
                // shift, which is the offset where the pattern starts. With shift -1 and CR LF,
                // the CR is the last byte of the first piece and the LF opens the second.
                const QByteArray filler(FileAccess::readPieceSize + shift - place.before.size() - 1,
                                        'f');
                // Percent encoding keeps control bytes out of the row name: CR LF shows as %0D%0A.
                QTest::addRow("%s, %s at %+d", place.where, pattern.toPercentEncoding().constData(),
                              shift)
                        << place.before + filler + "F" << pattern << place.after;
            }
        }
    }
}

void TestScenarioFile::loadAcrossPieces()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, pattern);
    QFETCH(QByteArray, after);
    const QByteArray file = before + pattern + after;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"in.obx"_s);
    QVERIFY(putFile(path, file));

    // Keeps the pieces as they came, and judges where each ends.
    class Pieces : public LevelsSink
    {
    public:
        // Keeps the size announced before the pieces, to be compared at the end with what really
        // came.
        bool begin(qint64 size) override
        {
            sizeAtMost = size;
            return true;
        }
        bool add(const char *bytes, qsizetype size) override
        {
            // Flags an empty piece, or an LF opening a piece when the text so far ends in CR,
            // which means a CR LF was torn apart. Testing size first keeps bytes[0] from being
            // read in an empty piece.
            if (size == 0 || (!text.isEmpty() && text.endsWith('\r') && bytes[0] == '\n'))
                splitTerminator = true;
            // The explicit size matters: the bytes may hold zeros and need not end in one.
            text.append(bytes, size);
            return true;
        }
        QByteArray text;
        // Starts below any real size, so the last check fails if begin() was not called, even when
        // no levels came.
        qint64 sizeAtMost = -1;
        bool splitTerminator = false;
    } pieces;
    ScenarioState state;
    QString last;
    QString error;
    const QList<QByteArray> lines = modelLines(file);
    // With a sink given, the levels go to it piece by piece and not into the state, which is why
    // state.levels has to stay empty below.
    const bool loaded = loadScenario(path, state, pieces, &last, &error);
    // The load must succeed exactly when the model counts three lines or more; after an expected
    // refusal there is no state to compare.
    QCOMPARE(loaded, lines.size() >= 3);
    if (!loaded)
        return;
    const ModelScenario model = modelLoad(lines);
    QCOMPARE(TextCodec::encode(state.title), model.title);
    QCOMPARE(TextCodec::encode(state.startingLives), model.startingLives);
    QCOMPARE(TextCodec::encode(state.bonusLives), model.bonusLives);
    QVERIFY(state.levels.isEmpty());
    QCOMPARE(TextCodec::encode(last), model.lastLine);
    // A lone CR in the pieces stands for CR LF.
    QByteArray levels = pieces.text;
    // Inserting makes the array longer while the loop runs. That is harmless, as the next index
    // lands on the new LF, which is passed over. A CR at the very end gets its LF too.
    for (qsizetype i = 0; i < levels.size(); ++i) {
        if (levels[i] == '\r' && (i + 1 == levels.size() || levels[i + 1] != '\n'))
            levels.insert(i + 1, '\n');
    }
    QCOMPARE(levels, model.levels);
    QVERIFY(!pieces.splitTerminator);
    // The announced size is an upper limit and not an exact count, so a larger value is fine.
    QVERIFY(pieces.sizeAtMost >= pieces.text.size());
}

// Each row gives a file and the bytes expected after one load and one build. The two differ only
// where the load normalises line ends or drops empty lines, or the build adds a terminator.
void TestScenarioFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray exact = "Title\r\n3\r\n500,1000\r\nL 1\r\n\r\nB 2\r\n"_ba;
    QTest::newRow("CR LF throughout comes back byte for byte") << exact << exact;
    // The load leaves the levels text empty, and the build still writes its CR LF, so the file
    // grows from 9 to 11 bytes.
    QTest::newRow("three-line file gains an empty fourth line")
            << "T\r\n3\r\nB\r\n"_ba << "T\r\n3\r\nB\r\n\r\n"_ba;
    QTest::newRow("missing final terminator is added")
            << "T\r\n3\r\nB\r\nL 1"_ba << "T\r\n3\r\nB\r\nL 1\r\n"_ba;
    QTest::newRow("lone CR becomes CR LF")
            << "T\r3\r\nB\r\nL 1\rL 2\r"_ba << "T\r\n3\r\nB\r\nL 1\r\nL 2\r\n"_ba;
    QTest::newRow("empty lines right after line 3 are dropped")
            << "T\r\n3\r\nB\r\n\r\n\r\nL 1\r\n"_ba << "T\r\n3\r\nB\r\nL 1\r\n"_ba;
    // Once "L 1" is there, each later empty line counts. The load keeps all terminators but the
    // last, and the build puts that one back.
    const QByteArray emptiesKept = "T\r\n3\r\nB\r\nL 1\r\n\r\n\r\nL 2\r\n\r\n\r\n"_ba;
    QTest::newRow("empty lines inside and at the end are kept") << emptiesKept << emptiesKept;
    const QByteArray lf = "T\n\r\n3\r\nB\r\nL\n1\n\r\n\n\r\n"_ba;
    QTest::newRow("lone LF inside a line is kept") << lf << lf;

    QByteArray everyByte;
    for (int b = 0; b < 256; ++b) {
        // CR is the one value left out: it would end the line and come back as CR LF.
        if (b != '\r')
            everyByte += char(b);
    }
    QByteArray high;
    // The range 0x80 to 0x9F is where Windows-1252 departs from Latin-1, so a codec that mixes up
    // the two fails here.
    for (int b = 0x80; b < 0xA0; ++b)
        high += char(b);
    // The title holds that range, the lives four control bytes, the bonus line the five bytes with
    // no character assigned, and two levels lines hold every value but CR. Option lines and levels
    // are thus both covered.
    const QByteArray allBytes = high + "\r\n\x00\x01\x1F\x7F\r\n\x81\x8D\x8F\x90\x9D\r\n"_ba
            + everyByte + "\r\n"_ba + everyByte + "\r\n";
    QTest::newRow("every byte value comes back") << allBytes << allBytes;
}

void TestScenarioFile::roundTrip()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(u"in.obx"_s);
    const QString out = dir.filePath(u"out.obx"_s);
    QVERIFY(putFile(in, file));
    // The old content is 14 bytes long and the shortest expected result 11, so a build that
    // overwrites without shortening the file leaves a visible tail.
    QVERIFY(putFile(out, "an older build"_ba));
    ScenarioState state = editedState();
    QString last;
    QString error;
    QVERIFY2(loadThroughBox(in, state, &last, &error), qPrintable(error));
    QVERIFY2(buildThroughBox(state, out, &error), qPrintable(error));
    QCOMPARE(fileBytes(out), expected);
}

// Every place a CR can have in a levels text of several blocks of 16 bytes,
// with and without an LF after it, on its own or after a byte above 0x7F.
void TestScenarioFile::loneCrEndsALineWhereverItStands()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"in.obx"_s);
    // Starts at 1 because a CR at 0 would make an empty first levels line, which a load drops, and
    // because case 2 needs a byte before the CR.
    for (qsizetype at = 1; at < 40; ++at) {
        for (const int kind : { 0, 1, 2 }) { // alone, with LF, after a high byte
            QByteArray levels(40, 'a');
            levels[at] = '\r';
            // At the last position there is no room for an LF, so case 1 then repeats case 0.
            if (kind == 1 && at + 1 < levels.size())
                levels[at + 1] = '\n';
            if (kind == 2)
                levels[at - 1] = '\xE9';
            const QByteArray file = "T\r\n3\r\nB\r\n" + levels;
            const QByteArray context = "CR at " + QByteArray::number(at) + ", case "
                    + QByteArray::number(kind);
            QVERIFY(putFile(path, file));
            ScenarioState state;
            QString last;
            QString error;
            QVERIFY2(loadThroughBox(path, state, &last, &error), context.constData());
            const ModelScenario model = modelLoad(modelLines(file));
            // These loops have no row names, so the message has to carry the position and the
            // case.
            QVERIFY2(state.levels == TextCodec::decode(model.levels), context.constData());
            QVERIFY2(last == TextCodec::decode(model.lastLine), context.constData());
        }
    }
}

// The hint column marks files that are short of lines only because an LF stands alone where CR LF
// is needed. Other refusals must not mention CR LF.
void TestScenarioFile::loadFailureChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QByteArray>("bytes"); // what a Setup::File holds
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("crLfHint");
    QTest::newRow("missing file") << u"missing.obx"_s << Setup::Nothing << QByteArray()
                                  << missingFileReason() << false;
    QTest::newRow("a folder") << u"folder.obx"_s << Setup::Folder << QByteArray() << u"folder"_s
                              << false;
    QTest::newRow("empty file name") << QString() << Setup::Nothing << QByteArray() << u"empty"_s
                                     << false;
    QTest::newRow("empty file") << u"empty.obx"_s << Setup::File << QByteArray() << u"three"_s
                                << false;
    QTest::newRow("two CR LF lines") << u"two.obx"_s << Setup::File << "T\r\n3\r\n"_ba
                                     << u"three"_s << false;
    // Without a CR the whole file is a single line, far from the three required, though an editor
    // may show four.
    QTest::newRow("lines ending in LF alone") << u"unix.obx"_s << Setup::File
                                              << "T\n3\nB\nL 1\n"_ba << u"CR LF"_s << true;
    // The lines are "T" and "3", LF, "B": two, not three.
    QTest::newRow("LF alone ends one of the lines") << u"mixed.obx"_s << Setup::File
                                                    << "T\r\n3\nB\r\n"_ba << u"CR LF"_s << true;
}

void TestScenarioFile::loadFailureChangesNothing()
{
    QFETCH(QString, name);
    QFETCH(Setup, setup);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(bool, crLfHint);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // An empty name must stay an empty path. Passing it to filePath() would name the temporary
    // folder itself and test another case.
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);
    if (setup == Setup::File)
        QVERIFY(putFile(path, bytes));
    if (setup == Setup::Folder)
        QVERIFY(QDir(dir.path()).mkdir(name));

    const ScenarioState before = editedState();
    ScenarioState state = before;
    QString last;
    QString error;
    QVERIFY(!loadThroughBox(path, state, &last, &error));
    // Compares the whole state. In the row with two good lines the title and lives could be read,
    // but they must not reach the state before the file is accepted.
    QCOMPARE(state, before);
    if (!path.isEmpty())
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // Works in both directions: the hint must be there when expected and absent when not.
    QVERIFY2(error.contains(u"CR LF"_s) == crLfHint, qPrintable(error));
}

void TestScenarioFile::buildFailureKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder that does not exist") << u"no-such-folder/out.obx"_s
                                                << missingFolderReason();
    // Here old.obx is a file the test has put in place, so it cannot serve as a folder.
    QTest::newRow("path under a regular file") << u"old.obx/out.obx"_s << underFileReason();
    QTest::newRow("path that is a folder") << u"folder"_s << u"folder, not a file"_s;
    QTest::newRow("empty file name") << QString() << u"empty"_s;
}

void TestScenarioFile::buildFailureKeepsOldFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray old = "Old\r\n3\r\n500\r\nL old\r\n"_ba;
    // Lays out a file, a folder and a file within it. A failed build must leave all three as they
    // are, whichever of the bad paths it is given.
    QVERIFY(putFile(dir.filePath(u"old.obx"_s), old));
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_s));
    QVERIFY(putFile(dir.filePath(u"folder/inside.obx"_s), old));
    const QString path = name.isEmpty() ? QString() : dir.filePath(name);

    QString error;
    QVERIFY(!buildThroughBox(ScenarioState(), path, &error));
    if (!path.isEmpty())
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    // The extra parentheses keep the macro from taking the comma inside the braces as the end of
    // its argument. The list also shows that no helper file remains.
    QCOMPARE(entries(dir.path()), (QStringList{ u"folder"_s, u"old.obx"_s }));
    QCOMPARE(entries(dir.filePath(u"folder"_s)), QStringList{ u"inside.obx"_s });
    QCOMPARE(fileBytes(dir.filePath(u"old.obx"_s)), old);
    QCOMPARE(fileBytes(dir.filePath(u"folder/inside.obx"_s)), old);
}

#ifndef Q_OS_WIN
void TestScenarioFile::buildPastFileSizeLimitKeepsOldFile_data()
{
    QTest::addColumn<int>("levelsSize");
    // A small file is still in the write buffer when the build commits; a
    // large one fails while it is being written.
    QTest::newRow("small file fails on commit") << 0;
    // Even with no levels the start-up options make 45 bytes, beyond the limit of 20, so both rows
    // must fail.
    QTest::newRow("large file fails while writing") << 1'000'000;
}

void TestScenarioFile::buildPastFileSizeLimitKeepsOldFile()
{
    QFETCH(int, levelsSize);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"scenario.obx"_s);
    const QByteArray old = "Old\r\n3\r\n500\r\n\r\n"_ba;
    QVERIFY(putFile(path, old));
    ScenarioState state;
    state.levels = QString(levelsSize, u'L');

    // Stands in for a full disk: writes past 20 bytes fail with EFBIG.
    const auto report = inChild([&] {
        // By default this signal ends the process. Ignored, it lets the write fail with EFBIG, so
        // the build can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // Sets the soft and the hard limit. Only the child is bound by them, so the parent can go
        // on writing files.
        const rlimit limit{ 20, 20 };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "setrlimit failed"_ba;
        return buildReport(state, path);
    });
    QVERIFY(report);
    // A failed setrlimit reports other words, so it does not pass for a failed build.
    QVERIFY2(report->startsWith("failed\n"), report->constData());
    const QString error = QString::fromUtf8(*report);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(systemReason(EFBIG)), qPrintable(error));
    QCOMPARE(fileBytes(path), old);
    // The unfinished file must be gone as well, with only the old one left in the folder.
    QCOMPARE(entries(dir.path()), QStringList{ u"scenario.obx"_s });
}

#endif

// Lines are counted from 1 within the named part, and only CR LF moves on to the next. This
// differs from the rule for loading, where a lone CR ends a line too.
void TestScenarioFile::buildRefusesUnencodableText_data()
{
    QTest::addColumn<Part>("part");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("line");
    // What the message must show for the character: normally the character itself, but its code
    // for a control character such as U+0080.
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("codePoint");
    QTest::newRow("title") << Part::Title << u"Ab\u2192"_s << u"title"_s << 1 << u"\u2192"_s
                           << u"U+2192"_s;
    QTest::newRow("starting lives") << Part::StartingLives << u"\u0100"_s << u"starting lives"_s
                                    << 1 << u"\u0100"_s << u"U+0100"_s;
    QTest::newRow("bonus lives") << Part::BonusLives << u"500,\u20AD"_s << u"bonus lives"_s << 1
                                 << u"\u20AD"_s << u"U+20AD"_s;
    QTest::newRow("levels text, third line") << Part::Levels << u"L 1\r\nL 2\r\nL \u4E00"_s
                                             << u"levels text"_s << 3 << u"\u4E00"_s
                                             << u"U+4E00"_s;
    // The levels box shows a lone CR as a picture within its line.
    QTest::newRow("levels text, a lone CR starts no line")
            << Part::Levels << u"L 1\rL 2\r\nB\u0080"_s << u"levels text"_s << 2 << u"U+0080"_s
            << u"U+0080"_s;
    QTest::newRow("levels text, a lone LF starts no line")
            << Part::Levels << u"L 1\nL 2\u2192"_s << u"levels text"_s << 1 << u"\u2192"_s
            << u"U+2192"_s;
    QTest::newRow("levels text, character beyond 16 bits")
            << Part::Levels << QString::fromUcs4(U"L 1\r\n\r\nB \U0001F600") << u"levels text"_s
            << 3 << QString::fromUcs4(U"\U0001F600") << u"U+1F600"_s;
}

void TestScenarioFile::buildRefusesUnencodableText()
{
    QFETCH(Part, part);
    QFETCH(QString, text);
    QFETCH(QString, label);
    QFETCH(int, line);
    QFETCH(QString, character);
    QFETCH(QString, codePoint);
    ScenarioState state;
    partOf(state, part) = text;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString existing = dir.filePath(u"old.obx"_s);
    const QByteArray old = "Old\r\n3\r\n500\r\n\r\n"_ba;
    QVERIFY(putFile(existing, old));
    // Tries both an existing file, which must keep its bytes, and a new name, which must not
    // appear. The single entry expected below holds for both passes.
    for (const QString &path : { existing, dir.filePath(u"new.obx"_s) }) {
        QString error;
        QVERIFY(!buildThroughBox(state, path, &error));
        QVERIFY2(error.contains(label), qPrintable(error));
        QVERIFY2(error.contains(u"line %1"_s.arg(line)), qPrintable(error));
        QVERIFY2(error.contains(character), qPrintable(error));
        QVERIFY2(error.contains(codePoint), qPrintable(error));
        QCOMPARE(fileBytes(existing), old);
        QCOMPARE(entries(dir.path()), QStringList{ u"old.obx"_s });
    }
}

// Visible characters are shown in quotes with their code; those that are invisible, combine with
// their neighbours or change direction are given by code and name, or by kind where no name is
// shown.
void TestScenarioFile::refusalShowsTheCharacterSafely_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("shown");
    QTest::newRow("a right-to-left override goes by code and name")
            << u"\u202E"_s << u"the character U+202E RIGHT-TO-LEFT OVERRIDE,"_s;
    QTest::newRow("a zero-width space goes by code and name")
            << u"\u200B"_s << u"the character U+200B ZERO WIDTH SPACE,"_s;
    QTest::newRow("a combining accent goes by code and name")
            << u"\u0301"_s << u"the character U+0301 COMBINING ACUTE ACCENT,"_s;
    QTest::newRow("a variation selector goes by code and name")
            << u"\uFE05"_s << u"the character U+FE05 VARIATION SELECTOR-6,"_s;
    QTest::newRow("an unnamed format character goes by code and kind")
            << QString::fromUcs4(U"\U000E0041") << u"the character U+E0041 (an invisible character),"_s;
    QTest::newRow("a C1 control goes by code and kind")
            << u"\u0085"_s << u"the character U+0085 (a control character),"_s;
    // U+2068 and U+2069 isolate the letter, so its right-to-left direction does not reorder the
    // quotes and the code beside it.
    QTest::newRow("a right-to-left letter is isolated")
            << u"\u05D0"_s << u"the character \u201C\u2068\u05D0\u2069\u201D (U+05D0),"_s;
    QTest::newRow("a typed control picture is shown as itself")
            << u"\u240D"_s << u"the character \u201C\u2068\u240D\u2069\u201D (U+240D),"_s;
}

void TestScenarioFile::refusalShowsTheCharacterSafely()
{
    QFETCH(QString, character);
    QFETCH(QString, shown);
    ScenarioState state;
    // Letters on both sides put the character inside the text, where a message that quoted the
    // whole title would carry it along.
    state.title = u"Ab"_s + character + u"cd"_s;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    QVERIFY(!buildThroughBox(state, dir.filePath(u"out.obx"_s), &error));
    // Each expected text ends in a comma, so nothing extra can slip in between the character and
    // the rest of the sentence.
    QVERIFY2(error.startsWith(u"The title, line 1, holds "_s + shown), qPrintable(error));
    // Only what the message puts there itself may stand between the quotes.
    const bool visible = shown.contains(u'\u2068');
    // A character given by code must not occur raw anywhere in the message; a visible one occurs
    // once, within one pair of isolates.
    QCOMPARE(error.count(character), visible ? 1 : 0);
    QCOMPARE(error.count(u'\u2068'), visible ? 1 : 0);
}


#ifndef Q_OS_WIN
void TestScenarioFile::folderWithoutTempFileWritesInPlace_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("builds");
    QTest::newRow("build writes the file in place") << u"Title"_s << true;
    // Writing in place leaves no second copy to fall back on, so unencodable text has to be
    // refused before the old file is touched.
    QTest::newRow("refused text leaves the file whole") << u"Title \u2192"_s << false;
}

void TestScenarioFile::folderWithoutTempFileWritesInPlace()
{
    QFETCH(QString, title);
    QFETCH(bool, builds);
    // Root can create files anywhere, so the child gives up root to meet a
    // folder it may not add to, holding a file it may write.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString locked = dir.filePath(u"locked"_s);
    const QString path = locked + u"/scenario.obx"_s;
    QVERIFY(QDir(dir.path()).mkdir(u"locked"_s));
    const QByteArray old = "Old\r\n3\r\n500\r\nL old\r\n"_ba;
    QVERIFY(putFile(path, old));
    // QTemporaryDir makes its folder open to the owner alone. The child, running as another user,
    // has to pass through it.
    QVERIFY(chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    // Others may enter this folder but not create files in it, while the mode below lets them
    // write the file itself. Together they rule out a temporary file and allow writing in place.
    QVERIFY(chmod(QFile::encodeName(locked).constData(), 0755) == 0);
    QVERIFY(chmod(QFile::encodeName(path).constData(), 0666) == 0);
    ScenarioState state;
    state.title = title;
    const std::optional<uid_t> user = nobody();
    if (!user)
        QSKIP("no user \"nobody\" to give up root to");

    const auto report = inChild([&] {
        // The group goes first: once root is given up, the process may no longer change it.
        // Without root to begin with, these calls fail and the test is skipped.
        if (setgid(*user) != 0 || setuid(*user) != 0)
            return "skip: cannot give up root"_ba;
        const QByteArray folder = QFile::encodeName(locked);
        // A folder further up may also be closed to this user; the build would then fail for a
        // reason this test is not about.
        if (access(folder.constData(), X_OK) != 0)
            return "skip: the temporary folder is out of reach without root"_ba;
        // If the user can still add files here, a temporary file is possible and the case under
        // test does not arise.
        if (access(folder.constData(), W_OK) == 0)
            return "skip: the folder stays writable"_ba;
        return buildReport(state, path);
    });
    QVERIFY(report);
    // The child can only report its wish to skip; the skip itself has to happen in the parent,
    // which records the test results.
    if (const char *why = childSkipReason(*report))
        QSKIP(why);
    QVERIFY2(report->startsWith(builds ? "ok\n" : "failed\n"), report->constData());
    // The title "Title" with the other start-up values gives exactly the start-up file.
    QCOMPARE(fileBytes(path), builds ? startUpFile : old);
    QCOMPARE(entries(locked), QStringList{ u"scenario.obx"_s });
}

#endif

// Generates only files that a load and a build must reproduce exactly, so the file itself is the
// expected result and no model is needed.
void TestScenarioFile::generatedFilesComeBackByteForByte()
{
    const quint32 seed = testSeed();
    QRandomGenerator random(seed);
    QTemporaryDir dir(inMemoryFolder(u"generatedFilesComeBackByteForByte"_s));
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(u"in.obx"_s);
    const QString out = dir.filePath(u"out.obx"_s);
    for (int round = 0; round < 3000; ++round) {
        QByteArray file;
        // Gives 4 to 13 lines. With three, the build would add an empty fourth line and the bytes
        // would differ.
        const int lineCount = 4 + random.bounded(10);
        for (int i = 0; i < lineCount; ++i) {
            QByteArray line = randomBytes(random, 24, false);
            // The fourth line is the first of the levels, where a load drops empty lines. Later
            // lines may be empty, since they follow one that has text.
            if (i == 3 && line.isEmpty())
                line = "L";
            file += line + "\r\n";
        }
        // Names the seed, the round and the bytes in printable form, enough to repeat the failure
        // or to copy the file into a row of its own.
        const QByteArray context = "seed " + QByteArray::number(seed) + ", file "
                + QByteArray::number(round) + ": " + file.toPercentEncoding();

        // Starts each round from the edited state, so a field that the load fails to set does not
        // pass with the previous round's value.
        ScenarioState state = editedState();
        QString last;
        QString error;
        QVERIFY2(putFile(in, file), context.constData());
        QVERIFY2(loadThroughBox(in, state, &last, &error), context.constData());
        QVERIFY2(buildThroughBox(state, out, &error), context.constData());
        QVERIFY2(fileBytes(out) == file, context.constData());
    }
}

// Feeds in bytes with no regard for the format and lets the model predict both outcomes: refusal
// for fewer than three lines, otherwise the loaded fields and the file built from them.
void TestScenarioFile::randomBytesLoadAndBuildAsPredicted()
{
    const quint32 seed = testSeed();
    QRandomGenerator random(seed);
    QTemporaryDir dir(inMemoryFolder(u"randomBytesLoadAndBuildAsPredicted"_s));
    QVERIFY(dir.isValid());
    const QString in = dir.filePath(u"in.obx"_s);
    const QString out = dir.filePath(u"out.obx"_s);
    for (int round = 0; round < 5000; ++round) {
        // At most 64 bytes, with CR allowed, so both short files that are refused and files with
        // several lines turn up.
        QByteArray file = randomBytes(random, 64, true);
        const QByteArray context = "seed " + QByteArray::number(seed) + ", file "
                + QByteArray::number(round) + ": " + file.toPercentEncoding();
        const QList<QByteArray> lines = modelLines(file);

        const ScenarioState before = editedState();
        ScenarioState state = before;
        QString last;
        QString error;
        QVERIFY2(putFile(in, file), context.constData());
        const bool loaded = loadThroughBox(in, state, &last, &error);
        // A refusal must come with a message and leave the state untouched. There is nothing to
        // build then, so the round ends here.
        if (lines.size() < 3) {
            QVERIFY2(!loaded, context.constData());
            QVERIFY2(state == before, context.constData());
            QVERIFY2(!error.isEmpty(), context.constData());
            continue;
        }
        QVERIFY2(loaded, context.constData());
        const ModelScenario model = modelLoad(lines);
        QVERIFY2(TextCodec::encode(state.title) == model.title, context.constData());
        QVERIFY2(TextCodec::encode(state.startingLives) == model.startingLives,
                 context.constData());
        QVERIFY2(TextCodec::encode(state.bonusLives) == model.bonusLives, context.constData());
        QVERIFY2(TextCodec::encode(state.levels) == model.levels, context.constData());
        QVERIFY2(TextCodec::encode(last) == model.lastLine, context.constData());

        QVERIFY2(buildThroughBox(state, out, &error), context.constData());
        // Compared with the model's build and not with the input, because lone CRs, dropped empty
        // lines and a missing last terminator can make the two differ.
        QVERIFY2(fileBytes(out) == modelBuild(model), context.constData());
    }
}

// Runs on a core application without a GUI, so the tests need no display and must not create
// widgets.
QTEST_GUILESS_MAIN(TestScenarioFile)
#include "tst_scenariofile.moc"
