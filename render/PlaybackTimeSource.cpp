/*
 * Forwards the time source calls to PlatformClock through one shared stateless object.
 */
#include "render/PlaybackTimeSource.h"

#include "platform/Clock.h"

namespace {

class SystemTimeSource final : public PlaybackTimeSource
{
public:
    qint64 nowUs() const override { return PlatformClock::nowUs(); }
    void sleepForUs(qint64 durationUs) override { PlatformClock::sleepForUs(durationUs); }
};

} // namespace

PlaybackTimeSource *PlaybackTimeSource::system()
{
    // Constructed on the first call; callers must not delete it.
    static SystemTimeSource source;
    return &source;
}
