/*
 * Exercises the warp operations from the bottom up: rounding bounds to mesh cells, finding the
 * nearest node, storing and reading a record, and finally moving mesh points with point, line and
 * rectangle handles. A test slice starts with its mesh points at their own unit coordinates, so a
 * displacement is the mesh after apply() minus a copy taken before it. The Bezier table is filled
 * once in initTestCase, ahead of the test functions. Some tests skip the slice and call the static
 * block and corner calculations directly on hand-made input.
 */
#include "model/BezierBasis.h"
#include "model/LineWarpOperation.h"
#include "model/MapPrimitive.h"
#include "model/PointWarpOperation.h"
#include "model/RectWarpOperation.h"

#include "tests/support/TestMain.h"

#include <QDataStream>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The mesh buffer is 65 points wide whatever the quality level; coarser levels use only its first
// rows and columns. A node is therefore at row * stride + column: row 8, column 9 is index 529
// even when 17 x 17 nodes are in use.
constexpr int stride = 65;

// A slice over the unit square: its mesh points are their own unit coordinates.
class TestSlice : public MapPrimitive
{
public:
    explicit TestSlice(int quality)
        : MapPrimitive(nullptr, 4)
    {
        // The flag and the quality level must be in place before updateGeometry, which builds the
        // mesh from them: level 0 gives 5 nodes a side, level 1 gives 17.
        m_flags |= SliceFlag;
        setQualityLevel(quality);
        updateGeometry();
    }
};

// Copies the whole buffer, not just the nodes in use, so the copy is indexed exactly like the mesh
// and keeps its values when the mesh is warped later.
std::vector<QPointF> gridCopy(const MapPrimitive &slice)
{
    return std::vector<QPointF>(slice.mesh().grid, slice.mesh().grid + stride * stride);
}

// The tolerance holds per axis. A NaN coordinate fails both comparisons and so never counts as
// near.
bool near(const QPointF &a, const QPointF &b, double eps = 1e-5)
{
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

// k must be below the operation's handle count. Smoothness is left at the value the operation was
// created with.
void setHandle(WarpOperation &op, int k, QPointF from, QPointF to)
{
    WarpHandle *h = op.handles().at(k);
    h->from = from;
    h->to = to;
}

} // namespace

class TstWarpOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { BezierBasis::initBezierBasisTable(); }
    void cellRectRoundsHalfUp_data();
    void cellRectRoundsHalfUp();
    void setCellRectDividesByCells();
    void nearestMeshNode();
    void recordRoundTrip_data();
    void recordRoundTrip();
    void pointWithoutMoveIsIdentity();
    void pointMovesItsNodeInsideRegionOnly();
    void pointOnRegionBorderStillMoves();
    void boundsOutsideUnitSquareAreClamped();
    void lineExampleWeights();
    void lineDegenerateSpansStayFinite();
    void lineMovesBothEnds();
    void rectTranslatesInnerRectangle();
    void degenerateBlockWritesNothing();
};

void TstWarpOperation::cellRectRoundsHalfUp_data()
{
    QTest::addColumn<QRectF>("bounds");
    QTest::addColumn<int>("n");
    QTest::addColumn<QRect>("cells");
    // QRect built from two points includes both, so its right and bottom are the last node
    // indices: 0.75 * 16 gives 12 here, while width() would report 9.
    QTest::newRow("exact") << QRectF(0.25, 0.5, 0.5, 0.25) << 16 << QRect(QPoint(4, 8), QPoint(12, 12));
    QTest::newRow("halves up") << QRectF(0.125, 0.375, 0.25, 0.25) << 4
                               << QRect(QPoint(1, 2), QPoint(2, 3)); // 0.5->1, 1.5->2, 1.5->2, 2.5->3
    QTest::newRow("whole") << QRectF(0, 0, 1, 1) << 64 << QRect(QPoint(0, 0), QPoint(64, 64));
}

