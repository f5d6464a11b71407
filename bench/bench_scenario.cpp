// Figures for the scenario core on large inputs, each operation measured
// against the least that the same work needs (its floor) in the same run.
// Not a test: it prints a table and checks nothing.

#include "BenchTable.h"
#include "BoxText.h"
#include "Limits.h"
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

// A levels text going into the box's UTF-8 as Load reads it, into a buffer
// that is reused (the box's own document is the window benchmark's).
class BoxTextSink : public LevelsSink
{
public:
    bool begin(qint64) override { return true; }
    bool add(const char *bytes, qsizetype size) override
    {
        static char piece[256 * 1024];
        qsizetype done = 0;
        while (done < size)
            (void)BoxText::levelsUtf8(bytes, size, &done, piece, sizeof piece);
        return true;
    }
};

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

// Load and Build of the core, each into or out of the levels box's text,
// against the tight limits (bench/Limits.h) in the same rounds.
bool measureAgainstLimits(int lines, const QString &path, const ScenarioState &state,
                          const BoxTextLevels &boxLevels, const QTemporaryDir &dir, int pairs)
{
    QString error;
    const std::vector<Bench::Times> load = Bench::rounds(
            pairs,
            { [&] {
                 Limits::Document document;
                 return Bench::timeMs([&] { document = Limits::loadTight(path); });
             },
              [&] {
                  return Bench::timeMs([&] {
                      ScenarioState loaded;
                      // The levels text as it is read, straight into the box's
                      // text, as Load does.
                      BoxTextSink levels;
                      QString last;
                      if (!loadScenario(path, loaded, levels, &last, &error))
                          fail(error);
                  });
              } });
    bool met = Bench::row("loadScenario into the box's text", lines, "Load's limit",
                          { load[1], load[0] }, { lines >= 100'000 ? 1.3 : 0 });
    const QString limitFile = dir.filePath(u"limit.obx"_s);
    const QByteArray &text = boxLevels.utf8();
    const std::vector<Bench::Times> build = Bench::rounds(
            pairs,
            { [&] {
                 return Bench::timeMs(
                         [&] { Limits::buildTight(text.constData(), size_t(text.size()), limitFile); });
             },
              [&] {
                  return Bench::timeMs([&] {
                      if (!buildScenario(state, path, boxLevels, &error))
                          fail(error);
                  });
              } });
    met &= Bench::row("buildScenario from the box's text", lines, "Build's limit",
                      { build[1], build[0] }, { lines >= 100'000 ? 1.3 : 0 });
    return met;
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
                    BoxTextSink file; // into the levels box's text, as Load does
                    QString last;
                    if (!loadScenario(path, loaded, file, &last, &error))
                        fail(error);
                });
            },
            [&] {
                return Bench::timeMs([&] {
                    if (TextCodec::decode(readAll(path)).isEmpty())
                        fail(u"empty"_s);
                });
            });
    met &= Bench::row("loadScenario", lines, "QFile::readAll + decode", load, { 1.2 });
    met &= measureAgainstLimits(lines, path, state, boxLevels, dir, pairs);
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
