#include "FrmAboutLevel.h"

#include "AboutSession.h"
#include "EditorStyle.h"
#include "FontNames.h"
#include "FormBuilder.h"
#include "FrmEasterEgg.h"
#include "PictureBox.h"
#include "TextCodec.h"
#include "WindowSlot.h"
#include "WindowHints.h"

#include <QLabel>
#include <QMouseEvent>
#include <QShowEvent>
#include <QPushButton>

#include <optional>

namespace {

using enum ControlKind;

static_assert(FrmAboutLevel::webAddress.size() == 16);

// Labels come first so that the picture and the button, which stand a pixel
// into two of them, are drawn over them and take the clicks there.
constexpr ControlRow controls[] = {
    { Label, u"LblVesk", u"", { 16, 8, 81, 33 }, u"Vesk" },
    { Label, u"LblSoftware", u"", { 16, 40, 137, 33 }, u"Software" },
    { Label, u"Label1", u"", { 168, 8, 145, 65 }, u"This program was developed by Harlan Quiste" },
    { Label, u"LblProgram", u"", { 24, 80, 95, 25 }, u"Program:" },
    { Label, u"LblProgramValue", u"", { 120, 80, 273, 25 }, u"Orbellix Level Maker" },
    { Label, u"LblVersion", u"", { 24, 96, 113, 25 }, u"Version:" },
    { Label, u"LblVersionValue", u"", { 120, 96, 297, 25 }, u"1.1 - For Orbellix 1.4.x" },
    { Label, u"LblDate", u"", { 24, 112, 113, 25 }, u"Date:" },
    { Label, u"ValueDate", u"", { 120, 112, 121, 25 }, u"12 June 2001" },
    { Label, u"LblWebAddress", u"", { 0, 136, 377, 25 }, FrmAboutLevel::webAddress },
    { Label, u"LblEtaTheta", u"", { 336, 168, 25, 17 }, u"\u0397\u0398" },
    { Picture, u"Picture1", u"", { 88, 4, 49, 33 }, u"" },
    { Button, u"CmdOk", u"", { 152, 160, 81, 25 }, u"Ok" },
};

constexpr QStringView mono = FontNames::mono;
constexpr QStringView serif = FontNames::serif;
// Pixel sizes of the window's 20.25 and 12 point fonts at the 96 DPI it was
// drawn at, so the captions keep their boxes whatever the screen's DPI.
constexpr int large = 27;
constexpr int normal = 16;

constexpr QRgb blue = qRgb(0, 0, 255);
constexpr QRgb green = qRgb(51, 153, 51);
constexpr QRgb teal = qRgb(0, 128, 128);
constexpr QRgb red = qRgb(255, 0, 0);

// Every label is bold; without a colour it keeps the window's text colour.
struct LabelStyle
{
    QStringView name;
    QStringView family;
    int pixelSize;
    std::optional<QRgb> colour;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
};

constexpr LabelStyle labelStyles[] = {
    { u"LblVesk", mono, large, {} },
    { u"LblSoftware", mono, large, {} },
    { u"Label1", serif, normal, blue },
    { u"LblProgram", mono, normal, green },
    { u"LblProgramValue", mono, normal, teal },
    { u"LblVersion", mono, normal, green },
    { u"LblVersionValue", mono, normal, teal },
    { u"LblDate", mono, normal, green },
    { u"ValueDate", mono, normal, teal },
    { u"LblWebAddress", mono, normal, red, Qt::AlignHCenter | Qt::AlignTop },
    { u"LblEtaTheta", FontNames::greek, normal, {} },
};

} // namespace

FrmAboutLevel::FrmAboutLevel(AboutSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    setObjectName(QStringLiteral("FrmAboutLevel"));
    setWindowTitle(tr("About Vesk Software"));
    setWindowIcon(QIcon(QStringLiteral(":/about.ico")));
    // Resizable; the controls keep their places.
    resize(375, 187);
    // Its text colours are fixed, and so is the light grey they were chosen
    // for: a dark theme's background would leave them unreadable.
    setPalette(classicLightPalette());

    FormBuilder form(this);
    form.build(controls, "FrmAboutLevel");

    for (const LabelStyle &style : labelStyles) {
        auto *label = form.get<QLabel>(style.name);
        QFont font(style.family.toString());
        font.setPixelSize(style.pixelSize);
        font.setBold(true);
        label->setFont(font);
        label->setAlignment(style.alignment);
        if (style.colour) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, QColor::fromRgb(*style.colour));
            label->setPalette(pal);
        }
    }

    auto *picture = form.get<PictureBox>(u"Picture1");
    picture->setAccessibleName(tr("Vesk Software picture"));
    picture->setBackground(palette().color(QPalette::Button));
    picture->setPicture(QPixmap(QStringLiteral(":/about.gif")));
    connect(picture, &PictureBox::characterTyped, this, &FrmAboutLevel::picture1KeyPress);

    auto *ok = form.get<QPushButton>(u"CmdOk");
    connect(ok, &QPushButton::clicked, this, &FrmAboutLevel::cmdOkClick);

    m_mark = form.get<QLabel>(u"LblEtaTheta");
    m_mark->setVisible(false);
    m_mark->installEventFilter(this);

    QWidget *const order[] = { picture, ok };
    setFocusChain(order);
    picture->setFocus();
}

bool FrmAboutLevel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mark && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        lblEtaThetaDblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FrmAboutLevel::showEvent(QShowEvent *event)
{
    // A credits window, not a task of its own.
    if (!event->spontaneous())
        WindowHints::skipTaskbar(this);
    QWidget::showEvent(event);
}

void FrmAboutLevel::cmdOkClick()
{
    hide();
}

void FrmAboutLevel::picture1KeyPress(int code)
{
    m_session.typedKeys += TextCodec::decode(QByteArray(1, char(code)));
    // The whole run's typing is compared, so once anything else went first
    // the mark stays hidden for good.
    if (m_session.typedKeys == webAddress)
        m_mark->setVisible(true);
}

void FrmAboutLevel::lblEtaThetaDblClick()
{
    m_session.easterEgg().show();
}
