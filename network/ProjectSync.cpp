#include "network/ProjectSync.h"

#include "app/EditQuestion.h"
#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "control/ControlWorkQueue.h"
#include "control/OperatedItem.h"
#include "control/OperateSystemController.h"
#include "model/AreaSource.h"
#include "editor/Canvas.h"
#include "model/Element.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "model/ProjectSnapshots.h"
#include "network/KorboNetworkController.h"
#include "network/NetworkCommand.h"
#include "network/NetworkSettingsForm.h"
#include "network/ProjectSyncPayloads.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"
#include "sources/SourcesFactory.h"
#include "widgets/LostMediaResolverDialog.h"

#include <QBuffer>
#include <QDataStream>
#include <QMutexLocker>
#include <QScopeGuard>

#include <algorithm>
#include <memory>

using namespace NetworkWire;
namespace P = ProjectSyncPayloads;

namespace {

const QString SlavesKey = QStringLiteral("NETWORK_SLAVES2");
const QString OldSlavesKey = QStringLiteral("NETWORK_SLAVES");
const QString MediaReplaceKey = QStringLiteral("MEDIASREPLACE");
const QString SlaveSizeKey = QStringLiteral("RESSLV");
const QString SnapshotsKey = QStringLiteral("SNAPSHOTS");
const QString CurrentSnapshotKey = QStringLiteral("CRNT_SS");
const QString CancelText = QStringLiteral("_CANCEL_");
const QString NameKey = QStringLiteral("NETWORK_NAME");

// The group of the node that saved the project, when a node working with
// its own group saved it: such a node marks its group as current in it
// (its current snapshot under its own id). A master's own project has no
// such group.
const PropertyGroup *savedByNode(const ProjectProperties &properties)
{
    // By id, should there be several: the hash's order is no order.
    const PropertyGroupTable &groups = properties.groups();
    QList<QUuid> ids = groups.keys();
    std::sort(ids.begin(), ids.end());
    for (const QUuid &id : std::as_const(ids)) {
        const PropertyGroup &group = *groups.find(id);
        if (!group.id.isNull() && group.values.value(CurrentSnapshotKey).toUuid() == group.id)
            return &group;
    }
    return nullptr;
}

// The address of a relayed OSC value; empty for a damaged one.
QString oscAddress(const QByteArray &data)
{
    QString address;
    QVariant value;
    return P::readOsc(data, address, value) ? address : QString();
}

// Whether a newer relayed message of the address may stand for an older one
// that waits: only a plain value setting of every item under it, by the
// classification the control queue and the question's hold use. A toggle,
// a step, a switch or a trigger acts on the state it meets; an address no
// item holds now is taken for one.
bool relayedValueFolds(const QString &address)
{
    if (address.isEmpty())
        return false;
    QMutexLocker locker(OperateSystemController::mutex());
    const QList<OperatedItem *> items = OperateSystemController::instance()->itemsFor(address);
    if (items.isEmpty())
        return false;
    for (const OperatedItem *item : items) {
        if (!item->foldable())
            return false;
    }
    return true;
}

constexpr auto Queued = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);

// Connects sender's signal to receiver's slot (unique) or drops that
// connection.
template <class S, class Signal, class R, class Slot>
void link(bool on, S *sender, Signal signal, R *receiver, Slot slot, Qt::ConnectionType type = Qt::UniqueConnection)
{
    if (!sender)
        return;
    if (on)
        QObject::connect(sender, signal, receiver, slot, type);
    else
        QObject::disconnect(sender, signal, receiver, slot);
}

} // namespace

