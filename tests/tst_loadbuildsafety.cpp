// Load and Build at the window when the file names are hostile and memory
// runs out: the warnings say what happened and cannot be made to say
// anything else, and the boxes keep what the user typed.
#include "EditorFixture.h"
#include "FailingAllocation.h"
#include "FrmAddBall.h"
#include "FrmAddLevel.h"
#include "LineBox.h"
#include "WriterDriver.h"

#include <QProcess>
#include <QScopeGuard>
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
    void unfinishedBuildIsNamed();
    void outOfMemoryAtEachAllocation_data();
    void outOfMemoryAtEachAllocation();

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

// A Build killed while it wrote the file in place: the next Load says so and
// names the copy of the earlier contents; the next Build asks first, builds
// nothing when told not to, and removes the copy once it has built.
void TestLoadBuildSafety::unfinishedBuildIsNamed()
{
#ifndef ORBELLIX_WRITER_DRIVER
    QSKIP("the writer driver is built for POSIX systems' kill tests");
#else
    const QString cache = m_editor.dir().filePath(u"cache"_s);
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    const auto unsetCache = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
    constexpr qint64 size = 1024 * 1024;
    const QByteArray old = generationBytes(1, size);
    const QString path = m_editor.writeFile(u"scenario.obx"_s, old);
    // A second name: the file is written in place.
    QVERIFY(::link(QFile::encodeName(path).constData(),
                   QFile::encodeName(m_editor.dir().filePath(u"other.obx"_s)).constData())
            == 0);
    QProcess driver;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ORBELLIX_DRIVER_DIE_AFTER"_s, QString::number(size / 2));
    driver.setProcessEnvironment(environment);
    driver.start(QString::fromLocal8Bit(ORBELLIX_WRITER_DRIVER),
                 { path, u"2"_s, QString::number(size) });
    QVERIFY(driver.waitForFinished(20000));
    QCOMPARE(driver.exitStatus(), QProcess::CrashExit);
    const QByteArray torn = fileBytes(path);
    QVERIFY(torn != old && torn != generationBytes(2, size));

    chooseFile(path);
    ScriptedPrompts &prompts = m_editor.prompts();
    clickButton(&m_editor.main(), "CmdLoad");
    QTest::qWait(1); // the box lets its old document go from the event loop
    QCOMPARE(prompts.warnings.size(), 1);
    const QString notice = prompts.warnings.first().text;
    QCOMPARE(prompts.warnings.first().caption, u"Load"_s);
    QVERIFY2(notice.contains(u"did not finish"_s), qPrintable(notice));
    const QStringList copies = QDir(cache + u"/orbellix-level-maker"_s).entryList({ u"*.old"_s });
    QCOMPARE(copies.size(), 1);
    const QString copy = cache + u"/orbellix-level-maker/"_s + copies.first();
    QVERIFY2(notice.contains(QDir::toNativeSeparators(copy)), qPrintable(notice));
    QCOMPARE(fileBytes(copy), old);

    prompts.answers = { false };
    clickButton(&m_editor.main(), "CmdBuild");
    QCOMPARE(prompts.questions.size(), 1);
    QVERIFY2(prompts.questions.first().text.contains(notice), qPrintable(prompts.questions.first().text));
    QCOMPARE(fileBytes(path), torn);
    QCOMPARE(fileBytes(copy), old);

    m_editor.main().setState(typedState());
    prompts.answers = { true };
    clickButton(&m_editor.main(), "CmdBuild");
    QCOMPARE(prompts.questions.size(), 2);
    QCOMPARE(prompts.warnings.size(), 1);
    QVERIFY(fileBytes(path) != torn);
    QVERIFY(!QFile::exists(copy));
    QCOMPARE(QDir(cache + u"/orbellix-level-maker"_s).entryList(QDir::Files), QStringList());
    // Told once: the next Load says nothing more.
    clickButton(&m_editor.main(), "CmdLoad");
    QTest::qWait(1);
    QCOMPARE(prompts.warnings.size(), 1);
    QCOMPARE(m_editor.main().state(), typedState());
#endif
}

