// Load and Build at the window when the file names are hostile and memory
// runs out: the warnings say what happened and cannot be made to say
// anything else, and the boxes keep what the user typed.
#include "EditorFixture.h"

#include <QProcess>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

ScenarioState typedState()
{
    ScenarioState state;
    state.title = u"Typed"_s;
    state.levels = u"L typed\r\nL more"_s;
    return state;
}

// The address space this process uses now.
qint64 addressSpace()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

} // namespace

class TestLoadBuildSafety : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QVERIFY(m_editor.start()); }
    void cleanup() { m_editor.stop(); }

    void warningIsolatesPath_data();
    void warningIsolatesPath();
    void loadOutOfMemoryKeepsBoxes();

private:
    void chooseFile(const QString &path)
    {
        m_editor.prompts().fileNames.push_back(path);
        clickButton(&m_editor.main(), "CmdChooseFile");
    }

    EditorFixture m_editor;
};

void TestLoadBuildSafety::warningIsolatesPath_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("code");
    QTest::newRow("Load, right-to-left override")
            << u"CmdLoad"_s << u"report\u202Excod.exe"_s << u"<U+202E>"_s;
    QTest::newRow("Build, right-to-left override")
            << u"CmdBuild"_s << u"report\u202Excod.exe"_s << u"<U+202E>"_s;
    QTest::newRow("Load, line break")
            << u"CmdLoad"_s << u"x\nFake: the file was saved."_s << u"<U+000A>"_s;
    QTest::newRow("Build, line break")
            << u"CmdBuild"_s << u"x\nFake: the file was saved."_s << u"<U+000A>"_s;
}

void TestLoadBuildSafety::warningIsolatesPath()
{
    QFETCH(QString, button);
    QFETCH(QString, folder);
    QFETCH(QString, code);
    // A folder that does not exist: both commands fail and name the path.
    chooseFile(m_editor.dir().filePath(folder + u"/scenario.obx"_s));
    clickButton(&m_editor.main(), button);
    QCOMPARE(m_editor.prompts().warnings.size(), 1);
    const QString text = m_editor.prompts().warnings.first().text;
    QVERIFY2(!text.contains(u'\n') && !text.contains(u'\u202E'), qPrintable(text));
    QVERIFY2(text.contains(code), qPrintable(text));
    // The path sits inside one isolate, which nothing in it can close.
    const qsizetype open = text.indexOf(u'\u2068');
    const qsizetype close = text.indexOf(u'\u2069');
    QVERIFY2(open >= 0 && close > open && text.count(u'\u2068') == text.count(u'\u2069'),
             qPrintable(text));
    QVERIFY2(text.indexOf(code) > open && text.indexOf(code) < close, qPrintable(text));
}

void TestLoadBuildSafety::loadOutOfMemoryKeepsBoxes()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer reserves more address space than any limit allows");
#endif
    // Lone CRs: each becomes CR LF in the levels box, so the text grows to
    // four times the file's size.
    constexpr qint64 crs = 64 * 1024 * 1024;
    const QByteArray limited = qgetenv("ORBELLIX_LIMITED_LOAD");
    if (limited.isEmpty()) {
        // The test again in a process of its own (a fork of a window with
        // threads can hang), which loads under the limit.
        const QString path = m_editor.writeFile(u"crs.obx"_s,
                                                "T\r3\r5\rL" + QByteArray(crs, '\r') + "x");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"ORBELLIX_LIMITED_LOAD"_s, path);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), { u"loadOutOfMemoryKeepsBoxes"_s });
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        if (output.contains("SKIP   :"))
            QSKIP("the limited load could not be set up");
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        return;
    }
    const QString path = QString::fromLocal8Bit(limited);
    chooseFile(path);
    m_editor.main().setState(typedState());
    const qint64 used = addressSpace();
    const rlimit limit{ rlim_t(used + 160 * 1024 * 1024), rlim_t(used + 160 * 1024 * 1024) };
    if (used < 0 || setrlimit(RLIMIT_AS, &limit) != 0)
        QSKIP("cannot limit the address space");
    clickButton(&m_editor.main(), "CmdLoad");
    QCOMPARE(m_editor.main().state(), typedState());
    const auto &warnings = m_editor.prompts().warnings;
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().text.contains(u"not enough memory"_s),
             qPrintable(warnings.first().text));
    QVERIFY2(warnings.first().text.contains(QDir::toNativeSeparators(path)),
             qPrintable(warnings.first().text));
}

QTEST_MAIN(TestLoadBuildSafety)
#include "tst_loadbuildsafety.moc"
