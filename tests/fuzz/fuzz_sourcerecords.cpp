// fuzz links: sources render model control app platform
// The records of the image and colour generator sources over arbitrary
// bytes, at each record version they read: the first byte picks the kind,
// the second the version, the rest is the stream.

#include "sources/ColorGenSource.h"
#include "sources/ImageSource.h"
#include "sources/SourcesFactory.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QBuffer>
#include <QDataStream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The sources keep previews as pixmaps: a GUI application (off-screen).
    KORBO_FUZZ_INIT_GUI();
    if (size < 2)
        return 0;
    static const quint32 versions[] = {AreaSource::FramedVersion, 0x20004, 0x20003, 0x20002};
    const bool image = data[0] % 2 == 0;
    const quint32 version = versions[data[1] % 4];
    QByteArray input = FuzzSupport::bytes(data + 2, size - 2);
    QBuffer device(&input);
    device.open(QIODevice::ReadOnly);
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_5_9);

    static SourcesFactory factory;
    if (image) {
        ImageSource source(&factory, QString(), QStringLiteral("fuzz"));
        source.restore(in, version);
    } else {
        ColorGenSource source(&factory, QString(), QStringLiteral("fuzz"));
        source.restore(in, version);
    }
    return 0;
}