ProjectSync::ProjectSync(WorkContext *context, KorboNetworkController *network, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_network(network)
{
    m_eventTimer.setInterval(EventIntervalMs);
    m_eventTimer.setSingleShot(false);
    connect(&m_eventTimer, &QTimer::timeout, this, &ProjectSync::sendEvents);
    m_deferredTimer.setInterval(DeferredRetryMs);
    m_deferredTimer.setSingleShot(true);
    connect(&m_deferredTimer, &QTimer::timeout, this, &ProjectSync::retryDeferredProject);
    // Heard in every role: a transfer still running when the node stops
    // being master must end, or the updates to its node would wait behind
    // it for good once it is master again.
    if (m_network) {
        connect(m_network, &KorboNetworkController::sendFinished, this, &ProjectSync::transferFinished, Queued);
        connectNetworkHandlers();
    }
}

ProjectSync::~ProjectSync()
{
    if (m_outputPaused)
        resumeOutput();
}

ProjectSync *ProjectSync::createAndWire(WorkContext *context, KorboNetworkController *network, QObject *parent)
{
    auto *sync = new ProjectSync(context, network, parent);
    if (Project *project = sync->project()) {
        connect(project, &Project::projectStartSave, sync, &ProjectSync::savingProject);
        connect(project, &Project::newProjectLoaded, sync, &ProjectSync::loadedProject);
        connect(&project->properties(), &ProjectProperties::afterRestore, sync, &ProjectSync::propertiesRestored);
        connect(project, &Project::startedLoadingNewProject, sync, &ProjectSync::showOwnMapping);
    }
    if (SourcesFactory *f = sync->factory())
        connect(f, &SourcesFactory::sourceParametersChanged, sync, &ProjectSync::sourcesChanged);
    // The controller signals from its own thread.
    connect(network, &KorboNetworkController::networkChanged, sync, &ProjectSync::networkChanged,
            Qt::QueuedConnection);
    connect(network, &KorboNetworkController::networkEnabled, sync, &ProjectSync::networkEnabled,
            Qt::QueuedConnection);
    connect(network, &KorboNetworkController::networkDisabled, sync, &ProjectSync::networkDisabled,
            Qt::QueuedConnection);
    NetworkSettingsForm::setProjectDataSender([](ProjectSync *s, const QUuid &node) {
        if (s)
            s->sendProjectData(node);
    });
    // A controller already running started before the sync existed.
    if (network->isEnabled())
        QMetaObject::invokeMethod(sync, &ProjectSync::networkEnabled, Qt::QueuedConnection);
    return sync;
}

Project *ProjectSync::project() const
{
    return m_context ? m_context->project() : nullptr;
}

SourcesFactory *ProjectSync::factory() const
{
    return m_context ? m_context->sourcesFactory() : nullptr;
}

// --- roles ------------------------------------------------------------------

// What the controller delivers is heard in every role, from construction on,
// and each handler checks the role the controller has when the message is
// handled. Connections made only once the role's (queued) networkEnabled has
// run would lose a message that arrives before it: a slave switched on again
// is attached and sent its project within a few milliseconds, and a busy GUI
// thread runs networkEnabled later than that.
void ProjectSync::connectNetworkHandlers()
{
    KorboNetworkController *n = m_network;
    auto slave = [n] { return n->isEnabled() && !n->isMaster(); };
    auto master = [n] { return n->isEnabled() && n->isMaster(); };
    auto onCommand = [this](quint16 code, auto role, void (ProjectSync::*handler)(QUuid, QByteArray)) {
        connect(m_network->command(code), &NetworkCommand::doit, this,
                [this, role, handler](QUuid sender, QByteArray data) {
                    if (role())
                        (this->*handler)(sender, data);
                },
                Qt::QueuedConnection);
    };
    onCommand(CMD_PROJECT, slave, &ProjectSync::projectArrived);
    onCommand(CMD_ELEMENTS, slave, &ProjectSync::elementsArrived);
    onCommand(CMD_SOURCES, slave, &ProjectSync::sourcesArrived);
    onCommand(CMD_OSC, slave, &ProjectSync::oscArrived);
    onCommand(CMD_CURSOR, slave, &ProjectSync::cursorArrived);
    onCommand(CMD_OVERLAY_GFX, slave, &ProjectSync::overlayGfxArrived);
    onCommand(CMD_MEDIA_REPLACE, master, &ProjectSync::requestMediaReplaceArrived);
    connect(n->command(CMD_REQUEST_PROJECT), &NetworkCommand::doit, this,
            [this, master](QUuid sender, QByteArray) {
                if (master())
                    requestProjectDataArrived(sender);
            },
            Qt::QueuedConnection);
    connect(n->command(CMD_FLASH), &NetworkCommand::doit, this,
            [this, n](QUuid, QByteArray) {
                if (n->isEnabled())
                    flashOutput();
            },
            Qt::QueuedConnection);
    connect(n, &KorboNetworkController::slaveAttached, this,
            [this, master](QUuid id) {
                if (master())
                    slaveAttached(id);
            },
            Qt::QueuedConnection);
}

void ProjectSync::connectMaster(bool on)
{
    Project *p = project();
    link(on, m_context.data(), &WorkContext::elementsChanged, this, &ProjectSync::elementsChanged);
    link(on, m_context.data(), &WorkContext::elementsChanging, this, &ProjectSync::elementsChanged);
    link(on, p, &Project::projectChanged, this, &ProjectSync::startEventTimer);
    link(on, factory(), &SourcesFactory::sourcesChanged, this, &ProjectSync::startEventTimer);
    link(on, factory(), &SourcesFactory::sourceAdded, this, &ProjectSync::sourceAdded);
    link(on, factory(), &SourcesFactory::sourceRemoved, this, &ProjectSync::sourceRemoved);
    link(on, p, &Project::startedLoadingNewProject, this, &ProjectSync::projectReplaced);
    link(on, p, &Project::loadRefused, this, &ProjectSync::loadRefused);
    link(on, p, &Project::newProjectLoaded, this, &ProjectSync::loadEnded);
    link(on, p, &Project::snapshotChanged, this, &ProjectSync::targetChanged);
    link(on, p, &Project::overlayGfxChanged, this, &ProjectSync::sendOverlayGfx);
    link(on, p, &Project::liveModeChanged, this, &ProjectSync::liveModeSwitched);
    link(on, OperateSystemController::instance(), &OperateSystemController::operatedItemChanged, this,
         &ProjectSync::sendOscValue);
}

// The local snapshot becomes current. The live items belong to the current
// snapshot and are saved into it, never into another: a master project saved
// while a slave's snapshot was current and opened again must keep its own
// mapping in the local snapshot. A node showing its own mapping (a slave, or
// one that was) keeps it as its local one.
void ProjectSync::selectLocalSnapshot()
{
    Project *p = project();
    ProjectSnapshots *snapshots = ProjectSnapshots::of(p);
    if (!snapshots)
        return;
    const QUuid current = p->currentSnapshotId();
    if (current.isNull() || current == m_network->entityId())
        snapshots->saveSnapshot(QUuid());
    snapshots->selectSnapshot(QUuid());
}

void ProjectSync::networkEnabled()
{
    m_active = true;
    m_wasMaster = m_network->isMaster();
    if (m_wasMaster) {
        qCDebug(lcMsg) << "ProjectSync::networkChanged: is Master";
        connectMaster(true);
        selectLocalSnapshot();
        syncSnapshotsWithSlaves();
        m_eventTimer.start();
    } else {
        qCDebug(lcMsg) << "ProjectSync::networkChanged: is Slave";
        m_eventTimer.stop();
        connectMaster(false);
    }
}

void ProjectSync::networkChanged()
{
    if (m_active && m_network->isMaster() != m_wasMaster)
        networkEnabled();
    if (m_active && m_network->isEnabled() && m_network->isMaster())
        syncSnapshotsWithSlaves();
}

void ProjectSync::networkDisabled()
{
    qCDebug(lcMsg) << "ProjectSync::networkChanged: is Disable:" << int(m_network->isMaster());
    m_active = false;
    m_eventTimer.stop();
    connectMaster(false);
    selectLocalSnapshot();
}

void ProjectSync::syncSnapshotsWithSlaves()
{
    Project *p = project();
    ProjectSnapshots *snapshots = ProjectSnapshots::of(p);
    if (!p || !snapshots)
        return;
    const QHash<QUuid, NetworkSlave> slaves = m_network->slaves();
    qCDebug(lcMsg) << "Clients:" << slaves.size();
    // Slaves attaching, leaving or renamed: the network's doing, not the
    // operator's, so none of it is a step the operator's undo takes back.
    const ProjectSnapshots::NetworkChange change(snapshots);
    const ProjectSnapshotMap visible = snapshots->visibleSnapshots();
    QList<QUuid> left = visible.keys();
    left.removeAll(QUuid());
    for (const NetworkSlave &slave : slaves) {
        left.removeAll(slave.id);
        if (visible.contains(slave.id)) {
            snapshots->renameSnapshot(slave.id, slave.displayText());
        } else {
            snapshots->addSnapshot(slave.displayText(), slave.id, slave.id);
            PropertyGroup &group = p->properties().group(slave.id);
            if (!group.datas.contains(SlaveSizeKey))
                group.datas.insert(SlaveSizeKey, P::writeSize(p->targetSize()));
        }
    }
    for (const QUuid &id : std::as_const(left))
        snapshots->hideSnapshot(id);
    m_target = p->currentSnapshotId();
}

void ProjectSync::targetChanged()
{
    if (Project *p = project())
        m_target = p->currentSnapshotId();
}

void ProjectSync::startEventTimer()
{
    if (!m_eventTimer.isActive())
        m_eventTimer.start();
}

void ProjectSync::liveModeSwitched()
{
    Project *p = project();
    if (p && p->option(Project::LiveMode)) {
        if (ProjectSnapshots *snapshots = ProjectSnapshots::of(p))
            snapshots->selectSnapshot(QUuid());
    }
}

QList<QUuid> ProjectSync::onlineSlaveIds() const
{
    QList<QUuid> ids;
    const QHash<QUuid, NetworkSlave> slaves = m_network->slaves();
    for (const NetworkSlave &slave : slaves) {
        if (slave.connected)
            ids.append(slave.id);
    }
    return ids;
}

// --- master: changes --------------------------------------------------------

void ProjectSync::elementsChanged(QVector<Element *> changed)
{
    for (Element *element : std::as_const(changed)) {
        if (element && !m_pendingIds.contains(element->id()))
            m_pendingIds.append(element->id());
    }
}

void ProjectSync::sourceAdded(AreaSource *source)
{
    for (const QPointer<AreaSource> &pending : std::as_const(m_pendingSources)) {
        if (pending == source)
            return;
    }
    m_pendingSources.append(source);
}

void ProjectSync::sourceRemoved(AreaSource *source)
{
    m_pendingSources.removeAll(source);
    m_beforeLoad.sources.removeAll(source);
}

// A project loaded on the master replaces what was gathered for the old one.
// A transfer of the old one still travelling keeps its turn: what is sent for
// the new project goes after it. The load only begins here: what was
// gathered is kept aside until it ends, and a refused load, which leaves the
// project as it was, gives it back (loadRefused).
void ProjectSync::projectReplaced()
{
    m_beforeLoad = SetAside();
    m_beforeLoad.kept = true;
    m_beforeLoad.sources = m_pendingSources;
    m_pendingSources.clear();
    for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it) {
        if (!it->elementIds.isEmpty() || !it->sources.isEmpty())
            m_beforeLoad.flights.insert(it.key(), *it);
        it->elementIds.clear();
        it->sources.clear();
    }
}

