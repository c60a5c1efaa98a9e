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
#include <QGuiApplication>

namespace {

// The source keeps a preview pixmap and a never-shown quick window: a GUI
// application (off-screen) must exist before the shared set-up.
bool makeGuiApplication()
{
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "korbo-fuzz";
        static char *argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool guiReady = makeGuiApplication();
    (void)guiReady;
    KORBO_FUZZ_INIT();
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
