// Faults of real files and real limits: named pipes, devices and sockets,
// files too large to load, reads that fail partway, full disks, file-size
// limits, folders the user may not write and files with several names; and
// what a careful administrator asks of a save: writers killed at any moment,
// other users watching, access lists and attributes, long names. Read, write
// and flush errors come from the fault shim that CTest preloads (LD_PRELOAD).
#include "BallRecord.h"
#include "ChildProcess.h"
#include "FailingAllocation.h"
#include "FileAccess.h"
#include "ScenarioFile.h"
#include "ScenarioRoad.h"
#include "TestFiles.h"
#include "WriterDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <linux/fs.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Tests here set up small scenes on real file systems, run a Load or a Build through them, and
// compare bytes, inode, mode, owner, folder entries and message text with what stood before.
// Helpers in the two unnamed namespaces make the scenes: odd nodes, a tmpfs, scenario bytes, a
// separate writer process. Steps that give up root or set limits run in a child, whose report
// comes back as bytes for the parent to check. The environment is shared state: XDG_CACHE_HOME
// chooses where copies go and ORBELLIX_FAULT arms the shim, so both are set before a Build and
// unset after it.
enum class Node { Fifo, Device, Socket };
// Two scenes in which a new file cannot simply take the old one's place. With a second hard link,
// a rename would leave the other name on the old inode; in a locked folder the user cannot create
// or rename entries at all. Both therefore force the in-place road.
enum class Way { HardLink, LockedFolder };
// What goes wrong during buildInPlace. FullDisk comes from a small tmpfs and FileSizeLimit from
// RLIMIT_FSIZE; the two write errors come from the shim. WriteErrorOnce lets the old contents be
// put back afterwards, while WriteErrorAlways makes that fail as well.
enum class Fault { None, FullDisk, FileSizeLimit, WriteErrorOnce, WriteErrorAlways };

// Gives the bytes that system calls expect. The result is a temporary, so native(x).constData() is
// valid just until the end of the full expression; a pointer kept longer needs a named QByteArray,
// as makeNode and Tmpfs have.
QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// Looks at nothing but the text of LD_PRELOAD. Tests that need an injected error skip when it is
// absent, because without the shim the fault would not strike and an expected failure would turn
// into a success.
bool shimLoaded()
{
    return qEnvironmentVariable("LD_PRELOAD").contains(u"faultshim"_s);
}

// Arms the preloaded shim for one file, and disarms it when done.
struct ShimFault
{
    // The path must exist when the fault is armed: canonicalFilePath() gives an empty string for a
    // missing file, and ORBELLIX_FAULT_PATH would then name nothing. Both variables belong to the
    // whole process, so a second ShimFault alive at the same time would overwrite the first, and
    // whichever ended first would disarm both.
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
    // Mounts over an existing folder, which needs root. A refusal is not an error here: mounted()
    // turns false and reason() says why, so that the caller can skip. Options are passed as they
    // are, such as "size=512k,mode=0755".
    Tmpfs(const QString &where, const char *options) : m_where(native(where))
    {
        m_mounted = ::mount("tmpfs", m_where.constData(), "tmpfs", 0, options) == 0;
        // errno is read straight after the failed mount, before another call can overwrite it.
        if (!m_mounted)
            m_reason = systemReason(errno);
    }
    ~Tmpfs()
    {
        // MNT_DETACH takes the mount out of the tree at once, even while a descriptor on it is
        // still open. Callers declare the Tmpfs after their QTemporaryDir, so it is destroyed
        // first and the folder is an ordinary one again when it is removed.
        if (m_mounted)
            ::umount2(m_where.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString reason() const { return m_reason; }
    bool makeReadOnly()
    {
        // MS_REMOUNT changes the mount that is already there, so files put on it earlier stay.
        // Without that flag a second, empty tmpfs would be laid over the first.
        return ::mount("tmpfs", m_where.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr)
                == 0;
    }

private:
    QByteArray m_where;
    bool m_mounted = false;
    QString m_reason;
};

// Makes one node at path and reports success as a bool; on a failed system call the caller reads
// errno for the reason. The modes asked for are still cut down by the umask.
bool makeNode(const QString &path, Node node)
{
    const QByteArray name = native(path);
    switch (node) {
    case Node::Fifo:
        return ::mkfifo(name.constData(), 0666) == 0;
    case Node::Device: // the zero device, under a name of the test's own
        // Making a character device needs a privilege that ordinary users lack, so false is an
        // expected answer here and notAFileIsRefused falls back to /dev/zero.
        return ::mknod(name.constData(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    case Node::Socket: {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The comparison is >= so that one byte of sun_path stays zero after the name. With
        // Linux's 108-byte field, a name of 107 bytes is the longest accepted.
        if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // It is bind that creates the entry in the folder, and the entry outlives the descriptor.
        // Closing the socket right after leaves a socket node that nobody listens on.
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    }
    }
    return false;
}

// Uses lstat, so a symbolic link is reported as a link and not as what it points to. A failed
// lstat gives 0, which equals none of the S_IF types, so comparing with S_IFLNK also proves that
// the entry exists.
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

// Makes a state whose levels text is one line of exactly the given number of characters, with the
// other fields at their defaults. The built file is slightly longer, by the option lines and line
// ends that encodedState shows.
ScenarioState stateOfSize(qsizetype size)
{
    ScenarioState state;
    state.levels = QString(size, u'N');
    return state;
}

// Spells out the file a Build should write, apart from the code under test: four fields, each
// closed by newline(). toLatin1 gives one byte per character and replaces what Latin-1 lacks, so
// it serves as an expectation just for states whose text fits Latin-1.
QByteArray encodedState(const ScenarioState &state)
{
    const QString crlf = newline();
    return (state.title + crlf + state.startingLives + crlf + state.bonusLives + crlf
            + state.levels + crlf)
            .toLatin1();
}

// Empties a folder through descriptors, however deep it goes (a path longer
// than PATH_MAX cannot be removed by name).
void emptyFolder(int folder)
{
    // fdopendir takes over the descriptor it is given and closedir closes it. Working on a
    // duplicate keeps the caller's folder open, which the unlinkat and openat calls below still
    // need.
    DIR *listing = ::fdopendir(::dup(folder));
    if (!listing)
        return;
    // Names are gathered first and removed afterwards, since removing entries while readdir walks
    // the folder may disturb the listing. It also means the listing is closed before the
    // recursion, so each level holds one descriptor instead of two.
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(listing)) {
        if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const QByteArray &name : names) {
        // Plain unlinkat removes files and links but fails on a folder; that failure is what leads
        // on to the recursion. The name is relative to the descriptor, so its length stays small
        // at any depth.
        if (::unlinkat(folder, name.constData(), 0) == 0)
            continue;
        // If the inner folder cannot be opened, the removal below is still tried, which is enough
        // for an empty one. Failures are not reported: this is cleaning up after a test.
        const int inner = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (inner >= 0) {
            emptyFolder(inner);
            ::close(inner);
        }
        (void)::unlinkat(folder, name.constData(), AT_REMOVEDIR);
    }
}

// One of the kernel's rules for shared folders, set for the length of a test
// and put back as it was; unset where the system does not let it be set.
class KernelRule
{
public:
    // Reads the present value before writing the new one, so the destructor has something to put
    // back. If the rule's file cannot be opened, m_set stays false, the destructor writes nothing
    // and the test skips. The setting belongs to the whole system, so other processes see it too
    // while the object lives.
    KernelRule(const char *name, bool on) : m_path(QByteArray("/proc/sys/fs/") + name)
    {
        QFile file(QString::fromLatin1(m_path));
        if (!file.open(QIODevice::ReadOnly))
            return;
        // The kernel ends the value with a newline. It is trimmed here because write() adds one of
        // its own.
        m_old = file.readAll().trimmed();
        file.close();
        m_set = write(on ? "1" : "0");
    }
    ~KernelRule()
    {
        if (m_set)
            write(m_old);
    }
    bool isSet() const { return m_set; }

private:
    bool write(const QByteArray &value)
    {
        // The file is opened anew for each write and closed on return, so the buffered value has
        // reached the kernel by the time the test goes on.
        QFile file(QString::fromLatin1(m_path));
        return file.open(QIODevice::WriteOnly) && file.write(value + '\n') > 0;
    }

    QByteArray m_path;
    QByteArray m_old;
    bool m_set = false;
};

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first for the rows of
// its namesake. QVERIFY, QCOMPARE and QSKIP return from the function they stand in, so after a
// failed check just destructors and scope guards still run. For the same reason code inside
// inChild reports through its returned bytes and does not use these macros.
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
    void outOfMemoryAtEachAllocation_data();
    void outOfMemoryAtEachAllocation();
    void killedWritesLoseNothing_data();
    void killedWritesLoseNothing();
    void secondTornBuildNamesEveryCopy();
    void watcherNeverOpensTemporary_data();
    void watcherNeverOpensTemporary();
    void buildKeepsAttributes_data();
    void buildKeepsAttributes();
    void inPlaceRefusedWithoutRoom_data();
    void inPlaceRefusedWithoutRoom();
    void reservedBlocksAreNotRoot();
    void longNamesBuildAndLoad_data();
    void longNamesBuildAndLoad();
    void danglingLinkIsWrittenThrough();
    void closeFailureLeavesNoNewFile_data();
    void closeFailureLeavesNoNewFile();
    void buildKeepsFlagsAndTrustedAttributes_data();
    void buildKeepsFlagsAndTrustedAttributes();
    void bindMountedFileIsBuilt();
    void concurrentBuildsNeverMix_data();
    void concurrentBuildsNeverMix();
    void sharedFolderAttacksAreRefused_data();
    void sharedFolderAttacksAreRefused();
    void folderFlushFailureIsReported();
    void copiesStayPrivate_data();
    void copiesStayPrivate();
    void sizesReadNaturally();
};

void TestFileAccess::notAFileIsRefused_data()
{
    QTest::addColumn<Node>("node");
    QTest::addColumn<QString>("reason");
    // A plain blocking open of a pipe for reading waits until a writer comes, so a reader that
    // opened first and checked the type later would hang on this row.
    QTest::newRow("named pipe with no writer") << Node::Fifo << u"named pipe"_s;
    QTest::newRow("device that never ends") << Node::Device << u"device"_s;
    QTest::newRow("socket") << Node::Socket << u"socket"_s;
}

// Offers the node to the three roads into file access in turn: Load, appending a ball list, and
// Build. Each must fail with a message that gives the reason, and leave the caller's state, the
// node and the folder as they were.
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
    // A marker value, not an empty string, so that a failed Load which clears or sets the last
    // path is noticed.
    QString last = u"untouched"_s;
    QString error;
    QVERIFY(!loadThroughBox(path, state, &last, &error));
    QCOMPARE(state, before);
    QCOMPARE(last, u"untouched"_s);
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));

    QString levels = before.levels;
    // Cleared before each further call; otherwise the earlier message, which holds the same
    // reason, could satisfy the check for this one.
    error.clear();
    QVERIFY(!appendBallList(levels, path, &error));
    QCOMPARE(levels, before.levels);
    QVERIFY2(error.contains(reason), qPrintable(error));

    // When the node could not be made, path is the system's own /dev/zero, and that must not be
    // the target of a Build.
    if (!made)
        QSKIP("Build to a device is left untried: only root makes one of its own");
    // A Build that put a new file in place by rename would succeed on a pipe or socket and leave a
    // regular file there. Comparing the type before and after shows that it did not.
    const mode_t type = fileType(path);
    error.clear();
    QVERIFY(!buildThroughBox(ScenarioState(), path, &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(path)), qPrintable(error));
    QVERIFY2(error.contains(reason), qPrintable(error));
    QCOMPARE(fileType(path), type);
    QCOMPARE(entries(dir.path()), QStringList{ u"node.obx"_s });
}

