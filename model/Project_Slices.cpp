// What the project does with slices in particular: new slices and new
// projects, slice numbering, and the slices of the selection.
#include "model/Project.h"

#include "app/EditQuestion.h"
#include "control/ControlWorkQueue.h"
#include "model/Area.h"
#include "model/ProjectValueWatch.h"

void Project::applyOrderToItem(MapPrimitive *item, int sliceIndex)
{
    if (auto *slice = qobject_cast<Area *>(item)) {
        slice->setSliceNumber(sliceIndex);
        slice->setTargetSize(m_targetSize);
    }
    if (item->hasFlags(Element::MapPrimitiveFlag))
        item->setCornerParameterRanges(m_targetSize);
}

Area *Project::newQuadArea()
{
    return new Area(m_context, 4);
}

Area *Project::newTriangleArea()
{
    return new Area(m_context, 3);
}

MapPrimitive *Project::makeDefaultSlice()
{
    return newQuadArea();
}

QList<Area *> Project::areas(bool topLevelOnly) const
{
    QList<Area *> out;
    for (MapPrimitive *item : orderedPrimitives(topLevelOnly)) {
        if (auto *slice = qobject_cast<Area *>(item))
            out.append(slice);
    }
    return out;
}

QList<Area *> Project::selectedSlices() const
{
    QList<Area *> out;
    for (MapPrimitive *item : selectedInOrder(false)) {
        if (auto *slice = qobject_cast<Area *>(item))
            out.append(slice);
    }
    return out;
}

bool Project::hasSelectedSlices() const
{
    for (MapPrimitive *item : m_primitives) {
        if (item->hasFlags(Element::SliceFlag) && (item->isSelected() || item == m_current))
            return true;
    }
    return false;
}

void Project::setSourceOfSelectedSlices(AreaSource *source)
{
    for (Area *slice : selectedSlices())
        slice->setSource(source);
}

void Project::newDefault()
{
    // What the desk asked before runs on the project it was meant for; what
    // cannot run now never reaches the new one.
    ControlWorkQueue::projectReplacing();
    EditQuestion::projectReplaced();
    ControlWorkQueue::projectReplaced();
    m_busy = true;
    clear();
    // The default slice is "Slice 1"; the next one made is "Slice 2".
    Area::resetSliceCounter();
    addPrimitive(newQuadArea());
    if (!m_instanceName.isEmpty())
        setCaption(QStringLiteral("instance_%1").arg(m_instanceName));
    else
        makeUntitled(false);
    m_busy = false;
    takeFirstHistoryState();
    emit newProjectLoaded();
    emit projectChanged();
}

void Project::takeFirstHistoryState()
{
    // The blank project is the state the first edit goes back to. The old
    // project's states must not follow: undoing into them would mix its items
    // with the new project's header and properties. The capture runs once
    // the project is no longer busy (a busy project takes no state), writes
    // no autosave copy and leaves the new project unmodified.
    if (m_hooks.clearHistory)
        m_hooks.clearHistory();
    const bool autosave = m_autosaveEnabled;
    m_autosaveEnabled = false;
    m_takingFirstState = true;
    captureHistoryState();
    m_takingFirstState = false;
    m_autosaveEnabled = autosave;
    m_saved = true;
    if (ProjectValueWatch *watch = ProjectValueWatch::of(this))
        watch->resetBaseline();
}

void Project::initUntitled()
{
    makeUntitled(true);
}

void Project::makeUntitled(bool resetSliceNames)
{
    if (resetSliceNames)
        Area::resetSliceCounter();
    m_untitled = true;
    m_loadedFileName = m_projectFolder + QLatin1Char('/');
    m_properties.reset();
    m_properties.common().values.insert(QStringLiteral("UUID"), QVariant::fromValue(QUuid::createUuid()));
    setCaption(QStringLiteral("new"));
    if (m_hooks.refreshAutosaveFileName)
        m_hooks.refreshAutosaveFileName();
    captureHistoryState();
    m_currentSnapshotId = QUuid();
    if (m_hooks.resetSnapshots)
        m_hooks.resetSnapshots();
    if (option(LiveMode)) {
        m_options &= ~quint32(LiveMode);
        emit liveModeChanged();
    }
    m_saved = true;
    if (ProjectValueWatch *watch = ProjectValueWatch::of(this))
        watch->resetBaseline();
}
