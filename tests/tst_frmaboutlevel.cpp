// The About window, its hidden mark and the picture window behind it, driven
// through the real main window's About button.
#include "AboutSession.h"
#include "CaptionFit.h"
#include "EditorFixture.h"
#include "FontNames.h"
#include "FrmAboutLevel.h"
#include "FocusName.h"
#include "FrmEasterEgg.h"
#include "OrbellixLevelMaker.h"
#include "PictureBox.h"
#include "ProgramStart.h"
#include "WrapButton.h"

#include <QAccessible>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// One thing the user does while the About window is up.
struct Step
{
    // Type and Key are the actions that read the fields below; the clicks and the close box carry
    // nothing else.
    enum Action { Type, Key, ClickOk, ClickAbout, ClickPicture, CloseBox };
    Action action;
    // For Type, the characters to type. For Key, the text the event carries; left empty, QTest
    // works the text out from the key.
    QString text;
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

Step type(const QString &text) { return { Step::Type, text }; }
// Leaves the text empty, which sends run() through QTest::keyClick().
Step key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return { Step::Key, {}, key, modifiers };
}
// A key as a platform's key translation sends it, with the text it gives.
Step key(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &platformText)
{
    // With text given, run() builds the press and release itself, so the widget gets exactly this
    // key and text together, even a pair QTest would not make.
    return { Step::Key, platformText, key, modifiers };
}
const Step clickOk { Step::ClickOk, {} };
const Step clickAbout { Step::ClickAbout, {} };
const Step clickPicture { Step::ClickPicture, {} };
const Step closeBox { Step::CloseBox, {} };

// The keys typed and the record expected are both built from this one string, so the tables follow
// a change of address.
const QString address = FrmAboutLevel::webAddress.toString();

// QTest types ASCII only; other characters arrive as a keyboard layout
// would send them, as text with no key code.
void typeText(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        // In the "é→" row both characters take the lower path: é is 0xE9 and the arrow 0x2192,
        // both past 0x7F.
        if (c.unicode() < 0x80) {
            QTest::keyClick(target, char(c.unicode()));
            continue;
        }
        // sendEvent() delivers before it returns and does not take the event over, so events on
        // the stack will do and the characters arrive in order.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

QList<FrmEasterEgg *> pictureWindows()
{
    // Hidden windows are top-level widgets too, so this finds picture windows that exist, not just
    // those on screen.
    QList<FrmEasterEgg *> found;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *window = dynamic_cast<FrmEasterEgg *>(widget))
            found.append(window);
    }
    return found;
}

} // namespace

// Lets the steps travel through a QTest data column to QFETCH. The macro specialises a Qt
// template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)

class TestFrmAboutLevel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // QTest calls init() and cleanup() around each test function and, where there is a _data()
    // table, around each of its rows.
    void init();
    void cleanup();

    void window();
    void labels_data();
    void labels();
    void captionsFit_data();
    void captionsFit();
    void focus();
    void pictureWindow();

    void keys_data();
    void keys();
    void keysPressOk_data();
    void keysPressOk();
    void doubleClicks();
    void closingAboutKeepsPictureWindow();

private:
    // Looked up afresh at each call because the window comes and goes: after the close box this
    // turns null until About is clicked again, while Ok hides the window and leaves it in place.
    FrmAboutLevel *about() const { return m_editor.main().aboutWindow().existing(); }
    template<typename T>
    T *control(const char *name) const
    {
        // Needs an existing About window. The result is null if no child has both this object name
        // and this type.
        return about()->findChild<T *>(QLatin1StringView(name));
    }
    // The helpers return bool and leave the QVERIFY to the test: a QVERIFY in here would leave the
    // helper alone and let the test run on.
    bool openAbout();
    static bool activate(QWidget *window);
    bool run(const Step &step);
    bool revealMark();

    EditorFixture m_editor;
};

void TestFrmAboutLevel::initTestCase()
{
    // The program's icon and look, as main() sets them.
    ProgramStart::setUpApplication();
}

