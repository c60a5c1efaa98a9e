/*
 * Edits, flattens and stores outlines made of corner and curved nodes. The node list leads and the
 * inherited polygon mirrors its points, so methods that add, replace or clear nodes change both.
 * Flattening runs from polygonise through segmentPoints, which also records the step count in the
 * node that starts the segment. Storing writes a count and one length-prefixed record per node,
 * and reading rebuilds both lists through appendNode.
 */
#include "model/VectorFigure.h"

#include "model/BezierBasis.h"
#include "model/RecordIO.h"

#include <QLineF>
#include <QtEndian>

#include <cstring>
#include <limits>

namespace {

// A corner can still hold handles from an earlier type, so its point stands in for them. That lets
// a corner share a cubic segment with a curved node.
QPointF handleOutOf(const VectorFigureNode &n)
{
    return n.type != VectorFigureNode::Corner ? n.handleOut : n.point;
}

QPointF handleInOf(const VectorFigureNode &n)
{
    return n.type != VectorFigureNode::Corner ? n.handleIn : n.point;
}

// The C++ remainder keeps the sign of i, hence the second step: for -1 of 4 it gives -1, then 3.
// The count must not be zero.
int wrap(int i, int count)
{
    return ((i % count) + count) % count;
}

} // namespace

VectorFigureNode &VectorFigure::nodeWrapped(int i)
{
    return nodes[wrap(i, nodes.size())];
}

// Replaces an existing node. Unlike nodeWrapped, i is not wrapped and must already be a valid
// index.
void VectorFigure::setNode(int i, const VectorFigureNode &node)
{
    (*this)[i] = node.point;
    nodes[i] = node;
}

void VectorFigure::appendNode(const VectorFigureNode &node)
{
    append(node.point);
    nodes.append(node);
}

void VectorFigure::clearNodes()
{
    clear();
    nodes.clear();
}

QPolygonF VectorFigure::segmentPoints(VectorFigureNode &a, const VectorFigureNode &b, int steps)
{
    // Between two corners the segment is straight and its ends suffice; the steps argument is
    // ignored and a.steps keeps its value.
    if (a.type == VectorFigureNode::Corner && b.type == VectorFigureNode::Corner)
        return QPolygonF(QVector<QPointF>{a.point, b.point});
    if (steps == -1) {
        // The straight distance between the nodes sets the count, not the length of the curve: 0.5
        // gives about 31 steps and 1.0 about 56.
        const float length = float(QLineF(a.point, b.point).length());
        steps = int(length / 0.02f + 6.0f);
    }
    steps = qBound(0, steps, BezierBasis::maxSteps);
    a.steps = steps;
    const QPointF p[4] = {a.point, handleOutOf(a), handleInOf(b), b.point};
    QPolygonF points;
    points.reserve(steps + 1);
    for (int d = 0; d <= steps; ++d) {
        QPointF sum(0.0, 0.0);
        for (int j = 0; j < 4; ++j)
            sum += BezierBasis::weight(j, d, steps) * p[j];
        points.append(sum);
    }
    return points;
}

// Every output point carries the index of its node, or -1 when it lies between nodes. Each segment
// leaves out its start, which is already there as the previous end. Two Bezier nodes at 4 steps,
// closed, give 1 + 4 + 3 = 8 points.
void VectorFigure::polygonise(PolygonRecord &out, int steps, bool inverted, bool closed)
{
    out = PolygonRecord();
    out.inverted = inverted ? 1 : 0;
    if (nodes.isEmpty())
        return;
    auto add = [&out](QPointF p, int nodeIndex) {
        out.polygon.append(p);
        out.pointFlags.append(0);
        out.nodeIndices.append(nodeIndex);
    };
    add(nodes[0].point, 0);
    auto addSegment = [&](int from, int to, bool withEnd) {
        const QPolygonF seg = segmentPoints(nodes[from], nodes[to], steps);
        const int m = seg.size() - 1;
        for (int k = 1; k < m; ++k)
            add(seg[k], -1);
        if (withEnd && m >= 1)
            add(seg[m], to);
    };
    for (int i = 1; i < nodes.size(); ++i)
        addSegment(i - 1, i, true);
    // The closing segment drops its end as well, because that is node 0, which already opens the
    // polygon.
    if (closed)
        addSegment(nodes.size() - 1, 0, false);
}

// A curved node receives its handles here, and the neighbours' facing handles are shortened so
// that both halves follow the old curve. A corner node is inserted with the neighbours left as
// they are.
void VectorFigure::splitSegment(int index, VectorFigureNode &node, double t)
{
    const int count = nodes.size();
    if (count == 0 || index < 0 || index >= count)
        return;
    VectorFigureNode &a = nodes[index];
    VectorFigureNode &b = nodes[wrap(index + 1, count)];
    if (node.type == VectorFigureNode::Bezier || node.type == VectorFigureNode::Smooth) {
        const QPointF p0 = a.point, p1 = handleOutOf(a), p2 = handleInOf(b), p3 = b.point;
        // With control values 0, 0.2, 0.8, 1 and t = 0.5, q0, q1 and q2 are 0.1, 0.5 and 0.9, and
        // the new node's handles become 0.3 and 0.7.
        const QPointF q0 = p0 + (p1 - p0) * t;
        const QPointF q1 = p1 + (p2 - p1) * t;
        const QPointF q2 = p2 + (p3 - p2) * t;
        a.handleOut = q0;
        b.handleIn = q2;
        node.handleIn = q0 + (q1 - q0) * t;
        node.handleOut = q1 + (q2 - q1) * t;
    }
    // The references a and b point into nodes, so they must be written before this insertion,
    // which may move the storage. Splitting the last segment puts the node at the end.
    nodes.insert(index + 1, node);
    insert(index + 1, node.point);
}

