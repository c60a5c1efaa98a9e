#include "model/QTessellator.h"

#include "model/ActiveEdgeList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Products of two fixed-point coordinates need 64 bits, and the line terms
// combine such products with a third coordinate, so in general they are
// formed in 128 bits. A polygon whose coordinates all stay within
// narrowLimit keeps every term below 2^61 and uses 64-bit arithmetic, which
// gives the same exact results several times faster.
using Wide = __int128;
constexpr int narrowLimit = 1 << 19;

int toFixed(float value)
{
    if (std::isnan(value))
        return 0;
    const float scaled = value * 32.0f;
    const float limit = float(QTessellator::maxFixedCoordinate);
    if (scaled >= limit)
        return QTessellator::maxFixedCoordinate;
    if (scaled <= -limit)
        return -QTessellator::maxFixedCoordinate;
    return int(scaled); // truncates toward zero
}

// (num / den) rounded to the nearest integer, halves away from zero.
template <typename W>
W roundedDiv(W num, W den)
{
    const W half = (den < 0 ? -den : den) / 2;
    return (num >= 0 ? num + half : num - half) / den;
}

// value < roundedDiv(num, den), without the division (den != 0).
template <typename W>
bool lessThanRoundedDiv(W value, W num, W den)
{
    const W half = (den < 0 ? -den : den) / 2;
    W shifted = num >= 0 ? num + half : num - half;
    if (den < 0) {
        shifted = -shifted;
        den = -den;
    }
    // The quotient truncates toward zero: it is floor for a non-negative
    // numerator and ceil for a negative one.
    if (shifted >= 0)
        return (value + 1) * den <= shifted;
    return value * den < shifted;
}

template <typename W>
int clampToInt(W value)
{
    if (value > W(INT_MAX))
        return INT_MAX;
    if (value < W(INT_MIN))
        return INT_MIN;
    return int(value);
}

// Sorts indices by their keys, ties in index order: a stable LSD radix sort
// over 11-bit digits, skipping the digits in which no two keys differ.
void radixSortByKey(std::vector<quint64> &keys, std::vector<int> &order, std::vector<quint64> &keyScratch,
                    std::vector<int> &orderScratch, std::vector<quint32> &count)
{
    const size_t n = keys.size();
    quint64 differing = 0;
    for (size_t i = 1; i < n; ++i)
        differing |= keys[i] ^ keys[0];
    order.resize(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = int(i);
    keyScratch.resize(n);
    orderScratch.resize(n);
    constexpr int digitBits = 11;
    constexpr quint64 digitMask = (1u << digitBits) - 1;
    count.resize(size_t(1) << digitBits);
    for (int shift = 0; shift < 64; shift += digitBits) {
        if (((differing >> shift) & digitMask) == 0)
            continue;
        std::fill(count.begin(), count.end(), 0);
        for (size_t i = 0; i < n; ++i)
            ++count[(keys[i] >> shift) & digitMask];
        quint32 sum = 0;
        for (quint32 &c : count) {
            const quint32 here = c;
            c = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i) {
            const quint32 to = count[(keys[i] >> shift) & digitMask]++;
            keyScratch[to] = keys[i];
            orderScratch[to] = order[i];
        }
        keys.swap(keyScratch);
        order.swap(orderScratch);
    }
}

} // namespace

class QTessellator::Private
{
public:
    // An active edge. The active edges form one ordered sequence, left to
    // right on the scanline (order, below), by record: the edge's index in
    // edgeTable.
    struct Edge {
        int edge = 0;   // polygon position of the edge's first vertex
        int top = 0;    // vertex index of the end with the smaller y
        int bottom = 0; // vertex index of the other end
        int yLeft = 0;  // trapezoids left of the edge are emitted down to here
        int yRight = 0; // the same on its right
        int winding = 0;
        bool mark = false;
        bool free = true;
        bool intersectLeft = false;
        bool intersectRight = false;
        int stamp = -1; // scanline on which the flags above were last valid
        int born = -1;  // scanline that made the edge active
        int erasedBy = -1; // change that took it out on this scanline
    };

    // Coordinates of an edge's top and bottom vertex, by record, apart from
    // the edge records: the comparisons of the searches read only these 16
    // bytes per edge.
    struct Segment {
        int topX;
        int topY;
        int bottomX;
        int bottomY;
        double slope; // dx / dy, for the floating-point filter of isLeft
    };

    // Line through an edge: a x + b y + c = 0.
    template <typename W>
    struct Line {
        W a;
        W b;
        W c;
    };

    struct Link {
        int next = -1;
        int prev = -1;
    };

    // Changes made to the active order on one scanline, so that the order
    // above the scanline can be restored for emission and the new one rebuilt.
    struct Change {
        enum Kind { Insert, Erase, Reorder } kind;
        int position;
        int record;     // Insert, Erase
        int listStart;  // Reorder: old records then new records in changeRecords
        int listCount;
    };

    explicit Private(QTessellator *owner) : q(owner) { vertices.reserve(128); }

