#pragma once

#include "OrbellixLevelMaker.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "WindowSlot.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Clicks the push button of that name under window; a missing button fails
// the running test.
inline void clickButton(QWidget *window, QAnyStringView objectName)
{
    const QString name = objectName.toString();
    auto *button = window->findChild<QPushButton *>(name);
    QVERIFY2(button, qPrintable(u"no button %1"_s.arg(name)));
    QTest::mouseClick(button, Qt::LeftButton);
}

// Clicks the main window's button that opens a secondary window and returns
// that window once it is on screen, or null when it did not come.
template<typename Window>
Window *showWindow(OrbellixLevelMaker &main, QAnyStringView button, WindowSlot<Window> &slot)
{
    clickButton(&main, button);
    Window *window = slot.existing();
    if (window && !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

// A real main window, shown, answering its prompts from a script, and a
// temporary folder for files; made afresh for every test function so nothing
// typed or remembered carries over.
class EditorFixture
{
public:
    // For init(): false when the folder or the window did not come up.
    [[nodiscard]] bool start()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_prompts = std::make_unique<ScriptedPrompts>();
        m_main = std::make_unique<OrbellixLevelMaker>(*m_prompts);
        m_main->show();
        return m_dir->isValid() && QTest::qWaitForWindowExposed(m_main.get());
    }

    // For cleanup(): the windows go before the prompts they hold.
    void stop()
    {
        m_main.reset();
        m_prompts.reset();
        m_dir.reset();
    }

    OrbellixLevelMaker &main() const { return *m_main; }
    ScriptedPrompts &prompts() const { return *m_prompts; }
    QTemporaryDir &dir() const { return *m_dir; }

    // Writes bytes to name in the temporary folder and returns its path.
    QString writeFile(const QString &name, const QByteArray &bytes) const
    {
        const QString path = m_dir->filePath(name);
        if (!putFile(path, bytes))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<OrbellixLevelMaker> m_main;
};
