// The main window the in-process tests build comes with everything the
// program's start-up installs (the same wiring main runs), so that a fault in
// that wiring fails these tests as it would fail the program.
#include "app/StartupHooks.h"
#include "control/OperateSystemController.h"
#include "model/Project.h"
#include "model/ProjectHooks.h"
#include "model/WarpMatrixParameter.h"
#include "model/sync/SyncNetwork.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkCommand.h"
#include "network/NetworkWire.h"
#include "tests/support/EditorWindow.h"
#include "tests/support/TempXdg.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QtTest/QtTest>

class TstStartupWiring : public QObject
{
    Q_OBJECT
    TempXdg m_xdg;

private slots:
    void initTestCase() { initEditorApplication(); }

    void theWindowHasWhatStartUpInstalls()
    {
        {
            EditorWindow w;
            QVERIFY(w.start());
            const ProjectHooks &project = w.project()->hooks();
            QVERIFY2(project.pushHistoryState, "the project has no undo history");
            QVERIFY2(project.snapshotsData, "the project has no snapshots");
            QVERIFY2(project.writeAutosave, "the project has no autosave copy");
            QVERIFY2(project.setNodeName && project.oscInputPort, "the project does not reach the network");
            QCOMPARE(OperateSystemController::instance()->context(), &w.context);

            const StartupHooks &hooks = startupHooks();
            QVERIFY(hooks.installKeyboardFilter && hooks.registerFfglAppPaths && hooks.registerFfglInHostConfigs);
            QVERIFY(hooks.silentAgentLoad && hooks.installStyle && hooks.registerProcessorPrototypes);
            QVERIFY(hooks.initWebEngine && hooks.initBezierBasisTable && hooks.createMainWindow);
            QVERIFY(hooks.clearIconCache && hooks.isNetworkSlave);

            WarpMatrixParameter::NoticeAllowed policy = WarpMatrixParameter::setOldFormatNoticeAllowed({});
            QVERIFY2(policy, "no policy for the old warping notice");
            WarpMatrixParameter::setOldFormatNoticeAllowed(std::move(policy));
        }
        // The live control lets go of a work context that is gone.
        QCOMPARE(OperateSystemController::instance()->context(), nullptr);
    }

    void anAgentWindowLeavesTheControlMapsAlone()
    {
        EditorWindow w(QStringLiteral("wiringagent"));
        QVERIFY(w.start());
        QVERIFY(w.project()->hooks().pushHistoryState);
        QVERIFY(OperateSystemController::instance()->context() != &w.context);
    }

    // Every window made runs the network's wiring again: a playback sync
    // packet still reaches the sync link once.
    void aSecondWindowDeliversEachSyncPacketOnce()
    {
        {
            EditorWindow first;
        }
        EditorWindow second;
        QSignalSpy delivered(SyncNetwork::instance(), &SyncNetwork::packetReceived);
        NetworkCommand *command = KorboNetworkController::instance()->command(NetworkWire::CMD_SYNC_PACKET);
        QVERIFY(command);
        emit command->doit(QUuid::createUuid(), QByteArrayLiteral("sync"));
        QTRY_VERIFY(delivered.count() >= 1);
        QCoreApplication::processEvents(); // both would have been queued at once
        QCOMPARE(delivered.count(), 1);
    }
};

KORBO_TEST_GUI_MAIN(TstStartupWiring)
#include "tst_startupwiring.moc"
