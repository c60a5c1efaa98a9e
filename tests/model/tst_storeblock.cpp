/*
 * Checks the framing that StoreBlock puts around part of a QDataStream: a 4-byte marker, a 4-byte
 * length, then the body. The write test compares exact bytes, and these reach the parent stream
 * when the block is destroyed, so the scopes decide what can be checked when. The read tests feed
 * prepared bytes and check the body, the stream position left behind, the status and the logged
 * messages. Table rows come from the _data slot that Qt Test runs before the slot it is named
 * after.
 */
#include "model/StoreBlock.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TestMain.h"

#include <QBuffer>

namespace {
// Collects the messages logged while it lives, as "<level> <text>".
struct LogCapture
{
    // Static because qInstallMessageHandler() takes a plain function pointer, so the lambda can
    // capture nothing and needs another way to the list. Captures alive at the same time would
    // share this pointer, so keep to one at a time.
    static QStringList *lines;
    QtMessageHandler previous;
    QStringList captured;

    LogCapture()
    {
        lines = &captured;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            // Other levels are recorded too, so a stray debug message also makes a log comparison
            // fail.
            const char *level = type == QtCriticalMsg ? "critical" : type == QtWarningMsg ? "warning" : "other";
            lines->append(QString::fromLatin1(level) + QLatin1Char(' ') + msg);
        });
    }
    ~LogCapture()
    {
        // The old handler goes back first; clearing the pointer before that would let a message
        // reach the lambda with a null list.
        qInstallMessageHandler(previous);
        lines = nullptr;
    }
};
QStringList *LogCapture::lines = nullptr;

} // namespace

class TstStoreBlock : public QObject
{
    Q_OBJECT
private slots:
    void writtenBytes_data()
    {
        QTest::addColumn<int>("fields");
        QTest::addColumn<bool>("littleEndianParent");
        QTest::addColumn<QByteArray>("expected");

        // QDataStream writes a null QByteArray as length FFFFFFFF with nothing after it; an empty
        // but non-null one would give 00000000.
        QTest::newRow("empty block is a null array") << 0 << false << hex("BDEAFFFF FFFFFFFF");
        // qint32 1, then a float that the block widens to 8 bytes.
        QTest::newRow("int and float") << 1 << false
                                       << hex("BDEAFFFF 0000000C 00000001 3FF8000000000000");
        // The parent's byte order frames the block, the body stays big-endian.
        QTest::newRow("little-endian parent") << 1 << true
                                              << hex("FFFFEABD 0C000000 00000001 3FF8000000000000");
        // QString "Ab" (UTF-16 BE) and a bool.
        QTest::newRow("string and bool") << 2 << false
                                         << hex("BDEAFFFF 00000009 00000004 00410062 01");
        // An inner block inside an outer one: the inner one ends first.
        QTest::newRow("nested") << 3 << false
                                << hex("BDEAFFFF 00000010 BDEAFFFF 00000004 00000007 00000002");
    }

    void writtenBytes()
    {
        QFETCH(int, fields);
        QFETCH(bool, littleEndianParent);
        QFETCH(QByteArray, expected);

        QByteArray out;
        {
            QDataStream parent(&out, QIODevice::WriteOnly);
            parent.setVersion(QDataStream::Qt_5_9);
            if (littleEndianParent)
                parent.setByteOrder(QDataStream::LittleEndian);
            // Declared after the parent, so it is destroyed first and can still write its length
            // and body there.
            StoreBlock block(parent, StoreBlock::Write);
            // The marker goes straight to the parent while the fields are held back in the block,
            // so it ends up in front of them.
            StoreBlock::writeMarker(parent);
            if (fields == 1)
                block << qint32(1) << 1.5f;
            else if (fields == 2)
                block << QStringLiteral("Ab") << true;
            else if (fields == 3) {
                {
                    // The outer block acts as the parent here. The braces close the inner block
                    // before the 2 is written, otherwise its bytes would land after that 2.
                    StoreBlock inner(block, StoreBlock::Write);
                    StoreBlock::writeMarker(block);
                    inner << qint32(7);
                }
                block << qint32(2);
            }
            QCOMPARE(out.size(), 4); // only the marker until the block is closed
        }
        QCOMPARE(out.toHex(' '), expected.toHex(' '));
    }

    void reading_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("wrongId");
        QTest::addColumn<int>("consumed");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<bool>("parentOk");

