/*
 * Finds a stored mask node again at the time of use and converts positions between the mask's
 * units and map units. mask() repeats the index lookup and accepts the result only if it is the
 * mask the constructor remembered; node() then checks the node index, and the two map position
 * methods build on both. A mask holds its points twice, in nodes and in the point list it is
 * itself, so point changes go through setNodePoint or insertNode.
 */
#include "editor/tools/MaskNodeRef.h"

#include "model/VectorMask.h"

MaskNodeRef::MaskNodeRef(Area *slice, int side, int maskIndex, int nodeIndex)
    : m_slice(slice)
    , m_side(side & 1)
    , m_maskIndex(maskIndex)
    , m_nodeIndex(nodeIndex)
{
    m_mask = maskAt(slice, maskIndex, m_side);
}

VectorMask *MaskNodeRef::maskAt(const Area *slice, int maskIndex, int side)
{
    if (!slice)
        return nullptr;
    // Only the lowest bit of side counts, which keeps this static lookup in step with the
    // constructor's m_side.
    const QList<VectorMask *> &masks = slice->masks(side & 1);
    return maskIndex >= 0 && maskIndex < masks.size() ? masks.at(maskIndex) : nullptr;
}

QPointF MaskNodeRef::toMap(const Area *slice, const VectorMask *mask, const QPointF &p)
{
    if (!slice || !mask || mask->absoluteCoordinates.toBool())
        return p;
    return slice->mapFromUnitSquare(p, mask->isInputSide());
}

QPointF MaskNodeRef::fromMap(const Area *slice, const VectorMask *mask, const QPointF &p)
{
    if (!slice || !mask || mask->absoluteCoordinates.toBool())
        return p;
    return slice->fromAreaOnMap(p, mask->isInputSide());
}

void MaskNodeRef::setNodePoint(VectorMask *mask, int i, const QPointF &point)
{
    if (!mask || i < 0 || i >= mask->nodes.size())
        return;
    mask->nodes[i].point = point;
    // The point list may be shorter than nodes; then only the node changes.
    if (i < mask->size())
        (*mask)[i] = point;
}

void MaskNodeRef::insertNode(VectorMask *mask, int i, const VectorFigureNode &node)
{
    if (!mask || i < 0 || i > mask->nodes.size())
        return;
    mask->nodes.insert(i, node);
    // The clamp covers a shorter point list: with 5 nodes and 3 points, a node inserted at 5 puts
    // its point at 3.
    mask->insert(qMin(i, mask->size()), node.point);
}

VectorMask *MaskNodeRef::mask() const
{
    VectorMask *found = maskAt(m_slice, m_maskIndex, m_side);
    return found && found == m_mask ? found : nullptr;
}

VectorFigureNode *MaskNodeRef::node() const
{
    VectorMask *m = mask();
    if (!m || m_nodeIndex < 0 || m_nodeIndex >= m->nodes.size())
        return nullptr;
    // Points into the mask's own node list, so use it before nodes are inserted or removed and
    // don't store it.
    return &m->nodes[m_nodeIndex];
}

bool MaskNodeRef::mapPositions(QPointF *point, QPointF *handleIn, QPointF *handleOut) const
{
    VectorMask *m = mask();
    const VectorFigureNode *n = node();
    // A non-null node implies that mask() resolved too, so m needs no check of its own.
    if (!n)
        return false;
    const bool corner = n->type == VectorFigureNode::Corner;
    if (point)
        *point = toMap(m_slice, m, n->point);
    if (handleIn)
        *handleIn = toMap(m_slice, m, corner ? n->point : n->handleIn);
    if (handleOut)
        *handleOut = toMap(m_slice, m, corner ? n->point : n->handleOut);
    return true;
}

bool MaskNodeRef::setMapPositions(const QPointF &point, const QPointF &handleIn, const QPointF &handleOut) const
{
    VectorMask *m = mask();
    VectorFigureNode *n = node();
    if (!n)
        return false;
    n->handleIn = fromMap(m_slice, m, handleIn);
    n->handleOut = fromMap(m_slice, m, handleOut);
    // Handles live in the node alone, but the point must also reach the mask's point list.
    setNodePoint(m, m_nodeIndex, fromMap(m_slice, m, point));
    return true;
}
