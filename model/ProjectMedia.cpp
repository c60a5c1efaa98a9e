/*
 * Gathers what the search for a missing file needs to know about the project and passes it on with
 * the path and the source. Only a network slave fills the context; on another machine, or without
 * a project, it keeps its defaults.
 */
#include "model/ProjectMedia.h"

#include "model/MissingMedia.h"
#include "model/Project.h"

#include <QUuid>

ProjectMedia::Hooks &ProjectMedia::hooks()
{
    static Hooks h;
    return h;
}

bool ProjectMedia::resolveMissingMedia(Project *project, QString &path, AreaSource *source)
{
    MissingMediaContext context;
    if (project) {
        context.networkSlave = project->isNetworkEnabled() && !project->isNetworkMaster();
        if (context.networkSlave) {
            context.replacePairsData = project->properties().data(QStringLiteral("MEDIASREPLACE"));
            context.nodeName = project->networkName();
        }
    }
    if (context.networkSlave) {
        const Hooks &h = hooks();
        // Without the hook the address stays empty.
        context.ip4 = h.localIp4 ? h.localIp4() : QString();
        context.propertyGroupId = project ? project->properties().currentGroupId().toString() : QUuid().toString();
        context.noteWaiting = h.noteWaiting;
    }
    return resolveMissingMediaPath(path, source, context);
}
