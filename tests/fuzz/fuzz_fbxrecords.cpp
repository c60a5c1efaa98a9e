// fuzz links: platform
// FBX records, text or binary, over arbitrary bytes: record headers and
// nesting, property and array lengths, zlib arrays inflated to at most their
// stated size, and what the scene layer takes from the records.

#include "platform/FbxRecords.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray input = FuzzSupport::bytes(data, size);
    FbxRecords::SceneExtras extras;
    QString error;
    if (!FbxRecords::readSceneExtras(input, extras, &error) && error.isEmpty())
        std::abort();
    for (auto it = extras.cameras.cbegin(); it != extras.cameras.cend(); ++it) {
        for (const FbxRecords::Property &p : it->properties) {
            if (p.numbers.size() > FbxRecords::MaxStoredValues)
                std::abort();
        }
    }
    (void)FbxRecords::objectName(input.left(64));
    return 0;
}