    void run(const float *points, int count);

    int nextIndex(int i) const { return i + 1 == int(vertices.size()) ? 0 : i + 1; }
    int prevIndex(int i) const { return i == 0 ? int(vertices.size()) - 1 : i - 1; }

    void buildVertices(const float *points, int n);
    void sortVertices();
    void cancelCoincidingEdges();
    void processScanline();
    void processIntersections();
    void removeEdge(int edgeNumber);
    int insertEdge(int edgeNumber, int sibling);
    void markHorizontal(int vertexIndex);
    void findIntersections();
    template <typename W>
    void testIntersection(int leftRecord, int rightRecord);
    void addIntersection(int atY, int e1, int e2);
    void emitTrapezoids();
    int oldPositionOf(int record) const;
    int oldRecordAt(int position) const;
    int oldWindingThrough(int position) const;
    void emitTrapezoid(int top, int bottom, const Edge &left, const Edge &right);

    template <typename W>
    static Line<W> lineOf(const Segment &e);
    qint64 xAt(int record, int atY) const;
    template <typename W>
    bool isLeftIn(int a, int b, int atY) const;
    // Whether record a lies left of record b just below atY.
    bool isLeft(int a, int b, int atY) const
    {
        if (!narrow || atY < -narrowLimit - 2 || atY > narrowLimit + 2)
            return isLeftIn<Wide>(a, b, atY);
        // isLeft compares the lines' x half a scanline below atY (where
        // their rounded crossing puts the switch). Within the 64-bit limit
        // that x is known in doubles to within 2^-11 units, so any clearly
        // non-zero difference decides; the exact test takes the rest.
        const Segment &sa = segments[size_t(a)];
        const Segment &sb = segments[size_t(b)];
        const double t = atY + 0.5;
        const double difference =
            (sa.topX + sa.slope * (t - sa.topY)) - (sb.topX + sb.slope * (t - sb.topY));
        if (difference < -filterMargin)
            return true;
        if (difference > filterMargin)
            return false;
        return isLeftIn<qint64>(a, b, atY);
    }
    static constexpr double filterMargin = 1.0 / 64;
    int positionOfX(qint64 x) const;

    // Flags of an edge are cleared lazily: the first flag set on a scanline
    // resets the others and lists the edge as touched.
    Edge &touch(int record);
    bool marked(int record) const
    {
        return edgeTable[record].stamp == line && edgeTable[record].mark;
    }

    int activeCount() const { return order.count(); }
    using Place = ActiveEdgeList::Place;
    Place placeNextTo(int sibling, int record, int atY) const;
    void undoChanges();
    void redoChanges();

    QTessellator *q;
    bool winding = false;
    bool narrow = false; // every coordinate within narrowLimit: 64-bit arithmetic

    std::vector<Vertex> vertices; // polygon order
    std::vector<int> sorted;      // vertex indices by y, x, position
    std::vector<quint64> sortKeys;
    std::vector<quint64> sortKeyScratch;
    std::vector<int> sortScratch;
    std::vector<quint32> sortCounts;

    std::vector<Edge> edgeTable;
    std::vector<Segment> segments; // by record
    std::vector<int> freeRecords;
    std::vector<int> recordOfEdge; // edge number -> active record, or -1
    std::vector<int> freedThisLine;
    std::vector<int> touched;
    std::vector<Change> changes;
    std::vector<int> changeRecords;
    std::vector<int> scratch;
    std::vector<int> gapList;
    std::vector<std::pair<int, int>> markedPlaces; // old position, record
    std::vector<int> testedOn; // record -> scanline its right-hand pair was tested on
    std::vector<std::pair<int, qint64>> found; // active position, x at y
    std::map<std::pair<int, int>, Link> intersections; // (y, edge number)

    ActiveEdgeList order; // the active edges, left to right

    bool restoredOrder = false;
    // Whether the active order is known to be the order of the edges half a
    // scanline below (the order isLeft compares with, crossings rounded to
    // scanlines), so that a new edge's place can be checked against its
    // neighbours instead of searched: true until two active edges are found
    // to meet, except on a scanline where a removal made neighbours of two
    // edges in the wrong order (removedPairs, checked when needed).
    bool crossingSeen = false;
    int orderChecked = 0; // 0 not yet on this scanline, 1 consistent, -1 not
    std::vector<std::pair<int, int>> removedPairs;
    bool orderConsistent();
    int line = 0;
    int y = 0;
    int currentVertex = 0;
};

QTessellator::Private::Edge &QTessellator::Private::touch(int record)
{
    Edge &e = edgeTable[record];
    if (e.stamp != line) {
        e.stamp = line;
        e.mark = false;
        e.intersectLeft = false;
        e.intersectRight = false;
        touched.push_back(record);
    }
    return e;
}

