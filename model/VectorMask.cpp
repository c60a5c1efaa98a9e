/*
 * Keeps a mask's outline and its coordinate flag in step. Changing the flag runs a callback that
 * converts the nodes between the slice's unit square and the map, then refreshes the polygon
 * points. Storing converts absolute nodes back to the unit square, and restoring relies on the
 * same callback to make them absolute again, so the nodes have to be read before the flag.
 */
#include "model/VectorMask.h"

#include "model/MapPrimitive.h"

VectorMask::VectorMask(MapPrimitive *owner, int side)
    : invert(QStringLiteral("Invert"), Parameter::TYPE_BOOL, true, false, [](const QVariant &) {})
    , edgeSmooth(QStringLiteral("Edge smooth"), Parameter::TYPE_DOUBLE, true, 0.0,
                 [](const QVariant &) {})
    , absoluteCoordinates(QStringLiteral("Absolute coordinates"), Parameter::TYPE_BOOL, true, false,
                          [](const QVariant &) {})
    , m_owner(owner)
    , m_side(quint8(side & 1))
{
    invert.setStartsGroup(true);
    invert.setGroupCaption(QStringLiteral("Mask properties"));
    absoluteCoordinates.setDefaultValue(false);
    connectAbsolute();
}

VectorMask::VectorMask(const VectorMask &other)
    : QObject()
    , VectorFigure(other)
    , invert(QStringLiteral("Invert"), Parameter::TYPE_BOOL, true, false, [](const QVariant &) {})
    , edgeSmooth(QStringLiteral("Edge smooth"), Parameter::TYPE_DOUBLE, true, 0.0,
                 [](const QVariant &) {})
    , absoluteCoordinates(QStringLiteral("Absolute coordinates"), Parameter::TYPE_BOOL, true, false,
                          [](const QVariant &) {})
    , m_owner(other.m_owner)
    , m_side(other.m_side)
{
    invert.copyFrom(&other.invert);
    edgeSmooth.copyFrom(&other.edgeSmooth);
    absoluteCoordinates.copyFrom(&other.absoluteCoordinates);
    // Connected only after the values are copied: the copied nodes already are in the coordinates
    // the flag names and must not be converted again. The callback captures this, so each mask
    // needs its own.
    connectAbsolute();
}

VectorMask::~VectorMask() = default;

void VectorMask::connectAbsolute()
{
    // The parameter's own callback, not a signal connection: it runs at the
    // same moments (never while the parameter's signals are blocked), and a
    // project of many slices builds thousands of masks.
    absoluteCoordinates.setOnChange([this](const QVariant &) { onAbsoluteCoordinatesChanged(); });
}

void VectorMask::convertNodes(QVector<VectorFigureNode> &nodes,
                              const std::function<QPointF(QPointF)> &convert)
{
    for (VectorFigureNode &n : nodes) {
        // A corner's handles may be left over from an earlier type; they are put on its point so
        // that they move with it.
        if (n.type == VectorFigureNode::Corner) {
            n.handleIn = n.point;
            n.handleOut = n.point;
        }
        const QPointF moved = convert(n.point);
        // Handles are shifted, not converted: a point going from (0.5, 0.5) to (100, 50) takes a
        // handle at (0.6, 0.5) to (100.1, 50).
        const QPointF offset = moved - n.point;
        n.point = moved;
        n.handleIn += offset;
        n.handleOut += offset;
    }
}

// Expects the nodes in the coordinates of the flag's previous value. Without an owner there is
// nothing to convert with, and they stay as they are.
void VectorMask::onAbsoluteCoordinatesChanged()
{
    if (!m_owner)
        return;
    MapPrimitive *owner = m_owner;
    const bool inputMap = isInputSide();
    if (absoluteCoordinates.toBool())
        convertNodes(nodes, [owner, inputMap](QPointF p) { return owner->mapFromUnitSquare(p, inputMap); });
    else
        convertNodes(nodes, [owner, inputMap](QPointF p) { return owner->fromAreaOnMap(p, inputMap); });
    for (int i = 0; i < nodes.size(); ++i)
        (*this)[i] = nodes[i].point;
}

void VectorMask::store(QDataStream &stream) const
{
    if (absoluteCoordinates.toBool() && m_owner) {
        // Converting a copy leaves the live mask untouched. Its polygon points go stale, which
        // does no harm because writeNodes reads only the nodes.
        VectorFigure relative = *this;
        MapPrimitive *owner = m_owner;
        const bool inputMap = isInputSide();
        convertNodes(relative.nodes,
                     [owner, inputMap](QPointF p) { return owner->fromAreaOnMap(p, inputMap); });
        relative.writeNodes(stream);
    } else {
        writeNodes(stream);
    }
    invert.save(stream);
    absoluteCoordinates.save(stream);
}

// The owner must be set beforehand, or a flag loaded as on leaves the nodes relative. Reading
// follows the order of store: nodes, "Invert", then the third parameter.
void VectorMask::restore(QDataStream &stream, quint32 version)
{
    readNodes(stream);
    invert.load(stream);
    // The nodes just read are slice-relative whatever the mask held before;
    // loading "on" converts them, so start from "off" without converting.
    absoluteCoordinates.setValueQuiet(false);
    // Older records have no coordinate flag, so it stays off and their nodes remain relative to
    // the slice.
    if (version <= lastVersionWithEdgeSmooth)
        edgeSmooth.load(stream);
    else
        absoluteCoordinates.load(stream);
}

void VectorMask::polygoniseMask(PolygonRecord &out, int steps)
{
    polygonise(out, steps, invert.toBool(), true);
}