// Every test starts a run of its own: the typed keys live as long as the
// main window.
void TestFrmAboutLevel::init()
{
    // If this or the next check fails, QTest skips the test function, so the tests may take an
    // open, active About window for granted.
    QVERIFY(m_editor.start());
    QVERIFY(openAbout());
}

void TestFrmAboutLevel::cleanup()
{
    m_editor.stop();
    // Polls while events run, since a window may go a little after the editor stops. One left over
    // would spoil the next test's count of picture windows.
    QTRY_VERIFY(pictureWindows().isEmpty());
}

bool TestFrmAboutLevel::openAbout()
{
    // The order matters: about() may be used once showWindow() has succeeded. The wait for
    // activation is there because run() types into the focus widget, and an inactive window has
    // none.
    return showWindow(m_editor.main(), u"CmdAbout", m_editor.main().aboutWindow())
            && QTest::qWaitFor([this] { return about()->isActiveWindow(); });
}

bool TestFrmAboutLevel::activate(QWidget *window)
{
    window->activateWindow();
    // Activation is a request to the window system and may be granted later, hence the wait.
    return QTest::qWaitFor([window] { return window->isActiveWindow(); });
}

bool TestFrmAboutLevel::run(const Step &step)
{
    // Keys go to whatever has the focus, not to a named control, so a Tab step in a table decides
    // where the steps after it land.
    QWidget *focused = QApplication::focusWidget();
    switch (step.action) {
    case Step::Type:
    case Step::Key:
        // Fails the step rather than type into another window, such as the main window after Ok.
        if (!focused || focused->window() != about())
            return false;
        if (step.action == Step::Type) {
            typeText(focused, step.text);
        } else if (!step.text.isEmpty()) {
            QKeyEvent press(QEvent::KeyPress, step.key, step.modifiers, step.text);
            QApplication::sendEvent(focused, &press);
            QKeyEvent release(QEvent::KeyRelease, step.key, step.modifiers, step.text);
            QApplication::sendEvent(focused, &release);
        } else {
            // Here QTest chooses the event's text from the key: none for Left or F1, a plain "["
            // for Ctrl+[.
            QTest::keyClick(focused, step.key, step.modifiers);
        }
        return true;
    case Step::ClickOk:
        QTest::mouseClick(control<QPushButton>("CmdOk"), Qt::LeftButton);
        // Ok hides the window and keeps it, so about() can still be asked here.
        if (about()->isVisible())
            return false;
        // As a window manager would, hand the activation on to the main
        // window; the offscreen platform leaves it with the hidden one.
        return activate(&m_editor.main());
    case Step::ClickAbout:
        return openAbout();
    case Step::ClickPicture:
        QTest::mouseClick(control<PictureBox>("Picture1"), Qt::LeftButton);
        return true;
    case Step::CloseBox:
        if (!about()->close())
            return false;
        // close() may return before the window is gone. Waiting for null makes a following About
        // click build a new window rather than meet the old one.
        return QTest::qWaitFor([this] { return !about(); });
    }
    return false;
}

bool TestFrmAboutLevel::revealMark()
{
    // Works as the first typing in a run: a key recorded earlier would stand before the address
    // and keep the mark hidden.
    return run(type(address)) && control<QLabel>("LblEtaTheta")->isVisible();
}

