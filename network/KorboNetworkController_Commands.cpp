#include "network/KorboNetworkController.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "network/NetworkCommand.h"
#include "platform/MachineId.h"

#include <QDebug>
#include <QMutexLocker>
#include <QUdpSocket>

#include <cstring>

using namespace NetworkWire;

bool KorboNetworkController::masterPresentLocked(const QUuid &master) const
{
    return m_peers.contains(master);
}

void KorboNetworkController::dispatch(NetworkPeer &peer, quint16 cmd, const QByteArray &data)
{
    const QUuid senderId = peer.id();
    const bool master = isMaster();
    const QUuid myMaster = masterId();
    // The id alone is only a claim: the master is the node that attached
    // this one, at the address it attached it from.
    const bool fromMyMaster =
        !myMaster.isNull() && senderId == myMaster && m_masterAddress != 0 && peer.address == m_masterAddress;

    if (fromMyMaster) {
        if (cmd == CMD_DETACH && !master)
            releaseMasterLocked();
    } else if (cmd == CMD_ATTACH && !master) {
        // A node follows one master. It takes a new one while it has none,
        // when its master has left the network, or when the new master's
        // operator takes it over on purpose; an automatic attach never
        // steals another master's slave.
        const bool free = myMaster.isNull() || !masterPresentLocked(myMaster);
        if (!free && data != takeOverPayload()) {
            qDebug() << "Attach refused: attached to" << myMaster << "not" << senderId;
            return;
        }
        setAnnouncedMaster(senderId);
        m_masterAddress = peer.address;
        m_forgedMasterAddress = 0;
        updateAnnounce();
        emit networkChanged();
    }

    if (cmd == CMD_OFFLINE) {
        m_peers.remove(senderId); // peer is gone from here on
        if (m_slaves.contains(senderId))
            m_slaves[senderId].connected = false;
        qDebug() << "Network entity going offline:" << senderId.toString();
        if (fromMyMaster)
            releaseMasterLocked();
        startChangeTimer();
    }

    // Everything beyond the role commands changes what this node plays or
    // runs: a node that is not master takes it from its own master only.
    const bool roleCommand = cmd == CMD_ATTACH || cmd == CMD_DETACH || cmd == CMD_OFFLINE;
    if (!master && !roleCommand && !fromMyMaster) {
        qDebug() << "Command" << cmd << "from" << senderId << "refused: not the attached master";
        return;
    }
    // A master sends its project, and asks its operator about missing files,
    // only for the slaves it saved: any other node on the network could
    // otherwise read the whole project or raise dialogs at will. (The
    // address was checked with the datagram: data from a node comes from
    // the address of its announce.)
    if (master && (cmd == CMD_REQUEST_PROJECT || cmd == CMD_MEDIA_REPLACE)) {
        QMutexLocker lock(&m_peerLock);
        if (!m_slaves.contains(senderId)) {
            qDebug() << "Command" << cmd << "from" << senderId << "refused: not a saved slave";
            return;
        }
    }
    if (NetworkCommand *command = m_commands.value(cmd))
        emit command->doit(senderId, data);
}

void KorboNetworkController::releaseMasterLocked()
{
    m_masterAddress = 0;
    m_forgedMasterAddress = 0;
    if (masterId().isNull())
        return;
    setAnnouncedMaster(QUuid());
    updateAnnounce();
    emit networkChanged();
}

void KorboNetworkController::attachSlave(const QUuid &id, AttachMode mode)
{
    if (!isMaster()) {
        qDebug() << "Non-master entity can not attach the slave.";
        return;
    }
    QMutexLocker lock(&m_peerLock);
    const auto it = m_peers.constFind(id);
    if (it == m_peers.constEnd())
        return;
    const bool mine = it->masterId() == entityId();
    NetworkSlave slave;
    slave.name = it->name();
    slave.mac = QByteArray(reinterpret_cast<const char *>(it->announce.mac), 6);
    slave.macText = macText(slave.mac);
    slave.address = QHostAddress(it->address);
    slave.id = id;
    slave.connected = false;
    m_slaves.insert(id, slave);
    qDebug() << "IsConnected:" << slave.connected << " alreadyMySlave:" << mine;
    if (mine) {
        m_slaves[id].connected = true;
        emit networkChanged();
        emit slaveAttached(id);
        return;
    }
    qDebug() << "Send attach command for:" << id;
    send(id, command(CMD_ATTACH), mode == AttachMode::TakeOver ? takeOverPayload() : QByteArray(), false);
}

