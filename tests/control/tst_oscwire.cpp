/*
 * Checks how OSC messages and bundles are turned into datagrams and back again. Table rows feed
 * two of the tests: one compares a packet's bytes with hand-written hex, the other expects a null
 * packet and a given error number. The remaining tests look at what a successful read returns:
 * value types, addresses, packet reuse and the flattening of nested bundles. Small helpers
 * assemble datagrams without the writer, so that a wrong length or bad padding can be put in on
 * purpose. Packets from parse() and parseOSCDatagram() are held in a unique_ptr, while those from
 * read() stay with the reader.
 */
#include "control/OSCBundle.h"
#include "control/OSCMessage.h"
#include "control/OSCReader.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TestMain.h"

#include <functional>
#include <memory>
#include <vector>

// Byte-exact checks of the OSC 1.0 writer and reader. Expected bytes are written
// out by hand from the OSC 1.0 rules, not produced by the code under test.
namespace {

// Builds a message datagram from raw pieces without the writer.
QByteArray raw(std::initializer_list<QByteArray> parts)
{
    QByteArray out;
    for (const QByteArray &p : parts)
        out += p;
    return out;
}

// Puts the 16-byte header (the "#bundle" tag with its nul, then time tag 1) in front of the
// elements and writes each element's size before it, high byte first. An 8-byte message is
// preceded by 00 00 00 08. Elements are neither padded nor checked, so a malformed one goes in
// unchanged.
QByteArray bundleOf(std::initializer_list<QByteArray> elements)
{
    QByteArray out = hex("2362756e646c6500 0000000000000001");
    for (const QByteArray &e : elements) {
        const quint32 n = quint32(e.size());
        out += char(n >> 24);
        out += char(n >> 16);
        out += char(n >> 8);
        out += char(n);
        out += e;
    }
    return out;
}

// Gives a 32-bit big-endian word, used both for element and blob lengths and for int arguments.
// The parameter is signed so that rows can ask for impossible lengths: -4 becomes ff ff ff fc.
QByteArray sizeWord(qint32 n)
{
    const quint32 u = quint32(n);
    QByteArray out;
    out += char(u >> 24);
    out += char(u >> 16);
    out += char(u >> 8);
    out += char(u);
    return out;
}

using PacketFactory = std::function<OSCPacket *()>;

} // namespace

// Lets a QTest column hold the factory. The macro specialises a Qt template, so it has to stand
// outside the unnamed namespace.
Q_DECLARE_METATYPE(PacketFactory)

