// fuzz links: network widgets editor sources render model control app platform
// A CMD_OVERLAY_GFX payload as a slave reads it: the mark count against the
// bytes left, then each mark's kind, points and colour.

#include "network/ProjectSyncPayloads.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    QList<OverlayGfxItem> items;
    if (ProjectSyncPayloads::readOverlay(FuzzSupport::bytes(data, size), items))
        ProjectSyncPayloads::writeOverlay(items);
    return 0;
}
