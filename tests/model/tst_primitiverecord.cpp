/*
 * Writes primitives and groups to their binary record and reads them back, either through the
 * stream constructor, which takes over the stored identity, or through an in-place restore, which
 * leaves id and links alone. A record with a refused corner count or quality must leave the target
 * as it was, and hand-made records of two older layouts must still load. The host and the stub
 * processor type are installed once, before any test builds a primitive or reads a chain.
 */
#include "model/ElementHost.h"
#include "model/GroupPrimitives.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorRegistry.h"

#include "tests/support/TestMain.h"

#include <QDataStream>

#include <memory>

namespace {

class TestHost : public ElementHost
{
public:
    int counter = 1;
    int nextElementId() override { return counter++; }
    MapPrimitive *primitiveById(int) const override { return nullptr; }
};

class StubProcessor : public Processor
{
public:
    explicit StubProcessor(const QString &typeId) : Processor(QStringLiteral("stub"))
    {
        m_typeId = typeId;
        m_order = 4;
        m_parameters << new Parameter(QStringLiteral("Amount"), Parameter::TYPE_DOUBLE, true, 0.5,
                                      [](const QVariant &) {});
    }
    void processEdges() override {}
    void processSecondPass() override {}
    void applyToMesh(QPointF *) override {}
    Processor *clone() const override
    {
        auto *copy = new StubProcessor(m_typeId);
        copy->copyFrom(this);
        return copy;
    }
};

QByteArray storeOf(MapPrimitive &item)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    s.setVersion(QDataStream::Qt_5_9);
    item.store(s);
    return bytes;
}

// Offset of the primitive header's byte count behind an element record.
int primitiveHeaderOffset(const MapPrimitive &item)
{
    // Behind a 4-byte count and 32 header bytes come the name, as 4 bytes of length and 2 per
    // UTF-16 unit, and the linked ids, as 4 bytes of count and 4 per id. A 5-character name
    // without links gives 4 + 32 + 4 + 10 + 4 = 54.
    return 4 + 32 + 4 + item.name().size() * 2 + 4 + 4 * item.linkedIds().size();
}

} // namespace

class TstPrimitiveRecord : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void groupRoundTrip();
    void restoreInPlaceKeepsIdentity();
    void refusedShapes_data();
    void refusedShapes();
    void olderLayoutFlags();

private:
    TestHost m_host;
};

void TstPrimitiveRecord::initTestCase()
{
    ElementHost::install(nullptr, &m_host);
    registerProcessor(new StubProcessor(QStringLiteral("BEZIERROCESSOR")));
}

void TstPrimitiveRecord::groupRoundTrip()
{
    GroupPrimitives group(nullptr);
    group.setParentId(3);
    group.setLinkedIds({5, 6});
    group.setQualityLevel(2);
    group.setRectangleInput(true);
    group.setOutputCornerPoints({0, 2}, {2, 2}, {2, 0}, {-1, 0});
    Processor *p = createProcessorByName(QStringLiteral("BEZIERROCESSOR"));
    p->parameters()[0]->setValueQuiet(0.125);
    group.processors().addProcessor(p);
    const QByteArray bytes = storeOf(group);
    // The record ends with the image-mask count 0.
    QCOMPARE(bytes.right(4), QByteArray(4, '\0'));

    // Asking for the number does not use it up, and neither may reading a record, or groups
    // created later would skip a number.
    const int counterBefore = GroupPrimitives::nextGroupNumber();
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    GroupPrimitives copy(nullptr, in, 0x20300);
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(GroupPrimitives::nextGroupNumber(), counterBefore);
    QCOMPARE(copy.id(), group.id());
    QCOMPARE(copy.name(), group.name());
    QCOMPARE(copy.parentId(), 3);
    QCOMPARE(copy.linkedIds(), QList<int>({5, 6}));
    QCOMPARE(copy.flags(), 0x11u);
    QCOMPARE(copy.quality(), 2);
    QVERIFY(copy.rectangleInput());
    QCOMPARE(copy.outputPolygon(), group.outputPolygon());
    QCOMPARE(copy.inputPolygon(), group.inputPolygon());
    // Corner parameters are x, y pairs in corner order, so index 6 is the x of the fourth corner,
    // set to -1 above.
    QCOMPARE(copy.outputCornerParameters()[6]->toDouble(), -1.0);
    QCOMPARE(copy.processors().ordered().size(), 1);
    QCOMPARE(copy.processors().ordered()[0]->parameters()[0]->toDouble(), 0.125);
    // The restored processor must point at the copy that now holds it, not at the group that wrote
    // the record.
    QCOMPARE(copy.processors().ordered()[0]->primitive(), &copy);
    // Writing the copy again also covers stored fields that have no comparison above.
    QCOMPARE(storeOf(copy), bytes);
}