void QTessellator::Private::undoChanges()
{
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        switch (it->kind) {
        case Change::Insert:
            order.erase(it->record);
            break;
        case Change::Erase:
            order.insertAt(it->position, it->record, edgeTable[size_t(it->record)].winding);
            break;
        case Change::Reorder:
            order.replaceRange(it->position, changeRecords.data() + it->listStart, it->listCount);
            break;
        }
    }
}

void QTessellator::Private::redoChanges()
{
    for (const Change &c : changes) {
        switch (c.kind) {
        case Change::Insert:
            order.insertAt(c.position, c.record, edgeTable[size_t(c.record)].winding);
            break;
        case Change::Erase:
            order.erase(c.record);
            break;
        case Change::Reorder:
            order.replaceRange(c.position, changeRecords.data() + c.listStart + c.listCount, c.listCount);
            break;
        }
    }
}


template <typename W>
QTessellator::Private::Line<W> QTessellator::Private::lineOf(const Segment &e)
{
    return {W(e.bottomY) - e.topY, W(e.topX) - e.bottomX, W(e.bottomX) * e.topY - W(e.topX) * e.bottomY};
}

qint64 QTessellator::Private::xAt(int record, int atY) const
{
    const Segment &e = segments[size_t(record)];
    if (atY == e.topY)
        return e.topX;
    if (atY == e.bottomY)
        return e.bottomX;
    if (narrow && atY >= -narrowLimit && atY <= narrowLimit)
        return e.topX + (qint64(e.bottomX) - e.topX) * (qint64(atY) - e.topY) / (qint64(e.bottomY) - e.topY);
    const Wide dx = Wide(e.bottomX) - e.topX;
    return qint64(e.topX + dx * (Wide(atY) - e.topY) / (Wide(e.bottomY) - e.topY));
}

template <typename W>
bool QTessellator::Private::isLeftIn(int a, int b, int atY) const
{
    const Segment &ea = segments[size_t(a)];
    const Segment &eb = segments[size_t(b)];
    const Line<W> l1 = lineOf<W>(ea);
    const Line<W> l2 = lineOf<W>(eb);
    const W det = l1.a * l2.b - l2.a * l1.b;
    if (det == 0) {
        const W s = l2.a * ea.topX + l2.b * ea.topY + l2.c;
        if (s != 0)
            return s < 0;
        return edgeTable[size_t(a)].edge < edgeTable[size_t(b)].edge;
    }
    const W num = l2.a * l1.c - l1.a * l2.c;
    return lessThanRoundedDiv<W>(atY, num, det) != (det < 0);
}

// Number of active edges whose x at the scanline is at most x.
int QTessellator::Private::positionOfX(qint64 x) const
{
    if (activeCount() < 2)
        return 0;
    return order.positionOf(order.leadingPlace([this, x](int record) { return xAt(record, y) <= x; }));
}

void QTessellator::Private::buildVertices(const float *points, int n)
{
    vertices.clear();
    vertices.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        Vertex v;
        v.x = toFixed(points[3 * i]);
        v.y = toFixed(points[3 * i + 1]);
        v.w = points[3 * i + 2];
        if (!vertices.empty() && vertices.back().x == v.x && vertices.back().y == v.y)
            continue;
        vertices.push_back(v);
    }
    while (vertices.size() > 1 && vertices.back().x == vertices.front().x
           && vertices.back().y == vertices.front().y)
        vertices.pop_back();

    const int count = int(vertices.size());
    int extent = 0;
    for (int i = 0; i < count; ++i) {
        Vertex &v = vertices[size_t(i)];
        const int prevY = vertices[size_t(prevIndex(i))].y;
        const int nextY = vertices[size_t(nextIndex(i))].y;
        v.flags = prevY > v.y ? BeforeStarts : (prevY < v.y ? BeforeEnds : BeforeHorizontal);
        v.flags |= nextY > v.y ? AfterStarts : (nextY < v.y ? AfterEnds : AfterHorizontal);
        extent = std::max({extent, std::abs(v.x), std::abs(v.y)});
    }
    narrow = extent <= narrowLimit;
    sortVertices();
}

// Orders the vertices by y, then x, then polygon position.
void QTessellator::Private::sortVertices()
{
    const int count = int(vertices.size());
    if (count < 256) {
        sorted.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            sorted[size_t(i)] = i;
        std::sort(sorted.begin(), sorted.end(), [this](int a, int b) {
            const Vertex &va = vertices[size_t(a)];
            const Vertex &vb = vertices[size_t(b)];
            if (va.y != vb.y)
                return va.y < vb.y;
            if (va.x != vb.x)
                return va.x < vb.x;
            return a < b;
        });
        return;
    }
    // Radix sort by y alone (offset to be non-negative; stable, so ties
    // stay in polygon order), then order the runs of equal y by x and
    // position: runs are mostly short, and y alone needs about half the
    // digits of a key holding both.
    int minY = vertices[0].y;
    for (const Vertex &v : vertices)
        minY = std::min(minY, v.y);
    sortKeys.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        sortKeys[size_t(i)] = quint64(qint64(vertices[size_t(i)].y) - minY);
    radixSortByKey(sortKeys, sorted, sortKeyScratch, sortScratch, sortCounts);

    const auto byXThenPosition = [this](int a, int b) {
        const int xa = vertices[size_t(a)].x;
        const int xb = vertices[size_t(b)].x;
        return xa != xb ? xa < xb : a < b;
    };
    int *const order = sorted.data();
    const quint64 *const keys = sortKeys.data(); // sorted along with the order
    for (int start = 0; start < count;) {
        int end = start + 1;
        while (end < count && keys[end] == keys[start])
            ++end;
        if (end - start > 16) {
            std::sort(order + start, order + end, byXThenPosition);
        } else {
            for (int i = start + 1; i < end; ++i) {
                const int moving = order[i];
                int j = i;
                for (; j > start && byXThenPosition(moving, order[j - 1]); --j)
                    order[j] = order[j - 1];
                order[j] = moving;
            }
        }
        start = end;
    }
}

