// A CMD_SOURCES payload as a slave applies it through its source factory:
// the first byte says whether the payload's project id is replaced by the
// project's own, so that the sources block behind it is read; the rest is
// the payload.

#include "model/Area.h"
#include "network/KorboNetworkController.h"
#include "network/ProjectSync.h"
#include "sources/ProjectFileSources.h"
#include "sources/SourcesFactory.h"
#include "tests/fuzz/FuzzProjectHost.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QDataStream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Sources keep previews as pixmaps: a GUI application (off-screen).
    KORBO_FUZZ_INIT_GUI();
    if (size < 1 || size > (1u << 20))
        return 0;
    static FuzzProjectHost host(FuzzProjectHost::Plain);
    static SourcesFactory *factory = [] {
        auto *f = new SourcesFactory(host.context.get());
        host.context->setSourcesFactory(f);
        ProjectFileSources::attach(host.project.get(), f);
        return f;
    }();
    (void)factory;
    static KorboNetworkController network;
    static ProjectSync sync(host.context.get(), &network);
    QByteArray payload = FuzzSupport::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0 && payload.size() >= 20) {
        QByteArray id;
        QDataStream out(&id, QIODevice::WriteOnly);
        out << host.project->projectId();
        payload.replace(4, 16, id);
    }
    QMetaObject::invokeMethod(&sync, "sourcesArrived", Qt::DirectConnection, Q_ARG(QUuid, QUuid()),
                              Q_ARG(QByteArray, payload));
    return 0;
}
