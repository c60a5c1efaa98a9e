#pragma once

#include "model/sync/SyncItemBase.h"

#include <QPointer>

class DeckSource;

// The deck's own sync item (sub item -1): it follows START, STOP, NEXTFILE
// and SELECTITEM for the deck as a whole, so that a slave deck selects and
// plays the same child as its master.
//
// GUI thread.
class DeckSyncItem : public SyncItemBase
{
    Q_OBJECT
public:
    DeckSyncItem(SyncDeviceBase *device, DeckSource *deck);

    DeckSource *deck() const { return m_deck; }
    void apply(const SyncPacket &packet) override;
    double frameRate() const override { return 0.0; }
    qint64 lengthMs() const override;

private:
    QPointer<DeckSource> m_deck;
};
