// File access through Win32 handles: what is not a file, files too large to
// load, sharing with other programs, files with several names, long paths
// and names, names Windows would not open, volumes that cannot replace
// files, writers killed at any moment, and contents that are produced while
// they are written. Run under Wine on the build machine; sharing and
// attributes are Wine's, not NTFS's.
#include "FileAccess.h"
#include "TestFiles.h"
#include "WriterDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <string_view>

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

// A program beside the test, started with its standard output (and error) on
// a pipe, and killed if still running at the end.
class Child
{
public:
    Child(const QString &program, const QStringList &arguments)
    {
        QString command = u'"' + QDir::toNativeSeparators(
                                  QCoreApplication::applicationDirPath() + u'/' + program)
                + u'"';
        for (const QString &argument : arguments)
            command += u" \""_s + argument + u'"';
        SECURITY_ATTRIBUTES inherit{ sizeof inherit, nullptr, TRUE };
        HANDLE write = INVALID_HANDLE_VALUE;
        if (!CreatePipe(&m_output, &write, &inherit, 0))
            return;
        SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = write;
        startup.hStdError = write;
        std::wstring line = command.toStdWString();
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &startup, &m_process)) {
            CloseHandle(m_process.hThread);
        } else {
            m_process.hProcess = nullptr;
        }
        CloseHandle(write);
    }
    ~Child()
    {
        if (m_process.hProcess) {
            kill();
            CloseHandle(m_process.hProcess);
        }
        if (m_output != INVALID_HANDLE_VALUE)
            CloseHandle(m_output);
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return m_process.hProcess != nullptr; }
    // The next line it writes, without its line break; empty once it ended.
    QByteArray readLine()
    {
        QByteArray line;
        char c;
        DWORD got = 0;
        while (ReadFile(m_output, &c, 1, &got, nullptr) && got == 1 && c != '\n')
            line += c;
        return line.trimmed();
    }
    // Ended as killed, as the system kills a program.
    static constexpr DWORD killed = 0xDEAD;
    void kill() { TerminateProcess(m_process.hProcess, killed); }
    DWORD wait()
    {
        WaitForSingleObject(m_process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION m_process{};
    HANDLE m_output = INVALID_HANDLE_VALUE;
};

// Points this program's import of a kernel32 function at another function
// for the length of a test, so that a test can make the system say what only
// some volumes say. The call in the code under test goes through the same
// import table, since it is linked into this program.
class ImportHook
{
public:
    ImportHook(const char *function, void *replacement)
    {
        auto *base = reinterpret_cast<BYTE *>(GetModuleHandleW(nullptr));
        const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
        const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY &imports =
                nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto *module = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base
                                                                        + imports.VirtualAddress);
             module->Name && !m_slot; ++module) {
            auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + module->OriginalFirstThunk);
            auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + module->FirstThunk);
            for (; names->u1.AddressOfData; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                    continue;
                const auto *byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(
                        base + names->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char *>(byName->Name), function) == 0) {
                    m_slot = &slots->u1.Function;
                    break;
                }
            }
        }
        if (m_slot)
            m_old = swap(reinterpret_cast<ULONG_PTR>(replacement));
    }
    ~ImportHook()
    {
        if (m_slot)
            swap(m_old);
    }
    bool installed() const { return m_slot != nullptr; }

private:
    ULONG_PTR swap(ULONG_PTR to)
    {
        DWORD protection = 0;
        VirtualProtect(m_slot, sizeof *m_slot, PAGE_READWRITE, &protection);
        const ULONG_PTR was = *m_slot;
        *m_slot = to;
        VirtualProtect(m_slot, sizeof *m_slot, protection, &protection);
        return was;
    }
    ULONG_PTR *m_slot = nullptr;
    ULONG_PTR m_old = 0;
};

// A volume that cannot replace a file by renaming another over it: the
// rename over share.obx fails as such volumes fail it; every other call
// goes to the system.
DWORD replaceRefusal = ERROR_NOT_SUPPORTED;
int replaceCalls = 0;
decltype(&MoveFileExW) realMove = nullptr;

BOOL WINAPI refusingMove(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    if (!(flags & MOVEFILE_REPLACE_EXISTING) || !std::wstring_view(to).ends_with(L"share.obx"))
        return realMove(from, to, flags);
    ++replaceCalls;
    SetLastError(replaceRefusal);
    return FALSE;
}

