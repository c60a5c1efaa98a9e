// The project sync inside one program: the byte layouts of its payloads and
// project entries against bytes written by hand, the readers' refusals, the
// slave lists a master's project loads and saves, element updates applied to
// a slave's project, and the loading of project bodies from the master.
#include "app/EditQuestion.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "control/ControlWorkQueue.h"
#include "control/OperateModule.h"
#include "control/OperateSystemController.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Parameter.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "model/WarpOperationFactory.h"
#include "network/KorboNetworkController.h"
#include "network/ProjectSync.h"
#include "network/ProjectSyncPayloads.h"
#include "render/VSyncBasedClockController.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "widgets/LostMediaResolverDialog.h"
#include "tests/support/StreamBytes.h"
#include "tests/support/SyncedProject.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QBuffer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QColor>
#include <QDataStream>
#include <QDialog>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

namespace P = ProjectSyncPayloads;

namespace {

// RFC 4122 bytes of an id.
QByteArray uuidBytes(const QUuid &id)
{
    return id.toRfc4122();
}

const QUuid SlaveA(QStringLiteral("{5e1a0000-0000-4000-8000-0000000000aa}"));
const QUuid SlaveB(QStringLiteral("{5e1a0000-0000-4000-8000-0000000000bb}"));

// Settings of the test's own, made before the project reads any.
struct OwnXdg
{
    TempXdg xdg;
};

// A project with snapshots, a source factory and one slice, and a sync over
// a controller of its own that never goes on the network.
struct SyncHost : OwnXdg, SyncedProject
{
    SyncHost() { project->addPrimitive(project->newQuadArea()); }

    void call(const char *slot, const QByteArray &data)
    {
        QVERIFY(QMetaObject::invokeMethod(sync.get(), slot, Qt::DirectConnection, Q_ARG(QUuid, QUuid()),
                                          Q_ARG(QByteArray, data)));
    }

    MapPrimitive *slice(int index) const { return project->orderedPrimitives(false).value(index); }

    // The body a master would send (a full store of this project).
    QByteArray body()
    {
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        project->store(out, Project::StoreFull);
        return data;
    }
};

// An element update as a master writes it: version, project id, count and
// per element its type, id and record.
QByteArray elementUpdate(const QUuid &projectId, const QList<MapPrimitive *> &items, qint16 typeOverride = 0)
{
    QByteArray out = be32(131840) + uuidBytes(projectId) + be32(quint32(items.size()));
    for (MapPrimitive *item : items) {
        const qint16 type = typeOverride ? typeOverride : qint16(item->objectType());
        out += QByteArray(1, char(type >> 8)) + QByteArray(1, char(type & 0xFF)) + be32(quint32(item->id()));
        QByteArray record;
        QDataStream s(&record, QIODevice::WriteOnly);
        s.setVersion(QDataStream::Qt_5_9);
        item->store(s);
        out += record;
    }
    return out;
}

// One operated item whose work is given by the test.
class CornerModule : public OperateModule
{
public:
    static const QString Address;
    CornerModule(WorkContext *context, std::function<void(double)> set)
        : OperateModule(context)
    {
        addOperatedItem(
            Address, {ControlArgKind::Double}, [set](const QVariantList &args) { set(args.value(0).toDouble()); },
            QStringLiteral("test corner"));
    }
};
const QString CornerModule::Address = QStringLiteral("/synctest/corner");

// Controls of each kind, whose work notes "<name> <value>" as it runs: a
// toggle, a switch that runs for each message (as a snapshot by number) and
// two plain values.
class MixedControls : public OperateModule
{
public:
    explicit MixedControls(WorkContext *context)
        : OperateModule(context)
    {
        auto noting = [this](const QString &name) {
            return [this, name](const QVariantList &args) {
                ran << QStringLiteral("%1 %2").arg(name).arg(args.value(0).toDouble());
            };
        };
        addOperatedItem(QStringLiteral("/synctest/flip"), {ControlArgKind::Toggle}, noting(QStringLiteral("flip")),
                        QString());
        addOperatedItem(QStringLiteral("/synctest/switch"), {ControlArgKind::Integer},
                        noting(QStringLiteral("switch")), QString())
            ->setRunsEachMessage(true);
        addOperatedItem(QStringLiteral("/synctest/a"), {ControlArgKind::Double}, noting(QStringLiteral("a")),
                        QString());
        addOperatedItem(QStringLiteral("/synctest/b"), {ControlArgKind::Double}, noting(QStringLiteral("b")),
                        QString());
    }
    QStringList ran;
};

QList<QPointF> outputCorners(MapPrimitive *item)
{
    QList<QPointF> corners;
    const QList<Parameter *> &p = item->outputCornerParameters();
    for (int i = 0; i + 1 < p.size(); i += 2)
        corners << QPointF(p[i]->toDouble(), p[i + 1]->toDouble());
    return corners;
}

} // namespace

class TestProjectSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        registerProcessorPrototypes();
        registerWarpOperations();
        MapPrimitive::initMeshIndexBuffers(nullptr);
        ProjectSnapshots::install();
    }

    void payloadsHaveTheirLayouts_data()
    {
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");

        OverlayGfxItem mark;
        mark.kind = 2;
        mark.a = QPointF(0.5, 1.0);
        mark.b = QPointF(-2.0, 0.25);
        mark.color = QColor(255, 0, 0);
        QTest::newRow("overlay marks") << P::writeOverlay({mark})
                                       << be32(1) + be32(2) + hex("3FE0000000000000 3FF0000000000000")
                + hex("C000000000000000 3FD0000000000000") + hex("01 FFFF FFFF 0000 0000 0000");
        QTest::newRow("no overlay marks") << P::writeOverlay({}) << be32(0);
        // QVariant: u32 type (6 double), u8 null flag, value
        QTest::newRow("osc value") << P::writeOsc(QStringLiteral("/a"), 0.5)
                                   << qstringBytes(QStringLiteral("/a")) + be32(6) + hex("00 3FE0000000000000");
        QTest::newRow("cursor") << P::writeCursor(QPointF(0.25, 2.0)) << hex("3FD0000000000000 4000000000000000");
        QTest::newRow("missing files") << P::writeFileList({QStringLiteral("x"), QStringLiteral("yz")})
                                       << be32(2) + qstringBytes(QStringLiteral("x")) + qstringBytes(QStringLiteral("yz"));
        QTest::newRow("replacement pairs")
            << P::writeReplacePairs({{QStringLiteral("C:"), QStringLiteral("/m")}, {QStringLiteral("f"), QStringLiteral("_CANCEL_")}})
            << be32(2) + qstringBytes(QStringLiteral("C:")) + qstringBytes(QStringLiteral("/m"))
                   + qstringBytes(QStringLiteral("f")) + qstringBytes(QStringLiteral("_CANCEL_"));

        NetworkSlave one;
        one.name = QStringLiteral("n1");
        one.id = SlaveA;
        one.macText = QStringLiteral("m");
        one.mac = hex("AABBCCDDEEFF");
        one.address = QHostAddress(QStringLiteral("198.18.0.2"));
        one.connected = true; // not stored
        NetworkSlave two;
        two.id = SlaveB;
        QTest::newRow("saved slaves")
            << P::writeSlaves({one, two})
            << be32(2) + qstringBytes(QStringLiteral("n1")) + uuidBytes(SlaveA) + qstringBytes(QStringLiteral("m"))
                   + be32(6) + hex("AABBCCDDEEFF") + hex("00 C6120002") + qstringBytes(QStringLiteral("N/A"))
                   + uuidBytes(SlaveB) + hex("FFFFFFFF FFFFFFFF FF");
        QTest::newRow("slave's target size") << P::writeSize(QSize(1920, 1080)) << be32(1920) + be32(1080);
        QTest::newRow("update head") << P::writeUpdateHead(SlaveA) << hex("00020300") + uuidBytes(SlaveA);
    }
    void payloadsHaveTheirLayouts()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        QCOMPARE(written.toHex(' '), expected.toHex(' '));
    }

    // Hand-made entries read back; damaged ones are refused whole.
    void readersTakeSoundBytesAndRefuseTheRest()
    {
        QList<NetworkSlave> slaves;
        const QByteArray two = be32(2) + qstringBytes(QStringLiteral("n1")) + uuidBytes(SlaveA) + qstringBytes(QStringLiteral("m"))
            + be32(6) + hex("AABBCCDDEEFF") + hex("00 C6120002") + qstringBytes(QStringLiteral("N/A"))
            + uuidBytes(SlaveB) + hex("FFFFFFFF") + hex("FFFFFFFF") + hex("FF");
        QVERIFY(P::readSlaves(two, slaves));
        QCOMPARE(slaves.size(), 2);
        QCOMPARE(slaves[0].name, QStringLiteral("n1"));
        QCOMPARE(slaves[0].address, QHostAddress(QStringLiteral("198.18.0.2")));
        QCOMPARE(slaves[0].mac, hex("AABBCCDDEEFF"));
        QVERIFY(!slaves[0].connected);
        QCOMPARE(slaves[1].id, SlaveB);
        QVERIFY(slaves[1].address.isNull());

        struct Case { const char *name; QByteArray bytes; };
        const QList<Case> slaveCases{
            {"count beyond the bytes", be32(1000) + two.mid(4)},
            {"cut inside a slave", two.left(two.size() - 3)},
            {"MAC bytes longer than the entry", be32(1) + qstringBytes("a") + uuidBytes(SlaveA) + qstringBytes("") + be32(0x7FFFFFFF)},
            {"unknown address protocol", be32(1) + qstringBytes("a") + uuidBytes(SlaveA) + qstringBytes("") + be32(0) + hex("07")},
        };
        for (const Case &c : slaveCases) {
            QVERIFY2(!P::readSlaves(c.bytes, slaves), c.name);
            QVERIFY2(slaves.isEmpty(), c.name);
        }

        QList<QUuid> ids;
        QVERIFY(P::readSlaveIds(be32(2) + uuidBytes(SlaveA) + uuidBytes(SlaveB), ids));
        QCOMPARE(ids, (QList<QUuid>{SlaveA, SlaveB}));
        QVERIFY(!P::readSlaveIds(be32(3) + uuidBytes(SlaveA) + uuidBytes(SlaveB), ids));
        QVERIFY(ids.isEmpty());

        QStringList files;
        QByteArray many = be32(65);
        for (int i = 0; i < 65; ++i)
            many += qstringBytes(QStringLiteral("f"));
        QVERIFY2(!P::readFileList(many, files), "more files than the operator is asked about");
        QVERIFY(!P::readFileList(be32(2) + qstringBytes("a") + be32(100), files));
        QVERIFY(files.isEmpty());

        QList<OverlayGfxItem> marks;
        QVERIFY(!P::readOverlay(be32(2) + be32(1) + hex("3FE0000000000000"), marks));
        QVERIFY(!P::readOverlay(be32(0x80000000), marks));
        QPointF point;
        QVERIFY(!P::readCursor(hex("7FF8000000000000 0000000000000000"), point)); // NaN
        QVERIFY(!P::readCursor(hex("3FE0000000000000"), point));
        QString address;
        QVariant value;
        QVERIFY2(!P::readOsc(qstringBytes("/a") + be32(9) + hex("00") + be32(0x7FFFFFFF), address, value),
                 "a list longer than the payload");
        QVERIFY(value.isNull());
    }

    // A master project still holding the older list loads its slaves as
    // "N/A" and forgets the entry; saving stores the list in its new form.
    // A slave's save stores no list.
    void slaveListsOfMasterAndSlaveProjects()
    {
        SyncHost host;
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("master.k2p"));
        auto save = [&host](const QString &path) {
            QFile out(path);
            QVERIFY(host.project->saveToDevice(&out, false));
        };

        PropertyGroup &common = host.project->properties().common();
        common.values.insert(QStringLiteral("NETWORK_MASTER"), true);
        // The older entry in the file's common group.
        common.datas.insert(QStringLiteral("NETWORK_SLAVES"), be32(2) + uuidBytes(SlaveA) + uuidBytes(SlaveB));
        save(file);

        QVERIFY(host.project->loadFromFile(file, false));
        const QHash<QUuid, NetworkSlave> loaded = host.network.slaves();
        QCOMPARE(loaded.size(), 2);
        for (const QUuid &id : {SlaveA, SlaveB}) {
            QCOMPARE(loaded.value(id).name, QStringLiteral("N/A"));
            QVERIFY(loaded.value(id).displayText().endsWith(QLatin1String("(offline)")));
            QVERIFY(loaded.value(id).address.isNull());
            QVERIFY(loaded.value(id).mac.isEmpty());
        }
        QVERIFY(!host.project->properties().common().datas.contains(QStringLiteral("NETWORK_SLAVES")));

        save(file);
        const QByteArray stored = host.project->properties().common().datas.value(QStringLiteral("NETWORK_SLAVES2"));
        // A null MAC text and null MAC bytes: 0xFFFFFFFF each; a null address: -1.
        QByteArray one = qstringBytes(QStringLiteral("N/A")) + uuidBytes(SlaveA) + hex("FFFFFFFF FFFFFFFF FF");
        QByteArray other = qstringBytes(QStringLiteral("N/A")) + uuidBytes(SlaveB) + hex("FFFFFFFF FFFFFFFF FF");
        // Two entries, by id.
        QCOMPARE(stored.toHex(' '), (be32(2) + one + other).toHex(' '));

        // The same project on a node that is not master.
        host.project->properties().common().values.insert(QStringLiteral("NETWORK_MASTER"), false);
        host.project->properties().common().datas.remove(QStringLiteral("NETWORK_SLAVES2"));
        save(file);
        QVERIFY(!host.project->properties().common().datas.contains(QStringLiteral("NETWORK_SLAVES2")));
    }

    // A node reads its own property group in a project made for it (one
    // holding its group, as a master writes for each slave) and the common
    // group in any other, so that a master's own file keeps its role.
    void aNodeWorksWithItsOwnGroupOnlyInProjectsMadeForIt()
    {
        SyncHost host;
        SettingsStore::instance()->setValue(QStringLiteral("KorboNetworkEntityUuid"), SlaveA);
        host.network.setIdentity(QStringLiteral("n"), QUuid(), NetworkWire::RoleSlave, 7555);
        QCOMPARE(host.network.entityId(), SlaveA);
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("p.k2p")));
        ProjectProperties &properties = host.project->properties();

        properties.common().values.insert(QStringLiteral("NETWORK_MASTER"), true);
        QVERIFY(host.project->saveToDevice(&file, false));
        QVERIFY(host.project->loadFromFile(file.fileName(), false));
        QVERIFY(properties.currentGroup().id.isNull());
        QVERIFY(host.project->isNetworkMaster());

        properties.group(SlaveA).datas.insert(QStringLiteral("RESSLV"), be32(800) + be32(600));
        QVERIFY(host.project->saveToDevice(&file, false));
        const QByteArray snapshots = properties.common().datas.value(QStringLiteral("SNAPSHOTS"));
        QVERIFY(!snapshots.isEmpty());
        QVERIFY(host.project->loadFromFile(file.fileName(), false));
        QCOMPARE(properties.currentGroup().id, SlaveA);
        QVERIFY(!host.project->isNetworkMaster());
        QCOMPARE(properties.currentGroup().values.value(QStringLiteral("CRNT_SS")).toUuid(), SlaveA);
        QCOMPARE(properties.currentGroup().datas.value(QStringLiteral("SNAPSHOTS")), snapshots);
    }

    // A project saved by a slave (its own group marked current) opened by a
    // node of another id, a new one or the one derived from another machine:
    // the node works with a group of its own and takes none of the master's
    // machine settings from the common group, and says so. A master's own
    // project, groups of its slaves and all, stays the master's under any id.
    void aSlaveProjectUnderAnotherIdTakesNoneOfTheMastersSettings_data()
    {
        QTest::addColumn<bool>("machineId");
        QTest::newRow("generated id") << false;
        QTest::newRow("machine's id") << true;
    }

    void aSlaveProjectUnderAnotherIdTakesNoneOfTheMastersSettings()
    {
        QFETCH(bool, machineId);
        SyncHost host;
        auto store = SettingsStore::instance();
        const QString idKey = QStringLiteral("KorboNetworkEntityUuid");
        auto becomeNode = [&](const QUuid &id) {
            if (id.isNull())
                store->remove(idKey);
            else
                store->setValue(idKey, id);
            host.network.setIdentity(QStringLiteral("n"), QUuid(), NetworkWire::RoleSlave, 7555);
        };
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("slave2.k2p")));
        ProjectProperties &properties = host.project->properties();
        PropertyGroup &common = properties.common();
        common.values.insert(QStringLiteral("NETWORK_MASTER"), true);
        common.values.insert(QStringLiteral("NETWORK_NAME"), QStringLiteral("stage-master"));
        common.values.insert(QStringLiteral("OSCINPUTPORT"), 17582);
        // One saved slave: name, id, null MAC text and bytes, null address.
        common.datas.insert(QStringLiteral("NETWORK_SLAVES2"), be32(1) + qstringBytes(QStringLiteral("stage-left"))
                                                                   + uuidBytes(SlaveA) + hex("FFFFFFFF FFFFFFFF FF"));
        // What the master keeps for its slave (a rename, the slave's size).
        properties.group(SlaveA).values.insert(QStringLiteral("NETWORK_NAME"), QStringLiteral("stage-left"));
        properties.group(SlaveA).datas.insert(QStringLiteral("RESSLV"), be32(800) + be32(600));
        QVERIFY(host.project->saveToDevice(&file, false));

        // The master's own project on a node of another id.
        becomeNode(SlaveB);
        QVERIFY(host.project->loadFromFile(file.fileName(), false));
        QVERIFY(properties.currentGroup().id.isNull());
        QVERIFY(host.project->isNetworkMaster());
        QCOMPARE(host.project->networkName(), QStringLiteral("stage-master"));
        QCOMPARE(host.sync->identityNote(), QString());

        // The slave opens it under its id and saves it.
        becomeNode(SlaveA);
        QVERIFY(host.project->loadFromFile(file.fileName(), false));
        QCOMPARE(properties.currentGroup().id, SlaveA);
        QCOMPARE(host.project->networkName(), QStringLiteral("stage-left"));
        QVERIFY(host.project->saveToDevice(&file, false));
        const QByteArray snapshots = properties.common().datas.value(QStringLiteral("SNAPSHOTS"));

        // Started again under another id.
        host.network.setSlaves({});
        becomeNode(machineId ? QUuid() : SlaveB);
        const QUuid self = host.network.entityId();
        QVERIFY(!self.isNull() && self != SlaveA);
        QVERIFY(host.project->loadFromFile(file.fileName(), false));
        QCOMPARE(properties.currentGroup().id, self);
        QVERIFY(!host.project->isNetworkMaster());
        QVERIFY(host.project->networkName() != QLatin1String("stage-master"));
        QVERIFY(host.project->networkName() != QLatin1String("stage-left"));
        QVERIFY(!properties.value(QStringLiteral("OSCINPUTPORT")).isValid());
        QVERIFY(host.network.slaves().isEmpty());
        QCOMPARE(properties.currentGroup().datas.value(QStringLiteral("SNAPSHOTS")), snapshots);
        // The file's groups stay as they were for the nodes they belong to.
        QVERIFY(properties.common().values.value(QStringLiteral("NETWORK_MASTER")).toBool());
        QCOMPARE(properties.findGroup(SlaveA)->values.value(QStringLiteral("NETWORK_NAME")).toString(),
                 QStringLiteral("stage-left"));
        const QString note = host.sync->identityNote();
        QVERIFY2(note.contains(SlaveA.toString(QUuid::WithoutBraces)) && note.contains(self.toString(QUuid::WithoutBraces))
                     && note.contains(QLatin1String("slave")),
                 qPrintable(note));
    }

    // Updates from the master wait while a question asked mid-edit is open
    // and are applied once it is answered, in order of arrival: a body drops
    // the update that waited before it, the update after it applies on top
    // of it.
    void updatesWaitForTheAnswerInOrder()
    {
        SyncHost master;
        SyncHost slave;
        QVERIFY(slave.project->loadFromBody(master.body()));
        MapPrimitive *moved = master.slice(0);
        Parameter *x = moved->outputCornerParameters().value(0);
        auto move = [&] {
            x->setDoubleValue(x->toDouble() + 0.0625);
            return elementUpdate(master.project->projectId(), {moved});
        };
        auto slaveCorners = [&] { return outputCorners(slave.project->primitiveById(moved->id())); };
        const QList<QPointF> before = slaveCorners();

        auto question = std::make_unique<EditQuestion>(QStringLiteral("Open video file..."));
        slave.call("elementsArrived", move());
        master.project->addPrimitive(master.project->newQuadArea());
        slave.call("projectArrived", master.body());
        slave.call("elementsArrived", move());
        QCOMPARE(slave.sync->heldUpdateCount(), 2);
        QCOMPARE(slave.project->primitiveCount(), 2);
        QCOMPARE(slaveCorners(), before);
        question.reset();
        QTRY_COMPARE_WITH_TIMEOUT(slave.sync->heldUpdateCount(), 0, 5000);
        QCOMPARE(slave.project->primitiveCount(), 3);
        QCOMPARE(slaveCorners(), outputCorners(moved));

        // A question left open for long: beyond the limit what waits is
        // dropped (the whole project is asked for after the answer, by a
        // slave on the network), never kept without bound or applied stale.
        const QList<QPointF> settled = slaveCorners();
        question = std::make_unique<EditQuestion>(QStringLiteral("Open video file..."));
        const QByteArray update = move();
        for (int i = 0; i < ProjectSync::MaxHeldUpdates; ++i)
            slave.call("elementsArrived", update);
        QCOMPARE(slave.sync->heldUpdateCount(), ProjectSync::MaxHeldUpdates);
        slave.call("elementsArrived", update);
        QCOMPARE(slave.sync->heldUpdateCount(), 0);
        QVERIFY(slave.sync->asksProjectAfterAnswer());
        slave.call("elementsArrived", update);
        QCOMPARE(slave.sync->heldUpdateCount(), 0);
        question.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!slave.sync->asksProjectAfterAnswer(), 5000);
        QCOMPARE(slaveCorners(), settled);
    }

    // Any other window open on a slave (a settings window, a notice, an
    // open menu) holds nothing of what its master sends: updates and whole
    // bodies apply at once. The operator's own load is still refused
    // behind it.
    void plainWindowsHoldNothingBack_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("modal dialog") << QStringLiteral("dialog");
        QTest::newRow("open menu") << QStringLiteral("menu");
    }
    void plainWindowsHoldNothingBack()
    {
        QFETCH(QString, window);
        SyncHost master;
        SyncHost slave;
        QVERIFY(slave.project->loadFromBody(master.body()));
        MapPrimitive *moved = master.slice(0);
        Parameter *x = moved->outputCornerParameters().value(0);
        auto slaveCorners = [&] { return outputCorners(slave.project->primitiveById(moved->id())); };

        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        QMenu menu;
        menu.addAction(QStringLiteral("About..."));
        if (window == QLatin1String("dialog")) {
            dialog.show();
            QTRY_VERIFY(QApplication::activeModalWidget() == &dialog);
        } else {
            menu.popup(QPoint(20, 20));
            QTRY_VERIFY(QApplication::activePopupWidget() == &menu);
        }
        QVERIFY(EditQuestion::projectHeld());

        x->setDoubleValue(x->toDouble() + 0.0625);
        slave.call("elementsArrived", elementUpdate(master.project->projectId(), {moved}));
        QCOMPARE(slave.sync->heldUpdateCount(), 0);
        QCOMPARE(slaveCorners(), outputCorners(moved));
        master.project->addPrimitive(master.project->newQuadArea());
        slave.call("projectArrived", master.body());
        QCOMPARE(slave.sync->heldUpdateCount(), 0);
        QCOMPARE(slave.project->primitiveCount(), 3);
        x->setDoubleValue(x->toDouble() + 0.0625);
        slave.call("elementsArrived", elementUpdate(master.project->projectId(), {moved}));
        QCOMPARE(slaveCorners(), outputCorners(moved));

        // The operator's own load waits for the window.
        QVERIFY(!slave.project->loadFromBody(master.body()));
        dialog.reject();
        menu.close();
        QTRY_VERIFY(!EditQuestion::projectHeld());
    }

    // Values of operated items the master relays keep their place among the
    // updates that wait for an answer: one that came between two slice
    // updates runs after the first and before the second, so that the last
    // word on the slice is the master's last.
    void relayedValuesKeepTheirPlaceAmongHeldUpdates()
    {
        SyncHost master;
        SyncHost slave;
        QVERIFY(slave.project->loadFromBody(master.body()));
        MapPrimitive *moved = master.slice(0);
        Parameter *x = moved->outputCornerParameters().value(0);
        auto slaveX = [&] {
            return slave.project->primitiveById(moved->id())->outputCornerParameters().value(0)->toDouble();
        };
        // A control that moves the slave's slice corner, as a slice's own
        // OSC address does, and says what it found there and left.
        QList<double> seenBefore;
        QList<double> left;
        CornerModule control(&slave.context, [&](double value) {
            Parameter *local = slave.project->primitiveById(moved->id())->outputCornerParameters().value(0);
            seenBefore << local->toDouble();
            local->setDoubleValue(value);
            left << local->toDouble();
        });
        auto moveBy = [&](double step) {
            x->setDoubleValue(x->toDouble() + step);
            return x->toDouble();
        };
        auto same = [](double a, double b) { return qAbs(a - b) < 1e-9; };

        auto question = std::make_unique<EditQuestion>(QStringLiteral("Operation warning"));
        const double first = moveBy(0.0625);
        slave.call("elementsArrived", elementUpdate(master.project->projectId(), {moved}));
        slave.call("oscArrived", P::writeOsc(CornerModule::Address, first + 0.03125));
        const double second = moveBy(0.0625);
        slave.call("elementsArrived", elementUpdate(master.project->projectId(), {moved}));
        QVERIFY(!same(slaveX(), first) && !same(slaveX(), second));
        question.reset();
        QTRY_COMPARE_WITH_TIMEOUT(seenBefore.size(), 1, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(slave.sync->heldUpdateCount(), 0, 5000);
        QVERIFY2(same(seenBefore.value(0), first), qPrintable(QStringLiteral("%1 %2").arg(seenBefore.value(0)).arg(first)));
        QVERIFY2(same(slaveX(), second), qPrintable(QStringLiteral("%1 %2").arg(slaveX()).arg(second)));

        // The value last: it has the last word.
        question = std::make_unique<EditQuestion>(QStringLiteral("Operation warning"));
        const double third = moveBy(0.0625);
        slave.call("elementsArrived", elementUpdate(master.project->projectId(), {moved}));
        slave.call("oscArrived", P::writeOsc(CornerModule::Address, third + 0.03125));
        question.reset();
        QTRY_COMPARE_WITH_TIMEOUT(seenBefore.size(), 2, 5000);
        QVERIFY(same(seenBefore.value(1), third));
        QVERIFY(!same(left.value(1), third));
        QTRY_VERIFY(same(slaveX(), left.value(1)));
    }

    // With no question open, a value the master relayed before a slice
    // update is set before that update, as it came: the update, sent after
    // it, has the last word on the slice.
    void aRelayedValueIsSetBeforeTheUpdateBehindIt()
    {
        SyncHost master;
        SyncHost slave;
        QVERIFY(slave.project->loadFromBody(master.body()));
        MapPrimitive *moved = master.slice(0);
        Parameter *x = moved->outputCornerParameters().value(0);
        auto slaveX = [&] {
            return slave.project->primitiveById(moved->id())->outputCornerParameters().value(0)->toDouble();
        };
        QList<double> seenBefore;
        CornerModule control(&slave.context, [&](double value) {
            Parameter *local = slave.project->primitiveById(moved->id())->outputCornerParameters().value(0);
            seenBefore << local->toDouble();
            local->setDoubleValue(value);
        });
        const double start = slaveX();
        x->setDoubleValue(x->toDouble() + 0.375);
        const double updated = x->toDouble();
        const double relayed = start + 0.25;
        QVERIFY2(qAbs(updated - relayed) > 1e-3, qPrintable(QStringLiteral("%1 %2").arg(relayed).arg(updated)));

        slave.call("oscArrived", P::writeOsc(CornerModule::Address, relayed));
        slave.call("elementsArrived", elementUpdate(master.project->projectId(), {moved}));
        QTRY_COMPARE_WITH_TIMEOUT(seenBefore.size(), 1, 5000);
        QCoreApplication::processEvents();
        QVERIFY2(qAbs(seenBefore.value(0) - start) < 1e-9, qPrintable(QString::number(seenBefore.value(0))));
        QVERIFY2(qAbs(slaveX() - updated) < 1e-9, qPrintable(QStringLiteral("%1 %2").arg(slaveX()).arg(updated)));
    }

    // A slave keeps the order in which values arrived behind a question:
    // the master's relayed value, then the slave's own desk's value of the
    // same control (through the control system, as OSC, MIDI and keys reach
    // it), leave the desk's value once the question is answered; the other
    // way round, the master's. A value relayed with no question open is set
    // before an element update that arrives after it.
    void relayedAndOwnValuesKeepTheirOrderBehindAQuestion()
    {
        SyncHost master;
        SyncHost slave;
        QVERIFY(slave.project->loadFromBody(master.body()));
        {
            QList<double> set;
            CornerModule control(&slave.context, [&](double value) { set << value; });
            auto fromOwnDesk = [&](double value) {
                QVERIFY(OperateSystemController::instance()->execute(CornerModule::Address, {value}));
            };

            auto question = std::make_unique<EditQuestion>(QStringLiteral("Operation warning"));
            slave.call("oscArrived", P::writeOsc(CornerModule::Address, 0.2));
            fromOwnDesk(0.9);
            // The desk's value has reached the question.
            QTRY_COMPARE_WITH_TIMEOUT(ControlWorkQueue::waitingCount(), 0, 5000);
            QVERIFY(set.isEmpty());
            question.reset();
            QTRY_COMPARE_WITH_TIMEOUT(set.size(), 2, 5000);
            QCOMPARE(set, (QList<double>{0.2, 0.9}));
            QCOMPARE(slave.sync->heldUpdateCount(), 0);

            // The master's value between two of the desk's.
            set.clear();
            question = std::make_unique<EditQuestion>(QStringLiteral("Operation warning"));
            fromOwnDesk(0.4);
            QTRY_COMPARE_WITH_TIMEOUT(ControlWorkQueue::waitingCount(), 0, 5000);
            slave.call("oscArrived", P::writeOsc(CornerModule::Address, 0.7));
            fromOwnDesk(0.5);
            QTRY_COMPARE_WITH_TIMEOUT(ControlWorkQueue::waitingCount(), 0, 5000);
            question.reset();
            QTRY_COMPARE_WITH_TIMEOUT(set.size(), 3, 5000);
            QCOMPARE(set, (QList<double>{0.4, 0.7, 0.5}));
            QCOMPARE(slave.sync->heldUpdateCount(), 0);
        }

        // No question: the relayed value is set before the element update
        // that came after it, which has the last word on the slice.
        MapPrimitive *moved = master.slice(0);
        Parameter *x = moved->outputCornerParameters().value(0);
        auto local = [&] { return slave.project->primitiveById(moved->id())->outputCornerParameters().value(0); };
        CornerModule corner(&slave.context, [&](double value) { local()->setDoubleValue(value); });
        x->setDoubleValue(x->toDouble() + 0.0625);
        slave.call("oscArrived", P::writeOsc(CornerModule::Address, x->toDouble() + 0.5));
        slave.call("elementsArrived", elementUpdate(master.project->projectId(), {moved}));
        QCoreApplication::processEvents();
        QCOMPARE(local()->toDouble(), x->toDouble());
    }

    // Behind a question a relayed value stands for an older held one of its
    // control only while values alone came between: a toggle or a switch
    // relayed twice runs twice, and a value on either side of a command
    // (relayed, or the slave's own desk's) keeps its side. Events: "r" a
    // value relayed by the master, "d" one of the slave's own desk.
    void relayedCommandsNeverFoldBehindAQuestion_data()
    {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("ran");
        QTest::addColumn<int>("held");
        QTest::newRow("a toggle twice") << QStringList{"r flip -1", "r flip -1"}
                                        << QStringList{"flip -1", "flip -1"} << 2;
        QTest::newRow("a switch twice") << QStringList{"r switch 1", "r switch 1"}
                                        << QStringList{"switch 1", "switch 1"} << 2;
        QTest::newRow("a value, the desk's switch, a value")
            << QStringList{"r a 0.2", "d switch 1", "r a 0.5"} << QStringList{"a 0.2", "switch 1", "a 0.5"} << 2;
        QTest::newRow("a value, a relayed switch, a value")
            << QStringList{"r a 0.2", "r switch 1", "r a 0.5"} << QStringList{"a 0.2", "switch 1", "a 0.5"} << 3;
        QTest::newRow("a value, the desk's value, a value")
            << QStringList{"r a 0.2", "d a 0.9", "r a 0.5"} << QStringList{"a 0.9", "a 0.5"} << 1;
        QTest::newRow("two controls interleaved") << QStringList{"r a 0.1", "r b 0.2", "r a 0.3", "r b 0.4"}
                                                  << QStringList{"a 0.3", "b 0.4"} << 2;
    }
    void relayedCommandsNeverFoldBehindAQuestion()
    {
        QFETCH(QStringList, events);
        QFETCH(QStringList, ran);
        QFETCH(int, held);
        SyncHost master;
        SyncHost slave;
        QVERIFY(slave.project->loadFromBody(master.body()));
        MixedControls controls(&slave.context);

        auto question = std::make_unique<EditQuestion>(QStringLiteral("Operation warning"));
        for (const QString &event : events) {
            const QStringList w = event.split(QLatin1Char(' '));
            const QString address = QStringLiteral("/synctest/") + w.at(1);
            const double value = w.at(2).toDouble();
            if (w.at(0) == QLatin1String("r")) {
                slave.call("oscArrived", P::writeOsc(address, value));
            } else {
                QVERIFY(OperateSystemController::instance()->execute(address, {value}));
                // The desk's message has reached the question.
                QTRY_COMPARE_WITH_TIMEOUT(ControlWorkQueue::waitingCount(), 0, 5000);
            }
        }
        QCOMPARE(slave.sync->heldUpdateCount(), held);
        QVERIFY(controls.ran.isEmpty());
        question.reset();
        QTRY_VERIFY_WITH_TIMEOUT(slave.sync->heldUpdateCount() == 0 && EditQuestion::heldCount() == 0, 5000);
        QCoreApplication::processEvents();
        QCOMPARE(controls.ran, ran);
    }

    // What arrives after a body that waits for the previous load waits
    // behind it: the body loaded later never undoes it.
    void whatArrivesAfterADeferredBodyWaitsBehindIt()
    {
        SyncHost master;
        SyncHost slave;
        const QByteArray first = master.body();
        master.project->addPrimitive(master.project->newQuadArea());
        const QByteArray second = master.body();
        MapPrimitive *moved = master.slice(0);
        Parameter *x = moved->outputCornerParameters().value(0);
        x->setDoubleValue(x->toDouble() + 0.375);
        const QByteArray update = elementUpdate(master.project->projectId(), {moved});

        bool injected = false;
        QObject::connect(slave.project.get(), &Project::newProjectLoaded, slave.sync.get(), [&] {
            if (injected)
                return;
            injected = true;
            // Still inside the first load.
            slave.call("projectArrived", second);
            QVERIFY(slave.sync->hasDeferredProject());
            slave.call("elementsArrived", update);
        });
        slave.call("projectArrived", first);
        QTRY_COMPARE_WITH_TIMEOUT(slave.project->primitiveCount(), 3, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(slave.sync->heldUpdateCount(), 0, 5000);
        QCOMPARE(outputCorners(slave.project->primitiveById(moved->id())), outputCorners(moved));
    }

    // An update moves the slave's slice; a damaged one and one holding an
    // element type this program cannot read change nothing.
    void elementUpdatesApplyWholeOrNotAtAll()
    {
        SyncHost master;
        SyncHost slave;
        // The slave holds the master's project.
        QVERIFY(slave.project->loadFromBody(master.body()));
        QCOMPARE(slave.project->projectId(), master.project->projectId());
        MapPrimitive *moved = master.slice(0);
        Parameter *x = moved->outputCornerParameters().value(0);
        x->setDoubleValue(x->toDouble() + 0.375);
        const QList<QPointF> target = outputCorners(moved);
        MapPrimitive *local = slave.project->primitiveById(moved->id());
        QVERIFY(local);
        const QList<QPointF> before = outputCorners(local);
        QVERIFY(before != target);

        const QByteArray update = elementUpdate(master.project->projectId(), {moved});
        slave.call("elementsArrived", update.left(update.size() - 5));
        QCOMPARE(outputCorners(slave.project->primitiveById(moved->id())), before);
        slave.call("elementsArrived", elementUpdate(master.project->projectId(), {moved}, qint16(77)));
        QCOMPARE(outputCorners(slave.project->primitiveById(moved->id())), before);
        slave.call("elementsArrived", be32(131840) + uuidBytes(master.project->projectId()) + be32(0x7FFFFFFF));
        QCOMPARE(outputCorners(slave.project->primitiveById(moved->id())), before);

        slave.call("elementsArrived", update);
        QCOMPARE(outputCorners(slave.project->primitiveById(moved->id())), target);
    }

    // Bodies that arrive while a project loads wait; a newer one replaces
    // the one waiting, and only the newest is loaded, once.
    void aNewerProjectReplacesTheDeferredOne()
    {
        SyncHost master;
        SyncHost slave;
        const QByteArray first = master.body();
        master.project->addPrimitive(master.project->newQuadArea());
        const QByteArray second = master.body();
        master.project->addPrimitive(master.project->newQuadArea());
        const QByteArray third = master.body();

        QList<int> loadedCounts;
        bool injected = false;
        QObject::connect(slave.project.get(), &Project::newProjectLoaded, slave.sync.get(), [&] {
            loadedCounts << slave.project->primitiveCount();
            if (injected)
                return;
            injected = true;
            // Still inside the first load.
            slave.call("projectArrived", second);
            slave.call("projectArrived", third);
            QVERIFY(slave.sync->hasDeferredProject());
        });
        slave.call("projectArrived", first);
        QCOMPARE(loadedCounts, QList<int>{2});
        QTRY_COMPARE_WITH_TIMEOUT(loadedCounts, (QList<int>{2, 4}), 3000);
        // No second chain loads anything later: a body deferred now is
        // retried after any chain begun during the first load would have
        // fired, and it is the next and last load.
        bool reinjected = false;
        QObject::connect(slave.project.get(), &Project::newProjectLoaded, slave.sync.get(), [&] {
            if (reinjected || loadedCounts.size() != 3)
                return;
            reinjected = true;
            slave.call("projectArrived", first);
            QVERIFY(slave.sync->hasDeferredProject());
        });
        slave.call("projectArrived", second);
        QCOMPARE(loadedCounts, (QList<int>{2, 4, 3}));
        QTRY_COMPARE_WITH_TIMEOUT(loadedCounts, (QList<int>{2, 4, 3, 2}), 3000);
        QVERIFY(!slave.sync->hasDeferredProject());
    }

    // The output loop is paused while a body is taken and goes on at once
    // when the body is refused or has no sources still loading.
    void theOutputLoopGoesOnAfterEveryBody()
    {
        SyncHost master;
        SyncHost slave;
        slave.context.setGuiSuspended(false);
        slave.context.setGlReady(true);
        VSyncBasedClockController *loop = ensureClockController(&slave.context);
        loop->createWindow(QGuiApplication::primaryScreen(), nullptr);
        QTRY_VERIFY(loop->isRunning());

        const QByteArray body = master.body();
        QByteArray damaged = body;
        damaged[15] = char(0x7F); // the high byte of the header's item count (little-endian, at 4 + 8)
        const int slicesBefore = slave.project->primitiveCount();
        slave.call("projectArrived", damaged);
        QCOMPARE(slave.project->primitiveCount(), slicesBefore);
        QTRY_VERIFY_WITH_TIMEOUT(!loop->isParked(), 2000);

        master.project->addPrimitive(master.project->newQuadArea());
        slave.call("projectArrived", master.body());
        QCOMPARE(slave.project->primitiveCount(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!loop->isParked(), 2000);
        destroyClockController();
    }

    // One question per missing file: an answered one stores the operator's
    // pair, a cancelled one the file's path with "_CANCEL_"; pairs stored
    // before stay in front.
    void mediaReplacementAsksOncePerFile()
    {
        SyncHost master;
        master.project->properties().group(SlaveA).datas.insert(
            QStringLiteral("MEDIASREPLACE"), be32(1) + qstringBytes(QStringLiteral("old")) + qstringBytes(QStringLiteral("new")));
        QStringList titles;
        int asked = 0;
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<LostMediaResolverDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            titles << dialog->windowTitle();
            if (asked++ == 0) {
                dialog->findChild<QLineEdit *>(QStringLiteral("lineEditFile"))->setText(QStringLiteral("C:\\media"));
                dialog->findChild<QLineEdit *>(QStringLiteral("lineEditNewFolder"))->setText(QStringLiteral("/srv/media"));
                dialog->findChild<QPushButton *>(QStringLiteral("pushButtonOk"))->click();
            } else {
                dialog->findChild<QPushButton *>(QStringLiteral("pushButtonCancel"))->click();
            }
        });
        answer.start();
        QVERIFY(QMetaObject::invokeMethod(master.sync.get(), "requestMediaReplaceArrived", Qt::DirectConnection,
                                          Q_ARG(QUuid, SlaveA),
                                          Q_ARG(QByteArray, be32(2) + qstringBytes(QStringLiteral("C:\\media\\a.png"))
                                                                + qstringBytes(QStringLiteral("/x/b.mov")))));
        QCOMPARE(asked, 2);
        QCOMPARE(titles.value(0), QStringLiteral("The file is not found on: Not found"));
        const QByteArray expected = be32(3) + qstringBytes(QStringLiteral("old")) + qstringBytes(QStringLiteral("new"))
            + qstringBytes(QStringLiteral("C:\\media")) + qstringBytes(QStringLiteral("/srv/media"))
            + qstringBytes(QStringLiteral("/x/b.mov")) + qstringBytes(QStringLiteral("_CANCEL_"));
        QCOMPARE(master.project->properties().groupData(SlaveA, QStringLiteral("MEDIASREPLACE")).toHex(' '),
                 expected.toHex(' '));

        // A list longer than the cap asks nothing and stores nothing.
        QByteArray many = be32(65);
        for (int i = 0; i < 65; ++i)
            many += qstringBytes(QStringLiteral("f"));
        QVERIFY(QMetaObject::invokeMethod(master.sync.get(), "requestMediaReplaceArrived", Qt::DirectConnection,
                                          Q_ARG(QUuid, SlaveA), Q_ARG(QByteArray, many)));
        QCOMPARE(asked, 2);
        QCOMPARE(master.project->properties().groupData(SlaveA, QStringLiteral("MEDIASREPLACE")).toHex(' '),
                 expected.toHex(' '));
    }

    // Overlay marks from the master replace the slave's and are announced.
    void overlayMarksReplaceTheSlaves()
    {
        SyncHost slave;
        QSignalSpy changed(slave.project.get(), &Project::overlayGfxChanged);
        OverlayGfxItem old;
        old.kind = 9;
        slave.project->overlayItems() = {old};
        slave.call("overlayGfxArrived",
                   be32(1) + be32(3) + hex("3FE0000000000000 3FF0000000000000 0000000000000000 3FD0000000000000")
                       + hex("01 FFFF 0000 FFFF 0000 0000"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(slave.project->overlayItems().size(), 1);
        QCOMPARE(slave.project->overlayItems()[0].kind, 3);
        QCOMPARE(slave.project->overlayItems()[0].b, QPointF(0, 0.25));
        QCOMPARE(slave.project->overlayItems()[0].color, QColor(0, 255, 0));
        // A damaged list changes nothing.
        slave.call("overlayGfxArrived", be32(2) + be32(3));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(slave.project->overlayItems().size(), 1);
    }
};

int main(int argc, char *argv[])
{
    KORBO_PIN_HASH_SEED();
    QApplication app(argc, argv);
    TestProjectSync tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_projectsync.moc"
