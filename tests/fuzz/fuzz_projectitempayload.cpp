// fuzz links: model
// The "korbo/projectitem" bytes that a drag onto a project explorer row
// brings, from this program or any other: read, and a payload that reads is
// written again and must give back the bytes it was read from.

#include "model/ProjectItemPayload.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    int dragged = 0;
    QList<int> ids;
    if (!ProjectItemPayload::read(bytes, dragged, ids))
        return 0;
    const QByteArray again = ProjectItemPayload::write(dragged, ids);
    if (!bytes.startsWith(again))
        std::abort();
    return 0;
}