class TstOscWire : public QObject
{
    Q_OBJECT
private slots:
    // Rows store a factory instead of a packet, so each packet is created only when its row runs
    // and the test function can own and delete it.
    void writtenBytes_data()
    {
        QTest::addColumn<PacketFactory>("make");
        QTest::addColumn<QByteArray>("expected");

        // The tag string is written even without arguments: a lone comma padded to four bytes.
        QTest::newRow("no arguments") << PacketFactory([] { return new OSCMessage("/a"); })
                                      << hex("2f610000 2c000000");
        // An address of exactly four bytes still needs its nul, which costs a whole extra word of
        // zeros.
        QTest::newRow("one int") << PacketFactory([] { return new OSCMessage("/abc", {1}); })
                                 << hex("2f616263 00000000 2c690000 00000001");
        // The comma counts toward the length, so ",iii" fills a word and is followed by four zero
        // bytes as well.
        QTest::newRow("three ints") << PacketFactory([] { return new OSCMessage("/a", {1, 2, -1}); })
                                    << hex("2f610000 2c696969 00000000 00000001 00000002 ffffffff");
        QTest::newRow("string of 4 bytes") << PacketFactory([] { return new OSCMessage("/a", {QString("abcd")}); })
                                           << hex("2f610000 2c730000 61626364 00000000");
        QTest::newRow("string of 3 bytes") << PacketFactory([] { return new OSCMessage("/a", {QString("abc")}); })
                                           << hex("2f610000 2c730000 61626300");
        // Padding follows the encoded length, not the number of characters: this single character
        // takes two bytes, so two nuls complete the word.
        QTest::newRow("utf-8 string") << PacketFactory([] { return new OSCMessage("/a", {QString::fromUtf8("\xc3\xa9")}); })
                                      << hex("2f610000 2c730000 c3a90000");
        // Booleans live in the tag string alone, as T (54) and F (46), and add no data.
        QTest::newRow("bool true, false") << PacketFactory([] { return new OSCMessage("/a", {true, false}); })
                                          << hex("2f610000 2c544600");
        QTest::newRow("float, double") << PacketFactory([] { return new OSCMessage("/a", {0.5f, 0.5}); })
                                       << hex("2f610000 2c666400 3f000000 3fe0000000000000");
        QTest::newRow("int64, char") << PacketFactory([] { return new OSCMessage("/a", {qlonglong(-2), QChar('A')}); })
                                     << hex("2f610000 2c686300 fffffffffffffffe 00000041");
        // The list is wrapped in a QVariant because streaming a bare list into a QList would
        // append its elements one by one. The tags become ",[isT]", six bytes plus two nuls, and
        // the data holds just the 1 and the "x".
        QTest::newRow("list") << PacketFactory([] { return new OSCMessage("/a", QList<QVariant>() << QVariant(QVariantList{1, QString("x"), true})); })
                              << hex("2f610000 2c5b6973 545d0000 00000001 78000000");
        // Values without an OSC form leave neither tag nor data.
        QTest::newRow("byte array and uint skipped")
            << PacketFactory([] { return new OSCMessage("/a", {QByteArray("zz"), 7u, 1, QVariant()}); })
            << hex("2f610000 2c690000 00000001");
        QTest::newRow("addArgument skips null") << PacketFactory([] {
            auto *m = new OSCMessage("/a");
            m->addArgument(QVariant());
            m->addArgument(3);
            return m;
        }) << hex("2f610000 2c690000 00000003");

        QTest::newRow("empty immediate bundle") << PacketFactory([] { return new OSCBundle; })
                                                << hex("2362756e646c6500 00000000 00000001");
        QTest::newRow("bundle of one message") << PacketFactory([] {
            auto *b = new OSCBundle;
            b->addPacket(new OSCMessage("/a"));
            return b;
        }) << hex("2362756e646c6500 00000000 00000001 00000008 2f610000 2c000000");
        QTest::newRow("null time is immediate") << PacketFactory([] {
            auto *b = new OSCBundle;
            b->setTime(QDateTime());
            return b;
        }) << hex("2362756e646c6500 00000000 00000001");
        // Time tags count seconds from 1900, which is 2208988800 (83aa7e80) seconds before the
        // Unix epoch. Adding 1000 (3e8) gives 83aa8268, and the fraction word is zero.
        QTest::newRow("timed bundle") << PacketFactory([] {
            auto *b = new OSCBundle;
            b->setTime(QDateTime::fromSecsSinceEpoch(1000, Qt::UTC));
            return b;
        }) << hex("2362756e646c6500 83aa8268 00000000");
    }

    // Both sides are compared as spaced hex so that a failure prints readable bytes.
    // isSerialised() is checked after toByteArray(), the call that produces the bytes.
    void writtenBytes()
    {
        QFETCH(PacketFactory, make);
        QFETCH(QByteArray, expected);
        std::unique_ptr<OSCPacket> packet(make());
        QCOMPARE(packet->toByteArray().toHex(' '), expected.toHex(' '));
        QVERIFY(packet->isSerialised());
    }

    // Bytes are produced once: a later change of the message is not sent.
    void bytesAreKeptAfterSerialising()
    {
        OSCMessage m("/a");
        const QByteArray first = m.toByteArray();
        m.addArgument(5);
        QCOMPARE(m.toByteArray(), first);
    }

    // The numbers fall into groups: 9 for the datagram's length, 1 for the address, 2 for the type
    // tags, 3 for argument data, 4 for a tag the reader does not take, 8 for the bundle structure.
    // Literals with embedded nuls carry an explicit length, because QByteArray would otherwise
    // stop at the first nul.
    void malformedDatagrams_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<int>("error");

