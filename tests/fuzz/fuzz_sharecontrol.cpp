// fuzz links: platform
// A frame-sharing sender's control segment (state, receivers, connection
// metadata) as another process may have left it.

#include "platform/FrameShare.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray input = FuzzSupport::bytes(data, size);
    const std::optional<FrameShare::ControlView> view =
        FrameShare::readControl(reinterpret_cast<const uchar *>(input.constData()), input.size());
    if (view && view->metadata.size() > FrameShare::MaxMetadataBytes)
        std::abort();
    return 0;
}
