// fuzz links: sources render model control app platform
// The "SKIP_SAVE_SET" entry of a node's property group: the ids of the
// sources a body written for that node leaves out.

#include "sources/SourcesFactory.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray blob = FuzzSupport::bytes(data, size);
    bool ok = false;
    const QSet<QString> ids = SourcesFactory::readSkipSet(blob, &ok);
    if (ok)
        SourcesFactory::writeSkipSet(ids);
    return 0;
}