void ProjectSync::loadRefused()
{
    if (!m_beforeLoad.kept)
        return;
    const SetAside kept = m_beforeLoad;
    m_beforeLoad = SetAside();
    // Ahead of anything gathered since, as they came first; a source that
    // left the factory meanwhile stays out (sourceRemoved).
    QList<QPointer<AreaSource>> sources;
    for (const QPointer<AreaSource> &s : kept.sources) {
        if (s && !sources.contains(s))
            sources.append(s);
    }
    for (const QPointer<AreaSource> &s : std::as_const(m_pendingSources)) {
        if (!sources.contains(s))
            sources.append(s);
    }
    m_pendingSources = sources;
    // A transfer still travelling carries them again should it fail; one
    // that ended meanwhile has delivered them or lost them with its own
    // failure, before they were given back.
    for (auto it = kept.flights.constBegin(); it != kept.flights.constEnd(); ++it) {
        const auto flight = m_inFlight.find(it.key());
        if (flight == m_inFlight.end() || flight->transfer != it->transfer)
            continue;
        flight->elementIds = it->elementIds;
        flight->sources = it->sources;
    }
}

void ProjectSync::loadEnded()
{
    m_beforeLoad = SetAside();
}

bool ProjectSync::sendingTo(const QUuid &node) const
{
    const auto it = m_inFlight.constFind(node);
    return it != m_inFlight.constEnd() && it->transfer != 0;
}

uint ProjectSync::sendInTurn(const QUuid &node, quint16 code, const QByteArray &payload, bool forceChunked)
{
    const uint transfer = m_network->send(node, m_network->command(code), payload, forceChunked);
    if (transfer != 0) {
        InFlight &flight = m_inFlight[node];
        flight.transfer = transfer;
        flight.elementIds.clear();
        flight.sources.clear();
    }
    return transfer;
}

void ProjectSync::transferFinished(uint transferId, int result)
{
    if (transferId == 0 || relayFinished(transferId))
        return;
    auto it = m_inFlight.begin();
    while (it != m_inFlight.end() && it->transfer != transferId)
        ++it;
    if (it == m_inFlight.end())
        return;
    const QUuid node = it.key();
    const InFlight ended = *it;
    it->transfer = 0;
    it->elementIds.clear();
    it->sources.clear();
    if (result != 1) {
        // Not delivered: what it carried goes again with the next batch,
        // ahead of anything newer, as it is then.
        if (!ended.sources.isEmpty()) {
            qCWarning(lcMsg) << "New sources did not reach the slave; they are sent again";
            QList<QPointer<AreaSource>> again = ended.sources;
            for (const QPointer<AreaSource> &s : std::as_const(m_pendingSources)) {
                if (!again.contains(s))
                    again.append(s);
            }
            m_pendingSources = again;
        }
        if (!ended.elementIds.isEmpty()) {
            qCWarning(lcMsg) << "An element update did not reach the slave; its elements are sent again";
            QVector<qint32> again = ended.elementIds;
            for (qint32 id : std::as_const(m_pendingIds)) {
                if (!again.contains(id))
                    again.append(id);
            }
            m_pendingIds = again;
        }
    }
    sendWaiting(node);
}

