#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "control/OperateModule.h"
#include "control/OperateSystemController.h"
#include "control/OperatedItem.h"
#include "editor/ProjectItemControl.h"
#include "model/Area.h"
#include "model/GroupPrimitives.h"
#include "model/Parameter.h"
#include "model/PerspectiveCorrector.h"
#include "model/ProcessorPrototypes.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "tests/support/FreeUdpPort.h"
#include "tests/support/ProjectFixture.h"
#include "tests/support/TestMain.h"

#include <QProcess>
#include <QThread>
#include <QStandardPaths>
#include <QUdpSocket>

#include <cstring>
#include <memory>

// The control addresses of project items, on a real project: the set that is
// registered, what each key does, and messages from an independent OSC sender
// (liblo's oscsend) through the real input port.
namespace {

// Counts the runs of one address: every message before it has been applied
// once it ran (the port hands messages on in arrival order).
class Barrier : public OperateModule
{
public:
    explicit Barrier(WorkContext *context)
        : OperateModule(context)
    {
        addOperatedItem("/test/barrier", {}, [this](const QVariantList &) { ++runs; }, QString());
    }
    int runs = 0;
};

// A slice that is also a depth sensor.
class SensorSlice : public Area
{
public:
    explicit SensorSlice(WorkContext *context)
        : Area(context, 4)
    {
        m_flags |= SensorFlag;
    }
};

const QStringList stateKeys = {"/lock", "/hide", "/hideoncanvas", "/select"};
const QStringList cornerKeys = {
    "/input/topleft/x",      "/input/topleft/y",      "/input/topright/x",    "/input/topright/y",
    "/input/bottomright/x",  "/input/bottomright/y",  "/input/bottomleft/x",  "/input/bottomleft/y",
    "/output/topleft/x",     "/output/topleft/y",     "/output/topright/x",   "/output/topright/y",
    "/output/bottomright/x", "/output/bottomright/y", "/output/bottomleft/x", "/output/bottomleft/y"};
const QStringList sliceKeyList = {"/quality",    "/input/onlyrect", "/perspective", "/opacity",     "/gamma",
                               "/gammaR",     "/gammaG",         "/gammaB",      "/saturation",  "/contrast",
                               "/bright",     "/whiteLevel",     "/blackLevel",  "/blend/gamma", "/blend/offset",
                               "/blend/power"};

QStringList withKeys(const QString &base, const QStringList &keys)
{
    QStringList out;
    for (const QString &key : keys)
        out << base + key;
    return out;
}

} // namespace

class TstProjectItemControl : public QObject
{
    Q_OBJECT
    std::unique_ptr<ProjectFixture> m_fixture;
    std::unique_ptr<OSCPort> m_port;
    std::unique_ptr<ProjectItemControl> m_control;
    quint16 m_portNumber = 0;
    QHash<QString, MapPrimitive *> m_items;

    Project *project() { return m_fixture->project.get(); }
    Area *slice(const QString &name) { return qobject_cast<Area *>(m_items.value(name)); }

    // Top-level items named by `top`; "g:x,y" is a group g with the slices x
    // and y; "t" is a three-corner slice, "d" a slice that is also a sensor.
    void build(const QStringList &top)
    {
        project()->clear();
        m_items.clear();
        QList<MapPrimitive *> list;
        WorkContext *context = &m_fixture->context;
        for (const QString &entry : top) {
            const QStringList parts = entry.split(':');
            const QString name = parts.first();
            MapPrimitive *made = nullptr;
            if (parts.size() == 2)
                made = new GroupPrimitives(context);
            else if (name.startsWith('t'))
                made = project()->newTriangleArea();
            else if (name.startsWith('d'))
                made = new SensorSlice(context);
            else
                made = project()->newQuadArea();
            made->setName(name);
            m_items.insert(name, made);
            list << made;
            if (parts.size() == 2) {
                for (const QString &memberName : parts.last().split(',')) {
                    Area *member = project()->newQuadArea();
                    member->setName(memberName);
                    member->setParentId(made->id());
                    m_items.insert(memberName, member);
                    list << member;
                }
            }
        }
        project()->addPrimitives(list);
        m_control->buildOperatedItems();
    }

    // Runs an address through the control system, as keys and MIDI do.
    bool run(const QString &address, const QVariantList &args)
    {
        const bool taken = OperateSystemController::instance()->execute(address, args);
        QCoreApplication::processEvents();
        return taken;
    }

