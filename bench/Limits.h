#pragma once

// The limits that Load and Build are judged against: the least work the
// machine must do for a file's bytes, each written as tightly as this
// machine allows, and each with a second, plain way of doing the same work
// that checks the tight one (it must never be the quicker of the two). They
// owe nothing to the code they judge: their Windows-1252 tables are written
// out here. bench/README.md says how each was made tight.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Limits {

// What Load's limit leaves in memory: the text as the levels box holds it
// (UTF-8, every line ending in CR LF, each control the box cannot hold as
// its private-use character) and the start of every line in it.
struct Document
{
    std::unique_ptr<char[]> text;
    size_t size = 0;
    std::unique_ptr<uint32_t[]> lineStarts;
    size_t lines = 0;
};

// Load's limit: the file read from the page cache in pieces into one small
// buffer, each piece decoded 16 bytes at a time (SSE2) into the document,
// the line ends indexed in the same pass.
Document loadTight(const QString &path);
// The second way: the same pieces, CRs found by memchr(), every other byte
// decoded by a table look-up.
Document loadPlain(const QString &path);

// Build's limit: text (as loadTight() leaves it) encoded 16 bytes at a time
// (SSE2) into a reused 1 MiB buffer, written to a new file beside target as
// the buffer fills, fsynced, renamed onto target, the folder fsynced.
void buildTight(const char *text, size_t size, const QString &target);
// The second way: the same steps, the text encoded byte by byte.
void buildPlain(const char *text, size_t size, const QString &target);
// The encoding alone of each, into the reused buffer, for the check: write
// and fsync are the same calls in both and would only add their noise.
void encodeTight(const char *text, size_t size);
void encodePlain(const char *text, size_t size);

} // namespace Limits
