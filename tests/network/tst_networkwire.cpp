/*
 * Checks the byte-level wire helpers, the reassembly of chunked transfers and the derivation of a
 * machine id, using values built in memory, with no sockets. Datagrams are hand-built from fixed
 * offsets rather than by the code under test, so an encoder and a reader that drift together still
 * fail here. The record tests take raw bytes straight from the structs, which ties their
 * expectations to the struct layout and the host's byte order. No state is shared between tests:
 * each builds its own records or assembly.
 */
#include "network/InputAssembly.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkWire.h"
#include "platform/MachineId.h"
#include "tests/support/TestMain.h"

#include <QtTest/QtTest>

#include <cstring>

using namespace NetworkWire;

// Test data columns go through QVariant, so this vector type has to be known to the meta-type
// system before addColumn and QFETCH can use it. The macro must stand at global scope.
Q_DECLARE_METATYPE(QVector<NetworkWire::ByteRange>)

namespace {

// The result is 44 bytes long whatever headerLength claims, so a row can state a false length or
// append the extra header bytes itself. Fields not passed in stay zero.
QByteArray header(quint32 transferId, quint32 totalSize, quint16 chunkSize, quint16 payloadLength, quint32 chunkIndex,
                  quint16 headerLength = 44)
{
    // Written field by field at the offsets the format names.
    QByteArray h(44, '\0');
    // memcpy stores values in host byte order, and the explicit size keeps the 2-byte fields from
    // spilling into their neighbours.
    auto put = [&h](int offset, const void *value, int size) { std::memcpy(h.data() + offset, value, size_t(size)); };
    const quint32 magic = 0xD6FF344C;
    const quint16 command = 257;
    put(0, &magic, 4);
    put(4, &headerLength, 2);
    put(24, &command, 2);
    put(28, &transferId, 4);
    put(32, &totalSize, 4);
    put(36, &chunkSize, 2);
    put(38, &payloadLength, 2);
    put(40, &chunkIndex, 4);
    return h;
}

QVector<ByteRange> ranges(std::initializer_list<std::pair<quint32, quint32>> list)
{
    QVector<ByteRange> out;
    for (const auto &r : list)
        out.append({r.first, r.second});
    return out;
}

} // namespace