// Two polygon edges that join the same two points either cancel (odd-even, or
// opposite directions under the winding rule) or would only produce
// zero-width trapezoids; dropping them keeps the scanline smaller and avoids
// slivers along shared edges.
void QTessellator::Private::cancelCoincidingEdges()
{
    struct Candidate {
        int vertex;
        int other;
        bool before; // the edge from prev(vertex) to vertex
        bool used;
    };
    std::vector<Candidate> list;
    const int count = int(sorted.size());
    int runStart = 0;
    while (runStart < count) {
        const Vertex &head = vertices[sorted[runStart]];
        int runEnd = runStart + 1;
        while (runEnd < count && vertices[sorted[runEnd]].x == head.x
               && vertices[sorted[runEnd]].y == head.y)
            ++runEnd;

        if (runEnd == runStart + 1) {
            // A lone vertex: only its own two edges could cancel, when both
            // start here and end at the same point.
            const int v = sorted[size_t(runStart)];
            const int flags = vertices[size_t(v)].flags;
            const Vertex &before = vertices[size_t(prevIndex(v))];
            const Vertex &after = vertices[size_t(nextIndex(v))];
            if (!(flags & (BeforeStarts | BeforeHorizontal)) || !(flags & (AfterStarts | AfterHorizontal))
                || before.x != after.x || before.y != after.y) {
                runStart = runEnd;
                continue;
            }
        }

        list.clear();
        for (int i = runStart; i < runEnd; ++i) {
            const int v = sorted[i];
            const int flags = vertices[v].flags;
            if (flags & (BeforeStarts | BeforeHorizontal))
                list.push_back({v, prevIndex(v), true, false});
            if (flags & (AfterStarts | AfterHorizontal))
                list.push_back({v, nextIndex(v), false, false});
        }
        if (list.size() >= 2) {
            std::sort(list.begin(), list.end(), [this](const Candidate &a, const Candidate &b) {
                const Vertex &va = vertices[a.other];
                const Vertex &vb = vertices[b.other];
                if (va.y != vb.y)
                    return va.y < vb.y;
                return va.x < vb.x;
            });
            for (size_t j = 0; j < list.size(); ++j) {
                if (list[j].used)
                    continue;
                const Vertex &oj = vertices[list[j].other];
                for (size_t k = j + 1; k < list.size(); ++k) {
                    const Vertex &ok = vertices[list[k].other];
                    if (ok.x != oj.x || ok.y != oj.y)
                        break;
                    if (list[k].used)
                        continue;
                    if (winding && list[k].before == list[j].before)
                        continue;
                    for (const Candidate *c : {&list[j], &list[k]}) {
                        if (c->before) {
                            vertices[c->vertex].flags &= ~(BeforeStarts | BeforeHorizontal);
                            vertices[c->other].flags &= ~(AfterEnds | AfterHorizontal);
                        } else {
                            vertices[c->vertex].flags &= ~(AfterStarts | AfterHorizontal);
                            vertices[c->other].flags &= ~(BeforeEnds | BeforeHorizontal);
                        }
                    }
                    list[j].used = true;
                    list[k].used = true;
                    break;
                }
            }
        }
        runStart = runEnd;
    }
}

void QTessellator::Private::run(const float *points, int count)
{
    int n = count;
    if (count >= 2 && points[0] == points[3 * (count - 1)]
        && points[1] == points[3 * (count - 1) + 1])
        n = count - 1;
    buildVertices(points, n);
    if (vertices.size() < 3)
        return;
    cancelCoincidingEdges();

    // The table starts small and grows with the edges actually active at
    // once: the count of starting edges bounds them, but far from tightly, and
    // a table sized by it is mostly never touched.
    edgeTable.clear();
    edgeTable.reserve(33);
    segments.clear();
    testedOn.clear();
    freeRecords.clear();
    recordOfEdge.assign(vertices.size(), -1);
    freedThisLine.clear();
    touched.clear();
    intersections.clear();
    order.clear(winding);
    line = 0;
    crossingSeen = false;
    y = INT_MIN;
    currentVertex = 0;

    while (currentVertex < int(sorted.size()))
        processScanline();

    intersections.clear();
    if (edgeTable.capacity() > 33) {
        std::vector<Edge>().swap(edgeTable);
        std::vector<int>().swap(freeRecords);
    }
}

