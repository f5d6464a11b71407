#include "EditorStyle.h"

#include <QApplication>
#include <QFont>
#include <QStyleFactory>
#include <QWidget>

void applyEditorStyle()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);
}

void useRowTextSize(QWidget *label)
{
    QFont font = label->font();
    font.setPixelSize(10);
    label->setFont(font);
}
