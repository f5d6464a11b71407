// The levels box places each character of a run of plain ASCII where
// QTextLayout places it, kerning and all: the component measures such runs
// from a table of the font's advances and pairs, which must add up to what
// it measures by QTextLayout for a run that holds a character beyond ASCII.
// A long line is laid out only in a window around what is seen, and shows,
// places and hits its characters as when it is laid out whole.
#include "BoxText.h"
#include "ComponentCall.h"
#include "EditorStyle.h"
#include "LevelsBox.h"

#include <QApplication>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace {

// The x of each position of text in the box's first line, from its start.
QList<int> boxPositions(LevelsBox &box, const QString &text)
{
    box.setValue(text);
    const ComponentCall call(&box);
    const std::intptr_t start = call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, 0);
    QList<int> xs;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        // The component's positions count UTF-8 bytes.
        const std::intptr_t position = text.left(i).toUtf8().size();
        xs += int(call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, position) - start);
    }
    return xs;
}

// The component's blocks of a long line (its layout's), in bytes.
constexpr std::intptr_t block = 4096;

// Level lines joined by LF name tags, with letters beyond ASCII about, and a
// three-byte one across each block boundary.
QString longLine(int blocks)
{
    QString text;
    qsizetype bytes = 0;
    for (int i = 0; bytes < blocks * block; ++i) {
        QString piece = u"L %1,-1,Level\u00e9%1,0,1,3000,To Wa AV"_s.arg(i);
        piece += QChar(BoxText::boxCharOf(u'\n'));
        if (i % 7 == 3)
            piece += QChar(BoxText::boxCharOf(u'\x01'));
        const qsizetype size = piece.toUtf8().size();
        const qsizetype boundary = (bytes / block + 1) * block;
        if (bytes + size >= boundary - 1) {
            // The euro sign's bytes: boundary - 1 to boundary + 1.
            text += QString(qsizetype(boundary - 1 - bytes), u'x') + u'\u20ac';
            bytes = boundary + 2;
            continue;
        }
        text += piece;
        bytes += size;
    }
    return text;
}

// What the box shows of its first line from x offset on: the picture, the
// position each x hits, the x of each position seen and of a few far ones.
struct Seen
{
    QImage picture;
    QList<std::intptr_t> hits;
    QList<std::intptr_t> xs;
};

Seen seenAt(LevelsBox &box, std::intptr_t offset)
{
    const ComponentCall call(&box);
    call(QsciScintillaBase::SCI_SETXOFFSET, offset);
    Seen seen;
    seen.picture = box.viewport()->grab().toImage();
    const int y = int(call(QsciScintillaBase::SCI_TEXTHEIGHT, 0)) / 2;
    for (int x = 0; x < box.viewport()->width(); x += 3)
        seen.hits += call(QsciScintillaBase::SCI_POSITIONFROMPOINT, x, y);
    const std::intptr_t end = call(QsciScintillaBase::SCI_GETLENGTH);
    for (std::intptr_t p = seen.hits.first(); p <= seen.hits.last();
         p = call(QsciScintillaBase::SCI_POSITIONAFTER, p)) {
        seen.xs += call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, p);
        if (p == end)
            break;
    }
    for (std::intptr_t p = 0; p < end; p += block)
        seen.xs += call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0,
                        call(QsciScintillaBase::SCI_POSITIONAFTER,
                             call(QsciScintillaBase::SCI_POSITIONBEFORE, p)));
    seen.xs += call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, end);
    return seen;
}

} // namespace

class TestLevelsLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void positionsAsShaped_data();
    void positionsAsShaped();
    void longLineWindow_data();
    void longLineWindow();
    void farAlongALongLine();

private:
    LevelsBox *m_box = nullptr;
    QWidget m_window;
};

void TestLevelsLayout::initTestCase()
{
    applyEditorStyle();
    m_box = new LevelsBox(&m_window);
    m_box->resize(2000, 200);
    m_window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_window));
    // Enough runs for the component to take up its own measuring, if the
    // font's runs have come out the same both ways.
    for (int i = 0; i < 40; ++i)
        boxPositions(*m_box, u"L %1,-1,Level%1,AV Te,To Wa"_s.arg(i));
}