void ProjectSync::sendWaiting(const QUuid &node)
{
    auto it = m_inFlight.find(node);
    if (it == m_inFlight.end() || it->transfer != 0)
        return;
    const bool body = it->bodyWaits;
    const bool forced = it->bodyForced;
    m_inFlight.erase(it);
    // Only a master sends bodies; one that is none any more drops it.
    if (body && m_network->isEnabled() && m_network->isMaster())
        sendBody(node, forced);
    if (node == m_target)
        sendEvents();
}

bool ProjectSync::sendPendingSources()
{
    SourcesFactory *f = factory();
    QList<AreaSource *> sources;
    for (const QPointer<AreaSource> &s : std::as_const(m_pendingSources)) {
        // Only sources still in the registry: one made and dropped between
        // two ticks is nothing a slave needs.
        if (s && f && f->sourceById(s->id()) == s)
            sources.append(s);
    }
    m_pendingSources.clear();
    if (sources.isEmpty())
        return true;
    return sendSources(m_target, sources) == 0;
}

void ProjectSync::sendEvents()
{
    Project *p = project();
    if (!p || m_target.isNull() || sendingTo(m_target))
        return;
    // Elements may refer to the sources: they go after them.
    if (!m_pendingSources.isEmpty() && !sendPendingSources())
        return;
    if (m_pendingIds.isEmpty())
        return;
    QByteArray payload = P::writeUpdateHead(p->projectId());
    {
        QDataStream out(&payload, QIODevice::WriteOnly | QIODevice::Append);
        P::pin(out);
        QList<MapPrimitive *> items;
        for (qint32 id : std::as_const(m_pendingIds)) {
            if (MapPrimitive *item = p->primitiveById(id))
                items.append(item);
        }
        out << qint32(items.size());
        for (MapPrimitive *item : std::as_const(items)) {
            out << qint16(item->objectType()) << qint32(item->id());
            item->store(out);
        }
    }
    if (sendInTurn(m_target, CMD_ELEMENTS, payload, false) != 0)
        m_inFlight[m_target].elementIds = m_pendingIds;
    m_pendingIds.clear();
}

void ProjectSync::sourcesChanged(QList<AreaSource *> changed)
{
    if (m_target.isNull())
        return;
    if (sendingTo(m_target)) {
        // They go with the next batch, after what travels now.
        for (AreaSource *source : std::as_const(changed))
            sourceAdded(source);
        return;
    }
    sendSources(m_target, changed);
}

uint ProjectSync::sendSources(const QUuid &node, const QList<AreaSource *> &sources)
{
    Project *p = project();
    SourcesFactory *f = factory();
    if (!p || !f)
        return 0;
    QByteArray payload = P::writeUpdateHead(p->projectId());
    {
        QDataStream out(&payload, QIODevice::WriteOnly | QIODevice::Append);
        P::pin(out);
        f->writeSources(sources, out);
    }
    qCDebug(lcMsg) << "sendSourcesData";
    // Always chunked, however small: a chunked transfer is answered, repeated
    // when lost and holds back what is sent to the node after it. As a single
    // datagram the sources could be lost unnoticed, or overtaken on the wire
    // by the element update sent right after them (the network thread may
    // send that transfer's chunks before it writes the datagram queued ahead
    // of it): the slave would then show the slice without its new medium
    // until something else refreshed it.
    const uint transfer = sendInTurn(node, CMD_SOURCES, payload, true);
    if (transfer != 0) {
        QList<QPointer<AreaSource>> &sent = m_inFlight[node].sources;
        for (AreaSource *source : sources)
            sent.append(source);
    }
    return transfer;
}

void ProjectSync::sendOverlayGfx()
{
    Project *p = project();
    if (!p || m_target.isNull())
        return;
    const QByteArray payload = P::writeOverlay(p->overlayItems());
    const auto it = m_relays.find(m_target);
    if (it != m_relays.end() && it->overlayTransfer != 0) {
        it->overlayWaiting = payload;
        return;
    }
    const uint transfer = m_network->send(m_target, m_network->command(CMD_OVERLAY_GFX), payload, true);
    if (transfer != 0)
        m_relays[m_target].overlayTransfer = transfer;
}

void ProjectSync::sendOscValue(const QString &address)
{
    const QVariant value = OperateSystemController::instance()->value(address);
    qCDebug(lcMsg) << "sendOSCData:" << address << " value:" << value;
    const QByteArray payload = P::writeOsc(address, value);
    // Every saved slave, connected or not; the controller drops the ids it
    // has no address for.
    const QList<QUuid> ids = m_network->slaves().keys();
    for (const QUuid &id : ids) {
        const auto it = m_relays.find(id);
        if (it != m_relays.end() && it->oscTransfer != 0) {
            if (!it->oscWaiting.contains(address))
                it->oscOrder.append(address);
            it->oscWaiting.insert(address, payload);
            continue;
        }
        const uint transfer = m_network->send(id, m_network->command(CMD_OSC), payload, true);
        if (transfer != 0)
            m_relays[id].oscTransfer = transfer;
    }
}

bool ProjectSync::relayFinished(uint transferId)
{
    auto it = m_relays.begin();
    while (it != m_relays.end() && it->oscTransfer != transferId && it->overlayTransfer != transferId)
        ++it;
    if (it == m_relays.end())
        return false;
    const QUuid node = it.key();
    // Only a master relays; one that is none any more drops what waits.
    const bool relaying = m_network->isEnabled() && m_network->isMaster();
    if (it->oscTransfer == transferId) {
        it->oscTransfer = 0;
        while (it->oscTransfer == 0 && !it->oscOrder.isEmpty()) {
            const QByteArray payload = it->oscWaiting.take(it->oscOrder.takeFirst());
            if (relaying)
                it->oscTransfer = m_network->send(node, m_network->command(CMD_OSC), payload, true);
        }
    } else {
        it->overlayTransfer = 0;
        const QByteArray payload = it->overlayWaiting;
        it->overlayWaiting = QByteArray();
        if (relaying && !payload.isNull())
            it->overlayTransfer = m_network->send(node, m_network->command(CMD_OVERLAY_GFX), payload, true);
    }
    if (it->oscTransfer == 0 && it->overlayTransfer == 0 && it->oscOrder.isEmpty() && it->overlayWaiting.isNull())
        m_relays.erase(it);
    return true;
}

