/*
 * Exercises single items and groups without a project. TestHost stands in as the element host: it
 * hands out ids, finds items by id, holds the sync switch and records change reports. init()
 * installs a fresh host before a test body creates its items, and those items are locals, so they
 * are gone before cleanup() takes the host away. The tests cover the mapping between the unit
 * square and a polygon in both directions, the corner editors that drive the polygons, the meshes
 * built from them, and members placed through their group's quad.
 */
#include "model/ElementHost.h"
#include "model/GroupPrimitives.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"

#include "tests/support/TestMain.h"

#include <QHash>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <cmath>
#include <memory>

namespace {

// Does not own the items it lists. Ids come from the counter, while lookup by id works only for
// items passed to add().
class TestHost : public ElementHost
{
public:
    int counter = 1;
    bool sync = false;
    QHash<int, MapPrimitive *> items;
    // Appended on each report, so an id may occur more than once.
    QList<int> changedIds;

    int nextElementId() override { return counter++; }
    MapPrimitive *primitiveById(int id) const override { return items.value(id); }
    bool syncIOEdit() const override { return sync; }
    void primitiveChanged(int id) override { changedIds.append(id); }
    void add(MapPrimitive *item)
    {
        items.insert(item->id(), item);
        const int id = item->id();
        // The id is copied beforehand, since the item is already being destroyed when the signal
        // arrives. The lambda uses the host, so the host has to outlive every item added to it.
        QObject::connect(item, &Element::deleting, [this, id] { items.remove(id); });
    }
};

bool near(const QPointF &a, const QPointF &b, double eps = 1e-5)
{
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

// Returns null when no name matches, which the tests also use to show that an editor does not
// exist.
Parameter *parameterNamed(const QList<Parameter *> &list, const QString &name)
{
    for (Parameter *p : list) {
        if (p->name() == name)
            return p;
    }
    return nullptr;
}

// Corner order throughout: left top, right top, right bottom, left bottom, with y growing upwards.
// So uv (0, 0) is corner 3 and uv (1, 1) is corner 1.
const QPolygonF unitSquare({{0, 1}, {1, 1}, {1, 0}, {0, 0}});

} // namespace

class TstMapPrimitive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void mappingRoundTrip_data();
    void mappingRoundTrip();
    void randomQuadsRoundTrip();
    void triangleFourthCorner();
    void mirroringFlipsClockwise();
    void rectangleInputMovesPartner();
    void syncIOEditMovesOutput();
    void cornerCount();
    void cornerRangesReachEditorsMadeLater();
    void qualityRange();
    void meshSizes_data();
    void meshSizes();
    void vertexDataFollowsGridAndTexture();
    void farPointInvalidatesMesh();
    void memberUsesGroupQuad();
    void groupNamesAndValidity();

private:
    std::unique_ptr<TestHost> m_host;
};

void TstMapPrimitive::initTestCase()
{
    MapPrimitive::initMeshIndexBuffers(nullptr);
}

void TstMapPrimitive::init()
{
    m_host.reset(new TestHost);
    ElementHost::install(nullptr, m_host.get());
}

void TstMapPrimitive::cleanup()
{
    // Uninstalled before it is deleted, so that no pointer to a dead host stays registered.
    ElementHost::uninstall(nullptr, m_host.get());
    m_host.reset();
}

void TstMapPrimitive::mappingRoundTrip_data()
{
    QTest::addColumn<QPointF>("uv");
    QTest::addColumn<QPointF>("point");
    QTest::newRow("inside") << QPointF(0.25, 0.75) << QPointF(0.25, 0.75);
    QTest::newRow("corner 3") << QPointF(0, 0) << QPointF(0, 0);
    QTest::newRow("corner 1") << QPointF(1, 1) << QPointF(1, 1);
}

void TstMapPrimitive::mappingRoundTrip()
{
    QFETCH(QPointF, uv);
    QFETCH(QPointF, point);
    QVERIFY(near(MapPrimitive::toArea(uv, unitSquare), point));
    // The static form has no item to ask for the orientation, so it is passed in; true stands for
    // clockwise.
    QVERIFY(near(MapPrimitive::fromArea(point, unitSquare, true), uv));
}

