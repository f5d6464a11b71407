// Faults of real files and real limits: named pipes, devices and sockets,
// files too large to load, reads that fail partway, full disks, file-size
// limits, folders the user may not write and files with several names. Read
// and write errors come from the fault shim that CTest preloads (LD_PRELOAD).
#include "BallRecord.h"
#include "ChildProcess.h"
#include "FileAccess.h"
#include "ScenarioFile.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

enum class Node { Fifo, Device, Socket };
enum class Way { HardLink, LockedFolder };
enum class Fault { None, FullDisk, FileSizeLimit, WriteErrorOnce, WriteErrorAlways };

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

bool shimLoaded()
{
    return qEnvironmentVariable("LD_PRELOAD").contains(u"faultshim"_s);
}

// Arms the preloaded shim for one file, and disarms it when done.
struct ShimFault
{
    ShimFault(const char *fault, const QString &path)
    {
        qputenv("ORBELLIX_FAULT", fault);
        qputenv("ORBELLIX_FAULT_PATH", native(QFileInfo(path).canonicalFilePath()));
    }
    ~ShimFault()
    {
        qunsetenv("ORBELLIX_FAULT");
        qunsetenv("ORBELLIX_FAULT_PATH");
    }
};

// A small tmpfs of its own: a real file system that fills up or is read-only.
class Tmpfs
{
public:
    Tmpfs(const QString &where, const char *options) : m_where(native(where))
    {
        m_mounted = ::mount("tmpfs", m_where.constData(), "tmpfs", 0, options) == 0;
        if (!m_mounted)
            m_reason = systemReason(errno);
    }
    ~Tmpfs()
    {
        if (m_mounted)
            ::umount2(m_where.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    bool makeReadOnly()
    {
        return ::mount("tmpfs", m_where.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr)
                == 0;
    }

private:
    QByteArray m_where;
    bool m_mounted = false;
    QString m_reason;
};

bool makeNode(const QString &path, Node node)
{
    const QByteArray name = native(path);
    switch (node) {
    case Node::Fifo:
        return ::mkfifo(name.constData(), 0666) == 0;
    case Node::Device: // the zero device, under a name of the test's own
        return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    case Node::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }
    }
    return false;
}

mode_t fileType(const QString &path)
{
    struct stat st{};
    return ::lstat(native(path).constData(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

// Not the start-up state, so a Load that keeps any part of it shows.
ScenarioState editedState()
{
    ScenarioState state;
    state.title = u"Edited"_s;
    state.levels = u"L typed"_s;
    return state;
}

// A scenario file of about the given size, CR LF throughout.
QByteArray scenarioBytes(qsizetype size, char fill)
{
    QByteArray bytes = "Old\r\n3\r\n500\r\n"_ba;
    while (bytes.size() < size)
        bytes += "L " + QByteArray(60, fill) + "\r\n";
    return bytes;
}

ScenarioState stateOfSize(qsizetype size)
{
    ScenarioState state;
    state.levels = QString(size, u'N');
    return state;
}

QByteArray encodedState(const ScenarioState &state)
{
    const QString crlf = newline();
    return (state.title + crlf + state.startingLives + crlf + state.bonusLives + crlf
            + state.levels + crlf)
            .toLatin1();
}

} // namespace

class TestFileAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void notAFileIsRefused_data();
    void notAFileIsRefused();
    void readRefusesFileAboveLimit_data();
    void readRefusesFileAboveLimit();
    void readFailingPartwayChangesNothing_data();
    void readFailingPartwayChangesNothing();
    void buildInPlace_data();
    void buildInPlace();
    void buildKeepsModeAndOwner_data();
    void buildKeepsModeAndOwner();
    void readOnlyFileSystemIsNamed();
    void fileTheUserMayNotWriteStays();
    void editorIgnoresFileSizeSignal();
};

void TestFileAccess::notAFileIsRefused_data()
{
    QTest::addColumn<Node>("node");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named pipe with no writer") << Node::Fifo << u"named pipe"_s;
    QTest::newRow("device that never ends") << Node::Device << u"device"_s;
    QTest::newRow("socket") << Node::Socket << u"socket"_s;
}

void TestFileAccess::notAFileIsRefused()
{
    QFETCH(Node, node);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(u"node.obx"_s);
    const bool made = makeNode(path, node);
    if (!made && node == Node::Device)
        path = u"/dev/zero"_s; // only root makes devices; reading this one never ends
    else
        QVERIFY2(made, qPrintable(systemReason(errno)));

    const ScenarioState before = editedState();
    ScenarioState state = before;
    QString last = u"untouched"_s;
    QString error;
    QVERIFY(!loadScenario(path, state, &last, &error));
    QCOMPARE(state, before);
    QCOMPARE(last, u"untouched"_s);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));