// --- master: the project ----------------------------------------------------

QByteArray ProjectSync::projectDataFor(const QUuid &node)
{
    QByteArray data;
    Project *p = project();
    if (!p)
        return data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadWrite);
    QDataStream out(&buffer);
    P::pin(out);
    p->setStoreTargetId(node);
    p->store(out, Project::StoreFull);
    p->setStoreTargetId(QUuid());
    return data;
}

void ProjectSync::sendProjectData(const QUuid &node)
{
    if (!project())
        return;
    qCDebug(lcMsg) << "ProjectSync::sendProjectData";
    if (sendingTo(node)) {
        // Written once the transfer ahead of it has ended: it then holds
        // what changed meanwhile too.
        m_inFlight[node].bodyWaits = true;
        return;
    }
    sendBody(node, false);
}

void ProjectSync::sendBody(const QUuid &node, bool forceChunked)
{
    Project *p = project();
    if (!p)
        return;
    if (ProjectSnapshots *snapshots = ProjectSnapshots::of(p))
        snapshots->saveSnapshot(p->currentSnapshotId());
    sendInTurn(node, CMD_PROJECT, projectDataFor(node), forceChunked);
}

void ProjectSync::sendProject()
{
    Project *p = project();
    if (!p || !m_active || !m_wasMaster)
        return;
    qCDebug(lcMsg) << "SEND PROJECT to ALL clients";
    const QList<QUuid> ids = onlineSlaveIds();
    for (const QUuid &id : ids) {
        if (sendingTo(id)) {
            InFlight &flight = m_inFlight[id];
            flight.bodyWaits = true;
            flight.bodyForced = true;
        } else {
            sendBody(id, true);
        }
    }
}

void ProjectSync::slaveAttached(QUuid slaveId)
{
    sendProjectData(slaveId);
    qCDebug(lcMsg) << "Slave attached and the project is sended";
}

void ProjectSync::requestProjectDataArrived(QUuid senderId)
{
    qCDebug(lcMsg) << "requestProjectDataArrived from:" << senderId;
    sendProjectData(senderId);
}

void ProjectSync::requestMediaReplaceArrived(QUuid senderId, QByteArray data)
{
    Project *p = project();
    if (!p)
        return;
    QStringList files;
    if (!P::readFileList(data, files)) {
        qCWarning(lcMsg) << "requestMediaReplaceArrived: a damaged or too long list from" << senderId
                         << "is refused";
        return;
    }
    qCDebug(lcMsg) << "requestMediaReplaceArrived for sender:" << senderId << " files:" << files;
    QList<P::ReplacePair> pairs;
    const QByteArray stored = p->properties().groupData(senderId, MediaReplaceKey);
    if (!stored.isEmpty() && !P::readReplacePairs(stored, pairs))
        pairs.clear();
    const QString title = QStringLiteral("The file is not found on: ") + m_network->peerName(senderId);
    for (const QString &file : std::as_const(files)) {
        LostMediaResolverDialog dialog;
        dialog.setWindowTitle(title);
        dialog.setReplaceMode(true);
        dialog.setFileName(file);
        if (dialog.exec() == QDialog::Accepted)
            pairs.append({dialog.targetText(), dialog.replacementText()});
        else
            pairs.append({file, CancelText});
    }
    // The project may have been replaced while the dialogs were open.
    p = project();
    if (!p)
        return;
    p->properties().group(senderId).datas.insert(MediaReplaceKey, P::writeReplacePairs(pairs));
    sendProjectData(senderId);
}

// --- project events ---------------------------------------------------------

void ProjectSync::savingProject()
{
    Project *p = project();
    if (!p || !p->isNetworkMaster())
        return;
    // By id: the table's own order follows the process's hash seed, and a
    // project saved again without a change is the same bytes.
    const QHash<QUuid, NetworkSlave> table = m_network->slaves();
    QList<QUuid> ids = table.keys();
    std::sort(ids.begin(), ids.end());
    QList<NetworkSlave> slaves;
    for (const QUuid &id : std::as_const(ids))
        slaves.append(*table.find(id));
    p->properties().common().datas.insert(SlavesKey, P::writeSlaves(slaves));
    qCDebug(lcMsg) << "Saved slaves count:" << slaves.size();
}

void ProjectSync::loadedProject()
{
    Project *p = project();
    if (!p)
        return;
    if (p->isNetworkEnabled())
        p->updateNetworkIdentity();
    m_network->setEnabled(p->isNetworkEnabled());
    if (p->isNetworkMaster()) {
        ProjectProperties &properties = p->properties();
        QList<NetworkSlave> slaves;
        if (!properties.containsData(OldSlavesKey)) {
            const QByteArray stored = properties.common().datas.value(SlavesKey);
            if (!stored.isEmpty() && !P::readSlaves(stored, slaves))
                qCWarning(lcMsg) << "The saved slave list is damaged and was dropped";
        } else {
            QList<QUuid> ids;
            if (!P::readSlaveIds(properties.common().datas.value(OldSlavesKey), ids))
                qCWarning(lcMsg) << "The older saved slave list is damaged and was dropped";
            for (const QUuid &id : std::as_const(ids)) {
                NetworkSlave slave;
                slave.name = QStringLiteral("N/A");
                slave.id = id;
                slaves.append(slave);
            }
            properties.currentGroup().datas.remove(OldSlavesKey);
        }
        m_network->setSlaves(slaves);
        qCDebug(lcMsg) << "Loaded slaves count:" << slaves.size();
    }
    networkChanged();
}