    QStringList registered() const
    {
        QStringList out = m_control->operatedItems().keys();
        out.sort();
        return out;
    }

    // Slices "S1" and "S2", a snapshot "Look" besides the base one (which is
    // current) and the addresses built for them; the look's id, null when
    // the project has no snapshots.
    QUuid twoSlicesAndALook()
    {
        build({"S1", "S2"});
        auto *snapshots = ProjectSnapshots::of(project());
        if (!snapshots)
            return QUuid();
        const QUuid look("{00000000-0000-0000-0000-000000000001}");
        snapshots->addSnapshot("Look", look, QUuid());
        snapshots->selectSnapshot(QUuid());
        m_control->buildOperatedItems();
        return look;
    }

private slots:
    void initTestCase()
    {
        registerProcessorPrototypes();
        ProjectSnapshots::install();
    }

    void init()
    {
        m_fixture = std::make_unique<ProjectFixture>();
        m_portNumber = freeUdpPort();
        m_port = std::make_unique<OSCPort>(QHostAddress::LocalHost, QHostAddress::LocalHost, m_portNumber);
        m_fixture->context.setOscInputPort(m_port.get());
        m_control = std::make_unique<ProjectItemControl>(&m_fixture->context);
    }

    void cleanup()
    {
        m_control.reset();
        m_fixture->context.setOscInputPort(nullptr);
        m_port.reset();
        m_fixture.reset();
    }

    // ------------------------------------------------------- the address set

    void sampleProjectRegistersItsFamilies()
    {
        build({"S1", "G:M1,M2", "S4"});
        QStringList expected = {"/korbo/project/snapshot"};
        for (int n = 1; n <= 5; ++n)
            expected += withKeys(QStringLiteral("/korbo/project/element%1").arg(n), stateKeys);
        expected += withKeys("/korbo/project/group1", stateKeys + cornerKeys);
        for (int n = 1; n <= 4; ++n)
            expected += withKeys(QStringLiteral("/korbo/project/slice%1").arg(n), stateKeys + cornerKeys + sliceKeyList);
        expected.sort();
        QCOMPARE(registered(), expected);
        QCOMPARE(expected.size(), 1 + 5 * 4 + 20 + 4 * 36);

        // Slice numbers follow the display order, the group's members inside.
        OperatedItem *opacity = m_control->operatedItem("/korbo/project/slice3/opacity");
        QVERIFY(opacity);
        QCOMPARE(opacity->aliases(), QStringList{"/korbo/slice3/opacity"});
        QCOMPARE(opacity->displayAddress(), QStringLiteral("/korbo/project/slice3 [M2]/opacity"));
        QCOMPARE(opacity->argKinds(), QList<ControlArgKind>{ControlArgKind::Double});
        QCOMPARE(opacity->displayDescription(), QStringLiteral("<b>/korbo/project/slice3/opacity f</b>, from 0.0 to 1.0"));
        QVERIFY(!opacity->hasGetter());
        QCOMPARE(m_control->operatedItem("/korbo/project/group1/lock")->displayAddress(),
                 QStringLiteral("/korbo/project/group1 [G]/lock"));
        QCOMPARE(m_control->operatedItem("/korbo/project/element2/hide")->aliases(),
                 QStringList{"/korbo/element2/hide"});
        QCOMPARE(m_control->operatedItem("/korbo/project/element2/hide")->argKinds(),
                 QList<ControlArgKind>{ControlArgKind::Toggle});
        QVERIFY(m_control->operatedItem("/korbo/project/slice1/select")->argKinds().isEmpty());
        QCOMPARE(m_control->operatedItem("/korbo/project/snapshot")->argKinds(),
                 QList<ControlArgKind>{ControlArgKind::Integer});
        QVERIFY(m_control->operatedItem("/korbo/project/snapshot")->aliases().isEmpty());
        // The help of the two switches says what their values do.
        QCOMPARE(m_control->operatedItem("/korbo/project/slice1/input/onlyrect")->description(),
                 QStringLiteral("<b>%ADDR% i</b>, [0 - off, 1 - on, -1 - toggle]"));
        QCOMPARE(m_control->operatedItem("/korbo/project/slice1/perspective")->description(),
                 QStringLiteral("<b>%ADDR% i</b>, [0 - off, 1 - on]"));

        // An item in two families is registered in both, numbered in each.
        build({"S1", "d2"});
        QVERIFY(m_control->operatedItem("/korbo/project/slice2/opacity"));
        QVERIFY(m_control->operatedItem("/korbo/project/sensor1/output/topleft/x"));
        QVERIFY(!m_control->operatedItem("/korbo/project/sensor1/opacity"));
        QVERIFY(!m_control->operatedItem("/korbo/project/sensor2/lock"));

        // No items: only the snapshot address.
        project()->clear();
        m_control->buildOperatedItems();
        QCOMPARE(registered(), QStringList{"/korbo/project/snapshot"});
    }

