/*
 * Checks the conversion between bytes of code page 1252 and text, both ways. Plain strings go
 * through decode and encode. Text as a box holds it, with other characters in place of controls,
 * goes as UTF-8 through encodeHeldUtf8 and through encodedHeldUtf8Size, which must agree on size
 * and refusal. The last test decodes bytes into buffers of many sizes and compares the joined
 * pieces with a simple model. Each _data function fills the rows for the test it is named after,
 * and the tests share no state.
 */
#include "TextCodec.h"

#include <QSet>
#include <QTest>

#include <vector>

using namespace Qt::StringLiterals;

class TestTextCodec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyByteRoundTrips();
    void knownMappings_data();
    void knownMappings();
    void refusesWhatHasNoByte_data();
    void refusesWhatHasNoByte();
    void heldTextEncodes_data();
    void heldTextEncodes();
    void everyForeignStandInIsItsOwn();
    void decodesToUtf8InAnyPieces_data();
    void decodesToUtf8InAnyPieces();
};

void TestTextCodec::everyByteRoundTrips()
{
    // All 256 values, NUL among them, go through in one array. The size check shows that each byte
    // becomes exactly one UTF-16 unit.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString text = TextCodec::decode(all);
    QCOMPARE(text.size(), 256);
    const auto back = TextCodec::encode(text);
    // Checked before the value is read, since encode returns an empty optional when it refuses.
    QVERIFY(back.has_value());
    QCOMPARE(*back, all);
}

void TestTextCodec::knownMappings_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("codePoint");
    QTest::newRow("euro sign") << 0x80 << 0x20AC;
    // Code page 1252 leaves five bytes undefined: 81, 8D, 8F, 90 and 9D. Each keeps its own
    // number, so it can be written back unchanged.
    QTest::newRow("undefined 0x81 stays a C1 control") << 0x81 << 0x0081;
    QTest::newRow("undefined 0x8D") << 0x8D << 0x008D;
    QTest::newRow("undefined 0x8F") << 0x8F << 0x008F;
    QTest::newRow("undefined 0x90") << 0x90 << 0x0090;
    QTest::newRow("undefined 0x9D") << 0x9D << 0x009D;
    QTest::newRow("left double quote") << 0x93 << 0x201C;
    QTest::newRow("y with diaeresis") << 0x9F << 0x0178;
    QTest::newRow("no-break space") << 0xA0 << 0x00A0;
    QTest::newRow("NUL") << 0x00 << 0x0000;
    QTest::newRow("y acute") << 0xFF << 0x00FF;
}

void TestTextCodec::knownMappings()
{
    QFETCH(int, byte);
    QFETCH(int, codePoint);
    // Built by length and not from a C string, so the NUL row still holds one byte.
    const QString text = TextCodec::decode(QByteArray(1, char(byte)));
    QCOMPARE(int(text.at(0).unicode()), codePoint);
}

void TestTextCodec::refusesWhatHasNoByte_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<uint>("codePoint");
    QTest::newRow("arrow") << u"ab\u2192"_s << 2 << 0x2192u;
    // Byte 0x80 is the euro sign, so U+0080 has no byte left, unlike U+0081, whose byte is
    // undefined in 1252.
    QTest::newRow("C1 control that 1252 defines otherwise") << u"\u0080"_s << 0
                                                            << 0x80u;
    QTest::newRow("control picture") << u"x\u2400"_s << 1 << 0x2400u;
    // The position counts UTF-16 units and points at the first half of the pair, after the a; the
    // code point is the whole character.
    QTest::newRow("astral character") << QString::fromUcs4(U"a\U0001F600", 2) << 1 << 0x1F600u;
}

void TestTextCodec::refusesWhatHasNoByte()
{
    QFETCH(QString, text);
    QFETCH(int, position);
    QFETCH(uint, codePoint);
    TextCodec::Unencodable bad;
    QVERIFY(!TextCodec::encode(text, &bad).has_value());
    QCOMPARE(int(bad.position), position);
    QCOMPARE(uint(bad.codePoint), codePoint);
}

