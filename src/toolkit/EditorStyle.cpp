#include "EditorStyle.h"

#include "FontNames.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QStyleFactory>
#include <QWidget>

void applyEditorStyle()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(FontNames::sans.toString());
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

void useNarrowFace(QWidget *label)
{
    QFont font = label->font();
    font.setFamily(FontNames::sansNarrow.toString());
#ifdef Q_OS_WIN
    // Not every Windows has the narrow cut; the plain face drawn at its
    // width does the same for one word.
    if (!QFontDatabase::hasFamily(font.family())) {
        font.setFamily(FontNames::sans.toString());
        font.setStretch(82);
    }
#endif
    label->setFont(font);
}