void TestFrmAboutLevel::window()
{
    FrmAboutLevel *window = about();
    QCOMPARE(window->windowTitle(), u"About Vesk Software"_s);
    QCOMPARE(window->size(), QSize(375, 187));
    QCOMPARE(window->windowType(), Qt::Window);
    // No Qt parent, although on Windows it has a native owner, as checked at the end of this test.
    QVERIFY(!window->parentWidget());

    const QList<QSize> iconSizes = window->windowIcon().availableSizes();
    QVERIFY2(iconSizes.contains(QSize(16, 16)) && iconSizes.contains(QSize(32, 32)),
             qPrintable(QDebug::toString(iconSizes)));

    // The picture at its own size, not fitted to its box; the box cuts it.
    auto *picture = control<PictureBox>("Picture1");
    // The picture is 54 by 31 in a box of 49 by 33, so fitting it would have changed its size.
    QCOMPARE(picture->geometry(), QRect(88, 4, 49, 33));
    QCOMPARE(picture->picture().size(), QSize(54, 31));
    // The box has the button colour as its background. Both sides come from palettes, so the check
    // holds under any colour scheme.
    QCOMPARE(picture->palette().color(QPalette::Window),
             window->palette().color(QPalette::Button));
    QVERIFY(!picture->accessibleName().isEmpty());
    // A window and an image to assistive technology.
    QCOMPARE(QAccessible::queryAccessibleInterface(window)->role(), QAccessible::Window);
    QCOMPARE(QAccessible::queryAccessibleInterface(picture)->role(), QAccessible::Graphic);

    auto *ok = control<QPushButton>("CmdOk");
    QCOMPARE(ok->geometry(), QRect(152, 160, 81, 25));
    QCOMPARE(ok->text(), u"Ok"_s);
    // As a default button Ok could take Enter from the picture; the last row of keys_data()
    // expects Enter to be recorded and the window to stay up.
    QVERIFY(!ok->autoDefault());
    QVERIFY(!ok->isDefault());

    // Resizable, and nothing moves.
    QVERIFY(window->minimumSize() != window->maximumSize());
    // A layout would move or stretch the controls at this size; they are expected to keep their
    // fixed places.
    window->resize(520, 300);
    QCOMPARE(ok->geometry(), QRect(152, 160, 81, 25));
    QCOMPARE(control<QLabel>("LblWebAddress")->geometry(), QRect(0, 136, 377, 25));

#ifdef Q_OS_WIN
    // Off the taskbar the Windows way: owned, and not asking for a button.
    const auto hwnd = reinterpret_cast<HWND>(window->winId());
    // GetWindow() gives null for a window without an owner. An owned window stays off the taskbar
    // unless WS_EX_APPWINDOW asks for a button.
    QVERIFY(GetWindow(hwnd, GW_OWNER));
    QVERIFY(!(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_APPWINDOW));
#endif
}

void TestFrmAboutLevel::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<QColor>("colour"); // invalid: the window's text colour
    QTest::addColumn<Qt::Alignment>("alignment");
    QTest::addColumn<bool>("visible");

    const auto row = [](const char *name, QRect geometry, const QString &text,
                        const QString &family, qreal points, QColor colour,
                        Qt::Alignment alignment, bool visible) {
        // The name serves twice, as the row's tag and as the object name labels() looks up.
        QTest::newRow(name) << QString::fromLatin1(name) << geometry << text << family << points
                            << colour << alignment << visible;
    };
    const QString mono = FontNames::mono.toString();
    const QString serif = FontNames::serif.toString();
    // A default QColor is invalid, which labels() reads as the window's own text colour.
    const QColor plain;
    const QColor blue(0, 0, 255), green(51, 153, 51), teal(0, 128, 128), red(255, 0, 0);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignTop;
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;

    // Boxes are listed as laid out, even past the window's edge: LblProgramValue ends at 120 + 273
    // = 393 in a window 375 wide.
    row("LblVesk", { 16, 8, 81, 33 }, u"Vesk"_s, mono, 20.25, plain, left, true);
    row("LblSoftware", { 16, 40, 137, 33 }, u"Software"_s, mono, 20.25, plain, left, true);
    row("Label1", { 168, 8, 145, 65 }, u"This program was developed by Harlan Quiste"_s, serif,
        12, blue, left, true);
    row("LblProgram", { 24, 80, 95, 25 }, u"Program:"_s, mono, 12, green, left, true);
    row("LblProgramValue", { 120, 80, 273, 25 }, u"Orbellix Level Maker"_s, mono, 12, teal, left,
        true);
    row("LblVersion", { 24, 96, 113, 25 }, u"Version:"_s, mono, 12, green, left, true);
    row("LblVersionValue", { 120, 96, 297, 25 }, u"1.1 - For Orbellix 1.4.x"_s, mono, 12, teal,
        left, true);
    row("LblDate", { 24, 112, 113, 25 }, u"Date:"_s, mono, 12, green, left, true);
    row("ValueDate", { 120, 112, 121, 25 }, u"12 June 2001"_s, mono, 12, teal, left, true);
    row("LblWebAddress", { 0, 136, 377, 25 }, u"www.vesksoft.com"_s, mono, 12, red, centred,
        true);
    // "HQ" in the Symbol font reads as Eta and Theta; the serif face has the
    // Greek capitals themselves.
    row("LblEtaTheta", { 336, 168, 25, 17 }, u"\u0397\u0398"_s, FontNames::greek.toString(), 12,
        plain, left, false);
}