void TstMapPrimitive::randomQuadsRoundTrip()
{
    // A fixed seed repeats the same quads on each run, so the round number printed on failure is
    // enough to reproduce a case.
    QRandomGenerator rng(5);
    MapPrimitive item(nullptr, 4);
    for (int round = 0; round < 200; ++round) {
        // Convex quads: jitter the unit square's corners, sometimes mirrored.
        QPolygonF quad;
        // Each coordinate moves by at most 0.2, which keeps the quad convex. The corner at (0, 0)
        // pushed inwards reaches x + y = 0.4, while the line through its neighbours lies at x + y
        // = 0.6 even when both are moved towards it.
        for (const QPointF &p : unitSquare)
            quad << p + QPointF(rng.generateDouble() * 0.4 - 0.2, rng.generateDouble() * 0.4 - 0.2);
        // Mirroring in x reverses the winding, so odd rounds must come out as not clockwise.
        if (round % 2)
            for (QPointF &p : quad)
                p.setX(1 - p.x());
        // Has to precede the member fromArea(), which relies on the orientation stored here.
        item.updateOrientation(quad);
        QCOMPARE(item.clockwise(), round % 2 == 0);
        const QPointF uv(rng.generateDouble(), rng.generateDouble());
        const QPointF p = MapPrimitive::toArea(uv, quad);
        QVERIFY2(near(item.fromArea(p, quad), uv, 1e-4), qPrintable(QString::number(round)));
    }
}

void TstMapPrimitive::triangleFourthCorner()
{
    const QPolygonF triangle({{0, 1}, {1, 1}, {0.5, 0}});
    // The missing corner completes a parallelogram: corner 0 + corner 2 - corner 1 is (0 + 0.5 -
    // 1, 1 + 0 - 1) = (-0.5, 0). uv (0, 0) maps there although it lies outside the triangle.
    QVERIFY(near(MapPrimitive::toArea(QPointF(0, 0), triangle), QPointF(-0.5, 0)));
    QVERIFY(near(MapPrimitive::fromArea(QPointF(-0.5, 0), triangle, true), QPointF(0, 0)));
    MapPrimitive item(nullptr, 3);
    QCOMPARE(item.outputPolygon(), triangle);
    QCOMPARE(item.inputCornerParameters().size(), 6);
}

void TstMapPrimitive::mirroringFlipsClockwise()
{
    MapPrimitive item(nullptr, 4);
    item.updateOrientation(item.outputPolygon());
    QVERIFY(item.clockwise());
    QPolygonF mirrored = item.outputPolygon();
    for (QPointF &p : mirrored)
        p.setX(1 - p.x());
    // Only the stored orientation changes; the mirrored points are not written to the item's own
    // polygon.
    item.updateOrientation(mirrored);
    QVERIFY(!item.clockwise());
    // The mirrored quad maps back with the other roots.
    const QPointF p = MapPrimitive::toArea(QPointF(0.3, 0.6), mirrored);
    QVERIFY(near(item.fromArea(p, mirrored), QPointF(0.3, 0.6)));
}

void TstMapPrimitive::rectangleInputMovesPartner()
{
    MapPrimitive item(nullptr, 4);
    item.setRectangleInput(true);
    const QList<Parameter *> &in = item.inputCornerParameters();
    // Corners 1 and 2 share the right edge, so the x of one must carry the other along, in the
    // polygon and in its editor alike. The top edge ties the y of corners 0 and 1 in the same way.
    parameterNamed(in, QStringLiteral("Right top X"))->setValue(0.8);
    QCOMPARE(item.inputPolygon()[1].x(), 0.8);
    QCOMPARE(item.inputPolygon()[2].x(), 0.8);
    QCOMPARE(parameterNamed(in, QStringLiteral("Right bottom X"))->toDouble(), 0.8);
    parameterNamed(in, QStringLiteral("Left top Y"))->setValue(0.9);
    QCOMPARE(item.inputPolygon()[0].y(), 0.9);
    QCOMPARE(item.inputPolygon()[1].y(), 0.9);
    QCOMPARE(item.outputPolygon(), unitSquare);
    QVERIFY(item.geometryDirty());
    QVERIFY(m_host->changedIds.contains(item.id()));

    item.setRectangleInput(false);
    parameterNamed(in, QStringLiteral("Right top X"))->setValue(0.5);
    // With the rectangle rule off, corner 2 keeps the 0.8 it was given earlier while corner 1
    // moves alone.
    QCOMPARE(item.inputPolygon()[2].x(), 0.8);
}

