#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The one way the editor reads and writes its files. Both refuse what is not
// a regular file before they open it, so a named pipe or a device can neither
// block the window nor be replaced by a plain file. Failures come back as
// "Cannot read “<path>”: <reason>" or "Cannot write “<path>”: <reason>".
namespace FileAccess {

// The full path as messages show it: a name without a folder (the default
// file) is read from the current folder, and the message says which.
QString nativePath(const QString &path);

// A text from outside (a path, a file name, a value) as a message shows it:
// inside a first strong isolate, so that no right-to-left character in it can
// turn the words around it, with line breaks and direction controls shown as
// codes ("<U+202E>"), so that it cannot start a line of its own or end the
// isolate early. Every message that quotes such a text goes through it.
QString isolated(const QString &text);

// nativePath() isolated and in quotation marks: how every message names a file.
QString quotedPath(const QString &path);

// The two failures, as every message words them: "Cannot read “<path>”:
// <reason>" and "Cannot write “<path>”: <reason>".
QString cannotRead(const QString &path, const QString &reason);
QString cannotWrite(const QString &path, const QString &reason);

// A size as messages give it: "45 bytes", "1.5 MiB (1572864 bytes)".
QString sizeText(qint64 bytes);

// The largest file Load and Add Ball List File take: room for a scenario of
// a million named level lines (about 160 MiB). The whole file is read before
// anything changes, and the levels box then holds its text once more, so
// what a Load needs grows with the file; the limit keeps that within the
// memory of an ordinary machine, and a larger file gets a message instead of
// exhausting the memory. bench_filelimit measures what a file at the limit
// costs.
constexpr qint64 maxReadSize = 192 * 1024 * 1024;

// Reads the whole file at path, which must be a regular file of at most
// maxReadSize bytes. Every read is checked, and the bytes that arrive must be
// exactly the size the file had when it was opened: a read error or a file
// that shrinks or grows meanwhile is a failure, never a shorter text.
[[nodiscard]] std::optional<QByteArray> readFile(const QString &path, QString *error);

// Takes the next piece of a file being read and gives how many of its bytes
// it is done with: the rest, at most pieceKept bytes, comes again at the
// start of the next piece. left: how many bytes of the file follow the piece
// (0 for the last one, which must be taken whole). A negative count stops
// the read.
using PieceSink = std::function<qsizetype(const char *data, qsizetype size, qint64 left)>;
constexpr qsizetype pieceKept = 16;
// The size of a piece (the last may be shorter): small enough to stay in the
// caches between the read and the sink.
constexpr qsizetype readPieceSize = 256 * 1024;
// Reads the file at path as readFile() does, but hands it to sink piece by
// piece as it arrives, so that nobody has to hold it whole; a failure can
// come after some pieces. False on failure, with *error set as readFile()
// sets it, or left as it was when sink stopped the read.
[[nodiscard]] bool readFile(const QString &path, const PieceSink &sink, QString *error);

// Replaces the contents of the file at path (or creates it) so that a
// failure leaves the old file as it was. A link names the file it points to,
// even one that does not exist yet, but only where the kernel would follow
// it for this user: in a sticky folder that every user may write, a link is
// followed only when this user or the folder's owner made it, and the
// message names the one who did (Load refuses such a link too). Another
// user's file in such a folder is never written: it may have been put there
// for this user to write into. One write of a file runs at a time: a second,
// from this editor or another, waits a moment and then fails with a message.
// Normally the bytes go to a new file
// beside it, private until complete, that takes the old one's place with the
// old one's mode bits, owner, group and extended attributes (access control
// lists and security labels among them) and inode flags, all of them set
// before its first byte. When that is not possible or would be wrong (a
// folder that takes no new file, another user's file, a file with several
// hard links, a file mounted on a name of its own, attributes or flags that
// cannot be carried over) the file is written in place: free space (what
// this user may allocate, for the copy too) and the file-size limit are
// checked first, the old contents are copied with their holes into a private
// copy in the user's cache folder (or the temporary folder), its room taken
// before it is written, and any failure, memory that runs out included, puts
// them back; the message then says so, or names the copy when even that
// failed.
// While the file itself is written, a record beside the copy says so, so
// that a write killed then is never silent (unfinishedBuild()); a write that
// finishes removes every copy of the file. Nothing is held whole in memory,
// and a write killed at any moment leaves no file of its own beside the
// target for longer than the next write in that folder. A write that succeeded but whose folder could not be flushed
// to the disk fails with a message that says so.
[[nodiscard]] bool replaceFile(const QString &path, const QByteArray &bytes, QString *error);

// Takes the next piece of the new contents; false when it could not be
// written (the writer then has its reason and the producer should stop).
using ContentSink = std::function<bool(const char *data, qsizetype size)>;
// Hands the new contents to sink piece by piece; false, with *error set, to
// abandon the write (the old file then stays as it was).
using ContentProducer = std::function<bool(const ContentSink &sink, QString *error)>;

// The same, with contents that are produced while they are written, so that
// nobody holds them whole: size is exactly how many bytes produce hands over
// (the free-space and size-limit checks need it before the first byte), and
// any other count is a failure that leaves the old file as it was.
[[nodiscard]] bool replaceFile(const QString &path, qint64 size, const ContentProducer &produce,
                               QString *error);

// A Build that was killed while it wrote a file in place leaves the file
// perhaps torn, and beside the whole copy of its earlier contents (in this
// user's cache folder) a record that says so. The next Load or Build of the
// file finds it here: the copy, and a notice that says the last Build did
// not finish and names the copy. Nothing is put back or removed without the
// user; a Build of the file that finishes removes every copy of it.
struct UnfinishedBuild
{
    QString copyPath;
    QString notice;
};
[[nodiscard]] std::optional<UnfinishedBuild> unfinishedBuild(const QString &path);

} // namespace FileAccess
