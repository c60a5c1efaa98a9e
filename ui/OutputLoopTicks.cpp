/*
 * Ties a callback to the output loop's frame signal and reports the loop's rate, answering 60 when
 * that rate is not positive.
 */
#include "ui/OutputLoopTicks.h"

#include "render/VSyncBasedClockController.h"

double outputLoopFrameTicks(QObject *context, std::function<void()> onTick)
{
    VSyncBasedClockController *loop = VSyncBasedClockController::instance();
    if (!loop)
        return 0.0;
    QObject::connect(loop, &VSyncBasedClockController::syncTick, context, [onTick = std::move(onTick)] { onTick(); });
    const double rate = loop->refreshRate();
    return rate > 0.0 ? rate : 60.0;
}
