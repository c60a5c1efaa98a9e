/*
 * Runs AgentDestination against a fake view and fake bindings, with a real agents table and a real
 * message channel found through the context's agent key. The view supplies slices and editor
 * state, the bindings supply the known agents, and buildScene joins both into a message whose
 * header fields are read here at fixed byte offsets. Sending needs a started destination, a slot
 * in use in the agents table and an agent to describe. The change flags in WorkContext are shared
 * state: building a scene reads them, and a successful send clears them.
 */
#include "app/WorkContext.h"
#include "render/agent/AgentDescriptionClient.h"
#include "render/agent/AgentDestination.h"
#include "render/agent/AgentSceneView.h"
#include "render/agent/AgentsController.h"
#include "render/agent/DataStreamSupport.h"
#include "render/agent/SyncSupport.h"
#include "tests/support/RawFields.h"
#include "tests/support/AgentsTableWriter.h"
#include "tests/support/ListScenes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"
#include "tests/support/ThreadSignalSpy.h"

#include <QSharedMemory>

#include <cstring>
#include <unistd.h>

namespace {

class FakeView : public ListAgentSceneView
{
public:
    // A slice of a 5 x 5 grid showing a source of that agent (0: every agent).
    void addSlice(int agentId, bool current = false)
    {
        AgentSceneSlice s;
        s.scene.gridPoints = 5;
        s.scene.isCurrent = current;
        s.scene.inputPolygon = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        // Must equal the size of vertexData set below: 25 grid points of 16 bytes, 400 in all.
        s.scene.shaderData.mesh.vertexBytes = 5 * 5 * 16;
        s.scene.shaderData.agentId = agentId;
        s.scene.vertexData = QByteArray(5 * 5 * 16, '\x22');
        s.scene.maskPolygons.outputBytes = -1;
        s.scene.maskPolygons.inputBytes = -1;
        sceneSlices.append(s);
    }
};

// Keeps agents in a plain list whose order matters, because the first entry is what
// AgentDestination falls back to. Refresh and removal do nothing, so an agent once bound stays
// until a test clears the list.
class FakeBindings : public AgentBindings
{
public:
    QList<QPair<int, AgentDescription>> bound; // in registration order
    // Not owned. It must be set before the target size is read or written, as both calls go
    // straight through it.
    FakeView *view = nullptr;

    QList<int> boundAgentIds() override
    {
        QList<int> ids;
        for (const auto &b : bound)
            ids << b.first;
        return ids;
    }
    void refreshAgent(int, const AgentDescription &) override {}
    void newAgent(int id, const AgentDescription &d) override { bound.append({id, d}); }
    void removeBind(int) override {}
    // The first entry with the id wins. For an unknown id the result is false and *d is left
    // untouched.
    bool agentDescription(int id, AgentDescription *d) override
    {
        for (const auto &b : bound) {
            if (b.first == id) {
                *d = b.second;
                return true;
            }
        }
        return false;
    }
    // The size lives in the view's scene state alone, so a size set through the bindings is the
    // one the view reports.
    QSize targetSize() override { return view->sceneState.targetSize; }
    void setTargetSize(QSize s) override { view->setTargetSize(s); }
    bool glReady() override { return true; }
};

// Member order matters: the destination receives pointers to the context, the view and the
// bindings, so it is declared last and destroyed first.
struct Fixture
{
    TempXdg xdg;
    WorkContext context;
    FakeView view;
    FakeBindings bindings;
    std::unique_ptr<AgentDestination> destination;

    Fixture()
    {
        // The key names the channel and the agents table, so it is set before the destination
        // exists. A unique key keeps one test from meeting another's reader or table.
        context.setAgentKey(AgentsTableWriter::uniqueKey("dst"));
        view.sceneState.targetSize = QSize(800, 600);
        bindings.view = &view;
        destination = std::make_unique<AgentDestination>(&context, &view, &bindings);
        destination->initializeGL(nullptr);
    }
};

} // namespace

