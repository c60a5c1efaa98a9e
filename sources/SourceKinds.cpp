/*
 * Fills a factory's table that maps a type id to a function building a source of that kind. The
 * built-in kinds share one template, except the FFmpeg movie, which has its own lambda because it
 * also takes the options. Kinds from higher layers wait in a static table and are copied in last;
 * they must be installed before a factory is constructed, as its constructor runs the
 * registration.
 */
#include "sources/SourceKinds.h"

#include "sources/AgentBindSource.h"
#include "sources/AudioSourceFFmpeg.h"
#include "sources/CameraCapture2Source.h"
#include "sources/ColorGenSource.h"
#include "sources/DeckSource.h"
#include "sources/FFmpegDeviceSource.h"
#include "sources/ImageSource.h"
#include "sources/MixerSource.h"
#include "sources/MovieSourceFFmpeg.h"
#include "sources/MovieSourceWMF.h"
#include "sources/NDISource.h"
#include "sources/SpoutSource.h"
#include "sources/SourcesFactory.h"

namespace {

// Kind needs a constructor taking host, path and id. The options a caller passes are dropped here.
template <class Kind>
SourcesFactory::Constructor plainKind()
{
    return [](SourceHost *host, const QString &path, const QString &id,
              const SourcesFactory::Options &) -> AreaSource * { return new Kind(host, path, id); };
}

// A local static is built on first use, so installing works even during another file's static
// initialisation.
QHash<int, SourcesFactory::Constructor> &upperKinds()
{
    static QHash<int, SourcesFactory::Constructor> kinds;
    return kinds;
}

} // namespace

// Installing the same type twice keeps the later constructor.
void SourcesFactory::installUpperKind(int type, Constructor constructor)
{
    upperKinds().insert(type, std::move(constructor));
}

// Order matters only for a repeated id: registerKind overwrites, so an installed kind replaces a
// built-in one of the same type.
void registerSourceKinds(SourcesFactory &factory)
{
    factory.registerKind(SourceKinds::AgentBind, plainKind<AgentBindSource>());
    factory.registerKind(SourceKinds::Image, plainKind<ImageSource>());
    factory.registerKind(SourceKinds::Color, plainKind<ColorGenSource>());
    factory.registerKind(SourceKinds::Spout, plainKind<SpoutSource>());
    factory.registerKind(SourceKinds::Ndi, plainKind<NDISource>());
    factory.registerKind(SourceKinds::Deck, plainKind<DeckSource>());
    factory.registerKind(SourceKinds::Mixer, plainKind<MixerSource>());
    factory.registerKind(SourceKinds::SystemMovie, plainKind<MovieSourceWMF>());
    factory.registerKind(SourceKinds::FFmpegMovie,
                         [](SourceHost *host, const QString &path, const QString &id,
                            const SourcesFactory::Options &options) -> AreaSource * {
                             return new MovieSourceFFmpeg(host, path, id, options);
                         });
    // The audio source takes no option defaults: an empty hash is what it gets.
    factory.registerKind(SourceKinds::Audio, plainKind<AudioSourceFFmpeg>());
    // The device's own options come from the capture settings, not the factory.
    factory.registerKind(SourceKinds::FFmpegDevice, plainKind<FFmpegDeviceSource>());
    factory.registerKind(SourceKinds::Camera, plainKind<CameraCapture2Source>());
    // The QML sketch (type 11) comes from the sketches layer, when installed.
    for (auto it = upperKinds().constBegin(); it != upperKinds().constEnd(); ++it)
        factory.registerKind(it.key(), it.value());
}