namespace NetworkWire {
// Declared in the namespace of ByteRange so that argument-dependent lookup finds it when QCOMPARE
// compares two QVector<ByteRange>; in the unnamed namespace above, the vector's template code
// would miss it.
bool operator==(const ByteRange &a, const ByteRange &b)
{
    return a.offset == b.offset && a.length == b.length;
}
} // namespace NetworkWire

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestNetworkWire : public QObject
{
    Q_OBJECT
private slots:
    void uuidUsesTheGuidMemoryLayout()
    {
        const QUuid id(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
        quint8 bytes[16];
        writeUuid(bytes, id);
        // The first three groups are stored as little-endian integers, so 00112233 becomes 33 22
        // 11 00, while the last eight bytes keep their written order.
        const QByteArray expected = QByteArray::fromHex("33221100" "5544" "7766" "8899aabbccddeeff");
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(bytes), 16), expected);
        QCOMPARE(readUuid(bytes), id);
    }

    void announceCarriesVersionAndZeroedFields()
    {
        const NetworkAnnounce a = emptyAnnounce();
        const QByteArray raw(reinterpret_cast<const char *>(&a), AnnounceSize);
        QCOMPARE(magicOf(raw), 0x9A5F3B42u);
        const QByteArray version = raw.mid(52, 32);
        const QByteArray text("2.3.0.2790 Vuze (64 bits)");
        QCOMPARE(version.left(text.size()), text);
        // The text fills 25 of the 32 bytes, and the remaining 7 must be zero.
        QCOMPARE(version.mid(text.size()), QByteArray(32 - text.size(), '\0'));
        // No interface, no master: address, hardware address and master id zero.
        QCOMPARE(raw.mid(84, 4), QByteArray(4, '\0'));
        QCOMPARE(raw.mid(176, 8), QByteArray(8, '\0'));
        QCOMPARE(raw.mid(20, 16), QByteArray(16, '\0'));
    }

    void textFieldsStopAtTheirSize()
    {
        char field[64];
        writeText(field, 64, QByteArray(80, 'n'));
        // Of 80 bytes offered to a 64-byte field, 63 are kept, because the last byte is reserved
        // for the terminating zero.
        QCOMPARE(readText(field, 64), QByteArray(63, 'n'));
        QCOMPARE(field[63], '\0');
    }

    void announceReaderNeedsTheWholeRecord()
    {
        const NetworkAnnounce a = emptyAnnounce();
        QByteArray raw(reinterpret_cast<const char *>(&a), AnnounceSize);
        NetworkAnnounce out;
        QVERIFY(readAnnounce(raw, &out));
        // 183 bytes end inside the field that runs from 176 to 183, so even one missing byte
        // refuses the record.
        QVERIFY(!readAnnounce(raw.left(183), &out));
        // The low byte of the magic, 0x42, comes first in memory; changing it alone must be enough
        // for a refusal.
        raw[0] = 0x43;
        QVERIFY(!readAnnounce(raw, &out));
    }

    void sameAnnounceIgnoresMacOnly()
    {
        NetworkAnnounce a = emptyAnnounce();
        NetworkAnnounce b = a;
        b.mac[0] = 7;
        QVERIFY(sameAnnounce(a, b));
        writeText(b.nodeName, 64, "Stage");
        QVERIFY(!sameAnnounce(a, b));
    }

    void messageReader_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("payloadSize");
        const QByteArray p440(440, 'x');
        QTest::newRow("single 440") << header(0, 440, 440, 440, 0) + p440 << true << 440;
        QTest::newRow("single short of its total") << header(0, 440, 440, 440, 0) + p440.left(439) << false << 0;
        QTest::newRow("empty chunked is single") << header(77, 0, 0, 0, 0) << true << 0;
        // Chunk 1 starts at 1 * 440 = 440, and its one byte ends exactly at the total of 441. The
        // next row carries two bytes, ends at 442 and is refused.
        QTest::newRow("chunk in range") << header(77, 441, 440, 1, 1) + QByteArray(1, 'y') << true << 1;
        QTest::newRow("chunk past total") << header(77, 441, 440, 2, 1) + QByteArray(2, 'y') << false << 0;
        // The offset 0xFFFFFFFF * 440 does not fit in 32 bits, so the range check has to hold for
        // such an index too.
        QTest::newRow("chunk index overflow") << header(77, 441, 440, 1, 0xFFFFFFFFu) + QByteArray(1, 'y') << false << 0;
        QTest::newRow("payload beyond datagram") << header(77, 880, 440, 440, 0) + QByteArray(100, 'y') << false << 0;
        QTest::newRow("payload longer than chunk") << header(77, 880, 100, 200, 0) + QByteArray(200, 'y') << false << 0;
        QTest::newRow("zero chunk size") << header(77, 880, 0, 0, 0) << false << 0;
        QTest::newRow("header length too small") << header(0, 1, 1, 1, 0, 40) + "z" << false << 0;
        QTest::newRow("header length past datagram") << header(0, 0, 0, 0, 0, 200) << false << 0;
        // The stated header length decides where the payload begins: with 48, "pad!" counts as
        // header and only "z" is payload.
        QTest::newRow("longer header accepted") << header(0, 1, 1, 1, 0, 48) + "pad!" + "z" << true << 1;
        QTest::newRow("truncated header") << header(0, 0, 0, 0, 0).left(43) << false << 0;
        QByteArray wrongMagic = header(0, 1, 1, 1, 0) + "z";
        wrongMagic[3] = 0;
        QTest::newRow("wrong magic") << wrongMagic << false << 0;
    }

    void messageReader()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, accepted);
        QFETCH(int, payloadSize);
        Message m;
        QCOMPARE(readMessage(datagram, &m), accepted);
        // A refused datagram promises nothing about the message, so the 0 in those rows is not
        // compared.
        if (accepted)
            QCOMPARE(m.payload.size(), payloadSize);
    }

    void replyReaderNeedsTheWholeRecord()
    {
        NetworkReply r{};
        r.magic = ReplyMagic;
        r.length = 100;
        const QByteArray raw(reinterpret_cast<const char *>(&r), ReplySize);
        NetworkReply out;
        QVERIFY(readReply(raw, &out));
        QVERIFY(!readReply(raw.left(99), &out));
    }

    void chunkPlans_data()
    {
        QTest::addColumn<quint32>("size");
        QTest::addColumn<quint32>("packets");
        QTest::addColumn<quint32>("last");
        // An empty transfer still takes one packet, with no payload.
        QTest::newRow("empty") << 0u << 1u << 0u;
        QTest::newRow("one byte") << 1u << 1u << 1u;
        QTest::newRow("441") << 441u << 2u << 1u;
        // An exact multiple ends with a full chunk of 440, not an extra empty one.
        QTest::newRow("880") << 880u << 2u << 440u;
        // 2383 full chunks cover 1048520 bytes, which leaves 56 for packet 2384.
        QTest::newRow("1 MB") << 1048576u << 2384u << 56u;
    }

    void chunkPlans()
    {
        QFETCH(quint32, size);
        QFETCH(quint32, packets);
        QFETCH(quint32, last);
        const ChunkPlan plan = planChunks(size, 440);
        QCOMPARE(plan.packets, packets);
        QCOMPARE(plan.lastLength, last);
    }

    void transferIdMixesClockCommandAndCounter()
    {
        // low: (0x12345678 & 0xFFFF) ^ 257 = 0x5678 ^ 0x0101 = 0x5779
        QCOMPARE(makeTransferId(0x12345678, 257, 3), 0x00035779u);
        // Both halves at their limit: 0xFFFF ^ 0 fills the low 16 bits and the counter the high
        // 16, without disturbing each other.
        QCOMPARE(makeTransferId(0xFFFF, 0, 0xFFFF), 0xFFFFFFFFu);
    }

    void macTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("full") << "00:1a:2B:3c:4D:5e" << QByteArray::fromHex("001a2b3c4d5e");
        QTest::newRow("short") << "aa:bb" << QByteArray::fromHex("aabb00000000");
        // "zz" is dropped without using up a position, so 01 to 06 fill the six bytes and 07 is
        // left over.
        QTest::newRow("bad parts skipped") << "zz:01:02:03:04:05:06:07" << QByteArray::fromHex("010203040506");
        QTest::newRow("empty") << "" << QByteArray(6, '\0');
    }

    void macTexts()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(parseMacAddress(text), bytes);
    }

    void macTextIsUpperCasePairs()
    {
        QCOMPARE(macText(QByteArray::fromHex("001a2b3c4d5e")), QStringLiteral("00:1A:2B:3C:4D:5E"));
    }

    void wakeOnLanPacket()
    {
        const QByteArray mac = QByteArray::fromHex("001a2b3c4d5e");
        const QByteArray packet = NetworkWire::wakeOnLanPacket(mac);
        // 6 bytes of 0xFF plus 16 copies of the 6-byte address make 102.
        QCOMPARE(packet.size(), 102);
        QCOMPARE(packet.left(6), QByteArray(6, char(0xFF)));
        QCOMPARE(packet.mid(6), mac.repeated(16));
    }

    void slaveDisplayText()
    {
        NetworkSlave slave;
        slave.name = QStringLiteral("Stage");
        QCOMPARE(slave.displayText(), QStringLiteral("Stage(offline)"));
        slave.connected = true;
        QCOMPARE(slave.displayText(), QStringLiteral("Stage"));
    }

    void assemblyMarks_data()
    {
        QTest::addColumn<QVector<ByteRange>>("chunks"); // offset, length received in order
        QTest::addColumn<QVector<ByteRange>>("missing");
        QTest::newRow("in order") << ranges({{0, 440}, {440, 440}}) << ranges({{880, 120}});
        QTest::newRow("gap") << ranges({{0, 440}, {880, 120}}) << ranges({{440, 440}});
        QTest::newRow("all") << ranges({{440, 440}, {0, 440}, {880, 120}}) << ranges({});
        QTest::newRow("inside") << ranges({{100, 10}}) << ranges({{0, 100}, {110, 890}});
        // The third chunk covers 50 to 250, overlapping both earlier ones and closing the gap
        // between them. Received is then 0 to 300, leaving 700 of 1000.
        QTest::newRow("straddling") << ranges({{0, 100}, {200, 100}, {50, 200}}) << ranges({{300, 700}});
        QTest::newRow("repeat") << ranges({{0, 440}, {0, 440}}) << ranges({{440, 560}});
    }

    void assemblyMarks()
    {
        QFETCH(QVector<ByteRange>, chunks);
        QFETCH(QVector<ByteRange>, missing);
        InputAssembly a(9, 257, 1000);
        for (const ByteRange &c : chunks)
            a.markReceived(c.offset, c.length);
        // The limit of 100 is far above the gaps in any row, so the list is not cut short and
        // being empty really means complete.
        QCOMPARE(a.firstMissing(100), missing);
        QCOMPARE(a.complete(), missing.isEmpty());
    }

    void assemblyKeepsBytesReceivedFirst()
    {
        InputAssembly a(9, 257, 8);
        QVERIFY(a.receive(0, "abcd"));
        // The return value tells whether new bytes were stored; a pure repeat gives false and
        // leaves "abcd" in place.
        QVERIFY(!a.receive(0, "WXYZ"));
        // Half new: only the new half is copied.
        QVERIFY(a.receive(2, "QRST"));
        // "QR" falls on the bytes already held and is dropped, "ST" lands at 4 and 5. The explicit
        // length of 8 is needed because the expected bytes contain zeros.
        QCOMPARE(a.data(), QByteArray("abcdST\0\0", 8));
        // Offset 6 plus 7 bytes runs past the size of 8. The chunk is refused whole, not trimmed:
        // the next call can still fill 6 and 7.
        QVERIFY(!a.receive(6, "toolong"));
        QVERIFY(a.receive(6, "uv"));
        QVERIFY(a.complete());
        QCOMPARE(a.takeData(), QByteArray("abcdSTuv"));
    }

    void assemblyListsTheFirstEightGaps()
    {
        InputAssembly a(9, 257, 20 * 440);
        // Only even chunks arrive, so the ten odd ones stay missing as separate gaps. The eighth
        // gap is chunk 15, while missingRangeCount still reports all ten.
        for (quint32 k = 0; k < 20; k += 2)
            a.markReceived(k * 440, 440);
        const QVector<ByteRange> first = a.firstMissing(8);
        QCOMPARE(first.size(), 8);
        QCOMPARE(first.first().offset, 440u);
        QCOMPARE(first.last().offset, 15u * 440u);
        QCOMPARE(a.missingRangeCount(), 10);
    }

    void machineIdIsAnApplicationSpecificHash()
    {
        const QByteArray machine("0123456789abcdef0123456789abcdef");
        const QUuid id = MachineId::deriveApplicationId(machine);
        QVERIFY(!id.isNull());
        QCOMPARE(MachineId::deriveApplicationId(machine), id);
        // The raw machine id does not show through.
        QVERIFY(!id.toRfc4122().toHex().contains("0123456789abcdef"));
        // One changed final digit must give another id, and the same input above must repeat its
        // id.
        QVERIFY(MachineId::deriveApplicationId("0123456789abcdef0123456789abcdee") != id);
        QCOMPARE(id.version(), QUuid::Random);
        // Input that is not hexadecimal yields a null id instead of a hash of the text.
        QVERIFY(MachineId::deriveApplicationId("not hex").isNull());
    }
};

KORBO_TEST_GUILESS_MAIN(TestNetworkWire)
#include "tst_networkwire.moc"
