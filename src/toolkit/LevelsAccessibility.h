#pragma once

#include <QAccessible>

class LevelsBox;

// The levels box as assistive technology sees it.
namespace LevelsAccessibility {

// Once, at program start: the factory that gives each levels box its
// accessible interface.
void install();

} // namespace LevelsAccessibility

// Gives a levels box the component's accessibility once assistive technology
// listens; until then the component hears of no change it would report.
class LevelsBoxListening : public QAccessible::ActivationObserver
{
public:
    explicit LevelsBoxListening(LevelsBox *box);
    ~LevelsBoxListening() override;
    void accessibilityActiveChanged(bool active) override;

private:
    LevelsBox *m_box;
};
