#pragma once

#include "OrbellixLevelMaker.h"
#include "ScriptedPrompts.h"
#include "TestFiles.h"
#include "WindowSlot.h"

#include <QPushButton>
#include <QSignalSpy>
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

// The keys that press the button that has the focus.
struct ButtonKey
{
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
inline constexpr ButtonKey buttonKeys[] = {
    { "Return", Qt::Key_Return, Qt::NoModifier },
    { "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier },
    { "Space", Qt::Key_Space, Qt::NoModifier },
};

// For a _data() function: a row for each of the buttons with each key.
inline void addButtonKeyRows(std::initializer_list<const char *> buttons)
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    for (const char *button : buttons) {
        for (const ButtonKey &key : buttonKeys)
            QTest::addRow("%s, %s", key.name, button)
                    << QString::fromLatin1(button) << key.key << key.modifiers;
    }
}

// Gives the button the focus and presses the key on it, as a user does;
// returns how often the button was clicked.
inline qsizetype clicksFromKey(QPushButton *button, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    button->setFocus();
    QTest::keyClick(button, key, modifiers);
    return clicked.size();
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
