// File access through Win32 handles: what is not a file, files too large to
// load, sharing with other programs, files with several names, long paths,
// and contents that are produced while they are written. Run under Wine on
// the build machine; sharing and attributes are Wine's, not NTFS's.
#include "FileAccess.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

using namespace Qt::StringLiterals;

namespace {

std::wstring wide(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// A handle another program would hold, closed when done.
struct Held
{
    Held(const QString &path, DWORD access, DWORD share)
        : handle(CreateFileW(wide(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    ~Held()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    HANDLE handle;
};

// Contents handed over in pieces of at most three bytes.
FileAccess::ContentProducer pieces(const QByteArray &bytes)
{
    return [bytes](const FileAccess::ContentSink &sink, QString *) {
        for (qsizetype at = 0; at < bytes.size(); at += 3) {
            if (!sink(bytes.constData() + at, std::min<qsizetype>(3, bytes.size() - at)))
                return false;
        }
        return true;
    };
}

} // namespace

class TestFileAccessWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void readAndReplace();
    void notAFileIsRefused_data();
    void notAFileIsRefused();
    void readRefusesFileAboveLimit();
    void readLetsOthersReadButNotWrite();
    void fileHeldOpenIsWrittenInPlace();
    void hardLinkKeepsBothNames();
    void attributesAreKept();
    void readOnlyFileStays();
    void longPath();
    void producedContents_data();
    void producedContents();
    void missingFolderIsNamed();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::optional<QTemporaryDir> m_dir;
};

void TestFileAccessWindows::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
}

void TestFileAccessWindows::cleanup()
{
    // A failed write leaves nothing beside the file.
    const QStringList left = entries(m_dir->path());
    for (const QString &name : left)
        QVERIFY2(!name.contains(u".obx."_s), qPrintable(name));
    for (const QString &name : left)
        SetFileAttributesW(wide(path(name)).c_str(), FILE_ATTRIBUTE_NORMAL);
    m_dir.reset();
}

void TestFileAccessWindows::readAndReplace()
{
    const QString file = path(u"a.obx"_s);
    QString error;
    QVERIFY2(FileAccess::replaceFile(file, "new\r\n\xE9"_ba, &error), qPrintable(error));
    QCOMPARE(fileBytes(file), "new\r\n\xE9"_ba);
    QVERIFY2(FileAccess::replaceFile(file, "second"_ba, &error), qPrintable(error));
    const auto read = FileAccess::readFile(file, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(*read, "second"_ba);
    QCOMPARE(entries(m_dir->path()), QStringList{ u"a.obx"_s });

    QVERIFY(!FileAccess::readFile(path(u"missing.obx"_s), &error));
    QVERIFY2(error.startsWith(u"Cannot read \u201C\u2068%1\u2069\u201D: "_s.arg(
                     QDir::toNativeSeparators(path(u"missing.obx"_s)))),
             qPrintable(error));
    // The system's words, without the full stop they end with.
    QVERIFY2(!error.endsWith(u'.') && !error.endsWith(u'\n'), qPrintable(error));
}

void TestFileAccessWindows::notAFileIsRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << u"folder"_s;
    QTest::newRow("named pipe") << u"named pipe"_s;
    QTest::newRow("device") << u"device"_s;
}

void TestFileAccessWindows::notAFileIsRefused()
{
    QFETCH(QString, kind);
    QString target;
    HANDLE pipe = INVALID_HANDLE_VALUE;
    HANDLE secondPipe = INVALID_HANDLE_VALUE;
    if (kind == u"folder") {
        target = path(u"folder.obx"_s);
        QVERIFY(QDir().mkdir(target));
    } else if (kind == u"named pipe") {
        target = u"\\\\.\\pipe\\orbellix-test-%1"_s.arg(GetCurrentProcessId());
        // One instance for each of the two calls: a client takes one.
        for (HANDLE *instance : { &pipe, &secondPipe }) {
            *instance = CreateNamedPipeW(wide(target).c_str(), PIPE_ACCESS_DUPLEX,
                                         PIPE_TYPE_BYTE | PIPE_NOWAIT, 2, 512, 512, 0, nullptr);
            QVERIFY(*instance != INVALID_HANDLE_VALUE);
        }
    } else {
        target = u"\\\\.\\NUL"_s;
    }
    QString error;
    QVERIFY(!FileAccess::readFile(target, &error));
    QVERIFY2(error.endsWith(u"it is a %1, not a file"_s.arg(kind)), qPrintable(error));
    QVERIFY(!FileAccess::replaceFile(target, "x"_ba, &error));
    QVERIFY2(error.endsWith(u"it is a %1, not a file. Nothing was written."_s.arg(kind)),
             qPrintable(error));
    for (HANDLE instance : { pipe, secondPipe }) {
        if (instance != INVALID_HANDLE_VALUE)
            CloseHandle(instance);
    }
    if (kind == u"folder")
        QVERIFY(QFileInfo(target).isDir());
}

void TestFileAccessWindows::readRefusesFileAboveLimit()
{
    // A sparse file one byte beyond the limit costs no disk.
    const QString file = path(u"big.obx"_s);
    QFile big(file);
    QVERIFY(big.open(QIODevice::WriteOnly));
    QVERIFY(big.resize(FileAccess::maxReadSize + 1));
    big.close();
    QString error;
    QVERIFY(!FileAccess::readFile(file, &error));
    QVERIFY2(error.contains(u"more than the 192.00 MiB (201326592 bytes) that the editor reads"_s),
             qPrintable(error));
}

void TestFileAccessWindows::readLetsOthersReadButNotWrite()
{
    // A program writing the file meanwhile would make what arrives a mix:
    // while another holds it for writing, it is not read at all.
    const QString file = path(u"shared.obx"_s);
    QVERIFY(putFile(file, "contents"_ba));
    QString error;
    {
        Held reader(file, GENERIC_READ, FILE_SHARE_READ);
        QVERIFY(reader.handle != INVALID_HANDLE_VALUE);
        const auto read = FileAccess::readFile(file, &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(*read, "contents"_ba);
    }
    Held writer(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    QVERIFY(writer.handle != INVALID_HANDLE_VALUE);
    QVERIFY(!FileAccess::readFile(file, &error));
    QVERIFY2(error.startsWith(u"Cannot read"_s), qPrintable(error));
}

void TestFileAccessWindows::fileHeldOpenIsWrittenInPlace()
{
    // Another program holds the file and lets it be written but not
    // deleted: it cannot be replaced, so it is written over, and the old
    // contents kept until then leave no copy behind.
    const QString file = path(u"held.obx"_s);
    QVERIFY(putFile(file, "old contents"_ba));
    Held other(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    QVERIFY(other.handle != INVALID_HANDLE_VALUE);
    QString error;
    QVERIFY2(FileAccess::replaceFile(file, "new"_ba, &error), qPrintable(error));
    QCOMPARE(fileBytes(file), "new"_ba);
    QCOMPARE(entries(m_dir->path()).join(u' '), u"held.obx"_s);
}

void TestFileAccessWindows::hardLinkKeepsBothNames()
{
    const QString file = path(u"one.obx"_s);
    const QString other = path(u"two.obx"_s);
    QVERIFY(putFile(file, "old"_ba));
    if (!CreateHardLinkW(wide(other).c_str(), wide(file).c_str(), nullptr))
        QSKIP("this file system has no hard links");
    QString error;
    QVERIFY2(FileAccess::replaceFile(file, "new contents"_ba, &error), qPrintable(error));
    QCOMPARE(fileBytes(file), "new contents"_ba);
    QCOMPARE(fileBytes(other), "new contents"_ba);
}

void TestFileAccessWindows::attributesAreKept()
{
    const QString file = path(u"hidden.obx"_s);
    QVERIFY(putFile(file, "old"_ba));
    QVERIFY(SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    QString error;
    QVERIFY2(FileAccess::replaceFile(file, "new"_ba, &error), qPrintable(error));
    QCOMPARE(fileBytes(file), "new"_ba);
    QVERIFY(GetFileAttributesW(wide(file).c_str()) & FILE_ATTRIBUTE_HIDDEN);
}

void TestFileAccessWindows::readOnlyFileStays()
{
    const QString file = path(u"locked.obx"_s);
    QVERIFY(putFile(file, "old"_ba));
    QVERIFY(SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_READONLY));
    QString error;
    QVERIFY(!FileAccess::replaceFile(file, "new"_ba, &error));
    QVERIFY2(error.endsWith(u"the file is read-only. Nothing was written."_s), qPrintable(error));
    QCOMPARE(fileBytes(file), "old"_ba);
}

void TestFileAccessWindows::longPath()
{
    // Beyond the 260 characters of the old limit.
    QString folder = m_dir->path();
    while (folder.size() < 300)
        folder += u"/a-folder-with-a-long-name-%1"_s.arg(folder.size());
    std::wstring made = L"\\\\?\\" + wide(QFileInfo(m_dir->path()).absoluteFilePath());
    for (const QString &part : folder.mid(m_dir->path().size() + 1).split(u'/')) {
        made += L"\\" + part.toStdWString();
        QVERIFY(CreateDirectoryW(made.c_str(), nullptr));
    }
    const QString file = folder + u"/long.obx"_s;
    QString error;
    QVERIFY2(FileAccess::replaceFile(file, "far away"_ba, &error), qPrintable(error));
    QVERIFY2(FileAccess::replaceFile(file, "farther"_ba, &error), qPrintable(error));
    const auto read = FileAccess::readFile(file, &error);
    QVERIFY2(read, qPrintable(error));
    QCOMPARE(*read, "farther"_ba);
    // Gone again, so the temporary folder can go.
    QVERIFY(DeleteFileW((made + L"\\long.obx").c_str()));
    while (made.size() > size_t(4 + QFileInfo(m_dir->path()).absoluteFilePath().size())) {
        QVERIFY(RemoveDirectoryW(made.c_str()));
        made.resize(made.rfind(L'\\'));
    }
}

void TestFileAccessWindows::producedContents_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::addColumn<bool>("givesUp");
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("written");
    QTest::newRow("as announced") << qint64(11) << false << false << true;
    QTest::newRow("as announced, in place") << qint64(11) << false << true << true;
    QTest::newRow("more than announced") << qint64(5) << false << false << false;
    QTest::newRow("fewer than announced") << qint64(20) << false << false << false;
    QTest::newRow("fewer, in place") << qint64(20) << false << true << false;
    QTest::newRow("producer gives up") << qint64(11) << true << false << false;
    QTest::newRow("producer gives up, in place") << qint64(11) << true << true << false;
}

void TestFileAccessWindows::producedContents()
{
    QFETCH(qint64, announced);
    QFETCH(bool, givesUp);
    QFETCH(bool, held);
    QFETCH(bool, written);
    const QString file = path(u"produced.obx"_s);
    const QByteArray old = "the old file\r\n"_ba;
    QVERIFY(putFile(file, old));
    std::optional<Held> other;
    if (held)
        other.emplace(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    const QByteArray bytes = "new\r\ntext\r\n"_ba;
    FileAccess::ContentProducer produce = pieces(bytes);
    if (givesUp) {
        produce = [](const FileAccess::ContentSink &sink, QString *error) {
            sink("ne", 2);
            *error = u"Cannot build: the producer's own reason"_s;
            return false;
        };
    }
    QString error;
    QCOMPARE(FileAccess::replaceFile(file, announced, produce, &error), written);
    QCOMPARE(fileBytes(file), written ? bytes : old);
    if (givesUp)
        QCOMPARE(error, u"Cannot build: the producer's own reason"_s);
    else if (!written)
        QVERIFY2(error.contains(u"the text changed while it was written"_s), qPrintable(error));
}

void TestFileAccessWindows::missingFolderIsNamed()
{
    const QString file = path(u"no-such-folder/a.obx"_s);
    QString error;
    QVERIFY(!FileAccess::replaceFile(file, "x"_ba, &error));
    const QString shown = QDir::toNativeSeparators(file);
    QVERIFY2(error.startsWith(u"Cannot write \u201C\u2068%1\u2069\u201D: "_s.arg(shown)),
             qPrintable(error));
    QVERIFY(!QFileInfo::exists(path(u"no-such-folder"_s)));
}

QTEST_GUILESS_MAIN(TestFileAccessWindows)
#include "tst_fileaccess_windows.moc"