void TestFileAccess::readRefusesFileAboveLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("loads");
    // The limit itself still loads and the next byte does not, so the bound is inclusive. The last
    // row also relies on the limit lying below 1 GiB.
    QTest::newRow("at the limit loads") << FileAccess::maxReadSize << true;
    QTest::newRow("one byte more is refused") << FileAccess::maxReadSize + 1 << false;
    QTest::newRow("a gigabyte is refused") << (qint64(1) << 30) << false;
}

// Checks the bound on both sides. A refused file must leave the state unchanged and the message
// must give two sizes, the file's own and the limit, so the user can see how far over it is.
void TestFileAccess::readRefusesFileAboveLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, loads);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"huge.obx"_s);
    // Nine bytes of options. Growing the file with truncate appends zero bytes, so everything
    // after the ninth is levels text made of NULs.
    const QByteArray options = "T\r\n3\r\nB\r\n"_ba;
    QVERIFY(putFile(path, options));
    // Sparse: the size is real, the disk space is not used.
    QVERIFY(::truncate(native(path).constData(), off_t(size)) == 0);

    const ScenarioState before = editedState();
    ScenarioState state = before;
    BoxTextFile file;
    QString last;
    QString error;
    QCOMPARE(loadScenario(path, state, file, &last, &error), loads);
    if (loads) {
        // The whole rest is the levels text: in the box, each NUL is a box
        // character of three bytes.
        QCOMPARE(std::move(file).levels().utf8().size(), 3 * (size - options.size()));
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
    // Short reads are lawful and must be continued, so this row expects success; the other two end
    // the read early and must fail.
    QTest::newRow("reads of 4 KiB at a time add up") << "short"_ba << QString();
    QTest::newRow("I/O error after 64 KiB") << "read-eio"_ba << systemReason(EIO);
    QTest::newRow("file cut short while it is read") << "shrink"_ba << u"changed while"_s;
}

// Runs the same fault against both readers, Load and the ball list. A read that fails after part
// of the data has arrived must not let that part through to the state or the levels text.
void TestFileAccess::readFailingPartwayChangesNothing()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, reason);
    if (!shimLoaded())
        QSKIP("the fault shim is not preloaded (run through CTest)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"big.obx"_s);
    // 200 KiB lies well past the point where the I/O error strikes, so a good part of the file has
    // already been read by then.
    const QByteArray bytes = scenarioBytes(200 * 1024, 'x');

    for (const bool ballList : { false, true }) {
        // Written again in each round, since the fault of the first round may have changed the
        // file on disk.
        QVERIFY(putFile(path, bytes));
        const ScenarioState before = editedState();
        ScenarioState state = before;
        QString levels = before.levels;
        QString last;
        QString error;
        bool ok;
        {
            // The braces end the fault before the checks and before the next round's putFile,
            // which would otherwise run with it still armed.
            const ShimFault armed(fault.constData(), path);
            ok = ballList ? appendBallList(levels, path, &error)
                          : loadThroughBox(path, state, &last, &error);
        }
        if (reason.isEmpty()) {
            QVERIFY2(ok, qPrintable(error));
            // The file holds 3200 lines of 64 bytes, 204800 in all. The bound of 194560 leaves
            // room for line ends being stored as one character (3200 × 63 = 201600), while a read
            // that stopped after one 4 KiB piece would fall far short.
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

// Rows pair a way of forcing the in-place road with a fault. The reason column is text the message
// must contain. For the up-front refusals it is the system's own wording, and for the write errors
// it says what became of the old contents.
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

// The parent sets up folder, file and cache as root, and a child does the Build, as "nobody" where
// the folder is to be locked. Afterwards one of three endings must hold: the new contents under
// each name; the old contents and no copy left; or, when putting back fails too, one named copy
// that holds the old contents.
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
    // QTemporaryDir makes its folder for the owner alone. Without this the child, once it is no
    // longer root, could not reach anything inside.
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
        // Root owns the folder and others may enter and list it but not create entries, which is
        // what makes it locked for "nobody". The file inside is set to 0666 below, so writing into
        // it is still allowed.
        QVERIFY(::chmod(native(folder).constData(), 0755) == 0);
    }
    // The copy of the old contents goes to a cache folder that the child
    // may write and the test can look into.
    const QString cache = dir.filePath(u"cache"_s);
    QVERIFY(QDir().mkdir(cache));
    QVERIFY(::chmod(native(cache).constData(), 0777) == 0);
    // Set before the child starts so that the child inherits it, and unset in the parent as soon
    // as the child has reported.
    qputenv("XDG_CACHE_HOME", native(cache));

    const QString path = folder + u"/scenario.obx"_s;
    const QString other = folder + u"/other-name.obx"_s;
    const QByteArray old = scenarioBytes(100 * 1024, 'o');
    QVERIFY(putFile(path, old));
    QVERIFY(::chmod(native(path).constData(), 0666) == 0);
    if (way == Way::HardLink)
        QVERIFY(::link(native(path).constData(), native(other).constData()) == 0);
    // The filler takes 524288 - 102400 - 131072 - 8192 = 282624 bytes. The new file needs about
    // 200 KiB more than the old one has, which the remaining 128 KiB or so cannot give, while the
    // copy goes to the cache folder outside this tmpfs.
    if (fault == Fault::FullDisk) // leaves about 128 KiB free
        QVERIFY(putFile(folder + u"/filler"_s, QByteArray(512 * 1024 - 100 * 1024 - 128 * 1024 - 8192, 'f')));
    const ScenarioState state = stateOfSize(300 * 1024);
    const QByteArray expected = encodedState(state);

    // Run in a child because giving up root and lowering a hard limit cannot be undone in the
    // process that does it by an ordinary user, and because the armed fault then ends with that
    // process too.
    const auto report = inChild([&]() -> QByteArray {
        if (fault == Fault::FileSizeLimit) {
            // By default SIGXFSZ ends the process at the limit. Ignored, it lets the write fail
            // with EFBIG, which can be reported.
            std::signal(SIGXFSZ, SIG_IGN);
            // The limit lies between the old file of about 100 KiB and the new one of about 300
            // KiB, so a copy of the old contents would fit and just the new contents are too
            // large.
            const rlimit limit{ 200 * 1024, 200 * 1024 };
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return "setrlimit failed";
        }
        if (way == Way::LockedFolder) {
            // The group goes first: once setuid has given up root, the process may no longer
            // change its group.
            if (setgid(*user) != 0 || setuid(*user) != 0)
                return "skip: cannot give up root";
            // Asked after the change of user, since the answer depends on who asks. If the folder
            // can still be written, the Build could replace the file beside it, and the row would
            // not test what its name says.
            if (access(native(folder).constData(), W_OK) == 0)
                return "skip: the folder stays writable";
        }
        // Held in an optional so that the fault stays armed until the lambda returns, through both
        // the write and the attempt to put the old contents back.
        std::optional<ShimFault> armed;
        if (fault == Fault::WriteErrorOnce)
            armed.emplace("write-eio-once", path);
        if (fault == Fault::WriteErrorAlways)
            armed.emplace("write-eio", path);
        QString error;
        const bool ok = buildThroughBox(state, path, &error);
        return childOutcome(ok, error);
    });
    qunsetenv("XDG_CACHE_HOME");
    QVERIFY(report);
    // A child cannot call QSKIP for the parent, so it reports a reason instead; a null pointer
    // here means that it went through with the Build.
    if (const char *why = childSkipReason(*report))
        QSKIP(why);
    const QString message = QString::fromUtf8(*report);

    const QString cacheFolder = cache + u"/orbellix-level-maker"_s;
    if (reason.isEmpty()) {
        QVERIFY2(report->startsWith("ok\n"), report->constData());
        QCOMPARE(fileBytes(path), expected);
        if (way == Way::HardLink)
            QCOMPARE(fileBytes(other), expected);
        // A finished Build must clear away its copy and the record of it; a leftover would make a
        // later Load speak of an unfinished Build.
        QCOMPARE(entries(cacheFolder), QStringList());
        return;
    }
    QVERIFY2(report->startsWith("failed\n"), report->constData());
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    if (fault == Fault::WriteErrorAlways) {
        // The file itself is beyond saving; the message leads to the copy,
        // and its record tells the next Load.
        const QStringList copies = QDir(cacheFolder).entryList({ u"*.old"_s }, QDir::Files);
        QCOMPARE(copies.size(), 1);
        // Two entries: the copy ending in .old and the record that goes with it.
        QCOMPARE(entries(cacheFolder).size(), 2);
        const QString copy = cacheFolder + u'/' + copies.first();
        QVERIFY2(message.contains(QDir::toNativeSeparators(copy)), qPrintable(message));
        QCOMPARE(fileBytes(copy), old);
        return;
    }
    // Reached both by the up-front refusals and by a write error that could be put right. In
    // either case the old bytes are there under each name and no copy stays behind.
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

// Builds over a file with a given mode and owner and expects both unchanged, whichever road the
// Build takes. The child runs for each row, but changes its user just for the byNobody one.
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
    // Open to "nobody" as well, so a new file could be created beside the old one. What stands in
    // the way in this row is the owner, not the folder.
    if (byNobody)
        QVERIFY(::chmod(native(dir.path()).constData(), 0777) == 0);
    const QString path = dir.filePath(u"scenario.obx"_s);
    QVERIFY(putFile(path, "Old\r\n3\r\n500\r\n\r\n"_ba));
    if (otherOwner)
        QVERIFY(::chown(native(path).constData(), *user, *user) == 0);
    // Set after the owner, because Linux clears the set-user and set-group bits of a regular file
    // when its owner changes. In the other order the 02640 row would start without its set-group
    // bit.
    QVERIFY(::chmod(native(path).constData(), mode_t(mode)) == 0);
    // The expectation is taken from the file system and not from the mode asked for, so a bit that
    // the system declined to set is not demanded of the Build.
    struct stat before{};
    QVERIFY(::stat(native(path).constData(), &before) == 0);
    const QString link = dir.filePath(u"link.obx"_s);
    QVERIFY(QFile::link(path, link));

    const auto report = inChild([&]() -> QByteArray {
        if (byNobody && (setgid(*user) != 0 || setuid(*user) != 0))
            return "cannot give up root";
        QString error;
        return buildThroughBox(ScenarioState(), throughLink ? link : path, &error)
                ? "ok"_ba
                : error.toUtf8();
    });
    QVERIFY(report);
    QCOMPARE(*report, "ok"_ba);
    struct stat after{};
    QVERIFY(::stat(native(path).constData(), &after) == 0);
    QCOMPARE(fileBytes(path), encodedState(ScenarioState()));
    QCOMPARE(uint(after.st_mode & 07777), uint(before.st_mode & 07777));
    // In the byNobody row an unprivileged process cannot give a new file to root, so the owner can
    // stay 0 just if the existing file itself is written.
    QCOMPARE(after.st_uid, before.st_uid);
    QCOMPARE(after.st_gid, before.st_gid);
    // The link must still be a link. A Build that renamed a new file over the name it was given
    // would have replaced the link and left its target old.
    QCOMPARE(fileType(link), mode_t(S_IFLNK));
}

// A read-only file system is a different matter from missing permission, and the message must say
// so: the EROFS text has to appear and the words about an unwritable file must not. Remounting
// read-only keeps the file put there just before.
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
    QVERIFY(!buildThroughBox(ScenarioState(), path, &error));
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
    // Takes write permission from the owner too. Since "nobody" owns the folder, a rename over the
    // file would be allowed all the same, so the refusal has to come from the Build's own look at
    // the file's permission.
    QVERIFY(::chmod(native(path).constData(), 0444) == 0);

    const auto report = inChild([&]() -> QByteArray {
        if (setgid(*user) != 0 || setuid(*user) != 0)
            return "skip: cannot give up root";
        QString error;
        const bool ok = buildThroughBox(ScenarioState(), path, &error);
        return childOutcome(ok, error);
    });
    QVERIFY(report);
    if (const char *why = childSkipReason(*report))
        QSKIP(why);
    QVERIFY2(report->startsWith("failed\n"), report->constData());
    QVERIFY2(QString::fromUtf8(*report).contains(systemReason(EACCES)), report->constData());
    QCOMPARE(fileBytes(path), old);
    // Refused without a trace: no temporary file was left beside the old one.
    QCOMPARE(entries(folder), QStringList{ u"scenario.obx"_s });
}

