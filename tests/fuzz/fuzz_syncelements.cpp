// A CMD_ELEMENTS payload as a slave applies it to a project holding one
// triangle slice (id 1 on a new default project): the first byte says
// whether the payload's project id is replaced by the project's own, so that
// the element records behind it are read; the rest is the payload.

#include "model/Area.h"
#include "network/KorboNetworkController.h"
#include "network/ProjectSync.h"
#include "tests/fuzz/FuzzProjectHost.h"
#include "tests/fuzz/FuzzSupport.h"

#include <QBuffer>
#include <QDataStream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT_GUI();
    if (size < 1 || size > (1u << 20))
        return 0;
    static FuzzProjectHost host(FuzzProjectHost::Triangle);
    static KorboNetworkController network;
    static ProjectSync sync(host.context.get(), &network);
    QByteArray payload = FuzzSupport::bytes(data + 1, size - 1);
    if (data[0] % 2 == 0 && payload.size() >= 20) {
        QByteArray id;
        QDataStream out(&id, QIODevice::WriteOnly);
        out << host.project->projectId();
        payload.replace(4, 16, id);
    }
    QMetaObject::invokeMethod(&sync, "elementsArrived", Qt::DirectConnection, Q_ARG(QUuid, QUuid()),
                              Q_ARG(QByteArray, payload));
    return 0;
}