// The identity of the file at path, which writing in place keeps and
// replacing changes.
quint64 fileIndex(const QString &path)
{
    const HANDLE file = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = file != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &info);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return known ? (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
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
    void refusedNames_data();
    void refusedNames();
    void nameOf255Characters();
    void heldByAnotherProgram_data();
    void heldByAnotherProgram();
    void volumeThatCannotReplace_data();
    void volumeThatCannotReplace();
    void killedWritesLoseNothing_data();
    void killedWritesLoseNothing();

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

void TestFileAccessWindows::refusedNames_data()
{
    // A name that Windows would not open is refused before anything is
    // written; one that merely looks like it is built.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    const QString device = u"is the name of a device in Windows"_s;
    const QString trailing = u"Windows drops a dot or a space at the end of a name"_s;
    const QString character = u"Windows takes no"_s;
    for (const char *name : { "CON", "NUL", "COM1", "aux.txt", "LPT9.obx", "con .obx", "Prn.x.obx",
                              "CONOUT$", "com\u00B9.obx" })
        QTest::newRow(name) << QString::fromUtf8(name) << device;
    QTest::newRow("trailing dot") << u"level.obx."_s << trailing;
    QTest::newRow("trailing space") << u"level.obx "_s << trailing;
    QTest::newRow("folder with a trailing dot") << u"folder./level.obx"_s << trailing;
    QTest::newRow("stream") << u"level.obx:hidden"_s << u"(a stream)"_s;
    QTest::newRow("less than") << u"a<b.obx"_s << character;
    QTest::newRow("question mark") << u"what?.obx"_s << character;
    QTest::newRow("bar") << u"a|b.obx"_s << character;
    QTest::newRow("quotation mark") << u"say\"hi\".obx"_s << character;
    QTest::newRow("tab") << u"tab\t.obx"_s << character;
    for (const char *name : { "CONSOLE.obx", "com10.obx", "nul-level.obx", "level.old.obx",
                              "auxiliary", "LPT.obx" })
        QTest::newRow(name) << QString::fromUtf8(name) << QString();
}

void TestFileAccessWindows::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, why);
    if (name.startsWith(u"folder./"_s)) {
        std::wstring folder = L"\\\\?\\" + wide(QFileInfo(path(u"folder."_s)).absoluteFilePath());
        QVERIFY(CreateDirectoryW(folder.c_str(), nullptr));
    }
    const QStringList before = entries(m_dir->path());
    QString error;
    const bool built = FileAccess::replaceFile(path(name), "new"_ba, &error);
    if (why.isEmpty()) {
        QVERIFY2(built, qPrintable(error));
        QCOMPARE(entries(m_dir->path()), QStringList{ name });
        QCOMPARE(fileBytes(path(name)), "new"_ba);
        return;
    }
    QVERIFY(!built);
    QVERIFY2(error.contains(why), qPrintable(error));
    QVERIFY2(error.endsWith(u". Nothing was written."_s), qPrintable(error));
    QCOMPARE(entries(m_dir->path()), before);
    if (name.startsWith(u"folder./"_s)) {
        std::wstring folder = L"\\\\?\\" + wide(QFileInfo(path(u"folder."_s)).absoluteFilePath());
        QVERIFY(RemoveDirectoryW(folder.c_str()));
    }
}

void TestFileAccessWindows::nameOf255Characters()
{
    // The longest name a file may have, new, replaced, and written in place
    // (a second name makes it so); neither the temporary file nor the copy
    // of the old contents may need a longer one.
    const QString name = QString(251, u'n') + u".obx"_s;
    const QString file = path(name);
    QString error;
    QVERIFY2(FileAccess::replaceFile(file, "first"_ba, &error), qPrintable(error));
    QVERIFY2(FileAccess::replaceFile(file, "second"_ba, &error), qPrintable(error));
    QCOMPARE(fileBytes(file), "second"_ba);
    QCOMPARE(entries(m_dir->path()), QStringList{ name });
    const QString other = path(u"other.obx"_s);
    if (!CreateHardLinkW(wide(other).c_str(), wide(file).c_str(), nullptr))
        QSKIP("this file system has no hard links");
    QVERIFY2(FileAccess::replaceFile(file, "third, in place"_ba, &error), qPrintable(error));
    QCOMPARE(fileBytes(file), "third, in place"_ba);
    QCOMPARE(fileBytes(other), "third, in place"_ba);
    QCOMPARE(entries(m_dir->path()), (QStringList{ name, u"other.obx"_s }));
}

