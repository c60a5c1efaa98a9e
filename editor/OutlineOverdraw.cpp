/*
 * Finds outline segments that a later outline in the same list repeats, so that the earlier copy
 * need not be drawn. update() compares the new outlines with the stored ones, and on a difference
 * asks hiddenSegments() for flags and turns them into end point pairs. visibleSegments() then
 * serves those pairs, but only for an outline that still matches the stored one. The on/off switch
 * is shared by all instances and takes effect in update().
 */
#include "editor/OutlineOverdraw.h"

#include <cstring>
#include <functional>
#include <unordered_map>
#include <utility>

namespace {

bool overdrawEnabled = true;

// A segment with its end points in a fixed order, so that both directions
// give the same key.
struct SegmentKey
{
    double x1;
    double y1;
    double x2;
    double y2;
    bool operator==(const SegmentKey &o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

SegmentKey keyOf(const QPointF &a, const QPointF &b)
{
    // + 0.0 makes -0.0 into 0.0: equal coordinates, equal bits for the hash.
    const double ax = a.x() + 0.0;
    const double ay = a.y() + 0.0;
    const double bx = b.x() + 0.0;
    const double by = b.y() + 0.0;
    // Smaller x first, then smaller y: (4,0)-(0,0) and (0,0)-(4,0) both give the key 0, 0, 4, 0.
    if (ax < bx || (ax == bx && ay <= by))
        return SegmentKey{ax, ay, bx, by};
    return SegmentKey{bx, by, ax, ay};
}

struct SegmentHash
{
    size_t operator()(const SegmentKey &k) const
    {
        const std::hash<double> h;
        size_t seed = h(k.x1);
        for (double v : {k.y1, k.x2, k.y2})
            seed ^= h(v) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
        return seed;
    }
};

bool samePoints(const QPolygonF &a, const QPolygonF &b)
{
    // Sizes must match before memcmp reads a.size() points from both. Equal pointers mean shared
    // data and skip the byte compare. Bytes are stricter than ==: 0.0 against -0.0 counts as a
    // change, which costs only a recomputation.
    return a.size() == b.size() &&
           (a.constData() == b.constData() ||
            std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(QPointF)) == 0);
}

} // namespace

void OutlineOverdraw::setEnabled(bool enabled)
{
    overdrawEnabled = enabled;
}

bool OutlineOverdraw::enabled()
{
    return overdrawEnabled;
}

QVector<QVector<bool>> OutlineOverdraw::hiddenSegments(const QVector<QPolygonF> &outlines)
{
    // The last outline that holds each segment.
    std::unordered_map<SegmentKey, int, SegmentHash> last;
    int segments = 0;
    for (const QPolygonF &o : outlines)
        segments += o.size();
    last.reserve(size_t(segments));
    // Ascending order matters: each assignment overwrites the earlier index, so the highest one
    // remains.
    for (int i = 0; i < outlines.size(); ++i) {
        const QPolygonF &o = outlines.at(i);
        for (int k = 0; k < o.size(); ++k)
            last[keyOf(o.at(k), o.at((k + 1) % o.size()))] = i;
    }
    QVector<QVector<bool>> hidden(outlines.size());
    for (int i = 0; i < outlines.size(); ++i) {
        const QPolygonF &o = outlines.at(i);
        hidden[i].resize(o.size());
        for (int k = 0; k < o.size(); ++k) {
            // A coordinate that is not a number equals nothing, not even
            // itself: such a segment is never found, never hidden.
            const auto found = last.find(keyOf(o.at(k), o.at((k + 1) % o.size())));
            // Strictly greater, so a segment that occurs twice within one outline does not hide
            // itself. If outlines 0 and 2 share an edge, it is hidden in 0 and kept in 2.
            hidden[i][k] = found != last.end() && found->second > i;
        }
    }
    return hidden;
}

void OutlineOverdraw::update(const QVector<QPolygonF> &outlines)
{
    if (!overdrawEnabled) {
        // With nothing stored, visibleSegments() returns null for every index, and switching on
        // again starts from a full comparison.
        clear();
        return;
    }
    bool same = outlines.size() == m_outlines.size();
    for (int i = 0; same && i < outlines.size(); ++i)
        same = samePoints(outlines.at(i), m_outlines.at(i));
    if (same)
        return;
    m_outlines = outlines;
    const QVector<QVector<bool>> hidden = hiddenSegments(outlines);
    m_visible.resize(outlines.size());
    // Resizes as well as resets, keeping one flag per stored outline; visibleSegments() relies on
    // that after checking the index against m_outlines.
    m_partial.fill(false, outlines.size());
    m_hiddenCount = 0;
    for (int i = 0; i < outlines.size(); ++i) {
        const QPolygonF &o = outlines.at(i);
        QVector<QPointF> &visible = m_visible[i];
        visible.clear();
        if (!hidden.at(i).contains(true))
            continue;
        m_partial[i] = true;
        for (int k = 0; k < o.size(); ++k) {
            if (!hidden.at(i).at(k))
                visible << o.at(k) << o.at((k + 1) % o.size());
            else
                ++m_hiddenCount;
        }
    }
}

void OutlineOverdraw::clear()
{
    m_outlines.clear();
    m_visible.clear();
    m_partial.clear();
    m_hiddenCount = 0;
}

const QVector<QPointF> *OutlineOverdraw::visibleSegments(int index, const QPolygonF &outline) const
{
    if (index < 0 || index >= m_outlines.size() || !m_partial.at(index) ||
        !samePoints(outline, m_outlines.at(index)))
        return nullptr;
    // May be an empty list when every segment is hidden, unlike null. The pointer refers to a
    // member that the next update() or clear() can change.
    return &m_visible.at(index);
}