    void burstOfChangesRebuildsOnce()
    {
        build({"S1"});
        QVERIFY(!m_control->operatedItem("/korbo/project/slice2/lock"));
        OperatedItem *before = m_control->operatedItem("/korbo/project/slice1/lock");
        project()->addPrimitive(project()->newQuadArea());
        project()->addPrimitive(project()->newQuadArea());
        // Not at once: the set follows 200 ms after the last change.
        QVERIFY(!m_control->operatedItem("/korbo/project/slice2/lock"));
        QTRY_VERIFY(m_control->operatedItem("/korbo/project/slice3/lock"));
        OperatedItem *after = m_control->operatedItem("/korbo/project/slice1/lock");
        QVERIFY(after != before);
        // One rebuild for the burst: the set stays as it is.
        QTest::qWait(2 * ProjectItemControl::RebuildDelayMs);
        QCOMPARE(m_control->operatedItem("/korbo/project/slice1/lock"), after);
    }

    void itemIndexFromAddress_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("key");
        QTest::newRow("number") << "/korbo/project/slice12/blend/power" << 11 << "blend/power";
        QTest::newRow("current") << "/korbo/project/slicecurrent/opacity" << -1 << "opacity";
        QTest::newRow("no number") << "/korbo/project/slicex/opacity" << ProjectItemControl::NoItem << "opacity";
        QTest::newRow("zero") << "/korbo/project/slice0/opacity" << ProjectItemControl::NoItem << "opacity";
        QTest::newRow("no key") << "/korbo/project/slice3" << ProjectItemControl::NoItem << "";
    }

    void itemIndexFromAddress()
    {
        QFETCH(QString, address);
        QFETCH(int, index);
        QFETCH(QString, key);
        QString gotKey;
        QCOMPARE(ProjectItemControl::itemIndexFromAddress(address, int(strlen("/korbo/project/slice")), gotKey),
                 index);
        QCOMPARE(gotKey, key);
    }

    // -------------------------------------------------------- what keys do

    void sliceKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<double>("expected");
        // Positions 0..1 over each parameter's own range.
        QTest::newRow("saturation half") << "saturation" << QVariant(0.5) << "Saturation" << 5.0;
        QTest::newRow("bright zero") << "bright" << QVariant(0) << "Bright" << 0.25;
        QTest::newRow("contrast above 1") << "contrast" << QVariant(3.0) << "Contrast" << 1.0;
        QTest::newRow("black level text") << "blackLevel" << QVariant("0.5") << "Black level" << 0.5;
        QTest::newRow("blend power 1") << "blend/power" << QVariant(1.0) << "Curvature\\Power" << 3.0;
        QTest::newRow("blend offset NaN") << "blend/offset" << QVariant(qQNaN()) << "Center offset" << 0.0;
        // Gammas are taken as gammas and kept within the parameter's range.
        QTest::newRow("gamma inside") << "gamma" << QVariant(2.0) << "Gamma" << 2.0;
        QTest::newRow("gamma 10") << "gamma" << QVariant(10.0) << "Gamma" << 3.0;
        QTest::newRow("gamma 0.1") << "gammaG" << QVariant(0.1) << "Green 1/gamma" << 0.3333;
        QTest::newRow("gamma 20") << "gammaR" << QVariant(20) << "Red 1/gamma" << 3.0;
        QTest::newRow("blend gamma low") << "blend/gamma" << QVariant(0.5) << "Blend gamma" << 1.0;
        QTest::newRow("quality 5") << "quality" << QVariant(5) << "quality" << 2.0;
        QTest::newRow("quality -3") << "quality" << QVariant(-3) << "quality" << 0.0;
    }

    void sliceKeys()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, parameter);
        QFETCH(double, expected);
        build({"S1", "S2"});
        Area *area = slice("S2");
        QVERIFY(run("/korbo/project/slice2/" + key, {value}));
        double got = 0;
        if (parameter == "quality")
            got = area->quality();
        else if (parameter == "Blend gamma")
            got = area->blendGammaParameter()->realValue();
        else {
            for (Parameter *p : area->colourParameters() + area->blendParameters()) {
                if (p->name() == parameter) {
                    got = p->realValue();
                    break;
                }
            }
        }
        QVERIFY2(qAbs(got - expected) < 1e-6, qPrintable(QString::number(got)));
        // The other slice is left alone.
        QCOMPARE(slice("S1")->saturationParameter()->realValue(), 1.0);
        QCOMPARE(slice("S1")->quality(), 1);
    }

    void switchesAndCorners()
    {
        build({"S1", "t2"});
        Area *area = slice("S1");
        // Perspective: non-zero switches the correction on, -1 included.
        QVERIFY(run("/korbo/slice1/perspective", {0}));
        QCOMPARE(area->perspective()->byPass()->toBool(), true);
        QVERIFY(run("/korbo/slice1/perspective", {-1}));
        QCOMPARE(area->perspective()->byPass()->toBool(), false);
        // Rectangle input: -1 flips it, other values set it.
        QVERIFY(run("/korbo/slice1/input/onlyrect", {-1}));
        QCOMPARE(area->rectangleInput(), true);
        QVERIFY(run("/korbo/slice1/input/onlyrect", {-1}));
        QCOMPARE(area->rectangleInput(), false);
        QVERIFY(run("/korbo/slice1/input/onlyrect", {2.0}));
        QCOMPARE(area->rectangleInput(), true);

        // Corners are clamped to 0..1.
        QVERIFY(run("/korbo/project/slice1/input/bottomright/y", {1.7}));
        QCOMPARE(area->inputCornerParameters().at(5)->normalizedValue(), 1.0);
        QVERIFY(run("/korbo/project/slice1/output/topright/x", {-0.3}));
        QCOMPARE(area->outputCornerParameters().at(2)->normalizedValue(), 0.0);
        QVERIFY(run("/korbo/project/slice1/output/bottomleft/x", {0.25}));
        QCOMPARE(area->outputPolygon().at(3).x(), 0.25);

        // A three-corner slice has no left-bottom corner: nothing changes.
        Area *triangle = slice("t2");
        const QPolygonF before = triangle->outputPolygon();
        QVERIFY(run("/korbo/project/slice2/output/bottomleft/y", {0.5}));
        QCOMPARE(triangle->outputPolygon(), before);
    }

    void addressesNameExistingItemsOnly()
    {
        build({"S1", "S2", "S3"});
        project()->setCurrentPrimitive(slice("S1"));
        // The last slice goes; its addresses live on until the rebuild but
        // name nothing now, and nothing else is changed in its place.
        project()->deletePrimitive(slice("S3"));
        QVERIFY(run("/korbo/project/slice3/opacity", {0.2}));
        QVERIFY(run("/korbo/project/element3/hide", {1}));
        QCOMPARE(slice("S1")->opacityParameter()->realValue(), 1.0);
        QCOMPARE(slice("S2")->opacityParameter()->realValue(), 1.0);
        QVERIFY(!slice("S1")->hideInRender() && !slice("S2")->hideInRender());
        // Texts that name no number are not the current item either.
        m_control->applyItemKey("/korbo/project/slicex/opacity", "/korbo/project/slice", 0.3, Element::SliceFlag);
        m_control->applyItemKey("/korbo/project/slice0/opacity", "/korbo/project/slice", 0.3, Element::SliceFlag);
        QCOMPARE(slice("S1")->opacityParameter()->realValue(), 1.0);

        // The current item's addresses are the main window's, not these.
        m_control->buildOperatedItems();
        QVERIFY(!m_control->operatedItem("/korbo/project/elementcurrent/hide"));
    }

    void stateKeysAndSelection()
    {
        build({"S1", "G:M1,M2", "S4"});
        // No argument reads as 0.
        slice("S4")->setHideInEditor(true);
        QSignalSpy editorHidden(slice("S4"), &Element::hideInEditorChange);
        QVERIFY(run("/korbo/project/slice4/hideoncanvas", {}));
        QVERIFY(!slice("S4")->hideInEditor());
        QCOMPARE(editorHidden.count(), 1);
        QVERIFY(run("/korbo/project/slice4/hideoncanvas", {0}));
        QCOMPARE(editorHidden.count(), 1);

        // Select: the item becomes the current and only selected one.
        slice("S1")->setSelected(true);
        project()->setCurrentPrimitive(slice("S1"));
        QSignalSpy current(project(), &Project::currentPrimitiveChanged);
        QVERIFY(run("/korbo/project/element3/select", {7}));
        QCOMPARE(project()->currentPrimitive(), m_items.value("M1"));
        QCOMPARE(project()->selectedIds(), QList<int>{m_items.value("M1")->id()});
        QCOMPARE(current.count(), 1);

        // Lock, then 0: a locked item is never unlocked by these addresses.
        QVERIFY(run("/korbo/project/slice1/lock", {1}));
        QVERIFY(run("/korbo/project/slice1/lock", {0}));
        QVERIFY(slice("S1")->isLocked());
        QVERIFY(run("/korbo/project/slice1/opacity", {0.1}));
        QCOMPARE(slice("S1")->opacityParameter()->realValue(), 1.0);
    }

    // ------------------------------------------------- from a real sender

    void oscMessagesFromAnotherProgram()
    {
        const QString oscsend = QStandardPaths::findExecutable("oscsend");
        QVERIFY2(!oscsend.isEmpty(), "oscsend (liblo-tools) is not installed: run tools/setup");
        build({"S1", "G:M1,M2", "S4"});
        auto *snapshots = ProjectSnapshots::of(project());
        QVERIFY(snapshots);
        const QUuid low("{00000000-0000-0000-0000-000000000001}");
        const QUuid high("{00000000-0000-0000-0000-000000000002}");
        // Made in the other order than their keys sort.
        snapshots->addSnapshot("High", high, QUuid());
        snapshots->addSnapshot("Low", low, QUuid());

        Barrier barrier(&m_fixture->context);
        m_port->setSuspended(false);
        m_port->start();
        auto send = [&](const QStringList &message) {
            QCOMPARE(QProcess::execute(oscsend, QStringList{"127.0.0.1", QString::number(m_portNumber)} + message), 0);
        };
        // Everything sent before the barrier has been applied once it ran;
        // the first call also waits for the reader to listen.
        auto sync = [&] {
            const int target = barrier.runs + 1;
            QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                         if (barrier.runs < target)
                                             QProcess::execute(oscsend, {"127.0.0.1", QString::number(m_portNumber),
                                                                         "/test/barrier"});
                                         QTest::qWait(20);
                                         return barrier.runs >= target;
                                     }()),
                                     10000);
        };
        sync();
        // Let the rebuild that the build's change asked for pass first.
        auto settle = [] { QTest::qWait(ProjectItemControl::RebuildDelayMs + 150); };
        settle();

        Area *m1 = slice("M1");
        send({"/korbo/slice2/opacity", "f", "0.5"});
        sync();
        QCOMPARE(m1->opacityParameter()->realValue(), 0.5);
        send({"/korbo/project/slice2/opacity", "f", "0.25"});
        sync();
        QCOMPARE(m1->opacityParameter()->realValue(), 0.25);
        QCOMPARE(slice("S1")->opacityParameter()->realValue(), 1.0);

        send({"/korbo/slice1/output/topleft/x", "f", "1.7"});
        sync();
        QCOMPARE(slice("S1")->outputCornerParameters().at(0)->normalizedValue(), 1.0);
        send({"/korbo/project/slice1/output/topleft/x", "f", "-0.3"});
        sync();
        QCOMPARE(slice("S1")->outputCornerParameters().at(0)->normalizedValue(), 0.0);

        send({"/korbo/slice1/hide", "i", "-1"});
        sync();
        QVERIFY(slice("S1")->hideInRender());
        send({"/korbo/slice1/hide", "i", "-1"});
        sync();
        QVERIFY(!slice("S1")->hideInRender());

        send({"/korbo/group1/lock", "i", "1"});
        sync();
        QVERIFY(m_items.value("G")->isLocked());
        QVERIFY(m1->isLocked() && slice("M2")->isLocked());
        QVERIFY(!slice("S1")->isLocked());
        send({"/korbo/slice2/opacity", "f", "0.9"});
        sync();
        QCOMPARE(m1->opacityParameter()->realValue(), 0.25);

        // Snapshot numbers: 0 "Base", then the visible ones by key.
        send({"/korbo/project/snapshot", "i", "0"});
        sync();
        QCOMPARE(project()->currentSnapshotId(), QUuid());
        settle();
        send({"/korbo/project/snapshot"});
        sync();
        QCOMPARE(project()->currentSnapshotId(), low);
        settle();
        send({"/korbo/project/snapshot", "i", "2"});
        sync();
        QCOMPARE(project()->currentSnapshotId(), high);
        settle();
        send({"/korbo/project/snapshot", "i", "3"});
        send({"/korbo/project/snapshot", "i", "-1"});
        sync();
        QCOMPARE(project()->currentSnapshotId(), high);
    }

    // A message that arrived while the GUI thread was busy (a large show
    // draws for a long time) and whose item the rebuild after a project
    // change replaced before the GUI thread got to it: it runs on the item
    // that holds its address now. One whose address the rebuild removed
    // runs nowhere.
    void messageWaitingThroughARebuildRuns()
    {
        const QString oscsend = QStandardPaths::findExecutable("oscsend");
        QVERIFY2(!oscsend.isEmpty(), "oscsend (liblo-tools) is not installed: run tools/setup");
        const QUuid look = twoSlicesAndALook();
        QVERIFY(!look.isNull());
        Barrier barrier(&m_fixture->context);
        m_port->setSuspended(false);
        m_port->start();
        // The reader listens once a barrier message comes through.
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     QProcess::execute(oscsend, {"127.0.0.1", QString::number(m_portNumber), "/test/barrier"});
                                     QTest::qWait(20);
                                     return barrier.runs > 0;
                                 }()),
                                 10000);
        QTest::qWait(ProjectItemControl::RebuildDelayMs + 150);

        // Sent, and posted by the reader, while this thread runs no events.
        auto sendWhileBusy = [&](const QStringList &message) {
            const int before = m_control->pendingCallCount();
            QCOMPARE(QProcess::execute(oscsend, QStringList{"127.0.0.1", QString::number(m_portNumber)} + message), 0);
            ProgressWait::waitWithoutEvents([&] { return m_control->pendingCallCount() > before; }, 20000, 5);
            QCOMPARE(m_control->pendingCallCount(), before + 1);
        };
        sendWhileBusy({"/korbo/project/snapshot", "i", "1"});
        // The rebuild the last change asked for comes first.
        m_control->buildOperatedItems();
        QTRY_COMPARE(project()->currentSnapshotId(), look);
        QCOMPARE(m_control->pendingCallCount(), 0);

        // The second slice deleted and the set rebuilt before its message ran.
        QTest::qWait(ProjectItemControl::RebuildDelayMs + 150);
        sendWhileBusy({"/korbo/slice2/opacity", "f", "0.5"});
        Area *first = slice("S1");
        project()->deletePrimitive(slice("S2"));
        m_control->buildOperatedItems();
        QVERIFY(!m_control->operatedItem("/korbo/project/slice2/opacity"));
        // Everything sent before the barrier has run once it ran.
        const int runs = barrier.runs;
        QProcess::execute(oscsend, {"127.0.0.1", QString::number(m_portNumber), "/test/barrier"});
        QTRY_COMPARE(barrier.runs, runs + 1);
        QCOMPARE(m_control->pendingCallCount(), 0);
        QCOMPARE(first->opacityParameter()->realValue(), 1.0);
    }

    // A key's or MIDI's command, asked of an item that the rebuild after a
    // project change replaces before the GUI thread ran its work: the work
    // runs (before the item goes).
    void workAskedBeforeARebuildRuns()
    {
        const QUuid look = twoSlicesAndALook();
        QVERIFY(!look.isNull());
        QVERIFY(OperateSystemController::instance()->execute("/korbo/project/snapshot", {1}));
        QVERIFY(OperateSystemController::instance()->execute("/korbo/slice2/opacity", {0.5}));
        m_control->buildOperatedItems();
        QCoreApplication::processEvents();
        QCOMPARE(project()->currentSnapshotId(), look);
        QCOMPARE(slice("S2")->opacityParameter()->realValue(), 0.5);
    }
};

KORBO_TEST_GUI_MAIN(TstProjectItemControl)
#include "tst_projectitemcontrol.moc"