// Starts the editor and reads the mask of ignored signals from its /proc status. An ignored signal
// stays ignored across exec, so this process must not ignore SIGXFSZ itself, or the check would
// pass whatever main() does; the tests that ignore it do so inside a child.
void TestFileAccess::editorIgnoresFileSizeSignal()
{
    // What main() sets up only the real program shows: its ignored signals.
    const QByteArray program = ORBELLIX_EDITOR_PATH;
    const pid_t pid = fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        // The offscreen platform lets the editor start without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(program.constData(), program.constData(), static_cast<char *>(nullptr));
        // _exit ends the forked copy at once if exec failed, without running the destructors or
        // exit handlers that belong to the test process.
        _exit(127);
    }
    const QString status = u"/proc/%1/status"_s.arg(pid);
    const QByteArray field = "SigIgn:"_ba;
    // In the mask, signal number n is bit n - 1. Where SIGXFSZ is 25, as on x86, that is bit 24,
    // or 1000000 in the hexadecimal that the status line shows.
    const qulonglong bit = 1ull << (SIGXFSZ - 1);
    const auto ignoring = [&] {
        for (const QByteArray &line : fileBytes(status).split('\n')) {
            if (line.startsWith(field)
                && (line.sliced(field.size()).trimmed().toULongLong(nullptr, 16) & bit))
                return true;
        }
        return false;
    };
    // Polled, because the editor needs a moment from its start to the place where it ignores the
    // signal. It is killed and reaped before the verdict, so a failed check leaves no editor
    // running.
    const bool ignored = QTest::qWaitFor(ignoring, 10000);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    QVERIFY2(ignored, "the editor does not ignore SIGXFSZ");
}

