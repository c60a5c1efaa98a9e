/*
 * Creates one prototype of each processor kind and hands it to the registry, which owns it from
 * then on.
 */
#include "model/ProcessorPrototypes.h"

#include "model/BlendProcessor.h"
#include "model/PerspectiveCorrector.h"
#include "model/ProcessorRegistry.h"
#include "model/SplineEdgeFx.h"
#include "model/WarpProcessor.h"

void registerProcessorPrototypes()
{
    registerProcessor(new PerspectiveCorrector);
    registerProcessor(new SplineEdgeFx);
    registerProcessor(new WarpProcessor);
    registerProcessor(new BlendProcessor);
}