void TstMapPrimitive::syncIOEditMovesOutput()
{
    MapPrimitive item(nullptr, 4);
    parameterNamed(item.inputCornerParameters(), QStringLiteral("Left bottom X"))->setValue(0.2);
    QCOMPARE(item.inputPolygon()[3].x(), 0.2);
    // With sync off, an edit of the input leaves the output corner at 0.
    QCOMPARE(item.outputPolygon()[3].x(), 0.0);

    m_host->sync = true;
    parameterNamed(item.inputCornerParameters(), QStringLiteral("Left bottom Y"))->setValue(0.3);
    QCOMPARE(item.inputPolygon()[3].y(), 0.3);
    QCOMPARE(item.outputPolygon()[3].y(), 0.3);
    QCOMPARE(parameterNamed(item.outputCornerParameters(), QStringLiteral("Left bottom Y"))->toDouble(), 0.3);
    // Sync works in the other direction too: an output edit moves the input corner.
    parameterNamed(item.outputCornerParameters(), QStringLiteral("Right top Y"))->setValue(0.7);
    QCOMPARE(item.inputPolygon()[1].y(), 0.7);
}

void TstMapPrimitive::cornerCount()
{
    MapPrimitive item(nullptr, 4);
    // Kept to compare addresses: asking for the count the item already has succeeds without
    // replacing its editors.
    Parameter *first = item.inputCornerParameters().first();
    QVERIFY(item.setCornerCount(4));
    QCOMPARE(item.inputCornerParameters().first(), first); // unchanged, not rebuilt
    QVERIFY(item.setCornerCount(3));
    QCOMPARE(item.inputCornerParameters().size(), 6);
    // A triangle drops corner 3, the left bottom one, so three corners with two coordinates leave
    // six editors.
    QVERIFY(!parameterNamed(item.outputCornerParameters(), QStringLiteral("Left bottom X")));
    QCOMPARE(item.outputPolygon().size(), 3);

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("corner count 5 refused"));
    QVERIFY(!item.setCornerCount(5));
    QCOMPARE(item.cornerCount(), 3);
    // A refused point count must leave the existing triangle as it was.
    const QPointF points[2] = {{0, 0}, {1, 1}};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("corner count 2 refused"));
    QVERIFY(!item.setOutputPoints(points, 2));
    QCOMPARE(item.outputPolygon().size(), 3);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("corner count 7 refused"));
    // A constructor cannot return a refusal, so an impossible count falls back to four corners
    // after the warning.
    MapPrimitive odd(nullptr, 7);
    QCOMPARE(odd.cornerCount(), 4);
}

void TstMapPrimitive::cornerRangesReachEditorsMadeLater()
{
    // One item shows its editors before the project sets the ranges, the
    // other asks for them only afterwards: both must end up alike.
    MapPrimitive early(nullptr, 4), late(nullptr, 4);
    // Off the edges and different in x and y, so that swapped axes or a lost value would show.
    const QPointF corner(0.25, 0.75);
    for (MapPrimitive *item : {&early, &late})
        item->setOutputPoints(QPolygonF({{0, 1}, corner, {1, 0}, {0, 0}}).constData(), 4);
    // Forces the editors to exist before the ranges are set; the other item gets its editors on
    // first request.
    early.rebuildCornerParameters();
    QCOMPARE(early.outputCornerParameters().size(), 8);
    early.setCornerParameterRanges(QSize(1920, 1080));
    late.setCornerParameterRanges(QSize(1920, 1080));
    for (MapPrimitive *item : {&early, &late}) {
        Parameter *x = parameterNamed(item->outputCornerParameters(), QStringLiteral("Right top X"));
        Parameter *y = parameterNamed(item->outputCornerParameters(), QStringLiteral("Right top Y"));
        QVERIFY(x && y && x->isNormalized() && y->isNormalized());
        QCOMPARE(x->minimum().toInt(), 1);
        QCOMPARE(x->maximum().toInt(), 1920);
        QCOMPARE(y->maximum().toInt(), 1080);
        QCOMPARE(x->toDouble(), 0.25);
        QCOMPARE(x->realValue(), 1 + 0.25 * 1919);
        QCOMPARE(y->realValue(), 1 + 0.75 * 1079);
        // The editor still drives the polygon.
        x->setNormalizedValue(0.5);
        QCOMPARE(item->outputPolygon()[1].x(), 0.5);
    }
}

void TstMapPrimitive::qualityRange()
{
    MapPrimitive item(nullptr, 4);
    QCOMPARE(item.quality(), 1);
    // One step beyond either end of the valid levels 0 to 2. A refused level keeps the old one.
    for (int bad : {-1, 3}) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("quality -?\\d refused"));
        QVERIFY(!item.setQualityLevel(bad));
    }
    QCOMPARE(item.quality(), 1);
    QSignalSpy spy(&item, &MapPrimitive::qualityChanged);
    QVERIFY(item.setQualityLevel(2));
    item.setQuality(false);
    item.setQuality(true);
    // The single signal belongs to the change to level 2; the two setQuality() calls add none.
    QCOMPARE(spy.count(), 1);
}

