/*
 * Checks that a VectorMask converts its points between slice-relative and absolute coordinates,
 * and that storing, restoring and copying keep points and settings intact. The element host is
 * installed before and removed after each test, and each mask works through the slice it was
 * given, which is declared first and so outlives it.
 */
#include "model/BezierBasis.h"
#include "model/ElementHost.h"
#include "model/MapPrimitive.h"
#include "model/VectorMask.h"
#include "tests/support/PlainElementHost.h"
#include "tests/support/TestMain.h"

#include <QLineF>

namespace {

VectorFigureNode corner(double x, double y)
{
    VectorFigureNode n;
    n.point = {x, y};
    return n;
}

QByteArray record(const VectorMask &mask)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    mask.store(out);
    return bytes;
}

// An absolute tolerance also works for coordinates at zero, where a relative one would shrink to
// nothing.
bool near(QPointF a, QPointF b)
{
    return QLineF(a, b).length() < 1e-9;
}

} // namespace

class TstVectorMask : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { BezierBasis::initBezierBasisTable(); }
    void init() { ElementHost::install(nullptr, &m_host); }
    void cleanup() { ElementHost::uninstall(nullptr, &m_host); }

    void absoluteMaskIsStoredSliceRelative()
    {
        MapPrimitive slice(nullptr, 4);
        slice.setOutputCornerPoints({0.5, 1}, {1, 1}, {1, 0.5}, {0.5, 0.5});
        VectorMask mask(&slice, VectorMask::OutputSide);
        mask.appendNode(corner(0, 0));
        mask.appendNode(corner(1, 1));
        mask.absoluteCoordinates.setBoolValue(true);
        // Switching the flag converts the existing points at once. The slice covers 0.5 to 1 on
        // both axes, so (0, 0) becomes (0.5, 0.5) while (1, 1) stays put.
        QVERIFY(near(mask.nodes[0].point, {0.5, 0.5}));
        QVERIFY(near(mask.nodes[1].point, {1, 1}));
        QVERIFY(near(mask[1], {1, 1}));

        const QByteArray bytes = record(mask);
        QVERIFY(near(mask.nodes[0].point, {0.5, 0.5})); // storing leaves the mask alone
        // The stored node 1 is the slice-relative (1, 1): x at bytes 12.., y at 20..
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_9);
        // The record starts with the node list, so a plain figure can read it and shows the stored
        // numbers without any conversion.
        VectorFigure stored;
        stored.readNodes(in);
        QVERIFY(near(stored.nodes[1].point, {1, 1}));
        QVERIFY(near(stored.nodes[0].point, {0, 0}));

        MapPrimitive same(nullptr, 4);
        same.setOutputCornerPoints({0.5, 1}, {1, 1}, {1, 0.5}, {0.5, 0.5});
        VectorMask back(&same, VectorMask::OutputSide);
        back.absoluteCoordinates.setBoolValue(true); // already on before restoring
        QDataStream again(bytes);
        again.setVersion(QDataStream::Qt_5_9);
        // The points must be converted exactly once although the flag does not change: skipping it
        // would leave node 0 at (0, 0), doing it twice would give 0.5 + 0.5 * 0.5 = 0.75.
        back.restore(again, 0x20300);
        QVERIFY(back.absoluteCoordinates.toBool());
        QVERIFY(near(back.nodes[0].point, {0.5, 0.5}));
        QVERIFY(near(back.nodes[1].point, {1, 1}));
    }

    void oldRecordsCarryEdgeSmooth()
    {
        MapPrimitive slice(nullptr, 4);
        VectorMask mask(&slice, VectorMask::InputSide);
        mask.appendNode(corner(0.2, 0.2));
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_9);
            // Built by hand in the order restore reads it for 0x20200: nodes, invert, edge smooth.
            // It carries no coordinate flag, so the mask has to stay relative.
            mask.writeNodes(out);
            out << QVariant(true) << QVariant(0.75);
        }
        VectorMask back(&slice, VectorMask::InputSide);
        QDataStream in(bytes);
        in.setVersion(QDataStream::Qt_5_9);
        back.restore(in, 0x20200);
        QVERIFY(back.invert.toBool());
        QCOMPARE(back.edgeSmooth.toDouble(), 0.75);
        QVERIFY(!back.absoluteCoordinates.toBool());
        QCOMPARE(back.nodes.size(), 1);
    }

    void copiesKeepSettings()
    {
        MapPrimitive slice(nullptr, 4);
        VectorMask mask(&slice, VectorMask::InputSide);
        mask.appendNode(corner(0.1, 0.2));
        mask.invert.setBoolValue(true);
        VectorMask copy(mask);
        QVERIFY(copy.invert.toBool());
        QCOMPARE(copy.side(), int(VectorMask::InputSide));
        QCOMPARE(copy.nodes.size(), 1);
        PolygonRecord r;
        // polygoniseMask takes no invert argument; the record's flag comes from the copied
        // setting.
        copy.polygoniseMask(r, 32);
        QCOMPARE(r.inverted, quint8(1));
        copy.absoluteCoordinates.setBoolValue(true); // the copy converts through its owner
        // The copy owns its nodes, so converting them leaves the source's point untouched.
        QCOMPARE(mask.nodes[0].point, QPointF(0.1, 0.2));
    }

private:
    PlainElementHost m_host;
};

KORBO_TEST_GUILESS_MAIN(TstVectorMask)
#include "tst_vectormask.moc"