void TestLevelsLayout::positionsAsShaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("points"); // 0: the box's own size

    const QString level = u"L 5000,-1,HarlansLevel,0,1,3000,20,2,0,1,1,0,1,0,0,0,0,0,3,0,"
                          "-1,1,0,1000,1"_s;
    const QString kerned = u"AVAVAVAV WAWAWA To Ty Te Yo LT L' P, F. 11 1111 7.7 \"A\" r, y."_s;
    const QString ligatures = u"fi fl ff ffi ffl office affluent"_s;
    QString printable;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        printable += QChar(c);
    for (const double points : { 0.0, 48.0 }) {
        const QByteArray size = points == 0 ? "box size" : "48 pt";
        QTest::addRow("a level line, %s", size.constData()) << level << points;
        QTest::addRow("kerning pairs, %s", size.constData()) << kerned << points;
        QTest::addRow("ligatures, %s", size.constData()) << ligatures << points;
        QTest::addRow("every printable ASCII character, %s", size.constData())
                << printable << points;
        QTest::addRow("a long run of them, %s", size.constData())
                << (kerned + level + ligatures).left(290) << points;
        QTest::addRow("with a letter that is not ASCII, %s", size.constData())
                << u"AV\u00e9To 11,\u00c5V"_s << points;
    }
}

void TestLevelsLayout::positionsAsShaped()
{
    QFETCH(QString, text);
    QFETCH(double, points);

    // The text's style (0).
    const ComponentCall call(m_box);
    const std::intptr_t boxSize = call(QsciScintillaBase::SCI_STYLEGETSIZEFRACTIONAL, 0, 0);
    if (points > 0)
        call(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL, 0,
             std::intptr_t(points * int(QsciScintillaBase::SC_FONT_SIZE_MULTIPLIER)));
    const auto restore = qScopeGuard(
            [&] { call(QsciScintillaBase::SCI_STYLESETSIZEFRACTIONAL, 0, boxSize); });

    // A letter beyond ASCII at the end takes the whole run to QTextLayout;
    // the positions before the last character do not depend on it.
    const QList<int> measured = boxPositions(*m_box, text);
    const QList<int> shaped = boxPositions(*m_box, text + u'\u00e9');
    QCOMPARE(measured.first(text.size()), shaped.first(text.size()));
}

void TestLevelsLayout::longLineWindow_data()
{
    QTest::addColumn<std::intptr_t>("at");     // from the end if negative
    QTest::addColumn<std::intptr_t>("removed");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<std::intptr_t>("seen"); // where the view starts, from the edit

    const QString tag = QChar(BoxText::boxCharOf(u'\n'));
    QTest::newRow("a letter at a block's start") << 2 * block << std::intptr_t(0) << u"x"_s
                                                 << std::intptr_t(-300);
    QTest::newRow("a letter before a block's start")
            << 3 * block - 1 << std::intptr_t(0) << u"x"_s << std::intptr_t(-300);
    QTest::newRow("a name tag and letters beyond ASCII in the middle")
            << 5 * block + 1000 << std::intptr_t(0) << tag + u"\u00e9\u20ac"_s << std::intptr_t(-1000);
    QTest::newRow("removed across a block boundary")
            << 4 * block - 6 << std::intptr_t(6) << QString() << std::intptr_t(-200);
    QTest::newRow("a letter at the start, seen far after it")
            << std::intptr_t(0) << std::intptr_t(0) << u"Z"_s << std::intptr_t(6 * 4096 * 6);
    QTest::newRow("a letter at the end") << std::intptr_t(-1) << std::intptr_t(0) << u"x"_s
                                         << std::intptr_t(-1500);
    QTest::newRow("removed at the end") << std::intptr_t(-4) << std::intptr_t(4) << QString()
                                        << std::intptr_t(-1500);
    QTest::newRow("a line break in the middle")
            << 6 * block << std::intptr_t(0) << u"\r\n"_s << std::intptr_t(-500);
}

