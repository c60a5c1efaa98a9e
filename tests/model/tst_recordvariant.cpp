/*
 * Checks RecordIO's reading, writing and skipping of QVariant and QPolygonF stream values against
 * Qt's own QDataStream operators. Accepted values are written by both sides and compared byte for
 * byte, then read back. A marker word, 0xCAFEF00D, follows a value, and reading it next proves
 * that the reader took exactly the value's bytes. Damaged values are put together by hand from the
 * small byte builders below and must fail with an invalid variant and a failed stream. Writer and
 * reader streams need the same version, byte order and precision, since none of these is recorded
 * in the bytes.
 */
#include "model/RecordIO.h"

#include "tests/support/StreamBytes.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QLine>
#include <QPolygonF>
#include <QRect>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

namespace {

// A value's stream head: type word and null flag.
QByteArray head(quint32 type)
{
    // These five bytes open a value. The flag is zero, so a payload of the given type is expected
    // next, and rows that add nothing or too little test a cut value.
    return be32(type) + hex("00");
}

// High word first, as a big-endian QDataStream stores a 64-bit number: 2458851 becomes 00000000
// 002584E3.
QByteArray be64(quint64 v)
{
    return be32(quint32(v >> 32)) + be32(quint32(v));
}

// What Qt's own writer makes of a value (Qt_5_9), then a trailing word that
// must be the next thing read.
QByteArray writtenByQt(const QVariant &value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    // The marker is exactly four bytes, which skipsValuesOfUnknownParameters relies on when it
    // chops it off to join two values.
    out << value << quint32(0xCAFEF00D);
    return bytes;
}

// One read attempt. The defaults matter on failure: value starts out invalid and next stays 0, so
// a refused read that left something behind shows up in value.
struct ReadResult
{
    bool ok = false;
    QVariant value;
    QDataStream::Status status = QDataStream::Ok;
    quint32 next = 0; // the word after the value, when it was read whole
};

// Takes the bytes by value because QBuffer needs a modifiable array that outlives it. The buffer
// in turn must outlive the stream reading from it.
ReadResult readFrom(QByteArray bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(QDataStream::Qt_5_9);
    ReadResult r;
    r.ok = RecordIO::readVariant(in, r.value);
    // Sampled before the marker is read, so that a missing marker cannot be mistaken for a failure
    // of the value itself.
    r.status = in.status();
    if (r.ok)
        in >> r.next;
    return r;
}

// count lists inside one another around an int.
QByteArray nestedLists(int count)
{
    // Each level costs 9 bytes: type word, null flag and a count of 1. nestedLists(2) is a list
    // holding a list holding the int 7, 27 bytes in all, and every count in it is truthful.
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += head(QMetaType::QVariantList) + be32(1);
    return bytes + head(QMetaType::Int) + be32(7);
}

// The layout is Julian day, milliseconds, then the spec byte. No offset or zone follows, so this
// form is complete only for local time (0) and UTC (1); the rows below use it with specs that do
// not exist.
QByteArray dateTimeBytes(qint8 spec)
{
    // 2020-01-02 is Julian day 2458851; 03:04:05 is 11045000 ms.
    return head(QMetaType::QDateTime) + be64(2458851) + be32(11045000) + QByteArray(1, char(spec));
}

} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills the table, and its partner runs once
// for each row.
class TestRecordVariant : public QObject
{
    Q_OBJECT
private slots:
    // Every accepted kind comes back equal to what Qt wrote, and the reading
    // ends exactly where Qt's value ends; the writer makes Qt's own bytes.
    void readsWhatQtWrites_data()
    {
        QTest::addColumn<QVariant>("value");
        const QDate day(2020, 1, 2);
        const QTime time(3, 4, 5, 6);
        QTest::newRow("invalid") << QVariant();
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("int") << QVariant(-7);
        QTest::newRow("uint") << QVariant(7u);
        // Needs more than 32 bits, so a lost or swapped high word changes the value; the next row
        // is one above the largest signed 64-bit number.
        QTest::newRow("long long") << QVariant(-(qlonglong(1) << 40));
        QTest::newRow("unsigned long long") << QVariant(qulonglong(1) << 63);
        QTest::newRow("double") << QVariant(0.25);
        QTest::newRow("float") << QVariant::fromValue(1.5f);
        QTest::newRow("short") << QVariant::fromValue(short(-3));
        QTest::newRow("unsigned char") << QVariant::fromValue(uchar(200));
        QTest::newRow("char") << QVariant(QChar(0x263A));
        QTest::newRow("string") << QVariant(QStringLiteral("Slice 1"));
        // A null string is stored with the length 0xFFFFFFFF, an empty one with 0, so the reader
        // must not take that length for an oversized one.
        QTest::newRow("null string") << QVariant(QString());
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\x01\x02", 3));
        QTest::newRow("date") << QVariant(day);
        QTest::newRow("null date") << QVariant(QDate());
        QTest::newRow("time") << QVariant(time);
        QTest::newRow("null time") << QVariant(QTime());
        QTest::newRow("local date-time") << QVariant(QDateTime(day, time, Qt::LocalTime));
        QTest::newRow("utc date-time") << QVariant(QDateTime(day, time, Qt::UTC));
        // The offset is in seconds, here -18000, and is stored as an extra word after the spec
        // byte.
        QTest::newRow("offset date-time") << QVariant(QDateTime(day, time, Qt::OffsetFromUTC, -5 * 3600));
        QTest::newRow("zone date-time") << QVariant(QDateTime(day, time, QTimeZone("Europe/Berlin")));
        QTest::newRow("fixed zone date-time") << QVariant(QDateTime(day, time, QTimeZone(3 * 3600)));
        QTest::newRow("null date-time") << QVariant(QDateTime());
        QTest::newRow("url") << QVariant(QUrl(QStringLiteral("file:///shows/a b.png")));
        QTest::newRow("rect") << QVariant(QRect(1, 2, 3, 4));
        QTest::newRow("rectf") << QVariant(QRectF(0.5, 1, 2, 3));
        QTest::newRow("size") << QVariant(QSize(1920, 1080));
        QTest::newRow("sizef") << QVariant(QSizeF(0.5, 2));
        QTest::newRow("point") << QVariant(QPoint(-1, 2));
        QTest::newRow("pointf") << QVariant(QPointF(0.25, 0.75));
        QTest::newRow("line") << QVariant(QLine(1, 2, 3, 4));
        QTest::newRow("linef") << QVariant(QLineF(0.1, 0.2, 0.3, 0.4));
        QTest::newRow("uuid") << QVariant(QUuid(0x12345678, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
        QTest::newRow("rgb colour") << QVariant(QColor(10, 20, 30, 40));
        // Hue is stored in hundredths of a degree, so 359 becomes 35900, close to the upper limit.
        QTest::newRow("hsv colour") << QVariant(QColor::fromHsv(359, 255, 128));
        // A colour without hue stores 0xFFFF in the hue field. The reader has to let that one
        // value through although it lies above the range of real hues.
        QTest::newRow("achromatic hsl colour") << QVariant(QColor::fromHsl(-1, 0, 100));
        QTest::newRow("invalid colour") << QVariant(QColor());
        QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("a"), QVariantList{2.5, QVariantList{}}});
        QTest::newRow("string list") << QVariant(QStringList{QStringLiteral("x"), QString(), QStringLiteral("yz")});
        QTest::newRow("byte array list") << QVariant::fromValue(QByteArrayList{"a", "bc"});
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("k"), 1}, {QStringLiteral("l"), QVariantList{2}}});
        // With a single key, the byte comparison does not depend on the order in which a hash is
        // walked.
        QTest::newRow("hash") << QVariant(QVariantHash{{QStringLiteral("k"), QStringLiteral("v")}});
    }
    void readsWhatQtWrites()
    {
        QFETCH(QVariant, value);
        QByteArray written;
        {
            QDataStream out(&written, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            RecordIO::writeVariant(out, value);
            out << quint32(0xCAFEF00D);
        }
        // The writer is checked first; the read below then uses Qt's bytes, so a mistake shared by
        // RecordIO's writer and reader cannot hide itself.
        QCOMPARE(written, writtenByQt(value));
        const ReadResult r = readFrom(writtenByQt(value));
        QVERIFY(r.ok);
        QCOMPARE(r.status, QDataStream::Ok);
        // Compared separately because QVariant's == converts between types in Qt 5: an int 1
        // equals the string "1".
        QCOMPARE(r.value.userType(), value.userType());
        QCOMPARE(r.value, value);
        QCOMPARE(r.next, 0xCAFEF00Du);
    }

    // Flags, counts and numbers in every stream form a record may use, over
    // buffered and unbuffered buffers: the same value and type as Qt's own
    // reader gives, and the next word read from the right place.
    void readsPlainValuesInEveryForm_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("precision");
        QTest::addColumn<bool>("unbuffered");
        // The uint lies above the signed maximum of 2147483647, so reading it as an int would turn
        // it negative. -2/3 has no exact binary form and loses digits in single precision. The
        // last two carry a type but have the null flag set.
        const QList<QPair<const char *, QVariant>> values{
            {"false", QVariant(false)},
            {"int", QVariant(-123456789)},
            {"uint", QVariant(4000000000u)},
            {"double", QVariant(-2.0 / 3.0)},
            {"negative zero", QVariant(-0.0)},
            {"null double", QVariant(QVariant::Double)},
            {"null int", QVariant(QVariant::Int)},
        };
        // Seven values in two byte orders, two precisions and two buffer modes make 56 rows, named
        // like "uint, little, single, buffered".
        for (const auto &value : values) {
            for (int order : {int(QDataStream::BigEndian), int(QDataStream::LittleEndian)}) {
                for (int precision : {int(QDataStream::DoublePrecision), int(QDataStream::SinglePrecision)}) {
                    for (bool unbuffered : {false, true}) {
                        QTest::addRow("%s, %s, %s, %s", value.first, order == QDataStream::BigEndian ? "big" : "little",
                                      precision == QDataStream::DoublePrecision ? "double" : "single",
                                      unbuffered ? "unbuffered" : "buffered")
                            << value.second << order << precision << unbuffered;
                    }
                }
            }
        }
    }
    void readsPlainValuesInEveryForm()
    {
        QFETCH(QVariant, value);
        QFETCH(int, order);
        QFETCH(int, precision);
        QFETCH(bool, unbuffered);
        // Applied to all four streams below; one stream left at its defaults would misread the
        // others' bytes.
        auto setUp = [&](QDataStream &stream) {
            stream.setVersion(QDataStream::Qt_5_9);
            stream.setByteOrder(QDataStream::ByteOrder(order));
            stream.setFloatingPointPrecision(QDataStream::FloatingPointPrecision(precision));
        };
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            setUp(out);
            out << value << quint32(0xCAFEF00D);
        }
        QByteArray written;
        {
            QDataStream out(&written, QIODevice::WriteOnly);
            setUp(out);
            RecordIO::writeVariant(out, value);
            out << quint32(0xCAFEF00D);
        }
        // Also covers the sign of negative zero, which the value comparison further down cannot
        // see because -0.0 == 0.0.
        QCOMPARE(written, bytes);
        // Qt's reading is the yardstick rather than the original value: after a trip through
        // single precision, -2/3 comes back as the nearest float, not as the double that was
        // written.
        QVariant expected;
        {
            QDataStream qtIn(bytes);
            setUp(qtIn);
            qtIn >> expected;
        }
        QBuffer buffer(&bytes);
        buffer.open(unbuffered ? QIODevice::ReadOnly | QIODevice::Unbuffered : QIODevice::ReadOnly);
        QDataStream in(&buffer);
        setUp(in);
        QVariant read;
        QVERIFY(RecordIO::readVariant(in, read));
        QCOMPARE(read.userType(), expected.userType());
        QCOMPARE(read.isNull(), expected.isNull());
        QCOMPARE(read, expected);
        quint32 next = 0;
        in >> next;
        QCOMPARE(next, 0xCAFEF00Du);
        QCOMPARE(in.status(), QDataStream::Ok);
    }

    // Polygons: the writer makes Qt's bytes and the reader gives the points
    // back, in every stream form, over buffered and unbuffered buffers.
    void polygonsInEveryForm()
    {
        // An empty polygon, a plain triangle and one with awkward numbers: a negative zero, 1e30,
        // which still fits a float, and 1/3, which single precision rounds. A polygon is a count
        // followed by x and y for each point, so the triangle takes 4 + 3 * 16 = 52 bytes in
        // double precision and 28 in single.
        const QPolygonF polygons[] = {QPolygonF(), QPolygonF({{0, 1}, {1, 1}, {0.5, 0}}),
                                      QPolygonF({{-0.0, 1e30}, {1.0 / 3, -2.5}, {1, 0}, {0, 0}})};
        for (const QPolygonF &polygon : polygons) {
            for (auto order : {QDataStream::BigEndian, QDataStream::LittleEndian}) {
                for (auto precision : {QDataStream::DoublePrecision, QDataStream::SinglePrecision}) {
                    auto setUp = [&](QDataStream &stream) {
                        stream.setVersion(QDataStream::Qt_5_9);
                        stream.setByteOrder(order);
                        stream.setFloatingPointPrecision(precision);
                    };
                    QByteArray byQt, ours;
                    {
                        QDataStream out(&byQt, QIODevice::WriteOnly);
                        setUp(out);
                        out << polygon << quint32(0xCAFEF00D);
                    }
                    {
                        QDataStream out(&ours, QIODevice::WriteOnly);
                        setUp(out);
                        RecordIO::writePolygon(out, polygon);
                        out << quint32(0xCAFEF00D);
                    }
                    QCOMPARE(ours, byQt);
                    // Taken from Qt's bytes in the same form, so rounding in single precision is
                    // already part of the expectation.
                    QPolygonF expected;
                    {
                        QDataStream in(byQt);
                        setUp(in);
                        in >> expected;
                    }
                    for (bool unbuffered : {false, true}) {
                        QBuffer buffer(&ours);
                        buffer.open(unbuffered ? QIODevice::ReadOnly | QIODevice::Unbuffered : QIODevice::ReadOnly);
                        QDataStream in(&buffer);
                        setUp(in);
                        QPolygonF back;
                        QVERIFY(RecordIO::readPolygon(in, back));
                        QCOMPARE(back, expected);
                        quint32 next = 0;
                        in >> next;
                        QCOMPARE(next, 0xCAFEF00Du);
                    }
                }
            }
        }
    }

    // Values from hostile or damaged files: each refused, nothing built, the
    // stream failed so that the record around it fails.
    void refusesDamagedValues_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // No element follows the count. Reserving room by the count alone would ask for about two
        // billion variants.
        QTest::newRow("list count far past the end") << head(QMetaType::QVariantList) + be32(0x7FFFFFF0);
        QTest::newRow("string list count far past the end") << head(QMetaType::QStringList) + be32(0x7FFFFFFF) + be32(0);
        // Three arrays are promised, but the single zero word supplies only one empty array.
        QTest::newRow("byte array list count past the end") << head(QMetaType::QByteArrayList) + be32(3) + be32(0);
        QTest::newRow("map count past the end") << head(QMetaType::QVariantMap) + be32(1000) + be32(0);
        // 900009 well-formed bytes with nothing missing, so only a limit on depth can refuse them.
        // A reader recursing once per level without a limit could exhaust the stack.
        QTest::newRow("lists nested 100000 deep") << nestedLists(100000);
        QTest::newRow("lists nested one past the cap") << nestedLists(RecordIO::MaxVariantDepth + 1);
        // The length counts bytes and a UTF-16 unit takes two, so 3 can never be right, even
        // though all three bytes are present.
        QTest::newRow("odd string length") << head(QMetaType::QString) + be32(3) + QByteArray("abc");
        QTest::newRow("string past the end") << head(QMetaType::QString) + be32(0x7FFFFFF0) + QByteArray(8, 'a');
        // Short by a single byte: 9 announced, 8 there.
        QTest::newRow("byte array past the end") << head(QMetaType::QByteArray) + be32(9) + QByteArray(8, 'a');
        QTest::newRow("cut double") << head(QMetaType::Double) + hex("3FF0");
        QTest::newRow("cut int") << head(QMetaType::Int) + hex("0000 01");
        QTest::newRow("bool without its byte") << head(QMetaType::Bool);
        // Qt's time specs run from 0 to 3. The next row stores -2 as the byte FE, so the lower end
        // needs checking as well as the upper.
        QTest::newRow("date-time spec 7") << dateTimeBytes(7);
        QTest::newRow("date-time spec -2") << dateTimeBytes(-2);
        // Spec 2 is an offset from UTC, followed by its seconds: 86400 is a full 24 hours.
        QTest::newRow("date-time offset of a day")
                << head(QMetaType::QDateTime) + be64(2458851) + be32(0) + hex("02") + be32(86400);
        // Spec 3 is followed by a zone's name, which is well-formed here but names no zone.
        QTest::newRow("date-time unknown zone")
                << head(QMetaType::QDateTime) + be64(2458851) + be32(0) + hex("03") + qstringBytes("Nowhere/Else");
        // The last millisecond of a day is 86399999. A null time also lies above that, stored as
        // 0xFFFFFFFF, yet must be accepted, as the "null time" row shows.
        QTest::newRow("time of 24 hours") << head(QMetaType::QTime) + be32(86400000);
        QTest::newRow("date beyond the calendar") << head(QMetaType::QDate) + be64(quint64(1) << 62);
        // All five 16-bit components are present, so the unknown spec is the only thing wrong.
        QTest::newRow("colour spec 9") << head(QMetaType::QColor) + hex("09") + QByteArray(10, '\0');
        // After spec 02 (HSV) and the alpha FFFF comes the hue 9C40, which is 40000 hundredths, or
        // 400 degrees.
        QTest::newRow("hsv hue 400 degrees") << head(QMetaType::QColor) + hex("02 FFFF 9C40 0000 0000 0000");
        // 1024 is QMetaType::User, where application types begin. Such a value carries its type
        // name, whose length of 4 includes the closing zero byte.
        QTest::newRow("user type") << head(1024) + be32(4) + QByteArray("Foo", 4) + be32(0);
        QTest::newRow("kind no record holds (QRegExp)") << head(QMetaType::QRegExp) + qstringBytes("a") + hex("01 00 00");
        // Not the same as an invalid variant, which has a type word of its own and is accepted
        // above.
        QTest::newRow("nothing") << QByteArray();
    }
    void refusesDamagedValues()
    {
        QFETCH(QByteArray, bytes);
        const ReadResult r = readFrom(bytes);
        QVERIFY(!r.ok);
        // Nothing half-read may be handed out, for example the first elements of a list that turns
        // out to be cut.
        QVERIFY(!r.value.isValid());
        QVERIFY(r.status != QDataStream::Ok);
    }

    void skipsValuesOfUnknownParameters()
    {
        QByteArray bytes = writtenByQt(QVariantList{1, QStringLiteral("two")});
        // Drops the first marker so that the two values lie directly behind each other.
        bytes.chop(4);
        bytes += writtenByQt(QDateTime(QDate(2020, 1, 2), QTime(3, 4), Qt::UTC));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        in.setVersion(QDataStream::Qt_5_9);
        // The count is of outermost values: the list is one, whatever it holds, and the date-time
        // is the second.
        QVERIFY(RecordIO::skipVariants(in, 2));
        quint32 next = 0;
        in >> next;
        QCOMPARE(next, 0xCAFEF00Du);

        // The word after the bad spec keeps the stream from simply running dry, so the failure has
        // to come from the spec itself.
        QByteArray damaged = dateTimeBytes(7) + be32(0xCAFEF00D);
        QBuffer damagedBuffer(&damaged);
        damagedBuffer.open(QIODevice::ReadOnly);
        QDataStream damagedIn(&damagedBuffer);
        QVERIFY(!RecordIO::skipVariants(damagedIn, 1));
        QVERIFY(damagedIn.status() != QDataStream::Ok);
        // Four bytes are less than the head of a single value, while the count asks for 2147483647
        // of them.
        QByteArray few = be32(0);
        QDataStream fewIn(few);
        QVERIFY(!RecordIO::skipVariants(fewIn, 0x7FFFFFFF));
    }
};

KORBO_TEST_GUILESS_MAIN(TestRecordVariant)
#include "tst_recordvariant.moc"
