#pragma once

#include <QAccessible>
#include <QList>
#include <QMetaObject>
#include <QString>

#include <cstdint>

class LevelsBox;

// The levels box as assistive technology sees it: an editable text whose
// character offsets (UTF-16, as QString counts them) come from the
// component's line index, so that nothing counts from the start of a long
// text.
namespace LevelsAccessibility {

// Once, at program start: the factory that gives each levels box its
// accessible interface.
void install();

} // namespace LevelsAccessibility

// Tells assistive technology, once one listens, what changed in a levels box:
// each insertion and removal with only the text it moved, then the caret and
// the selection. Until one listens, the component reports no change at all.
class LevelsBoxListening : public QAccessible::ActivationObserver
{
public:
    explicit LevelsBoxListening(LevelsBox *box);
    ~LevelsBoxListening() override;
    void accessibilityActiveChanged(bool active) override;

private:
    struct Change
    {
        bool inserted;
        qint64 offset;
        QString text;
        // An insertion's bytes, read once they are in the document.
        std::intptr_t position = -1;
        std::intptr_t length = 0;
    };

    // The component tells of a change before it makes it.
    void changing(int position, int type, int length);
    // The last insertion's text, now that it is in the document.
    void completeInsertion();
    // What changed since the last report, then where the caret and the
    // selection are now.
    void report();

    LevelsBox *m_box;
    QList<Change> m_changes;
    bool m_reportQueued = false;
    qint64 m_caret = -1;
    qint64 m_selectionStart = -1;
    qint64 m_selectionEnd = -1;
    void *m_document = nullptr;
    QMetaObject::Connection m_changing;
    QMetaObject::Connection m_updated;
};