class TstAgentDestination : public QObject
{
    Q_OBJECT
private slots:
    // The current slice decides, or the first slice if none is current. If that slice's agent is
    // not bound, the first bound agent stands in, but without a slice there is no agent at all.
    void theAgentDescribedFollowsTheSlice_data()
    {
        QTest::addColumn<QList<int>>("sliceAgents"); // one slice each
        QTest::addColumn<int>("current");            // index, -1 none
        QTest::addColumn<QString>("expected");        // "" no scene
        // Agents 7 "Left" and 9 "Right" are bound, in that order.
        QTest::newRow("no slice") << QList<int>{} << -1 << "";
        QTest::newRow("current slice's agent") << QList<int>{7, 9} << 1 << "Right";
        // Agent 7 is bound first, yet 9 is expected: the order of the slices comes before the
        // order of binding.
        QTest::newRow("first slice without current") << QList<int>{9, 7} << -1 << "Right";
        QTest::newRow("every agent: first bound") << QList<int>{0} << -1 << "Left";
        QTest::newRow("unbound source: first bound") << QList<int>{-1} << -1 << "Left";
        // Being current does not help agent 4, which is not bound, so the choice falls back to
        // agent 7.
        QTest::newRow("agent without source: first bound") << QList<int>{4} << 0 << "Left";
    }
    void theAgentDescribedFollowsTheSlice()
    {
        QFETCH(QList<int>, sliceAgents);
        QFETCH(int, current);
        QFETCH(QString, expected);
        Fixture f;
        f.bindings.bound = {{7, AgentsTableWriter::sized("Left", 100, 100)}, {9, AgentsTableWriter::sized("Right", 100, 100)}};
        for (int i = 0; i < sliceAgents.size(); ++i)
            f.view.addSlice(sliceAgents[i], i == current);
        AgentDescription d{};
        QCOMPARE(f.destination->currentAgentDescription(&d), !expected.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(AgentDescriptionClient::positionName(d), expected);
        // A scene exists exactly when there is an agent to describe, so the two calls must agree
        // on each row.
        QCOMPARE(f.destination->buildScene().isEmpty(), expected.isEmpty());
    }

    // The counterpart of the row without slices: here a slice exists, but there is no bound agent
    // to fall back to.
    void noBoundAgentGivesNoScene()
    {
        Fixture f;
        f.view.addSlice(0);
        QVERIFY(f.destination->buildScene().isEmpty());
    }

    void headerCarriesSizesChangesAndEditorFlags()
    {
        Fixture f;
        f.bindings.bound = {{7, AgentsTableWriter::sized("Left", 100, 100)}};
        f.view.addSlice(7, true);
        f.view.setTargetSize({1920, 1080}); // the compositor follows the project
        QCOMPARE(f.destination->rendererSize(), QSize(1920, 1080));
        f.context.blendChanged().store(true);
        // A reference, so the later change to live mode reaches the view without another setter
        // call.
        RenderSceneState &s = f.view.sceneState;
        s.highlightSlice = s.inputMode = s.showMouse = s.showGrid = s.showVertices = true;
        s.mousePosition = QPointF(0.5, 0.25);
        f.view.corners = {{0.1, 0.1}, {0.9, 0.1}, {0.5, 0.9}};

        // Without a canvas (the headless load) no editor flag, cursor or corner.
        QByteArray m = f.destination->buildScene();
        QCOMPARE(i32(m, 8), 1920);
        QCOMPARE(i32(m, 12), 1080);
        QCOMPARE(i32(m, 16), 1920);
        QCOMPARE(i32(m, 20), 1080);
        QCOMPARE(i32(m, 44), 1); // blend changed
        QCOMPARE(i32(m, 52), 0);
        QCOMPARE(i32(m, 56), 0);
        QCOMPARE(m.mid(32, 8), QByteArray(8, '\0'));
        // Four corners of two doubles each, 4 x 16 = 64 bytes, which must be zero rather than left
        // unset.
        QCOMPARE(m.mid(60, 64), QByteArray(64, '\0'));

        f.view.canvas = true;
        m = f.destination->buildScene();
        QCOMPARE(i32(m, 56), 0x01 | 0x04 | 0x08 | 0x10 | 0x20);
        float x;
        std::memcpy(&x, m.constData() + 32, 4);
        QCOMPARE(x, 0.5f);
        double lastY;
        // The y of the fourth corner is at 60 + 48 + 8 = 116. That is no multiple of 8, so the
        // double is copied out instead of being read through a cast pointer.
        std::memcpy(&lastY, m.constData() + 60 + 3 * 16 + 8, 8);
        QCOMPARE(lastY, 0.9); // a triangle repeats its third corner

        s.live = true; // no highlight in live mode
        f.view.corners.clear(); // no canvas entry: no corners
        m = f.destination->buildScene();
        // Both changes are made before one build, so the highlight and corner bits, 0x01 and 0x20,
        // disappear together while the other three stay.
        QCOMPARE(i32(m, 56), 0x04 | 0x08 | 0x10);
    }

    void relativeSizeNeverDividesByZero()
    {
        AgentDescription d = AgentsTableWriter::sized("A", 1920, 1080);
        d.Width = 960;
        // 960 / 1920 = 0.5 across and 1080 / 1080 = 1.0 down. A hardware size of zero or less
        // gives 1.0 on its axis, as the next case shows.
        QCOMPARE(AgentDestination::relativeSize(d), QSizeF(0.5, 1.0));
        d.HardwareWidth = 0;
        d.HardwareHeight = -5;
        QCOMPARE(AgentDestination::relativeSize(d), QSizeF(1.0, 1.0));
    }

    // Adds the conditions for sending one at a time: a start, then a table, then a slot in use.
    // The order flag is the probe, because it can be read at once, whereas a count of received
    // messages may simply lag behind.
    void renderFrameSendsOnlyWhileAgentsAreThere()
    {
        Fixture f;
        f.bindings.bound = {{7, AgentsTableWriter::sized("Left", 100, 100)}};
        f.view.addSlice(7);
        DataStreamSupport reader(f.context.agentKey());
        ThreadSignalSpy received(&reader, &DataStreamSupport::recievedData);
        reader.startReceiving();

        f.context.orderChanged().store(true);
        f.destination->renderFrame(); // not started
        f.destination->startCommunication();
        QVERIFY(f.destination->isStarted());
        f.destination->renderFrame(); // no agents table
        QVERIFY(f.context.orderChanged().load());

        AgentsTableWriter table(f.context.agentKey());
        // The order change is cleared only by a send: still set, nothing
        // went out.
        f.destination->renderFrame(); // a table with no slot in use
        QVERIFY(f.context.orderChanged().load());
        QCOMPARE(received.count(), 0);

        table.set(3, 7, AgentsTableWriter::sized("Left", 640, 480));
        // Built before the frame is rendered, while the order flag is still set. Building must not
        // clear it, or the message sent next would report no change.
        const QByteArray expected = f.destination->buildScene();
        f.destination->renderFrame();
        QVERIFY(!f.context.orderChanged().load()); // cleared after the send
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
        const QByteArray got = received.first().first().toByteArray();
        QCOMPARE(i32(got, 52), 1); // the order change went out
        QCOMPARE(got.mid(56), expected.mid(56));

        // The channel holds one message in flight, and a busy sender drops a further scene, so the
        // first must be finished before the second is offered.
        QVERIFY(f.destination->stream()->waitSenderIdle());
        QVERIFY(f.destination->sendSceneAndWait());
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 10000);
        QVERIFY(f.destination->stopCommunication());
    }

