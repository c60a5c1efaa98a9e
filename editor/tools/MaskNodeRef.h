#pragma once

#include <QPointF>
#include <QPointer>

#include "model/Area.h"
#include "model/VectorMask.h"


// Where one node of a vector mask lives: the slice, the map (1 input, 0
// output), the mask's index in that map's list and the node's index. The
// tools keep these instead of pointers into a mask's node list: the record is
// looked up at every use with each range checked, and the mask found at the
// index must still be the one the record was made for, so an undo, a load, a
// snapshot switch or a removed or replaced mask between two uses leaves it
// resolving to nothing instead of to freed memory or to another mask.
//
// Mask positions are the slice's unit square, or map units when the mask's
// "Absolute coordinates" is on; toMap and fromMap convert on the mask's own
// map. GUI thread only.
class MaskNodeRef
{
public:
    MaskNodeRef() = default;
    MaskNodeRef(Area *slice, int side, int maskIndex, int nodeIndex);

    // The mask at index of the slice's list for that map (input when side is
    // 1), or null when out of range or without a slice.
    static VectorMask *maskAt(const Area *slice, int maskIndex, int side);
    // A mask position in map units, and a map position in the mask's units.
    static QPointF toMap(const Area *slice, const VectorMask *mask, const QPointF &p);
    static QPointF fromMap(const Area *slice, const VectorMask *mask, const QPointF &p);
    // Sets node i's point, keeping the figure's point list in step.
    static void setNodePoint(VectorMask *mask, int i, const QPointF &point);
    // Inserts a node at i (0..count), point list in step.
    static void insertNode(VectorMask *mask, int i, const VectorFigureNode &node);

    Area *slice() const { return m_slice; }
    int side() const { return m_side; }
    int maskIndex() const { return m_maskIndex; }
    int nodeIndex() const { return m_nodeIndex; }
    bool inputMap() const { return m_side == 1; }

    VectorMask *mask() const;
    // Write access to the node, or null when it is gone.
    VectorFigureNode *node() const;
    bool isValid() const { return node() != nullptr; }

    // The node's point and handles in map units (a corner's handles are its
    // point); false when the node is gone.
    bool mapPositions(QPointF *point, QPointF *handleIn, QPointF *handleOut) const;
    // Writes the node's point and handles given in map units, converted to
    // the mask's units; false when the node is gone. The caller invalidates
    // the slice's geometry.
    bool setMapPositions(const QPointF &point, const QPointF &handleIn, const QPointF &handleOut) const;

    bool operator==(const MaskNodeRef &o) const
    {
        return m_slice == o.m_slice && m_mask == o.m_mask && m_side == o.m_side && m_maskIndex == o.m_maskIndex
               && m_nodeIndex == o.m_nodeIndex;
    }

private:
    QPointer<Area> m_slice;
    QPointer<VectorMask> m_mask; // the mask at m_maskIndex when the record was made
    int m_side = 0;
    int m_maskIndex = -1;
    int m_nodeIndex = -1;
};
