/*
 * Registers under QMLEditorSource2's type number a function that builds the source from host, path
 * and id; the factory options it is handed are ignored.
 */
#include "sketches/SketchSourceKind.h"

#include "sketches/QMLEditorSource2.h"
#include "sources/SourcesFactory.h"

void installSketchSourceKind()
{
    SourcesFactory::installUpperKind(QMLEditorSource2::Type,
                                     [](SourceHost *host, const QString &path, const QString &id,
                                        const SourcesFactory::Options &) -> AreaSource * {
                                         return new QMLEditorSource2(host, path, id);
                                     });
}
