// fuzz links: model
// One item record as it sits in a project body: the type word, then the
// slice or group record, read at the current format version or, when the
// first byte is odd, at the oldest version the slice reader still knows.
// A record that was read whole is stored again, as the next save would.

#include "model/Area.h"
#include "model/Project.h"
#include "tests/fuzz/FuzzProjectHost.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDataStream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    static FuzzProjectHost host(FuzzProjectHost::Plain);
    if (size < 1)
        return 0;
    const quint32 version = (data[0] & 1) ? Area::oldestLayoutVersion : quint32(Project::FormatVersion);
    const QByteArray input = FuzzSupport::bytes(data + 1, size - 1);
    QDataStream in(input);
    in.setVersion(QDataStream::Qt_5_9);
    qint16 type = 0;
    in >> type;
    std::unique_ptr<MapPrimitive> item(host.project->restorePrimitiveByObjectType(type, in, version));
    if (item && in.status() == QDataStream::Ok) {
        item->updateGeometry();
        QByteArray again;
        QDataStream out(&again, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_9);
        item->store(out);
    }
    return 0;
}