// One scanline. Only the edges next to something that happens on it are
// visited: flags are cleared lazily, intersections are tested for the pairs
// whose neighbourhood changed, and trapezoids are emitted next to marked
// edges. Emission works on the order above the scanline, so the changes made
// to the order are undone for it and made again after it.
void QTessellator::Private::processScanline()
{
    ++line;
    touched.clear();
    changes.clear();
    changeRecords.clear();
    removedPairs.clear();
    orderChecked = 0;

    y = vertices[sorted[currentVertex]].y;
    if (!intersections.empty() && intersections.begin()->first.first < y)
        y = intersections.begin()->first.first;

    processIntersections();

    for (int i = currentVertex; i < int(sorted.size()); ++i) {
        const int v = sorted[i];
        if (vertices[v].y > y)
            break;
        if (vertices[v].flags & BeforeEnds)
            removeEdge(prevIndex(v));
        if (vertices[v].flags & AfterEnds)
            removeEdge(v);
    }

    while (currentVertex < int(sorted.size())) {
        const int v = sorted[currentVertex];
        if (vertices[v].y > y)
            break;
        const int sibling = vertices[v].flags & BeforeStarts ? insertEdge(prevIndex(v), -1) : -1;
        if (vertices[v].flags & AfterStarts)
            insertEdge(v, sibling);
        if (vertices[v].flags & AfterHorizontal)
            markHorizontal(v);
        ++currentVertex;
    }

    findIntersections();

    emitTrapezoids();

    for (int r : freedThisLine)
        freeRecords.push_back(r);
    freedThisLine.clear();
}

void QTessellator::Private::processIntersections()
{
    while (!intersections.empty() && intersections.begin()->first.first == y) {
        const int start = intersections.begin()->first.second;
        found.clear();
        int e = start;
        // A ring never holds more entries than the map, which bounds the walk
        // even if a ring were ever left open.
        for (size_t guard = intersections.size() + 1; guard > 0; --guard) {
            auto it = intersections.find({y, e});
            if (it == intersections.end())
                break;
            const int next = it->second.next;
            intersections.erase(it);
            const int record = recordOfEdge[e];
            if (record >= 0)
                found.emplace_back(order.positionOf(record), xAt(record, y));
            if (next < 0 || next == start)
                break;
            e = next;
        }
        if (found.size() < 2)
            continue;

        int minPos = found.front().first;
        int maxPos = minPos;
        qint64 minX = found.front().second;
        qint64 maxX = minX;
        for (const auto &f : found) {
            minPos = std::min(minPos, f.first);
            maxPos = std::max(maxPos, f.first);
            minX = std::min(minX, f.second);
            maxX = std::max(maxX, f.second);
        }
        for (int r = order.predecessor(order.recordAt(minPos)); r >= 0 && xAt(r, y) >= minX;
             r = order.predecessor(r))
            --minPos;
        for (int r = order.successor(order.recordAt(maxPos)); r >= 0 && xAt(r, y) <= maxX;
             r = order.successor(r))
            ++maxPos;

        const int count = maxPos - minPos + 1;
        const int listStart = int(changeRecords.size());
        for (int i = 0, r = order.recordAt(minPos); i < count; ++i, r = order.successor(r))
            changeRecords.push_back(r);
        changeRecords.insert(changeRecords.end(), changeRecords.begin() + listStart,
                             changeRecords.begin() + listStart + count);
        int *range = changeRecords.data() + listStart + count;
        // Insertion sort: the range is short, and it stays in bounds even if
        // rounding made the order of three edges through one point cyclic.
        for (int i = 1; i < count; ++i) {
            const int key = range[i];
            int j = i - 1;
            while (j >= 0 && isLeft(key, range[j], y)) {
                range[j + 1] = range[j];
                --j;
            }
            range[j + 1] = key;
        }
        order.replaceRange(minPos, range, count);
        changes.push_back({Change::Reorder, minPos, -1, listStart, count});
        for (int i = 0; i < count; ++i) {
            Edge &edge = touch(changeRecords[listStart + count + i]);
            edge.mark = true;
            edge.intersectLeft = true;
            edge.intersectRight = true;
        }
    }
}

void QTessellator::Private::removeEdge(int edgeNumber)
{
    const int record = recordOfEdge[edgeNumber];
    if (record < 0)
        return;
    const int pos = order.positionOf(record);
    const int before = order.predecessor(record);
    const int after = order.successor(record);
    Edge &e = touch(record);
    e.mark = true;
    e.free = true;
    if (before >= 0)
        touch(before).intersectRight = true;
    if (after >= 0)
        touch(after).intersectLeft = true;
    if (before >= 0 && after >= 0)
        removedPairs.emplace_back(before, after);
    order.erase(record);
    e.erasedBy = int(changes.size());
    changes.push_back({Change::Erase, pos, record, 0, 0});
    recordOfEdge[edgeNumber] = -1;
    freedThisLine.push_back(record);
}

