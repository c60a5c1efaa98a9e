// fuzz links: platform
// A frame-sharing pixel segment as another process may have left it: every
// frame a reader accepts must lie inside the bytes given.

#include "platform/FrameShare.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray input = FuzzSupport::bytes(data, size);
    const auto *bytes = reinterpret_cast<const uchar *>(input.constData());
    for (quint32 index : {0u, 1u, 2u, 0xFFFFFFFFu}) {
        const std::optional<FrameShare::SlotView> view = FrameShare::readSlot(bytes, input.size(), index);
        if (!view)
            continue;
        if (view->pixelOffset < 0 || view->pixelBytes < 0 || view->pixelOffset + view->pixelBytes > input.size())
            std::abort();
        // Touch the rows the way a receiver copies them.
        QByteArray rows(int(view->pixelBytes), Qt::Uninitialized);
        std::memcpy(rows.data(), bytes + view->pixelOffset, size_t(view->pixelBytes));
    }
    FrameShare::readNewestSlot(bytes, input.size());
    return 0;
}