void TestFrmAboutLevel::labels()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(QColor, colour);
    QFETCH(Qt::Alignment, alignment);
    QFETCH(bool, visible);

    auto *label = about()->findChild<QLabel *>(name);
    QVERIFY(label);
    QCOMPARE(label->geometry(), geometry);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QVERIFY(label->wordWrap());
    QCOMPARE(label->alignment(), alignment);
    // A child counts as visible only while its window is shown, which init() has seen to. The mark
    // is expected hidden, as nothing has been typed yet.
    QCOMPARE(label->isVisible(), visible);
    QCOMPARE(label->focusPolicy(), Qt::NoFocus);

    // The font that was found, not only the one asked for.
    const QFontInfo font(label->font());
    QCOMPARE(font.family(), family);
    QVERIFY(font.bold());
    // The window was drawn at 96 DPI, where a point is 96/72 pixels. Its fonts
    // are set in those pixels (20.25 pt is 27 px, 12 pt is 16 px), so the
    // captions keep their boxes whatever the screen's DPI.
    constexpr qreal drawnDpi = 96;
    // 27 px gives 27 * 72 / 96 = 20.25. A font set in points has a pixelSize() of -1, which comes
    // out as -0.75 and fails.
    QCOMPARE(label->font().pixelSize() * 72 / drawnDpi, points);
    QCOMPARE(label->palette().color(QPalette::WindowText),
             colour.isValid() ? colour : about()->palette().color(QPalette::WindowText));
}