        const QByteArray noTags = hex("2c000000");
        // The only row whose length is not a multiple of four. The empty datagram below passes
        // that rule and fails on its address instead.
        QTest::newRow("7 bytes") << QByteArray("/abcdef", 7) << 9;
        QTest::newRow("empty datagram") << QByteArray() << 1;
        QTest::newRow("address without slash") << raw({QByteArray("abc\0", 4), noTags}) << 1;
        // QByteArray keeps a nul just past its data, so a reader that scanned beyond the given
        // size would wrongly find a terminator here.
        QTest::newRow("address without nul") << QByteArray("/abc") << 1;
        QTest::newRow("address padding not zero") << raw({QByteArray("/a\0x", 4), noTags}) << 1;
        QTest::newRow("no type tags") << QByteArray("/a\0\0", 4) << 2;
        QTest::newRow("type tags without comma") << raw({QByteArray("/a\0\0", 4), QByteArray("i\0\0\0", 4)}) << 2;
        QTest::newRow("type tags without nul") << raw({QByteArray("/a\0\0", 4), QByteArray(",iii")}) << 2;
        QTest::newRow("type tag padding not zero") << raw({QByteArray("/a\0\0", 4), QByteArray(",i\0x", 4), sizeWord(1)}) << 2;
        QTest::newRow("unknown tag m") << raw({QByteArray("/a\0\0", 4), QByteArray(",m\0\0", 4), sizeWord(1)}) << 4;
        // The writer produces c and list tags but the reader refuses them, so the round-trip test
        // further down has neither.
        QTest::newRow("char tag unread") << raw({QByteArray("/a\0\0", 4), QByteArray(",c\0\0", 4), sizeWord(65)}) << 4;
        QTest::newRow("list tag unread") << raw({QByteArray("/a\0\0", 4), QByteArray(",[]\0", 4)}) << 4;
        QTest::newRow("int missing") << raw({QByteArray("/a\0\0", 4), QByteArray(",i\0\0", 4)}) << 3;
        QTest::newRow("double cut") << raw({QByteArray("/a\0\0", 4), QByteArray(",d\0\0", 4), sizeWord(1)}) << 3;
        QTest::newRow("string without nul") << raw({QByteArray("/a\0\0", 4), QByteArray(",s\0\0", 4), QByteArray("abcd")}) << 3;
        QTest::newRow("string padding not zero") << raw({QByteArray("/a\0\0", 4), QByteArray(",s\0\0", 4), QByteArray("ab\0x", 4)}) << 3;
        QTest::newRow("blob without length") << raw({QByteArray("/a\0\0", 4), QByteArray(",b\0\0", 4)}) << 3;
        QTest::newRow("blob negative length") << raw({QByteArray("/a\0\0", 4), QByteArray(",b\0\0", 4), sizeWord(-4)}) << 3;
        QTest::newRow("blob past the end") << raw({QByteArray("/a\0\0", 4), QByteArray(",b\0\0", 4), sizeWord(8), QByteArray("abcd")}) << 3;
        QTest::newRow("data left over") << raw({QByteArray("/a\0\0", 4), QByteArray(",i\0\0", 4), sizeWord(1), sizeWord(2)}) << 3;
        // A header with no element is refused, although these are the very bytes the writer gives
        // for an empty immediate bundle.
        QTest::newRow("bundle of 16 bytes") << hex("2362756e646c6500 0000000000000001") << 8;
        QTest::newRow("bundle tag wrong") << raw({QByteArray("#bundlX\0", 8), hex("0000000000000001 00000000")}) << 8;
        // Six would fit in the eight bytes that follow, so only the multiple-of-four rule can
        // reject it. The next two rows likewise break one rule each: -8 only the sign, 12 only the
        // space left.
        QTest::newRow("element size not multiple of 4")
            << raw({hex("2362756e646c6500 0000000000000001"), sizeWord(6), hex("2f610000 2c000000")}) << 8;
        QTest::newRow("element size negative")
            << raw({hex("2362756e646c6500 0000000000000001"), sizeWord(-8), hex("2f610000 2c000000")}) << 8;
        QTest::newRow("element past the bundle")
            << raw({hex("2362756e646c6500 0000000000000001"), sizeWord(12), hex("2f610000 2c000000")}) << 8;
        // The inner element claims 16 bytes while its own bundle has 8 left. The datagram still
        // has 20 (8, a size word, then 8), so a check against the datagram's end alone would let
        // it through.
        QTest::newRow("nested element past its bundle")
            << bundleOf({raw({hex("2362756e646c6500 0000000000000001"), sizeWord(16), hex("2f610000 2c000000")}),
                         hex("2f610000 2c000000")}) << 8;
        // One bad message discards the whole bundle, including the good message before it, and the
        // error is the message's own 4 rather than 8.
        QTest::newRow("bad message after good one")
            << bundleOf({hex("2f610000 2c000000"), raw({QByteArray("/a\0\0", 4), QByteArray(",m\0\0", 4)})}) << 4;
    }

    void malformedDatagrams()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(int, error);
        OSCReader reader;
        std::unique_ptr<OSCPacket> packet(reader.parse(datagram.constData(), datagram.size()));
        QVERIFY(!packet);
        QCOMPARE(reader.error(), error);
        QVERIFY(!parseOSCDatagram(datagram.constData(), datagram.size()));
    }

    void readArgumentTypes()
    {
        // The tag string is split over three pieces: ",ihfdsbbTF" is ten characters, and two nuls
        // bring it to twelve bytes. T and F have no data, so the last word is the length of the
        // second, empty blob.
        const QByteArray datagram = raw({QByteArray("/in\0", 4), QByteArray(",ihfd", 5), QByteArray("sbbT", 4),
                                         QByteArray("F\0\0", 3), sizeWord(-7), hex("0000000100000002"),
                                         hex("3f000000"), hex("3fd0000000000000"), QByteArray("xy\0\0", 4),
                                         sizeWord(3), QByteArray("abc\0", 4), sizeWord(0)});
        OSCReader reader;
        std::unique_ptr<OSCPacket> packet(reader.parse(datagram.constData(), datagram.size()));
        QVERIFY2(packet, qPrintable(QString::number(reader.error())));
        QVERIFY(!packet->isBundle());
        auto *m = static_cast<OSCMessage *>(packet.get());
        QCOMPARE(m->address(), QString("/in"));
        const QVariantList args = m->arguments();
        // The empty blob is left out altogether.
        QCOMPARE(args.size(), 8);
        // The stored type is checked as well as the value, since toInt() would also convert from
        // other numeric types.
        QCOMPARE(args[0].userType(), int(QMetaType::Int));
        QCOMPARE(args[0].toInt(), -7);
        QCOMPARE(args[1].userType(), int(QMetaType::LongLong));
        QCOMPARE(args[1].toLongLong(), 0x100000002LL);
        QCOMPARE(args[2].userType(), int(QMetaType::Double)); // float widened
        QCOMPARE(args[2].toDouble(), 0.5);
        QCOMPARE(args[3].toDouble(), 0.25);
        QCOMPARE(args[4], QVariant(QString("xy")));
        QCOMPARE(args[5], QVariant(QByteArray("abc")));
        // T is the eighth tag but lands at index 6, because the dropped blob leaves no
        // placeholder.
        QCOMPARE(args[6], QVariant(true));
        QCOMPARE(args[7], QVariant(false));
    }

    void writeThenReadRoundTrip()
    {
        OSCMessage out("/korbo/x", {1, qlonglong(1) << 40, 0.25, 1.5f, QString("four"), QString(""), true, false});
        const QByteArray bytes = out.toByteArray();
        std::unique_ptr<OSCPacket> packet(parseOSCDatagram(bytes.constData(), bytes.size()));
        QVERIFY(packet);
        auto *in = static_cast<OSCMessage *>(packet.get());
        QCOMPARE(in->address(), out.address());
        // The float 1.5f is expected as a double, as the reader widens it. The empty string keeps
        // its place, unlike an empty blob.
        const QVariantList expected{1, qlonglong(1) << 40, 0.25, 1.5, QString("four"), QString(""), true, false};
        QCOMPARE(in->arguments(), expected);
    }

    // The reader shares the strings of addresses it read recently: whatever
    // the order, each message must come back with exactly its own address,
    // including addresses that differ in one byte or in length only, and
    // non-ASCII ones.
    void repeatedAddressesReadBack()
    {
        const QStringList addresses{QStringLiteral("/a/b"), QStringLiteral("/a/c"), QStringLiteral("/a/bb"),
                                    QStringLiteral("/a/b/"), QString::fromUtf8("/caf\xc3\xa9"),
                                    QString::fromUtf8("/cafe"), QStringLiteral("/x")};
        std::vector<QByteArray> datagrams;
        for (const QString &address : addresses)
            datagrams.push_back(OSCMessage(address, {1}).toByteArray());
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < addresses.size(); ++i) {
                // The middle pass runs backwards, so it starts with the address read last (index 6
                // of 7), and the final pass again starts with the one just read. Each address thus
                // meets different predecessors.
                const int k = pass == 1 ? addresses.size() - 1 - i : i;
                std::unique_ptr<OSCPacket> packet(parseOSCDatagram(datagrams[size_t(k)].constData(),
                                                                   datagrams[size_t(k)].size()));
                QVERIFY(packet);
                QCOMPARE(static_cast<OSCMessage *>(packet.get())->address(), addresses[k]);
            }
        }
    }

    // A reader that reuses its packets must hand back each datagram exactly
    // as a fresh reader does, whatever came before it: more or fewer
    // messages, other arguments, a bundle after a message and back, and a
    // malformed datagram in between. The packet's bytes are those of the
    // datagram again (nothing left over from an earlier one).
    void reusedPacketsReadLikeNewOnes()
    {
        auto messageOf = [](const char *address, const QVariantList &args) {
            return OSCMessage(QString::fromLatin1(address), args).toByteArray();
        };
        const std::vector<QByteArray> datagrams{
            bundleOf({messageOf("/a", {1, 0.5, QString("x")}), messageOf("/bb", {}), messageOf("/c", {true})}),
            messageOf("/a", {2}),
            messageOf("/a", {QString("longer text"), 3, 4}),
            bundleOf({messageOf("/d", {5})}),
            QByteArray("/bad", 4),
            messageOf("/e", {}),
            bundleOf({messageOf("/f", {6, 7}), messageOf("/g", {8})}),
            messageOf("/h", {0.25}),
        };
        OSCReader reused;
        // The second pass also covers the step from the last datagram back to the first, with a
        // reader that has already handled every shape.
        for (int pass = 0; pass < 2; ++pass) {
            for (const QByteArray &datagram : datagrams) {
                std::unique_ptr<OSCPacket> fresh(parseOSCDatagram(datagram.constData(), datagram.size()));
                // This packet is not deleted here, and the next read() may reuse it, so all
                // comparisons are made before the loop moves on.
                OSCPacket *packet = reused.read(datagram.constData(), datagram.size());
                QCOMPARE(bool(packet), bool(fresh));
                if (!packet)
                    continue;
                QCOMPARE(packet->isBundle(), fresh->isBundle());
                // Treats a lone message as a list of one. The cast to OSCMessage holds because no
                // bundle in these datagrams contains another bundle.
                auto messagesOf = [](OSCPacket *p) {
                    QVector<OSCPacket *> list{p};
                    if (p->isBundle())
                        list = static_cast<OSCBundle *>(p)->packets();
                    QList<QPair<QString, QVariantList>> out;
                    for (OSCPacket *m : list)
                        out.append({static_cast<OSCMessage *>(m)->address(), static_cast<OSCMessage *>(m)->arguments()});
                    return out;
                };
                QCOMPARE(messagesOf(packet), messagesOf(fresh.get()));
                QCOMPARE(packet->toByteArray(), datagram);
            }
        }
    }

    void nestedBundlesAreFlattened()
    {
        auto *inner = new OSCBundle;
        inner->addPacket(new OSCMessage("/one", {1}));
        inner->addPacket(new OSCMessage("/two", {2}));
        OSCBundle outer;
        outer.setTime(QDateTime::fromSecsSinceEpoch(5000, Qt::UTC));
        outer.addPacket(inner);
        outer.addPacket(new OSCMessage("/three"));
        // An empty element is skipped.
        const QByteArray bytes = outer.toByteArray() + sizeWord(0);
        QByteArray patched = bytes; // the outer bundle simply ends later

        std::unique_ptr<OSCPacket> packet(parseOSCDatagram(patched.constData(), patched.size()));
        QVERIFY(packet);
        QVERIFY(packet->isBundle());
        auto *bundle = static_cast<OSCBundle *>(packet.get());
        // The outer bundle was written with a time of 5000 seconds, yet the packet read back
        // reports the immediate time.
        QCOMPARE(bundle->time(), OSCBundle::immediateTime());
        QCOMPARE(bundle->packets().size(), 3);
        QStringList addresses;
        for (OSCPacket *p : bundle->packets()) {
            QVERIFY(!p->isBundle());
            addresses << static_cast<OSCMessage *>(p)->address();
        }
        // Inner messages take the place of their bundle, so the order is that of the bytes.
        QCOMPARE(addresses, QStringList({"/one", "/two", "/three"}));
    }

    // Nesting depth is bounded only by the datagram's size; a datagram of a
    // megabyte must not exhaust the stack.
    void deepNestingDoesNotRecurse()
    {
        const int levels = 50000;
        const QByteArray header = hex("2362756e646c6500 0000000000000001");
        const QByteArray message = hex("2f610000 2c000000");
        QByteArray bytes;
        // Each level adds 20 bytes, a 16-byte header and a size word, so the total is 1000008. The
        // outermost level announces 8 + 20 * 49999 = 999988 bytes, the innermost 8.
        bytes.reserve(levels * 20 + message.size());
        // Level i from the inside holds an element of 8 + 20 * (i - 1) bytes.
        for (int level = levels; level >= 1; --level)
            bytes += header + sizeWord(message.size() + 20 * (level - 1));
        bytes += message;
        std::unique_ptr<OSCPacket> packet(parseOSCDatagram(bytes.constData(), bytes.size()));
        QVERIFY(packet);
        QCOMPARE(static_cast<OSCBundle *>(packet.get())->packets().size(), 1);
    }
};

KORBO_TEST_GUILESS_MAIN(TstOscWire)
#include "tst_oscwire.moc"
