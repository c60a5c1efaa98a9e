/*
 * Runs chains of stub processors and reads a shared call log to see which passes ran and in what
 * order. One prototype per built-in type id is registered at the start, tests obtain clones of
 * them by name, and the log is emptied before each test so that it describes that test alone.
 * Other tests store chains to bytes or build records by hand and restore them, covering unknown
 * types, wrong value counts and cut-off data. The last ones look at by-passing, at stopping
 * part-way and at a processor that spoils the mesh.
 */
#include "model/Computer.h"
#include "model/ElementHost.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorRegistry.h"
#include "model/ProcessorTypeIds.h"

#include "tests/support/TestMain.h"

#include <QDataStream>

#include <cmath>
#include <memory>

namespace {

QStringList &callLog()
{
    static QStringList log;
    return log;
}

// A processor of the four built-in kinds as far as the chain can tell: type
// id, order and two double parameters. Its mesh pass shifts every grid point.
class StubProcessor : public Processor
{
public:
    // Type id and order are arguments, so one class stands in for all four kinds. The defaults 0.5
    // and "a" are what a parameter keeps when a record holds no value for it.
    StubProcessor(const QString &typeId, int order, double shift = 0.0)
        : Processor(QStringLiteral("stub")), m_shift(shift)
    {
        m_typeId = typeId;
        m_order = order;
        m_parameters << new Parameter(QStringLiteral("Amount"), Parameter::TYPE_DOUBLE, true, 0.5,
                                      [](const QVariant &) {})
                     << new Parameter(QStringLiteral("Label"), Parameter::TYPE_STRING, true,
                                      QStringLiteral("a"), [](const QVariant &) {});
    }

    void processEdges() override { callLog() << QStringLiteral("edges ") + m_typeId; }
    void processSecondPass() override { callLog() << QStringLiteral("second ") + m_typeId; }
    void applyToMesh(QPointF *grid) override
    {
        callLog() << QStringLiteral("mesh ") + m_typeId;
        // Only the first grid point moves. The shift is added rather than assigned, so the shifts
        // of successive processors sum up and show that they work on one grid.
        grid[0] += QPointF(m_shift, 0);
        // Puts a NaN into row 0, column 1, which the range check on the mesh has to catch.
        if (m_poison)
            grid[1] = QPointF(std::nan(""), 0);
    }
    QList<ProcessorHandle> handles(int corner, int) override
    {
        // One handle per processor, whatever the second argument, so the number of handles equals
        // the number of processors asked.
        ProcessorHandle h;
        h.processor = this;
        h.corner = corner;
        return {h};
    }
    Processor *clone() const override
    {
        auto *copy = new StubProcessor(m_typeId, m_order, m_shift);
        copy->copyFrom(this);
        return copy;
    }

    double m_shift;
    bool m_poison = false;
};

// Kept in ascending processing order, index for index with builtInOrders, so a loop over this list
// yields the expected run order.
const QStringList builtInIds{QLatin1String(ProcessorTypeIds::perspectiveCorrector),
                             QLatin1String(ProcessorTypeIds::splineEdges), QLatin1String(ProcessorTypeIds::warp),
                             QLatin1String(ProcessorTypeIds::blend)};
const int builtInOrders[] = {1, 4, 500, 1000};

class TestHost : public ElementHost
{
public:
    int counter = 1;
    int nextElementId() override { return counter++; }
    MapPrimitive *primitiveById(int) const override { return nullptr; }
};

// QDataStream writes its own lengths high byte first, so 18 becomes 00 00 00 12 in hex.
void appendBE32(QByteArray &out, quint32 v)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// Fields inside the raw header blocks have the low byte first, so 16 becomes 10 00 00 00 in hex.
void appendLE32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

} // namespace

class TstProcessorChain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void registryClones();
    void emptyChainLeavesBilinearGrid();
    void restoredChainRunsInOrder();
    void recordBytes();
    void unknownTypeIsRefusedAndSkipped();
    void surplusAndMissingValues();
    void truncatedChainAddsNothing();
    void bypassedSkippedButHandlesKept();
    void applyUntil();
    void invalidProcessorOutputIsCaught();

private:
    TestHost m_host;
};

void TstProcessorChain::initTestCase()
{
    ElementHost::install(nullptr, &m_host);
    // Registered in reverse so that no order can come from registration.
    for (int i = 3; i >= 0; --i)
        registerProcessor(new StubProcessor(builtInIds[i], builtInOrders[i], i + 1));
}

void TstProcessorChain::init()
{
    callLog().clear();
}

void TstProcessorChain::registryClones()
{
    QVERIFY(!createProcessorByName(QStringLiteral("NOSUCH")));
    QVERIFY(!createProcessorByName(QStringLiteral("WARPPROCESSOR"))); // ids are exact
    // The caller owns what it gets here; the last check makes sure that it is a clone and not the
    // shared prototype.
    std::unique_ptr<Processor> p(createProcessorByName(builtInIds[2]));
    QVERIFY(p);
    QCOMPARE(p->typeId(), builtInIds[2]);
    QCOMPARE(p->order(), 500);
    QVERIFY(p.get() != processorRegistry().value(builtInIds[2]));
}

