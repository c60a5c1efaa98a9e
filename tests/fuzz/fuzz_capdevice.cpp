// fuzz links: sources render model control app platform
// The capture device record inside a capture source's record, and the option
// hash that follows it.

#include "model/RecordIO.h"
#include "sources/CapDeviceInfo.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDataStream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    const QByteArray input = FuzzSupport::bytes(data, size);
    QDataStream in(input);
    in.setVersion(QDataStream::Qt_5_9);
    while (in.status() == QDataStream::Ok && !in.atEnd()) {
        CapDeviceInfo info;
        if (!info.restore(in, 131841))
            break;
        (void)info.deviceUrl();
        (void)info.deviceKey();
        QVariantHash options;
        if (!RecordIO::readVariantHash(in, options))
            break;
    }
    return 0;
}
