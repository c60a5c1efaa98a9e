// fuzz links: sketches widgets sources render model control app platform
// The sketch source's readers of outside bytes: a preset file (*.qps) and the
// source's stored block at each block version it reads. The first byte picks
// the reader, the rest is the input.

#include "sketches/QMLEditorSource2.h"
#include "sketches/SketchValues.h"
#include "sources/SourcesFactory.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QBuffer>
#include <QDataStream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The sources keep previews as pixmaps: a GUI application (off-screen).
    KORBO_FUZZ_INIT_GUI();
    if (size < 1)
        return 0;
    QByteArray input = FuzzSupport::bytes(data + 1, size - 1);
    const int mode = data[0] % 4;
    if (mode == 0) {
        QHash<QString, QVariant> values;
        SketchValues::readPreset(input, values);
        return 0;
    }
    static const quint32 versions[] = {0x20300, 0x20204, 0x20200};
    QBuffer device(&input);
    device.open(QIODevice::ReadOnly);
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_5_9);
    static SourcesFactory factory;
    static QMLEditorSource2 *source =
        new QMLEditorSource2(&factory, QStringLiteral("fuzz.qml"), QStringLiteral("fuzz"));
    source->restore(in, versions[mode - 1]);
    return 0;
}
