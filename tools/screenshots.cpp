// Starts the real editor on the running X server and saves a picture of each
// of its windows, as a user would see them, to the folder given (default
// build/screenshots). Also a smoke test: it fails when a window does not show.
#include "ProgramStart.h"
#include "FrmAboutLevel.h"
#include "FrmAddBall.h"
#include "FrmAddLevel.h"
#include "FrmEasterEgg.h"
#include "OrbellixLevelMaker.h"
#include "Prompts.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

#ifdef ORBELLIX_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

// CTest's code for a skipped test.
constexpr int skipped = 77;

bool failed = false;

// Whether an X server answers on DISPLAY; without one Qt's xcb platform
// would abort the program. The connection that asked stays open until Qt has
// its own: an X server started without -noreset resets when its last client
// leaves, and refuses whoever connects meanwhile.
class XServerProbe
{
public:
    XServerProbe()
    {
#ifdef ORBELLIX_HAVE_XCB
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            m_connection = xcb_connect(nullptr, nullptr);
#endif
    }
    ~XServerProbe() { close(); }
    XServerProbe(const XServerProbe &) = delete;
    XServerProbe &operator=(const XServerProbe &) = delete;

    bool answered() const
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
#ifdef ORBELLIX_HAVE_XCB
        return !xcb_connection_has_error(m_connection);
#else
        return true;
#endif
    }
    void close()
    {
#ifdef ORBELLIX_HAVE_XCB
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
#endif
    }

private:
#ifdef ORBELLIX_HAVE_XCB
    xcb_connection_t *m_connection = nullptr;
#endif
};

// Sees a window's paint events.
class PaintSpy : public QObject
{
public:
    explicit PaintSpy(QWidget *window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }

    bool painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QWidget *m_window;
};

// Waits until the window shows what it holds now: a repaint is asked for and
// its paint event seen. The events are handled in whole turns, so by then the
// painting has gone out to the X server, ahead of the request for the picture.
bool painted(QWidget *window)
{
    PaintSpy spy(window);
    window->update();
    return QTest::qWaitFor([&spy] { return spy.painted; }, 5000);
}

void shoot(QWidget *window, const QDir &folder, const QString &name)
{
    if (!window || !QTest::qWaitForWindowExposed(window, 5000)) {
        std::fprintf(stderr, "%s: the window did not show\n", qPrintable(name));
        failed = true;
        return;
    }
    if (!painted(window)) {
        std::fprintf(stderr, "%s: the window did not paint\n", qPrintable(name));
        failed = true;
        return;
    }
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    if (shot.isNull() || !shot.save(path)) {
        std::fprintf(stderr, "%s: could not save %s\n", qPrintable(name), qPrintable(path));
        failed = true;
        return;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), shot.width(), shot.height());
}

void click(QWidget *window, const char *button)
{
    auto *b = window->findChild<QPushButton *>(QLatin1StringView(button));
    if (!b) {
        std::fprintf(stderr, "no button %s\n", button);
        failed = true;
        return;
    }
    b->click();
}

} // namespace

int main(int argc, char *argv[])
{
    const bool onX = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("xcb"))
            .startsWith(QLatin1StringView("xcb"));
    XServerProbe probe;
    if (onX && !probe.answered()) {
        std::fprintf(stderr, "screenshots: skipped: no X server answers on DISPLAY \"%s\"; "
                             "scripts/test.sh and scripts/screenshots.sh start one\n",
                     qgetenv("DISPLAY").constData());
        return skipped;
    }
    QApplication app(argc, argv);
    probe.close();
    if (QGuiApplication::platformName() != QLatin1StringView("xcb"))
        std::fprintf(stderr, "note: platform is %s, not a real X server\n",
                     qPrintable(QGuiApplication::platformName()));
    ProgramStart::setUpApplication();
    const QString folderName = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                        : QStringLiteral("build/screenshots");
    QDir().mkpath(folderName);
    const QDir folder(folderName);

    WidgetPrompts prompts;
    OrbellixLevelMaker main(prompts);
    centerOnScreen(&main);
    main.show();
    shoot(&main, folder, QStringLiteral("main-window"));

    click(&main, "CmdAddLevel");
    FrmAddLevel *addLevel = main.addLevelWindow().existing();
    shoot(addLevel, folder, QStringLiteral("add-level-ball-drop"));
    if (auto *tabs = addLevel ? addLevel->findChild<QTabWidget *>() : nullptr) {
        tabs->setCurrentIndex(0);
        shoot(addLevel, folder, QStringLiteral("add-level-general"));
    }
    if (addLevel)
        addLevel->hide();

    click(&main, "CmdAddBall");
    FrmAddBall *addBall = main.addBallWindow().existing();
    shoot(addBall, folder, QStringLiteral("add-ball"));
    if (addBall)
        addBall->hide();

    click(&main, "CmdAbout");
    FrmAboutLevel *about = main.aboutWindow().existing();
    shoot(about, folder, QStringLiteral("about"));
    if (auto *mark = about ? about->findChild<QLabel *>(QStringLiteral("LblEtaTheta")) : nullptr) {
        // Reveal the mark the way a user does: type the address on the picture.
        if (QWidget *picture = about->findChild<QWidget *>(QStringLiteral("Picture1"))) {
            picture->setFocus();
            QTest::keyClicks(picture, FrmAboutLevel::webAddress.toString());
        }
        if (!mark->isVisible()) {
            std::fprintf(stderr, "typing the web address did not reveal the mark\n");
            failed = true;
        }
        shoot(about, folder, QStringLiteral("about-mark-revealed"));
        QTest::mouseDClick(mark, Qt::LeftButton);
        shoot(main.aboutSession().easterEgg().existing(), folder,
              QStringLiteral("picture-window"));
    }

    return failed ? 1 : 0;
}