// Handles are built from the neighbours only when a corner becomes curved. Going from Smooth to
// Bezier keeps them, and turning into a corner leaves them stored but unused.
void VectorFigure::setNodeType(int index, int type)
{
    const int count = nodes.size();
    if (count == 0)
        return;
    VectorFigureNode &n = nodeWrapped(index);
    const QPointF prev = nodeWrapped(index - 1).point;
    const QPointF next = nodeWrapped(index + 1).point;
    if (n.type == VectorFigureNode::Corner && type == VectorFigureNode::Bezier) {
        n.handleIn = n.point + (prev - n.point) * 0.33;
        n.handleOut = n.point + (next - n.point) * 0.33;
    } else if (type == VectorFigureNode::Smooth) {
        QLineF l1, l2;
        if (n.type != VectorFigureNode::Corner) {
            l1 = QLineF(n.point, n.handleIn);
            l2 = QLineF(n.point, n.handleOut);
        } else {
            l1 = QLineF(n.point, prev);
            l2 = QLineF(n.point, next);
            l1.setLength(l1.length() * 0.33);
            l2.setLength(l2.length() * 0.33);
        }
        // Turning the handles by x in opposite directions sets them 180 degrees apart and keeps
        // their lengths: at 90 degrees between them x is 45, and 90 + 2 * 45 = 180.
        const double x = (180.0 - l1.angleTo(l2)) * 0.5;
        l1.setAngle(l1.angle() - x);
        l2.setAngle(l2.angle() + x);
        n.handleIn = l1.p2();
        n.handleOut = l2.p2();
    }
    n.type = type;
}

void VectorFigure::writeNodes(QDataStream &out) const
{
    out << qint32(nodes.size());
    // Each node as a length-prefixed block (what writeBytes makes), in one write.
    const bool big = out.byteOrder() == QDataStream::BigEndian;
    for (const VectorFigureNode &n : nodes) {
        // Padding is ignored on reading and may hold anything, so it is cleared in a copy, which
        // leaves this const figure alone.
        VectorFigureNode clean = n;
        clean.padding0 = 0;
        clean.padding1 = 0;
        uchar block[4 + sizeof clean];
        // Only the length follows the stream's byte order; the node goes out as it lies in memory.
        big ? qToBigEndian(quint32(sizeof clean), block) : qToLittleEndian(quint32(sizeof clean), block);
        std::memcpy(block + 4, &clean, sizeof clean);
        if (out.writeRawData(reinterpret_cast<const char *>(block), int(sizeof block)) != int(sizeof block)
            && out.status() == QDataStream::Ok)
            out.setStatus(QDataStream::WriteFailed);
    }
}

// Replaces the nodes held before. After a read error the nodes already read stay in the figure,
// and the stream's status tells the caller.
void VectorFigure::readNodes(QDataStream &in)
{
    clearNodes();
    qint32 count = 0;
    in >> count;
    // Every node is a length-prefixed block. The length is checked before
    // anything is read, so a damaged length costs nothing but the record; a
    // block of another size (a newer node layout) is stepped over whole.
    constexpr qint64 blockBytes = 4 + qint64(sizeof(VectorFigureNode));
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        // A node of the usual size in a buffer is taken from where it lies.
        if (const uchar *block = RecordIO::bytesInPlace(in, blockBytes)) {
            const quint32 stored = in.byteOrder() == QDataStream::BigEndian ? qFromBigEndian<quint32>(block)
                                                                              : qFromLittleEndian<quint32>(block);
            if (stored == sizeof(VectorFigureNode)) {
                if (i == 0) {
                    // The stored count is capped by the whole 68-byte blocks left in the device,
                    // so a damaged count cannot force a huge reservation: 1000 nodes claimed with
                    // 680 bytes left reserves 10.
                    const int expected = int(qMin<qint64>(count, in.device()->bytesAvailable() / blockBytes));
                    reserve(expected);
                    nodes.reserve(expected);
                }
                VectorFigureNode n;
                std::memcpy(static_cast<void *>(&n), block + 4, sizeof n);
                RecordIO::skipInPlace(in, blockBytes);
                if (in.status() != QDataStream::Ok)
                    break;
                appendNode(n);
                continue;
            }
        }
        // Nothing was consumed if control gets here, so the length is read afresh through the
        // stream.
        quint32 length = 0;
        in >> length;
        if (in.status() != QDataStream::Ok || length == 0xFFFFFFFFu)
            continue; // a null block holds no node
        if (length == sizeof(VectorFigureNode)) {
            VectorFigureNode n;
            if (in.readRawData(reinterpret_cast<char *>(&n), int(sizeof n)) != int(sizeof n)) {
                in.setStatus(QDataStream::ReadPastEnd);
                break;
            }
            appendNode(n);
        } else if (length > quint32(std::numeric_limits<int>::max())
                   || in.skipRawData(int(length)) != int(length)) {
            in.setStatus(QDataStream::ReadPastEnd);
            break;
        }
    }
}
