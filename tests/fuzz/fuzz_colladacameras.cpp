// fuzz links: platform
// The Collada camera pass over arbitrary bytes: XML well-formedness, element
// nesting, camera and node references.

#include "platform/ColladaCameras.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    QSet<QByteArray> nodes;
    QString error;
    if (!ColladaCameras::orthographicNodes(FuzzSupport::bytes(data, size), nodes, &error)
        && (error.isEmpty() || !nodes.isEmpty()))
        std::abort();
    return 0;
}