    QString levels = before.levels;
    error.clear();
    QVERIFY(!appendBallList(levels, path, &error));
    QCOMPARE(levels, before.levels);
    QVERIFY2(error.contains(reason), qPrintable(error));

    if (!made)
        QSKIP("Build to a device is left untried: only root makes one of its own");
    const mode_t type = fileType(path);
    error.clear();
    QVERIFY(!buildScenario(ScenarioState(), path, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(fileType(path), type);
    QCOMPARE(entries(dir.path()), QStringList{ u"node.obx"_s });
}

void TestFileAccess::readRefusesFileAboveLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("loads");
    QTest::newRow("at the limit loads") << FileAccess::maxReadSize << true;
    QTest::newRow("one byte more is refused") << FileAccess::maxReadSize + 1 << false;
    QTest::newRow("a gigabyte is refused") << (qint64(1) << 30) << false;
}

void TestFileAccess::readRefusesFileAboveLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, loads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"huge.obx"_s);
    const QByteArray options = "T\r\n3\r\nB\r\n"_ba;
    QVERIFY(putFile(path, options));
    // Sparse: the size is real, the disk space is not used.
    QVERIFY(::truncate(native(path).constData(), off_t(size)) == 0);

    const ScenarioState before = editedState();
    ScenarioState state = before;
    QString last;
    QString error;
    QCOMPARE(loadScenario(path, state, &last, &error), loads);
    if (loads) {
        QCOMPARE(state.levels.size(), size - options.size());
        return;
    }
    QCOMPARE(state, before);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(u"%1 bytes"_s.arg(size)), qPrintable(error));
    QVERIFY2(error.contains(u"%1 bytes"_s.arg(FileAccess::maxReadSize)), qPrintable(error));
    QString levels = before.levels;
    QVERIFY(!appendBallList(levels, path, &error));
    QCOMPARE(levels, before.levels);
}

void TestFileAccess::readFailingPartwayChangesNothing_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("reason"); // empty: the read succeeds
    QTest::newRow("reads of 4 KiB at a time add up") << "short"_ba << QString();
    QTest::newRow("I/O error after 64 KiB") << "read-eio"_ba << systemReason(EIO);
    QTest::newRow("file cut short while it is read") << "shrink"_ba << u"changed while"_s;
}