bool QTessellator::Private::orderConsistent()
{
    if (crossingSeen)
        return false;
    if (orderChecked == 0) {
        orderChecked = 1;
        for (const auto &pair : removedPairs) {
            if (!edgeTable[size_t(pair.first)].free && !edgeTable[size_t(pair.second)].free
                && !isLeft(pair.first, pair.second, y)) {
                orderChecked = -1;
                break;
            }
        }
    }
    return orderChecked > 0;
}

// Where record goes when sibling, an active edge from the same top vertex,
// is its neighbour in the order: checked against the edges on both sides,
// which settles the place whenever the order is consistent just below atY
// (the binary search would find the same one). index -1 when the check
// fails.
QTessellator::Private::Place QTessellator::Private::placeNextTo(int sibling, int record, int atY) const
{
    if (isLeft(sibling, record, atY)) {
        const int after = order.successor(sibling);
        if (after >= 0 && isLeft(after, record, atY))
            return {-1, 0};
        return order.placeAfter(sibling);
    }
    const int before = order.predecessor(sibling);
    if (before >= 0 && !isLeft(before, record, atY))
        return {-1, 0};
    return order.placeBefore(sibling);
}

// Makes polygon edge edgeNumber active and returns its record. sibling is
// the record of an edge inserted just before from the same top vertex, or -1.
int QTessellator::Private::insertEdge(int edgeNumber, int sibling)
{
    int record;
    if (!freeRecords.empty()) {
        record = freeRecords.back();
        freeRecords.pop_back();
    } else {
        record = int(edgeTable.size());
        edgeTable.emplace_back();
        segments.emplace_back();
        testedOn.push_back(-1);
    }
    Edge &e = edgeTable[record];
    const int v0 = edgeNumber;
    const int v1 = nextIndex(edgeNumber);
    e.edge = edgeNumber;
    if (vertices[v0].y < vertices[v1].y) {
        e.top = v0;
        e.bottom = v1;
        e.winding = 1;
    } else {
        e.top = v1;
        e.bottom = v0;
        e.winding = -1;
    }
    const int topY = vertices[size_t(e.top)].y;
    const int topX = vertices[size_t(e.top)].x;
    const int bottomX = vertices[size_t(e.bottom)].x;
    const int bottomY = vertices[size_t(e.bottom)].y;
    segments[size_t(record)] = {topX, topY, bottomX, bottomY,
                                (double(bottomX) - topX) / (double(bottomY) - topY)};
    e.yLeft = e.yRight = topY;
    e.free = false;
    e.born = line;
    // The new edge has new neighbours on both sides: test both pairs.
    touch(record);
    e.intersectLeft = true;
    e.intersectRight = true;

    // Binary search: the edge goes before the first edge that is not left of
    // it at its top.
    Place place = sibling >= 0 && orderConsistent() ? placeNextTo(sibling, record, topY) : Place{-1, 0};
    if (place.index < 0)
        place = order.leadingPlace([this, record, topY](int other) { return isLeft(other, record, topY); });
    const int lo = order.positionOf(place);
    order.insert(place, record, e.winding);
    changes.push_back({Change::Insert, lo, record, 0, 0});
    recordOfEdge[edgeNumber] = record;
    const int before = order.predecessor(record);
    const int after = order.successor(record);
    if (before >= 0)
        touch(before).mark = true;
    if (after >= 0)
        touch(after).mark = true;
    return record;
}

// A horizontal edge changes which side of it is inside for every edge between
// its ends (and the ones bounding them), so their trapezoids must end here.
void QTessellator::Private::markHorizontal(int vertexIndex)
{
    const int count = activeCount();
    if (count == 0)
        return;
    int lower = positionOfX(vertices[vertexIndex].x);
    int upper = positionOfX(vertices[nextIndex(vertexIndex)].x);
    if (lower > upper)
        std::swap(lower, upper);
    if (lower > 0)
        --lower;
    if (upper == count)
        --upper;
    for (int i = lower, r = order.recordAt(lower); i <= upper && r >= 0; ++i, r = order.successor(r))
        touch(r).mark = true;
}

// Tests the neighbouring pairs of the new order where either side was
// flagged. What is recorded does not depend on the order of the tests.
void QTessellator::Private::findIntersections()
{
    // A pair is known by its left edge; testedOn keeps each pair to one test.
    auto test = [this](int left, int right) {
        if (testedOn[size_t(left)] == line)
            return;
        testedOn[size_t(left)] = line;
        if (narrow)
            testIntersection<qint64>(left, right);
        else
            testIntersection<Wide>(left, right);
    };
    for (int r : touched) {
        const Edge &e = edgeTable[size_t(r)];
        if (e.free)
            continue;
        if (e.intersectLeft) {
            const int before = order.predecessor(r);
            if (before >= 0)
                test(before, r);
        }
        if (e.intersectRight) {
            const int after = order.successor(r);
            if (after >= 0)
                test(r, after);
        }
    }
}

