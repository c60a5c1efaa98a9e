// fuzz links: network sources render model control app platform
// One UDP datagram as the network controller's readers take it: the announce,
// the data header with its lengths checked against the datagram, the reply,
// and a chunk put into an assembly of the size its header names.
#include "network/InputAssembly.h"
#include "network/NetworkWire.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray datagram = FuzzSupport::bytes(data, size);
    NetworkWire::NetworkAnnounce announce;
    if (NetworkWire::readAnnounce(datagram, &announce)) {
        NetworkWire::readUuid(announce.entityId);
        NetworkWire::readText(announce.nodeName, sizeof announce.nodeName);
        NetworkWire::readText(announce.version, sizeof announce.version);
    }
    NetworkWire::NetworkReply reply;
    NetworkWire::readReply(datagram, &reply);
    NetworkWire::Message message;
    if (NetworkWire::readMessage(datagram, &message)) {
        const NetworkWire::NetworkMessageHeader &h = message.header;
        // The controller refuses larger transfers before it allocates; the
        // fuzzer keeps to small ones so that each run stays quick.
        if (h.transferId != 0 && h.totalSize != 0 && h.totalSize <= (1u << 20)) {
            InputAssembly assembly(h.transferId, h.command, h.totalSize);
            assembly.receive(h.chunkIndex * quint32(h.chunkSize), message.payload);
            assembly.firstMissing(8);
            if (assembly.complete())
                assembly.takeData();
        }
    }
    return 0;
}
