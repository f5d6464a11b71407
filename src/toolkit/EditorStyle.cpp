#include "EditorStyle.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>

void applyEditorStyle()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
}
