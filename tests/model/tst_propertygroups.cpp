// The current property group (what a network node reads of the properties)
// and a project body loaded from bytes another machine sent.
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MissingMedia.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectHistory.h"
#include "model/ProjectMedia.h"
#include "model/ProjectProperties.h"
#include "model/ProjectSnapshots.h"

#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/TestMain.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

const QUuid NodeA(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

QByteArray storeBytes(const ProjectProperties &props)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    props.store(out);
    return bytes;
}

// The body a master sends: Project::store in full mode.
QByteArray bodyOf(Project &p)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_9);
    p.store(out, Project::StoreFull);
    return bytes;
}

// Everything a project holds that a load could change, as bytes (the body
// without the values store() itself refreshes), plus the file name.
QByteArray stateOf(Project &p)
{
    return bodyOf(p) + p.storedFileName().toUtf8() + QByteArray::number(p.primitiveCount());
}

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

class TestPropertyGroups : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProjectFixture> m_fixture;
    Project *project() { return m_fixture->project.get(); }

private slots:
    void initTestCase()
    {
        registerProcessorPrototypes();
        ProjectHistory::install();
        ProjectSnapshots::install();
    }
    void init() { m_fixture = std::make_unique<ProjectFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // The plain accessors follow the current group; the common group is
    // current unless switched, and again after every way of refilling the
    // table; which group is current is not stored.
    void plainAccessorsFollowTheCurrentGroup()
    {
        ProjectProperties props;
        QVERIFY(props.currentGroupId().isNull());
        props.setValue(QStringLiteral("NETWORK_NAME"), QStringLiteral("common"));
        props.setData(QStringLiteral("KEYSMAP"), QByteArray("common keys"));
        QCOMPARE(props.common().values.value(QStringLiteral("NETWORK_NAME")).toString(), QStringLiteral("common"));

        const QByteArray before = storeBytes(props);
        props.setCurrentGroup(NodeA);
        QVERIFY(props.findGroup(NodeA)); // made when missing
        QCOMPARE(props.findGroup(NodeA)->id, NodeA);
        const QByteArray withEmptyNodeGroup = storeBytes(props);
        QVERIFY(withEmptyNodeGroup != before); // the new group is stored ...
        props.setCurrentGroup(QUuid());
        QCOMPARE(storeBytes(props), withEmptyNodeGroup); // ... which group is current is not
        props.setCurrentGroup(NodeA);

        QCOMPARE(props.stringValue(QStringLiteral("NETWORK_NAME"), QStringLiteral("none")), QStringLiteral("none"));
        QCOMPARE(props.data(QStringLiteral("KEYSMAP")), QByteArray("common keys")); // read through
        QVERIFY(!props.findGroup(NodeA)->datas.contains(QStringLiteral("KEYSMAP")));
        props.setValue(QStringLiteral("NETWORK_MASTER"), true);
        props.setValue(QStringLiteral("OSCINPUTPORT"), 9000);
        props.setData(QStringLiteral("MEDIASREPLACE"), QByteArray("node pairs"));
        QCOMPARE(props.findGroup(NodeA)->values.value(QStringLiteral("NETWORK_MASTER")).toBool(), true);
        QCOMPARE(props.findGroup(NodeA)->datas.value(QStringLiteral("MEDIASREPLACE")), QByteArray("node pairs"));
        QVERIFY(!props.common().values.contains(QStringLiteral("NETWORK_MASTER")));
        QCOMPARE(props.boolValue(QStringLiteral("NETWORK_MASTER")), true);
        QCOMPARE(props.intValue(QStringLiteral("OSCINPUTPORT"), 1), 9000);
        QCOMPARE(props.data(QStringLiteral("MEDIASREPLACE")), QByteArray("node pairs"));
        QCOMPARE(&props.currentGroup(), props.findGroup(NodeA));

        // Snapshots stored into the current group in their stream form.
        ProjectSnapshotMap map;
        ProjectSnapshot shot;
        shot.id = NodeA;
        shot.name = QStringLiteral("node A");
        map.insert(NodeA, shot);
        props.setSnapshotsData(QStringLiteral("SNAPSHOTS"), map);
        ProjectSnapshotMap back;
        QVERIFY(ProjectSnapshots::readMap(props.findGroup(NodeA)->datas.value(QStringLiteral("SNAPSHOTS")), back));
        QCOMPARE(back.keys(), QList<QUuid>{NodeA});
        QCOMPARE(back.value(NodeA).name, QStringLiteral("node A"));

        // Back to the common group: after setGroups, reset and restore.
        const PropertyGroupTable table = props.groups();
        props.setGroups(table);
        QVERIFY(props.currentGroupId().isNull());
        QCOMPARE(props.stringValue(QStringLiteral("NETWORK_NAME")), QStringLiteral("common"));

        const QByteArray stored = storeBytes(props);
        props.setCurrentGroup(NodeA);
        QDataStream in(stored);
        in.setVersion(QDataStream::Qt_5_9);
        QVERIFY(props.restore(in, ProjectProperties::GroupedVersion));
        QVERIFY(props.currentGroupId().isNull());
        QCOMPARE(props.data(QStringLiteral("KEYSMAP")), QByteArray("common keys"));

        props.setCurrentGroup(NodeA);
        props.reset();
        QVERIFY(props.currentGroupId().isNull());
        props.setValue(QStringLiteral("X"), 1);
        QCOMPARE(props.common().values.value(QStringLiteral("X")).toInt(), 1);
    }

    // A node working with its own group reads what that group lacks from the
    // common group, where the master keeps the project's settings, except
    // what describes one machine; what the node's group holds comes first.
    void nodeGroupReadsThroughToTheCommonGroup_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("inherited");
        QTest::newRow("current output") << "CURDST" << true;
        QTest::newRow("extra outputs") << "SLAVEDST" << true;
        QTest::newRow("key map") << "KEYSMAP" << true;
        QTest::newRow("playback default") << "PBDEF_RESUME" << true;
        QTest::newRow("name") << "NETWORK_NAME" << false;
        QTest::newRow("role") << "NETWORK_MASTER" << false;
        QTest::newRow("wake-on-LAN") << "AUTO_SEND_WOL" << false;
        QTest::newRow("OSC port") << "OSCINPUTPORT" << false;
        QTest::newRow("slave list") << "NETWORK_SLAVES2" << false;
        QTest::newRow("older slave list") << "NETWORK_SLAVES" << false;
        QTest::newRow("media replacements") << "MEDIASREPLACE" << false;
        QTest::newRow("slave size") << "RESSLV" << false;
        QTest::newRow("snapshots") << "SNAPSHOTS" << false;
        QTest::newRow("current snapshot") << "CRNT_SS" << false;
        QTest::newRow("output window") << "DISP" << false;
        QTest::newRow("monitor window") << "MDISP" << false;
    }
    void nodeGroupReadsThroughToTheCommonGroup()
    {
        QFETCH(QString, key);
        QFETCH(bool, inherited);
        ProjectProperties props;
        props.common().values.insert(key, 3);
        props.common().datas.insert(key, QByteArray("common"));
        props.setCurrentGroup(NodeA);

        QCOMPARE(props.containsValue(key), inherited);
        QCOMPARE(props.containsData(key), inherited);
        QCOMPARE(props.intValue(key, -1), inherited ? 3 : -1);
        QCOMPARE(props.boolValue(key, false), inherited);
        QCOMPARE(props.stringValue(key, QStringLiteral("none")),
                 inherited ? QStringLiteral("3") : QStringLiteral("none"));
        QCOMPARE(props.value(key).isValid(), inherited);
        QCOMPARE(props.data(key), inherited ? QByteArray("common") : QByteArray());

        // What the node's own group holds wins, and writing stays in it.
        props.setValue(key, 0);
        props.setData(key, QByteArray("node"));
        QCOMPARE(props.intValue(key, -1), 0);
        QCOMPARE(props.data(key), QByteArray("node"));
        QCOMPARE(props.common().values.value(key).toInt(), 3);
        QCOMPARE(props.common().datas.value(key), QByteArray("common"));
    }

    // A node reads its role and name from its group; the project's id and
    // whether networking is on belong to the project as a whole.
    void networkPropertiesOfANode()
    {
        Project &p = *project();
        ProjectProperties &props = p.properties();
        const QUuid id = p.projectId();
        QVERIFY(!id.isNull());
        p.setNetworkName(QStringLiteral("master box"));
        p.setNetworkMaster(true);
        p.setNetworkEnabled(true);

        props.setCurrentGroup(NodeA);
        QCOMPARE(p.projectId(), id);
        QVERIFY(p.isNetworkEnabled());
        QVERIFY(!p.isNetworkMaster()); // nothing stored for the node: a slave
        QCOMPARE(p.networkName(), QSysInfo::machineHostName());
        props.currentGroup().values.insert(QStringLiteral("NETWORK_NAME"), QStringLiteral("Stage2"));
        QCOMPARE(p.networkName(), QStringLiteral("Stage2"));

        p.setNetworkMaster(true);
        p.setNetworkName(QStringLiteral("renamed"));
        QCOMPARE(props.findGroup(NodeA)->values.value(QStringLiteral("NETWORK_MASTER")).toBool(), true);
        QCOMPARE(props.findGroup(NodeA)->values.value(QStringLiteral("NETWORK_NAME")).toString(), QStringLiteral("renamed"));
        QCOMPARE(props.common().values.value(QStringLiteral("NETWORK_NAME")).toString(), QStringLiteral("master box"));

        p.setNetworkEnabled(false);
        QCOMPARE(props.common().values.value(QStringLiteral("NETWORK_ENABLE")).toBool(), false);
        QVERIFY(!props.findGroup(NodeA)->values.contains(QStringLiteral("NETWORK_ENABLE")));
        QVERIFY(!p.isNetworkEnabled());
    }

    // A slave rewrites missing media paths with the pairs and the name of its
    // own group (the one current), never with those of the common group.
    void slaveReplacesMediaByItsOwnGroup()
    {
        Project &p = *project();
        QTemporaryDir dir;
        touch(dir.path() + QStringLiteral("/node/Stage2/intro.mov"));
        touch(dir.path() + QStringLiteral("/common/master/intro.mov"));
        ProjectProperties &props = p.properties();
        props.common().datas.insert(QStringLiteral("MEDIASREPLACE"),
                                    writeMediaReplacePairs({{QStringLiteral("D:/show"), dir.path() + "/common"}}));
        props.common().values.insert(QStringLiteral("NETWORK_NAME"), QStringLiteral("master"));
        props.common().values.insert(QStringLiteral("NETWORK_ENABLE"), true);
        PropertyGroup &node = props.group(NodeA);
        node.datas.insert(QStringLiteral("MEDIASREPLACE"),
                          writeMediaReplacePairs({{QStringLiteral("D:/show"), dir.path() + "/node"},
                                                  {QStringLiteral("D:/gone.mov"), MediaCancelMark}}));
        node.values.insert(QStringLiteral("NETWORK_NAME"), QStringLiteral("Stage2"));
        props.setCurrentGroup(NodeA);

        QString path = QStringLiteral("D:/show/@node@/intro.mov");
        // One pair applies at a time: the show folder first ...
        QVERIFY(!ProjectMedia::resolveMissingMedia(&p, path, nullptr));
        // ... the node's name in a path that is already local.
        path = dir.path() + QStringLiteral("/node/@node@/intro.mov");
        QVERIFY(ProjectMedia::resolveMissingMedia(&p, path, nullptr));
        QCOMPARE(path, dir.path() + QStringLiteral("/node/Stage2/intro.mov"));

        touch(dir.path() + QStringLiteral("/node/clip.mov"));
        path = QStringLiteral("D:/show/clip.mov");
        QVERIFY(ProjectMedia::resolveMissingMedia(&p, path, nullptr));
        QCOMPARE(path, dir.path() + QStringLiteral("/node/clip.mov"));

        int asked = 0;
        const LostMediaDialogHook previous = setLostMediaDialogHook([&](const QString &) { return ++asked, false; });
        path = QStringLiteral("D:/gone.mov");
        QVERIFY(!ProjectMedia::resolveMissingMedia(&p, path, nullptr));
        QCOMPARE(path, QStringLiteral("D:/gone.mov"));
        QCOMPARE(asked, 0);
        setLostMediaDialogHook(previous);
    }

    // A slave that makes its own group current when the properties arrive
    // (as the project sync does) gets its own snapshot map and current
    // snapshot; the volume stays the project's.
    void snapshotsAreReadFromTheGroupMadeCurrentOnArrival()
    {
        Project &master = *project();
        master.setVolume(0.5f);
        ProjectSnapshots::of(&master)->addSnapshot(QStringLiteral("master only"), QUuid::createUuid(), QUuid());
        const QByteArray body = bodyOf(master);

        ProjectFixture slaveFixture;
        Project &slave = *slaveFixture.project;
        ProjectSnapshotMap own;
        ProjectSnapshot shot;
        shot.id = NodeA;
        shot.name = QStringLiteral("Stage2");
        shot.nodeId = NodeA;
        own.insert(NodeA, shot);
        ProjectProperties &props = slave.properties();
        connect(&props, &ProjectProperties::afterRestore, this, [&] {
            props.setCurrentGroup(NodeA);
            props.setSnapshotsData(QStringLiteral("SNAPSHOTS"), own);
            props.currentGroup().values.insert(QStringLiteral("CRNT_SS"), QVariant::fromValue(NodeA));
        });
        QVERIFY(slave.loadFromBody(body));
        QCOMPARE(slave.currentSnapshotId(), NodeA);
        QCOMPARE(ProjectSnapshots::of(&slave)->snapshots().keys(), QList<QUuid>{NodeA});
        QCOMPARE(slave.volume(), 0.5f);
        QCOMPARE(props.currentGroupId(), NodeA);
        disconnect(&props, nullptr, this, nullptr);

        // Saved by the slave, the project's own values are in the common group.
        slave.setVolume(0.25f);
        bodyOf(slave);
        QCOMPARE(props.common().values.value(QStringLiteral("GVOL")).toFloat(), 0.25f);
        QCOMPARE(props.common().values.value(QStringLiteral("CRNT_SS")).toUuid(), NodeA);
        QVERIFY(!props.findGroup(NodeA)->values.contains(QStringLiteral("GVOL")));
    }

    // A whole body replaces the project like a loaded file; the file name
    // stays.
    void wholeBodyLoads()
    {
        ProjectFixture masterFixture;
        Project &master = *masterFixture.project;
        master.addPrimitive(master.newQuadArea());
        master.addPrimitive(master.newTriangleArea());
        master.setTargetSize(QSize(1280, 720));
        master.properties().setValue(QStringLiteral("OSCINPUTPORT"), 7601);
        const QByteArray body = bodyOf(master);

        Project &p = *project();
        const QString fileName = p.storedFileName();
        QSignalSpy started(&p, &Project::startedLoadingNewProject);
        QSignalSpy loaded(&p, &Project::newProjectLoaded);
        bool loadingSeen = false;
        connect(&p, &Project::newProjectLoaded, this, [&] { loadingSeen = p.isLoading(); });
        QVERIFY(p.loadFromBody(body));
        QCOMPARE(started.count(), 1);
        QCOMPARE(loaded.count(), 1);
        QVERIFY(loadingSeen);
        QVERIFY(!p.isLoading());
        QVERIFY(!p.busy());
        QCOMPARE(p.primitiveCount(), 3);
        QCOMPARE(p.targetSize(), QSize(1280, 720));
        QCOMPARE(p.projectId(), master.projectId());
        QCOMPARE(p.properties().intValue(QStringLiteral("OSCINPUTPORT")), 7601);
        QCOMPARE(p.storedFileName(), fileName);
        QCOMPARE(bodyOf(p), body);
    }

    // A cut or lying body is refused: the project stays exactly as it was,
    // nobody hears of a load, nobody is asked.
    void damagedBodyChangesNothing_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<int>("at");
        QTest::newRow("empty") << "cut" << 0;
        QTest::newRow("cut in the header length") << "cut" << 2;
        QTest::newRow("cut in the header") << "cut" << 20;
        QTest::newRow("cut in the first item") << "cut" << 120;
        QTest::newRow("cut in the properties") << "chop" << 12;
        QTest::newRow("last byte missing") << "chop" << 1;
        QTest::newRow("item count beyond the bytes") << "count" << 0x7FFFFFF;
        QTest::newRow("header length beyond the bytes") << "headerLength" << 0x7FFFFFF0;
    }
    void damagedBodyChangesNothing()
    {
        QFETCH(QString, damage);
        QFETCH(int, at);
        QByteArray body;
        {
            ProjectFixture masterFixture;
            Project &master = *masterFixture.project;
            master.addPrimitive(master.newQuadArea());
            master.addPrimitive(master.newQuadArea());
            body = bodyOf(master);
        }
        // Body: u32 header length 28, then the little-endian header, whose
        // third word is the item count (three slices here).
        QCOMPARE(body.left(4), QByteArray::fromHex("0000001c"));
        QCOMPARE(body.mid(4 + 8, 4), QByteArray::fromHex("03000000"));
        if (damage == QLatin1String("cut"))
            body.truncate(at);
        else if (damage == QLatin1String("chop"))
            body.chop(at);
        else if (damage == QLatin1String("count"))
            body.replace(4 + 8, 4, QByteArray(reinterpret_cast<const char *>(&at), 4));
        else if (damage == QLatin1String("headerLength"))
            body.replace(0, 4, QByteArray::fromHex(QByteArray::number(at, 16).rightJustified(8, '0')));

        Project &p = *project();
        p.addPrimitive(p.newTriangleArea());
        p.properties().setValue(QStringLiteral("OSCINPUTPORT"), 7700);
        p.properties().setCurrentGroup(NodeA);
        const QByteArray before = stateOf(p);
        MapPrimitive *current = p.currentPrimitive();
        QSignalSpy started(&p, &Project::startedLoadingNewProject);
        QSignalSpy loaded(&p, &Project::newProjectLoaded);
        QSignalSpy changed(&p, &Project::projectChanged);
        MessageBoxAnswerer boxes;

        QVERIFY(!p.loadFromBody(body));
        QCOMPARE(stateOf(p), before);
        QCOMPARE(p.currentPrimitive(), current);
        QCOMPARE(p.properties().currentGroupId(), NodeA);
        QCOMPARE(started.count(), 0);
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(boxes.count(), 0);
        QVERIFY(!p.isLoading());
        QVERIFY(!p.busy());
    }
};

KORBO_TEST_GUI_MAIN(TestPropertyGroups)
#include "tst_propertygroups.moc"
