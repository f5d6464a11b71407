#pragma once

// Every test's main(): QtTest's own, put in place by the build (each test
// executable includes this header first; see tests/CMakeLists.txt), with two
// additions, so that CTest shows what did not run:
// - a run in which every test case was skipped ends with status 77, which
//   CTest reports as skipped instead of passed;
// - ORBELLIX_TEST_FUNCTIONS and ORBELLIX_TEST_EXCLUDE (comma-separated test
//   function names), when no function is named on the command line, choose
//   the functions to run; so the cases of one executable that need root stand
//   in CTest as an entry of their own.
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>

namespace TestMain {

// CTest's SKIP_RETURN_CODE for these tests.
constexpr int skipped = 77;

inline bool isFixture(QByteArrayView name)
{
    return name == "initTestCase" || name == "cleanupTestCase" || name == "init"
            || name == "cleanup";
}

// The test functions as QtTest finds them: private slots without arguments.
inline QStringList testFunctions(const QMetaObject *object)
{
    QStringList names;
    for (int i = object->methodOffset(); i < object->methodCount(); ++i) {
        const QMetaMethod method = object->method(i);
        const QByteArray name = method.name();
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private
            && method.parameterCount() == 0 && !name.endsWith("_data") && !isFixture(name))
            names.append(QString::fromLatin1(name));
    }
    return names;
}

inline QStringList namesFrom(const char *variable)
{
    return qEnvironmentVariable(variable).split(u',', Qt::SkipEmptyParts);
}

// "PASS   : TestX::function(row) ..." gives "function".
inline QByteArray functionOf(const QByteArray &line)
{
    const qsizetype start = line.indexOf("::") + 2;
    const qsizetype end = line.indexOf('(', start);
    return start < 2 || end < 0 ? QByteArray() : line.mid(start, end - start);
}

inline int run(QObject *test, int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QStringList only = namesFrom("ORBELLIX_TEST_FUNCTIONS");
    const QStringList exclude = namesFrom("ORBELLIX_TEST_EXCLUDE");
    if (arguments.size() == 1 && (!only.isEmpty() || !exclude.isEmpty())) {
        QStringList chosen = only.isEmpty() ? testFunctions(test->metaObject()) : only;
        for (const QString &name : exclude)
            chosen.removeAll(name);
        arguments += chosen;
    }
    // A run whose output the caller chose is left as it is.
    if (arguments.contains(QStringLiteral("-o")))
        return QTest::qExec(test, arguments);

    // The plain text log goes to stdout as always, and to a file that is
    // then read for the cases that passed and those that were skipped.
    QTemporaryFile log;
    if (!log.open())
        return QTest::qExec(test, arguments);
    arguments += { QStringLiteral("-o"), log.fileName() + QStringLiteral(",txt"), QStringLiteral("-o"), QStringLiteral("-,txt") };
    const int status = QTest::qExec(test, arguments);
    if (status != 0)
        return status;
    int passes = 0;
    int skips = 0;
    log.seek(0);
    while (!log.atEnd()) {
        const QByteArray line = log.readLine();
        if (line.startsWith("PASS   : ") && !isFixture(functionOf(line)))
            ++passes;
        else if (line.startsWith("SKIP   : "))
            ++skips;
    }
    if (passes == 0 && skips > 0) {
        std::printf("Every test case was skipped.\n");
        return skipped;
    }
    return status;
}

} // namespace TestMain

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                  \
    int main(int argc, char *argv[])                                                       \
    {                                                                                      \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                 \
        __VA_ARGS__                                                                        \
        TestObject tc;                                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                                         \
        return TestMain::run(&tc, argc, argv);                                             \
    }