void TstWarpOperation::cellRectRoundsHalfUp()
{
    QFETCH(QRectF, bounds);
    QFETCH(int, n);
    QFETCH(QRect, cells);
    PointWarpOperation op;
    op.setBounds(bounds);
    QCOMPARE(op.cellRect(n), cells);
}

void TstWarpOperation::setCellRectDividesByCells()
{
    PointWarpOperation op;
    // Sixteenths are exact in binary (2/16 = 0.125, 6/16 = 0.375), so converting to bounds and
    // back returns the same cells without relying on rounding.
    op.setCellRect(QRect(QPoint(2, 4), QPoint(6, 16)), 16);
    QCOMPARE(op.bounds(), QRectF(QPointF(0.125, 0.25), QPointF(0.375, 1.0)));
    QCOMPARE(op.cellRect(16), QRect(QPoint(2, 4), QPoint(6, 16)));
}

void TstWarpOperation::nearestMeshNode()
{
    TestSlice slice(0); // 5 x 5 nodes, 0.25 apart
    const QPointF *grid = slice.mesh().grid;
    // The leading :: is needed because this test method has the same name and hides the free
    // function. The result is (column, row): node (3, 1) lies at (0.75, 0.25).
    QCOMPARE(::nearestMeshNode(grid, 5, QPointF(0.74, 0.26)), QPoint(3, 1));
    // Exactly between (0,0) and (1,0): the first in scan order wins.
    QCOMPARE(::nearestMeshNode(grid, 5, QPointF(0.125, 0)), QPoint(0, 0));
    // Four nodes are equally far from this point, (1, 1) to (2, 2); the one with the lowest column
    // and row is met first.
    QCOMPARE(::nearestMeshNode(grid, 5, QPointF(0.375, 0.375)), QPoint(1, 1));
    // Only the first n x n nodes are candidates.
    QCOMPARE(::nearestMeshNode(grid, 2, QPointF(1, 1)), QPoint(1, 1));
    // Farther than the start distance from every node.
    QCOMPARE(::nearestMeshNode(grid, 5, QPointF(5000, 5000)), QPoint(0, 0));
}

void TstWarpOperation::recordRoundTrip_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("size");
    // The kind doubles as the number of handles. Bounds take four doubles (32 bytes) and each
    // handle five (40 bytes), so the sizes are 32 + 40, 32 + 80 and 32 + 160.
    QTest::newRow("point") << 1 << 72;
    QTest::newRow("line") << 2 << 112;
    QTest::newRow("rect") << 4 << 192;
}

void TstWarpOperation::recordRoundTrip()
{
    QFETCH(int, kind);
    QFETCH(int, size);
    std::unique_ptr<WarpOperation> op;
    if (kind == 1)
        op.reset(new PointWarpOperation);
    else if (kind == 2)
        op.reset(new LineWarpOperation);
    else
        op.reset(new RectWarpOperation);
    op->setBounds(QRectF(0.1, 0.2, 0.3, 0.4));
    // Each handle gets different values, several outside the unit square, so swapped handles or
    // clamping during store or load would show up.
    for (int k = 0; k < kind; ++k) {
        WarpHandle *h = op->handles().at(k);
        h->from = QPointF(0.1 * k, 0.2 + k);
        h->to = QPointF(-0.5 * k, 1.0 / 3.0 + k);
        h->smoothness = 0.5 + k;
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        op->store(out);
    }
    QCOMPARE(bytes.size(), size);
    QCOMPARE(WarpOperation::recordSize(kind), size);
    // Big-endian 0.1 at offset 0; handle 1's smoothness 1.5 at 64 + 40.
    QCOMPARE(bytes.left(8).toHex(), QByteArray("3fb999999999999a"));
    // Bounds end at byte 32 and handle 0 at 72; handle 1's four coordinates take another 32, which
    // puts its smoothness at 104. A point record ends at 72 and has nothing there.
    if (kind > 1)
        QCOMPARE(bytes.mid(104, 8).toHex(), QByteArray("3ff8000000000000"));

    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    std::unique_ptr<WarpOperation> back;
    if (kind == 1)
        back.reset(new PointWarpOperation(in, 0));
    else if (kind == 2)
        back.reset(new LineWarpOperation(in, 0));
    else
        back.reset(new RectWarpOperation(in, 0));
    // The reader must consume exactly what store() wrote, or the next record in a file would be
    // read from the wrong offset.
    QVERIFY(in.atEnd());
    QCOMPARE(back->bounds(), op->bounds());
    QCOMPARE(back->handles().size(), kind);
    for (int k = 0; k < kind; ++k) {
        QCOMPARE(back->handles().at(k)->from, op->handles().at(k)->from);
        QCOMPARE(back->handles().at(k)->to, op->handles().at(k)->to);
        QCOMPARE(back->handles().at(k)->smoothness, op->handles().at(k)->smoothness);
    }
}

