#include "app/WorkContext.h"
#include "model/Project.h"
#include "render/agent/AgentDescriptionClient.h"
#include "render/agent/AgentDestination.h"
#include "render/agent/AgentSceneView.h"
#include "render/agent/AgentsController.h"
#include "render/agent/ProjectAgentScene.h"
#include "sources/AgentBindSource.h"
#include "sources/FactoryAgentBindings.h"
#include "sources/SourcesFactory.h"
#include "tests/support/AgentsTableWriter.h"
#include "tests/support/ListScenes.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QSharedMemory>
#include <QSignalSpy>

#include <cstring>
#include <unistd.h>

// The agents controller over the real source factory: an agents table in real
// shared memory, the factory's agent-bind sources, the project's target size.

namespace {

struct Fixture
{
    TempXdg xdg;
    WorkContext context;
    SourcesFactory factory;
    ListAgentSceneView view;
    FactoryAgentBindings bindings{&factory, &context, &view};
    QString key = AgentsTableWriter::uniqueKey("bind");
    AgentsTableWriter table{key};
    std::unique_ptr<AgentDestination> destination;
    int focusChanges = 0;

    Fixture()
    {
        context.setAgentKey(key);
        context.setGlReady(true);
        factory.agentKey = [this] { return key; };
        factory.toolsFocusChanged = [this] { ++focusChanges; };
        view.sceneState.targetSize = QSize(1024, 768);
        destination = std::make_unique<AgentDestination>(&context, &view, &bindings);
    }
    AgentBindSource *source(const char *position)
    {
        return qobject_cast<AgentBindSource *>(factory.sourceById(key + QString::fromLatin1(position)));
    }
};

} // namespace

class TstAgentBindings : public QObject
{
    Q_OBJECT
private slots:
    void agentsGetSourcesAndSizeTheProject()
    {
        Fixture f;
        f.table.set(0, 11, "Left", 0, 0, 1279, 719);
        f.table.set(1, 22, "Right", 1280, 0, 1280 + 1919, 1079);
        f.table.set(2, 33, "Fresh", 0, 0, -1, -1); // not initialised: 0 x 0
        QSignalSpy polls(f.destination->controller(), &AgentsController::polled);
        f.destination->startCommunication();
        QTRY_VERIFY(polls.count() >= 3);

        QCOMPARE(f.view.sceneState.targetSize, QSize(1920, 1080));
        QCOMPARE(f.view.sizeChanges, 1); // later polls find it unchanged
        AgentBindSource *left = f.source("Left");
        AgentBindSource *right = f.source("Right");
        QVERIFY(left && right);
        QCOMPARE(left->agentId(), 11);
        QCOMPARE(right->agentId(), 22);
        QCOMPARE(right->description().viewportX, 1280);
        QCOMPARE(f.factory.boundAgentSources().size(), 3);
        QCOMPARE(f.bindings.boundAgentIds(), (QList<int>{11, 22, 33}));
        AgentDescription d{};
        QVERIFY(f.bindings.agentDescription(22, &d));
        QCOMPARE(AgentDescriptionClient::positionName(d), QStringLiteral("Right"));
        QVERIFY(!f.bindings.agentDescription(44, &d));
        QVERIFY(f.focusChanges >= 3);

        // Right goes while Left stays: Right's slices drop its source.
        QSignalSpy rightRemoved(right, &AreaSource::selfRemove);
        QSignalSpy leftRemoved(left, &AreaSource::selfRemove);
        f.table.set(1, 0, "", 0, 0, 0, 0);
        QTRY_COMPARE(rightRemoved.count(), 1);
        // Later polls that still miss Right do not drop its binding again.
        const int pollsBefore = polls.count();
        QTRY_VERIFY(polls.count() >= pollsBefore + 3);
        QCOMPARE(rightRemoved.count(), 1);
        // The last agents go (Left last): Left keeps its binding. The table
        // stays empty until the thread has read it several times (a read
        // under way when it emptied may still have seen Left); then Left
        // comes back larger, and once that poll has sized the project every
        // poll before it was applied (queued calls keep their order).
        f.table.set(2, 0, "", 0, 0, 0, 0);
        f.table.set(0, 0, "", 0, 0, 0, 0);
        const quint64 readsBefore = f.destination->controller()->tableReads();
        QTRY_VERIFY(f.destination->controller()->tableReads() >= readsBefore + 6);
        f.table.set(0, 11, "Left", 0, 0, 2559, 1439);
        QTRY_COMPARE(f.view.sceneState.targetSize, QSize(2560, 1440));
        QCOMPARE(leftRemoved.count(), 0);
        QCOMPARE(left->agentId(), 11);
        QCOMPARE(f.source("Left"), left);
        QVERIFY(f.destination->stopCommunication());
    }