void TstProcessorChain::emptyChainLeavesBilinearGrid()
{
    MapPrimitive item(nullptr, 4);
    QVERIFY(item.updateGeometry());
    QVERIFY(callLog().isEmpty());
    // Column 4 of 16 is x = 0.25 and row 8 of 16 is y = 0.5 on the default unit square.
    QCOMPARE(item.mesh().at(8, 4), QPointF(0.25, 0.5));
}

void TstProcessorChain::restoredChainRunsInOrder()
{
    Computer chain;
    // Added out of order and with values derived from the index, so that both the sorting and the
    // match of values to types can be checked after the read.
    for (int i : {3, 1, 0, 2}) {
        Processor *p = createProcessorByName(builtInIds[i]);
        p->parameters()[0]->setValueQuiet(double(i) / 10);
        p->parameters()[1]->setValueQuiet(QStringLiteral("p%1").arg(i));
        p->byPass()->setBoolValue(true);
        chain.addProcessor(p);
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        chain.storeData(out);
    }
    chain.clear();

    MapPrimitive item(nullptr, 4);
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    item.processors().clear();
    QVERIFY(item.processors().restoreData(in, 0x20300));
    QVERIFY(in.atEnd());
    item.processors().setPrimitive(&item);
    const QList<Processor *> ordered = item.processors().ordered();
    QCOMPARE(ordered.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(ordered[i]->typeId(), builtInIds[i]);
        QCOMPARE(ordered[i]->parameters()[0]->toDouble(), double(i) / 10);
        QCOMPARE(ordered[i]->parameters()[1]->toString(), QStringLiteral("p%1").arg(i));
        QVERIFY(!ordered[i]->isBypassed()); // by-pass is not part of the record
        QCOMPARE(ordered[i]->primitive(), &item);
    }
    QVERIFY(item.updateGeometry());
    QStringList expected;
    // The pass is the outer loop: it goes through the whole chain before the next pass begins,
    // which gives 3 * 4 = 12 entries.
    for (const QString &pass : {QStringLiteral("edges "), QStringLiteral("mesh "), QStringLiteral("second ")})
        for (const QString &id : builtInIds)
            expected << pass + id;
    QCOMPARE(callLog(), expected);
    // Each mesh pass worked on the result of the one before.
    QCOMPARE(item.mesh().at(0, 0), QPointF(1 + 2 + 3 + 4, 0));
}

void TstProcessorChain::recordBytes()
{
    Computer chain;
    chain.addProcessor(createProcessorByName(builtInIds[0]));
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    chain.storeData(out);

    QByteArray expected;
    // The chain header: writeBytes puts a big-endian length before the block, and the block
    // repeats its own size little-endian, followed by the processor count 1.
    appendBE32(expected, 8);
    appendLE32(expected, 8);
    appendLE32(expected, 1);
    // Then, per processor, a 16-byte block with its own size, the number of values (2) and two
    // zero fields, followed by the type id.
    appendBE32(expected, 16);
    appendLE32(expected, 16);
    appendLE32(expected, 2);
    appendLE32(expected, 0);
    appendLE32(expected, 0);
    appendBE32(expected, 18); // "PERSPCORR" in UTF-16
    for (char ch : QByteArray("PERSPCORR")) {
        expected.append('\0');
        expected.append(ch);
    }
    // The expected part is 12 + 20 + 22 = 54 bytes long; the two parameter values behind the type
    // id are not compared.
    QCOMPARE(bytes.left(expected.size()).toHex(), expected.toHex());
    chain.clear();
}

void TstProcessorChain::unknownTypeIsRefusedAndSkipped()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        const char header[8] = {8, 0, 0, 0, 2, 0, 0, 0};
        out.writeBytes(header, 8);
        // The value count 3 lets the reader step over a processor it does not know: it has to
        // consume exactly three variants to find the next block.
        const char unknown[16] = {16, 0, 0, 0, 3, 0, 0, 0};
        out.writeBytes(unknown, 16);
        out << QStringLiteral("FOREIGN") << QVariant(1.5) << QVariant(QStringLiteral("x")) << QVariant(true);
        const char known[16] = {16, 0, 0, 0, 2, 0, 0, 0};
        out.writeBytes(known, 16);
        out << builtInIds[3] << QVariant(0.25) << QVariant(QStringLiteral("kept"));
    }
    Computer chain;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown processor type \"FOREIGN\" refused"));
    QVERIFY(chain.restoreData(in, 0x20300));
    QVERIFY(in.atEnd());
    QCOMPARE(chain.ordered().size(), 1);
    QCOMPARE(chain.processor(builtInIds[3])->parameters()[1]->toString(), QStringLiteral("kept"));
    chain.clear();
}

