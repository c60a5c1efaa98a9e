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

// The items that share item's level in display order: the top-level items,
// or the members of item's group.
QList<MapPrimitive *> siblingsOf(const Project &project, MapPrimitive *item)
{
    if (item->parentId() == -1)
        return project.orderedPrimitives(true);
    MapPrimitive *group = item->parentGroup();
    return group ? group->linkedPrimitivesInOrder() : QList<MapPrimitive *>();
}

} // namespace

// Moving down is changing places with the item before it on the same level
// (a member within its group); the first item of a level stays.
void Project::moveDown(int id)
{
    MapPrimitive *item = primitiveById(id);
    if (!item)
        return;
    QList<MapPrimitive *> level = siblingsOf(*this, item);
    const int i = level.indexOf(item);
    if (i < 1)
        return;
    MapPrimitive *previous = level.at(i - 1);
    if (item->parentId() == -1) {
        const int order = item->order();
        item->setOrder(previous->order());
        previous->setOrder(order);
    } else {
        // Members may share an order value: they are numbered afresh in
        // their new sequence, and the group lists them in it.
        level.swapItemsAt(i - 1, i);
        QList<int> members;
        int order = 100;
        for (MapPrimitive *member : std::as_const(level)) {
            member->setOrder(order);
            order += 100;
            members.append(member->id());
        }
        if (MapPrimitive *group = item->parentGroup()) {
            for (int memberId : group->linkedIds()) {
                if (!members.contains(memberId))
                    members.append(memberId); // an id that names no item stays listed
            }
            group->setLinkedIds(members);
        }
    }
    reorder();
    item->invalidateGeometry();
    previous->invalidateGeometry();
    captureHistoryState();
    emit projectChanged();
}

void Project::moveUp(int id)
{
    // Moving an item up is moving the one after it down.
    MapPrimitive *item = primitiveById(id);
    if (!item)
        return;
    const QList<MapPrimitive *> level = siblingsOf(*this, item);
    const int i = level.indexOf(item);
    if (i >= 0 && i + 1 < level.size())
        moveDown(level.at(i + 1)->id());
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
