#include "sources/SourceKinds.h"

#include "sources/AgentBindSource.h"
#include "sources/MovieSourceFFmpeg.h"
#include "sources/SourcesFactory.h"

void registerSourceKinds(SourcesFactory &factory)
{
    factory.registerKind(SourceKinds::AgentBind,
                         [](SourceHost *host, const QString &path, const QString &id,
                            const SourcesFactory::Options &) -> AreaSource * {
                             return new AgentBindSource(host, path, id);
                         });
    factory.registerKind(SourceKinds::FFmpegMovie,
                         [](SourceHost *host, const QString &path, const QString &id,
                            const SourcesFactory::Options &options) -> AreaSource * {
                             return new MovieSourceFFmpeg(host, path, id, options);
                         });
}