    // A frame whose scene the sender cannot take (still busy with the last
    // one) leaves its changes waiting: the next scene that goes out reports
    // them, or the plug-in keeps drawing the old order and blend.
    void aDroppedSceneLeavesItsChangesForTheNext()
    {
        Fixture f;
        f.bindings.bound = {{7, AgentsTableWriter::sized("Left", 100, 100)}};
        f.view.addSlice(7);
        AgentsTableWriter table(f.context.agentKey());
        table.set(3, 7, AgentsTableWriter::sized("Left", 640, 480));
        // A plug-in that is there but reads nothing yet keeps the first
        // message in flight.
        DataStreamSupport reader(f.context.agentKey());
        // Registers the reader as present without starting to receive. The writer then hands over
        // its chunk and waits, which keeps it busy for as long as the test needs.
        QVERIFY(reader.syncSupport()->start(SyncSupport::Reader));
        f.destination->startCommunication();
        f.destination->renderFrame();
        int turn = -1, writer = 0, present = 0;
        // The turn passing to the reader proves that the first scene is already written. Setting
        // the flags earlier could let them slip into that scene.
        QTRY_VERIFY(reader.syncSupport()->readState(&turn, &writer, &present) && turn == SyncSupport::Reader);

        f.context.orderChanged().store(true);
        f.context.blendChanged().store(true);
        f.destination->renderFrame(); // the sender is busy: this scene is dropped
        QVERIFY(f.context.orderChanged().load());
        QVERIFY(f.context.blendChanged().load());

        ThreadSignalSpy received(&reader, &DataStreamSupport::recievedData);
        // Takes the waiting message and gives the turn back, which frees the sender for the next
        // frame.
        reader.startReceiving();
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(i32(received.last().first().toByteArray(), 52), 0); // the first scene, sent before the change
        QVERIFY(f.destination->stream()->waitSenderIdle());
        f.destination->renderFrame();
        QTRY_COMPARE(received.count(), 2);
        const QByteArray got = received.last().first().toByteArray();
        QCOMPARE(i32(got, 44), 1); // blend changed
        QCOMPARE(i32(got, 52), 1); // order changed
        QVERIFY(!f.context.orderChanged().load());
        QVERIFY(!f.context.blendChanged().load());
        QVERIFY(f.destination->stopCommunication());
    }