namespace {

// The four situations in which a writer is killed. The first two replace the file by rename and
// differ in whether the temporary file has a name before that; the other two write into the
// existing file, where a kill can leave a mixture of old and new bytes.
enum class Campaign { UnnamedTemporary, NamedTemporary, HardLink, LockedFolder };

// The extended attributes of the file at path, names to values.
QMap<QByteArray, QByteArray> attributes(const QString &path)
{
    // Stays empty when the list cannot be read, so a caller that depends on certain attributes
    // must check that they are there, as buildKeepsAttributes does before it builds.
    QMap<QByteArray, QByteArray> found;
    const QByteArray name = native(path);
    // 64 KiB is the most that Linux returns for a list of names, and also for a single value, so
    // one call is enough and the size need not be asked for first.
    QByteArray list(65536, '\0');
    const ssize_t n = ::llistxattr(name.constData(), list.data(), size_t(list.size()));
    if (n < 0)
        return found;
    list.truncate(n);
    // The names come one after another, each closed by a NUL, so the split yields an empty last
    // piece: "a\0b\0" gives "a", "b" and "". That piece is passed over.
    for (const QByteArray &key : list.split('\0')) {
        if (key.isEmpty())
            continue;
        QByteArray value(65536, '\0');
        const ssize_t size = ::lgetxattr(name.constData(), key.constData(), value.data(),
                                         size_t(value.size()));
        // A value that could not be read gives size -1 and is kept as empty, so its name still
        // shows in the map.
        value.truncate(std::max<ssize_t>(size, 0));
        found.insert(key, value);
    }
    return found;
}

// Follows symbolic links, unlike fileType. A file that cannot be looked up gives a structure of
// zeros.
struct stat statOf(const QString &path)
{
    struct stat st{};
    (void)::stat(native(path).constData(), &st);
    return st;
}

// Starts the writer driver on path for one generation; with a user (not -1),
// as that user; with noTmpfile, on what looks like a file system without unnamed
// temporary files.
pid_t startDriver(const QString &path, int generation, qint64 size, qint64 user, bool noTmpfile)
{
    // The arguments are turned into byte arrays before the fork, so that the child has little left
    // to do but set its environment and call exec. The pid is returned at once; the caller must
    // wait for it.
    const QByteArray program = ORBELLIX_WRITER_DRIVER;
    const QByteArray file = native(path);
    const QByteArray gen = QByteArray::number(generation);
    const QByteArray bytes = QByteArray::number(size);
    const QByteArray uid = QByteArray::number(user);
    const pid_t pid = fork();
    if (pid == 0) {
        if (noTmpfile) {
            // The shim is loaded for the driver alone, through the environment that exec hands on,
            // so this does not depend on CTest having preloaded it here.
            setenv("LD_PRELOAD", ORBELLIX_FAULTSHIM, 1);
            setenv("ORBELLIX_FAULT", "no-tmpfile", 1);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        // A null pointer ends execl's argument list. With user -1 the conditional gives that null
        // itself, and the driver sees three arguments; otherwise it sees the user as a fourth and
        // the last line ends the list.
        execl(program.constData(), program.constData(), file.constData(), gen.constData(),
              bytes.constData(), user >= 0 ? uid.constData() : nullptr,
              static_cast<char *>(nullptr));
        _exit(127);
    }
    return pid;
}

// What the next Load of path says of an unfinished Build, asked as the given
// user (-1: this one), whose cache folder holds the copies.
std::optional<FileAccess::UnfinishedBuild> unfinishedAs(const QString &path, qint64 user)
{
    // For this user the question is asked in-process. For another user it goes through the driver,
    // because the copies lie in a cache folder that belongs to that user.
    if (user < 0)
        return FileAccess::unfinishedBuild(path);
    QProcess driver;
    driver.start(QString::fromLocal8Bit(ORBELLIX_WRITER_DRIVER),
                 { path, u"unfinished"_s, u"0"_s, QString::number(user) });
    // A driver that could not answer gives the same result as one that found nothing;
    // killedWritesLoseNothing counts either as silent when the file is damaged.
    if (!driver.waitForFinished() || driver.exitCode() != 0)
        return std::nullopt;
    // The driver prints the copy's path on the first line and the notice on the second. Fewer than
    // two lines means there is no unfinished Build to tell of.
    const QList<QByteArray> lines = driver.readAllStandardOutput().split('\n');
    if (lines.size() < 2)
        return std::nullopt;
    return FileAccess::UnfinishedBuild{ QString::fromLocal8Bit(lines[0]),
                                        QString::fromUtf8(lines[1]) };
}

int waitFor(pid_t pid)
{
    int status = 0;
    // Starts the wait again when a signal interrupts it, so the status returned is that of the
    // child's end.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace

void TestFileAccess::outOfMemoryAtEachAllocation_data()
{
    QTest::addColumn<int>("road"); // 0: new file, 1: replaced beside, 2: in place
    QTest::addColumn<bool>("noTmpfile");
    QTest::newRow("new file") << 0 << false;
    QTest::newRow("replaced beside, unnamed temporary") << 1 << false;
    QTest::newRow("replaced beside, named temporary") << 1 << true;
    QTest::newRow("in place, second hard link") << 2 << false;
}

// Fails the first allocation of a Build, then the second in a fresh run, and so on until a run
// ends without reaching the failing one. After each run the file is either wholly new, when
// success was reported, or just as before, with no record of an unfinished Build and nothing left
// beside it.
void TestFileAccess::outOfMemoryAtEachAllocation()
{
    QFETCH(int, road);
    QFETCH(bool, noTmpfile);
    if (!FailingAllocation::available)
        QSKIP("the address sanitizer keeps its own allocator");
    if (noTmpfile && !shimLoaded())
        QSKIP("the fault shim is not preloaded (run through CTest)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cache = dir.filePath(u"cache"_s);
    QVERIFY(QDir().mkdir(cache));
    qputenv("XDG_CACHE_HOME", native(cache));
    if (noTmpfile)
        qputenv("ORBELLIX_FAULT", "no-tmpfile");
    const auto restore = qScopeGuard([] {
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("ORBELLIX_FAULT");
    });
    const QString folder = dir.filePath(u"files"_s);
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + u"/scenario.obx"_s;
    const QByteArray old = generationBytes(1, 200 * 1024);
    const QByteArray wanted = generationBytes(2, 256 * 1024);
    // The producer makes each piece anew, as Build's encoder does.
    const auto produce = [&wanted](const FileAccess::ContentSink &sink, QString *) {
        constexpr qsizetype piece = 64 * 1024;
        for (qsizetype done = 0; done < wanted.size(); done += piece) {
            const QByteArray bytes = wanted.mid(done, piece);
            if (!sink(bytes.constData(), bytes.size()))
                return false;
        }
        return true;
    };
    int failures = 0;
    for (long n = 1; n < 20000; ++n) {
        // Each run starts from the same scene, since the run before may have built the file. For
        // the in-place road the second link is made again too, because it must share the fresh
        // file's inode.
        QFile::remove(path);
        QFile::remove(folder + u"/other.obx"_s);
        if (road > 0)
            QVERIFY(putFile(path, old));
        if (road == 2)
            QVERIFY(::link(native(path).constData(), native(folder + u"/other.obx"_s).constData())
                    == 0);
        QString error;
        bool ok = false;
        // Armed immediately before the Build, so the count starts with the Build's own allocations
        // and not with those of the set-up.
        FailingAllocation::failNth(n);
        try {
            ok = FileAccess::replaceFile(path, wanted.size(), produce, &error);
        } catch (const std::bad_alloc &) {
            // What the callers turn into a warning; nothing may have changed.
            error = u"bad_alloc"_s;
        }
        // Disarmed before the checks, which allocate too. The answer says whether the nth
        // allocation was reached at all; a Build may be struck and still succeed, so this is kept
        // apart from ok.
        const bool struck = FailingAllocation::disarm();
        // A missing file is written as "(none)", which lets the new-file road use the same
        // comparison: after a failure there must still be no file.
        const QByteArray now = QFile::exists(path) ? fileBytes(path) : QByteArray("(none)");
        const QByteArray before = road > 0 ? old : QByteArray("(none)");
        const QByteArray at = "allocation " + QByteArray::number(n) + ": " + error.toUtf8();
        QVERIFY2(ok ? now == wanted : now == before, at.constData());
        QVERIFY2(ok || !error.isEmpty(), at.constData());
        QVERIFY2(!FileAccess::unfinishedBuild(path), at.constData());
        QStringList beside = entries(folder);
        beside.removeOne(u"scenario.obx"_s);
        beside.removeOne(u"other.obx"_s);
        QVERIFY2(beside.isEmpty(), qPrintable(beside.join(u' ') + u' ' + QString::fromUtf8(at)));
        if (!ok)
            ++failures;
        // Not struck means the Build needs fewer than n allocations, so each of them has had its
        // turn. If a Build makes 50, the run with n = 51 ends the loop and the message reports 50.
        if (!struck) {
            QVERIFY(ok);
            qInfo().noquote() << u"%1: %2 allocations, each failing once; %3 of them failed the "
                                 "Build"_s
                                         .arg(QString::fromLatin1(QTest::currentDataTag()))
                                         .arg(n - 1)
                                         .arg(failures);
            return;
        }
    }
    QFAIL("the Build never finished without its failing allocation");
}

void TestFileAccess::killedWritesLoseNothing_data()
{
    QTest::addColumn<Campaign>("campaign");
    QTest::newRow("rename path, unnamed temporary file") << Campaign::UnnamedTemporary;
    QTest::newRow("rename path, named temporary file") << Campaign::NamedTemporary;
    QTest::newRow("in place, second hard link") << Campaign::HardLink;
    QTest::newRow("in place, folder closed to the user") << Campaign::LockedFolder;
}

// A Build killed in place, then one more Build of the torn file killed in
// place too: the second copy holds torn bytes, so the next Load must name
// the first as well, which holds the file whole: every copy is named.
void TestFileAccess::secondTornBuildNamesEveryCopy()
{
    constexpr qint64 size = 1024 * 1024;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("XDG_CACHE_HOME", native(dir.filePath(u"cache"_s)));
    const auto unsetCache = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
    const QString path = dir.filePath(u"scenario.obx"_s);
    QVERIFY(putFile(path, generationBytes(0, size)));
    // A second name keeps every Build in place.
    QVERIFY(::link(native(path).constData(), native(dir.filePath(u"other.obx"_s)).constData())
            == 0);
    QElapsedTimer timer;
    timer.start();
    // One undisturbed Build gives the time in microseconds from which the kills are drawn. It also
    // leaves generation 1 as the last contents known to be whole.
    QVERIFY(WIFEXITED(waitFor(startDriver(path, 1, size, -1, false))));
    const qint64 longest = timer.nsecsElapsed() / 1000;
    QByteArray whole = generationBytes(1, size);
    QCOMPARE(fileBytes(path), whole);

    int torn = 0;
    for (int attempt = 0; torn < 2 && attempt < 400; ++attempt) {
        const QByteArray before = fileBytes(path);
        const int generation = 2 + attempt;
        const pid_t pid = startDriver(path, generation, size, -1, false);
        QVERIFY(pid > 0);
        // bounded() leaves out its upper end, so the 1 makes the full duration possible too. A
        // delay of 1234567 µs becomes 1 s and 234567000 ns in the timespec below.
        const qint64 delay = QRandomGenerator::global()->bounded(longest + 1);
        const timespec pause{ time_t(delay / 1000000), long(delay % 1000000) * 1000 };
        ::nanosleep(&pause, nullptr);
        ::kill(pid, SIGKILL);
        waitFor(pid);
        // Three outcomes are told apart. All new bytes mean the Build finished; the same bytes as
        // before mean the kill came before the file changed; everything else is a torn file. Note
        // that before may itself be torn, which is what the second hit needs.
        const QByteArray now = fileBytes(path);
        if (now == generationBytes(generation, size)) {
            // It finished, and took every copy with it: start again.
            whole = now;
            // A finished Build clears earlier copies away, so the two torn ones must follow each
            // other without a completed Build between them.
            torn = 0;
        } else if (now != before) {
            ++torn;
        }
    }
    // Where the kills fall is chance, so missing the moment twice within 400 tries is a skip and
    // not a failure.
    if (torn < 2)
        QSKIP("no two kills fell while the file was being written");
    const std::optional<FileAccess::UnfinishedBuild> told = FileAccess::unfinishedBuild(path);
    QVERIFY(told);
    const QStringList copies = QDir(dir.filePath(u"cache/orbellix-level-maker"_s))
                                       .entryList({ u"*.old"_s }, QDir::Files);
    bool wholeNamed = false;
    for (const QString &name : copies) {
        const QString copy = dir.filePath(u"cache/orbellix-level-maker/"_s + name);
        QVERIFY2(told->notice.contains(QDir::toNativeSeparators(copy)), qPrintable(name));
        // Naming the copies is not enough: one of them must hold the last whole contents. The
        // newest copy alone would not do, as it was taken from a file that was already torn.
        wholeNamed = wholeNamed || fileBytes(copy) == whole;
    }
    QVERIFY2(wholeNamed, "no copy named holds the file as it was whole");
}

// Starts a Build again and again and kills it at a random moment. After each kill the file is the
// old generation, the new one, or damaged; damage is acceptable just on the in-place road, and
// just if a whole copy exists and the next Load names it. At the end an undisturbed Build must
// clear away whatever the kills left.
void TestFileAccess::killedWritesLoseNothing()
{
    QFETCH(Campaign, campaign);
    const std::optional<uid_t> user = nobody();
    if (campaign == Campaign::LockedFolder && (::geteuid() != 0 || !user))
        QSKIP("needs root and a user \"nobody\" to give up root to");
    // About 200 kills in all while files are written in place.
    const int wantedKills = campaign == Campaign::HardLink || campaign == Campaign::LockedFolder
            ? 100
            : 60;
    constexpr qint64 size = 1024 * 1024;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(native(dir.path()).constData(), 0755) == 0);
    const QString folder = dir.filePath(u"files"_s);
    QVERIFY(QDir().mkdir(folder));
    const QString cache = dir.filePath(u"cache"_s);
    QVERIFY(QDir().mkdir(cache));
    // The driver of the LockedFolder campaign runs as "nobody" and must be able to make its copy
    // folder here.
    QVERIFY(::chmod(native(cache).constData(), 0777) == 0);
    qputenv("XDG_CACHE_HOME", native(cache));
    const auto unsetCache = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
    const QString copies = cache + u"/orbellix-level-maker"_s;

    const QString path = folder + u"/scenario.obx"_s;
    const QString other = folder + u"/other-name.obx"_s;
    QVERIFY(putFile(path, generationBytes(0, size)));
    QVERIFY(::chmod(native(path).constData(), 0666) == 0);
    QStringList expected{ u"scenario.obx"_s };
    if (campaign == Campaign::HardLink) {
        QVERIFY(::link(native(path).constData(), native(other).constData()) == 0);
        expected.prepend(u"other-name.obx"_s);
    }
    const qint64 as = campaign == Campaign::LockedFolder ? qint64(*user) : -1;
    const bool noTmpfile = campaign == Campaign::NamedTemporary;
    // Kept to prove that the in-place campaigns really write in place: the inode is compared after
    // each kill.
    const ino_t inode = statOf(path).st_ino;
    const bool inPlace = campaign == Campaign::HardLink || campaign == Campaign::LockedFolder;

    // How long a whole write takes (the median of a few), so that kills
    // fall all over it.
    int current = 0;
    std::vector<qint64> durations;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        const int status = waitFor(startDriver(path, ++current, size, as, noTmpfile));
        durations.push_back(timer.nsecsElapsed() / 1000);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the driver failed unkilled");
        QCOMPARE(fileBytes(path), generationBytes(current, size));
    }
    std::sort(durations.begin(), durations.end());
    // The middle one of five sorted durations. One slow start, such as the first with cold caches,
    // would otherwise stretch the range and let many kills come after the Build had ended.
    const qint64 longest = durations[durations.size() / 2];

    int kills = 0, oldWhole = 0, newWhole = 0, damagedWithCopy = 0, lost = 0, named = 0,
        silent = 0, toldWhole = 0;
    QString lastTold;
    // The bound of ten tries for each wanted kill ends the loop even if nearly all writers finish
    // first; the check on kills after the loop then fails instead of the test running on.
    for (int attempt = 0; kills < wantedKills && attempt < wantedKills * 10; ++attempt) {
        const int next = current + 1;
        const pid_t pid = startDriver(path, next, size, as, noTmpfile);
        QVERIFY(pid > 0);
        const qint64 delay = QRandomGenerator::global()->bounded(longest + 1);
        const timespec pause{ time_t(delay / 1000000), long(delay % 1000000) * 1000 };
        ::nanosleep(&pause, nullptr);
        ::kill(pid, SIGKILL);
        const int status = waitFor(pid);
        // A driver that ended before the signal came is not a kill and does not count towards the
        // goal, though its result is still examined below.
        if (WIFSIGNALED(status))
            ++kills;

        const QByteArray now = fileBytes(path);
        const QByteArray old = generationBytes(current, size);
        if (inPlace)
            QCOMPARE(statOf(path).st_ino, inode);
        const bool whole = now == old || now == generationBytes(next, size);
        if (whole && inPlace) {
            // Killed just before the first byte changed or just after the
            // last: the next Load says the Build did not finish, which is
            // true, though the file is whole.
            if (const auto told = unfinishedAs(path, as); told && told->copyPath != lastTold) {
                // The record stays until a Build finishes or a new one takes its place, so the
                // same copy could be reported after several kills. Comparing with lastTold counts
                // it once.
                ++toldWhole;
                lastTold = told->copyPath;
            }
        }
        if (now == old) {
            ++oldWhole;
        } else if (now == generationBytes(next, size)) {
            ++newWhole;
            // The generation moves on just when the new contents are whole. After other outcomes
            // the next attempt writes the same number again over the same old contents.
            current = next;
        } else {
            // The file matches neither generation. A copy counts as whole just if its bytes equal
            // the old contents exactly; a partial copy would leave the old contents lost.
            bool copied = false;
            for (const QString &name : entries(copies))
                copied = copied || (name.endsWith(u".old"_s) && fileBytes(copies + u'/' + name) == old);
            ++(copied ? damagedWithCopy : lost);
            // The next Load names the whole copy of the earlier contents.
            const std::optional<FileAccess::UnfinishedBuild> told = unfinishedAs(path, as);
            // What the user is told must be usable: the path given leads to the old contents, and
            // the notice names both that copy and the damaged file.
            if (told && fileBytes(told->copyPath) == old
                && told->notice.contains(QDir::toNativeSeparators(told->copyPath))
                && told->notice.contains(QDir::toNativeSeparators(path)))
                ++named;
            else
                ++silent;
            // The user puts the copy back, and lets it go.
            QVERIFY(putFile(path, old));
            if (told) {
                // The copy and its record go together; chopped(4) takes ".old" off, so "x.old"
                // leads to "x.torn". Left in place, the copy would vouch for the next damage too,
                // even if that Build had made none.
                QVERIFY(QFile::remove(told->copyPath));
                QVERIFY(QFile::remove(told->copyPath.chopped(4) + u".torn"_s));
            }
        }
    }
    // Counted just for the report: a writer killed on the rename road may leave a named temporary
    // behind. What must be empty is the list taken after one more finished Build.
    QStringList strays = entries(folder);
    for (const QString &name : expected)
        strays.removeOne(name);
    const qsizetype copiesLeft = entries(copies).size();

    // A Build that finishes leaves no copy of the file behind.
    const int status = waitFor(startDriver(path, ++current, size, as, noTmpfile));
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "the last write failed");
    QCOMPARE(fileBytes(path), generationBytes(current, size));
    QStringList after = entries(folder);
    for (const QString &name : expected)
        after.removeOne(name);

    qInfo().noquote() << u"%1: %2 kills | old whole %3 | new whole %4 | damaged, whole copy %5 "
                         "| lost %6 | strays beside %7, copies %8 before one more write; "
                         "after it %9 and %10 | torn files named at the next Load %11, "
                         "silent %12 | whole files told of an unfinished Build %13"_s
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(kills)
                                 .arg(oldWhole)
                                 .arg(newWhole)
                                 .arg(damagedWithCopy)
                                 .arg(lost)
                                 .arg(strays.size())
                                 .arg(copiesLeft)
                                 .arg(after.size())
                                 .arg(entries(copies).size())
                                 .arg(named)
                                 .arg(silent)
                                 .arg(toldWhole);
    QVERIFY2(kills >= wantedKills, "too few runs were killed before they ended");
    QCOMPARE(lost, 0);
    QCOMPARE(silent, 0);
    QCOMPARE(after, QStringList());
    QCOMPARE(entries(copies), QStringList());
    // On the rename road the name leads to the old file or to the finished new one, so a mixture
    // must not occur there at all, not even with a copy at hand.
    if (!inPlace)
        QCOMPARE(damagedWithCopy, 0);
}

void TestFileAccess::watcherNeverOpensTemporary_data()
{
    // Owner and mode are set slowly, so that a file that is open to others
    // for a moment before them is caught.
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("defaultAcl"); // the folder's default list lets the watcher read
    QTest::addColumn<uint>("mode");
    QTest::newRow("unnamed temporary file") << "slow-metadata"_ba << false << 0600u;
    QTest::newRow("named temporary file") << "slow-metadata,no-tmpfile"_ba << false << 0600u;
    QTest::newRow("named temporary file, folder's default access list open to the watcher")
            << "slow-metadata,no-tmpfile"_ba << true << 0640u;
}

// A child running as "nobody" tries to open each name in the folder as soon as something happens
// to it, while the parent builds a private file 100 times. One successful open is enough to fail,
// since neither the file nor its temporary may be readable by that user at any moment.
void TestFileAccess::watcherNeverOpensTemporary()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, defaultAcl);
    QFETCH(uint, mode);
    const std::optional<uid_t> user = nobody();
    if (::geteuid() != 0 || !user)
        QSKIP("needs root and a user \"nobody\" to give up root to");
    if (!shimLoaded())
        QSKIP("the fault shim is not preloaded (run through CTest)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(native(dir.path()).constData(), 0755) == 0);
    const QString path = dir.filePath(u"private.obx"_s);
    QVERIFY(putFile(path, "Secret\r\n3\r\n500\r\n\r\n"_ba));
    QVERIFY(::chmod(native(path).constData(), mode) == 0);
    if (defaultAcl) {
        // New files in the folder would let the watcher read them; this one
        // must never, not even for a moment while its access is set.
        const QString setfacl = QStandardPaths::findExecutable(u"setfacl"_s);
        if (setfacl.isEmpty())
            QSKIP("setfacl is not installed (Debian package acl)");
        // Set after the file was created, so the file itself has no such list. Files created in
        // the folder from now on start with it, the Build's temporary among them.
        QCOMPARE(QProcess::execute(setfacl, { u"-d"_s, u"-m"_s, u"u:nobody:rw"_s, dir.path() }),
                 0);
    }

    // Three pipes tie the processes together: ready tells the parent that the watch is in place,
    // stop tells the watcher to finish, and result carries the names it managed to open.
    int ready[2], stop[2], result[2];
    QVERIFY(::pipe(ready) == 0 && ::pipe(stop) == 0 && ::pipe(result) == 0);
    const QByteArray folder = native(dir.path());
    std::fflush(stdout);
    const pid_t watcher = fork();
    QVERIFY(watcher >= 0);
    if (watcher == 0) {
        // Another user, opening every name as soon as it shows.
        if (setgid(*user) != 0 || setuid(*user) != 0)
            _exit(1);
        const int events = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Changes of attributes and contents are watched as well as new names, so the open is
        // tried again whenever the access may just have changed.
        if (events < 0 || inotify_add_watch(events, folder.constData(),
                                            IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY)
                    < 0)
            _exit(1);
        (void)!::write(ready[1], "r", 1);
        QByteArray opened;
        // The kernel fills the buffer with inotify_event structures, which are read in place, so
        // the buffer must have their alignment.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            pollfd fds[2] = { { events, POLLIN, 0 }, { stop[0], POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(events, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                    // A length of zero means the event concerns the folder itself and carries no
                    // name.
                    if (event->len > 0) {
                        const QByteArray name = folder + '/' + event->name;
                        const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
                        if (fd >= 0) {
                            opened += QByteArray(event->name) + '\n';
                            ::close(fd);
                        }
                    }
                    // Events vary in size: the fixed part is followed by len bytes holding the
                    // name and its padding. Stepping by anything else would read the next event
                    // from the wrong place.
                    at += ssize_t(sizeof(inotify_event)) + event->len;
                }
            }
            // Looked at after the events of the same wake-up, so those already read are still
            // tried before the watcher stops.
            if (fds[1].revents)
                break;
        }
        (void)!::write(result[1], opened.constData(), size_t(opened.size()));
        _exit(0);
    }
    ::close(ready[1]);
    ::close(result[1]);
    char mark = 0;
    // If the watcher gave up, its end of the pipe is closed and read returns 0. This works because
    // the parent has closed its own writing end; otherwise it would wait for ever.
    const bool watching = ::read(ready[0], &mark, 1) == 1;
    int built = 0;
    for (int i = 0; watching && i < 100; ++i) {
        const ShimFault armed(fault.constData(), path);
        QString error;
        // The size grows by one character with each round, so each Build writes different
        // contents.
        built += buildThroughBox(stateOfSize(16 * 1024 + i), path, &error) ? 1 : 0;
    }
    (void)!::write(stop[1], "s", 1);
    QByteArray opened;
    char buffer[4096];
    ssize_t n;
    // Reads up to the end of the pipe, which comes when the watcher exits. Again the parent must
    // have closed its own copy of the writing end first.
    while ((n = ::read(result[0], buffer, sizeof buffer)) > 0)
        opened.append(buffer, n);
    waitFor(watcher);
    for (const int fd : { ready[0], stop[0], stop[1], result[0] })
        ::close(fd);
    if (!watching)
        QSKIP("the watching user could not be set up");
    // Without this check a Build that failed each time would pass: no temporary file, nothing to
    // open.
    QCOMPARE(built, 100);
    QCOMPARE(opened, QByteArray());
    QCOMPARE(uint(statOf(path).st_mode & 07777), mode);
}

