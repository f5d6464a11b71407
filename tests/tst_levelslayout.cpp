// The levels box places each character of a run of plain ASCII where
// QTextLayout places it, kerning and all: the component measures such runs
// from a table of the font's advances and pairs, which must add up to what
// it measures by QTextLayout for a run that holds a character beyond ASCII.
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

} // namespace

class TestLevelsLayout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void positionsAsShaped_data();
    void positionsAsShaped();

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

QTEST_MAIN(TestLevelsLayout)
#include "tst_levelslayout.moc"
