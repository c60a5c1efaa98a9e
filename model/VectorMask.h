#pragma once

#include "model/Parameter.h"
#include "model/PartIdentity.h"
#include "model/VectorFigure.h"

#include <QObject>

class MapPrimitive;

// A bezier outline that cuts a region out of a slice (or, inverted, keeps only
// that region) on one of its two maps. Its nodes are in the slice's unit square
// unless "Absolute coordinates" is on; then they are in the map's own
// coordinates, so the mask stays put when the slice's corners move.
class VectorMask : public QObject, public VectorFigure
{
    Q_OBJECT
public:
    enum Side { OutputSide = 0, InputSide = 1 };
    // Records of this version and older hold "Edge smooth" in the third place.
    static constexpr quint32 lastVersionWithEdgeSmooth = 0x20200;

    VectorMask(MapPrimitive *owner, int side);
    VectorMask(const VectorMask &other);
    ~VectorMask() override;

    Parameter invert;
    Parameter edgeSmooth;
    Parameter absoluteCoordinates;

    // The mask's identity (model/PartIdentity.h): a copy is another mask,
    // with an identity of its own; an undo gives the rebuilt mask the one it
    // had.
    quint64 identity() const { return m_identity; }
    void setIdentity(quint64 identity) { m_identity = identity; }

    MapPrimitive *owner() const { return m_owner; }
    void setOwner(MapPrimitive *owner) { m_owner = owner; }
    int side() const { return m_side; }
    bool isInputSide() const { return m_side == InputSide; }

    // The figure is always stored slice-relative.
    void store(QDataStream &stream) const;
    void restore(QDataStream &stream, quint32 version);

    // The outline as the slice draws it: closed, inverted when "Invert" is on.
    void polygoniseMask(PolygonRecord &out, int steps);

private:
    void onAbsoluteCoordinatesChanged();
    void connectAbsolute();
    // Moves every node by its point's conversion; handles follow the point.
    static void convertNodes(QVector<VectorFigureNode> &nodes,
                             const std::function<QPointF(QPointF)> &convert);

    MapPrimitive *m_owner; // not owned
    quint8 m_side;
    quint64 m_identity = PartIdentity::next();
};
