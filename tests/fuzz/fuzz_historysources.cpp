// fuzz links: sources render model control app platform
// The sources' description at the end of an undo state, read as an undo
// reads it: each described source that is not registered is made from its
// record, the others are stepped over. Only the colour generator is a known
// kind here (its load opens no file); the others are stepped over too.

#include "model/AreaSource.h"
#include "model/Project.h"
#include "sources/ColorGenSource.h"
#include "sources/SourceKinds.h"
#include "sources/SourcesFactory.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QBuffer>
#include <QDataStream>
#include <QPointer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The sources keep previews as pixmaps: a GUI application (off-screen).
    KORBO_FUZZ_INIT_GUI();
    static SourcesFactory factory;
    static const bool registered = [] {
        factory.registerKind(SourceKinds::Color, [](SourceHost *host, const QString &path, const QString &id,
                                                    const SourcesFactory::Options &) -> AreaSource * {
            return new ColorGenSource(host, path, id);
        });
        return true;
    }();
    Q_UNUSED(registered);
    QByteArray input = FuzzSupport::bytes(data, size);
    QBuffer device(&input);
    device.open(QIODevice::ReadOnly);
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_5_9);
    QList<QPointer<AreaSource>> made;
    for (AreaSource *source : factory.reopenSources(in, Project::FormatVersion))
        made.append(source);
    // Nothing is kept from one input to the next.
    for (const QPointer<AreaSource> &source : std::as_const(made))
        delete source.data();
    return 0;
}