void TstWarpOperation::pointWithoutMoveIsIdentity()
{
    for (int quality : {0, 1, 2}) {
        TestSlice slice(quality);
        const std::vector<QPointF> before = gridCopy(slice);
        PointWarpOperation op;
        op.setBounds(QRectF(0.25, 0.25, 0.5, 0.5));
        setHandle(op, 0, {0.5, 0.5}, {0.5, 0.5});
        op.apply(&slice);
        for (int i = 0; i < stride * stride; ++i)
            QVERIFY2(near(slice.mesh().grid[i], before[i]), qPrintable(QString::number(i)));
    }
}

void TstWarpOperation::pointMovesItsNodeInsideRegionOnly()
{
    TestSlice slice(1); // 17 x 17 nodes
    const std::vector<QPointF> before = gridCopy(slice);
    PointWarpOperation op;
    op.setCellRect(QRect(QPoint(4, 4), QPoint(12, 12)), 16);
    setHandle(op, 0, {0.5, 0.5}, {0.55, 0.45});
    op.apply(&slice);
    const PrimitiveMesh &mesh = slice.mesh();
    QVERIFY(near(mesh.at(8, 8), QPointF(0.55, 0.45)));
    for (int row = 0; row < 17; ++row) {
        for (int column = 0; column < 17; ++column) {
            // The comparisons are strict because the nodes on rows and columns 4 and 12 form the
            // region's border, which has to stay put. Mesh access takes the row first, whereas
            // QPoint holds the column first.
            const bool inside = row > 4 && row < 12 && column > 4 && column < 12;
            const QPointF moved = mesh.at(row, column) - before[row * stride + column];
            if (!inside)
                QVERIFY2(near(moved, {0, 0}), qPrintable(QStringLiteral("%1,%2").arg(column).arg(row)));
        }
    }
    // Neighbours follow part of the way, in the handle's direction.
    const QPointF neighbour = mesh.at(8, 9) - before[8 * stride + 9];
    // The handle moves by (0.05, -0.05), so the node beside it must land strictly between no move
    // and the full move on both axes.
    QVERIFY(neighbour.x() > 0.0 && neighbour.x() < 0.05);
    QVERIFY(neighbour.y() < 0.0 && neighbour.y() > -0.05);
}

void TstWarpOperation::pointOnRegionBorderStillMoves()
{
    TestSlice slice(1);
    PointWarpOperation op;
    // Column 8 is the region's first column, so the handle's node is a border node. It must still
    // follow the handle, while column 7, just outside, keeps its 7/16.
    op.setCellRect(QRect(QPoint(8, 4), QPoint(12, 12)), 16);
    setHandle(op, 0, {0.5, 0.5}, {0.5, 0.6}); // node (8, 8) on the left border
    op.apply(&slice);
    QVERIFY(near(slice.mesh().at(8, 8), QPointF(0.5, 0.6)));
    QVERIFY(near(slice.mesh().at(8, 7), QPointF(7 / 16.0, 0.5)));
}

