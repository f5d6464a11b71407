// The images compiled into the program, as Qt reads them.
#include <QImage>
#include <QImageReader>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

// Qt Test fills the table with images_data(), then runs images() once per row, pairing the two by
// the _data suffix.
class TestImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void images_data();
    void images();
};

// None and Present are compared with hasAlphaChannel(); Either leaves the alpha of a row
// unchecked, as for both icons.
enum class Alpha { Either, None, Present };
Q_DECLARE_METATYPE(Alpha)

void TestImages::images_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QList<QSize>>("sizes"); // every image in the file, smallest first
    QTest::addColumn<Alpha>("alpha");

    QTest::newRow("banner") << u":/banner.gif"_s << "gif"_ba << QList { QSize(372, 115) }
                            << Alpha::None;
    QTest::newRow("main icon") << u":/orbellix.ico"_s << "ico"_ba
                               << QList { QSize(32, 32) } << Alpha::Either;
    QTest::newRow("About icon") << u":/about.ico"_s << "ico"_ba
                                << QList { QSize(16, 16), QSize(32, 32) } << Alpha::Either;
    // One colour of the picture is transparent, so the box shows through.
    QTest::newRow("About picture") << u":/about.gif"_s << "gif"_ba
                                   << QList { QSize(54, 31) } << Alpha::Present;
    QTest::newRow("picture window") << u":/easteregg.jpg"_s << "jpeg"_ba
                                    << QList { QSize(400, 271) } << Alpha::None;
}

void TestImages::images()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QList<QSize>, sizes);
    QFETCH(Alpha, alpha);

    QImageReader reader(path);
    // This is the name the reader reports, not the file's suffix: the .jpg row expects "jpeg".
    QCOMPARE(reader.format(), format);

    QList<QSize> found;
    // imageCount() gives 0 or -1 when the count is unknown or fails. One pass still runs then, so
    // an unreadable file fails with the reader's error text.
    const int count = qMax(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        // A format without random access returns false here, which does no harm for image 0, as
        // reading starts there.
        QVERIFY(reader.jumpToImage(i) || i == 0);
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        found.append(image.size());
        if (alpha != Alpha::Either)
            QCOMPARE(image.hasAlphaChannel(), alpha == Alpha::Present);
    }
    // Sorting by area makes the order inside the file irrelevant: 16 x 16 (256) comes before 32 x
    // 32 (1024).
    std::sort(found.begin(), found.end(),
              [](QSize a, QSize b) { return a.width() * a.height() < b.width() * b.height(); });
    QCOMPARE(found, sizes);
}

QTEST_MAIN(TestImages)
#include "tst_images.moc"
