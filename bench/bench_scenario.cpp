// Figures for the scenario core on large inputs, each operation measured
// against the least that the same work needs (its floor) in the same run.
// Not a test: it prints a table and checks nothing.

#include "BenchTable.h"
#include "ScenarioRoad.h"
#include "TextCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(const QString &error)
{
    std::fprintf(stderr, "bench_scenario: %s\n", qPrintable(error));
    std::exit(1);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(file.errorString());
    return file.readAll();
}

// QSaveFile leaves its rename in the folder's cache; Build makes it durable
// with an fsync of the folder, which the floor then does as well.
void syncFolder(const QString &folder)
{
    const int fd =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        fail(u"no fsync of the folder"_s);
    ::close(fd);
}

bool measureSize(int lines, const QTemporaryDir &dir)
{
    const int pairs = Bench::pairsFor(QCoreApplication::arguments(), lines);
    bool met = true;
    const QStringList levelLines = Bench::levelLines(lines);

    const Bench::Pairs append = Bench::interleaved(
            pairs,
            [&] {
                return Bench::timeMs([&] {
                    QString levels;
                    for (const QString &line : std::as_const(levelLines))
                        appendLine(levels, line);
                });
            },
            [&] {
                return Bench::timeMs([&] {
                    QString levels;
                    for (const QString &line : std::as_const(levelLines)) {
                        levels += u"\r\n"_s;
                        levels += line;
                    }
                });
            });
    met &= Bench::row("appendLine, line by line", lines, "QString += CR LF and the line", append,
                      { 1.5 });

    ScenarioState state;
    state.levels = levelLines.join(u"\r\n"_s);
    // The levels text as the levels box holds it, which Build reads.
    const BoxTextLevels boxLevels = BoxTextLevels::ofValue(state.levels);
    const QString path = dir.filePath(u"scenario-%1.obx"_s.arg(lines));
    QString error;
    if (!buildScenario(state, path, boxLevels, &error))
        fail(error);
    const QString saved = dir.filePath(u"saved.obx"_s);

    const Bench::Pairs build = Bench::interleaved(
            pairs,
            [&] {
                return Bench::timeMs([&] {
                    if (!buildScenario(state, path, boxLevels, &error))
                        fail(error);
                });
            },
            [&] {
                return Bench::timeMs([&] {
                    const QByteArray narrowed = state.levels.toLatin1();
                    QSaveFile file(saved);
                    if (!file.open(QIODevice::WriteOnly)
                        || file.write(narrowed) != narrowed.size() || !file.commit())
                        fail(file.errorString());
                    syncFolder(dir.path());
                });
            });
    met &= Bench::row("buildScenario", lines, "toLatin1 + QSaveFile + fsync of the folder",
                      build, { 1.2 });

    const Bench::Pairs load = Bench::interleaved(
            pairs,
            [&] {
                return Bench::timeMs([&] {
                    ScenarioState loaded;
                    ScenarioBytes file;
                    QString last;
                    if (!loadScenario(path, loaded, file, &last, &error))
                        fail(error);
                    // Into the levels box's text, as Load does.
                    if (BoxTextLevels::ofFile(file.bytes.constData() + file.levelsStart,
                                              file.levelsEnd - file.levelsStart)
                                .utf8()
                                .isEmpty())
                        fail(u"empty"_s);
                });
            },
            [&] {
                return Bench::timeMs([&] {
                    if (TextCodec::decode(readAll(path)).isEmpty())
                        fail(u"empty"_s);
                });
            });
    met &= Bench::row("loadScenario", lines, "QFile::readAll + decode", load, { 1.2 });

    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(u"no temporary folder"_s);
    std::printf("Medians of pairs run in turn; ratio = operation / floor.\n");
    bool met = Bench::measureSizes(QCoreApplication::arguments(),
                                   [&dir](int lines) { return measureSize(lines, dir); });
    std::printf("\n%s\n", met ? "every goal met" : "some goals missed");
    return 0;
}
