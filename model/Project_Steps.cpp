// Stepping the current item through the display order, for the control
// addresses that walk the project's items.
#include "model/Project.h"

#include "model/MapPrimitive.h"

namespace {

// The item step places from the current one, wrapping at both ends; a
// current item missing from the list counts as standing before the first.
MapPrimitive *stepFrom(const QList<MapPrimitive *> &ordered, MapPrimitive *current, int step)
{
    if (ordered.isEmpty())
        return nullptr;
    const int n = ordered.size();
    const int at = ordered.indexOf(current);
    if (at < 0)
        return ordered.first();
    return ordered.at(((at + step) % n + n) % n);
}

} // namespace

void Project::selectNext()
{
    if (!m_current)
        return;
    if (MapPrimitive *next = stepFrom(orderedPrimitives(false), m_current, +1)) {
        setCurrentPrimitive(next);
        selectCurrentOnly();
        emit currentPrimitiveChanged();
    }
}

void Project::selectPrevious()
{
    if (!m_current)
        return;
    if (MapPrimitive *previous = stepFrom(orderedPrimitives(false), m_current, -1)) {
        setCurrentPrimitive(previous);
        selectCurrentOnly();
        emit currentPrimitiveChanged();
    }
}

void Project::selectByIndex(int index)
{
    const QList<MapPrimitive *> ordered = orderedPrimitives(false);
    if (index >= 0 && index < ordered.size()) {
        setCurrentPrimitive(ordered.at(index));
        selectCurrentOnly();
    }
    emit currentPrimitiveChanged();
}

int Project::currentPrimitiveIndex() const
{
    if (!m_current)
        return 0;
    return orderedPrimitives(false).indexOf(m_current);
}