void TstProcessorChain::surplusAndMissingValues()
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        const char header[8] = {8, 0, 0, 0, 2, 0, 0, 0};
        out.writeBytes(header, 8);
        // Announces three values where the stub has two parameters: the 42 must be read and
        // dropped, or the next block would be read from the wrong place.
        const char three[16] = {16, 0, 0, 0, 3, 0, 0, 0};
        out.writeBytes(three, 16);
        out << builtInIds[0] << QVariant(0.75) << QVariant(QStringLiteral("z")) << QVariant(42);
        // Announces one value, so the second parameter keeps its default "a".
        const char one[16] = {16, 0, 0, 0, 1, 0, 0, 0};
        out.writeBytes(one, 16);
        out << builtInIds[1] << QVariant(0.125);
    }
    Computer chain;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(chain.restoreData(in, 0x20300));
    QVERIFY(in.atEnd());
    QCOMPARE(chain.processor(builtInIds[0])->parameters()[0]->toDouble(), 0.75);
    QCOMPARE(chain.processor(builtInIds[1])->parameters()[0]->toDouble(), 0.125);
    QCOMPARE(chain.processor(builtInIds[1])->parameters()[1]->toString(), QStringLiteral("a"));
    chain.clear();
}

void TstProcessorChain::truncatedChainAddsNothing()
{
    Computer full;
    full.addProcessor(createProcessorByName(builtInIds[0]));
    full.addProcessor(createProcessorByName(builtInIds[1]));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        full.storeData(out);
    }
    full.clear();
    Computer chain;
    // The last value of the second processor loses 3 bytes while the first processor is complete.
    // Still neither may be added, so a failed read leaves no half-filled chain.
    QDataStream in(bytes.left(bytes.size() - 3));
    in.setVersion(QDataStream::Qt_5_9);
    QVERIFY(!chain.restoreData(in, 0x20300));
    QVERIFY(chain.ordered().isEmpty());

    // A header that claims a huge count, with nothing behind it.
    QByteArray lying;
    appendBE32(lying, 8);
    appendLE32(lying, 8);
    // The reader must fail on the first absent block instead of relying on the count of
    // 2147483647.
    appendLE32(lying, 0x7fffffff);
    QDataStream in2(lying);
    QVERIFY(!chain.restoreData(in2, 0x20300));
    QVERIFY(chain.ordered().isEmpty());
}

void TstProcessorChain::bypassedSkippedButHandlesKept()
{
    MapPrimitive item(nullptr, 4);
    Computer &chain = item.processors();
    chain.addProcessor(createProcessorByName(builtInIds[0]));
    chain.addProcessor(createProcessorByName(builtInIds[2]));
    chain.processor(builtInIds[0])->byPass()->setBoolValue(true);
    QVERIFY(item.updateGeometry());
    QCOMPARE(callLog(), QStringList({"edges WARPRROCESSOR", "mesh WARPRROCESSOR", "second WARPRROCESSOR"}));
    const QList<ProcessorHandle> handles = chain.handles(2, 0);
    QCOMPARE(handles.size(), 2);
    QCOMPARE(handles[0].processor, chain.processor(builtInIds[0]));
    QCOMPARE(handles[1].corner, 2);
}

void TstProcessorChain::applyUntil()
{
    Computer chain;
    for (const QString &id : builtInIds)
        chain.addProcessor(createProcessorByName(id));
    std::vector<QPointF> grid(65 * 65);
    // Stops before the given processor, so the warp itself does not run.
    chain.applyToMeshUntil(chain.processor(builtInIds[2]), grid.data());
    QCOMPARE(callLog(), QStringList({"mesh PERSPCORR", "mesh BEZIERROCESSOR"}));
    callLog().clear();
    // Order 3 would fall between the first two processors, but the stop goes by the object itself:
    // one that is not in the chain stops nothing, and all four run.
    StubProcessor stranger(QStringLiteral("X"), 3);
    chain.applyToMeshUntil(&stranger, grid.data());
    QCOMPARE(callLog().size(), 4);
    chain.clear();
}

void TstProcessorChain::invalidProcessorOutputIsCaught()
{
    MapPrimitive item(nullptr, 4);
    auto *bad = static_cast<StubProcessor *>(createProcessorByName(builtInIds[1]));
    bad->m_poison = true;
    item.processors().addProcessor(bad);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("BEZIERROCESSOR left mesh points out of range"));
    // The update reports success although the mesh is marked invalid. The geometry stays dirty,
    // the NaN point is replaced by (1000, 1000), and the second pass of this processor is skipped.
    QVERIFY(item.updateGeometry());
    QVERIFY(item.meshInvalid());
    QVERIFY(item.geometryDirty());
    QCOMPARE(item.mesh().at(0, 1), QPointF(1000, 1000));
    QVERIFY(!callLog().contains(QStringLiteral("second BEZIERROCESSOR")));
}

KORBO_TEST_GUILESS_MAIN(TstProcessorChain)
#include "tst_processorchain.moc"