void TestFileAccess::readFailingPartwayChangesNothing()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, reason);
    if (!shimLoaded())
        QSKIP("the fault shim is not preloaded (run through CTest)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"big.obx"_s);
    const QByteArray bytes = scenarioBytes(200 * 1024, 'x');

    for (const bool ballList : { false, true }) {
        QVERIFY(putFile(path, bytes));
        const ScenarioState before = editedState();
        ScenarioState state = before;
        QString levels = before.levels;
        QString last;
        QString error;
        bool ok;
        {
            const ShimFault armed(fault.constData(), path);
            ok = ballList ? appendBallList(levels, path, &error)
                          : loadScenario(path, state, &last, &error);
        }
        if (reason.isEmpty()) {
            QVERIFY2(ok, qPrintable(error));
            QCOMPARE((ballList ? levels : state.levels).size() > 190 * 1024, true);
            continue;
        }
        QVERIFY(!ok);
        QCOMPARE(state, before);
        QCOMPARE(levels, before.levels);
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
}

void TestFileAccess::buildInPlace_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("reason"); // empty: the build succeeds
    const QString putBack = u"old contents were put back"_s;
    QTest::newRow("hard link: every name gets the new file")
            << Way::HardLink << Fault::None << QString();
    QTest::newRow("locked folder: the file is written in place")
            << Way::LockedFolder << Fault::None << QString();
    QTest::newRow("hard link, full disk: refused up front")
            << Way::HardLink << Fault::FullDisk << systemReason(ENOSPC);
    QTest::newRow("locked folder, full disk: refused up front")
            << Way::LockedFolder << Fault::FullDisk << systemReason(ENOSPC);
    QTest::newRow("locked folder, file-size limit: refused up front")
            << Way::LockedFolder << Fault::FileSizeLimit << systemReason(EFBIG);
    QTest::newRow("hard link, write error: old contents put back")
            << Way::HardLink << Fault::WriteErrorOnce << putBack;
    QTest::newRow("locked folder, write error: old contents put back")
            << Way::LockedFolder << Fault::WriteErrorOnce << putBack;
    QTest::newRow("write error while putting back too: the copy is named")
            << Way::HardLink << Fault::WriteErrorAlways << u"they are kept in"_s;
}

void TestFileAccess::buildInPlace()
{
    QFETCH(Way, way);
    QFETCH(Fault, fault);
    QFETCH(QString, reason);
    if (::geteuid() != 0)
        QSKIP("needs root: a tmpfs of its own and a child that gives up root");
    const bool shimFault = fault == Fault::WriteErrorOnce || fault == Fault::WriteErrorAlways;
    if (shimFault && !shimLoaded())
        QSKIP("the fault shim is not preloaded (run through CTest)");
    const std::optional<uid_t> user = nobody();
    if (way == Way::LockedFolder && !user)
        QSKIP("no user \"nobody\" to give up root to");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(native(dir.path()).constData(), 0755) == 0);
    QString folder = dir.path();
    std::optional<Tmpfs> disk;
    if (fault == Fault::FullDisk) {
        folder = dir.filePath(u"disk"_s);
        QVERIFY(QDir().mkdir(folder));
        disk.emplace(folder, "size=512k,mode=0755");
        if (!disk->mounted())
            QSKIP(qPrintable(u"cannot mount a tmpfs for a full disk: "_s + disk->reason()));
    }
    if (way == Way::LockedFolder) {
        folder += u"/locked"_s;
        QVERIFY(QDir().mkdir(folder));
        QVERIFY(::chmod(native(folder).constData(), 0755) == 0);
    }
    // The copy of the old contents goes to a cache folder that the child
    // may write and the test can look into.
    const QString cache = dir.filePath(u"cache"_s);
    QVERIFY(QDir().mkdir(cache));
    QVERIFY(::chmod(native(cache).constData(), 0777) == 0);
    qputenv("XDG_CACHE_HOME", native(cache));

    const QString path = folder + u"/scenario.obx"_s;
    const QString other = folder + u"/other-name.obx"_s;
    const QByteArray old = scenarioBytes(100 * 1024, 'o');
    QVERIFY(putFile(path, old));
    QVERIFY(::chmod(native(path).constData(), 0666) == 0);
    if (way == Way::HardLink)
        QVERIFY(::link(native(path).constData(), native(other).constData()) == 0);
    if (fault == Fault::FullDisk) // leaves about 128 KiB free
        QVERIFY(putFile(folder + u"/filler"_s, QByteArray(512 * 1024 - 100 * 1024 - 128 * 1024 - 8192, 'f')));
    const ScenarioState state = stateOfSize(300 * 1024);
    const QByteArray expected = encodedState(state);

    const auto report = inChild([&]() -> QByteArray {
        if (fault == Fault::FileSizeLimit) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{ 200 * 1024, 200 * 1024 };
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return "setrlimit failed";
        }
        if (way == Way::LockedFolder) {
            if (setgid(*user) != 0 || setuid(*user) != 0)
                return "skip: cannot give up root";
            if (access(native(folder).constData(), W_OK) == 0)
                return "skip: the folder stays writable";
        }
        std::optional<ShimFault> armed;
        if (fault == Fault::WriteErrorOnce)
            armed.emplace("write-eio-once", path);
        if (fault == Fault::WriteErrorAlways)
            armed.emplace("write-eio", path);
        QString error;
        const bool ok = buildScenario(state, path, &error);
        return childOutcome(ok, error);
    });
    qunsetenv("XDG_CACHE_HOME");
    QVERIFY(report);
    if (const char *why = childSkipReason(*report))
        QSKIP(why);
    const QString message = QString::fromUtf8(*report);

    const QString cacheFolder = cache + u"/orbellix-level-maker"_s;
    if (reason.isEmpty()) {
        QVERIFY2(report->startsWith("ok\n"), report->constData());
        QCOMPARE(fileBytes(path), expected);
        if (way == Way::HardLink)
            QCOMPARE(fileBytes(other), expected);
        QCOMPARE(entries(cacheFolder), QStringList());
        return;
    }
    QVERIFY2(report->startsWith("failed\n"), report->constData());
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    if (fault == Fault::WriteErrorAlways) {
        // The file itself is beyond saving; the message leads to the copy.
        const QStringList copies = entries(cacheFolder);
        QCOMPARE(copies.size(), 1);
        const QString copy = cacheFolder + u'/' + copies.first();
        QVERIFY2(message.contains(QDir::toNativeSeparators(copy)), qPrintable(message));
        QCOMPARE(fileBytes(copy), old);
        return;
    }
    QCOMPARE(fileBytes(path), old);
    if (way == Way::HardLink)
        QCOMPARE(fileBytes(other), old);
    QCOMPARE(entries(cacheFolder), QStringList());
}