void TestFileAccess::buildKeepsAttributes_data()
{
    QTest::addColumn<bool>("fileAcl");
    QTest::addColumn<bool>("folderDefaultAcl");
    QTest::newRow("file with an access list and a user attribute") << true << false;
    QTest::newRow("file without, in a folder with a default access list") << false << true;
}

// Compares the extended attributes before and after a Build, and requires a new inode, so that
// keeping them is the work of the Build and not of an untouched file. The second row is the
// reverse case: a list the new file would inherit from the folder must not appear on it.
void TestFileAccess::buildKeepsAttributes()
{
    QFETCH(bool, fileAcl);
    QFETCH(bool, folderDefaultAcl);
    const QString setfacl = QStandardPaths::findExecutable(u"setfacl"_s);
    if (setfacl.isEmpty())
        QSKIP("setfacl is not installed (Debian package acl)");
    if (!nobody())
        QSKIP("no user \"nobody\" to name in the access list");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"scenario.obx"_s);
    QVERIFY(putFile(path, "Old\r\n3\r\n500\r\n\r\n"_ba));
    QVERIFY(::chmod(native(path).constData(), 0640) == 0);
    if (fileAcl) {
        QCOMPARE(QProcess::execute(setfacl, { u"-m"_s, u"u:nobody:rw,g::r"_s, path }), 0);
        // A NUL at the front and a byte above 127 at the end show whether the value is carried by
        // its length and unchanged. Handled as a C string, it would come out empty.
        const QByteArray value("\0\x01 binary \xff"_ba);
        if (::setxattr(native(path).constData(), "user.orbellix.test", value.constData(),
                       size_t(value.size()), 0)
            != 0)
            QSKIP(qPrintable(u"no user attributes here: "_s + systemReason(errno)));
    }
    // Done after the file was made, so the file has no access list while a new one beside it would
    // get one.
    if (folderDefaultAcl)
        QCOMPARE(QProcess::execute(setfacl, { u"-d"_s, u"-m"_s, u"u:nobody:rwx"_s, dir.path() }),
                 0);
    const QMap<QByteArray, QByteArray> before = attributes(path);
    const struct stat old = statOf(path);
    if (fileAcl)
        QVERIFY(before.contains("system.posix_acl_access") && before.contains("user.orbellix.test"));

    QString error;
    QVERIFY2(buildThroughBox(ScenarioState(), path, &error), qPrintable(error));
    QCOMPARE(fileBytes(path), encodedState(ScenarioState()));
    const struct stat now = statOf(path);
    QVERIFY2(now.st_ino != old.st_ino, "the file was written in place, not replaced");
    QCOMPARE(attributes(path), before);
    QCOMPARE(uint(now.st_mode & 07777), uint(old.st_mode & 07777));
    QCOMPARE(entries(dir.path()), QStringList{ u"scenario.obx"_s });
}

// The sizes are set against a disk of 1 MiB. With 700 KiB of data about 324 KiB stay free, too
// little for a copy. In the last row 400 KiB are free, the copy needs 300 and the growth from 300
// to 500 needs 200: each fits alone, but not the 500 together.
void TestFileAccess::inPlaceRefusedWithoutRoom_data()
{
    QTest::addColumn<qint64>("dataSize");
    QTest::addColumn<qint64>("apparentSize");
    QTest::addColumn<qint64>("filler");
    QTest::addColumn<qsizetype>("newSize");
    QTest::addColumn<bool>("refused");
    constexpr qint64 tib = qint64(1) << 40;
    QTest::newRow("sparse file of 1 TiB holding 1 KiB: its copy keeps the holes")
            << qint64(1024) << tib << qint64(0) << qsizetype(1000) << false;
    QTest::newRow("sparse file of 1 TiB holding more than the free space: refused at once")
            << qint64(700 * 1024) << tib << qint64(0) << qsizetype(1000) << true;
    // About 400 KiB stay free: room for the copy or for the growth, not both.
    QTest::newRow("copy and new contents on one disk: no room for both")
            << qint64(300 * 1024) << qint64(300 * 1024) << qint64(324 * 1024)
            << qsizetype(500 * 1024) << true;
}

