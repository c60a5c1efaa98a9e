/*
 * Checks how a project keeps its items: adding, ordering, grouping, selecting, deleting, fitting
 * corners, saving, loading and undo. Every test function gets a newly built fixture with a project
 * and its context, so a test starts from the single default slice and calls clear() when it needs
 * an empty project. Items are created by the project or with its context, then handed over with
 * addPrimitive or addPrimitives, and checks go by name, id or order. History is tested twice,
 * first with hooks supplied by the test and then with the real stack attached.
 */
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/HistoryStack.h"
#include "model/ImageMask.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"

#include "tests/support/ProjectFixture.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QImage>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// The parameter list is flat, x before y, so corner k sits at 2k and 2k + 1; corner 2, for
// instance, is entries 4 and 5. Values are normalized, with y pointing up.
QPointF outputCorner(MapPrimitive *item, int corner)
{
    const QList<Parameter *> &list = item->outputCornerParameters();
    return QPointF(list[2 * corner]->normalizedValue(), list[2 * corner + 1]->normalizedValue());
}

// Sets as many corners as there are points, so the list must not be longer than the item's corner
// count.
void setOutputCorners(MapPrimitive *item, const QList<QPointF> &points)
{
    for (int k = 0; k < points.size(); ++k) {
        item->outputCornerParameters()[2 * k]->setNormalizedValue(points[k].x());
        item->outputCornerParameters()[2 * k + 1]->setNormalizedValue(points[k].y());
    }
}

// Keeps the order of the list, which lets a whole walk be compared in one check and shows the
// names when it fails.
QStringList namesInOrder(const QList<MapPrimitive *> &items)
{
    QStringList names;
    for (MapPrimitive *item : items)
        names << item->name();
    return names;
}

} // namespace

class TestProject : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProjectFixture> m_fixture;

    Project *project() { return m_fixture->project.get(); }

    // An empty project (clear leaves no item) with slices named a, b, c ...
    QList<Area *> addSlices(const QStringList &names)
    {
        QList<Area *> out;
        for (const QString &name : names) {
            // newQuadArea only creates the slice; it joins the project with addPrimitive. Adding
            // one at a time makes the display order follow the names.
            Area *slice = project()->newQuadArea();
            slice->setName(name);
            project()->addPrimitive(slice);
            out << slice;
        }
        return out;
    }

