// The parts of file access that every platform shares: how messages name
// files and sizes. The reading and writing itself is in FileAccessPosix.cpp.
#include "FileAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace FileAccess {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("FileAccess", text);
}

// Characters that would break a line, change the direction of the text
// around them or close the isolate early.
bool mustShowAsCode(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F
            || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QString isolated(const QString &text)
{
    QString shown;
    shown.reserve(text.size() + 2);
    shown += u'\u2068';
    for (const char32_t c : text.toUcs4()) {
        if (mustShowAsCode(c))
            shown += QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
        else
            shown += QString::fromUcs4(&c, 1);
    }
    shown += u'\u2069';
    return shown;
}

QString quotedPath(const QString &path)
{
    return u'\u201C' + isolated(nativePath(path)) + u'\u201D';
}

QString cannotRead(const QString &path, const QString &reason)
{
    return tr("Cannot read %1: %2").arg(quotedPath(path), reason);
}

QString cannotWrite(const QString &path, const QString &reason)
{
    return tr("Cannot write %1: %2").arg(quotedPath(path), reason);
}

QString sizeText(qint64 bytes)
{
    if (bytes == 1)
        return tr("1 byte");
    if (bytes < 1024)
        return tr("%1 bytes").arg(bytes);
    return tr("%1 (%2 bytes)").arg(QLocale::c().formattedDataSize(bytes)).arg(bytes);
}

bool replaceFile(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto produce = [&bytes](const ContentSink &sink, QString *) {
        return sink(bytes.constData(), bytes.size());
    };
    return replaceFile(path, bytes.size(), produce, error);
}

} // namespace FileAccess
