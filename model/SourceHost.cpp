#include "model/SourceHost.h"

#include "platform/Clock.h"

SourceHost::~SourceHost() = default;

qint64 SourceHost::currentMs() const
{
    if (nowMs)
        return nowMs();
    return PlatformClock::nowUs() / 1000;
}