void TestFrmAboutLevel::captionsFit_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : { "LblVesk", "LblSoftware", "Label1", "LblProgram", "LblProgramValue",
                              "LblVersion", "LblVersionValue", "LblDate", "ValueDate",
                              "LblWebAddress", "LblEtaTheta", "CmdOk" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

// The caption, wrapped as drawn, stays inside its box.
void TestFrmAboutLevel::captionsFit()
{
    QFETCH(QString, name);
    // Looked up as a plain widget because the list holds a button, CmdOk, besides the labels.
    QWidget *control = about()->findChild<QWidget *>(name);
    QVERIFY(control);
    // An empty string means the caption fits. Comparing strings puts the returned text into the
    // failure message.
    QCOMPARE(captionCutOff(control), QString());
}

void TestFrmAboutLevel::focus()
{
    auto *picture = control<PictureBox>("Picture1");
    auto *ok = control<QPushButton>("CmdOk");
    QVERIFY(picture && ok);

    QList<QWidget *> focusable;
    // Goes through all descendants, so a new control that takes the focus fails the count below
    // until the Tab order here is brought up to date.
    for (QWidget *child : about()->findChildren<QWidget *>()) {
        if (child->focusPolicy() != Qt::NoFocus)
            focusable.append(child);
    }
    QCOMPARE(focusable.size(), 2);
    QVERIFY(focusable.contains(picture) && focusable.contains(ok));

    QCOMPARE(focusName(), u"Picture1"_s);
    QTest::keyClick(picture, Qt::Key_Tab);
    QCOMPARE(focusName(), u"CmdOk"_s);
    QTest::keyClick(ok, Qt::Key_Tab);
    QCOMPARE(focusName(), u"Picture1"_s);
    // Tab moves the focus and is not recorded, even when pressed on the picture.
    QVERIFY(m_editor.main().aboutSession().typedKeys.isEmpty());

    // A window built again after the close box starts on the picture too.
    QTest::keyClick(picture, Qt::Key_Tab);
    // The focus was just moved to Ok, so finding it on the picture afterwards shows a fresh start
    // and not a place left over.
    QVERIFY(run(closeBox));
    QVERIFY(openAbout());
    QCOMPARE(focusName(), u"Picture1"_s);
}

void TestFrmAboutLevel::pictureWindow()
{
    QVERIFY(revealMark());
    QTest::mouseDClick(control<QLabel>("LblEtaTheta"), Qt::LeftButton);
    FrmEasterEgg *window = m_editor.main().aboutSession().easterEgg().existing();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QVERIFY(window->windowTitle().isEmpty());
    // Named for assistive technology all the same, as a window.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(window);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::Window);
    QCOMPARE(accessible->text(QAccessible::Name), u"Picture window"_s);
    // Not even the program's icon.
    QVERIFY(!QApplication::windowIcon().isNull());
    // An icon of its own is meant here: the check above shows the program has one, so this
    // emptiness is not just a missing program icon.
    QVERIFY(window->windowIcon().isNull());
    QVERIFY(!window->parentWidget());
    // A tool window only where that keeps it from staying in front.
#ifdef Q_OS_WIN
    QCOMPARE(window->windowType(), Qt::Tool);
#else
    QCOMPARE(window->windowType(), Qt::Window);
#endif
    const Qt::WindowFlags hints = Qt::CustomizeWindowHint | Qt::WindowTitleHint
            | Qt::WindowCloseButtonHint;
    // Masked first, so all three hints must be set while other flags are left out of the
    // comparison.
    QCOMPARE(window->windowFlags() & hints, hints);
    QVERIFY(!(window->windowFlags() & Qt::WindowMinMaxButtonsHint));
    QCOMPARE(window->size(), QSize(397, 269));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    // No child widgets, so what grab() returns below is painted by the window itself.
    QVERIFY(window->findChildren<QWidget *>().isEmpty());

    // The picture at natural size from the top-left corner, cut, not scaled.
    const QImage picture(u":/easteregg.jpg"_s);
    QCOMPARE(picture.size(), QSize(400, 271));
    // The picture is 400 by 271 and the window 397 by 269, so three columns on the right and two
    // rows at the bottom are cut. Both images are brought to one format, or equal pixels could
    // compare as different.
    QCOMPARE(window->grab().toImage().convertToFormat(QImage::Format_RGB32),
             picture.copy(0, 0, 397, 269).convertToFormat(QImage::Format_RGB32));
}

void TestFrmAboutLevel::keys_data()
{
    QTest::addColumn<QList<Step>>("steps");
    // Whether the mark shows after the last step; "typed" is the whole record by then, including
    // what earlier About windows took in.
    QTest::addColumn<bool>("revealed");
    QTest::addColumn<QString>("typed");

    // The two parts join to the whole address, so a row can put other steps between them.
    const QString start = address.left(6);
    const QString rest = address.mid(6);
    const QString enterEsc = QString(QChar(13)) + QChar(27);

    QTest::newRow("the address") << QList { type(address) } << true << address;
    // The capitals matter for the mark, yet the text is recorded as typed.
    QTest::newRow("other capitals")
            << QList { type(u"www.VeskSoft.com"_s) } << false
            << u"www.VeskSoft.com"_s;
    // Backspace is recorded as a character and removes nothing, so the record holds "x\b" before
    // the address and the mark stays hidden.
    QTest::newRow("wrong key, Backspace, the address")
            << QList { type(u"x"_s), key(Qt::Key_Backspace), type(address) } << false
            << u"x\b"_s + address;
    // The record lasts while Ok hides the window. The click on the picture brings the focus back
    // from Ok, where the rest would not be recorded.
    QTest::newRow("broken by Ok and About")
            << QList { type(start), clickOk, clickAbout, clickPicture, type(rest) } << true
            << address;
    QTest::newRow("revealed, Ok, About")
            << QList { type(address), clickOk, clickAbout } << true << address;
    // The window built anew starts with its mark hidden, though the record still holds the
    // address.
    QTest::newRow("revealed, close box, About")
            << QList { type(address), closeBox, clickAbout } << false << address;
    // The record outlives the window, so the second typing makes it the address twice over, which
    // does not reveal the mark.
    QTest::newRow("close box, About, the address again")
            << QList { type(address), closeBox, clickAbout, type(address) } << false
            << address + address;
    // The first Tab goes to Ok, which lets "ab" and Esc pass unrecorded; the second returns to the
    // picture before the address.
    QTest::newRow("keys on Ok are not recorded")
            << QList { key(Qt::Key_Tab), type(u"ab"_s), key(Qt::Key_Escape),
                       key(Qt::Key_Tab), type(address) }
            << true << address;
    QTest::newRow("keys that type no character are not recorded")
            << QList { key(Qt::Key_Delete), key(Qt::Key_Left), key(Qt::Key_Home), key(Qt::Key_F1),
                       key(Qt::Key_Insert), key(Qt::Key_A, Qt::AltModifier), type(address) }
            << true << address;
    // A gives 1 and Z gives 26, their places in the alphabet. Ctrl+1 has no control code and adds
    // nothing.
    QTest::newRow("Ctrl and a letter give its control code")
            << QList { key(Qt::Key_A, Qt::ControlModifier), key(Qt::Key_Z, Qt::ControlModifier),
                       key(Qt::Key_1, Qt::ControlModifier) }
            << false << u"\x01\x1a"_s;
    // The events as QTest sends them carry the key's plain text ("[", " ").
    QTest::newRow("Ctrl+[ before the address is ESC")
            << QList { key(Qt::Key_BracketLeft, Qt::ControlModifier), type(address) } << false
            << u"\x1b"_s + address;
    // These codes are the low five bits of the character: "\\" is 0x5C and gives 0x1C, 28; Space
    // is 0x20 and gives 0. The two zeros must be kept as characters and not end the string.
    QTest::newRow("Ctrl with @, Space, \\ ] ^ _ give 0, 0, 28 to 31")
            << QList { key(Qt::Key_At, Qt::ControlModifier), key(Qt::Key_Space, Qt::ControlModifier),
                       key(Qt::Key_Backslash, Qt::ControlModifier),
                       key(Qt::Key_BracketRight, Qt::ControlModifier),
                       key(Qt::Key_AsciiCircum, Qt::ControlModifier),
                       key(Qt::Key_Underscore, Qt::ControlModifier) }
            << false << QString(QChar(0)) + QChar(0) + QChar(28) + QChar(29) + QChar(30) + QChar(31);
    // Seven keys leave five characters. Delete is dropped though it brings the same 0x7F that is
    // kept for Ctrl+Backspace, and Alt+A is dropped in spite of its "a", so key and modifiers
    // count as well as the text.
    QTest::newRow("the platform's control text decides")
            << QList { key(Qt::Key_Backspace, Qt::ControlModifier, u"\x7f"_s),
                       key(Qt::Key_Return, Qt::ControlModifier, u"\n"_s),
                       key(Qt::Key_BracketLeft, Qt::ControlModifier, u"\x1b"_s),
                       key(Qt::Key_C, Qt::ControlModifier, u"\x03"_s),
                       key(Qt::Key_Backspace, Qt::NoModifier, u"\b"_s),
                       key(Qt::Key_Delete, Qt::NoModifier, u"\x7f"_s),
                       key(Qt::Key_A, Qt::AltModifier, u"a"_s) }
            << false << u"\x7f\n\x1b\x03\b"_s;
    // é exists in Windows-1252 and stays; the arrow does not and becomes "?".
    QTest::newRow("a character beyond Windows-1252 counts as ?")
            << QList { type(u"\u00E9\u2192"_s) } << false
            << u"\u00E9?"_s;
    QTest::newRow("Enter and Esc recorded, press nothing")
            << QList { key(Qt::Key_Return), key(Qt::Key_Escape) } << false << enterEsc;
}

void TestFrmAboutLevel::keys()
{
    QFETCH(QList<Step>, steps);
    QFETCH(bool, revealed);
    QFETCH(QString, typed);

    for (const Step &step : steps)
        QVERIFY(run(step));

    // Rows have to end with the About window open, as the checks after this use it.
    QVERIFY(about());
    QVERIFY(about()->isVisible());
    QCOMPARE(control<QLabel>("LblEtaTheta")->isVisible(), revealed);
    QCOMPARE(m_editor.main().aboutSession().typedKeys, typed);
    QVERIFY(pictureWindows().isEmpty());
}

void TestFrmAboutLevel::keysPressOk_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // One row for each entry of the shared list of button keys, so a key added there is tried here
    // too.
    for (const ButtonKey &key : buttonKeys)
        QTest::newRow(key.name) << key.key << key.modifiers;
}