void ProjectSync::propertiesRestored()
{
    Project *p = project();
    const QUuid self = m_network->entityId();
    if (!p || self.isNull())
        return;
    ProjectProperties &properties = p->properties();
    // A node works with its own group in a project its master sent, or saved
    // from one (the master keeps a group for each slave). A master's own
    // project and one without the network keep the common group current:
    // its role and settings stay what its file says. A project another node
    // saved (its own group marked, see savedByNode) is no master's own,
    // whatever its common group says: the common group holds the master's
    // machine settings, which this node must not take.
    QString note;
    if (!m_restoringMasterBody && !properties.findGroup(self)) {
        const PropertyGroup *saver = savedByNode(properties);
        if (!saver) {
            setIdentityNote(QString());
            return;
        }
        const QString saverName = saver->values.value(NameKey).toString();
        note = QStringLiteral("This project was saved by another network node (%1, id %2) and holds no settings "
                              "of this node (id %3): it starts as a slave under its own name and OSC input port, "
                              "attached to no master until one attaches it. The name, role, OSC port and slave list "
                              "of the master (\"%4\") in the file were not taken.")
                   .arg(saverName.isEmpty() ? QStringLiteral("unnamed") : QStringLiteral("\"%1\"").arg(saverName),
                        saver->id.toString(QUuid::WithoutBraces), self.toString(QUuid::WithoutBraces),
                        properties.common().values.value(NameKey).toString());
        qCWarning(lcMsg).noquote() << note;
    }
    ProjectSnapshotMap snapshots;
    const QByteArray stored = properties.data(SnapshotsKey);
    if (!stored.isEmpty() && !ProjectSnapshots::readMap(stored, snapshots))
        snapshots.clear();
    properties.setCurrentGroup(self);
    properties.setSnapshotsData(SnapshotsKey, snapshots);
    properties.setValue(CurrentSnapshotKey, self);
    setIdentityNote(note);
}

void ProjectSync::setIdentityNote(const QString &note)
{
    if (note == m_identityNote)
        return;
    m_identityNote = note;
    emit identityNoteChanged();
}

// --- slave ------------------------------------------------------------------

// A body from the master holds the master's live items: those of whichever
// snapshot the master has current, its own mapping as often as not. A slave
// shows its own mapping, the snapshot under its id that the body carries
// (fresh: the master saves its current snapshot before it writes a body).
// Applied before the load ends, so that neither the output nor the history
// ever sees the master's items.
void ProjectSync::showOwnMapping()
{
    if (!m_restoringMasterBody)
        return;
    Project *p = project();
    ProjectSnapshots *snapshots = ProjectSnapshots::of(p);
    const QUuid self = m_network->entityId();
    if (!snapshots || self.isNull() || p->currentSnapshotId() != self)
        return;
    const auto own = snapshots->snapshots().constFind(self);
    if (own == snapshots->snapshots().constEnd() || own->state.isEmpty())
        return;
    snapshots->loadSnapshot(self);
}

void ProjectSync::requestProject()
{
    m_network->send(m_network->masterId(), m_network->command(CMD_REQUEST_PROJECT), QByteArray());
}

void ProjectSync::projectArrived(QUuid senderId, QByteArray data)
{
    qCDebug(lcMsg) << "Project arrived, size:" << data.size();
    if (waitsInOrder(HeldKind::Project, senderId, data))
        return;
    Project *p = project();
    SourcesFactory *f = factory();
    if (!p)
        return;
    if (p->isLoading() || (f && f->isLoading())) {
        // Waits at the head of the line: what arrives after it waits behind
        // it, and a newer body takes its place.
        deferBehindLoading(senderId, data);
        return;
    }

    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance()) {
        loop->pause();
        m_outputPaused = true;
    }
    if (f)
        connect(f, &SourcesFactory::loadFinished, this, &ProjectSync::resumeOutput, Qt::UniqueConnection);
    m_restoringMasterBody = true;
    // The sources of this node's own mapping may be held by no item the body
    // installs, and the items going release theirs: they stay as ghosts
    // until its own mapping has taken them back (showOwnMapping).
    const bool keptGhosts = f && f->keepGhosts();
    if (f)
        f->setKeepGhosts(true);
    bool applied = false;
    {
        // The master's body is no command of this node's operator: a menu,
        // a notice or a settings window open here lets it in.
        const EditQuestion::ProgramReplacing byMaster;
        applied = p->loadFromBody(data);
    }
    if (f)
        f->setKeepGhosts(keptGhosts);
    m_restoringMasterBody = false;
    // A refused body, or one whose sources are all loaded already, sees no
    // loadFinished: the output goes on at once.
    if (!applied || !f || !f->isLoading())
        resumeOutput();
}

bool ProjectSync::questionOpen()
{
    // Only a question asked in the middle of an edit: the code that asked
    // still holds the items it was changing. Any other window (a menu, a
    // notice, About, a settings window) holds nothing of what the master
    // sends.
    return EditQuestion::isOpen();
}

void ProjectSync::deferBehindLoading(const QUuid &sender, const QByteArray &data)
{
    qCDebug(lcMsg) << "The previous loading not finnished. New project loading is deferred.";
    hold(HeldKind::Project, sender, data);
    if (!m_deferredTimer.isActive())
        m_deferredTimer.start();
}

bool ProjectSync::waitsInOrder(HeldKind kind, const QUuid &sender, const QByteArray &data)
{
    if (m_releasingHeld) {
        m_releasingHeld = false;
        return false;
    }
    // Behind what waits already, even once the question is gone, behind
    // what is being applied now, and behind the calls an answered question
    // still holds: in order.
    if (m_held.isEmpty() && !m_applyingHeld && !m_askProjectAfterAnswer && !questionOpen()
        && EditQuestion::heldCount() == 0)
        return false;
    hold(kind, sender, data);
    return true;
}

