// fuzz links: network widgets editor sources render model control app platform
// A CMD_OSC payload as a slave reads it: the address, then one stored value
// through the bounded value reader.

#include "network/ProjectSyncPayloads.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    QString address;
    QVariant value;
    if (ProjectSyncPayloads::readOsc(FuzzSupport::bytes(data, size), address, value))
        ProjectSyncPayloads::writeOsc(address, value);
    return 0;
}