void KorboNetworkController::detachSlave(const QUuid &id)
{
    if (!isMaster()) {
        qDebug() << "Non-master entity can not detach the slave.";
        return;
    }
    // Out of the table before the slave can hear the detach: its answer, an
    // announce without a master, must not find it still saved and bring an
    // attach right back.
    {
        QMutexLocker lock(&m_peerLock);
        m_slaves.remove(id);
    }
    send(id, command(CMD_DETACH), QByteArray(), false);
    emit networkChanged();
}

void KorboNetworkController::setSlaves(const QList<NetworkSlave> &list)
{
    QMutexLocker lock(&m_peerLock);
    m_slaves.clear();
    for (const NetworkSlave &slave : list) {
        m_slaves.insert(slave.id, slave);
        qDebug().noquote() << "In project slave:" + slave.displayText() + " id:" + slave.id.toString();
    }
    const QUuid self = entityId();
    const QList<QUuid> ids = m_peers.keys();
    for (const QUuid &id : ids) {
        const auto peer = m_peers.constFind(id);
        if (peer != m_peers.constEnd() && m_slaves.contains(id) && peer->masterId() != self)
            attachSlave(id);
    }
}

QHash<QUuid, NetworkSlave> KorboNetworkController::slaves() const
{
    QMutexLocker lock(&m_peerLock);
    return m_slaves;
}

void KorboNetworkController::removeSlave(const QUuid &id)
{
    QMutexLocker lock(&m_peerLock);
    m_slaves.remove(id);
}

void KorboNetworkController::wakeOnLan(const QString &text, const QHostAddress &address)
{
    const QByteArray packet = wakeOnLanPacket(parseMacAddress(text));
    qDebug().noquote() << "Send WOL for :" + text;
    QUdpSocket socket;
    socket.writeDatagram(packet, address, WakeOnLanPort);
}

QUuid KorboNetworkController::configuredEntityId()
{
    auto store = SettingsStore::instance();
    const QString key = QStringLiteral("KorboNetworkEntityUuid");
    return store->contains(key) ? store->value(key).toUuid() : MachineId::applicationMachineId();
}

void KorboNetworkController::setIdentity(const QString &name, const QUuid &projectId, quint32 roles, quint16 oscPort)
{
    auto store = SettingsStore::instance();
    const QString key = QStringLiteral("KorboNetworkEntityUuid");
    const QUuid id = configuredEntityId();
    if (!store->contains(key)) {
        qCDebug(lcMsg).noquote() << "Use as machine GUID:" << id.toString();
        store->setValue(key, id);
    }
    const QUuid previous = entityId();
    bool portChanged;
    {
        QMutexLocker lock(&m_announceLock);
        portChanged = m_announce.dataPort != ProgramDataPort;
        writeUuid(m_announce.projectId, projectId);
        writeText(m_announce.nodeName, sizeof m_announce.nodeName, name.toLocal8Bit());
        m_entityId = id;
        writeUuid(m_announce.entityId, id);
        std::memset(m_announce.reserved, 0, sizeof m_announce.reserved);
        m_announce.roles = roles;
        m_announce.oscPort = oscPort;
        m_announce.dataPort = ProgramDataPort;
    }
    m_wakeOnLanTries.store(12);
    // Another instance heard with the old id no longer shares this one's.
    if (previous != id)
        clearSameIdNotes([&previous](const SameIdNote &note) { return note.id == previous; });
    if (portChanged && m_initialised.load())
        QMetaObject::invokeMethod(this, &KorboNetworkController::init, Qt::QueuedConnection);
    // Switching the network off and on again must broadcast this identity,
    // not the one of the previous project.
    updateAnnounce();
}
