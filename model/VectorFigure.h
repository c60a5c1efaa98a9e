#pragma once

#include "model/PolygonRecord.h"

#include <QDataStream>
#include <QPointF>
#include <QPolygonF>
#include <QVector>

#include <cstddef>
#include <cstdint>

// One node of a closed outline: a point with an optional pair of bezier
// handles. Also the stored form of a node (64 bytes, little-endian; the padding
// is written as zero and ignored on reading).
#pragma pack(push, 1)
struct VectorFigureNode
{
    enum Type : std::int32_t { Corner = 0, Bezier = 1, Smooth = 2 };

    QPointF point{0.0, 0.0};
    std::int32_t type = Corner;
    std::int32_t padding0 = 0;
    QPointF handleIn{0.0, 0.0};  // control point of the segment ending here
    QPointF handleOut{0.0, 0.0}; // control point of the segment starting here
    std::int32_t steps = 1;      // steps of the last polygonisation of the outgoing segment
    std::int32_t padding1 = 0;
};
#pragma pack(pop)

static_assert(sizeof(QPointF) == 16, "QPointF is two doubles");
static_assert(sizeof(VectorFigureNode) == 64, "a node record is 64 bytes");
static_assert(offsetof(VectorFigureNode, type) == 16);
static_assert(offsetof(VectorFigureNode, handleIn) == 24);
static_assert(offsetof(VectorFigureNode, handleOut) == 40);
static_assert(offsetof(VectorFigureNode, steps) == 56);

// A closed outline of nodes. The polygon holds the node points in node order
// and always has as many points as there are nodes.
class VectorFigure : public QPolygonF
{
public:
    QVector<VectorFigureNode> nodes;

    VectorFigureNode &nodeWrapped(int i);
    void setNode(int i, const VectorFigureNode &node);
    void appendNode(const VectorFigureNode &node);
    void clearNodes();

    // Inserts node behind node `index` on the segment to the next node (wrapping),
    // splitting a curved segment at t with de Casteljau. The caller places the
    // node's point on the curve.
    void splitSegment(int index, VectorFigureNode &node, double t);
    void setNodeType(int index, int type);

    void polygonise(PolygonRecord &out, int steps, bool inverted, bool closed);
    // steps -1 picks a count from the segment's length; at most 64.
    static QPolygonF segmentPoints(VectorFigureNode &a, const VectorFigureNode &b, int steps);

    void writeNodes(QDataStream &out) const;
    // A node block of a length other than 64 is skipped.
    void readNodes(QDataStream &in);
};