void TstPrimitiveRecord::restoreInPlaceKeepsIdentity()
{
    MapPrimitive stored(nullptr, 3);
    stored.setLinkedIds({77});
    const QByteArray bytes = storeOf(stored);
    MapPrimitive item(nullptr, 4);
    // One target has corner editors before the read and the other has none, since the parameters
    // are made on first request; the restore must cope with both.
    MapPrimitive unopened(nullptr, 4);
    const int id = item.id();
    QCOMPARE(item.inputCornerParameters().size(), 8); // an editor shows the item
    for (MapPrimitive *target : {&item, &unopened}) {
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(target->restore(in, 0x20300, false));
    }
    QCOMPARE(item.id(), id);
    // Links belong to the target's identity, so the stored link 77 is not taken over.
    QVERIFY(item.linkedIds().isEmpty());
    QCOMPARE(item.cornerCount(), 3);
    QCOMPARE(item.outputPolygon(), stored.outputPolygon());
    // Editors of the dropped corner stay, but cannot reach a missing corner.
    item.inputCornerParameters()[7]->setValue(0.4);
    QCOMPARE(item.inputPolygon().size(), 3);
    // Editors first asked for after the read are made for its three corners.
    QCOMPARE(unopened.inputCornerParameters().size(), 6);
    QCOMPARE(unopened.outputCornerParameters()[5]->toDouble(), stored.outputPolygon()[2].y());
}

void TstPrimitiveRecord::refusedShapes_data()
{
    QTest::addColumn<int>("cornerCount");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("message");
    QTest::newRow("five corners") << 5 << 1 << "corner count 5 refused";
    QTest::newRow("two corners") << 2 << 1 << "corner count 2 refused";
    QTest::newRow("quality 3") << 4 << 3 << "quality 3 refused";
    QTest::newRow("quality -1") << 4 << -1 << "quality -1 refused";
}

void TstPrimitiveRecord::refusedShapes()
{
    QFETCH(int, cornerCount);
    QFETCH(int, quality);
    QFETCH(QString, message);
    MapPrimitive stored(nullptr, 4);
    QByteArray bytes = storeOf(stored);
    // Steps over the byte count; corner count and quality then sit 4 and 8 bytes into the header.
    const int at = primitiveHeaderOffset(stored) + 4;
    for (int i = 0; i < 4; ++i) {
        // Header fields are little-endian, so the lowest byte goes first: 5 becomes 05 00 00 00
        // and -1 becomes ff ff ff ff.
        bytes[at + 4 + i] = char((quint32(cornerCount) >> (8 * i)) & 0xff);
        bytes[at + 8 + i] = char((quint32(quality) >> (8 * i)) & 0xff);
    }
    MapPrimitive item(nullptr, 4);
    item.setOrder(1234);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    // Has to come before the read, and the test fails if the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(message));
    QVERIFY(!item.restore(in, 0x20300, false));
    QVERIFY(in.status() != QDataStream::Ok);
    QCOMPARE(item.order(), 1234); // nothing changed
    QCOMPARE(item.cornerCount(), 4);
    QCOMPARE(item.quality(), 1);
}

void TstPrimitiveRecord::olderLayoutFlags()
{
    for (quint32 version : {0x20100u, 0x20003u}) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        // Little-endian 32-bit fields, led by the block's own size: 42 is the id, and the last
        // one, 90 + 1 * 256 = 346, is the order 0x15a.
        const quint8 header[24] = {24, 0, 0, 0, 42, 0, 0, 0, 0, 0, 1, 0,
                                   0x01, 0x02, 0x01, 0x00, 3, 0, 0, 0, 90, 1, 0, 0};
        out.writeBytes(reinterpret_cast<const char *>(header), 24);
        out << QStringLiteral("  Old  ");
        const QPolygonF triangle({{0, 1}, {1, 1}, {0.5, 0}});
        out << triangle << triangle;
        const char chain[8] = {8, 0, 0, 0, 0, 0, 0, 0};
        out.writeBytes(chain, 8);
        // Parent id and links are present from 0x20100 on; for the older version the reader must
        // not look for them, which the status and atEnd checks below confirm.
        if (version >= 0x20100)
            out << qint32(9) << QList<int>{4} << qint32(0);
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_9);
        MapPrimitive item(nullptr, in, version);
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(in.atEnd());
        QCOMPARE(item.id(), 42);
        QCOMPARE(item.objectType(), 1);
        QCOMPARE(item.order(), 0x15a);
        QCOMPARE(item.name(), QStringLiteral("Old"));
        QCOMPARE(item.cornerCount(), 3);
        QVERIFY(item.isLocked() && item.isRemovable());
        QVERIFY(!item.rectangleInput());
        if (version >= 0x20100) {
            QVERIFY(!item.editableOnInput()); // bit 8 clear
            QVERIFY(item.editableOnOutput()); // bit 9 set
            QCOMPARE(item.parentId(), 9);
            QCOMPARE(item.linkedIds(), QList<int>({4}));
        } else {
            // The same header bytes, with bit 8 clear, give an item editable on both sides here,
            // because bits 8 and 9 do not count in this layout.
            QVERIFY(item.editableOnInput() && item.editableOnOutput());
            QCOMPARE(item.parentId(), -1);
        }
    }
}

KORBO_TEST_GUILESS_MAIN(TstPrimitiveRecord)
#include "tst_primitiverecord.moc"
