#pragma once

// Inside file access: the write's skeleton that both systems share
// (FileAccess.cpp) and the calls that each system provides for it
// (FileAccessPosix.cpp, FileAccessWindows.cpp). Not part of the contract.
#include "FileAccess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace FileAccess::Detail {

// How one step of a write ended. A step taken after the first byte of the
// file changed reports only the system's error code: its words are found
// once the old contents are back, since finding them may need memory.
struct Step
{
    enum class Kind {
        Done,
        Failed,    // code (the system's error number) or reason says why
        InPlace,   // this road is closed to the file: write it in place
        Cancelled, // the producer gave up with a reason of its own
        Changed,   // the producer handed over another count of bytes
        NoMemory,  // the producer ran out of memory
    };
    Kind kind = Kind::Done;
    qint64 code = 0;
    QString reason; // a whole reason, worded before the first byte changed

    bool ok() const { return kind == Kind::Done; }
    static Step done() { return {}; }
    static Step failed(qint64 code) { return { Kind::Failed, code, {} }; }
    static Step refused(const QString &reason) { return { Kind::Failed, 0, reason }; }
    static Step inPlace() { return { Kind::InPlace, 0, {} }; }
};

// The roads a write can take.
enum class Road {
    New,     // nothing has the name yet: a new file takes it
    Beside,  // a new file beside the old one takes its place
    InPlace, // the old file itself gets the new contents
};

// The names that one in-place write gives its files in the copy folder:
// "<key>.<pid>.<tag>.<start of the file's name>" and a suffix. The key is
// the same for every write of one file.
struct CopyNames
{
    QString key;
    QString copy;    // the whole old contents, named once they are whole
    QString partial; // the copy while it is written (where it needs a name)
    QString record;  // present while the file itself is being written
};

// One entry of the copy folder, as its name tells.
struct CopyEntry
{
    enum class Kind { Copy, Partial, Record };
    QString name;
    QString key;
    qint64 pid = -1;
    QString stem; // the name without its suffix: a copy and its record share it
    Kind kind = Kind::Copy;
};

QString fileKey(const QString &path);
CopyNames copyNames(const QString &path, qint64 pid);
std::optional<CopyEntry> parseCopyName(const QString &name);
// What a record holds: a first line that says what it is, then the file's
// full path, in UTF-8.
QByteArray recordBytes(const QString &path);
bool isRecord(const QByteArray &bytes);

// The private folder of this user that keeps copies and records, as each
// system opens and guards it.
class CopyFolder
{
public:
    virtual ~CopyFolder() = default;
    virtual QString path() const = 0;
    virtual QStringList entries() const = 0;
    // The record's bytes; nullopt when it cannot be read.
    virtual std::optional<QByteArray> read(const QString &name) const = 0;
    virtual void remove(const QString &name) = 0;
    // Whether a write that is still going on holds this copy (it holds its
    // copy locked from the moment it is made to the moment it is done, so
    // a process id taken over by another process misleads nobody).
    virtual bool held(const QString &name) const = 0;
    // Writes a small file under a temporary name, puts it on the disk and
    // gives it its name, so that it is whole or absent; the reason on
    // failure.
    virtual std::optional<QString> writeWhole(const QString &name, const QString &temporary,
                                              const QByteArray &bytes) = 0;
};

// Opens this user's copy folder, creating it when asked to; nullptr with
// *reason on failure (each system's own file).
std::unique_ptr<CopyFolder> openCopyFolder(bool create, QString *reason);
// The process id that names say whose they are with.
qint64 currentPid();

// The name of a temporary beside the file: ".orbellix-<pid>-<tag>.tmp".
QString temporaryName(qint64 pid);
// The process id of the write that made a temporary of that name, or -1 for
// any other name (on a system whose names ignore case, with that sensitivity).
qint64 temporaryWriter(QStringView name, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// What the copy folder says about the file at path: the copies that no write
// holds any longer and that no record keeps are removed (so are the unfinished ones of
// every file); with finished set (a Build of path has just finished) the
// copies and records of path go as well. The copy of an unfinished Build of
// path, when there is one.
// The copies of other unfinished Builds of that file go into *earlier.
std::optional<QString> tidyCopies(CopyFolder &folder, const QString &path, bool finished,
                                  QStringList *earlier = nullptr);

// The calls of one write, as one system makes them. The skeleton calls
// them in this order; each returns as soon as it has done its step.
class System
{
public:
    virtual ~System() = default;

    // Finds the file through the kernel's own rules, takes its lock, refuses
    // what may not be written and chooses the road.
    virtual Step open(Road *road) = 0;

    // The beside road. The temporary has its final owner, mode and access
    // list (or stricter ones) before any byte of it is written.
    virtual Step createTemporary() = 0;
    // Mode bits that writing cleared back, attributes, flushed, closed.
    virtual Step completeTemporary() = 0;
    // The temporary takes the file's name; InPlace when the name cannot
    // move (a file mounted on its own).
    virtual Step putTemporaryInPlace() = 0;
    virtual void discardTemporary() = 0;
    virtual Step flushFolder() = 0;

    // The in-place road: the file itself opened for writing.
    virtual Step openInPlace() = 0;
    // Room for the copy and the new contents, allocated where the system
    // can.
    virtual Step checkRoom(const CopyFolder &folder, qint64 size) = 0;
    // The whole old contents (holes kept) into names.copy in folder, flushed,
    // and held (CopyFolder::held) until closeFile().
    virtual Step keepCopy(CopyFolder &folder, const CopyNames &names) = 0;
    // Cuts the file to size and flushes it.
    virtual Step finishInPlace(qint64 size) = 0;
    // The old contents back from the copy, flushed.
    virtual Step restoreFromCopy() = 0;
    // Lets the file go (lock and handle); the error of closing it.
    virtual Step closeFile() = 0;

    // Writes at offset of the file being written (the temporary, or the file
    // itself in place). Allocates nothing.
    virtual Step writeAt(const char *data, qint64 size, qint64 offset) = 0;
    // The system's words for an error code.
    virtual QString describe(qint64 code) const = 0;
};

// The system's calls for one write of path (each system's own file).
std::unique_ptr<System> makeSystem(const QString &path, qint64 size);

// The failure reasons of a write, worded once for both systems.
namespace Reason {
QString nothingWritten(const QString &reason);
QString oldFileLeft(const QString &reason);
QString textChanged();
QString notEnoughMemory();
QString putBack(const QString &reason);
QString putBackFailed(const QString &reason, const QString &again, const QString &copyPath);
QString noCopy(const QString &reason);
QString copyFolderReason(const QString &reason, const QString &folder);
QString fileSizeLimit(const QString &reason, qint64 size, qint64 limit);
QString noRoomForCopy(const QString &reason, qint64 copySize, const QString &folder,
                      qint64 free);
QString noRoomShared(const QString &reason, qint64 needed, qint64 copySize, qint64 free);
QString noRoom(const QString &reason, qint64 needed, qint64 free);
QString folderNotFlushed(const QString &reason);
QString plantedFile(const QString &owner);
QString busy();
QString closeFailed(const QString &reason, const QString &copyPath);
QString changedWhileCopied();
QString movedMeanwhile();
} // namespace Reason

} // namespace FileAccess::Detail
