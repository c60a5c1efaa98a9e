// fuzz links: model
// The clipboard payloads that Paste reads, from this program or any other:
// the first byte picks the slice payload ("application/korbo-slice"), pasted
// into the project's top level or into a group, or the mask payload
// ("application/korbo-mask"), restored onto a slice. What was pasted is
// copied again, as the next Copy would, and the project is set back.

#include "model/Area.h"
#include "model/ClipboardPayload.h"
#include "model/GroupPrimitives.h"
#include "model/Project.h"
#include "model/VectorMask.h"
#include "tests/fuzz/FuzzProjectHost.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    KORBO_FUZZ_INIT();
    static FuzzProjectHost host(FuzzProjectHost::Plain);
    if (size < 1)
        return 0;
    const int mode = data[0] % 3;
    const QByteArray input = FuzzSupport::bytes(data + 1, size - 1);
    Project &project = *host.project;
    project.newDefault();
    if (mode == 2) {
        Area *slice = project.areas().value(0);
        const QList<VectorMask *> masks = ClipboardPayload::readMasks(input, slice, data[0] & 1);
        (void)ClipboardPayload::writeMasks(masks);
        qDeleteAll(masks);
        return 0;
    }
    MapPrimitive *parent = nullptr;
    if (mode == 1) {
        parent = new GroupPrimitives(host.context.get());
        project.addPrimitive(parent);
    }
    const bool wereBlocked = project.blockSignals(true);
    int pasted = 0;
    ClipboardPayload::pasteSlices(project, input, parent, &pasted);
    project.blockSignals(wereBlocked);
    QList<Element *> items;
    for (MapPrimitive *item : project.primitivesById())
        items.append(item);
    if (!Element::isSoundGroupTree(items))
        std::abort();
    (void)ClipboardPayload::writeSlices(project.orderedPrimitives(true));
    return 0;
}