void TestFileAccessWindows::heldByAnotherProgram_data()
{
    QTest::addColumn<QString>("hold");
    QTest::addColumn<bool>("build");
    QTest::newRow("opened sharing nothing, Build") << u"open"_s << true;
    QTest::newRow("opened sharing nothing, Load") << u"open"_s << false;
    QTest::newRow("locked, Build") << u"lock"_s << true;
    QTest::newRow("locked, Load") << u"lock"_s << false;
}

void TestFileAccessWindows::heldByAnotherProgram()
{
    // A virus scanner or a backup tool holds the file for 300 ms: Load and
    // Build wait for it instead of failing.
    QFETCH(QString, hold);
    QFETCH(bool, build);
    const QString file = path(u"held.obx"_s);
    const QByteArray old = "old contents\r\n"_ba;
    QVERIFY(putFile(file, old));
    Child holder(u"file_holder.exe"_s, { QDir::toNativeSeparators(file), u"300"_s, hold });
    QVERIFY(holder.started());
    QCOMPARE(holder.readLine(), "held"_ba);
    QString error;
    if (build) {
        QVERIFY2(FileAccess::replaceFile(file, "new contents"_ba, &error), qPrintable(error));
    } else {
        const auto read = FileAccess::readFile(file, &error);
        QVERIFY2(read, qPrintable(error));
        QCOMPARE(*read, old);
    }
    QCOMPARE(holder.wait(), DWORD(0));
    QCOMPARE(fileBytes(file), build ? "new contents"_ba : old);
    QCOMPARE(entries(m_dir->path()), QStringList{ u"held.obx"_s });
}

void TestFileAccessWindows::volumeThatCannotReplace_data()
{
    QTest::addColumn<quint32>("refusal");
    QTest::newRow("ERROR_NOT_SUPPORTED") << quint32(ERROR_NOT_SUPPORTED);
    QTest::newRow("ERROR_INVALID_FUNCTION") << quint32(ERROR_INVALID_FUNCTION);
}

void TestFileAccessWindows::volumeThatCannotReplace()
{
    // Some network shares and file systems cannot replace a file: it is
    // written in place instead, the same file with the new contents.
    QFETCH(quint32, refusal);
    const QString file = path(u"share.obx"_s);
    QVERIFY(putFile(file, "old contents on the share"_ba));
    const quint64 before = fileIndex(file);
    replaceRefusal = refusal;
    replaceCalls = 0;
    realMove = &MoveFileExW;
    ImportHook hook("MoveFileExW", reinterpret_cast<void *>(&refusingMove));
    QVERIFY(hook.installed());
    QString error;
    QVERIFY2(FileAccess::replaceFile(file, "new"_ba, &error), qPrintable(error));
    QCOMPARE(replaceCalls, 1);
    QCOMPARE(fileBytes(file), "new"_ba);
    QCOMPARE(fileIndex(file), before);
    QCOMPARE(entries(m_dir->path()), QStringList{ u"share.obx"_s });
}

void TestFileAccessWindows::killedWritesLoseNothing_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced") << false;
    QTest::newRow("in place, second hard link") << true;
}