void TstWarpOperation::boundsOutsideUnitSquareAreClamped()
{
    TestSlice slice(0); // 5 x 5 nodes in use
    QPointF *grid = slice.mesh().grid;
    // Points beyond the nodes in use must keep whatever they hold.
    for (int i = 0; i < stride * stride; ++i) {
        if (i % stride > 4 || i / stride > 4)
            grid[i] = QPointF(-7, -7);
    }
    for (WarpOperation *raw : {static_cast<WarpOperation *>(new PointWarpOperation),
                               static_cast<WarpOperation *>(new RectWarpOperation)}) {
        std::unique_ptr<WarpOperation> op(raw);
        // With 4 cells a side these bounds would run from column -12 to 24 and down to row 152,
        // past even the 65 rows of the buffer. Without clamping, apply() would write outside the
        // mesh.
        op->setBounds(QRectF(-3, -2, 9, 40));
        const QList<WarpHandle *> handles = op->handles();
        // Rectangle handles deliberately out of order and off the square.
        const QPointF from[4] = {{0.5, 0.5}, {2, -1}, {0.25, 0.75}, {-1, 3}};
        // The point operation has one handle and takes only from[0]; the rectangle takes all four.
        // It also works on the mesh the point operation has already changed.
        for (int k = 0; k < handles.size(); ++k) {
            handles[k]->from = from[k];
            handles[k]->to = from[k] + QPointF(0.1, 0.1);
        }
        op->apply(&slice);
    }
    for (int i = 0; i < stride * stride; ++i) {
        if (i % stride > 4 || i / stride > 4)
            QCOMPARE(grid[i], QPointF(-7, -7));
        else
            QVERIFY(std::isfinite(grid[i].x()) && std::isfinite(grid[i].y()));
    }
}

void TstWarpOperation::lineExampleWeights()
{
    const QRect region(QPoint(0, 0), QPoint(64, 64));
    const QPoint a(10, 10), b(20, 30);
    // The displacements lie on separate axes, so the x of a result shows how much came from a and
    // the y how much came from b.
    const QPointF da(1, 0), db(0, 1);
    const auto d = LineWarpOperation::innerCornerDisplacements(region, a, b, da, db);
    // Each weight falls linearly from 1 at the neighbouring node to 0 at the region edge beyond
    // the corner. For the bottom-left corner, a is 20 rows away with 64 - 10 = 54 to the edge, and
    // b is 10 columns away with 20 to the edge. That gives about (0.037, 0.471).
    const double E = 1.0 / 17.0;
    // Bottom-left (10, 30): vertical neighbour top-left (a), horizontal bottom-right (b).
    const QPointF bottomLeft = E * (1.0 - 20.0 / 54.0) * da + (1.0 - E) * (1.0 - 10.0 / 20.0) * db;
    // Top-right (20, 10): vertical neighbour bottom-right (b), horizontal top-left (a).
    const QPointF topRight = E * (1.0 - 20.0 / 30.0) * db + (1.0 - E) * (1.0 - 10.0 / 54.0) * da;
    QVERIFY(near(d[0], bottomLeft, 1e-12));
    QCOMPARE(d[1], db); // bottom-right is b
    QVERIFY(near(d[2], topRight, 1e-12));
    QCOMPARE(d[3], da); // top-left is a

    // Both nodes on one row: every inner corner is one of them.
    const auto flat = LineWarpOperation::innerCornerDisplacements(region, {10, 10}, {30, 10}, da, db);
    // On a single row the bottom and top corners coincide, so both left corners take a's
    // displacement and both right corners take b's.
    QCOMPARE(flat[0], da);
    QCOMPARE(flat[1], db);
    QCOMPARE(flat[2], db);
    QCOMPARE(flat[3], da);
}

void TstWarpOperation::lineDegenerateSpansStayFinite()
{
    // Nodes on the region's left edge and beyond it: the fade distance to
    // that edge is zero; and a segment of one node.
    const QRect region(QPoint(10, 10), QPoint(40, 40));
    const struct
    {
        QPoint a, b;
    } cases[] = {{{0, 20}, {10, 30}}, {{10, 20}, {10, 20}}, {{40, 40}, {30, 10}}};
    // In the first case b sits on column 10, the left edge, and a lies beyond it. The second has
    // both ends on one node. In the third a is on the right and bottom edges, so its distances to
    // them are zero.
    for (const auto &c : cases) {
        const auto d = LineWarpOperation::innerCornerDisplacements(region, c.a, c.b, {1, 2}, {3, 4});
        for (const QPointF &p : d)
            QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
    }
}

