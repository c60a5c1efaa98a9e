/*
 * Keeps one prototype per type id in a static made on first use, and creates processors by cloning
 * them.
 */
#include "model/ProcessorRegistry.h"

#include "model/Processor.h"

namespace {

struct Registry
{
    QHash<QString, Processor *> prototypes;
    ~Registry() { qDeleteAll(prototypes); }
};

} // namespace

QHash<QString, Processor *> &processorRegistry()
{
    static Registry registry;
    return registry.prototypes;
}

void registerProcessor(Processor *prototype)
{
    if (!prototype)
        return;
    QHash<QString, Processor *> &registry = processorRegistry();
    // Fetched before insert overwrites the entry. Registering the same object again must not
    // delete it, hence the comparison below.
    Processor *previous = registry.value(prototype->typeId());
    registry.insert(prototype->typeId(), prototype);
    if (previous && previous != prototype)
        delete previous;
}

Processor *createProcessorByName(const QString &typeId)
{
    const Processor *prototype = processorRegistry().value(typeId);
    return prototype ? prototype->clone() : nullptr;
}
