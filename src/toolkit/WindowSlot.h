#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

// Holds a secondary window that is created on first use and reused while it
// lives. The window deletes itself when closed from its title bar, so the
// next use builds a fresh one with its default texts; hiding keeps it.
template<typename Window>
class WindowSlot
{
public:
    using Factory = std::function<Window *()>;

    explicit WindowSlot(Factory factory)
        : m_factory(std::move(factory))
    {
    }
    ~WindowSlot() { delete m_window.data(); }
    WindowSlot(const WindowSlot &) = delete;
    WindowSlot &operator=(const WindowSlot &) = delete;

    // The window, created hidden when there is none.
    Window *get()
    {
        if (!m_window) {
            m_window = m_factory();
            m_window->setAttribute(Qt::WA_DeleteOnClose);
            m_fresh = true;
        }
        return m_window;
    }

    Window *existing() const { return m_window; }

    // Shows the window modeless and brings it to the front, also when the
    // user minimised it; a window already shown keeps its contents.
    // onFirstShow runs once for each new window.
    Window *show(const std::function<void(Window *)> &onFirstShow = {})
    {
        Window *window = get();
        if (m_fresh) {
            m_fresh = false;
            if (onFirstShow)
                onFirstShow(window);
        }
        // show() leaves a minimised window minimised; a maximised one stays
        // maximised.
        if (window->isMinimized())
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
        return window;
    }

private:
    Factory m_factory;
    QPointer<Window> m_window;
    bool m_fresh = false;
};
