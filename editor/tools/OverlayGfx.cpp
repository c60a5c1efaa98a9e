/*
 * Replaces a project's overlay marks under the render lock and signals the change after the lock
 * is released.
 */
#include "editor/tools/OverlayGfx.h"

#include "app/WorkContext.h"
#include "model/Project.h"

#include <QMutexLocker>

void setOverlayGfx(WorkContext *context, Project *project, const QList<OverlayGfxItem> &items)
{
    if (!project)
        return;
    {
        // Without a context the locker gets a null mutex and locks nothing.
        QMutexLocker lock(context ? context->renderLock() : nullptr);
        project->overlayItems() = items;
    }
    emit project->overlayGfxChanged();
}