private slots:
    // Runs once, before the first fixture and its project are built.
    void initTestCase() { registerProcessorPrototypes(); }
    void init()
    {
        m_fixture = std::make_unique<ProjectFixture>();
    }
    // Destroys the project now, not when the next init() replaces it, so that nothing of one test
    // is alive between two of them.
    void cleanup()
    {
        m_fixture.reset();
    }

    void newProjectHasOneCurrentSlice()
    {
        QCOMPARE(project()->primitiveCount(), 1);
        MapPrimitive *slice = project()->currentPrimitive();
        QVERIFY(slice);
        QVERIFY(slice->hasFlags(Element::SliceFlag));
        QCOMPARE(slice->cornerCount(), 4);
        QVERIFY(slice->isSelected());
        QCOMPARE(project()->caption(), QStringLiteral("new"));
        QVERIFY(project()->untitled());
        QVERIFY(project()->saved());
        QVERIFY(project()->currentSnapshotId().isNull());
        QVERIFY(!project()->projectId().isNull());
        QCOMPARE(m_fixture->context.project(), project());
        QCOMPARE(m_fixture->context.projectAccess()->elementById(slice->id()), slice);

        // This slice is not added to the project, so the test has to delete it. Its name already
        // counts the default slice as the first.
        std::unique_ptr<Area> next(project()->newQuadArea());
        QCOMPARE(next->name(), QStringLiteral("Slice 2"));

        // A second project needs its own context, as the fixture's context already points at the
        // project under test.
        WorkContext agentContext;
        Project agent(&agentContext, QStringLiteral("stage"));
        agent.newDefault();
        QCOMPARE(agent.caption(), QStringLiteral("instance_stage"));
        QVERIFY(agent.projectId().isNull()); // "stage" is no UUID text
    }

    void addingNumbersItemsInOrder()
    {
        project()->clear();
        QCOMPARE(project()->primitiveCount(), 0);
        QSignalSpy changed(project(), &Project::projectChanged);
        const QList<Area *> slices = addSlices({"a", "b", "c"});
        // One signal for each added item, none batched or doubled.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(namesInOrder(project()->orderedPrimitives(true)), QStringList({"a", "b", "c"}));
        for (int i = 0; i < 3; ++i) {
            // Orders are spaced by 100 (0, 100, 200) while slice numbers run without gaps (0, 1,
            // 2).
            QCOMPARE(slices[i]->order(), i * 100);
            QCOMPARE(slices[i]->sliceNumber(), i);
            QCOMPARE(slices[i]->targetSize(), project()->targetSize());
        }
        // The item added last becomes current, and the earlier ones lose the selection.
        QCOMPARE(project()->currentPrimitive(), slices.last());
        QVERIFY(!slices.first()->isSelected());
    }

    void equalOrdersStayDistinct()
    {
        project()->clear();
        const QList<Area *> slices = addSlices({"a", "b", "c"});
        // The orders are now a = 50, b = 100, c = 50. After reorder() b must come last, while the
        // sequence of a and c is left open: they must merely differ.
        slices[0]->setOrder(50);
        slices[2]->setOrder(50);
        project()->reorder();
        const QList<MapPrimitive *> ordered = project()->orderedPrimitives(true);
        QCOMPARE(ordered.size(), 3);
        QCOMPARE(ordered.last(), static_cast<MapPrimitive *>(slices[1]));
        QVERIFY(ordered[0]->order() != ordered[1]->order());
        QCOMPARE(QSet<int>({ordered[0]->order(), ordered[1]->order(), ordered[2]->order()}).size(), 3);
    }

    void deletingKeepsCurrentPosition()
    {
        project()->clear();
        const QList<Area *> slices = addSlices({"a", "b", "c", "d", "e"});
        project()->setCurrentPrimitive(slices[2]);
        // Position 2 is taken over by the next item, d. When the last item, e, goes further down
        // there is no next one, and the current item falls back to the new last one, d again.
        project()->deletePrimitives({slices[2]->id()});
        QCOMPARE(project()->currentPrimitive()->name(), QStringLiteral("d"));

        project()->setCurrentPrimitive(slices[4]);
        project()->deletePrimitives({slices[4]->id()});
        QCOMPARE(project()->currentPrimitive()->name(), QStringLiteral("d"));

        // The project never stays empty.
        project()->deletePrimitives(project()->primitivesById().keys());
        // Deleting by list puts a new slice in place when nothing is left, unlike deletePrimitive
        // and clear(), which leave the project empty.
        QCOMPARE(project()->primitiveCount(), 1);
        QVERIFY(project()->currentPrimitive()->hasFlags(Element::SliceFlag));
    }

    // Image masks of slices and groups are placed by the output's aspect: a
    // 2:1 picture without "fill" takes (1/2) / (H/W) of the target's height.
    void imageMasksFollowTheTargetSize()
    {
        QTemporaryDir dir;
        const QString picture = dir.filePath("wide.png");
        QImage image(4, 2, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(image.save(picture));
        // Entry 5 is the second diagonal element of a 4 x 4 matrix, the scale in y, whether it is
        // stored by rows or by columns.
        auto heightOf = [](const MaskBase *mask) { return double(mask->shaderData()->transform[5]); };
        // At 1920 x 1080, H/W is 0.5625 and the height 0.5 / 0.5625 = 0.889. On a square target
        // H/W is 1 and the height stays 0.5.
        const double wide = 0.5 / (1080.0 / 1920.0), square = 0.5;

        project()->clear();
        project()->setTargetSize(QSize(1920, 1080));
        auto *group = new GroupPrimitives(&m_fixture->context);
        Area *member = project()->newQuadArea();
        // The parent id is set before both items go in, so that addPrimitives can enter the member
        // in the group's list.
        member->setParentId(group->id());
        project()->addPrimitives({group, member});
        auto *groupMask = new ImageMask(&m_fixture->context, picture);
        group->addImageMask(groupMask);
        auto *sliceMask = new ImageMask(&m_fixture->context, picture);
        member->addImageMask(sliceMask);
        QVERIFY(qAbs(heightOf(groupMask) - wide) < 1e-5);
        QVERIFY(qAbs(heightOf(sliceMask) - wide) < 1e-5);

        // The masks are not added again: the size change itself has to reach them, in the group as
        // well as in the member slice.
        project()->setTargetSize(QSize(1000, 1000));
        QVERIFY2(qAbs(heightOf(groupMask) - square) < 1e-5, qPrintable(QString::number(heightOf(groupMask))));
        QVERIFY2(qAbs(heightOf(sliceMask) - square) < 1e-5, qPrintable(QString::number(heightOf(sliceMask))));

        // A file saved square, loaded over a wide project: the masks it
        // brings are placed on the square target.
        const QString file = dir.filePath("square.kbo");
        {
            // QSaveFile replaces its target on commit. Nothing opens or commits it here, so
            // saveToDevice does both, and the block ends the device before the file is read back.
            QSaveFile out(file);
            QVERIFY(project()->saveToDevice(&out, false));
        }
        // Makes the target wide again, so that masks placed by the old size would come out at
        // 0.889 and be noticed.
        project()->setTargetSize(QSize(1920, 1080));
        QVERIFY(project()->loadFromFile(file, false));
        QCOMPARE(project()->targetSize(), QSize(1000, 1000));
        // Counting the masks keeps the loop from passing because it found none. Two are expected:
        // the group's and the member's.
        int masks = 0;
        for (MapPrimitive *item : project()->orderedPrimitives(false)) {
            for (const MaskBase *mask : item->imageMasks()) {
                ++masks;
                QVERIFY2(qAbs(heightOf(mask) - square) < 1e-5,
                         qPrintable(item->name() + ": " + QString::number(heightOf(mask))));
            }
        }
        QCOMPARE(masks, 2);
    }

    // The output loop reads the display order with the render lock held: a
    // reorder waits for it.
    void reorderWaitsForTheRenderLock()
    {
        addSlices({"a", "b"});
        // Written by the worker and read here, hence atomic. doneWhileHeld is touched by this
        // thread alone and can be a plain bool.
        std::atomic<bool> done{false};
        bool doneWhileHeld = false;
        std::thread worker;
        {
            QMutexLocker lock(m_fixture->context.renderLock());
            worker = std::thread([&] {
                project()->reorder();
                done = true;
            });
            // Gives a worker that ignored the lock 200 ms to finish. The flag is then copied while
            // the lock is still held, since the worker may go on as soon as the block ends.
            QTest::qWait(200);
            doneWhileHeld = done.load();
        }
        // Joined before the checks: a failing QVERIFY returns, and destroying a std::thread that
        // is still joinable ends the program.
        worker.join();
        QVERIFY(!doneWhileHeld);
        QVERIFY(done.load());
    }

    void groupsWalkDepthFirstAndDeleteWithMembers()
    {
        project()->clear();
        auto *group = new GroupPrimitives(&m_fixture->context);
        group->setName(QStringLiteral("g"));
        Area *first = project()->newQuadArea();
        first->setName(QStringLiteral("m1"));
        Area *second = project()->newQuadArea();
        second->setName(QStringLiteral("m2"));
        first->setParentId(group->id());
        second->setParentId(group->id());
        Area *after = project()->newQuadArea();
        after->setName(QStringLiteral("z"));
        project()->addPrimitives({group, first, second, after});

        // The group's list is built from the members' parent ids, in the order in which they were
        // added.
        QCOMPARE(group->linkedIds(), QList<int>({first->id(), second->id()}));
        // With true the walk stays on the top level; with false a group is followed directly by
        // its members, before the next top-level item.
        QCOMPARE(namesInOrder(project()->orderedPrimitives(true)), QStringList({"g", "z"}));
        QCOMPARE(namesInOrder(project()->orderedPrimitives(false)), QStringList({"g", "m1", "m2", "z"}));
        // A damaged list (a member twice, the group itself) still walks each item once.
        const QList<int> members = group->linkedIds();
        // The repeated first member would list it twice, and the group's own id would send an
        // unguarded walk round in circles.
        group->setLinkedIds({first->id(), group->id(), second->id(), first->id()});
        QCOMPARE(namesInOrder(project()->orderedPrimitives(false)), QStringList({"g", "m1", "m2", "z"}));
        group->setLinkedIds(members);
        // The group is no area, so it is missing from both counts: just z on the top level, and
        // m1, m2 and z in all.
        QCOMPARE(project()->areas(true).size(), 1);
        QCOMPARE(project()->areas(false).size(), 3);
        QCOMPARE(project()->currentPrimitive(), static_cast<MapPrimitive *>(after));

        QSignalSpy deleting(project(), &Project::deletingElement);
        // The ids are noted now, because the items must not be touched through their pointers once
        // they are deleted.
        const QList<int> ids{group->id(), first->id(), second->id()};
        project()->deletePrimitives({group->id()});
        // Deleting the group alone takes its members along and announces the group first, then the
        // members in list order.
        QCOMPARE(deleting.count(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(deleting[i][0].toInt(), ids[i]);
        for (int id : ids)
            QVERIFY(!project()->primitiveById(id));
        QCOMPARE(project()->primitiveCount(), 1);

        // The single-item delete leaves no stale entry in the display order
        // even though it does not reorder.
        project()->deletePrimitive(after);
        // Deleting a single item adds no replacement slice, so the project is empty here.
        QCOMPARE(project()->primitiveCount(), 0);
        QVERIFY(project()->displayOrder().isEmpty());
        QVERIFY(project()->areas(false).isEmpty());
    }

    void selectionRangeAndCollapse()
    {
        project()->clear();
        const QList<Area *> slices = addSlices({"a", "b", "c", "d"});
        project()->setCurrentPrimitive(slices[0]);
        QSignalSpy selectedA(slices[0], &Element::selectedChanged);
        QSignalSpy selectedB(slices[1], &Element::selectedChanged);
        project()->selectCurrentOnly();
        QCOMPARE(selectedA.count(), 1); // became selected
        QCOMPARE(selectedB.count(), 0); // stayed unselected

        // The target comes first, then the items from the current one up to it: with a current and
        // c as target that is c, a, b. If both are the same item, it is listed once.
        QCOMPARE(namesInOrder(project()->selectionRangeTo(slices[2])), QStringList({"c", "a", "b"}));
        QCOMPARE(namesInOrder(project()->selectionRangeTo(slices[0])), QStringList({"a"}));
        // Gives the target another parent than the current item, and a range across levels is
        // empty. -1 puts it back on the top level for the checks below.
        slices[3]->setParentId(99);
        QVERIFY(project()->selectionRangeTo(slices[3]).isEmpty());
        slices[3]->setParentId(-1);

        project()->setAllCollapsed(true);
        // Collapsing reaches unselected items as well and must leave the selection as it was.
        for (Area *slice : slices)
            QVERIFY(slice->isCollapsed());
        QCOMPARE(project()->selectedIds(), QList<int>({slices[0]->id()}));
    }

    void fitToRect()
    {
        MapPrimitive *slice = project()->currentPrimitive();
        // A lopsided shape, so that no corner is already where the fit should put it.
        setOutputCorners(slice, {{0.2, 0.7}, {0.6, 0.8}, {0.5, 0.1}, {0.1, 0.3}});
        project()->fitSelectionToRect(QRectF(0, 0, 1, 1), true);
        QCOMPARE(outputCorner(slice, 0), QPointF(0, 1));
        QCOMPARE(outputCorner(slice, 1), QPointF(1, 1));
        QCOMPARE(outputCorner(slice, 2), QPointF(1, 0));
        QCOMPARE(outputCorner(slice, 3), QPointF(0, 0));

        Area *triangle = project()->newTriangleArea();
        project()->addPrimitive(triangle);
        // The rectangle counts y downwards, the corners upwards. Its top 0.5 becomes 1 - 0.5 = 0.5
        // and its bottom 0.75 becomes 1 - 0.75 = 0.25. The triangle's tip takes the middle of the
        // bottom side, x = 0.25 + 0.5 / 2 = 0.5.
        project()->fitSelectionToRect(QRectF(0.25, 0.5, 0.5, 0.25), true);
        QCOMPARE(outputCorner(triangle, 0), QPointF(0.25, 0.5));
        QCOMPARE(outputCorner(triangle, 1), QPointF(0.75, 0.5));
        QCOMPARE(outputCorner(triangle, 2), QPointF(0.5, 0.25));
    }

    void rotateCorners_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QList<QPointF>>("start");
        QTest::addColumn<QList<QPointF>>("expected");
        const QPointF tl(0.1, 0.9), tr(0.9, 0.9), br(0.9, 0.1), bl(0.1, 0.1);
        // The result depends only on where the points are, not on how they were numbered.
        const QList<QPointF> normal{tl, tr, br, bl};
        const QList<QPointF> shuffled{br, tl, bl, tr};
        // Rows give the points for corners 0 to 3. Orientation 0 restores the normal numbering, 1
        // mirrors left and right, 2 is a half turn and 3 mirrors top and bottom.
        QTest::newRow("0") << 0 << normal << QList<QPointF>{tl, tr, br, bl};
        QTest::newRow("0 shuffled") << 0 << shuffled << QList<QPointF>{tl, tr, br, bl};
        QTest::newRow("1") << 1 << normal << QList<QPointF>{tr, tl, bl, br};
        QTest::newRow("2") << 2 << shuffled << QList<QPointF>{br, bl, tl, tr};
        QTest::newRow("3") << 3 << normal << QList<QPointF>{bl, br, tr, tl};
        // An unknown orientation leaves the corners alone; it does not even sort the shuffled
        // ones.
        QTest::newRow("other value") << 4 << shuffled << shuffled;
    }
    void rotateCorners()
    {
        QFETCH(int, orientation);
        QFETCH(QList<QPointF>, start);
        QFETCH(QList<QPointF>, expected);
        // Qt Test runs init() for every data row, so this is a new default slice and no turn
        // builds on an earlier one.
        MapPrimitive *slice = project()->currentPrimitive();
        setOutputCorners(slice, start);
        project()->rotateSelectionCorners(orientation, true);
        for (int k = 0; k < 4; ++k)
            QCOMPARE(outputCorner(slice, k), expected[k]);
    }

    void targetSizeIsBounded()
    {
        QSignalSpy changed(project(), &Project::targetSizeChanged);
        project()->setTargetSize(QSize(40000, 300)); // no GL context: 16384
        QCOMPARE(project()->targetSize(), QSize(16384, 300));
        QCOMPARE(changed.count(), 1);
        auto *slice = qobject_cast<Area *>(project()->currentPrimitive());
        // The bounded size is what the items get, not the one that was asked for.
        QCOMPARE(slice->targetSize(), QSize(16384, 300));

        // Setting the size already in force emits nothing.
        project()->setTargetSize(QSize(16384, 300));
        QCOMPARE(changed.count(), 1);
        // One bad side discards the whole size: the result is 1024 x 768, not a valid 500 beside a
        // default width.
        project()->setTargetSize(QSize(0, 500));
        QCOMPARE(project()->targetSize(), QSize(1024, 768));
        // Falls back to the same default again, so the count stays at 2: one signal for the
        // bounded size and one for the first fallback.
        project()->setTargetSize(QSize(-3, -3));
        QCOMPARE(project()->targetSize(), QSize(1024, 768));
        QCOMPARE(changed.count(), 2);
    }

    void historyHooks()
    {
        int pushes = 0;
        QList<QByteArray> states;
        // Stands in for a history store and keeps the states. The lambdas refer to locals of this
        // function, so they must not be called after it returns.
        project()->hooks().pushHistoryState = [&](const QByteArray &state) {
            ++pushes;
            states << state;
            return true;
        };
        // Hands back the first state on every call, or an empty one if none was captured.
        project()->hooks().undoState = [&] { return states.value(0); };
        // A new project counts as saved already; setting it here makes plain that the capture
        // below is what clears the flag.
        project()->setSaved(true);
        project()->captureHistoryState();
        QCOMPARE(pushes, 1);
        QVERIFY(!project()->saved());

        // A history state is a body without sources and properties; it puts
        // the items back as they were when it was taken.
        MapPrimitive *slice = project()->currentPrimitive();
        const QString name = slice->name();
        addSlices({"later"});
        QCOMPARE(project()->primitiveCount(), 2);
        // Taken after the slice was added, so captures made by adding do not disturb the
        // comparison.
        const int before = pushes;
        project()->setBusy(true);
        // A busy project captures nothing, so the count must not move.
        project()->captureHistoryState();
        project()->setBusy(false);
        QCOMPARE(pushes, before);

        project()->setGestureInProgress(true);
        project()->undo();
        QCOMPARE(project()->primitiveCount(), 2); // ignored during a drag
        project()->setGestureInProgress(false);

        QSignalSpy restored(project(), &Project::historyRestored);
        QSignalSpy loaded(project(), &Project::newProjectLoaded);
        // Undo returns to the state taken before "later" was added. It reports historyRestored and
        // not newProjectLoaded, which listeners would take for another project.
        project()->undo();
        QCOMPARE(restored.count(), 1);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(project()->primitiveCount(), 1);
        QCOMPARE(project()->currentPrimitive()->name(), name);
    }

    // Sources that become ghosts note where the history stands.
    void historyPositionForGhosts()
    {
        QCOMPARE(ElementHost::of(&m_fixture->context)->historyPosition(), 0); // no history yet
        ProjectHistory::attach(project());
        HistoryStack *history = ProjectHistory::stackOf(project());
        qint64 nowMs = 1000000;
        // Each reading is one second later than the last, so the times are the same in every run
        // and the test need not wait.
        history->setClock([&nowMs] { return nowMs += 1000; });
        addSlices({"x", "y"});
        // Points count from 0, so two added slices leave the current point at 1.
        QCOMPARE(history->currentPoint(), 1);
        QCOMPARE(ElementHost::of(&m_fixture->context)->historyPosition(), 1);
        // Past the cap the position goes on counting steps (the ghost rule
        // measures steps by it), though the stack keeps only three states.
        history->setLimits(3, HistoryStack::DefaultMaxBytes);
        addSlices({"z", "w", "v"});
        QCOMPARE(history->count(), 3);
        // Five additions make steps 0 to 4. With the two oldest states dropped the current one is
        // index 2 of 3, while the position still counts 2 + 2 = 4.
        QCOMPARE(history->currentPoint(), 2);
        QCOMPARE(ElementHost::of(&m_fixture->context)->historyPosition(), 4);
    }
};

KORBO_TEST_GUILESS_MAIN(TestProject)
#include "tst_project.moc"