// Ok is no default button, yet the key presses it while it has the focus.
void TestFrmAboutLevel::keysPressOk()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    auto *ok = control<QPushButton>("CmdOk");
    // Exactly one: a key handled on both press and release would count two.
    QCOMPARE(clicksFromKey(ok, key, modifiers), 1);
    QVERIFY(!about()->isVisible());
    QVERIFY(m_editor.main().aboutSession().typedKeys.isEmpty());
}

// The mark answers a double-click only; the picture window is made once and
// brought forward after that.
void TestFrmAboutLevel::doubleClicks()
{
    // Events sent to the native window go through Qt's own search for the widget under the
    // pointer, which passes over a hidden label. Sent to the label directly, they would skip that.
    // The handle exists because init() has shown the window.
    QWindow *window = about()->windowHandle();
    auto *mark = control<QLabel>("LblEtaTheta");
    // In the parent's coordinates, which the clicks on the window use: the box at 336, 168 of 25
    // by 17 has its centre at 348, 176.
    const QPoint markCentre = mark->geometry().center();

    // Hidden, the mark takes nothing: the click lands on the window.
    QTest::mouseDClick(window, Qt::LeftButton, {}, markCentre);
    QVERIFY(pictureWindows().isEmpty());

    QVERIFY(revealMark());
    QTest::mouseClick(window, Qt::LeftButton, {}, markCentre);
    QVERIFY(pictureWindows().isEmpty());

    QTest::mouseDClick(window, Qt::LeftButton, {}, markCentre);
    QCOMPARE(pictureWindows().size(), 1);
    FrmEasterEgg *first = pictureWindows().front();
    QVERIFY(QTest::qWaitForWindowExposed(first));

    // Puts the About window in front again, so the picture window's activation at the end must
    // come from the second double-click.
    QVERIFY(activate(about()));
    QTest::mouseDClick(window, Qt::LeftButton, {}, markCentre);
    QCOMPARE(pictureWindows().size(), 1);
    // The same object, not a replacement that would also leave the count at one.
    QCOMPARE(pictureWindows().front(), first);
    QVERIFY(first->isVisible());
    QTRY_VERIFY(first->isActiveWindow());
}

void TestFrmAboutLevel::closingAboutKeepsPictureWindow()
{
    QVERIFY(revealMark());
    QTest::mouseDClick(control<QLabel>("LblEtaTheta"), Qt::LeftButton);
    // A QPointer turns null when its object is destroyed, so the checks after the close can tell
    // without touching a dead window.
    QPointer<FrmEasterEgg> picture = m_editor.main().aboutSession().easterEgg().existing();
    QVERIFY(picture);

    QVERIFY(run(closeBox));
    // Lets work queued by the close run first, so a picture window closed along with it would show
    // up below.
    QCoreApplication::processEvents();
    QVERIFY(picture);
    QVERIFY(picture->isVisible());
    QVERIFY(m_editor.main().isVisible());
}

// Creates the QApplication the widgets need and runs the slots. The class is declared in a source
// file, so moc's output is included after it.
QTEST_MAIN(TestFrmAboutLevel)
#include "tst_frmaboutlevel.moc"
