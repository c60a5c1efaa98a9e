#include "sources/SourceKinds.h"

#include "sources/AgentBindSource.h"
#include "sources/NDISource.h"
#include "sources/SpoutSource.h"
#include "sources/SourcesFactory.h"

void registerSourceKinds(SourcesFactory &factory)
{
    factory.registerKind(SourceKinds::AgentBind,
                         [](SourceHost *host, const QString &path, const QString &id,
                            const SourcesFactory::Options &) -> AreaSource * {
                             return new AgentBindSource(host, path, id);
                         });
    factory.registerKind(SourceKinds::Spout,
                         [](SourceHost *host, const QString &path, const QString &id,
                            const SourcesFactory::Options &) -> AreaSource * {
                             return new SpoutSource(host, path, id);
                         });
    factory.registerKind(SourceKinds::Ndi,
                         [](SourceHost *host, const QString &path, const QString &id,
                            const SourcesFactory::Options &) -> AreaSource * {
                             return new NDISource(host, path, id);
                         });
}
