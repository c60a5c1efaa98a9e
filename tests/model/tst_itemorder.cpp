/*
 * Drives a real Project through moves, drops, selection steps and grid generation, then reads the
 * display order back as lists of names. A test first lays out its items with build(), which fills
 * the name map that item(), id(), members() and orders() read, so those helpers hold only for the
 * latest layout. The generated grids replace the project's content and are looked up in the
 * project itself. A hook counts the history states, and signal spies count the announcements, so
 * that a refused action can be told from one that merely had no visible effect.
 */
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"

#include "tests/support/ProjectFixture.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>

#include <memory>

namespace {

// Keeps the sequence of the given list, so comparing the result with literal names checks order as
// well as presence.
QStringList names(const QList<MapPrimitive *> &items)
{
    QStringList out;
    for (MapPrimitive *item : items)
        out << item->name();
    return out;
}

// The corner parameters lie flat as x, y pairs: corner 2 is read from entries 4 and 5. k must be
// below the item's corner count, else the index runs past the list. Normalized values are read
// because they do not depend on a parameter's pixel range.
QPointF corner(MapPrimitive *item, int k, bool output)
{
    const QList<Parameter *> &list = output ? item->outputCornerParameters() : item->inputCornerParameters();
    return QPointF(list[2 * k]->normalizedValue(), list[2 * k + 1]->normalizedValue());
}

// Absolute tolerance on each axis, used for the radial corners; the rectangular grid's corners are
// compared with QCOMPARE instead.
bool near(const QPointF &a, const QPointF &b)
{
    return qAbs(a.x() - b.x()) < 1e-6 && qAbs(a.y() - b.y()) < 1e-6;
}

} // namespace

// Moving items in the display order and between groups, and the grid
// generators, on a real project of real slices and groups.
class TstItemOrder : public QObject
{
    Q_OBJECT

    std::unique_ptr<ProjectFixture> m_fixture;
    // Counts calls of the pushHistoryState hook since the last build().
    int m_historyStates = 0;
    // Filled by build() only. The pointers are not owned, and cells made by the grid generators
    // never appear here.
    QHash<QString, MapPrimitive *> m_items;

    Project *project() { return m_fixture->project.get(); }
    // Gives null for an unknown name. id() and the other helpers dereference the result unchecked,
    // so a misspelt name crashes the test rather than failing it.
    MapPrimitive *item(const QString &name) { return m_items.value(name); }
    int id(const QString &name) { return m_items.value(name)->id(); }
    QStringList topLevel() { return names(project()->orderedPrimitives(true)); }
    // Members are listed directly behind their group, for example a, g, m1, m2, c.
    QStringList all() { return names(project()->orderedPrimitives(false)); }
    QStringList members(const QString &group)
    {
        return names(item(group)->linkedPrimitivesInOrder());
    }

    // Top-level slices named by `top`, in this order; a name "g:x,y" makes a
    // group g with the slices x and y as members.
    void build(const QStringList &top)
    {
        project()->clear();
        // The map goes together with the project's items, since its pointers refer to them.
        m_items.clear();
        QList<MapPrimitive *> list;
        for (const QString &entry : top) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            // "g:m1,m2" splits into two parts and becomes a group, while "a" gives one part and
            // becomes a quad slice. The cast gives both branches of the conditional one type,
            // because GroupPrimitives and Area pointers have no common type by themselves.
            MapPrimitive *made = parts.size() == 2 ? static_cast<MapPrimitive *>(new GroupPrimitives(&m_fixture->context))
                                                   : project()->newQuadArea();
            made->setName(parts.first());
            m_items.insert(parts.first(), made);
            list << made;
            if (parts.size() == 2) {
                for (const QString &memberName : parts.last().split(QLatin1Char(','))) {
                    Area *member = project()->newQuadArea();
                    member->setName(memberName);
                    // Membership is stated here through the parent id alone; the group's list of
                    // linked ids is not written directly.
                    member->setParentId(made->id());
                    m_items.insert(memberName, member);
                    list << member;
                }
            }
        }
        project()->addPrimitives(list);
        // Reset last, so that history states pushed while clearing and adding do not count towards
        // the test.
        m_historyStates = 0;
    }

    QList<int> orders(const QStringList &which)
    {
        QList<int> out;
        for (const QString &name : which)
            out << item(name)->order();
        return out;
    }