void ProjectSync::hold(HeldKind kind, const QUuid &sender, const QByteArray &data)
{
    if (kind == HeldKind::Project) {
        // A whole project holds every change of elements and sources sent
        // before it; values of operated items are no part of it and keep
        // their place.
        m_held.eraseIf([this](const HeldUpdate &held) {
            if (held.kind == HeldKind::Osc)
                return false;
            m_heldBytes -= held.data.size();
            return true;
        });
        m_askProjectAfterAnswer = false;
    } else if (m_askProjectAfterAnswer) {
        // The project asked for after the answer holds this change too.
        watchForAnswer();
        return;
    }
    // A command of this node's own desk held by the question since the
    // last update: no relayed value folds across it.
    if (EditQuestion::commandsHeld() != m_commandsHeldSeen) {
        m_commandsHeldSeen = EditQuestion::commandsHeld();
        m_held.commandBetween();
    }
    HeldUpdate update{kind, sender, data, QString(), EditQuestion::lastHeldSerial()};
    HeldLine::Ask ask;
    if (kind == HeldKind::Osc) {
        // A stream of one control: its newest value alone needs to wait, in
        // its own turn, as long as only values were held since the older
        // one (by the master or by this node's own desk): an update, a
        // relayed command or a command of the desk held in between acts on
        // the state the older value left, and keeps it.
        update.address = oscAddress(data);
        ask.value = ask.folds = relayedValueFolds(update.address);
    }
    const QString key = update.address;
    if (kind == HeldKind::Osc) {
        ask.key = &key;
        // This node's own desk set the control meanwhile (held by the
        // question): the older relayed value would be overwritten by that
        // anyway, and this one goes behind it.
        const HeldUpdate *older = m_held.newestOf(key);
        if (older && ask.folds && EditQuestion::holdsValueOfSince(key, older->questionSerial))
            m_held.dropOverwritten(key,
                                   [this](const HeldLine::Node &gone) { m_heldBytes -= gone.entry.data.size(); });
    }
    const qint64 size = data.size();
    const HeldLine::Added added = m_held.add(
        ask, std::move(update), [](const HeldUpdate &, const HeldUpdate &) { return true; },
        [this](HeldUpdate &older, HeldUpdate &newer) {
            m_heldBytes += newer.data.size() - older.data.size();
            older.data = std::move(newer.data);
            older.sender = newer.sender;
        },
        [this, size] { return m_held.size() >= MaxHeldUpdates || m_heldBytes + size > MaxHeldBytes; },
        [this](const HeldLine::Node &gone) { m_heldBytes -= gone.entry.data.size(); });
    if (added == HeldLine::Added::Dropped) {
        qCWarning(lcMsg).noquote()
            << QStringLiteral("Too many updates from the master wait for the question \"%1\": they were dropped, "
                              "and the whole project is asked for once it is answered.")
                   .arg(EditQuestion::openTitle());
        m_held.clear();
        m_heldBytes = 0;
        m_askProjectAfterAnswer = true;
        watchForAnswer();
        return;
    }
    if (added == HeldLine::Added::Queued) {
        qCDebug(lcMsg).noquote() << QStringLiteral("An update from the master (%1 bytes) waits for its turn.")
                                        .arg(size);
        m_heldBytes += size;
    }
    watchForAnswer();
}

// What waits goes on after the answer to the question, in its turn among
// the calls the question held (the values of the slave's own desk): what
// arrived up to now runs after what the question held before it and before
// what it holds after.
void ProjectSync::watchForAnswer()
{
    if (!questionOpen() && EditQuestion::heldCount() == 0)
        return;
    const quint64 upTo = m_held.lastSerial();
    EditQuestion::runInTurn(this, [this, upTo] { applyHeld(upTo); });
}

void ProjectSync::applyHeld(quint64 upTo)
{
    if (m_applyingHeld)
        return;
    m_applyingHeld = true;
    const auto done = qScopeGuard([this] { m_applyingHeld = false; });
    // Each update in turn; one that opens a question of its own leaves the
    // rest waiting for that answer.
    while (!m_held.isEmpty() && m_held.begin()->serial <= upTo) {
        if (questionOpen()) {
            watchForAnswer();
            return;
        }
        // A node that became master meanwhile takes no master's updates.
        if (m_network && m_network->isEnabled() && m_network->isMaster()) {
            m_held.clear();
            m_heldBytes = 0;
            break;
        }
        const HeldKind kind = m_held.first().kind;
        if (kind == HeldKind::Project) {
            Project *p = project();
            SourcesFactory *f = factory();
            if (p && (p->isLoading() || (f && f->isLoading()))) {
                // Looked at again once the load has had its time.
                if (!m_deferredTimer.isActive())
                    m_deferredTimer.start();
                return;
            }
        }
        const HeldUpdate next = m_held.takeFirst();
        m_heldBytes -= next.data.size();
        m_releasingHeld = true;
        switch (next.kind) {
        case HeldKind::Project:
            projectArrived(next.sender, next.data);
            break;
        case HeldKind::Elements:
            elementsArrived(next.sender, next.data);
            break;
        case HeldKind::Sources:
            sourcesArrived(next.sender, next.data);
            break;
        case HeldKind::Osc:
            oscArrived(next.sender, next.data);
            break;
        }
        m_releasingHeld = false;
    }
    if (m_held.isEmpty() && m_askProjectAfterAnswer && !questionOpen()) {
        m_askProjectAfterAnswer = false;
        if (m_network && m_network->isEnabled() && !m_network->isMaster())
            requestProject();
    }
}

void ProjectSync::retryDeferredProject()
{
    applyHeld();
}

void ProjectSync::resumeOutput()
{
    if (SourcesFactory *f = factory())
        disconnect(f, &SourcesFactory::loadFinished, this, &ProjectSync::resumeOutput);
    if (!m_outputPaused)
        return;
    m_outputPaused = false;
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->resume();
}

// The head of an element or sources update: its version and the project it
// belongs to. An update for another project makes the slave ask for the
// master's project; one without a head or of a version this program cannot
// read is dropped.
bool ProjectSync::acceptUpdateHead(QDataStream &in, Project *p, const char *what, quint32 minVersion,
                                   quint32 &version)
{
    QUuid projectId;
    if (!P::readUpdateHead(in, version, projectId)) {
        qCWarning(lcMsg).noquote() << what << "without its head was dropped";
        return false;
    }
    if (projectId != p->projectId()) {
        requestProject();
        return false;
    }
    if (version < minVersion || version > Project::FormatVersion) {
        qCWarning(lcMsg).noquote() << what << "of version" << version << "was dropped";
        return false;
    }
    return true;
}