    void realProjectIsSizedAndDescribed()
    {
        TempXdg xdg;
        WorkContext context;
        const QString key = AgentsTableWriter::uniqueKey("bind");
        context.setAgentKey(key);
        context.setGlReady(true);
        SourcesFactory factory(&context);
        Project project(&context, key);
        project.newDefault();
        project.setOption(Project::ShowMouse, true);
        ProjectAgentScene view(&project, &context);
        FactoryAgentBindings bindings(&factory, &context, &view);
        AgentDestination destination(&context, &view, &bindings);
        destination.initializeGL(nullptr);
        AgentsTableWriter table(key);
        table.set(0, 4, "Left", 0, 0, 1279, 719);
        table.set(1, 5, "Right", 0, 0, 1919, 1079);
        QSignalSpy polls(destination.controller(), &AgentsController::polled);
        destination.startCommunication();
        QTRY_VERIFY(polls.count() >= 1);
        QCOMPARE(project.targetSize(), QSize(1920, 1080));
        QCOMPARE(destination.rendererSize(), QSize(1920, 1080));

        // The default slice shows the default source (every agent): the
        // scene is built for the first bound agent.
        AgentDescription d{};
        QVERIFY(destination.currentAgentDescription(&d));
        QCOMPARE(AgentDescriptionClient::positionName(d), QStringLiteral("Left"));
        const QByteArray m = destination.buildScene();
        qint32 areas = 0, flags = -1, current = 0;
        std::memcpy(&areas, m.constData() + 24, 4);
        std::memcpy(&flags, m.constData() + 56, 4);
        std::memcpy(&current, m.constData() + 128 + 12, 4);
        QCOMPARE(areas, 1);
        QCOMPARE(current, 1);
        QCOMPARE(flags, 0); // no canvas: no editor flags
        QVERIFY(destination.stopCommunication());
    }

    void freeSourceAtThePositionIsReused()
    {
        Fixture f;
        // As a project restores it: type 1, unbound, keyed by its position.
        auto *old = new AgentBindSource(&f.factory, f.key + "Stage", f.key + "Stage");
        f.factory.registerSource(old);
        AgentDescription d{};
        std::strcpy(d.positionName, "Stage");
        AgentBindSource *bound = f.factory.newAgent(5, d);
        QCOMPARE(bound, old);
        QCOMPARE(old->agentId(), 5);
        QCOMPARE(old->id(), f.key + "Stage");
        // A second agent at the same position finds it taken and gets nothing.
        QCOMPARE(f.factory.newAgent(6, d), nullptr);
        QCOMPARE(f.factory.boundAgentSources().keys(), QList<int>{5});
    }

    void positionNameIsReadWithinItsBytes()
    {
        Fixture f;
        AgentDescription d{};
        std::memset(d.positionName, 'P', sizeof d.positionName); // no NUL at all
        d.viewportX = 0x41414141; // bytes that follow must not join the name
        AgentBindSource *bind = f.factory.newAgent(8, d);
        QVERIFY(bind);
        QCOMPARE(bind->id(), f.key + QString(128, 'P'));
    }
};

KORBO_TEST_GUI_MAIN(TstAgentBindings)
#include "tst_agentbindings.moc"