void TestFileAccessWindows::killedWritesLoseNothing()
{
    // The writer is killed at random moments of its write: the file is then
    // the old one or the new one whole, or (in place) damaged, and then the
    // next Load names a whole copy of the old one; the next write that
    // finishes leaves nothing of the killed ones, beside the file or among
    // the copies.
    QFETCH(bool, inPlace);
    constexpr int wantedKills = 40;
    constexpr qint64 size = 1024 * 1024;
    // The driver keeps its copies where this test looks for them.
    QStandardPaths::setTestModeEnabled(true);
    const auto leaveTestMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(false); });
    const QString copies = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
            + u"/orbellix-level-maker"_s;
    QVERIFY(QDir(copies).removeRecursively());

    const QString file = path(u"scenario.obx"_s);
    const QString native = QDir::toNativeSeparators(file);
    QVERIFY(putFile(file, generationBytes(0, size)));
    QStringList expected{ u"scenario.obx"_s };
    if (inPlace) {
        if (!CreateHardLinkW(wide(path(u"other-name.obx"_s)).c_str(), wide(file).c_str(), nullptr))
            QSKIP("this file system has no hard links");
        expected.prepend(u"other-name.obx"_s);
    }
    const quint64 index = fileIndex(file);

    // How long a write takes once its first piece goes out (the median of a
    // few), so that kills fall all over it.
    int current = 0;
    std::vector<qint64> durations;
    for (int i = 0; i < 5; ++i) {
        Child driver(u"writer_driver.exe"_s,
                     { native, QString::number(++current), QString::number(size) });
        QVERIFY(driver.started());
        QCOMPARE(driver.readLine(), "writing"_ba);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(driver.readLine(), "written"_ba);
        durations.push_back(timer.nsecsElapsed() / 1000);
        QCOMPARE(driver.wait(), DWORD(0));
        QCOMPARE(fileBytes(file), generationBytes(current, size));
    }
    std::sort(durations.begin(), durations.end());
    const qint64 typical = durations[durations.size() / 2];

    int kills = 0, oldWhole = 0, newWhole = 0, damagedWithCopy = 0, lost = 0;
    for (int attempt = 0; kills < wantedKills && attempt < wantedKills * 5; ++attempt) {
        const int next = current + 1;
        Child driver(u"writer_driver.exe"_s,
                     { native, QString::number(next), QString::number(size) });
        QVERIFY(driver.started());
        QCOMPARE(driver.readLine(), "writing"_ba);
        const qint64 delay = QRandomGenerator::global()->bounded(typical + 1);
        QElapsedTimer timer;
        timer.start();
        while (timer.nsecsElapsed() / 1000 < delay) {
        }
        driver.kill();
        if (driver.wait() == Child::killed)
            ++kills;

        const QByteArray now = fileBytes(file);
        const QByteArray old = generationBytes(current, size);
        if (inPlace)
            QCOMPARE(fileIndex(file), index);
        // What the next Load says: a torn file must be named with a whole
        // copy of the earlier contents.
        Child load(u"writer_driver.exe"_s, { native, u"unfinished"_s, u"0"_s });
        const QString told = QString::fromLocal8Bit(load.readLine());
        const QString notice = QString::fromUtf8(load.readLine());
        QCOMPARE(load.wait(), DWORD(0));
        if (now == old) {
            ++oldWhole;
        } else if (now == generationBytes(next, size)) {
            ++newWhole;
            current = next;
        } else {
            const bool named = !told.isEmpty() && fileBytes(told) == old
                    && notice.contains(u"did not finish"_s)
                    && notice.contains(QDir::toNativeSeparators(told))
                    && notice.contains(native);
            ++(named ? damagedWithCopy : lost);
            if (!named)
                qInfo().noquote() << "silent or wrong:" << told << notice;
            // The user puts the copy back.
            QVERIFY(putFile(file, old));
        }
        // A killed write whose file is whole is named too; the user lets
        // the copy go, as the copy of a torn file once it is put back.
        if (!told.isEmpty()) {
            QVERIFY(QFile::remove(told));
            QVERIFY(QFile::remove(told.chopped(4) + u".torn"_s));
        }
    }
    QStringList strays = entries(m_dir->path());
    for (const QString &name : std::as_const(expected))
        strays.removeOne(name);

    Child last(u"writer_driver.exe"_s,
               { native, QString::number(++current), QString::number(size) });
    QCOMPARE(last.readLine(), "writing"_ba);
    QCOMPARE(last.wait(), DWORD(0));
    QCOMPARE(fileBytes(file), generationBytes(current, size));
    QStringList after = entries(m_dir->path());
    for (const QString &name : std::as_const(expected))
        after.removeOne(name);

    qInfo().noquote() << u"%1: %2 kills | old whole %3 | new whole %4 | damaged, whole copy %5 "
                         "| lost %6 | strays beside %7 before one more write, %8 after it; "
                         "copies left %9"_s
                                 .arg(QString::fromLatin1(QTest::currentDataTag()))
                                 .arg(kills)
                                 .arg(oldWhole)
                                 .arg(newWhole)
                                 .arg(damagedWithCopy)
                                 .arg(lost)
                                 .arg(strays.size())
                                 .arg(after.size())
                                 .arg(entries(copies).size());
    QVERIFY2(kills >= wantedKills, "too few runs were killed before they ended");
    QCOMPARE(lost, 0);
    QCOMPARE(after, QStringList());
    // A Build that finished leaves no copy of the file.
    QCOMPARE(entries(copies), QStringList());
    if (!inPlace)
        QCOMPARE(damagedWithCopy, 0);
}

QTEST_GUILESS_MAIN(TestFileAccessWindows)
#include "tst_fileaccess_windows.moc"
