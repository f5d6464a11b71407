#pragma once

// What the writer driver (writer_driver.cpp) writes, so that a test can tell
// each generation of a file from every other and from a damaged one.
#include <QByteArray>

inline QByteArray generationBytes(int generation, qsizetype size)
{
    QByteArray bytes = "Generation " + QByteArray::number(generation) + "\r\n3\r\n500\r\n";
    const QByteArray line = "L " + QByteArray::number(generation).rightJustified(8, '0')
            + QByteArray(50, char('a' + generation % 26)) + "\r\n";
    while (bytes.size() < size)
        bytes += line;
    bytes.truncate(size);
    return bytes;
}
