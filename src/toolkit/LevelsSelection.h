#pragma once

#include "BoxMimeData.h"

#include <QPointer>

class QsciScintillaBase;

// The X selection after the levels box's select-all: the box's selection at
// the moment another program or box asks for it, so that selecting a long
// text copies nothing.
class LevelsSelection : public BoxMimeData
{
public:
    explicit LevelsSelection(QsciScintillaBase *editor);

protected:
    QByteArray boxText() const override;

private:
    QPointer<QsciScintillaBase> m_editor;
};