// With n subdivisions there are (n + 1)^2 vertices of 16 bytes and 2n(n + 1) + 2(n - 1) indices.
// For n = 4 that is 25 * 16 = 400 bytes and 40 + 6 = 46 indices; the other rows follow with n = 16
// and n = 64.
void TstMapPrimitive::meshSizes_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("indices");
    QTest::addColumn<int>("vertexBytes");
    QTest::newRow("low") << 0 << 46 << 400;
    QTest::newRow("medium") << 1 << 574 << 4624;
    QTest::newRow("high") << 2 << 8446 << 67600;
}

void TstMapPrimitive::meshSizes()
{
    QFETCH(int, quality);
    QFETCH(int, indices);
    QFETCH(int, vertexBytes);
    GroupPrimitives group(nullptr);
    QVERIFY(group.setQualityLevel(quality));
    QVERIFY(group.updateGeometry());
    QVERIFY(group.updateAppearance());
    const MeshBufferInfo *info = group.meshBufferInfo();
    QCOMPARE(info->qualityLevel, quality);
    QCOMPARE(info->indexCount, indices);
    QCOMPARE(info->vertexBytes, vertexBytes);
    QCOMPARE(group.vertexData().size(), vertexBytes);

    // The strip: pairs down each row, two repeated indices between rows, and
    // every index inside the vertex array.
    const std::vector<quint32> &strip = MapPrimitive::meshIndices(quality);
    const int n = MapPrimitive::subdivisions(quality);
    QCOMPARE(int(strip.size()), indices);
    QCOMPARE(strip[0], 0u);
    QCOMPARE(strip[1], quint32(n + 1));
    // The two repeated indices form triangles without area, which lets one strip jump to the next
    // row. For n = 4, entry 10 repeats vertex 9, the end of the first row of pairs, and entry 11
    // is vertex 5, where the next begins.
    QCOMPARE(strip[2 * (n + 1)], quint32((n + 1) + n));
    QCOMPARE(strip[2 * (n + 1) + 1], quint32(n + 1));
    for (quint32 index : strip)
        QVERIFY(index < quint32((n + 1) * (n + 1)));
    // Each side contributes n points, so that a corner is not counted twice.
    QCOMPARE(group.outline().polygon.size(), 4 * n);
}

void TstMapPrimitive::vertexDataFollowsGridAndTexture()
{
    MapPrimitive item(nullptr, 4);
    QVERIFY(item.setQualityLevel(0));
    // The output is a 4 by 2 rectangle and the input the right upper quarter of the source, so
    // position and texture values cannot be confused.
    item.setOutputCornerPoints({0, 2}, {4, 2}, {4, 0}, {0, 0});
    item.setInputCornerPoints({0.5, 1}, {1, 1}, {1, 0.5}, {0.5, 0.5});
    QVERIFY(item.updateGeometry());
    QVERIFY(item.isRenderable());
    MeshBufferInfo info;
    item.buildVertexBuffer(info, true);
    // Four floats per vertex: x, y, then the texture coordinates s and t, with t stored as 1 minus
    // the input's y.
    const float *v = reinterpret_cast<const float *>(item.vertexData().constData());
    // Vertex (row 0, column 0): output corner 3, texture input corner 3 with t flipped.
    QCOMPARE(v[0], 0.0f);
    QCOMPARE(v[1], 0.0f);
    QCOMPARE(v[2], 0.5f);
    QCOMPARE(v[3], 0.5f);
    // Last vertex (row n, column n): corner 1.
    const float *last = v + 4 * 24;
    QCOMPARE(last[0], 4.0f);
    QCOMPARE(last[1], 2.0f);
    QCOMPARE(last[2], 1.0f);
    QCOMPARE(last[3], 0.0f);
    // Row 1, column 2 lies a quarter up and half across.
    const float *mid = v + 4 * (1 * 5 + 2);
    QCOMPARE(mid[0], 2.0f);
    QCOMPARE(mid[1], 0.5f);
    QCOMPARE(mid[2], 0.75f);
    QCOMPARE(mid[3], 1.0f - 0.625f);
    // The outline runs top row, right column, bottom row, left column.
    QCOMPARE(item.outline().polygon.first(), QPointF(0, 2));
    // The top row supplies points 0 to 3, so the right column starts at index 4 with corner 1.
    QCOMPARE(item.outline().polygon[4], QPointF(4, 2));
    QCOMPARE(item.editorPolygon(false), item.outline().polygon);
}

