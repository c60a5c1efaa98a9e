// fuzz links: model control app platform
// A command-16 payload as a slave's network stub takes it from the attached
// master: the size check, the raw 56-byte packet and the items that apply it.

#include "model/sync/NetworkStubSyncDevice.h"
#include "model/sync/SyncItemBase.h"
#include "model/sync/SyncNetwork.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

class CountingItem : public SyncItemBase
{
public:
    CountingItem(SyncDeviceBase *device, int subItem)
        : SyncItemBase(device)
    {
        setSubItem(subItem);
    }
    // Counted in unsigned arithmetic: any command and value may arrive, and
    // their sum must not overflow.
    void apply(const SyncPacket &packet) override { sum += quint64(qint64(packet.command)) + quint64(packet.value); }
    quint64 sum = 0;
};

const QUuid &masterId()
{
    static const QUuid id(0x11223344, 0x5566, 0x7788, 1, 2, 3, 4, 5, 6, 7, 8);
    return id;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    static bool linked = [] {
        SyncNetwork::Link link;
        link.enabled = [] { return true; };
        link.isMaster = [] { return false; };
        link.attachedMasterId = [] { return masterId(); };
        SyncNetwork::instance()->install(link);
        return true;
    }();
    Q_UNUSED(linked)
    SyncDeviceBase deck;
    auto *stub = new NetworkStubSyncDevice(&deck);
    new CountingItem(&deck, -1);
    new CountingItem(&deck, 0);
    stub->readPacket(masterId(), FuzzSupport::bytes(data, size));
    SyncPacket packet;
    packet.fromBytes(FuzzSupport::bytes(data, size));
    return 0;
}