        const QStringList none;
        QTest::newRow("empty block") << hex("BDEAFFFF FFFFFFFF 55") << QByteArray() << false << 8 << none << true;
        QTest::newRow("body, trailing data untouched")
            << hex("BDEAFFFF 00000002 ABCD 55") << hex("ABCD") << false << 10 << none << true;
        // The upper half BDEA matches and the lower half 0001 is not the requested FFFF: that sets
        // the flag and logs a warning, but the body is still returned.
        QTest::newRow("another id is still read")
            << hex("BDEA0001 00000002 ABCD 55") << hex("ABCD") << true << 10
            << QStringList{"warning It is wrong block id"} << true;
        // Both halves differ, so both messages appear, yet the wrong-id flag stays false. Length
        // and body are left unread in the stream.
        QTest::newRow("wrong marker consumes 4 bytes")
            << hex("12345678 00000002 ABCD") << QByteArray() << false << 4
            << QStringList{"critical It is wrong block marker", "warning It is wrong block id"} << true;
        QTest::newRow("wrong marker, right id")
            << hex("1234FFFF 00000002 ABCD") << QByteArray() << false << 4
            << QStringList{"critical It is wrong block marker"} << true;
        // The length promises 16 bytes and 2 are there: the input is used up (4 + 4 + 2), the
        // result is null and the parent's status is no longer Ok.
        QTest::newRow("body cut short") << hex("BDEAFFFF 00000010 ABCD") << QByteArray() << false << 10 << none
                                        << false;
        QTest::newRow("huge length, little data")
            << hex("BDEAFFFF 7FFFFFFF ABCD") << QByteArray() << false << 10 << none << false;
    }

    void reading()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, body);
        QFETCH(bool, wrongId);
        QFETCH(int, consumed);
        QFETCH(QStringList, log);
        QFETCH(bool, parentOk);

        QDataStream parent(input);
        parent.setVersion(QDataStream::Qt_5_9);
        // Starts as the opposite of the expected value, so the row fails unless the call sets it.
        bool wrong = !wrongId;
        QByteArray got;
        QStringList logged;
        {
            LogCapture capture;
            got = StoreBlock::readStoreBlock(parent, 0xFFFF, wrong);
            logged = capture.captured;
        }
        QCOMPARE(got, body);
        // QByteArray's == treats null and empty as equal, so nullness is compared separately.
        QCOMPARE(got.isNull(), body.isNull());
        QCOMPARE(wrong, wrongId);
        QCOMPARE(int(parent.device()->pos()), consumed);
        QCOMPARE(logged, log);
        QCOMPARE(parent.status() == QDataStream::Ok, parentOk);
    }

    void readerSkipsFieldsItDoesNotKnow()
    {
        // A newer writer appended a field; the old reader reads one and the
        // enclosing record continues right after the block.
        QByteArray data;
        {
            QDataStream out(&data, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            {
                StoreBlock block(out, StoreBlock::Write);
                StoreBlock::writeMarker(out);
                block << QStringLiteral("known") << qint32(99) << 2.5;
            }
            out << qint32(0x1234);
        }
        QDataStream in(data);
        in.setVersion(QDataStream::Qt_5_9);
        QString known;
        {
            StoreBlock block(in, StoreBlock::Read, 131840);
            // The version is the number given to the constructor; the writer above stored none.
            QCOMPARE(block.version(), quint32(131840));
            QVERIFY(!block.wrongId());
            block >> known;
            // The integer and the double are still unread, and closing the block must not leave
            // them in the way of the parent.
            QVERIFY(!block.atEnd());
        }
        QCOMPARE(known, QStringLiteral("known"));
        qint32 after = 0;
        in >> after;
        QCOMPARE(after, qint32(0x1234));
        QVERIFY(in.atEnd());
    }

    void emptyBodyReadsDefaults()
    {
        // A wrong marker leaves an empty body: fields read as zero, no crash.
        QByteArray data = hex("00000000 00000001");
        QDataStream in(data);
        // Announced before the block is built, since its constructor logs them; Qt Test fails the
        // test if an announced message never comes.
        QTest::ignoreMessage(QtCriticalMsg, "It is wrong block marker");
        QTest::ignoreMessage(QtWarningMsg, "It is wrong block id");
        StoreBlock block(in, StoreBlock::Read, 131840);
        // A non-zero start shows that the failed read really overwrites the value.
        qint32 v = 5;
        block >> v;
        QCOMPARE(v, qint32(0));
        QCOMPARE(block.status(), QDataStream::ReadPastEnd);
        // Reads 1 because the bad marker took 4 bytes from the parent and the second word was not
        // consumed as a length.
        qint32 next = 0;
        in >> next;
        QCOMPARE(next, qint32(1));
    }

    void peekDoesNotConsume_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("framed");
        QTest::newRow("marker") << hex("BDEAFFFF 00000000") << true;
        QTest::newRow("two bytes left") << hex("BDEA") << true;
        QTest::newRow("one byte left") << hex("BD") << false;
        QTest::newRow("nothing left") << QByteArray() << false;
        // The peek looks at the start alone: BDEA further on does not count.
        QTest::newRow("unframed record") << hex("00000003 BDEA") << false;
        QTest::newRow("half a marker") << hex("BDEB") << false;
    }

    void peekDoesNotConsume()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, framed);
        QDataStream in(input);
        QCOMPARE(StoreBlock::peekStoreBlockMarker(in), framed);
        QCOMPARE(in.device()->pos(), qint64(0));
        // A second peek gives the same answer, as the first one left the position at 0.
        QCOMPARE(StoreBlock::peekStoreBlockMarker(in), framed);
    }
};

KORBO_TEST_GUILESS_MAIN(TstStoreBlock)
#include "tst_storeblock.moc"