template <typename W>
void QTessellator::Private::testIntersection(int leftRecord, int rightRecord)
{
    const int edge1 = edgeTable[size_t(leftRecord)].edge;
    const int edge2 = edgeTable[size_t(rightRecord)].edge;
    if (edge2 == nextIndex(edge1) || edge1 == nextIndex(edge2))
        return;
    const Segment &e1 = segments[size_t(leftRecord)];
    const Segment &e2 = segments[size_t(rightRecord)];
    const Line<W> l1 = lineOf<W>(e1);
    const Line<W> l2 = lineOf<W>(e2);
    const W det = l1.a * l2.b - l2.a * l1.b;
    if (det == 0)
        return;

    auto side = [](const Line<W> &l, int x, int y) {
        const W s = l.a * x + l.b * y + l.c;
        return s > 0 ? 1 : (s < 0 ? -1 : 0);
    };
    const int s1 = side(l1, e2.topX, e2.topY);
    const int s2 = side(l1, e2.bottomX, e2.bottomY);
    if (s1 != 0 && s1 == s2)
        return;
    const int s3 = side(l2, e1.topX, e1.topY);
    const int s4 = side(l2, e1.bottomX, e1.bottomY);
    if (s3 != 0 && s3 == s4)
        return;
    crossingSeen = true;

    const W num = l2.a * l1.c - l1.a * l2.c;
    W meetY = roundedDiv<W>(num, det);
    if (meetY <= W(y)) {
        if (det <= 0)
            return;
        meetY = y;
    }
    addIntersection(clampToInt(meetY), edge1, edge2);
}

void QTessellator::Private::addIntersection(int atY, int e1, int e2)
{
    auto i1 = intersections.find({atY, e1});
    auto i2 = intersections.find({atY, e2});
    if (i1 == intersections.end() && i2 == intersections.end()) {
        intersections[{atY, e1}] = {e2, e2};
        intersections[{atY, e2}] = {e1, e1};
        return;
    }
    if (i1 != intersections.end() && i2 != intersections.end()) {
        // Same ring already: nothing to record.
        int e = i1->second.next;
        for (size_t guard = intersections.size(); guard > 0 && e != e1; --guard) {
            if (e == e2)
                return;
            auto it = intersections.find({atY, e});
            if (it == intersections.end())
                break;
            e = it->second.next;
        }
        // Join the two rings: cut each after its edge and cross-link.
        const int n1 = i1->second.next;
        const int n2 = i2->second.next;
        i1->second.next = n2;
        intersections[{atY, n2}].prev = e1;
        i2->second.next = n1;
        intersections[{atY, n1}].prev = e2;
        return;
    }
    const int existing = i1 != intersections.end() ? e1 : e2;
    const int added = existing == e1 ? e2 : e1;
    Link &host = intersections[{atY, existing}];
    const int after = host.next;
    host.next = added;
    intersections[{atY, added}] = {after, existing};
    intersections[{atY, after}].prev = added;
}

void QTessellator::Private::emitTrapezoid(int top, int bottom, const Edge &left, const Edge &right)
{
    Trapezoid t;
    t.top = top;
    t.bottom = bottom;
    t.topLeft = &vertices[left.top];
    t.bottomLeft = &vertices[left.bottom];
    t.topRight = &vertices[right.top];
    t.bottomRight = &vertices[right.bottom];
    q->addTrapezoid(t);
}

// Where an edge active above the scanline stood in that order. With few
// changes on the scanline they are walked back from the current order; with
// many, the order above was restored first (restoredOrder) and is read
// directly.
int QTessellator::Private::oldPositionOf(int record) const
{
    const Edge &e = edgeTable[record];
    if (restoredOrder)
        return order.positionOf(record);
    int k = int(changes.size());
    int p;
    if (e.free) {
        k = e.erasedBy;
        p = changes[k].position;
    } else {
        p = order.positionOf(record);
    }
    while (k-- > 0) {
        const Change &c = changes[k];
        switch (c.kind) {
        case Change::Insert:
            if (p > c.position)
                --p;
            break;
        case Change::Erase:
            if (p >= c.position)
                ++p;
            break;
        case Change::Reorder:
            if (p >= c.position && p < c.position + c.listCount) {
                const int *before = changeRecords.data() + c.listStart;
                p = c.position + int(std::find(before, before + c.listCount, record) - before);
            }
            break;
        }
    }
    return p;
}

int QTessellator::Private::oldRecordAt(int position) const
{
    if (restoredOrder)
        return order.recordAt(position);
    for (const Change &c : changes) {
        switch (c.kind) {
        case Change::Insert:
            if (position >= c.position)
                ++position;
            break;
        case Change::Erase:
            if (position == c.position)
                return c.record;
            if (position > c.position)
                --position;
            break;
        case Change::Reorder:
            if (position >= c.position && position < c.position + c.listCount)
                return changeRecords[c.listStart + position - c.position];
            break;
        }
    }
    return order.recordAt(position);
}