private slots:
    void initTestCase() { registerProcessorPrototypes(); }

    void init()
    {
        // The hook ignores the state bytes and only counts. Neither the counter nor the name map
        // is reset here, so a test that uses them has to call build() first.
        m_fixture = std::make_unique<ProjectFixture>([this](Project &project) {
            project.hooks().pushHistoryState = [this](const QByteArray &) {
                ++m_historyStates;
                return true;
            };
        });
    }

    void cleanup()
    {
        // Releases the old fixture before init() makes the next one. Assigning a new fixture over
        // it would build the second while the first was still alive.
        m_fixture.reset();
    }

    // Up means towards the end of the list, to a higher order value, and down towards its start.
    void moveSwapsWithTheTopLevelNeighbour()
    {
        build({"a", "b", "g:m1,m2", "c"});
        // Top-level orders are the position times 100. Members do not take up a top-level
        // position, so c gets 300 although two members stand before it.
        QCOMPARE(orders({"a", "b", "g", "c"}), QList<int>({0, 100, 200, 300}));

        // b is followed by a group: it changes places with the group, not
        // with the group's first member.
        QSignalSpy changed(project(), &Project::projectChanged);
        project()->moveUp(id("b"));
        QCOMPARE(all(), QStringList({"a", "g", "m1", "m2", "b", "c"}));
        // The values are spread out again after the move: g now holds 100 and b holds 200.
        QCOMPARE(orders({"a", "g", "b", "c"}), QList<int>({0, 100, 200, 300}));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_historyStates, 1);

        // c stands last at 300 and changes places with b.
        project()->moveDown(id("c"));
        QCOMPARE(topLevel(), QStringList({"a", "g", "c", "b"}));
        QCOMPARE(m_historyStates, 2);
    }

    void movesThatDoNothing()
    {
        build({"a", "g:m1,m2", "c"});
        QSignalSpy changed(project(), &Project::projectChanged);
        project()->moveDown(id("a"));  // first
        project()->moveUp(id("c"));    // last
        project()->moveDown(id("m1")); // first member
        project()->moveUp(id("m2"));   // last member
        project()->moveUp(12345);      // no such item
        project()->moveDown(-1);       // no current item
        // Besides the order, silence is checked: a move without effect must neither announce a
        // change nor leave a history state behind.
        QCOMPARE(all(), QStringList({"a", "g", "m1", "m2", "c"}));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_historyStates, 0);
    }

    // A member changes places with its neighbour inside its group; the
    // group's list and the members' orders follow, the top level stays.
    void membersMoveWithinTheirGroup()
    {
        build({"a", "g:m1,m2,m3", "c"});
        QSignalSpy changed(project(), &Project::projectChanged);
        project()->moveUp(id("m1"));
        QCOMPARE(members("g"), QStringList({"m2", "m1", "m3"}));
        // Numbering inside a group starts at 100, whereas the top level starts at 0.
        QCOMPARE(orders({"m2", "m1", "m3"}), QList<int>({100, 200, 300}));
        // The group's stored id list has to follow the new order too, not just the order values of
        // the members.
        QCOMPARE(item("g")->linkedIds(), QList<int>({id("m2"), id("m1"), id("m3")}));
        project()->moveDown(id("m3"));
        QCOMPARE(all(), QStringList({"a", "g", "m2", "m3", "m1", "c"}));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m_historyStates, 2);

        // Members sharing one order value still move.
        for (const char *name : {"m1", "m2", "m3"})
            item(QLatin1String(name))->setOrder(500);
        project()->moveUp(id("m2"));
        // m2 was first before the values were made equal, so one step up puts it at index 1. Its
        // neighbours are left open, and the move has to give the three distinct orders again.
        const QStringList after = members("g");
        QCOMPARE(after.indexOf("m2"), 1);
        QCOMPARE(orders(after), QList<int>({100, 200, 300}));
    }

    // Steps over the display order with members after their group,
    // wrapping at both ends; selectByIndex announces even a refused index.
    void selectionSteps()
    {
        build({"a", "g:m1,m2", "c"});
        QSignalSpy current(project(), &Project::currentPrimitiveChanged);
        // Yields an empty name when nothing is current, so that a failing comparison is reported
        // instead of dereferencing null.
        auto now = [this] { return project()->currentPrimitive() ? project()->currentPrimitive()->name() : QString(); };
        project()->selectByIndex(0);
        QCOMPARE(now(), QStringLiteral("a"));
        QCOMPARE(project()->currentPrimitiveIndex(), 0);
        // Five steps from a visit the other four items and wrap back to a.
        const QStringList forward{"g", "m1", "m2", "c", "a"};
        for (const QString &expected : forward) {
            project()->selectNext();
            QCOMPARE(now(), expected);
        }
        // Stepping back from index 0 wraps to the last of the five items, c at index 4.
        project()->selectPrevious();
        QCOMPARE(now(), QStringLiteral("c"));
        QCOMPARE(project()->currentPrimitiveIndex(), 4);
        // The index counts members as well: a is 0, g is 1 and m1 is 2.
        project()->selectByIndex(2);
        QCOMPARE(now(), QStringLiteral("m1"));
        QCOMPARE(project()->currentPrimitiveIndex(), 2);
        // Alone selected.
        int selected = 0;
        for (MapPrimitive *p : project()->primitivesById())
            selected += p->isSelected() ? 1 : 0;
        QCOMPARE(selected, 1);
        QVERIFY(item("m1")->isSelected());

        current.clear();
        project()->selectByIndex(-1);
        // With five items the last valid index is 4, so 5 is the first one refused. Both refused
        // calls leave m1 current and still emit the signal once each.
        project()->selectByIndex(5);
        QCOMPARE(now(), QStringLiteral("m1"));
        QCOMPARE(current.count(), 2);

        // Without a current item nothing steps, and the index reads 0.
        project()->setCurrentPrimitive(nullptr);
        current.clear();
        project()->selectNext();
        project()->selectPrevious();
        QCOMPARE(current.count(), 0);
        QVERIFY(!project()->currentPrimitive());
        // Index 0 is also what the first item reports, so a caller must look at currentPrimitive()
        // to tell the two cases apart.
        QCOMPARE(project()->currentPrimitiveIndex(), 0);
    }

    void dropAfterPutsTheSelectionBeforeTheTarget()
    {
        build({"a", "b", "c", "t", "d", "e"});
        // The selection is deliberately out of display order, and 999 belongs to no item, so it
        // must be skipped without spoiling the drop.
        const QList<int> selection{id("a"), id("e"), id("c"), 999};
        // All three take the target's order - 1; among themselves they
        // follow the tie rule of the display order.
        project()->dropAfter(id("t"), id("a"), selection);
        // Positions 1 to 3 hold the moved items. They are compared as a set because their orders
        // were equal when they were dropped, which leaves their mutual order to the tie rule.
        const QStringList moved = topLevel().mid(1, 3);
        QCOMPARE(QSet<QString>(moved.begin(), moved.end()), QSet<QString>({"a", "c", "e"}));
        QCOMPARE(topLevel().first(), QStringLiteral("b"));
        QCOMPARE(topLevel().mid(4), QStringList({"t", "d"}));
        // Six items are renumbered: b stays first at 0, the moved three take 100 to 300, and t and
        // d follow with 400 and 500.
        QCOMPARE(orders({"b", "t", "d"}), QList<int>({0, 400, 500}));
        QCOMPARE(m_historyStates, 1);

        build({"a", "b", "c", "t", "d"});
        // The mirror case: dropBefore places the item on the far side of the target in display
        // order, so a lands between t and d.
        project()->dropBefore(id("t"), id("a"), {id("a")});
        QCOMPARE(topLevel(), QStringList({"b", "c", "t", "a", "d"}));
    }

    void dropBetweenGroups()
    {
        // The drops below build on one another, so each expected list starts from the result of
        // the drop before it.
        build({"a", "g:m1,m2,m3", "h:n1", "z"});
        // A member dropped before a top-level item becomes top-level.
        project()->dropBefore(id("a"), id("m2"), {id("m2")});
        // A parent id of -1 marks a top-level item. The link is kept on both sides, so the former
        // group's id list must lose the member too.
        QCOMPARE(item("m2")->parentId(), -1);
        QVERIFY(!item("g")->linkedIds().contains(id("m2")));
        QCOMPARE(topLevel(), QStringList({"a", "m2", "g", "h", "z"}));
        QCOMPARE(members("g"), QStringList({"m1", "m3"}));

        // A top-level item dropped after a member of h joins h next to it;
        // only items that share the dragged item's parent move.
        project()->dropAfter(id("n1"), id("z"), {id("z"), id("m1")});
        QCOMPARE(item("z")->parentId(), id("h"));
        QCOMPARE(members("h"), QStringList({"z", "n1"}));
        QCOMPARE(orders({"z", "n1"}), QList<int>({100, 200}));
        QCOMPARE(item("m1")->parentId(), id("g"));

        // Inside: appended at the end, from top level or from another group;
        // an item already in the target moves to its end.
        project()->dropInside(id("g"), id("a"), {id("a")});
        project()->dropInside(id("g"), id("n1"), {id("n1")});
        QCOMPARE(members("g"), QStringList({"m1", "m3", "a", "n1"}));
        QCOMPARE(members("h"), QStringList({"z"}));
        // m1 was first in g. It is taken out and appended, so it comes last instead of appearing
        // twice.
        project()->dropInside(id("g"), id("m1"), {id("m1")});
        QCOMPARE(members("g"), QStringList({"m3", "a", "n1", "m1"}));
        QCOMPARE(orders({"m3", "a", "n1", "m1"}), QList<int>({100, 200, 300, 400}));
        QCOMPARE(topLevel(), QStringList({"m2", "g", "h"}));
        // a and z have joined groups by now, so the three items left at the top level close the
        // gaps and count from 0 again.
        QCOMPARE(orders({"m2", "g", "h"}), QList<int>({0, 100, 200}));
    }

    void dropsThatDoNothing()
    {
        build({"a", "g:m1", "h:n1", "z"});
        // A group inside a group.
        project()->dropInside(id("g"), id("h"), {id("h")});
        const QStringList before = all();
        QCOMPARE(before, QStringList({"a", "g", "m1", "h", "n1", "z"}));
        m_historyStates = 0;

        project()->dropInside(id("g"), id("g"), {id("g")});          // into itself
        project()->dropBefore(id("m1"), id("g"), {id("g")});         // before its own member
        // n1 is a member of h, so this drop would put g inside another group. The refusal covers
        // the whole selection: a stays at the top level as well, although it is no group.
        project()->dropAfter(id("n1"), id("g"), {id("g"), id("a")}); // into a descendant
        project()->dropInside(id("h"), id("g"), {id("g")});          // into a descendant
        project()->dropInside(id("a"), id("z"), {id("z")});          // target is no group
        project()->dropBefore(4242, id("z"), {id("z")});             // no target
        project()->dropBefore(id("a"), 4242, {id("z")});             // no dragged item
        QCOMPARE(all(), before);
        QCOMPARE(m_historyStates, 0);
    }

    void gridNamesCornersAndState()
    {
        build({"old"});
        project()->setCaption(QStringLiteral("/tmp/show.kbo"));
        // Taken before the grid is made, because generating one gives the project a new id.
        const QUuid oldId = project()->projectId();
        QSignalSpy loaded(project(), &Project::newProjectLoaded);
        QSignalSpy changed(project(), &Project::projectChanged);
        // The arguments are columns, rows and quality level.
        project()->generateGrid(2, 2, 1);

        // Names read column x row, and columns run fastest. The first cell becomes current and is
        // the only one selected.
        QCOMPARE(all(), QStringList({"Cell 1x1", "Cell 2x1", "Cell 1x2", "Cell 2x2"}));
        QCOMPARE(project()->currentPrimitive()->name(), QStringLiteral("Cell 1x1"));
        QCOMPARE(project()->selectedIds(), QList<int>({project()->currentPrimitive()->id()}));
        const QList<MapPrimitive *> cells = project()->orderedPrimitives();
        QCOMPARE(cells[0]->order(), 0);
        QCOMPARE(cells[3]->order(), 300);
        MapPrimitive *cell21 = project()->primitiveByName(QStringLiteral("Cell 2x1"));
        // Input and output get the same corners. Cell 2x1 is the right column of row 1, and row 1
        // covers y from 0 to 0.5, so rows count upwards from y = 0.
        for (bool output : {false, true}) {
            QCOMPARE(corner(cell21, 0, output), QPointF(0.5, 0.5));
            QCOMPARE(corner(cell21, 1, output), QPointF(1.0, 0.5));
            QCOMPARE(corner(cell21, 2, output), QPointF(1.0, 0.0));
            QCOMPARE(corner(cell21, 3, output), QPointF(0.5, 0.0));
        }
        // The editors drive the slice's own polygons.
        const QPolygonF expected({{0.5, 0.5}, {1.0, 0.5}, {1.0, 0.0}, {0.5, 0.0}});
        QCOMPARE(cell21->inputPolygon(), expected);
        QCOMPARE(cell21->outputPolygon(), expected);
        QCOMPARE(corner(project()->primitiveByName(QStringLiteral("Cell 2x2")), 0, true), QPointF(0.5, 1.0));
        for (MapPrimitive *cell : cells)
            QCOMPARE(cell->quality(), 1);
        QVERIFY(!project()->primitiveByName(QStringLiteral("old")));
        QVERIFY(!project()->busy());
        QVERIFY(project()->untitled());
        QCOMPARE(project()->caption(), QStringLiteral("new"));
        QVERIFY(project()->projectId() != oldId);
        QCOMPARE(loaded.count(), 1);
        // Four cells are added and the old item removed, yet the change is announced once for the
        // whole replacement.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_historyStates, 0); // busy the whole time

        // Thirds are made in single precision, as stored files hold them;
        // the quality is bounded.
        project()->generateGrid(3, 1, 7);
        MapPrimitive *middle = project()->primitiveByName(QStringLiteral("Cell 2x1"));
        // The sum is made in float and only then widened. Two thirds computed in double differs by
        // about 2e-8, which QCOMPARE on doubles would not accept.
        QCOMPARE(corner(middle, 1, true).x(), double(1.0f / 3.0f + 1.0f / 3.0f));
        QCOMPARE(middle->quality(), 2);
    }

    void radialGridTrianglesThenQuads()
    {
        project()->generateRadialGrid(4, 1);
        QCOMPARE(all(), QStringList({"Sector 1x1", "Sector 1x2", "Sector 1x3", "Sector 1x4"}));
        // Sectors of the innermost ring run into the centre (0.5, 0.5), so two of their corners
        // would coincide; they are triangles instead.
        for (MapPrimitive *sector : project()->orderedPrimitives())
            QCOMPARE(sector->cornerCount(), 3);
        MapPrimitive *first = project()->primitiveByName(QStringLiteral("Sector 1x1"));
        QCOMPARE(project()->currentPrimitive(), first);
        QCOMPARE(first->quality(), 0);
        for (bool output : {false, true}) {
            QVERIFY(near(corner(first, 0, output), QPointF(0.0, 0.5)));
            QVERIFY(near(corner(first, 1, output), QPointF(0.5, 0.0)));
            QVERIFY(near(corner(first, 2, output), QPointF(0.5, 0.5)));
        }
        QCOMPARE(first->outputPolygon().size(), 3);
        QVERIFY(near(first->outputPolygon().at(0), QPointF(0.0, 0.5)));

        project()->generateRadialGrid(4, 2);
        QCOMPARE(project()->primitiveCount(), 8);
        QCOMPARE(project()->primitiveByName(QStringLiteral("Sector 1x4"))->cornerCount(), 3);
        // Names here read ring x sector, so this is the first sector of the second ring. Its
        // corners 0 and 1 lie on the outer radius, 2 and 3 on the inner one: 0.5 - 0.25 gives the
        // 0.25 of corner 2.
        MapPrimitive *outer = project()->primitiveByName(QStringLiteral("Sector 2x1"));
        QCOMPARE(outer->cornerCount(), 4);
        // Between the radii 0.25 and 0.5, from 90 to 180 degrees.
        QVERIFY(near(corner(outer, 0, true), QPointF(0.0, 0.5)));
        QVERIFY(near(corner(outer, 1, true), QPointF(0.5, 0.0)));
        QVERIFY(near(corner(outer, 2, true), QPointF(0.5, 0.25)));
        QVERIFY(near(corner(outer, 3, true), QPointF(0.25, 0.5)));
        QCOMPARE(all().last(), QStringLiteral("Sector 2x4"));

        // The largest grid the dialogs offer is accepted.
        project()->generateRadialGrid(32, 32);
        QCOMPARE(project()->primitiveCount(), 1024);
        QVERIFY(project()->manyPrimitives());
    }

    void refusedGridsLeaveTheProject_data()
    {
        QTest::addColumn<bool>("radial");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::newRow("no columns") << false << 0 << 3;
        QTest::newRow("no rows") << false << 3 << 0;
        // The product of -2 and -2 is a harmless looking 4, so a check of the cell count alone
        // would let this row through; each factor has to be checked.
        QTest::newRow("negative") << false << -2 << -2;
        // 33 x 32 makes 1056 cells, and the radial row below makes 64 x 17 = 1088 sectors.
        QTest::newRow("over 1024 cells") << false << 33 << 32;
        QTest::newRow("no sectors") << true << 0 << 2;
        QTest::newRow("no rings") << true << 8 << 0;
        QTest::newRow("over 1024 sectors") << true << 64 << 17;
    }

    void refusedGridsLeaveTheProject()
    {
        QFETCH(bool, radial);
        QFETCH(int, a);
        QFETCH(int, b);
        build({"a", "b"});
        project()->setCaption(QStringLiteral("kept"));
        QSignalSpy changed(project(), &Project::projectChanged);
        // Must be set before the call. Qt Test fails the test if the announced warning does not
        // come, so this also checks that the refusal is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("is refused")));
        if (radial)
            project()->generateRadialGrid(a, b);
        else
            project()->generateGrid(a, b, 1);
        QCOMPARE(all(), QStringList({"a", "b"}));
        // Adding the items left the last one, b, current, and a refused grid must not disturb
        // that.
        QCOMPARE(project()->currentPrimitive(), item("b"));
        QCOMPARE(project()->caption(), QStringLiteral("kept"));
        QVERIFY(!project()->busy());
        QCOMPARE(changed.count(), 0);
    }
};

KORBO_TEST_GUILESS_MAIN(TstItemOrder)
#include "tst_itemorder.moc"
