// The real message boxes, answered by a user's key press once they are up.
#include "Prompts.h"

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

class TestPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textsArePlain_data();
    void textsArePlain();

private:
    // Runs ask while a check looks at the message box it shows and answers
    // it with Return, which presses its default button.
    static bool answerWithReturn(const std::function<void()> &ask,
                                         QString *shownText, Qt::TextFormat *format);
};

namespace {

// The message as the box shows it, read as a screen reader reads it: the
// text of its first caption that says something. A label that took the
// message for markup gives its rendered words here, tags gone.
QString shownMessage(QMessageBox *box)
{
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(box);
    for (int i = 0; window && i < window->childCount(); ++i) {
        QAccessibleInterface *child = window->child(i);
        if (child && child->role() == QAccessible::StaticText) {
            if (const QString text = child->text(QAccessible::Name); !text.isEmpty())
                return text;
        }
    }
    return u"(no caption in the message box)"_s;
}

} // namespace

bool TestPrompts::answerWithReturn(const std::function<void()> &ask, QString *shownText,
                                           Qt::TextFormat *format)
{
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        seen = true;
        *shownText = shownMessage(box);
        *format = box->textFormat();
        QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
    });
    poll.start(10);
    ask();
    return seen;
}

void TestPrompts::textsArePlain_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("markup in a file name") << u"Cannot read <b>x</b>.obx"_s;
    QTest::newRow("a whole page of markup")
            << u"<html><body><h1>Big</h1>&amp;</body></html>"_s;
    QTest::newRow("two lines") << u"first\r\n<i>second</i>"_s;
}

void TestPrompts::textsArePlain()
{
    QFETCH(QString, text);
    WidgetPrompts prompts;
    QString shown;
    Qt::TextFormat format = Qt::AutoText;

    bool answer = false;
    QVERIFY(answerWithReturn([&] { answer = prompts.askYesNo(nullptr, u"Exit?"_s, text); },
                             &shown, &format));
    QVERIFY(answer); // Yes is the default
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);

    format = Qt::AutoText;
    QVERIFY(answerWithReturn([&] { prompts.warn(nullptr, u"Load"_s, text); }, &shown, &format));
    QCOMPARE(shown, text);
    QCOMPARE(format, Qt::PlainText);
}

QTEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