void TestFileAccess::buildKeepsModeAndOwner_data()
{
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("otherOwner");
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<bool>("byNobody"); // built by a child that gives up root
    QTest::newRow("set-group and sticky bits") << 02664u << false << false << false;
    QTest::newRow("every special bit") << 07755u << false << false << false;
    QTest::newRow("another owner and group") << 0640u << true << false << false;
    QTest::newRow("through a symbolic link") << 02640u << true << true << false;
    QTest::newRow("root's file that another user may write") << 0666u << false << false << true;
}

void TestFileAccess::buildKeepsModeAndOwner()
{
    QFETCH(uint, mode);
    QFETCH(bool, otherOwner);
    QFETCH(bool, throughLink);
    QFETCH(bool, byNobody);
    const std::optional<uid_t> user = nobody();
    if ((otherOwner || byNobody) && (::geteuid() != 0 || !user))
        QSKIP("needs root and a user \"nobody\"");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (byNobody)
        QVERIFY(::chmod(native(dir.path()).constData(), 0777) == 0);
    const QString path = dir.filePath(u"scenario.obx"_s);
    QVERIFY(putFile(path, "Old\r\n3\r\n500\r\n\r\n"_ba));
    if (otherOwner)
        QVERIFY(::chown(native(path).constData(), *user, *user) == 0);
    QVERIFY(::chmod(native(path).constData(), mode_t(mode)) == 0);
    struct stat before{};
    QVERIFY(::stat(native(path).constData(), &before) == 0);
    const QString link = dir.filePath(u"link.obx"_s);
    QVERIFY(QFile::link(path, link));

    const auto report = inChild([&]() -> QByteArray {
        if (byNobody && (setgid(*user) != 0 || setuid(*user) != 0))
            return "cannot give up root";
        QString error;
        return buildScenario(ScenarioState(), throughLink ? link : path, &error)
                ? "ok"_ba
                : error.toUtf8();
    });
    QVERIFY(report);
    QCOMPARE(*report, "ok"_ba);
    struct stat after{};
    QVERIFY(::stat(native(path).constData(), &after) == 0);
    QCOMPARE(fileBytes(path), encodedState(ScenarioState()));
    QCOMPARE(uint(after.st_mode & 07777), uint(before.st_mode & 07777));
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    QCOMPARE(fileType(link), mode_t(S_IFLNK));
}

