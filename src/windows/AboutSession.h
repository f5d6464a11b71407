#pragma once

#include <QString>

#include <memory>

class FrmEasterEgg;
template<typename> class WindowSlot;

// What outlives the About window: the characters typed into its picture in
// this run, and the picture window, which stays open when About closes.
class AboutSession
{
public:
    AboutSession();
    ~AboutSession();

    QString typedKeys;
    WindowSlot<FrmEasterEgg> &easterEgg() { return *m_easterEgg; }

private:
    std::unique_ptr<WindowSlot<FrmEasterEgg>> m_easterEgg;
};
