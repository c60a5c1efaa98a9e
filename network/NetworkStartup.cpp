/*
 * Fills tables of callbacks with lambdas over the one network controller, so that project, sync,
 * media and start-up code reach it through hooks alone. Calls into the network run straight
 * through these lambdas, while its change signals and sync packets come back as queued calls in
 * the receiver's thread. The output link is kept current separately, by pushing a fresh copy of
 * the state at each change.
 */
#include "network/NetworkStartup.h"

#include "app/SettingsStore.h"
#include "app/StartupHooks.h"
#include "app/WorkContext.h"
#include "control/OSCPort.h"
#include "model/Project.h"
#include "model/ProjectHooks.h"
#include "model/ProjectMedia.h"
#include "model/sync/SyncNetwork.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkCommand.h"
#include "render/ProjectOutputLink.h"

#include <QCoreApplication>
#include <QPointer>

namespace NetworkStartup {

void install(WorkContext *context)
{
    KorboNetworkController *network = KorboNetworkController::instance();
    // The hooks can outlive the work context; this pointer turns null when the context is
    // destroyed, and the port hook below tests it at each call.
    QPointer<WorkContext> guardedContext(context);

    ProjectHooks &hooks = Project::processHooks();
    hooks.setNodeName = [network](const QString &name) { network->setNodeName(name); };
    hooks.setNetworkMaster = [network](bool master) { network->setMaster(master); };
    hooks.setNetworkEnabled = [network](bool enabled) { network->setEnabled(enabled); };
    hooks.setNetworkIdentity = [network](const QString &name, const QUuid &projectId, int mode, int oscPort) {
        // Mode 1 alone means master; every other value makes the node a slave.
        network->setIdentity(name, projectId, mode == 1 ? NetworkWire::RoleMaster : NetworkWire::RoleSlave,
                             quint16(oscPort));
    };
    hooks.setAutoSendWol = [network](bool on) { network->setAutoWakeOnLan(on); };
    hooks.oscInputPort = [guardedContext]() -> int {
        if (guardedContext && guardedContext->oscInputPort())
            return guardedContext->oscInputPort()->port();
        // Without a context or its port object the stored setting answers, and 7555 where none is
        // stored.
        return SettingsStore::instance()->value(QStringLiteral("OSCINPUTPORT"), 7555).toInt();
    };

    SyncNetwork *sync = SyncNetwork::instance();
    SyncNetwork::Link link;
    link.enabled = [network] { return network->isEnabled(); };
    link.isMaster = [network] { return network->isMaster(); };
    link.attachedMasterId = [network] { return network->masterId(); };
    link.sendToSlaves = [network](const QByteArray &payload, bool acknowledged) {
        network->sendToSlaves(network->command(NetworkWire::CMD_SYNC_PACKET), payload, acknowledged);
    };
    sync->install(link);
    // Made once however often this runs: each would deliver every packet again.
    QObject::connect(network, &KorboNetworkController::networkChanged, sync, &SyncNetwork::notifyNetworkChanged,
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    QObject::connect(network->command(NetworkWire::CMD_SYNC_PACKET), &NetworkCommand::doit, sync,
                     &SyncNetwork::deliverPacket, Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));

    // A node whose network is off does not count as a slave, even when it is not set to master.
    startupHooks().isNetworkSlave = [network] { return network->isEnabled() && !network->isMaster(); };
    // A slave's lost-media log names the interface it works on.
    ProjectMedia::hooks().localIp4 = [network] { return network->localAddress().toString(); };

    // Direct, because a queued call might never be run once the event loop has ended.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, network, &KorboNetworkController::stop,
                     Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

void followNetworkState(ProjectOutputLink *link)
{
    KorboNetworkController *network = KorboNetworkController::instance();
    auto apply = [network, link] {
        link->setNetworkState(network->isEnabled(), network->isMaster(), network->masterId(), network->entityId());
    };
    // Sets the present state at once, since the connection only reports later changes. With the
    // link as context object, its destruction also ends the connection.
    apply();
    QObject::connect(network, &KorboNetworkController::networkChanged, link, apply, Qt::QueuedConnection);
}

} // namespace NetworkStartup
