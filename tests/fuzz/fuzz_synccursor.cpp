// fuzz links: network widgets editor sources render model control app platform
// A CMD_CURSOR payload: one point, finite coordinates only.

#include "network/ProjectSyncPayloads.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    QPointF point;
    if (ProjectSyncPayloads::readCursor(FuzzSupport::bytes(data, size), point)
        && !(std::isfinite(point.x()) && std::isfinite(point.y())))
        std::abort();
    return 0;
}
