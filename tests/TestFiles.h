#pragma once

// Files that tests and benchmarks set up and look at, written and read with
// Qt alone, so what they check never goes through the code under test.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// Writes bytes to path, replacing what was there; false when the file could
// not be opened or not all of it reached the disk.
inline bool putFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// A template for a QTemporaryDir in memory where the system has a folder
// there (/dev/shm), else in the usual place: for the tests that build many
// files, since each Build syncs its file to the disk.
inline QString inMemoryFolder(const QString &name)
{
    const QString memory = QStringLiteral("/dev/shm");
    return (QDir(memory).exists() ? memory : QDir::tempPath()) + u'/' + name
            + QStringLiteral("-XXXXXX");
}

// What path holds. A file that cannot be read gives a text saying so and why,
// which no test expects: a comparison with it fails and shows the reason.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable: " + file.errorString().toUtf8() + ')';
    return file.readAll();
}

// The names in folder, sorted, hidden ones and pipes, devices and sockets
// included, so anything a failed write leaves behind shows.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                          | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// The system's own words for an errno value, as the messages under test quote
// them.
inline QString systemReason(int errnum)
{
    return QString::fromLocal8Bit(std::strerror(errnum));
}

#ifdef Q_OS_WIN
// The system's words for a Win32 error, without their full stop, as the
// messages under test quote them.
inline QString windowsReason(unsigned long error)
{
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                    | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, error, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    QString text = QString::fromWCharArray(buffer, int(length)).trimmed();
    LocalFree(buffer);
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}
#endif

// How the system words a file, a folder or a path under a file that is not
// there.
inline QString missingFileReason()
{
#ifdef Q_OS_WIN
    return windowsReason(ERROR_FILE_NOT_FOUND);
#else
    return systemReason(ENOENT);
#endif
}

inline QString missingFolderReason()
{
#ifdef Q_OS_WIN
    return windowsReason(ERROR_PATH_NOT_FOUND);
#else
    return systemReason(ENOENT);
#endif
}

inline QString underFileReason()
{
#ifdef Q_OS_WIN
    return windowsReason(ERROR_PATH_NOT_FOUND);
#else
    return systemReason(ENOTDIR);
#endif
}
