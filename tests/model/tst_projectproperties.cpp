/*
 * Checks the byte form that ProjectProperties writes and reads, and the defaults its accessors
 * give. The expected streams come from the small helpers, so writer and reader are each held to
 * fixed bytes and not just to one another. restore is told a version: with 131840 (0x20300) it
 * reads a framed block of groups, with 0x20201 or 0x20204 the older flat map of named byte arrays.
 * In both forms it replaces what the object held, and a failed restore leaves one empty common
 * group, the one under the null id.
 */
#include "model/ProjectProperties.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/TestMain.h"

#include <QBuffer>
#include <QDataStream>
#include <QSignalSpy>

namespace {

const QUuid NodeA(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
const QUuid NodeB(QStringLiteral("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}"));

// Big-endian words and Qt stream forms written out by hand, independent of
// the code under test.
QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    // The shifts are 24, 16, 8 and 0, so the high byte comes first: 1000000 (0x000F4240) gives 00
    // 0F 42 40.
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

// The length word counts bytes, two per UTF-16 unit: "K" becomes 00 00 00 02 00 4B. An empty
// string gets length 0 here, while QDataStream writes 0xFFFFFFFF for a null one.
QByteArray qstr(const QString &s)
{
    QByteArray b = u32(quint32(s.size() * 2));
    for (QChar c : s)
        b += char(c.unicode() >> 8), b += char(c.unicode() & 0xFF);
    return b;
}

QByteArray uuidBytes(const QUuid &id)
{
    return id.toRfc4122();
}

// The length word is taken from the real body, so a test can put a false count inside the body and
// still have a frame that can be skipped whole.
QByteArray framed(const QByteArray &body)
{
    return hex("BDEAFFFF") + u32(quint32(body.size())) + body;
}

// The stream version is pinned here and in restoreBytes, because QDataStream's forms for some
// types change between Qt versions and the compared bytes would change with them.
QByteArray storeBytes(const ProjectProperties &props)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    props.store(out);
    return bytes;
}

// Restores from bytes followed by a sentinel word; reports whether the reader
// stopped exactly before the sentinel.
bool restoreBytes(ProjectProperties &props, const QByteArray &bytes, quint32 version, bool *endedExactly = nullptr)
{
    QByteArray all = bytes + hex("CAFEF00D");
    QDataStream in(all);
    in.setVersion(QDataStream::Qt_5_9);
    const bool ok = props.restore(in, version);
    // The word starts at 0, so a reader that stopped early, late or at the very end shows up as a
    // mismatch. The check is made after a failed restore too, since a refused block with an intact
    // frame must still be stepped over.
    if (endedExactly) {
        quint32 sentinel = 0;
        in >> sentinel;
        *endedExactly = sentinel == 0xCAFEF00D;
    }
    return ok;
}

// No two edits touch the same key of the same group, so running the list backwards must end in
// equal content. NETWORK_NAME is set both in the common group and under NodeA, which shows that
// groups keep their keys apart.
void fill(ProjectProperties &props, bool reversed)
{
    // The same content reached through two edit histories.
    QList<std::function<void()>> edits = {
        [&] { props.setValue(QStringLiteral("GVOL"), QVariant(0.75f)); },
        [&] { props.setValue(QStringLiteral("GOPCTY"), QVariant(1.0f)); },
        [&] { props.setValue(QStringLiteral("UUID"), QVariant::fromValue(NodeB)); },
        [&] { props.setValue(QStringLiteral("OSCINPUTPORT"), 7555); },
        [&] { props.setValue(QStringLiteral("NETWORK_NAME"), QStringLiteral("stage left")); },
        [&] { props.setValue(QStringLiteral("NETWORK_MASTER"), true); },
        [&] { props.setData(QStringLiteral("SNAPSHOTS"), QByteArray("\x00\x01\x02", 3)); },
        [&] { props.setData(QStringLiteral("KEYSMAP"), QByteArray("keys")); },
        [&] { props.setData(QStringLiteral("MIDISETS"), QByteArray()); },
        [&] { props.group(NodeA).values.insert(QStringLiteral("NETWORK_NAME"), QStringLiteral("node A")); },
        [&] { props.group(NodeB).datas.insert(QStringLiteral("DISP"), QByteArray("display")); },
        [&] { props.setValue(QStringLiteral("LIST"), QVariantList{ 1, QStringLiteral("two"), QVariantMap{ { "x", 3.5 } } }); },
    };
    if (reversed)
        std::reverse(edits.begin(), edits.end());
    for (auto &edit : edits)
        edit();
}

// The old form has no marker and no frame: a count, then for each entry its name and a
// length-prefixed payload. One entry "K" with payload "d" gives 00000001, 00000002 004B, 00000001
// 64.
QByteArray oldFlatMap(const QList<QPair<QString, QByteArray>> &entries)
{
    QByteArray b = u32(quint32(entries.size()));
    for (const auto &e : entries)
        b += qstr(e.first) + u32(quint32(e.second.size())) + e.second;
    return b;
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot ending in _data with the one of the
// same name, which then runs once per row.
class TstProjectProperties : public QObject
{
    Q_OBJECT
private slots:
    void freshHoldsOnlyTheCommonGroupAndStoresIt()
    {
        // The 32 zero bytes below are two ids of 16 bytes, so the body is 4 + 32 + 4 + 4 = 44
        // bytes long and the frame's length word is 44.
        ProjectProperties props;
        QCOMPARE(props.groups().size(), 1);
        QVERIFY(props.findGroup(QUuid()));
        QVERIFY(props.common().values.isEmpty());
        QVERIFY(props.common().datas.isEmpty());
        // N = 1, the null key, the null id, no values, no datas.
        const QByteArray body = u32(1) + QByteArray(32, '\0') + u32(0) + u32(0);
        QCOMPARE(storeBytes(props), framed(body));
    }

    void storedBytesOfOneValueAndOneData()
    {
        ProjectProperties props;
        props.setValue(QStringLiteral("CURDST"), 3);
        props.setData(QStringLiteral("DISP"), QByteArray("ab"));
        // A value is its name and a QVariant in stream form: type word 2 for int, a null flag of
        // 00, then the number 3. A data entry is its name and a plain length-prefixed byte array,
        // with no type word.
        const QByteArray body = u32(1) + QByteArray(32, '\0')
                + u32(1) + qstr(QStringLiteral("CURDST")) + u32(2) + hex("00") + u32(3)
                + u32(1) + qstr(QStringLiteral("DISP")) + u32(2) + QByteArray("ab");
        QCOMPARE(storeBytes(props), framed(body));
    }

    void roundTripKeepsEverythingAndTheBytes()
    {
        ProjectProperties first;
        fill(first, false);
        const QByteArray bytes = storeBytes(first);

        ProjectProperties second;
        // Present before the restore, so that a reader which merged into the old table would be
        // caught below.
        second.setValue(QStringLiteral("STALE"), 1);
        QSignalSpy restored(&second, &ProjectProperties::afterRestore);
        bool exact = false;
        QVERIFY(restoreBytes(second, bytes, 131840, &exact));
        QVERIFY(exact);
        QCOMPARE(restored.count(), 1);
        QCOMPARE(second.groups(), first.groups());
        QVERIFY(!second.containsValue(QStringLiteral("STALE")));
        // toFloat would succeed on a double as well, so the type is checked by itself; a changed
        // type would also change the bytes stored again.
        QCOMPARE(second.value(QStringLiteral("GVOL")).userType(), int(QMetaType::Float));
        QCOMPARE(second.value(QStringLiteral("GVOL")).toFloat(), 0.75f);
        QCOMPARE(second.groupUuidValue(QUuid(), QStringLiteral("UUID")), NodeB);
        QCOMPARE(second.findGroup(NodeA)->values.value(QStringLiteral("NETWORK_NAME")).toString(),
                 QStringLiteral("node A"));
        QCOMPARE(storeBytes(second), bytes);

        // The bytes follow the content, not the order in which it was made.
        ProjectProperties third;
        fill(third, true);
        QCOMPARE(storeBytes(third), bytes);
    }

    void accessorsAndDefaults()
    {
        ProjectProperties props;
        props.setValue(QStringLiteral("OSCINPUTPORT"), QStringLiteral("8000"));
        props.setValue(QStringLiteral("WORD"), QStringLiteral("abc"));
        props.setValue(QStringLiteral("NETWORK_ENABLE"), true);
        // The fallback is for absent names. A stored "8000" is converted and wins over 7555, while
        // a stored "abc", which cannot be converted, gives 0 and not the fallback 5.
        QCOMPARE(props.intValue(QStringLiteral("OSCINPUTPORT"), 7555), 8000);
        QCOMPARE(props.intValue(QStringLiteral("WORD"), 5), 0);
        QCOMPARE(props.intValue(QStringLiteral("ABSENT"), 5), 5);
        QCOMPARE(props.boolValue(QStringLiteral("NETWORK_ENABLE")), true);
        QCOMPARE(props.boolValue(QStringLiteral("ABSENT"), true), true);
        QCOMPARE(props.stringValue(QStringLiteral("ABSENT"), QStringLiteral("host")), QStringLiteral("host"));
        QVERIFY(props.data(QStringLiteral("ABSENT")).isEmpty());

        QVERIFY(!props.findGroup(NodeA));
        QCOMPARE(props.groupBoolValue(NodeA, QStringLiteral("X"), true), true);
        QCOMPARE(props.groupUuidValue(NodeA, QStringLiteral("X"), NodeB), NodeB);
        QVERIFY(!props.findGroup(NodeA)); // readers of values insert nothing
        QVERIFY(props.groupData(NodeA, QStringLiteral("X")).isEmpty());
        QVERIFY(props.findGroup(NodeA)); // groupData does
        // A group made on demand must carry its id as well as sit under it, because the stored
        // form holds both the key and the id.
        QCOMPARE(props.findGroup(NodeA)->id, NodeA);

        props.reset();
        QCOMPARE(props.groups().size(), 1);
        QVERIFY(props.common().values.isEmpty());

        // Replacing the whole table with an empty one must still leave a common group.
        PropertyGroupTable empty;
        props.setGroups(empty);
        QVERIFY(props.findGroup(QUuid()));
    }

    void blockWithoutCommonGroupStillLeavesOne()
    {
        // The block's single group is NodeA's, so a size of 2 after the restore means that the
        // reader added the common group itself.
        const QByteArray body = u32(1) + uuidBytes(NodeA) + uuidBytes(NodeA) + u32(0) + u32(0);
        ProjectProperties props;
        QVERIFY(restoreBytes(props, framed(body), 131840));
        QCOMPARE(props.groups().size(), 2);
        QVERIFY(props.findGroup(QUuid()));
        QVERIFY(props.findGroup(NodeA));
    }

    void firstOfTwoEqualKeysWins()
    {
        // Both groups have NodeA as key and id and differ in the string alone. Type word 10 is a
        // QString; the closing zero word is the count of datas.
        auto group = [](const QString &name) {
            return uuidBytes(NodeA) + uuidBytes(NodeA)
                    + u32(1) + qstr(QStringLiteral("NETWORK_NAME")) + u32(10) + hex("00") + qstr(name) + u32(0);
        };
        ProjectProperties props;
        // A reader that let each group overwrite an earlier one under the same key would end with
        // "second".
        QVERIFY(restoreBytes(props, framed(u32(2) + group("first") + group("second")), 131840));
        QCOMPARE(props.findGroup(NodeA)->values.value(QStringLiteral("NETWORK_NAME")).toString(), QStringLiteral("first"));
    }

    void damagedBlocksDropTheTable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("consumedWhole");
        QTest::addColumn<bool>("accepted"); // the block read whole: the body is not refused
        // Ends just before the count of values, so a row can go on with whatever count or value it
        // wants to damage.
        const QByteArray commonHead = u32(1) + QByteArray(32, '\0');
        const QByteArray key = qstr(QStringLiteral("K"));

        // Without the marker there is no frame length to go by, so this row makes no demand on
        // where the reader stops.
        QTest::newRow("wrong marker") << (hex("12345678") + u32(0)) << false << false;
        // 0xFFFFFFFF is the length QDataStream writes for a null byte array, so nothing follows
        // the header.
        QTest::newRow("empty body") << hex("BDEAFFFF FFFFFFFF") << true << false;
        QTest::newRow("group count past the end") << framed(u32(0x7FFFFFFF) + QByteArray(40, '\0')) << true << false;
        // 20 bytes hold the group count and the 16-byte key; the id is cut off.
        QTest::newRow("truncated group") << framed(commonHead.left(20)) << true << false;
        QTest::newRow("value count past the end") << framed(commonHead + u32(1000000) + u32(0)) << true << false;
        // A list value claiming two thousand million items.
        QTest::newRow("list count past the end")
                << framed(commonHead + u32(1) + key + u32(9) + hex("00") + u32(0x7FFFFFFF) + u32(0)) << true << false;
        QTest::newRow("string list count past the end")
                << framed(commonHead + u32(1) + key + u32(11) + hex("00") + u32(0x7FFFFFFF) + u32(0)) << true << false;
        // A user type (127 and a type name) that no owner stores.
        QTest::newRow("user type") << framed(commonHead + u32(1) + key + u32(127) + hex("00")
                                             + u32(4) + QByteArray("Foo") + '\0' + u32(0))
                                   << true << true;
        // A hundred lists of one item each around the int 1. The counts are true and the data are
        // all there, so depth alone is the reason for the refusal.
        QByteArray nested;
        for (int i = 0; i < 100; ++i)
            nested += u32(9) + hex("00") + u32(1);
        nested += u32(2) + hex("00") + u32(1);
        QTest::newRow("lists nested a hundred deep") << framed(commonHead + u32(1) + key + nested + u32(0)) << true << false;
        // Strings are made of two-byte units, so 3 bytes cannot be one.
        QTest::newRow("odd string length") << framed(commonHead + u32(1) + u32(3) + QByteArray("abc") + u32(0)) << true << false;
    }

    void damagedBlocksDropTheTable()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, consumedWhole);
        QFETCH(bool, accepted);
        ProjectProperties props;
        // The object starts full, so the empty table checked below is the work of the restore and
        // not of a fresh object.
        fill(props, false);
        QSignalSpy restored(&props, &ProjectProperties::afterRestore);
        bool exact = false;
        // The "user type" row returns true, yet its value is left out, so the table is expected to
        // be empty for accepted and refused rows alike.
        QCOMPARE(restoreBytes(props, bytes, 131840, &exact), accepted);
        QCOMPARE(restored.count(), 1);
        QCOMPARE(props.groups().size(), 1);
        QVERIFY(props.common().values.isEmpty());
        QVERIFY(props.common().datas.isEmpty());
        // A framed block is skipped whole, whatever was wrong inside it.
        if (consumedWhole)
            QVERIFY(exact);
    }

    void oldFlatMapIsCarriedOver()
    {
        QByteArray ptys;
        {
            QDataStream out(&ptys, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            // The old "PTYS" entry is a stream within the stream: a QVariantHash packed into a
            // byte array. OTHER is there to show that not every name in it is taken over.
            QVariantHash map;
            map.insert(QStringLiteral("GVOL"), 0.5);
            map.insert(QStringLiteral("OTHER"), 2);
            out << map;
        }
        const QByteArray bytes = oldFlatMap({
                { QStringLiteral("PTYS"), ptys },
                { QStringLiteral("DISP"), QByteArray("disp-bytes") },
                { QStringLiteral("SLAVEDST"), QByteArray("\x00\x00\x00\x01", 4) },
                { QStringLiteral("CURDST"), QByteArray("\x00\x00\x00\x02", 4) },
                { QStringLiteral("PIXMAP_FPS_LIMIT"), QByteArray("30") },
                { QStringLiteral("UNKNOWN"), QByteArray("dropped") },
        });
        ProjectProperties props;
        props.setValue(QStringLiteral("STALE"), 1);
        // Creates a second group, which must be gone afterwards because the flat map fills the
        // common group alone.
        props.group(NodeA);
        QSignalSpy restored(&props, &ProjectProperties::afterRestore);
        bool exact = false;
        QVERIFY(restoreBytes(props, bytes, 0x20204, &exact));
        QVERIFY(exact);
        QCOMPARE(restored.count(), 1);
        QCOMPARE(props.groups().size(), 1);

        const PropertyGroup &common = props.common();
        QCOMPARE(common.values.value(QStringLiteral("GVOL")).toDouble(), 0.5);
        QVERIFY(!common.values.contains(QStringLiteral("GOPCTY")));
        QVERIFY(!common.values.contains(QStringLiteral("OTHER")));
        QVERIFY(!common.values.contains(QStringLiteral("STALE")));
        QCOMPARE(common.datas.value(QStringLiteral("DISP")), QByteArray("disp-bytes"));
        QCOMPARE(common.datas.value(QStringLiteral("SLAVEDST")), QByteArray("\x00\x00\x00\x01", 4));
        QCOMPARE(common.values.value(QStringLiteral("CURDST")).userType(), int(QMetaType::QByteArray));
        QCOMPARE(props.intValue(QStringLiteral("CURDST"), 9), 0); // raw bytes are no number
        // A byte array is converted as text, so the characters "30" give 30 where the bytes 00 00
        // 00 02 above give 0.
        QCOMPARE(props.intValue(QStringLiteral("PIXMAP_FPS_LIMIT")), 30);
        QVERIFY(!common.datas.contains(QStringLiteral("UNKNOWN")));
        QVERIFY(!common.values.contains(QStringLiteral("UNKNOWN")));
        // Three values (GVOL, CURDST, PIXMAP_FPS_LIMIT) and two datas (DISP, SLAVEDST); a sixth
        // would be a name that slipped through.
        QCOMPARE(common.datas.size() + common.values.size(), 5);
    }

    void oldFlatMapDamaged()
    {
        // Second entry cut short.
        const QByteArray bytes = u32(2) + qstr(QStringLiteral("DISP")) + u32(2) + QByteArray("ab")
                + qstr(QStringLiteral("MDISP")) + u32(100);
        ProjectProperties props;
        props.setValue(QStringLiteral("STALE"), 1);
        QByteArray copy = bytes;
        // Read without the sentinel, so the stream ends right after the length word 100. The whole
        // "DISP" entry before it is dropped as well.
        QDataStream in(copy);
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(!props.restore(in, 0x20201));
        QCOMPARE(props.groups().size(), 1);
        QVERIFY(props.common().values.isEmpty());
        QVERIFY(props.common().datas.isEmpty());

        // A damaged "PTYS" loses only itself.
        ProjectProperties other;
        // The payload claims 0x7FFFFFFF hash entries and holds none, but its own length word of 4
        // is right, so the reader can step over it and reach "DISP".
        QVERIFY(restoreBytes(other, oldFlatMap({ { QStringLiteral("PTYS"), u32(0x7FFFFFFF) },
                                                 { QStringLiteral("DISP"), QByteArray("d") } }),
                             0x20201));
        QCOMPARE(other.data(QStringLiteral("DISP")), QByteArray("d"));
        QVERIFY(other.common().values.isEmpty());
    }
};

// A class with Q_OBJECT in a .cpp needs its generated .moc included after the class, or its
// meta-object code is not built.
KORBO_TEST_GUILESS_MAIN(TstProjectProperties)
#include "tst_projectproperties.moc"