void TstMapPrimitive::farPointInvalidatesMesh()
{
    GroupPrimitives group(nullptr);
    MapPrimitive item(nullptr, 4);
    for (MapPrimitive *p : {static_cast<MapPrimitive *>(&group), &item}) {
        p->setOutputCornerPoints({0, 1}, {2000, 1}, {2000, 0}, {0, 0});
        // True means that the geometry was worked on, not that it is usable. The item stays dirty,
        // so a later update tries again.
        QVERIFY(p->updateGeometry());
        QVERIFY(p->meshInvalid());
        QVERIFY(p->geometryDirty());
        QVERIFY(!p->isRenderable());
        // Column 16 is the last at the default quality and would lie at x = 2000; a point too far
        // out is stored as (1000, 1000) instead. Column 0 keeps its proper place.
        QCOMPARE(p->mesh().at(0, 16), QPointF(1000, 1000));
        QCOMPARE(p->mesh().at(0, 0), QPointF(0, 0));
    }
    // The same bad mesh is reported differently: a group still calls its mesh valid, a plain item
    // does not.
    QVERIFY(!item.isMeshValid());
    QVERIFY(group.isMeshValid());

    item.setOutputCornerPoints({0, 1}, {1, 1}, {1, 0}, {0, 0});
    QVERIFY(item.updateGeometry());
    QVERIFY(!item.meshInvalid() && !item.geometryDirty() && item.isRenderable());
    // Nothing has changed since the successful update, so there is no work left and the result is
    // false.
    QVERIFY(!item.updateGeometry());
}

void TstMapPrimitive::memberUsesGroupQuad()
{
    GroupPrimitives group(nullptr);
    MapPrimitive member(nullptr, 4);
    // Both must be known to the host, because group and member refer to each other by id. The link
    // is then set on both sides.
    m_host->add(&group);
    m_host->add(&member);
    group.setLinkedIds({member.id()});
    member.setParentId(group.id());
    group.setInputCornerPoints({0.2, 0.9}, {0.8, 0.9}, {0.8, 0.1}, {0.2, 0.1});
    group.setOutputCornerPoints({0, 2}, {2, 2}, {2, 0}, {0, 0});
    // toArea works in single precision, as the renderers do.
    const QPolygonF memberInput = member.absoluteInputPolygon();
    QCOMPARE(memberInput.size(), 4);
    for (int i = 0; i < 4; ++i)
        QVERIFY(near(memberInput[i], group.absoluteInputPolygon()[i]));
    // Member corners are fractions of the group's quad. The group's output is 2 by 2, so (0.5, 1)
    // lands on (1, 2) and (0.5, 0.5) on (1, 1).
    member.setOutputCornerPoints({0, 1}, {0.5, 1}, {0.5, 0.5}, {0, 0.5});
    QVERIFY(near(member.absoluteOutputPolygon()[1], QPointF(1, 2)));
    QVERIFY(near(member.absoluteOutputPolygon()[2], QPointF(1, 1)));
    QVERIFY(near(member.mapFromUnitSquare(QPointF(1, 0), false), QPointF(1, 1)));
    // The way back passes the group first: (0.5, 1.5) is (0.25, 0.75) within the group, and that
    // is the middle of a member spanning x 0 to 0.5 and y 0.5 to 1.
    QVERIFY(near(member.fromAreaOnMap(QPointF(0.5, 1.5), false), QPointF(0.5, 0.5)));
}

void TstMapPrimitive::groupNamesAndValidity()
{
    // Read first, because the numbering is shared by the groups of the process and earlier tests
    // have created some; a fixed number would depend on which tests ran.
    const int next = GroupPrimitives::nextGroupNumber();
    GroupPrimitives a(nullptr), b(nullptr);
    QCOMPARE(a.name(), QStringLiteral("Group %1").arg(next));
    QCOMPARE(b.name(), QStringLiteral("Group %1").arg(next + 1));
    QCOMPARE(a.objectType(), int(Element::GroupObject));
    QCOMPARE(a.flags(), 0x11u);
    QVERIFY(a.sharesCurrentSource());
    QVERIFY(a.updateGeometry());
    QVERIFY(!a.updateGeometry()); // clean: nothing to do
}

KORBO_TEST_GUILESS_MAIN(TstMapPrimitive)
#include "tst_mapprimitive.moc"
