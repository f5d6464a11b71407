// The frames and owners Windows gives the editor's fixed windows, read back
// from Windows itself: a thin frame that does not resize, and no owner
// window for the picture window (an owner would hold it in front of that
// window). Wine keeps the styles as Windows would; its X frames do not show
// them.
#include "FrmEasterEgg.h"
#include "OrbellixLevelMaker.h"
#include "ScriptedPrompts.h"

#include <QGuiApplication>
#include <QTest>

#include <functional>
#include <memory>

#include <windows.h>

using namespace Qt::StringLiterals;

using MakeWindow = std::function<std::unique_ptr<QWidget>(Prompts &)>;
Q_DECLARE_METATYPE(MakeWindow)

class TestWindowFramesWindows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void fixedFrameAndOwner_data();
    void fixedFrameAndOwner();
};

void TestWindowFramesWindows::initTestCase()
{
    if (QGuiApplication::platformName() != u"windows")
        QSKIP("needs Qt's windows platform (under Windows or Wine)");
}

void TestWindowFramesWindows::fixedFrameAndOwner_data()
{
    QTest::addColumn<MakeWindow>("make");
    QTest::addColumn<bool>("tool"); // a tool window: off the taskbar by its style
    QTest::addRow("main window") << MakeWindow([](Prompts &prompts) {
        return std::unique_ptr<QWidget>(new OrbellixLevelMaker(prompts));
    }) << false;
    QTest::addRow("picture window") << MakeWindow([](Prompts &) {
        return std::unique_ptr<QWidget>(new FrmEasterEgg);
    }) << true;
}

void TestWindowFramesWindows::fixedFrameAndOwner()
{
    QFETCH(MakeWindow, make);
    QFETCH(bool, tool);
    ScriptedPrompts prompts;
    const std::unique_ptr<QWidget> window = make(prompts);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The owner goes after the window is mapped, in a queued call.
    QCoreApplication::processEvents();
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    QVERIFY2(!(style & WS_THICKFRAME), "a frame that resizes");
    QVERIFY2(style & WS_CAPTION, "no title bar");
    QVERIFY2(!(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX)), "minimise or maximise box");
    QTRY_VERIFY2(GetWindow(hwnd, GW_OWNER) == nullptr, "an owner window");
    QCOMPARE(bool(exStyle & WS_EX_TOOLWINDOW), tool);
    QVERIFY2(!(exStyle & WS_EX_APPWINDOW) || !tool, "a tool window asks for a taskbar button");
}

QTEST_MAIN(TestWindowFramesWindows)
#include "tst_windowframes_windows.moc"
