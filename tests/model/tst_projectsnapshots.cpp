/*
 * Checks how a project keeps several saved states of its items and switches between them. The live
 * items belong to the current snapshot; leaving it by selecting, adding or hiding saves them into
 * its state, and selecting another puts that one's state back onto the items that still exist. The
 * tests watch this through the items' stored bytes, one corner value and the reference counts of
 * sources. They also cover the byte form of the map, saving with the project, the revival of
 * hidden snapshots and the refusal of damaged states.
 */
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/AreaSource.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectAutosave.h"
#include "model/ProjectHistory.h"
#include "model/ProjectSnapshots.h"

#include "tests/support/StreamBytes.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QDataStream>
#include <QPointer>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>

namespace {

// Gives fixed answers for the virtual methods, so that a test can put a source on an area and
// watch its reference count.
class HeldSource : public AreaSource
{
public:
    using AreaSource::AreaSource;
    QString caption() const override { return QStringLiteral("Held"); }
    QString typeName() const override { return QStringLiteral("Held kind"); }
    qint64 positionMs() const override { return 0; }
    bool isPlaying() const override { return false; }
};

// A source without a host that is deleted when its last reference goes.
class GoneWhenReleased : public HeldSource
{
public:
    explicit GoneWhenReleased(const QString &id)
        : HeldSource(nullptr, QStringLiteral("/media/node.mov"), id)
    {
        // The flag is a member of the base class, so it has to be set in the body and not in the
        // initialiser list. A plain HeldSource does not delete itself, and the test that makes one
        // deletes it by hand.
        m_ghostable = false;
    }
};

QByteArray uuidBytes(const QUuid &id)
{
    return id.toRfc4122();
}

// Equal results mean that the items agree in everything they store, a wider check than comparing
// single properties. The first 32 bytes are dropped so that what stands before the items may
// differ.
QByteArray items(Project &project)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    project.store(out, Project::StoreHistory);
    return bytes.mid(4 + 28); // the primitives (and the background path) only
}

// The first output corner parameter is 0.0 on the fixture's untouched slice; the tests change it
// to tell one snapshot's state from another's.
double cornerX(MapPrimitive *item)
{
    return item->outputCornerParameters()[0]->normalizedValue();
}

void setCornerX(MapPrimitive *item, double x)
{
    item->outputCornerParameters()[0]->setNormalizedValue(x);
}

// The ids ascend and the null id of Base sorts before them, so the map's order is Base, A, B, C.
// The expected key lists, the written bytes and the selection by position rely on this.
const QUuid idA(QStringLiteral("{00000000-0000-0000-0000-00000000000a}"));
const QUuid idB(QStringLiteral("{00000000-0000-0000-0000-00000000000b}"));
const QUuid idC(QStringLiteral("{00000000-0000-0000-0000-00000000000c}"));

} // namespace

class TestProjectSnapshots : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProjectFixture> m_fixture;

    Project *project() { return m_fixture->project.get(); }
    // Looked up at each call and not kept, because init() makes a new project for each test.
    ProjectSnapshots *snapshots() { return ProjectSnapshots::of(project()); }
    // The tests count on a new project having exactly one item, the current one.
    MapPrimitive *slice() { return project()->currentPrimitive(); }