void ProjectSync::elementsArrived(QUuid senderId, QByteArray data)
{
    if (waitsInOrder(HeldKind::Elements, senderId, data))
        return;
    // A value relayed before this update waits in the queue of control
    // work: it is set first, as it came first, so that it never lands on
    // what the update brings.
    ControlWorkQueue::runWaiting();
    Project *p = project();
    if (!p)
        return;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    P::pin(in);
    quint32 version = 0;
    if (!acceptUpdateHead(in, p, "An element update", Project::TypeWordVersion, version))
        return;
    qint32 count = 0;
    in >> count;
    // type, id and at least a record length per element
    if (in.status() != QDataStream::Ok || count < 0 || qint64(count) * 10 > buffer.bytesAvailable()) {
        qCWarning(lcMsg) << "An element update with an impossible count was dropped";
        return;
    }
    const qint64 listStart = buffer.pos();

    // Every record is read into a throw-away item first: a damaged update
    // changes nothing, and a type this program cannot read ends it. A
    // throw-away slice takes and drops its source, which would destroy a
    // source no slice holds yet (one that arrived just ahead of this update):
    // such sources are held for the pass and let go quietly after it.
    QList<QPointer<AreaSource>> held;
    if (SourcesFactory *f = factory()) {
        for (AreaSource *source : f->sources()) {
            if (source->refCount() == 0 && !source->isGhost()) {
                source->addRef();
                held.append(source);
            }
        }
    }
    auto letGo = [&held] {
        for (const QPointer<AreaSource> &source : std::as_const(held)) {
            if (source && source->refCount() > 0)
                source->setRefCount(source->refCount() - 1);
        }
        held.clear();
    };
    auto letGoOnReturn = qScopeGuard(letGo);
    for (qint32 i = 0; i < count; ++i) {
        qint16 type = 0;
        qint32 id = 0;
        in >> type >> id;
        if (in.status() != QDataStream::Ok) {
            qCWarning(lcMsg) << "An element update was cut at item" << i;
            return;
        }
        std::unique_ptr<MapPrimitive> scratch(p->restorePrimitiveByObjectType(type, in, version));
        if (!scratch) {
            qCWarning(lcMsg) << "An element update holds an item of unknown type" << type
                             << "; the project is asked for";
            requestProject();
            return;
        }
        if (in.status() != QDataStream::Ok) {
            qCWarning(lcMsg) << "An element update was damaged at item" << i;
            return;
        }
    }

    // Held only against the throw-away items: the real ones count as usual.
    letGo();
    buffer.seek(listStart);
    in.resetStatus();
    {
        QMutexLocker lock(m_context ? m_context->renderLock() : nullptr);
        for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            qint16 type = 0;
            qint32 id = 0;
            in >> type >> id;
            MapPrimitive *item = p->primitiveById(id);
            if (item && item->objectType() == type) {
                if (item->restore(in, version, false))
                    item->rebuildCornerParameters();
            } else {
                // An element this project does not have: its record is read past.
                std::unique_ptr<MapPrimitive> skipped(p->restorePrimitiveByObjectType(type, in, version));
            }
        }
    }
    p->reorder();
    if (m_context) {
        m_context->refreshCanvas();
        m_context->updateCanvas();
    }
}

void ProjectSync::sourcesArrived(QUuid senderId, QByteArray data)
{
    if (waitsInOrder(HeldKind::Sources, senderId, data))
        return;
    // A value relayed before this update waits in the queue of control
    // work: it is set first, as it came first, so that it never lands on
    // what the update brings.
    ControlWorkQueue::runWaiting();
    Project *p = project();
    SourcesFactory *f = factory();
    if (!p || !f)
        return;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    P::pin(in);
    quint32 version = 0;
    if (!acceptUpdateHead(in, p, "A sources update", 0, version))
        return;
    bool ok = false;
    // New sources load as a project's do; the slices that show them arrive
    // with the next element update.
    const QList<AreaSource *> toLoad = f->readSources(in, version, &ok);
    if (!ok)
        qCWarning(lcMsg) << "A damaged sources update was refused";
    else
        f->loadSources(toLoad);
    if (m_context)
        m_context->updateCanvas();
}

void ProjectSync::oscArrived(QUuid senderId, QByteArray data)
{
    // In its place among the updates that wait: a value set before a slice
    // update that came after it would undo what that update carries.
    if (waitsInOrder(HeldKind::Osc, senderId, data))
        return;
    QString address;
    QVariant value;
    if (!P::readOsc(data, address, value)) {
        qCWarning(lcMsg) << "A damaged OSC value was dropped";
        return;
    }
    // Set now, as a key of the key map sets its value, behind the control
    // work asked before it: an update that arrives after it would otherwise
    // be applied first, and a value of the slave's own desk that came after
    // it would run before it. An address this node has not (yet) waits for
    // a due rebuild of its addresses, or is said in the log.
    if (OperateSystemController::instance()->execute(address, QVariantList{value}))
        ControlWorkQueue::runWaiting();
}

void ProjectSync::cursorArrived(QUuid senderId, QByteArray data)
{
    Q_UNUSED(senderId)
    QPointF point;
    if (!P::readCursor(data, point))
        return;
    if (auto *canvas = m_context ? qobject_cast<Canvas *>(m_context->canvas()) : nullptr)
        canvas->setCursorPoint(point);
    if (m_context)
        m_context->updateCanvas();
}

void ProjectSync::overlayGfxArrived(QUuid senderId, QByteArray data)
{
    Q_UNUSED(senderId)
    Project *p = project();
    QList<OverlayGfxItem> items;
    if (!p || !P::readOverlay(data, items)) {
        qCWarning(lcMsg) << "Damaged overlay marks were dropped";
        return;
    }
    if (!(items.isEmpty() && p->overlayItems().isEmpty()))
        p->overlayItems() = items;
    emit p->overlayGfxChanged();
    if (m_context)
        m_context->updateCanvas();
}

void ProjectSync::flashOutput()
{
    qCDebug(lcMsg) << "ProjectSync::flashOutput";
    VSyncBasedClockController *loop = VSyncBasedClockController::instance();
    if (loop && loop->window())
        loop->window()->flash();
}
