/*
 * Maps START, STOP and TOBEGIN packets onto calls of one source; other commands, and packets for a
 * source that is gone or not loaded, do nothing.
 */
#include "model/sync/DefaultSyncItem.h"

#include "app/LogCategory.h"
#include "model/AreaSource.h"

DefaultSyncItem::DefaultSyncItem(SyncDeviceBase *device, AreaSource *source)
    : SyncItemBase(device)
    , m_source(source)
{
    // The source is not owned, and the direct connection clears the pointer while the source is
    // being destroyed, not later.
    if (m_source)
        connect(m_source, &QObject::destroyed, this, [this] { m_source = nullptr; }, Qt::DirectConnection);
}

void DefaultSyncItem::execute(const SyncPacket &packet)
{
    if (!m_source || !m_source->isLoaded())
        return;
    switch (packet.command) {
    case SyncCommand::Start:
        qCDebug(lcMsg).noquote() << "Command START:" << m_source->caption();
        // A repeated START leaves a playing source running.
        if (!m_source->isPlaying())
            m_source->start(ActionReason::Network);
        break;
    case SyncCommand::Stop:
        qCDebug(lcMsg).noquote() << "Command STOP:" << m_source->caption();
        if (m_source->isPlaying())
            m_source->stop(ActionReason::Network);
        break;
    case SyncCommand::ToBegin:
        qCDebug(lcMsg).noquote() << "Command TOBEGIN:" << m_source->caption();
        m_source->toStart(ActionReason::Network);
        break;
    default:
        break;
    }
}