void TstWarpOperation::lineMovesBothEnds()
{
    TestSlice slice(1);
    const std::vector<QPointF> before = gridCopy(slice);
    LineWarpOperation op;
    op.setCellRect(QRect(QPoint(0, 0), QPoint(16, 16)), 16);
    // In sixteenths the handles sit at column 4, row 4 and at column 12, row 8; the second is
    // therefore read back as at(8, 12).
    setHandle(op, 0, {0.25, 0.25}, {0.25, 0.3});
    setHandle(op, 1, {0.75, 0.5}, {0.8, 0.5});
    op.apply(&slice);
    const PrimitiveMesh &mesh = slice.mesh();
    QVERIFY(near(mesh.at(4, 4), QPointF(0.25, 0.3)));
    QVERIFY(near(mesh.at(8, 12), QPointF(0.8, 0.5)));
    // The region's border stays.
    for (int i = 0; i <= 16; ++i) {
        QVERIFY(near(mesh.at(0, i), before[i]));
        QVERIFY(near(mesh.at(i, 16), before[i * stride + 16]));
    }
}

void TstWarpOperation::rectTranslatesInnerRectangle()
{
    TestSlice slice(1);
    const std::vector<QPointF> before = gridCopy(slice);
    RectWarpOperation op;
    op.setCellRect(QRect(QPoint(2, 2), QPoint(14, 14)), 16);
    const QPointF shift(0.03, -0.02);
    // Bottom-left, bottom-right, top-right, top-left in grid terms (bottom = larger row).
    const QPointF corners[4] = {{0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}, {0.25, 0.25}};
    for (int k = 0; k < 4; ++k)
        setHandle(op, k, corners[k], corners[k] + shift);
    op.apply(&slice);
    const PrimitiveMesh &mesh = slice.mesh();
    // The corners lie on nodes 4 and 12, so the loop covers the inner rectangle with its border,
    // and every node there must carry the full shift. Rows and columns 2 to 4 and 12 to 14 blend
    // and are not checked.
    for (int row = 4; row <= 12; ++row) {
        for (int column = 4; column <= 12; ++column)
            QVERIFY2(near(mesh.at(row, column), before[row * stride + column] + shift, 1e-4),
                     qPrintable(QStringLiteral("%1,%2").arg(column).arg(row)));
    }
    QVERIFY(near(mesh.at(1, 1), before[stride + 1]));
    QVERIFY(near(mesh.at(15, 8), before[15 * stride + 8]));
}

void TstWarpOperation::degenerateBlockWritesNothing()
{
    std::vector<QPointF> grid(stride * stride, QPointF(0.5, 0.5)); // every corner on one point
    std::vector<QPointF> offsets(stride * stride, QPointF(9, 9));
    // All four corners are on row 0, so the block has no height. The offsets start at (9, 9), and
    // finding that value untouched shows that nothing was written.
    WarpOperation::Block flat{{{0, 0}, {4, 0}, {4, 0}, {0, 0}}, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}};
    WarpOperation::warpBlock(flat, grid.data(), 1.0, offsets.data());
    QCOMPARE(offsets[0], QPointF(9, 9));
    // Height and width but one mesh position for all corners: no division by a zero chord.
    WarpOperation::Block collapsed{{{0, 4}, {4, 4}, {4, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0.1, 0}, {0, 0}}};
    WarpOperation::warpBlock(collapsed, grid.data(), 1.0, offsets.data());
    for (int row = 0; row <= 4; ++row) {
        for (int column = 0; column <= 4; ++column) {
            const QPointF p = offsets[row * stride + column];
            QVERIFY(std::isfinite(p.x()) && std::isfinite(p.y()));
        }
    }
}

KORBO_TEST_GUILESS_MAIN(TstWarpOperation)
#include "tst_warpoperation.moc"