// Sum of the windings of the edges up to and including position in the order
// above the scanline.
int QTessellator::Private::oldWindingThrough(int position) const
{
    if (restoredOrder)
        return order.windingThrough(order.recordAt(position));
    int offset = 0;
    for (const Change &c : changes) {
        switch (c.kind) {
        case Change::Insert:
            if (position >= c.position) {
                ++position;
                offset -= edgeTable[c.record].winding;
            }
            break;
        case Change::Erase:
            if (position >= c.position) {
                --position;
                offset += edgeTable[c.record].winding;
            }
            break;
        case Change::Reorder:
            if (position >= c.position && position < c.position + c.listCount) {
                for (int i = c.position; i <= position; ++i)
                    offset += edgeTable[changeRecords[c.listStart + i - c.position]].winding;
                position = c.position - 1;
            }
            break;
        }
    }
    return (position >= 0 ? order.windingThrough(order.recordAt(position)) : 0) + offset;
}

// Trapezoids end on this scanline only next to marked edges of the order
// above it: between an edge and its neighbours under the winding rule, in its
// pair under the odd-even rule. Gaps without a marked edge keep their
// trapezoids growing.
void QTessellator::Private::emitTrapezoids()
{
    scratch.clear();
    for (int r : touched) {
        const Edge &e = edgeTable[r];
        if (e.mark && e.born != line)
            scratch.push_back(r);
    }
    if (scratch.empty())
        return;

    // Walking back costs a pass over the changes per query; past a few
    // changes, restoring the order is cheaper.
    int inserted = 0;
    for (const Change &c : changes)
        inserted += c.kind == Change::Insert ? 1 : (c.kind == Change::Erase ? -1 : 0);
    restoredOrder = changes.size() > 8;
    if (restoredOrder)
        undoChanges();

    const int count = activeCount() - (restoredOrder ? 0 : inserted);
    std::vector<int> &gaps = gapList; // left positions of the pairs to emit
    gaps.clear();
    // The marked edges' own places: most pairs to emit hold one or two of
    // them, which then need no walk through the changes.
    markedPlaces.clear();
    for (int r : scratch) {
        const int pos = oldPositionOf(r);
        markedPlaces.emplace_back(pos, r);
        if (winding) {
            // The outer sides of the first and last edge close too: a later
            // reordering may give them a neighbour there.
            if (pos > 0)
                gaps.push_back(pos - 1);
            else
                edgeTable[r].yLeft = y;
            if (pos + 1 < count)
                gaps.push_back(pos);
            else
                edgeTable[r].yRight = y;
        } else if ((pos | 1) < count) {
            gaps.push_back(pos & ~1);
        }
    }
    std::sort(gaps.begin(), gaps.end());
    gaps.erase(std::unique(gaps.begin(), gaps.end()), gaps.end());
    std::sort(markedPlaces.begin(), markedPlaces.end());

    size_t known = 0;
    auto recordAtOld = [this, &known](int position) {
        while (known < markedPlaces.size() && markedPlaces[known].first < position)
            ++known;
        if (known < markedPlaces.size() && markedPlaces[known].first == position)
            return markedPlaces[known].second;
        return oldRecordAt(position);
    };
    for (int gap : gaps) {
        Edge &left = edgeTable[size_t(recordAtOld(gap))];
        Edge &right = edgeTable[size_t(recordAtOld(gap + 1))];
        if (winding && oldWindingThrough(gap) == 0) {
            left.yRight = y;
            right.yLeft = y;
            continue;
        }
        const int top = std::max(left.yRight, right.yLeft);
        if (top != y)
            emitTrapezoid(top, y, left, right);
        if (winding) {
            left.yRight = y;
            right.yLeft = y;
        } else {
            left.yLeft = left.yRight = y;
            right.yLeft = right.yRight = y;
        }
    }

    if (restoredOrder)
        redoChanges();
    restoredOrder = false;
}

QTessellator::QTessellator() : d(new Private(this)) {}

QTessellator::~QTessellator() = default;

void QTessellator::setWinding(bool winding)
{
    d->winding = winding;
}

bool QTessellator::winding() const
{
    return d->winding;
}

QRectF QTessellator::tessellate(const float *points, int count)
{
    if (!points || count <= 0)
        return QRectF();
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool first = true;
    for (int i = 0; i < count; ++i) {
        const float x = points[3 * i];
        const float y = points[3 * i + 1];
        if (std::isnan(x) || std::isnan(y))
            continue;
        if (first) {
            minX = maxX = x;
            minY = maxY = y;
            first = false;
        } else {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    d->run(points, count);
    return QRectF(minX, minY, double(maxX) - minX, double(maxY) - minY);
}