private slots:
    // Qt Test runs this once, before the first init(), so the prototypes and the three installs
    // are in place when the first project is made.
    void initTestCase()
    {
        registerProcessorPrototypes();
        ProjectHistory::install();
        ProjectSnapshots::install();
        ProjectAutosave::install();
    }
    // Runs before each test and each data row, so snapshots, item ids and reference counts start
    // from the same point.
    void init()
    {
        m_fixture = std::make_unique<ProjectFixture>();
    }
    void cleanup()
    {
        m_fixture.reset();
    }

    void newProjectHasBaseOnly()
    {
        QVERIFY(snapshots());
        QCOMPARE(snapshots()->snapshots().keys(), QList<QUuid>{QUuid()});
        const ProjectSnapshot base = snapshots()->snapshots().value(QUuid());
        QCOMPARE(base.name, QStringLiteral("Base"));
        QVERIFY(base.state.isEmpty());
        QVERIFY(project()->currentSnapshotId().isNull());
        // With the null id current the name depends on the network: "Base" while it is off,
        // "Local" while it is on. A snapshot with an id of its own, such as "A", shows its own
        // name.
        QCOMPARE(snapshots()->currentSnapshotName(), QStringLiteral("Base"));
        project()->setNetworkEnabled(true);
        QCOMPARE(snapshots()->currentSnapshotName(), QStringLiteral("Local"));
        snapshots()->addSnapshot("A", idA, QUuid());
        QCOMPARE(snapshots()->currentSnapshotName(), QStringLiteral("A"));
        project()->setNetworkEnabled(false);
    }

    void snapshotsBytes()
    {
        // Base never saved, then "A" and "B" saved once.
        snapshots()->addSnapshot("A", idA, QUuid());
        // Leaving a snapshot saves its state, so adding "B" fills the state of "A", and selecting
        // Base on the next line fills that of "B".
        snapshots()->addSnapshot("B", idB, idC);
        snapshots()->selectSnapshot(QUuid());
        const ProjectSnapshotMap map = snapshots()->visibleSnapshots();
        const QByteArray stateA = map.value(idA).state;
        const QByteArray stateB = map.value(idB).state;
        QVERIFY(!stateA.isEmpty());

        // The last key first; a never-saved state is a null byte array.
        QByteArray expected = be32(3);
        // An entry is its key, id, name, node id, version and the state with its length. Key and
        // id are the same 16 bytes, written twice.
        expected += uuidBytes(idB) + uuidBytes(idB) + qstringBytes("B") + uuidBytes(idC) + be32(131840)
                    + be32(quint32(stateB.size())) + stateB;
        expected += uuidBytes(idA) + uuidBytes(idA) + qstringBytes("A") + uuidBytes(QUuid()) + be32(131840)
                    + be32(quint32(stateA.size())) + stateA;
        const QByteArray baseState = map.value(QUuid()).state;
        expected += uuidBytes(QUuid()) + uuidBytes(QUuid()) + qstringBytes("Base") + uuidBytes(QUuid()) + be32(131840)
                    + be32(quint32(baseState.size())) + baseState;
        QCOMPARE(ProjectSnapshots::writeMap(map).toHex(), expected.toHex());

        // A saved state: version, item count, then type, id and record per item.
        QCOMPARE(stateA.left(8), be32(131840) + be32(1));
        QCOMPARE(stateA.mid(8, 6), QByteArray("\x00\x01", 2) + be32(quint32(slice()->id())));

        ProjectSnapshotMap read;
        QVERIFY(ProjectSnapshots::readMap(expected, read));
        QCOMPARE(read.keys(), (QList<QUuid>{QUuid(), idA, idB}));
        QCOMPARE(read.value(idB).nodeId, idC);
        QCOMPARE(read.value(idA).state, stateA);
        // The map still holds the three entries read above. One missing byte at the end must fail
        // the read and also empty the map, so that a caller is not left with old or half-read
        // entries.
        QVERIFY(!ProjectSnapshots::readMap(expected.left(expected.size() - 1), read));
        QVERIFY(read.isEmpty());
        // The count claims a million entries over the bytes of three, which must be refused too.
        QVERIFY(!ProjectSnapshots::readMap(be32(1000000) + expected.mid(4), read));
    }

    void storedWithTheProjectWithoutHidden()
    {
        QTemporaryDir dir;
        snapshots()->addSnapshot("A", idA, QUuid());
        // Set while A is current. B is then made from the live items and so starts with 0.3 as
        // well, while Base was saved at 0.0 when A was added.
        setCornerX(slice(), 0.3);
        snapshots()->addSnapshot("B", idB, QUuid());
        snapshots()->hideSnapshot(idA);
        snapshots()->selectSnapshot(idB);
        const QString file = dir.path() + "/snap.kbo";
        // A QSaveFile reaches its target name on commit, so the load below also shows that
        // saveToDevice has committed it.
        QSaveFile out(file);
        QVERIFY(project()->saveToDevice(&out, false));
        QCOMPARE(project()->properties().data("SNAPSHOTS"),
                 ProjectSnapshots::writeMap(snapshots()->visibleSnapshots()));

        Project loaded(&m_fixture->context);
        QVERIFY(loaded.loadFromFile(file, false));
        ProjectSnapshots *s = ProjectSnapshots::of(&loaded);
        // Hidden A is not in the stored map, so Base and B are all that arrive, and B is current
        // as it was when saved.
        QCOMPARE(s->snapshots().keys(), (QList<QUuid>{QUuid(), idB}));
        QCOMPARE(loaded.currentSnapshotId(), idB);
        QCOMPARE(s->snapshots().value(QUuid()).state, snapshots()->snapshots().value(QUuid()).state);
        // Base's saved state comes back onto the loaded items.
        s->selectSnapshot(QUuid());
        QCOMPARE(cornerX(loaded.currentPrimitive()), 0.0);
        // Going to Base saved B's live items first, so B's 0.3 is there to come back.
        s->selectSnapshot(idB);
        QCOMPARE(cornerX(loaded.currentPrimitive()), 0.3);
    }

    void selectSwitchesItemStates()
    {
        const QByteArray atBase = items(*project());
        QSignalSpy changed(project(), &Project::snapshotChanged);
        snapshots()->addSnapshot("A", idA, QUuid());
        QCOMPARE(project()->currentSnapshotId(), idA);
        QCOMPARE(changed.count(), 1);
        setCornerX(slice(), 0.25);
        const QByteArray atA = items(*project());

        // Made after A was added, so it counts the switches alone: one to Base, one back to A, and
        // none for the two calls that do nothing.
        QSignalSpy projectChanged(project(), &Project::projectChanged);
        snapshots()->selectSnapshot(QUuid());
        QCOMPARE(items(*project()), atBase);
        QCOMPARE(projectChanged.count(), 1);
        snapshots()->selectSnapshot(idA);
        QCOMPARE(items(*project()), atA);
        snapshots()->selectSnapshot(idA); // already current: nothing
        snapshots()->selectSnapshot(idC); // unknown: nothing
        QCOMPARE(project()->currentSnapshotId(), idA);
        QCOMPARE(projectChanged.count(), 2);

        // The control system's selection by position in key order.
        snapshots()->selectSnapshotAt(0);
        QVERIFY(project()->currentSnapshotId().isNull());
        // Position 0 is Base and 1 is A. With two snapshots, 2 and -1 are out of range and leave
        // the current one as it is.
        snapshots()->selectSnapshotAt(2);
        snapshots()->selectSnapshotAt(-1);
        QVERIFY(project()->currentSnapshotId().isNull());
        snapshots()->selectSnapshotAt(1);
        QCOMPARE(project()->currentSnapshotId(), idA);
    }

    void deletingTheCurrentFallsBackToBase()
    {
        const QByteArray atBase = items(*project());
        snapshots()->addSnapshot("A", idA, QUuid());
        setCornerX(slice(), 0.5);
        // The live 0.5 belongs to the snapshot being deleted and goes with it; the items return to
        // what Base saved when A was added.
        snapshots()->deleteSnapshot(idA);
        QVERIFY(project()->currentSnapshotId().isNull());
        QCOMPARE(items(*project()), atBase);
        QVERIFY(!snapshots()->snapshots().contains(idA));
    }

    void itemsAddedOrDeletedSinceStayAsTheyAre()
    {
        MapPrimitive *first = slice();
        snapshots()->addSnapshot("A", idA, QUuid()); // Base holds the first slice
        Area *second = project()->newQuadArea();
        project()->addPrimitive(second);
        setCornerX(second, 0.6);
        // From here Base's state and the project share no item: Base has a record of the first
        // slice, the project holds just the second.
        project()->deletePrimitives({first->id()});
        // Restoring Base must neither bring the deleted slice back nor touch the second one, for
        // which it has no record.
        snapshots()->selectSnapshot(QUuid());
        QCOMPARE(project()->primitiveCount(), 1);
        QCOMPARE(project()->primitiveById(second->id()), second);
        QCOMPARE(cornerX(second), 0.6);
    }

    // Reading a state makes scratch copies of its items; destroying a copy of
    // a group must not take the live members out of the live group.
    void switchingKeepsGroupMembership()
    {
        auto *group = new GroupPrimitives(&m_fixture->context);
        Area *member = project()->newTriangleArea();
        member->setParentId(group->id());
        project()->addPrimitives({group, member});
        QCOMPARE(group->linkedIds(), QList<int>{member->id()});
        const QByteArray atBase = items(*project());

        // Adding A saves Base. The three switches then read Base, A and Base again, so the scratch
        // copies are made and destroyed for both states, and Base is also restored from a state
        // saved after a switch.
        snapshots()->addSnapshot("A", idA, QUuid());
        snapshots()->selectSnapshot(QUuid());
        snapshots()->selectSnapshot(idA);
        snapshots()->selectSnapshot(QUuid());
        QCOMPARE(member->parentId(), group->id());
        QCOMPARE(group->linkedIds(), QList<int>{member->id()});
        QCOMPARE(items(*project()), atBase);

        QTemporaryDir dir;
        QSaveFile out(dir.filePath("grouped.kbo"));
        QVERIFY(project()->saveToDevice(&out, false));
    }

    void reviveByName_data()
    {
        // The match ignores case and an "(offline)" mark wherever it stands in the stored name,
        // but the rest must be equal: "Stage 2" does not match "Stage".
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("revived");
        QTest::newRow("same") << "Stage" << "Stage" << true;
        QTest::newRow("other case") << "Stage" << "sTAGE" << true;
        QTest::newRow("offline mark") << "Stage(offline)" << "stage" << true;
        QTest::newRow("offline mark any case") << "(OFFLINE)Stage" << "STAGE" << true;
        QTest::newRow("other name") << "Stage" << "Stage 2" << false;
    }

    void reviveByName()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, revived);

        snapshots()->addSnapshot(stored, idA, QUuid());
        setCornerX(slice(), 0.7);
        snapshots()->hideSnapshot(idA); // saves it first, then Base comes back
        QCOMPARE(cornerX(slice()), 0.0);
        QVERIFY(!snapshots()->hasSnapshotNamed(stored));
        QVERIFY(!snapshots()->visibleSnapshots().contains(idA));

        // A match moves the hidden entry to the new id, so idA is gone and its 0.7 returns to the
        // slice. Without a match idA stays hidden and a new snapshot starts from the live items at
        // 0.0.
        snapshots()->addSnapshot(typed, idB, idC);
        QCOMPARE(project()->currentSnapshotId(), idB);
        QCOMPARE(snapshots()->snapshots().contains(idA), !revived);
        const ProjectSnapshot now = snapshots()->snapshots().value(idB);
        QVERIFY(!now.hidden);
        QCOMPARE(now.nodeId, idC);
        // A revival by name keeps the stored spelling: "Stage(offline)" revived as "stage" is
        // still "Stage(offline)". The node id comes from the new call.
        QCOMPARE(now.name, revived ? stored : typed);
        QCOMPARE(cornerX(slice()), revived ? 0.7 : 0.0);
        QVERIFY(snapshots()->hasSnapshotNamed(now.name.toUpper()));
    }

    void reviveById()
    {
        snapshots()->addSnapshot("Old", idA, QUuid());
        setCornerX(slice(), 0.2);
        snapshots()->hideSnapshot(idA);
        // The id is enough for a revival: "New" is not the hidden name, yet the 0.2 comes back.
        // Here the new name replaces the old one, unlike in a revival by name.
        snapshots()->addSnapshot("New", idA, QUuid());
        QCOMPARE(project()->currentSnapshotId(), idA);
        QCOMPARE(snapshots()->snapshots().value(idA).name, QStringLiteral("New"));
        QCOMPARE(cornerX(slice()), 0.2);

        snapshots()->renameSnapshot(idA, "Newer");
        QCOMPARE(snapshots()->currentSnapshotName(), QStringLiteral("Newer"));
        snapshots()->addSnapshot(QString(), idB, QUuid()); // no name: nothing
        QVERIFY(!snapshots()->snapshots().contains(idB));
    }

    void newerOrDamagedStatesChangeNothing_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("newer version") << 0;
        QTest::newRow("cut record") << 1;
        QTest::newRow("impossible count") << 2;
    }

    void newerOrDamagedStatesChangeNothing()
    {
        QFETCH(int, damage);
        snapshots()->addSnapshot("A", idA, QUuid());
        setCornerX(slice(), 0.9);
        snapshots()->selectSnapshot(QUuid()); // A saved with 0.9
        QByteArray state = snapshots()->snapshots().value(idA).state;
        QVERIFY(!state.isEmpty());
        // The version is in bytes 0 to 3 and the item count in bytes 4 to 7. 0x20400 is above the
        // 0x20300 (131840) that is written, chopping 10 bytes cuts into the end of the item's
        // record, and 0x7FFFFFFF items cannot fit in the data.
        if (damage == 0)
            state.replace(0, 4, be32(0x20400));
        else if (damage == 1)
            state.chop(10);
        else
            state.replace(4, 4, be32(0x7FFFFFFF));

        // This map is a copy, so the damaged state has no effect until the hook reads the written
        // bytes back in.
        ProjectSnapshotMap map = snapshots()->snapshots();
        map[idA].state = state;
        project()->hooks().restoreSnapshots(ProjectSnapshots::writeMap(map), true);
        // Taken after the hook has run, so that the comparison is about the selection alone.
        const QByteArray before = items(*project());
        // Has to come before the call that warns. Qt Test fails the test if the message does not
        // turn up, so this also checks that the refusal is reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("is refused"));
        snapshots()->selectSnapshot(idA);
        QCOMPARE(items(*project()), before);
    }

    void snapshotsHoldTheirSources()
    {
        auto *source = new HeldSource(nullptr, QStringLiteral("/media/a.mov"), QStringLiteral("src1"));
        auto *area = qobject_cast<Area *>(slice());
        QVERIFY(area);
        // The area holds one reference, and each snapshot saved while the source is shown adds one
        // more, however often it is saved.
        area->setSource(source);
        QCOMPARE(source->refCount(), 1);

        snapshots()->addSnapshot("A", idA, QUuid()); // Base saved: one reference
        QCOMPARE(source->refCount(), 2);
        QCOMPARE(snapshots()->snapshots().value(QUuid()).sourceKeys, QStringList{"src1"});
        snapshots()->saveSnapshot(QUuid()); // saved again: still one
        QCOMPARE(source->refCount(), 2);
        snapshots()->addSnapshot("B", idB, QUuid()); // A saved
        QCOMPARE(source->refCount(), 3);
        // A's reference is given back, which leaves the area's and Base's: 3 becomes 2.
        snapshots()->deleteSnapshot(idA);
        QCOMPARE(source->refCount(), 2);
        snapshots()->hideSnapshot(QUuid()); // hidden, it keeps its reference
        QCOMPARE(source->refCount(), 2);
        QCOMPARE(snapshots()->snapshots().value(QUuid()).sourceKeys, QStringList{"src1"});

        snapshots()->addSnapshot("C", idC, QUuid()); // B saved
        QCOMPARE(source->refCount(), 3);
        snapshots()->reset(); // the dropped snapshots give theirs back
        QCOMPARE(source->refCount(), 1);
        // The area still holds the last reference, so the project goes first and the source is
        // deleted after nothing uses it.
        m_fixture->project.reset();
        delete source;
    }

    // A network node's snapshot hidden while the node is away, then revived
    // as the node comes back (by its id, or by its name under a new id):
    // the medium only that snapshot shows is still there for it, held once,
    // and goes when the snapshot is deleted.
    void aHiddenSnapshotKeepsItsSourcesForItsRevival_data()
    {
        QTest::addColumn<bool>("byName");
        QTest::newRow("revived by id") << false;
        QTest::newRow("revived by name") << true;
    }
    void aHiddenSnapshotKeepsItsSourcesForItsRevival()
    {
        QFETCH(bool, byName);
        snapshots()->addSnapshot("node", idA, idA);
        // Gone at its last release, as a colour or movie source is.
        QPointer<AreaSource> source = new GoneWhenReleased(QStringLiteral("node-src"));
        // source is a QPointer and turns null when the object is deleted, so the checks below can
        // tell a released source from a held one without reading freed memory.
        auto *area = qobject_cast<Area *>(slice());
        QVERIFY(area);
        area->setSource(source);
        snapshots()->selectSnapshot(QUuid()); // the node's snapshot saved; Base shows no source
        QVERIFY(area->showsDefaultSource());
        // The area has let go of the source, so the one reference left is the saved snapshot's.
        QCOMPARE(source->refCount(), 1);

        snapshots()->hideSnapshot(idA);
        // Giving the reference up on hiding would bring the count to 0 and delete the source
        // before the node returns.
        QVERIFY(source);
        QCOMPARE(source->refCount(), 1);
        QVERIFY(!snapshots()->visibleSnapshots().contains(idA));

        // Each row keeps one half of the identity and changes the other: "node" under the new idB,
        // or the new name "node (back)" under the old idA.
        const QUuid revivedId = byName ? idB : idA;
        snapshots()->addSnapshot(byName ? "node" : "node (back)", revivedId, revivedId);
        QCOMPARE(project()->currentSnapshotId(), revivedId);
        QVERIFY(source);
        QCOMPARE(snapshots()->snapshots().value(revivedId).sourceKeys, QStringList{"node-src"});
        // Held once by the snapshot, whatever the slice shows now.
        QCOMPARE(source->refCount(), area->source() == source ? 2 : 1);

        // The revived snapshot is current, so deleting it falls back to Base, which shows no
        // source. With the area's and the snapshot's references both gone, the source deletes
        // itself.
        snapshots()->deleteSnapshot(revivedId);
        QVERIFY(!source);
    }
};

KORBO_TEST_GUI_MAIN(TestProjectSnapshots)
#include "tst_projectsnapshots.moc"
