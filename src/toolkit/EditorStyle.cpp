#include "EditorStyle.h"

#include "FontNames.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>

void applyEditorStyle()
{
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setFont(editorFont());
}

QFont editorFont()
{
    QFont font(FontNames::sans.toString());
    font.setPixelSize(11);
    font.setStyleHint(QFont::SansSerif);
    // Each setter marks its attribute as the widget's own.
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    font.setUnderline(false);
    font.setOverline(false);
    font.setStrikeOut(false);
    font.setFixedPitch(false);
    font.setKerning(true);
    // Any stretch: a narrow face keeps its own width.
    font.setStretch(QFont::AnyStretch);
    font.setCapitalization(QFont::MixedCase);
    font.setLetterSpacing(QFont::PercentageSpacing, 100);
    font.setWordSpacing(0);
    font.setHintingPreference(QFont::PreferDefaultHinting);
    font.setStyleStrategy(QFont::PreferDefault);
    return font;
}

void holdEditorFont(QWidget *window)
{
    window->setFont(editorFont());
}

QPalette classicLightPalette()
{
    // Qt's own colours where no theme gives a palette.
    const QColor background(239, 239, 239);
    const QColor light = background.lighter(150);
    const QColor mid = background.darker(130);
    const QColor dark = background.darker(150);
    QPalette palette(Qt::black, background, light, dark, mid, Qt::black, Qt::white);
    palette.setBrush(QPalette::Midlight, mid.lighter(110));
    palette.setBrush(QPalette::Shadow, dark.darker(135));
    palette.setBrush(QPalette::HighlightedText, Qt::white);
    palette.setBrush(QPalette::Highlight, QColor(48, 140, 198));
    palette.setBrush(QPalette::Disabled, QPalette::Highlight, QColor(145, 145, 145));
    palette.setBrush(QPalette::Disabled, QPalette::WindowText, QColor(190, 190, 190));
    palette.setBrush(QPalette::Disabled, QPalette::ButtonText, QColor(190, 190, 190));
    palette.setBrush(QPalette::Disabled, QPalette::Text, QColor(190, 190, 190));
    // Every role the window's own, so that no palette the theme sets later
    // reaches it.
    palette.setResolveMask(~QPalette::ResolveMask(0));
    return palette;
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

namespace {

// Contrast of two colours as the accessibility guidelines reckon it, from
// 1 (the same) to 21 (black and white).
qreal contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto linear = [](qreal v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF())
                + 0.0722 * linear(c.blueF());
    };
    const qreal la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

bool boxEdgeLost(const QPalette &palette)
{
    // Fusion's edge of frames and line edits. Below 1.5 it is a shade rather
    // than a line; Qt's own light palette gives about 2.
    const QColor edge = palette.color(QPalette::Window).darker(140);
    constexpr qreal visible = 1.5;
    return contrast(edge, palette.color(QPalette::Window)) < visible
            || contrast(edge, palette.color(QPalette::Base)) < visible;
}

void keepBoxEdge(QWidget *box)
{
    const QPalette &colours = box->palette();
    if (!boxEdgeLost(colours))
        return;
    const QColor window = colours.color(QPalette::Window);
    const QColor text = colours.color(QPalette::WindowText);
    QPainter painter(box);
    painter.setPen(QColor::fromRgbF((window.redF() + text.redF()) / 2,
                                    (window.greenF() + text.greenF()) / 2,
                                    (window.blueF() + text.blueF()) / 2));
    painter.drawRect(box->rect().adjusted(0, 0, -1, -1));
}