// The held text as UTF-8 (box characters for controls, stand-ins for foreign
// private-use characters), through the one encoder; bytes or the refusal.
void TestTextCodec::heldTextEncodes_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("refusedAt"); // UTF-8 offset, -1 when it encodes
    QTest::addColumn<uint>("codePoint");
    const QString cr = QChar(TextCodec::boxCharOf(0x0D));
    const QString x81 = QChar(TextCodec::boxCharOf(0x81));
    QTest::newRow("ASCII longer than a block")
            << u"L 1,2,3,4,5,6,7,8,9,10,11,12\r\nB 1"_s << "L 1,2,3,4,5,6,7,8,9,10,11,12\r\nB 1"_ba
            << -1 << 0u;
    // A box character for CR gives a bare 0x0D, and no LF is added to it.
    QTest::newRow("box character is its control") << u"a"_s + cr + u"b"_s << "a\rb"_ba << -1 << 0u;
    QTest::newRow("undefined byte's box character") << x81 << "\x81"_ba << -1 << 0u;
    QTest::newRow("Latin-1 and 1252 letters") << u"\u00E9\u20AC\u0178"_s << "\xE9\x80\x9F"_ba
                                              << -1 << 0u;
    // The refusal names the control, 0x85, and not the box character that stands for it. It stands
    // at 2, after the two bytes of ab.
    QTest::newRow("C1 box character 1252 has no byte for")
            << u"ab"_s + QChar(TextCodec::boxCharOf(0x85)) << QByteArray() << 2 << 0x85u;
    QTest::newRow("raw C1 as a typed character") << u"\u0085"_s << QByteArray() << 0 << 0x85u;
    QTest::newRow("foreign stand-in is the private-use character")
            << u"x"_s + QString::fromUcs4(U"\uFDDC", 1) << QByteArray() << 1 << 0xF70Du;
    QTest::newRow("astral stand-in") << QString::fromUcs4(U"\U0001FFFF", 1) << QByteArray() << 0
                                     << 0xF781u;
    QTest::newRow("control picture") << u"\u240D"_s << QByteArray() << 0 << 0x240Du;
    QTest::newRow("emoji") << QString::fromUcs4(U"\U0001F600", 1) << QByteArray() << 0
                           << 0x1F600u;
}

void TestTextCodec::heldTextEncodes()
{
    QFETCH(QString, held);
    QFETCH(QByteArray, bytes);
    QFETCH(int, refusedAt);
    QFETCH(uint, codePoint);
    const QByteArray utf8 = held.toUtf8();
    QByteArray written;
    TextCodec::Unencodable bad;
    // The sink may be called more than once, so it appends. What it got before a refusal is not
    // looked at.
    const bool encoded = TextCodec::encodeHeldUtf8(utf8.constData(), utf8.size(),
                                                   [&](const char *data, qsizetype size) {
                                                       written.append(data, size);
                                                       return true;
                                                   },
                                                   &bad);
    QCOMPARE(encoded, refusedAt < 0);
    if (encoded) {
        QCOMPARE(written, bytes);
    } else {
        QCOMPARE(int(bad.position), refusedAt);
        QCOMPARE(uint(bad.codePoint), codePoint);
    }
    // Measured without writing, it is judged the same.
    TextCodec::Unencodable measuredBad;
    // The size is -1 on refusal, so 0 can only mean an empty result.
    const qint64 size = TextCodec::encodedHeldUtf8Size(utf8.constData(), utf8.size(), &measuredBad);
    QCOMPARE(size, encoded ? qint64(bytes.size()) : -1);
    if (!encoded) {
        QCOMPARE(int(measuredBad.position), refusedAt);
        QCOMPARE(uint(measuredBad.codePoint), codePoint);
    }
}

// Each of the 64 box characters has a stand-in of its own, which means it.
void TestTextCodec::everyForeignStandInIsItsOwn()
{
    QSet<char32_t> seen;
    for (char16_t c = 0; c < 0xA0; ++c) {
        if (!TextCodec::isMappedControl(c))
            continue;
        const char16_t box = TextCodec::boxCharOf(c);
        const char32_t standIn = TextCodec::foreignStandInOf(box);
        QVERIFY(TextCodec::isForeignStandIn(standIn));
        QCOMPARE(TextCodec::foreignOf(standIn), box);
        QCOMPARE(TextCodec::meaningOfHeld(standIn), char32_t(box));
        seen.insert(standIn);
    }
    QCOMPARE(seen.size(), 64);
    QVERIFY(!TextCodec::isForeignStandIn(0xFFFE) && !TextCodec::isForeignStandIn(0xFFFF));
}