void TestLoadBuildSafety::outOfMemoryAtEachAllocation_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("Load") << u"Load"_s;
    QTest::newRow("Build") << u"Build"_s;
    QTest::newRow("Build in place") << u"Build in place"_s;
    QTest::newRow("Add This Level") << u"Add This Level"_s;
    QTest::newRow("Add This Ball") << u"Add This Ball"_s;
    QTest::newRow("Add Ball List File") << u"Add Ball List File"_s;
}

// Every large allocation of each command fails once, one run at a time (the
// text component's own allocations are not its to survive): the command
// either does all it does without a word, or warns that memory ran out and
// leaves the boxes and the file as they were.
void TestLoadBuildSafety::outOfMemoryAtEachAllocation()
{
    QFETCH(QString, command);
    if (!FailingAllocation::available)
        QSKIP("the address sanitizer keeps its own allocator");
    OrbellixLevelMaker &main = m_editor.main();
    const QByteArray old = "Old\r\n3\r\n500\r\nL " + QByteArray(20000, 'o') + "\r\nL last\r\n";
    const QString path = m_editor.writeFile(u"scenario.obx"_s, old);
    const QString balls = m_editor.writeFile(u"balls.txt"_s, "B 1,2,3,4,5\r\nB " + QByteArray(9000, '6'));
    chooseFile(path);
    QWidget *window = &main;
    if (command.startsWith(u"Add This Level"_s))
        window = showWindow(main, "CmdAddLevel", main.addLevelWindow());
    else if (command.startsWith(u"Add"_s))
        window = showWindow(main, "CmdAddBall", main.addBallWindow());
    QVERIFY(window);
    if (command == u"Build in place"_s) // a second name keeps the file where it is
        QVERIFY(::link(QFile::encodeName(path).constData(),
                       QFile::encodeName(m_editor.dir().filePath(u"other.obx"_s)).constData())
                == 0);
    const char *button = command == u"Load"_s ? "CmdLoad"
            : command.startsWith(u"Build"_s)  ? "CmdBuild"
            : command == u"Add Ball List File"_s ? "CmdAddBallList"
                                                 : "CmdAddThis";
    auto *target = window->findChild<QPushButton *>(QLatin1String(button));
    QVERIFY(target);
    // A long value, so that the addition needs blocks of its own.
    if (command.startsWith(u"Add This"_s)) {
        auto *box = window->findChild<LineBox *>();
        QVERIFY(box);
        box->setValue(QString(9000, u'7'));
    }
    ScriptedPrompts &prompts = m_editor.prompts();
    const auto reset = [&] {
        main.setState(typedState());
        QVERIFY(putFile(path, old));
        prompts.warnings.clear();
        prompts.fileNames = { balls };
    };
    // What the command does when memory suffices.
    reset();
    target->click();
    QCOMPARE(prompts.warnings.size(), 0);
    const ScenarioState done = main.state();
    const QByteArray built = fileBytes(path);
    QVERIFY(done != typedState() || built != old);

    int failed = 0;
    for (long n = 1; n < 100000; ++n) {
        reset();
        FailingAllocation::failNth(n, false);
        target->click();
        const bool struck = FailingAllocation::disarm();
        const QByteArray at = command.toUtf8() + ", allocation " + QByteArray::number(n);
        if (prompts.warnings.isEmpty()) {
            QVERIFY2(main.state() == done, at.constData());
            QCOMPARE(fileBytes(path), built);
        } else {
            ++failed;
            QVERIFY2(prompts.warnings.size() == 1, at.constData());
            QVERIFY2(prompts.warnings.first().text.contains(u"not enough memory"_s),
                     qPrintable(prompts.warnings.first().text));
            QVERIFY2(main.state() == typedState(), at.constData());
            QVERIFY2(fileBytes(path) == old, at.constData());
        }
        if (!struck) {
            qInfo().noquote() << u"%1: %2 allocations, each failing once; %3 warnings"_s
                                         .arg(command)
                                         .arg(n - 1)
                                         .arg(failed);
            return;
        }
    }
    QFAIL("the command never ran without its failing allocation");
}

QTEST_MAIN(TestLoadBuildSafety)
#include "tst_loadbuildsafety.moc"