// Puts the file, its second name and the cache on one small tmpfs, so the copy and the new
// contents compete for the same space. A refusal must come before anything is copied, and is
// proved by the file's size and bytes, the empty copy folder and the unchanged count of free
// blocks.
void TestFileAccess::inPlaceRefusedWithoutRoom()
{
    QFETCH(qint64, dataSize);
    QFETCH(qint64, apparentSize);
    QFETCH(qint64, filler);
    QFETCH(qsizetype, newSize);
    QFETCH(bool, refused);
    if (::geteuid() != 0)
        QSKIP("needs root for a tmpfs of its own");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Tmpfs disk(dir.path(), "size=1m,mode=0755");
    if (!disk.mounted())
        QSKIP(qPrintable(u"cannot mount a tmpfs: "_s + disk.reason()));
    // The copy goes to the same small disk.
    const QString cache = dir.filePath(u"cache"_s);
    QVERIFY(QDir().mkdir(cache));
    const QString path = dir.filePath(u"scenario.obx"_s);
    const QString other = dir.filePath(u"other-name.obx"_s);
    const QByteArray old = scenarioBytes(dataSize, 'o');
    QVERIFY(putFile(path, old));
    // Growing by truncate adds a hole, not data. The file then claims 1 TiB on a disk of 1 MiB,
    // and a Build that judged the copy by the apparent size would refuse the first row.
    if (apparentSize > old.size())
        QVERIFY(::truncate(native(path).constData(), off_t(apparentSize)) == 0);
    if (filler)
        QVERIFY(putFile(dir.filePath(u"filler"_s), QByteArray(filler, 'f')));
    QVERIFY(::link(native(path).constData(), native(other).constData()) == 0);
    const struct stat before = statOf(path);
    const ScenarioState state = stateOfSize(newSize);
    struct statvfs usedBefore{};
    QVERIFY(::statvfs(native(dir.path()).constData(), &usedBefore) == 0);

    // The time is just reported, not checked. It would show a Build that walks through 1 TiB of
    // holes.
    QElapsedTimer timer;
    timer.start();
    const auto report = inChild([&]() -> QByteArray {
        qputenv("XDG_CACHE_HOME", native(cache));
        QString error;
        const bool ok = buildThroughBox(state, path, &error);
        return childOutcome(ok, error);
    });
    qInfo().noquote() << u"%1: Build answered in %2 ms"_s.arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(timer.elapsed());
    QVERIFY2(report, "the build crashed");
    const QString message = QString::fromUtf8(*report);
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_nlink, nlink_t(2));
    QCOMPARE(entries(cache + u"/orbellix-level-maker"_s), QStringList());
    if (!refused) {
        QVERIFY2(report->startsWith("ok\n"), report->constData());
        QCOMPARE(fileBytes(other), encodedState(state));
        return;
    }
    QVERIFY2(report->startsWith("failed\n"), report->constData());
    QVERIFY2(message.contains(systemReason(ENOSPC)), qPrintable(message));
    QVERIFY2(message.contains(u"Nothing was written"_s), qPrintable(message));
    QVERIFY2(message.contains(u" free"_s), qPrintable(message));
    QCOMPARE(after.st_size, before.st_size);
    // Reads no more than the data part; reading the whole file here would mean a terabyte of
    // zeros.
    QFile file(other);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(old.size()), old);
    // Refused before anything was copied: the disk holds what it held.
    struct statvfs usedAfter{};
    QVERIFY(::statvfs(native(dir.path()).constData(), &usedAfter) == 0);
    // Equal counts of free blocks show that no copy was begun and then removed, or left in some
    // other place on this disk.
    QCOMPARE(usedAfter.f_bfree, usedBefore.f_bfree);
}

