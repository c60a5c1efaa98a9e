/*
 * Turns sync packets into calls on the deck. Start, stop and selection carry
 * ActionReason::Network, for which queueSource sends no selection of its own, while NEXTFILE is
 * replayed as the current child's own end. The deck is held by a QPointer, so packets arriving
 * after its deletion are dropped.
 */
#include "sources/DeckSyncItem.h"

#include "app/LogCategory.h"
#include "model/sync/SyncDeviceBase.h"
#include "sources/DeckSource.h"

#include <algorithm>

DeckSyncItem::DeckSyncItem(SyncDeviceBase *device, DeckSource *deck)
    : SyncItemBase(device)
    , m_deck(deck)
{
    // Children are numbered from 0 by recalcTimeline, so -1 cannot clash with them.
    setSubItem(-1);
}

qint64 DeckSyncItem::lengthMs() const
{
    return m_deck ? m_deck->durationMs() : -1;
}

void DeckSyncItem::apply(const SyncPacket &packet)
{
    DeckSource *deck = m_deck;
    if (!deck)
        return;
    switch (packet.command) {
    case SyncCommand::Start: {
        qCDebug(lcMsg).noquote() << "Command START in deck:" + deck->caption() + " clip:" << packet.value;
        deck->selectItem(int(std::clamp<qint64>(packet.value, 0, INT_MAX)), ActionReason::Network);
        AreaSource *current = deck->currentItem();
        // queueSource starts nothing for a network cut, so it is done here; a running fade is left
        // to doAnimation.
        if (current && !current->isPlaying() && deck->crossfadeValue() <= 0.0f)
            current->start(ActionReason::Network);
        break;
    }
    case SyncCommand::Stop:
        if (AreaSource *current = deck->currentItem())
            current->stop(ActionReason::Network);
        break;
    case SyncCommand::NextFile:
        qCDebug(lcMsg).noquote() << "Command NEXTFILE:" + deck->caption();
        // As if the child had ended: the deck moves on.
        if (AreaSource *current = deck->currentItem())
            emit current->stopped(ActionReason::Internal);
        break;
    case SyncCommand::SelectItem: {
        qCDebug(lcMsg).noquote() << "Command SELECTITEM for deck:" + deck->caption() + " to " << packet.value;
        const qint64 value = packet.value;
        if (value >= 0 && value <= INT_MAX) {
            const int index = int(value);
            if (deck->crossfadeValue() > 0.0f) {
                // During a fade the current index is still the outgoing child, so the comparison
                // is with the incoming one: selecting 1 while fading from 0 to 1 does not restart
                // the fade.
                if (index != deck->nextIndex(deck->currentIndex()))
                    deck->selectItem(index, ActionReason::Network);
            } else if (index != deck->currentIndex()) {
                deck->selectItem(index, ActionReason::Network);
            }
        }
        // A follower passes the selection on to its own followers.
        if (device() && !device()->isMaster())
            sendCommand(SyncCommand::SelectItem, value, -1);
        break;
    }
    default:
        break;
    }
}
