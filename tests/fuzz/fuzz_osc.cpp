// fuzz links: control
// One received OSC datagram: messages, bundles nested to any depth, every
// argument kind; the parsed packet is written out again, read both by a new
// reader and by one that carries over from input to input.

#include "control/OSCBundle.h"
#include "control/OSCMessage.h"
#include "control/OSCPacket.h"
#include "control/OSCReader.h"
#include "tests/fuzz/FuzzSupport.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    if (size > (1u << 20))
        return 0;
    std::unique_ptr<OSCPacket> packet(parseOSCDatagram(reinterpret_cast<const char *>(data), int(size)));
    if (packet)
        packet->toByteArray();
    // The port's reader reuses its packets and remembers the addresses it
    // read, from one input to the next.
    static OSCReader reused;
    if (OSCPacket *again = reused.read(reinterpret_cast<const char *>(data), int(size)))
        again->toByteArray();
    return 0;
}
