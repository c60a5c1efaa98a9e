#include "sources/SelectedSlices.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/Project.h"
#include "sources/SourcesFactory.h"

#include <QCoreApplication>
#include <QDebug>

namespace SelectedSlices {

void setSource(WorkContext *context, AreaSource *source)
{
    if (!context)
        return;
    context->setSourceOfSelected(source);
    if (SourcesFactory *factory = context->sourcesFactory())
        emit factory->attachedChanged();
    HistoryStack::demandState();
}

void setSource(WorkContext *context, AreaSource *source, const QList<Area *> &slices)
{
    if (!context)
        return;
    for (Area *slice : slices)
        slice->setSource(source);
    if (SourcesFactory *factory = context->sourcesFactory())
        emit factory->attachedChanged();
    context->toolsFocusChanged();
    context->updateCanvas();
    HistoryStack::demandState();
}

Kept::Kept(WorkContext *context)
    : m_context(context)
{
    Project *project = context ? context->project() : nullptr;
    if (!project)
        return;
    m_project = project;
    m_projectId = project->projectId();
    for (Area *slice : project->selectedSlices())
        m_slices.append(Slice{slice->id(), slice->name()});
}

QList<Area *> Kept::remaining(const QString &purpose) const
{
    QList<Area *> out;
    Project *project = m_context ? m_context->project() : nullptr;
    const bool sameProject = project && project == m_project && project->projectId() == m_projectId;
    for (const Slice &kept : m_slices) {
        // An undo rebuilds every slice as a new object under its id: the
        // answer goes to the slice of that id, whichever object holds it now.
        MapPrimitive *item = sameProject ? project->primitiveById(kept.id) : nullptr;
        auto *slice = qobject_cast<Area *>(item);
        if (slice && slice->hasFlags(Element::SliceFlag)) {
            out.append(slice);
            continue;
        }
        qCWarning(lcMsg).noquote() << QCoreApplication::translate("SelectedSlices",
                                                                   "%1: the slice \"%2\" (id %3) was removed "
                                                                   "before the answer came; nothing is attached to "
                                                                   "it")
                                          .arg(purpose, kept.name)
                                          .arg(kept.id);
    }
    return out;
}

QString noneLeftText(const QString &purpose)
{
    return QCoreApplication::translate("SelectedSlices",
                                       "%1: the slices the file was chosen for are no longer in the project; "
                                       "nothing was attached.")
        .arg(purpose);
}

QString noneLeftForSourceText(const QString &purpose)
{
    return QCoreApplication::translate("SelectedSlices",
                                       "%1: the slices the source was chosen for are no longer in the project; "
                                       "nothing was attached.")
        .arg(purpose);
}

} // namespace SelectedSlices