void TestLevelsLayout::longLineWindow()
{
    QFETCH(std::intptr_t, at);
    QFETCH(std::intptr_t, removed);
    QFETCH(QString, inserted);
    QFETCH(std::intptr_t, seen);

    const ComponentCall call(m_box);
    const std::intptr_t before = call(QsciScintillaBase::SCI_GETLAYOUTWINDOWLENGTH);
    const auto restore = qScopeGuard(
            [&] { call(QsciScintillaBase::SCI_SETLAYOUTWINDOWLENGTH, before); });
    call(QsciScintillaBase::SCI_SETLAYOUTWINDOWLENGTH, block);
    // Short enough for the whole layout's floats to be exact (below 2^18 px).
    m_box->setValue(longLine(7));
    // The caret shown, steadily.
    m_window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_window));
    m_box->setFocus();
    QVERIFY(m_box->hasFocus());
    call(QsciScintillaBase::SCI_SETCARETPERIOD, 0);
    // Seen at its end first, which measures all of it, then where the edit is.
    const std::intptr_t end = call(QsciScintillaBase::SCI_GETLENGTH);
    if (at < 0)
        at += end + 1;
    call(QsciScintillaBase::SCI_SETXOFFSET, call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, end));
    m_box->viewport()->grab();
    const std::intptr_t xAt = call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, at)
            + call(QsciScintillaBase::SCI_GETXOFFSET);
    const std::intptr_t offset = std::max<std::intptr_t>(0, xAt + seen);
    call(QsciScintillaBase::SCI_SETXOFFSET, offset);
    m_box->viewport()->grab();
    // A selection from out of view into it.
    call(QsciScintillaBase::SCI_SETSEL, std::max<std::intptr_t>(0, at - 3 * block), at);

    if (removed > 0)
        call(QsciScintillaBase::SCI_DELETERANGE, at, removed);
    const QByteArray utf8 = inserted.toUtf8();
    if (!utf8.isEmpty())
        call(QsciScintillaBase::SCI_INSERTTEXT, at, utf8.constData());

    const Seen windowed = seenAt(*m_box, offset);
    call(QsciScintillaBase::SCI_SETLAYOUTWINDOWLENGTH, 1 << 30);
    const Seen laidOutWhole = seenAt(*m_box, offset);
    QCOMPARE(windowed.hits, laidOutWhole.hits);
    QCOMPARE(windowed.xs, laidOutWhole.xs);
    QVERIFY(windowed.picture == laidOutWhole.picture);
    // Something of the line is seen.
    QVERIFY(laidOutWhole.hits.first() < laidOutWhole.hits.last());
}

void TestLevelsLayout::farAlongALongLine()
{
    // Beyond 2^26 px, where a float's steps are 8 px, each character still
    // has a place of its own, and a click there hits it.
    const ComponentCall call(m_box);
    m_box->setValue(u"xxxxxxxxxx"_s);
    const std::intptr_t tenWide = call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, 10)
            - call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, 0);
    QVERIFY(tenWide > 20);
    m_box->setValue(QString(qsizetype((1 << 26) / tenWide * 12), u'x'));
    const std::intptr_t end = call(QsciScintillaBase::SCI_GETLENGTH);
    const std::intptr_t xEnd = call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, end);
    QVERIFY(xEnd > (1 << 26));
    call(QsciScintillaBase::SCI_SETXOFFSET, xEnd - 300);
    m_box->viewport()->grab();
    const int y = int(call(QsciScintillaBase::SCI_TEXTHEIGHT, 0)) / 2;
    const std::intptr_t first = call(QsciScintillaBase::SCI_POSITIONFROMPOINT, 0, y) + 1;
    QVERIFY(first < end - 10);
    const std::intptr_t width = call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, first + 1)
            - call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, first);
    QVERIFY(width > 2);
    for (std::intptr_t p = first; p < end; ++p) {
        const std::intptr_t x = call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, p);
        QVERIFY(std::abs(call(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0, p + 1) - x - width) <= 1);
        QCOMPARE(call(QsciScintillaBase::SCI_POSITIONFROMPOINT, x + 1, y), p);
    }
}

QTEST_MAIN(TestLevelsLayout)
#include "tst_levelslayout.moc"