    // Takes away one condition at a time while the other two hold, so each failure has a single
    // cause: no start, no slot in use, no bound agent.
    void sendSceneAndWaitNeedsAStartAndAgents()
    {
        Fixture f;
        f.bindings.bound = {{7, AgentsTableWriter::sized("Left", 100, 100)}};
        f.view.addSlice(7);
        AgentsTableWriter table(f.context.agentKey());
        table.set(0, 7, AgentsTableWriter::sized("Left", 100, 100));
        QVERIFY(!f.destination->sendSceneAndWait()); // not started
        f.destination->startCommunication();
        // Agent id 0 marks a table slot as free, so the table is still there but lists nobody.
        table.set(0, 0, AgentsTableWriter::sized("", 0, 0));
        QVERIFY(!f.destination->sendSceneAndWait()); // no slot in use
        table.set(0, 7, AgentsTableWriter::sized("Left", 100, 100));
        f.bindings.bound.clear();
        QVERIFY(!f.destination->sendSceneAndWait()); // no agent to describe: nothing sent
    }

    void oneShotControllerFollowsTheLoadFlag()
    {
        TempXdg xdg;
        WorkContext context;
        context.setAgentKey(AgentsTableWriter::uniqueKey("dst"));
        // Set before the destination is made and started, which is why this test builds its own
        // objects instead of using Fixture.
        context.setAgentLoadOnce(true);
        FakeView view;
        FakeBindings bindings;
        bindings.view = &view;
        AgentDestination destination(&context, &view, &bindings);
        AgentsTableWriter table(context.agentKey());
        table.set(0, 5, AgentsTableWriter::sized("Main", 1280, 720));
        table.set(1, 6, AgentsTableWriter::sized("Side", 1920, 1080));
        destination.startCommunication();
        // The agents are bound some time after the start, so the test waits for both and then for
        // the controller to stop by itself; nothing here calls stopCommunication.
        QTRY_COMPARE(bindings.bound.size(), 2);
        QTRY_VERIFY(!destination.controller()->isRunning());
        // The size arrives through FakeBindings::setTargetSize. It is that of the agent Side, not
        // the 1280 x 720 of Main in the first slot.
        QCOMPARE(view.sceneState.targetSize, QSize(1920, 1080));
    }
};

KORBO_TEST_GUILESS_MAIN(TstAgentDestination)
#include "tst_agentdestination.moc"