void TestFileAccess::readOnlyFileSystemIsNamed()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount a read-only tmpfs");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Tmpfs disk(dir.path(), "size=64k");
    if (!disk.mounted())
        QSKIP(qPrintable(u"cannot mount a tmpfs: "_s + disk.reason()));
    const QString path = dir.filePath(u"scenario.obx"_s);
    const QByteArray old = "Old\r\n3\r\n500\r\n\r\n"_ba;
    QVERIFY(putFile(path, old));
    QVERIFY(disk.makeReadOnly());

    QString error;
    QVERIFY(!buildScenario(ScenarioState(), path, &error));
    QVERIFY2(error.contains(systemReason(EROFS)), qPrintable(error));
    QVERIFY2(!error.contains(u"not writable"_s), qPrintable(error));
    QCOMPARE(fileBytes(path), old);
}

void TestFileAccess::fileTheUserMayNotWriteStays()
{
    // The user's own file, made read-only, in a folder the user may write: a
    // new file could take its place, but must not.
    const std::optional<uid_t> user = nobody();
    if (::geteuid() != 0 || !user)
        QSKIP("needs root and a user \"nobody\" to give up root to");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(native(dir.path()).constData(), 0755) == 0);
    const QString folder = dir.filePath(u"own"_s);
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(::chown(native(folder).constData(), *user, *user) == 0);
    const QString path = folder + u"/scenario.obx"_s;
    const QByteArray old = "Old\r\n3\r\n500\r\n\r\n"_ba;
    QVERIFY(putFile(path, old));
    QVERIFY(::chown(native(path).constData(), *user, *user) == 0);
    QVERIFY(::chmod(native(path).constData(), 0444) == 0);

    const auto report = inChild([&]() -> QByteArray {
        if (setgid(*user) != 0 || setuid(*user) != 0)
            return "skip: cannot give up root";
        QString error;
        const bool ok = buildScenario(ScenarioState(), path, &error);
        return childOutcome(ok, error);
    });
    QVERIFY(report);
    if (const char *why = childSkipReason(*report))
        QSKIP(why);
    QVERIFY2(report->startsWith("failed\n"), report->constData());
    QVERIFY2(QString::fromUtf8(*report).contains(systemReason(EACCES)), report->constData());
    QCOMPARE(fileBytes(path), old);
    QCOMPARE(entries(folder), QStringList{ u"scenario.obx"_s });
}

void TestFileAccess::editorIgnoresFileSizeSignal()
{
    // What main() sets up only the real program shows: its ignored signals.
    const QByteArray program = ORBELLIX_EDITOR_PATH;
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(program.constData(), program.constData(), static_cast<char *>(nullptr));
        _exit(127);
    }
    const QString status = u"/proc/%1/status"_s.arg(pid);
    const QByteArray field = "SigIgn:"_ba;
    const qulonglong bit = 1ull << (SIGXFSZ - 1);
    const auto ignoring = [&] {
        for (const QByteArray &line : fileBytes(status).split('\n')) {
            if (line.startsWith(field)
                && (line.sliced(field.size()).trimmed().toULongLong(nullptr, 16) & bit))
                return true;
        }
        return false;
    };
    const bool ignored = QTest::qWaitFor(ignoring, 10000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    QVERIFY2(ignored, "the editor does not ignore SIGXFSZ");
}

QTEST_GUILESS_MAIN(TestFileAccess)
#include "tst_fileaccess.moc"
