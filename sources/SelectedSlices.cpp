/*
 * Attaches a source to slices, and remembers which slices or items a delayed command was meant
 * for. A snapshot copies ids and names from the selection together with the project's identity;
 * when the answer comes the ids are looked up again, and those that no longer resolve are logged
 * by the calls that name a purpose. MenuKept takes such snapshots as a menu shows and hands them
 * to the entry that runs just after it hides.
 */
#include "sources/SelectedSlices.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/HistoryStack.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "sources/SourcesFactory.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMenu>
#include <QTimer>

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

// Sets the slices directly instead of going through the selection, so the tools and the canvas are
// refreshed here. An empty list changes no slice but still announces and requests an undo state.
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
    // Without a context or a project the snapshot stays empty: isEmpty() is true, and remaining()
    // returns and logs nothing.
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
    // Both tests are needed: the pointer shows whether it is still the same project object, the id
    // whether that object still holds the same project. If either fails, every kept slice counts
    // as removed.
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

MenuKept::MenuKept(WorkContext *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

void MenuKept::watch(QMenu *menu)
{
    if (!menu)
        return;
    connect(menu, &QMenu::aboutToShow, this, [this] {
        m_shown.emplace(Kept(m_context), KeptItems(m_context));
        m_chosen.reset();
    });
    connect(menu, &QMenu::aboutToHide, this, [this] {
        // Handing over leaves m_shown empty, so a hide without a show before it passes on nothing
        // and the entry falls back to the live selection.
        m_chosen = m_shown;
        m_shown.reset();
        // The entry chosen runs right after the hide, in the same event.
        const quint64 hide = ++m_hides;
        // Runs once control is back in the event loop. The number keeps an old timer from clearing
        // a newer choice: if hide 2 comes before the timer of hide 1 fires, 1 differs from 2 and
        // the choice stays until the timer of hide 2.
        QTimer::singleShot(0, this, [this, hide] {
            if (hide == m_hides)
                m_chosen.reset();
        });
    });
}

// Returns a copy, so the handler's snapshot outlives the timer that clears m_chosen. With none
// handed on, a new one is made from the present selection.
Kept MenuKept::forEntry() const
{
    return m_chosen ? m_chosen->first : Kept(m_context);
}

KeptItems MenuKept::itemsForEntry() const
{
    return m_chosen ? m_chosen->second : KeptItems(m_context);
}

KeptItems::KeptItems(WorkContext *context)
    : m_context(context)
{
    Project *project = context ? context->project() : nullptr;
    if (!project)
        return;
    m_project = project;
    m_projectId = project->projectId();
    for (MapPrimitive *item : project->selectedPrimitives())
        m_items.append(qMakePair(item->id(), item->name()));
    // The current item is recorded apart from the selection, so it can be kept even when nothing
    // is selected; with none, m_currentId stays -1.
    if (MapPrimitive *current = project->currentPrimitive()) {
        m_currentId = current->id();
        m_currentName = current->name();
    }
}

MapPrimitive *KeptItems::find(int id) const
{
    Project *project = m_context ? m_context->project() : nullptr;
    const bool sameProject = project && project == m_project && project->projectId() == m_projectId;
    return sameProject ? project->primitiveById(id) : nullptr;
}

void KeptItems::tellGone(const QString &purpose, int id, const QString &name) const
{
    qCWarning(lcMsg).noquote() << QCoreApplication::translate("SelectedSlices",
                                                               "%1: the item \"%2\" (id %3) was removed before "
                                                               "the command ran; nothing is done to it")
                                      .arg(purpose, name)
                                      .arg(id);
}

QList<MapPrimitive *> KeptItems::remaining(const QString &purpose) const
{
    QList<MapPrimitive *> out;
    for (const auto &kept : m_items) {
        // Found by id: an undo rebuilds every item as a new object.
        if (MapPrimitive *item = find(kept.first))
            out.append(item);
        else
            tellGone(purpose, kept.first, kept.second);
    }
    return out;
}

MapPrimitive *KeptItems::current(const QString &purpose) const
{
    if (m_currentId < 0)
        return nullptr;
    MapPrimitive *item = find(m_currentId);
    if (!item)
        tellGone(purpose, m_currentId, m_currentName);
    return item;
}

// Having kept nothing is not the same as having lost everything, so an empty snapshot answers
// false. One survivor is enough for false too: ids 4 and 7 kept with only 7 left give false.
bool KeptItems::allGone() const
{
    if (m_items.isEmpty() && m_currentId < 0)
        return false;
    for (const auto &kept : m_items) {
        if (find(kept.first))
            return false;
    }
    return m_currentId < 0 || !find(m_currentId);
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

QString noneLeftForCommandText(const QString &purpose)
{
    return QCoreApplication::translate("SelectedSlices",
                                       "%1: the items the command was chosen for are no longer in the project; "
                                       "nothing was done.")
        .arg(purpose);
}

} // namespace SelectedSlices
