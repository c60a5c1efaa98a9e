// Moving items in the display order and between groups: the main window's
// move actions and the project explorer's drag and drop.
#include "model/Project.h"

#include "model/MapPrimitive.h"

namespace {

// True when item or any group above it is among ids: nothing is ever dropped
// next to itself or into its own descendants. The walk is bounded so that a
// damaged chain of groups cannot hold it.
bool itselfOrAncestorIn(MapPrimitive *item, const QList<int> &ids, int itemCount)
{
    for (int steps = 0; item && steps <= itemCount; ++steps) {
        if (ids.contains(item->id()))
            return true;
        item = item->parentGroup();
    }
    return false;
}

void removeMember(MapPrimitive *group, int id)
{
    QList<int> members = group->linkedIds();
    members.removeAll(id);
    group->setLinkedIds(members);
}

void appendMember(MapPrimitive *group, int id)
{
    QList<int> members = group->linkedIds();
    if (!members.contains(id))
        members.append(id);
    group->setLinkedIds(members);
}

// The items of ids, in list order, that share the dragged item's parent; the
// target itself never moves. Ids that name no item are skipped.
QList<MapPrimitive *> itemsToMove(const Project &project, MapPrimitive *target, int elementId,
                                  const QList<int> &ids)
{
    QList<MapPrimitive *> moved;
    MapPrimitive *dragged = project.primitiveById(elementId);
    if (!dragged)
        return moved;
    for (int id : ids) {
        MapPrimitive *item = project.primitiveById(id);
        if (item && item != target && item->parentId() == dragged->parentId() && !moved.contains(item))
            moved.append(item);
    }
    return moved;
}

// The item step places from item among the top-level items in display
// order; null for a member of a group or past either end.
MapPrimitive *topLevelNeighbour(const Project &project, MapPrimitive *item, int step)
{
    if (!item || item->parentId() != -1)
        return nullptr;
    const QList<MapPrimitive *> topLevel = project.orderedPrimitives(true);
    const int i = topLevel.indexOf(item);
    const int j = i + step;
    if (i < 0 || j < 0 || j >= topLevel.size())
        return nullptr;
    return topLevel.at(j);
}

} // namespace

void Project::moveDown(int id)
{
    MapPrimitive *item = primitiveById(id);
    MapPrimitive *previous = topLevelNeighbour(*this, item, -1);
    if (!previous)
        return;
    const int order = item->order();
    item->setOrder(previous->order());
    previous->setOrder(order);
    reorder();
    item->invalidateGeometry();
    previous->invalidateGeometry();
    captureHistoryState();
    emit projectChanged();
}

void Project::moveUp(int id)
{
    // Moving an item up is moving the one after it down.
    if (MapPrimitive *next = topLevelNeighbour(*this, primitiveById(id), +1))
        moveDown(next->id());
}

// Orders of other items are multiples of 100 (members: of 100 within their
// group), so target +/- 1 lands the moved items next to the target alone.
void Project::dropBefore(int targetId, int elementId, const QList<int> &ids)
{
    if (MapPrimitive *target = primitiveById(targetId))
        moveItems(target->order() + 1, target, elementId, ids);
}

void Project::dropAfter(int targetId, int elementId, const QList<int> &ids)
{
    if (MapPrimitive *target = primitiveById(targetId))
        moveItems(target->order() - 1, target, elementId, ids);
}

void Project::moveItems(int newOrder, MapPrimitive *target, int elementId, const QList<int> &ids)
{
    if (!target || !m_primitives.contains(target->id()) || !primitiveById(elementId))
        return;
    if (itselfOrAncestorIn(target, ids, m_primitives.size()))
        return;
    MapPrimitive *targetGroup = target->parentGroup();
    for (MapPrimitive *item : itemsToMove(*this, target, elementId, ids)) {
        if (item->parentId() != target->parentId()) {
            if (MapPrimitive *oldGroup = item->parentGroup())
                removeMember(oldGroup, item->id());
            item->setParentId(-1);
            if (targetGroup) {
                appendMember(targetGroup, item->id());
                item->setParentId(targetGroup->id());
            }
        }
        item->setOrder(newOrder);
        if (MapPrimitive *group = item->parentGroup())
            group->renumberLinked();
        item->invalidateGeometry();
    }
    target->invalidateGeometry();
    if (targetGroup)
        targetGroup->renumberLinked();
    reorder();
    selectCurrentOnly();
    captureHistoryState();
    emit projectChanged();
}

void Project::dropInside(int targetId, int elementId, const QList<int> &ids)
{
    MapPrimitive *target = primitiveById(targetId);
    if (!target || !target->hasFlags(Element::GroupFlag) || !primitiveById(elementId))
        return;
    if (itselfOrAncestorIn(target, ids, m_primitives.size()))
        return;
    for (MapPrimitive *item : itemsToMove(*this, target, elementId, ids)) {
        // An item already in the target moves to the end of its members.
        if (MapPrimitive *oldGroup = item->parentGroup()) {
            removeMember(oldGroup, item->id());
            item->setParentId(-1);
            oldGroup->renumberLinked();
        }
        appendMember(target, item->id());
        item->setParentId(target->id());
        item->setOrder(target->linkedIds().size() * 100);
        item->invalidateGeometry();
    }
    target->renumberLinked();
    target->invalidateGeometry();
    reorder();
    selectCurrentOnly();
    captureHistoryState();
    emit projectChanged();
}
