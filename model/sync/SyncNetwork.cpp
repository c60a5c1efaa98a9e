/*
 * Relays between playback sync and the network controller through a link of callbacks that install
 * replaces whole.
 */
#include "model/sync/SyncNetwork.h"

SyncNetwork *SyncNetwork::instance()
{
    static SyncNetwork *network = new SyncNetwork; // kept until exit
    return network;
}

void SyncNetwork::install(const Link &link)
{
    m_link = link;
    emit networkChanged();
}

bool SyncNetwork::isEnabled() const
{
    // An unset callback reads as off, so the getters work before any link is installed.
    return m_link.enabled && m_link.enabled();
}

bool SyncNetwork::isMaster() const
{
    return m_link.isMaster && m_link.isMaster();
}

QUuid SyncNetwork::attachedMasterId() const
{
    return m_link.attachedMasterId ? m_link.attachedMasterId() : QUuid();
}

bool SyncNetwork::sendToSlaves(const QByteArray &payload, bool acknowledged)
{
    if (!m_link.sendToSlaves)
        return false;
    m_link.sendToSlaves(payload, acknowledged);
    return true;
}
