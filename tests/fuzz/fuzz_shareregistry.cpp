// fuzz links: platform
// The frame-sharing registry segment as another process may have left it:
// the whole segment, and each entry on its own, for both kinds of sender.

#include "platform/FrameShare.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray input = FuzzSupport::bytes(data, size);
    const auto *bytes = reinterpret_cast<const uchar *>(input.constData());
    for (FrameShare::Kind kind : {FrameShare::Kind::Ndi, FrameShare::Kind::Texture}) {
        FrameShare::readRegistry(kind, bytes, input.size());
        for (qsizetype offset = 0; offset < input.size(); offset += qsizetype(sizeof(FrameShare::RegistryEntry)))
            FrameShare::readRegistryEntry(kind, bytes + offset, input.size() - offset);
    }
    return 0;
}