void TestTextCodec::decodesToUtf8InAnyPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray ascii = "L 1,2,3,4,5,6,7,8,9,10,11,12,13";
    QTest::newRow("ASCII over blocks, CR LF between") << ascii + "\r\n" + ascii + "\r\n" + ascii;
    // Three cases: a CR between letters, a CR directly before a CR LF, which makes an empty line,
    // and a CR with nothing after it.
    QTest::newRow("lone CRs, one at the end") << "a\rb\r\r\nc\r"_ba;
    // After 15 letters the CR is at offset 15 and its LF at 16, on either side of a 16-byte edge.
    // The last CR is at 31, just before the next one.
    QTest::newRow("CR LF on a block's edge") << QByteArray(15, 'x') + "\r\n" + QByteArray(14, 'y') + "\r";
    QTest::newRow("lone LF and controls") << "\n\x00\x01\t\x1F\x7F"_ba + ascii;
    QTest::newRow("bytes above ASCII in a block") << ascii + "\x80\x81\xE9\xFF\x9F" + ascii;
    QTest::newRow("empty lines") << "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"_ba;
    // Lines grow from 0 to 33 letters, so their ends shift from place to place. Every fifth one,
    // of length 4, 9, 14 and so on, ends in a lone CR. The 0x85 added to the row becomes three
    // bytes of UTF-8.
    QByteArray everyPlace;
    for (int length = 0; length < 34; ++length)
        everyPlace += QByteArray(length, 'a') + (length % 5 == 4 ? "\r" : "\r\n");
    QTest::newRow("CR LF and lone CRs at every place in a block") << everyPlace + "\x85";
}

void TestTextCodec::decodesToUtf8InAnyPieces()
{
    QFETCH(QByteArray, bytes);
    // A holder that keeps C0 controls as stand-ins, as a box does.
    const auto hold = [](char16_t c) { return c < 0x20 ? char16_t(0xF700 + c) : c; };
    // The expected text, made one byte at a time: each line end, a lone CR too, becomes CR LF. A
    // lone LF ends no line and is held like other controls, as U+F70A.
    QString model;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            model += u"\r\n"_s;
            // terminatorAt gives the length of the line end, 1 for a CR and 2 for CR LF. One is
            // taken off because the loop adds it.
            i += TextCodec::terminatorAt(bytes.constData(), bytes.size(), i) - 1;
        } else {
            model += QChar(hold(TextCodec::decodeByte(uchar(bytes[i]))));
        }
    }
    const TextCodec::Utf8Decoder decoder(hold);
    // Every piece size from the least (one character of three bytes) up, so
    // that pieces end at every place in a block; the line starts it gives are
    // those after each CR LF of the whole text.
    for (qsizetype room = 3; room <= 40; ++room) {
        QByteArray utf8;
        QByteArray piece(room, Qt::Uninitialized);
        // Enough for the most line starts a piece could give: in 3 bytes, the LF of a split pair
        // and one whole CR LF would make 2.
        std::vector<std::int32_t> starts(room / 2 + 1);
        std::vector<qsizetype> given;
        qsizetype done = 0;
        while (done < bytes.size()) {
            // Starts at -1 so that a convert that left the count unset would fail the check below.
            qsizetype lines = -1;
            // Counted from the piece's place in the whole text.
            const qsizetype n = decoder.convert(bytes.constData(), bytes.size(), &done,
                                                piece.data(), room, starts.data(), &lines,
                                                std::int32_t(utf8.size()));
            // A call that wrote nothing might not move done on, and the loop would never end.
            QVERIFY(n > 0);
            QVERIFY(lines >= 0 && lines <= room / 2 + 1);
            // Only the first lines entries belong to this piece; the rest are left from earlier
            // ones.
            given.insert(given.end(), starts.begin(), starts.begin() + lines);
            utf8.append(piece.constData(), n);
        }
        // Compared only when joined, so how the text was cut into pieces cannot matter.
        QCOMPARE(QString::fromUtf8(utf8), model);
        std::vector<qsizetype> expected;
        // A line starts just past its CR LF: "\r\n\r\n" gives 2 and 4. Lone CRs count too, since
        // they are CR LF by now.
        for (qsizetype at = utf8.indexOf("\r\n"); at >= 0; at = utf8.indexOf("\r\n", at + 2))
            expected.push_back(at + 2);
        QCOMPARE(given, expected);
    }
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"

