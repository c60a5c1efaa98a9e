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
    for (Area *slice : project->selectedSlices())
        m_slices.append(Slice{slice, slice->id(), slice->name()});
}

QList<Area *> Kept::remaining(const QString &purpose) const
{
    QList<Area *> out;
    Project *project = m_context ? m_context->project() : nullptr;
    const QList<Area *> present = project ? project->areas() : QList<Area *>();
    for (const Slice &kept : m_slices) {
        // A slice that went and came back by undo is another object: the
        // answer was not meant for it.
        if (kept.slice && present.contains(kept.slice.data())) {
            out.append(kept.slice.data());
            continue;
        }
        qCWarning(lcMsg).noquote() << QCoreApplication::translate("SelectedSlices",
                                                                   "%1: the slice \"%2\" (id %3) was removed or "
                                                                   "replaced while the file was chosen; it is left "
                                                                   "as it is")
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

} // namespace SelectedSlices