// A file system that keeps blocks for another user (ext4's resuid), with
// those blocks kept from root too: the free space that counts is what this
// user may allocate, so Build refuses before it copies a byte.
void TestFileAccess::reservedBlocksAreNotRoot()
{
    if (::geteuid() != 0)
        QSKIP("needs root to make and mount a file system");
    const QString mkfs = QStandardPaths::findExecutable(u"mkfs.ext4"_s, { u"/usr/sbin"_s, u"/sbin"_s });
    const QString tune = QStandardPaths::findExecutable(u"tune2fs"_s, { u"/usr/sbin"_s, u"/sbin"_s });
    if (mkfs.isEmpty() || tune.isEmpty())
        QSKIP("mkfs.ext4 and tune2fs are not installed (Debian package e2fsprogs)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString image = dir.filePath(u"disk.img"_s);
    const QString mountPoint = dir.filePath(u"disk"_s);
    QVERIFY(QDir().mkdir(mountPoint));
    QVERIFY(putFile(image, {}));
    // A sparse image: it takes up real space just where the file system inside is written.
    QVERIFY(::truncate(native(image).constData(), 32 * 1024 * 1024) == 0);
    // Half of the blocks are reserved, and the next command gives the reserve to user 65534. That
    // opens a wide gap between the blocks that are free and those this test's user may have.
    QCOMPARE(QProcess::execute(mkfs, { u"-q"_s, u"-F"_s, u"-m"_s, u"50"_s, image }), 0);
    QCOMPARE(QProcess::execute(tune, { u"-u"_s, u"65534"_s, image }), 0);
    QProcess mount;
    mount.start(u"mount"_s, { u"-o"_s, u"loop,resv_strict"_s, image, mountPoint });
    if (!mount.waitForFinished() || mount.exitCode() != 0)
        QSKIP("cannot mount an ext4 image whose reserved blocks are kept from root here");
    // Unmounts before the temporary folder is removed, also when a check below fails, because the
    // guard was made after the folder.
    const auto unmount = qScopeGuard([&] {
        QProcess::execute(u"umount"_s, { u"-l"_s, mountPoint });
    });
    const QString cache = mountPoint + u"/cache"_s;
    QVERIFY(QDir().mkdir(cache));
    const QString path = mountPoint + u"/scenario.obx"_s;
    const QByteArray old = scenarioBytes(6 * 1024 * 1024, 'o');
    QVERIFY(putFile(path, old));
    QVERIFY(::link(native(path).constData(), native(mountPoint + u"/other.obx"_s).constData()) == 0);
    struct statvfs before{};
    QVERIFY(::statvfs(native(mountPoint).constData(), &before) == 0);
    const qint64 unit = qint64(before.f_frsize);
    // Room for the copy among all free blocks, not among this user's.
    QVERIFY(qint64(before.f_bfree) * unit > old.size() * 2);
    // These two checks make sure the scene is the intended one. f_bfree counts all free blocks and
    // has room for two copies of the 6 MiB file, while f_bavail, without the reserve, lacks room
    // for one. A Build that looked at the first figure would begin to copy.
    QVERIFY(qint64(before.f_bavail) * unit < old.size());

    const auto report = inChild([&]() -> QByteArray {
        qputenv("XDG_CACHE_HOME", native(cache));
        QString error;
        // The new contents are far smaller than the old, so the copy is the one thing that can
        // lack room.
        return childOutcome(buildThroughBox(stateOfSize(1000), path, &error), error);
    });
    QVERIFY2(report, "the build crashed");
    const QString message = QString::fromUtf8(*report);
    QVERIFY2(report->startsWith("failed\n"), report->constData());
    QVERIFY2(message.contains(systemReason(ENOSPC)) && message.contains(u" free"_s),
             qPrintable(message));
    QVERIFY2(message.contains(u"Nothing was written"_s), qPrintable(message));
    QCOMPARE(fileBytes(path), old);
    // Nothing copied: at most the copy folder itself was made.
    struct statvfs after{};
    QVERIFY(::statvfs(native(mountPoint).constData(), &after) == 0);
    QVERIFY2(before.f_bfree - after.f_bfree <= 2,
             qPrintable(u"%1 blocks used"_s.arg(before.f_bfree - after.f_bfree)));
}

void TestFileAccess::longNamesBuildAndLoad_data()
{
    QTest::addColumn<int>("pathSize"); // 0: a 255-byte name in a short folder
    QTest::addColumn<bool>("secondLink");
    QTest::newRow("255-byte name") << 0 << false;
    QTest::newRow("255-byte name with a second hard link (in place)") << 0 << true;
    // PATH_MAX counts the closing NUL, so PATH_MAX - 1 is the longest path that one system call
    // accepts. The rows with 5,023 characters can be reached just by going down folder by folder.
    QTest::newRow("path near PATH_MAX") << PATH_MAX - 1 << false;
    QTest::newRow("path near PATH_MAX with a second hard link (in place)") << PATH_MAX - 1 << true;
    QTest::newRow("path of 5,023 characters") << 5023 << false;
    QTest::newRow("path of 5,023 characters with a second hard link (in place)") << 5023 << true;
}

// Builds a new file, builds over it and loads it again, under names and paths at and beyond the
// system's limits. The test itself holds a descriptor on the innermost folder, since for the
// longest rows no call by full path would reach it.
void TestFileAccess::longNamesBuildAndLoad()
{
    QFETCH(int, pathSize);
    QFETCH(bool, secondLink);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cache = dir.filePath(u"cache"_s);
    qputenv("XDG_CACHE_HOME", native(cache));
    const auto unsetCache = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
    // Folders of 100 characters, made one within the other (a path longer
    // than PATH_MAX cannot be made in one call), and a name filling the rest.
    QString folder = dir.filePath(u"files"_s);
    QVERIFY(QDir().mkpath(folder));
    int at = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(at >= 0);
    // Leaves 237 characters for the last slash and the name. The loop stops with the folder at
    // this size or one short of it, so the name comes to 236 or 237 characters. For 5,023 the
    // folders reach 4,786.
    const qsizetype folderSize = pathSize - 237;
    while (pathSize && folder.size() + 1 < folderSize) {
        const QString name(std::min<qsizetype>(100, folderSize - folder.size() - 1), u'd');
        QVERIFY(::mkdirat(at, native(name).constData(), 0755) == 0);
        // The next folder is opened relative to the present one before that one is closed, so
        // there is a valid starting point at each step.
        const int next = ::openat(at, native(name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(at);
        at = next;
        QVERIFY(at >= 0);
        folder += u'/' + name;
    }
    // Empties the whole tree through descriptors, because QTemporaryDir works by path and could
    // not remove the deep folders. Made after dir, the guard runs before dir's destructor. It
    // takes at by reference and so closes the innermost folder.
    const auto closeFolder = qScopeGuard([&] {
        ::close(at);
        const int top = ::open(native(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        emptyFolder(top);
        ::close(top);
    });
    const int nameSize = pathSize ? pathSize - 1 - int(folder.size()) : NAME_MAX;
    QVERIFY(nameSize > 200 && nameSize <= NAME_MAX);
    // Four characters go to the ending ".obx", so the name comes to exactly nameSize.
    const QString path = folder + u'/' + QString(nameSize - 4, u'n') + u".obx"_s;
    QCOMPARE(native(path).size(), pathSize ? pathSize : folder.size() + 1 + NAME_MAX);
    const QByteArray name = native(path.sliced(folder.size() + 1));

    ScenarioState state = editedState();
    QString error;
    QVERIFY2(buildThroughBox(state, path, &error), qPrintable(error)); // a new file
    // The old name is given relative to the folder's descriptor, as the full path may be too long
    // for the call. The new name lies at the top, so the count of entries at the end stays at one.
    if (secondLink)
        QVERIFY(::linkat(at, name.constData(), AT_FDCWD, native(dir.filePath(u"other.obx"_s)).constData(), 0) == 0);
    state.levels = u"L again"_s;
    QVERIFY2(buildThroughBox(state, path, &error), qPrintable(error)); // over the old one
    ScenarioState loaded;
    QString last;
    QVERIFY2(loadThroughBox(path, loaded, &last, &error), qPrintable(error));
    QCOMPARE(loaded, state);
    if (secondLink)
        QCOMPARE(fileBytes(dir.filePath(u"other.obx"_s)), encodedState(state));
    // Nothing beside it.
    int names = 0;
    // A duplicate again, because closedir closes what fdopendir was given and the guard still has
    // to close at.
    if (DIR *listing = ::fdopendir(::dup(at))) {
        while (const dirent *entry = ::readdir(listing))
            names += qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0;
        ::closedir(listing);
    }
    QCOMPARE(names, 1);
}

void TestFileAccess::danglingLinkIsWrittenThrough()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(u"link.obx"_s);
    // The target is relative and does not exist yet. It counts from the link's own folder and not
    // from the working directory, so the new file must appear beside the link.
    QVERIFY(::symlink("target.obx", native(link).constData()) == 0);
    QString error;
    QVERIFY2(buildThroughBox(ScenarioState(), link, &error), qPrintable(error));
    QCOMPARE(fileType(link), mode_t(S_IFLNK));
    QCOMPARE(fileBytes(dir.filePath(u"target.obx"_s)), encodedState(ScenarioState()));
}

void TestFileAccess::buildKeepsFlagsAndTrustedAttributes_data()
{
    QTest::addColumn<bool>("asOwner"); // an ordinary user's own file, or root's
    QTest::addColumn<bool>("trusted");
    QTest::newRow("no-dump flag (chattr +d), built by its owner") << true << false;
    QTest::newRow("no-dump flag (chattr +d), built by root") << false << false;
    QTest::newRow("trusted attribute, built by root") << false << true;
}

// What a plain new file would not have: inode flags, and attributes only
// root may see. Build carries them over, or writes in place.
void TestFileAccess::buildKeepsFlagsAndTrustedAttributes()
{
    QFETCH(bool, asOwner);
    QFETCH(bool, trusted);
    const std::optional<uid_t> user = nobody();
    if (::geteuid() != 0 || !user)
        QSKIP("needs root and a user \"nobody\"");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(native(dir.path()).constData(), 0755) == 0);
    const QString folder = dir.filePath(u"files"_s);
    QVERIFY(QDir().mkdir(folder));
    // Owner and group take the same number, and the folder gets them too, so in the asOwner row
    // "nobody" may both write the file and create one beside it.
    const uid_t owner = asOwner ? *user : 0;
    QVERIFY(::chown(native(folder).constData(), owner, owner) == 0);
    const QString path = folder + u"/scenario.obx"_s;
    QVERIFY(putFile(path, "Old\r\n3\r\n500\r\n"));
    QVERIFY(::chown(native(path).constData(), owner, owner) == 0);
    const auto flagsOf = [&](int *flags) {
        const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
        const bool got = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return got;
    };
    if (trusted) {
        // Attributes whose names begin with "trusted." can be seen and set just by a privileged
        // process. The length 4 leaves out the closing NUL, which is why the check below expects 4
        // bytes.
        if (::setxattr(native(path).constData(), "trusted.orbellix", "kept", 4, 0) != 0)
            QSKIP(qPrintable(u"no trusted attributes here: "_s + systemReason(errno)));
    } else {
        int flags = 0;
        const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
        // Reads the flags, adds one and writes them back, so that flags the file system has set
        // itself are kept. The comma expression adds the bit between the two calls; if either call
        // fails, set is false.
        const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0
                && (flags |= FS_NODUMP_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
        if (fd >= 0)
            ::close(fd);
        if (!set)
            QSKIP(qPrintable(u"no inode flags here: "_s + systemReason(errno)));
    }
    const auto report = inChild([&]() -> QByteArray {
        qputenv("XDG_CACHE_HOME", native(dir.filePath(u"cache"_s)));
        if (asOwner && (::setgid(*user) != 0 || ::setuid(*user) != 0))
            return "skip: cannot become nobody";
        QString error;
        return childOutcome(buildThroughBox(editedState(), path, &error), error);
    });
    QVERIFY2(report, "the build crashed");
    if (const char *why = childSkipReason(*report))
        QSKIP(why);
    QVERIFY2(report->startsWith("ok\n"), report->constData());
    QCOMPARE(fileBytes(path), encodedState(editedState()));
    if (trusted) {
        char value[16] = {};
        QCOMPARE(::getxattr(native(path).constData(), "trusted.orbellix", value, sizeof value),
                 ssize_t(4));
        // The array starts as zeros and is longer than the value, so the four bytes end in a NUL
        // and can be compared as a string.
        QCOMPARE(QByteArray(value), "kept"_ba);
    } else {
        int flags = 0;
        QVERIFY(flagsOf(&flags));
        QVERIFY2(flags & FS_NODUMP_FL, "the no-dump flag was dropped");
    }
    QCOMPARE(statOf(path).st_uid, owner);
}

// The file is itself a mount point, and the kernel refuses to rename another file over one. The
// new contents must therefore be written into the mounted file, which is why they show under the
// real name as well.
void TestFileAccess::bindMountedFileIsBuilt()
{
    if (::geteuid() != 0)
        QSKIP("needs root to mount");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    qputenv("XDG_CACHE_HOME", native(dir.filePath(u"cache"_s)));
    const auto unsetCache = qScopeGuard([] { qunsetenv("XDG_CACHE_HOME"); });
    const QString real = dir.filePath(u"real.obx"_s);
    const QString path = dir.filePath(u"scenario.obx"_s);
    QVERIFY(putFile(real, "Old\r\n3\r\n500\r\n"));
    QVERIFY(putFile(path, ""));
    if (::mount(native(real).constData(), native(path).constData(), nullptr, MS_BIND, nullptr) != 0)
        QSKIP(qPrintable(u"cannot bind-mount a file: "_s + systemReason(errno)));
    // Takes the mount off before QTemporaryDir removes the folder; a name that is still a mount
    // point cannot be deleted.
    const auto unmount = qScopeGuard([&] { ::umount2(native(path).constData(), MNT_DETACH); });
    QString error;
    QVERIFY2(buildThroughBox(editedState(), path, &error), qPrintable(error));
    QCOMPARE(fileBytes(path), encodedState(editedState()));
    QCOMPARE(fileBytes(real), encodedState(editedState()));
    // The scene's own entries and the cache folder, so no temporary file was left by an attempt to
    // replace the mount point.
    QCOMPARE(entries(dir.path()), (QStringList{ u"cache"_s, u"real.obx"_s, u"scenario.obx"_s }));
    QCOMPARE(entries(dir.filePath(u"cache/orbellix-level-maker"_s)), QStringList());
}

void TestFileAccess::closeFailureLeavesNoNewFile_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::newRow("unnamed temporary") << "close-eio"_ba;
    QTest::newRow("named temporary") << "close-eio,no-tmpfile"_ba;
}

// A file system that reports a failed write only when the file is closed:
// the new file that Build says it could not write is not there either.
void TestFileAccess::closeFailureLeavesNoNewFile()
{
    QFETCH(QByteArray, fault);
    if (!shimLoaded())
        QSKIP("the fault shim is not preloaded (run through CTest)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(u"files"_s);
    QVERIFY(QDir().mkdir(folder));
    const QString path = folder + u"/scenario.obx"_s;
    QString error;
    bool built = false;
    {
        qputenv("ORBELLIX_FAULT", fault);
        // ShimFault does not serve here: the file does not exist yet, so its canonical path would
        // be empty. The folder's path with a closing slash is given instead.
        qputenv("ORBELLIX_FAULT_PATH", native(QFileInfo(folder).canonicalFilePath() + u'/'));
        const auto disarm = qScopeGuard([] {
            qunsetenv("ORBELLIX_FAULT");
            qunsetenv("ORBELLIX_FAULT_PATH");
        });
        built = buildThroughBox(editedState(), path, &error);
    }
    QVERIFY2(!built, "the Build reported success");
    QVERIFY2(error.contains(systemReason(EIO)), qPrintable(error));
    QCOMPARE(entries(folder), QStringList());
}

void TestFileAccess::concurrentBuildsNeverMix_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced beside") << false;
    QTest::newRow("in place, second hard link") << true;
}

// A second editor builds the file while a slow Build of it is under way:
// it waits a moment, then refuses with a message, and the file is the first
// Build's, whole.
void TestFileAccess::concurrentBuildsNeverMix()
{
    QFETCH(bool, inPlace);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"scenario.obx"_s);
    const QString other = dir.filePath(u"other.obx"_s);
    // The file is large enough for the slowed Build to last: 2 MiB in 32 pieces of 64 KiB, a tenth
    // of a second apart, take about 3.2 seconds.
    constexpr qint64 size = 2 * 1024 * 1024;
    QVERIFY(putFile(path, generationBytes(0, size)));
    if (inPlace)
        QVERIFY(::link(native(path).constData(), native(other).constData()) == 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"cache"_s));
    const auto driver = [&](int generation, const QProcessEnvironment &with) {
        auto *process = new QProcess(this);
        process->setProgram(QString::fromLocal8Bit(ORBELLIX_WRITER_DRIVER));
        process->setArguments({ path, QString::number(generation), QString::number(size) });
        process->setProcessEnvironment(with);
        return process;
    };
    // The first: 32 pieces a tenth of a second apart.
    QProcessEnvironment slow = environment;
    slow.insert(u"ORBELLIX_DRIVER_PAUSE_US"_s, u"100000"_s);
    QProcess *first = driver(1, slow);
    first->start();
    QVERIFY(first->waitForStarted());
    // Under way once it holds the file.
    const auto held = [&] {
        // Asks whether a write lock on the file would be refused, without taking one. The
        // structure starts as zeros, which means the whole file and the process id of 0 that this
        // call demands. If nothing stands in the way the kernel sets l_type to F_UNLCK.
        const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
        struct flock lock{};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool locked =
                fd >= 0 && ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        if (fd >= 0)
            ::close(fd);
        return locked;
    };
    // The second Build may start just when the first holds the file. Started earlier, it could get
    // there first, and the roles would be the wrong way round.
    QTRY_VERIFY_WITH_TIMEOUT(held(), 3000);
    QProcess *second = driver(2, environment);
    QElapsedTimer timer;
    timer.start();
    second->start();
    QVERIFY(second->waitForFinished(20000));
    const qint64 waited = timer.elapsed();
    const QString refusal = QString::fromLocal8Bit(second->readAllStandardError());
    QVERIFY(first->waitForFinished(20000));
    qInfo().noquote() << u"%1: the second Build answered after %2 ms"_s
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(waited);
    QCOMPARE(first->exitCode(), 0);
    QVERIFY2(second->exitCode() == 1, qPrintable(refusal));
    QVERIFY2(refusal.contains(u"another Build of this file"_s), qPrintable(refusal));
    QVERIFY2(refusal.contains(u"Nothing was written"_s), qPrintable(refusal));
    // The second Build must have changed nothing, not even by taking the place of the file after
    // the first had finished. In the in-place row the other name is checked too.
    QVERIFY(fileBytes(path) == generationBytes(1, size));
    if (inPlace)
        QVERIFY(fileBytes(other) == generationBytes(1, size));
}

void TestFileAccess::sharedFolderAttacksAreRefused_data()
{
    QTest::addColumn<bool>("link"); // a link to the victim's file, or a file of its own
    QTest::addColumn<bool>("kernelRules");
    QTest::addColumn<bool>("victimIsRoot");
    // Two values for each of three columns make eight rows, named after their combination.
    for (const bool link : { true, false }) {
        for (const bool rules : { false, true }) {
            for (const bool root : { true, false }) {
                const QString name = u"%1, kernel rules %2, victim %3"_s.arg(
                        link ? u"another user's link to the victim's file"_s
                             : u"another user's file, open to all"_s,
                        rules ? u"on"_s : u"off"_s, root ? u"root"_s : u"an ordinary user"_s);
                QTest::newRow(qPrintable(name)) << link << rules << root;
            }
        }
    }
}

// In a sticky folder that every user may write, another user plants the
// name the victim is about to build: a link to a file of the victim's, or a
// file of its own that everyone may read. Build refuses and says whose it
// is, whatever the kernel's own rules say, and nothing changes.
void TestFileAccess::sharedFolderAttacksAreRefused()
{
    QFETCH(bool, link);
    QFETCH(bool, kernelRules);
    QFETCH(bool, victimIsRoot);
    const std::optional<uid_t> attacker = nobody();
    if (::geteuid() != 0 || !attacker)
        QSKIP("needs root and a user \"nobody\" to attack as");
    // Each kind of planted name has its own rule in the kernel. With the rule off the kernel lets
    // the access through, so in those rows the refusal has to be the Build's own.
    const KernelRule rule(link ? "protected_symlinks" : "protected_regular", kernelRules);
    if (!rule.isSet())
        QSKIP("the kernel's rules for shared folders cannot be set here");
    // A user with no entry of its own, for a victim who is not root.
    const uid_t victim = victimIsRoot ? 0 : 4242;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(::chmod(native(dir.path()).constData(), 0755) == 0);
    const QString home = dir.filePath(u"home"_s);
    const QString shared = dir.filePath(u"shared"_s);
    QVERIFY(QDir().mkdir(home) && QDir().mkdir(shared));
    // The sticky bit with write permission for everyone is how shared folders such as /tmp are set
    // up: anyone may add a name, but just its owner or the folder's may remove or rename it.
    QVERIFY(::chmod(native(shared).constData(), 01777) == 0);
    QVERIFY(::chown(native(home).constData(), victim, victim) == 0);
    const QString thesis = home + u"/thesis.txt"_s;
    const QByteArray secret = "the victim's own words\n";
    QVERIFY(putFile(thesis, secret));
    QVERIFY(::chown(native(thesis).constData(), victim, victim) == 0);
    QVERIFY(::chmod(native(thesis).constData(), 0600) == 0);

    const QString path = shared + u"/level.obx"_s;
    const QByteArray planted = "the other user's file\n";
    if (link) {
        QVERIFY(::symlink(native(thesis).constData(), native(path).constData()) == 0);
        // lchown changes the owner of the link itself. chown would follow it and hand the victim's
        // file over instead.
        QVERIFY(::lchown(native(path).constData(), *attacker, *attacker) == 0);
    } else {
        QVERIFY(putFile(path, planted));
        QVERIFY(::chown(native(path).constData(), *attacker, *attacker) == 0);
        QVERIFY(::chmod(native(path).constData(), 0666) == 0);
    }
    // statOf follows links, so in the link rows these are the inode and owner of the victim's
    // file, and in the others those of the planted one.
    const struct stat before = statOf(path);

    const auto report = inChild([&]() -> QByteArray {
        if (victim != 0 && (::setgid(victim) != 0 || ::setuid(victim) != 0))
            return "skip: cannot become the victim";
        QString error;
        const bool built = buildThroughBox(editedState(), path, &error);
        QByteArray outcome = childOutcome(built, error);
        if (link) {
            // Nor does Load read through such a link.
            const std::optional<QByteArray> read = FileAccess::readFile(path, &error);
            outcome += "\nload: " + (read ? "read"_ba : error.toUtf8());
        }
        return outcome;
    });
    QVERIFY2(report, "the build crashed");
    if (const char *why = childSkipReason(*report))
        QSKIP(why);
    const QString message = QString::fromUtf8(*report);
    QVERIFY2(report->startsWith("failed\n"), report->constData());
    // The message must say who owns the planted name, so that the user learns whose it is and not
    // just that the Build was refused.
    QVERIFY2(message.contains(u"nobody"_s), qPrintable(message));
    QVERIFY2(message.contains(u"Nothing was written"_s), qPrintable(message));
    if (link)
        QVERIFY2(message.contains(u"load: Cannot read"_s), qPrintable(message));
    QCOMPARE(fileBytes(thesis), secret);
    const struct stat after = statOf(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_uid, before.st_uid);
    if (!link)
        QCOMPARE(fileBytes(path), planted);
    QStringList left = entries(shared);
    QCOMPARE(left, QStringList{ u"level.obx"_s });
}

// Flushing the folder is the last step that can fail: the new contents already stand under the
// name, but the entry may not survive a power cut. The Build must therefore report failure even
// though the file reads back as new. Both a new and a replaced file are tried.
void TestFileAccess::folderFlushFailureIsReported()
{
    if (!shimLoaded())
        QSKIP("the fault shim is not preloaded (run through CTest)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"scenario.obx"_s);
    for (const bool existing : { false, true }) {
        if (existing)
            QVERIFY(putFile(path, "Old\r\n3\r\n500\r\n\r\n"_ba));
        QString error;
        bool ok;
        {
            // Armed for the folder and not for the file, so it is the folder's flush that fails.
            const ShimFault armed("fsync-eio", dir.path());
            ok = buildThroughBox(ScenarioState(), path, &error);
        }
        QVERIFY(!ok);
        QVERIFY2(error.contains(systemReason(EIO)), qPrintable(error));
        QVERIFY2(error.contains(u"power cut"_s), qPrintable(error));
        QCOMPARE(fileBytes(path), encodedState(ScenarioState()));
        // Removed so that the next round starts clean before it puts its own old file there.
        QVERIFY(QFile::remove(path));
    }
}

void TestFileAccess::copiesStayPrivate_data()
{
    QTest::addColumn<bool>("linkedCache");
    QTest::newRow("cache folder made open to all") << false;
    QTest::newRow("cache folder is a link to another folder") << true;
}

// Makes a Build fail so thoroughly that its copy must stay, and then looks at where it lies and
// who may read it. A copy folder open to all has to be closed to others; one that is a link must
// be passed over for a folder under TMPDIR.
void TestFileAccess::copiesStayPrivate()
{
    QFETCH(bool, linkedCache);
    if (!shimLoaded())
        QSKIP("the fault shim is not preloaded (run through CTest)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString cache = dir.filePath(u"cache"_s);
    const QString copies = cache + u"/orbellix-level-maker"_s;
    const QString elsewhere = dir.filePath(u"elsewhere"_s);
    const QString temp = dir.filePath(u"tmp"_s);
    QVERIFY(QDir().mkpath(cache) && QDir().mkpath(elsewhere) && QDir().mkpath(temp));
    QVERIFY(::chmod(native(elsewhere).constData(), 0777) == 0);
    if (linkedCache)
        QVERIFY(QFile::link(elsewhere, copies));
    else
        QVERIFY(QDir().mkdir(copies) && ::chmod(native(copies).constData(), 0777) == 0);
    qputenv("XDG_CACHE_HOME", native(cache));
    qputenv("TMPDIR", native(temp));
    const auto restore = qScopeGuard([] {
        qunsetenv("XDG_CACHE_HOME");
        qunsetenv("TMPDIR");
    });
    const QString path = dir.filePath(u"scenario.obx"_s);
    const QByteArray old = scenarioBytes(100 * 1024, 'o');
    QVERIFY(putFile(path, old));
    // The second name forces the in-place road, the one on which a copy of the old contents is
    // made.
    QVERIFY(::link(native(path).constData(), native(dir.filePath(u"other.obx"_s)).constData())
            == 0);

    QString error;
    {
        // Putting back fails too, so the copy stays and the message names it.
        const ShimFault armed("write-eio", path);
        QVERIFY(!buildThroughBox(stateOfSize(300 * 1024), path, &error));
    }
    QVERIFY2(error.contains(u"they are kept in"_s), qPrintable(error));
    QCOMPARE(entries(elsewhere), QStringList());
    // The folder used instead carries the user's number in its name, which keeps users of one
    // temporary folder apart.
    const QString folder = linkedCache ? temp + u"/orbellix-level-maker-%1"_s.arg(::geteuid())
                                       : copies;
    const QStringList kept = QDir(folder).entryList({ u"*.old"_s }, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(entries(folder).size(), 2); // and the record that names it
    const QString copy = folder + u'/' + kept.first();
    QVERIFY2(error.contains(QDir::toNativeSeparators(copy)), qPrintable(error));
    QCOMPARE(fileBytes(copy), old);
    // In the first row the folder began as 0777, so 0700 here shows that the Build narrowed it and
    // did not merely make new folders private.
    QCOMPARE(uint(statOf(folder).st_mode & 07777), 0700u);
    QCOMPARE(uint(statOf(copy).st_mode & 07777), 0600u);
    QCOMPARE(fileType(copies), linkedCache ? mode_t(S_IFLNK) : mode_t(S_IFDIR));
}

void TestFileAccess::sizesReadNaturally()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"scenario.obx"_s);
    const auto report = inChild([&]() -> QByteArray {
        std::signal(SIGXFSZ, SIG_IGN);
        // A limit of 40 bytes is too small even for the start-up scenario, so the refusal has to
        // quote a tiny size. Such a size is to read as plain bytes, without the same number
        // repeated in brackets.
        const rlimit limit{ 40, 40 };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "setrlimit failed";
        QString error;
        return childOutcome(buildThroughBox(ScenarioState(), path, &error), error);
    });
    QVERIFY(report);
    const QString message = QString::fromUtf8(*report);
    QVERIFY2(message.contains(u"limit of 40 bytes."_s), qPrintable(message));
    QVERIFY2(!message.contains(u"(40 bytes)"_s) && !message.contains(u"(45 bytes)"_s),
             qPrintable(message));
    QCOMPARE(FileAccess::sizeText(1), u"1 byte"_s);
    // 3 × 1024 × 1024 is 3145728. Larger sizes get the rounded form first and the exact count
    // after it, while a single byte has the singular.
    QCOMPARE(FileAccess::sizeText(3 * 1024 * 1024), u"3.00 MiB (3145728 bytes)"_s);
}

// Supplies a main() with a QCoreApplication and no GUI, so these tests need no display. The moc
// output is included below because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestFileAccess)
#include "tst_fileaccess.moc"
