#include "model/QTessellator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Products of two fixed-point coordinates need 64 bits, and the line terms
// combine such products with a third coordinate, so they are formed in 128 bits.
using Wide = __int128;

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
Wide roundedDiv(Wide num, Wide den)
{
    const Wide half = (den < 0 ? -den : den) / 2;
    return (num >= 0 ? num + half : num - half) / den;
}

int clampToInt(Wide value)
{
    if (value > Wide(INT_MAX))
        return INT_MAX;
    if (value < Wide(INT_MIN))
        return INT_MIN;
    return int(value);
}

} // namespace

class QTessellator::Private
{
public:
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
    };

    // Line through an edge: a x + b y + c = 0.
    struct Line {
        qint64 a;
        qint64 b;
        Wide c;
    };

    struct Link {
        int next = -1;
        int prev = -1;
    };

    explicit Private(QTessellator *owner) : q(owner) { vertices.reserve(128); }

    void run(const float *points, int count);

    int nextIndex(int i) const { return i + 1 == int(vertices.size()) ? 0 : i + 1; }
    int prevIndex(int i) const { return i == 0 ? int(vertices.size()) - 1 : i - 1; }

    void buildVertices(const float *points, int n);
    void cancelCoincidingEdges();
    void processScanline();
    void processIntersections();
    void removeEdge(int edgeNumber);
    void insertEdge(int edgeNumber);
    void markHorizontal(int vertexIndex);
    void findIntersections();
    void testIntersection(int leftRecord, int rightRecord);
    void addIntersection(int atY, int e1, int e2);
    void emitWinding();
    void emitOddEven();
    void emitTrapezoid(int top, int bottom, const Edge &left, const Edge &right);

    Line lineOf(const Edge &e) const;
    qint64 xAt(const Edge &e, int atY) const;
    bool isLeft(const Edge &a, const Edge &b, int atY) const;
    int findActive(int edgeNumber) const;
    int findActiveNear(int edgeNumber, qint64 x) const;
    int positionOfX(qint64 x) const;

    QTessellator *q;
    bool winding = false;

    std::vector<Vertex> vertices; // polygon order
    std::vector<int> sorted;      // vertex indices by y, x, position

    std::vector<Edge> edgeTable;
    std::vector<int> freeRecords;
    std::vector<int> active;    // record indices, left to right
    std::vector<int> oldActive; // the order above the current scanline
    std::vector<int> freedThisLine;
    std::map<std::pair<int, int>, Link> intersections; // (y, edge number)

    int y = 0;
    int currentVertex = 0;
    int maxActive = 0;
};

QTessellator::Private::Line QTessellator::Private::lineOf(const Edge &e) const
{
    const Vertex &t = vertices[e.top];
    const Vertex &b = vertices[e.bottom];
    return {qint64(b.y) - t.y, qint64(t.x) - b.x, Wide(b.x) * t.y - Wide(t.x) * b.y};
}

qint64 QTessellator::Private::xAt(const Edge &e, int atY) const
{
    const Vertex &t = vertices[e.top];
    const Vertex &b = vertices[e.bottom];
    if (atY == t.y)
        return t.x;
    if (atY == b.y)
        return b.x;
    const Wide dx = Wide(b.x) - t.x;
    return qint64(t.x + dx * (Wide(atY) - t.y) / (Wide(b.y) - t.y));
}

bool QTessellator::Private::isLeft(const Edge &ea, const Edge &eb, int atY) const
{
    const Line l1 = lineOf(ea);
    const Line l2 = lineOf(eb);
    const Wide det = Wide(l1.a) * l2.b - Wide(l2.a) * l1.b;
    if (det == 0) {
        const Vertex &at = vertices[ea.top];
        const Wide s = Wide(l2.a) * at.x + Wide(l2.b) * at.y + l2.c;
        if (s != 0)
            return s < 0;
        return ea.edge < eb.edge;
    }
    const Wide num = Wide(l2.a) * l1.c - Wide(l1.a) * l2.c;
    const Wide meetY = roundedDiv(num, det);
    return (Wide(atY) < meetY) != (det < 0);
}

int QTessellator::Private::findActive(int edgeNumber) const
{
    for (int i = 0; i < int(active.size()); ++i) {
        if (edgeTable[active[i]].edge == edgeNumber)
            return i;
    }
    return -1;
}

// An edge that ends at a vertex passes through the vertex's x on this
// scanline: find it by binary search there, then among its equal-x
// neighbours; fall back to a full scan if rounding put it elsewhere.
int QTessellator::Private::findActiveNear(int edgeNumber, qint64 x) const
{
    int lo = 0;
    int hi = int(active.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (xAt(edgeTable[active[mid]], y) < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (int i = lo; i < int(active.size()); ++i) {
        const Edge &e = edgeTable[active[i]];
        if (e.edge == edgeNumber)
            return i;
        if (xAt(e, y) > x)
            break;
    }
    return findActive(edgeNumber);
}

// Number of active edges whose x at the scanline is at most x.
int QTessellator::Private::positionOfX(qint64 x) const
{
    if (active.size() < 2)
        return 0;
    int lo = 0;
    int hi = int(active.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (xAt(edgeTable[active[mid]], y) <= x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void QTessellator::Private::buildVertices(const float *points, int n)
{
    vertices.clear();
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
    maxActive = 0;
    for (int i = 0; i < count; ++i) {
        Vertex &v = vertices[i];
        const int prevY = vertices[prevIndex(i)].y;
        const int nextY = vertices[nextIndex(i)].y;
        v.flags = prevY > v.y ? BeforeStarts : (prevY < v.y ? BeforeEnds : BeforeHorizontal);
        v.flags |= nextY > v.y ? AfterStarts : (nextY < v.y ? AfterEnds : AfterHorizontal);
        if ((v.flags & (BeforeStarts | AfterStarts)) && !(v.flags & (BeforeEnds | AfterEnds)))
            maxActive += 2;
    }

    sorted.resize(count);
    for (int i = 0; i < count; ++i)
        sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(), [this](int a, int b) {
        const Vertex &va = vertices[a];
        const Vertex &vb = vertices[b];
        if (va.y != vb.y)
            return va.y < vb.y;
        if (va.x != vb.x)
            return va.x < vb.x;
        return a < b;
    });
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

    edgeTable.clear();
    edgeTable.reserve(size_t(std::max(2 * maxActive, 32) + 1));
    freeRecords.clear();
    active.clear();
    oldActive.clear();
    freedThisLine.clear();
    intersections.clear();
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

void QTessellator::Private::processScanline()
{
    for (int r : active) {
        Edge &e = edgeTable[r];
        e.mark = false;
        e.intersectLeft = false;
        e.intersectRight = false;
    }

    y = vertices[sorted[currentVertex]].y;
    if (!intersections.empty() && intersections.begin()->first.first < y)
        y = intersections.begin()->first.first;

    oldActive = active;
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
        if (vertices[v].flags & BeforeStarts)
            insertEdge(prevIndex(v));
        if (vertices[v].flags & AfterStarts)
            insertEdge(v);
        if (vertices[v].flags & AfterHorizontal)
            markHorizontal(v);
        ++currentVertex;
    }

    findIntersections();

    if (winding)
        emitWinding();
    else
        emitOddEven();

    for (int r : freedThisLine)
        freeRecords.push_back(r);
    freedThisLine.clear();
}

void QTessellator::Private::processIntersections()
{
    std::vector<std::pair<int, qint64>> found; // active position, x at y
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
            const int pos = findActive(e);
            if (pos >= 0)
                found.emplace_back(pos, xAt(edgeTable[active[pos]], y));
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
        while (minPos > 0 && xAt(edgeTable[active[minPos - 1]], y) >= minX)
            --minPos;
        while (maxPos + 1 < int(active.size()) && xAt(edgeTable[active[maxPos + 1]], y) <= maxX)
            ++maxPos;

        // Insertion sort: the range is short, and it stays in bounds even if
        // rounding made the order of three edges through one point cyclic.
        for (int i = minPos + 1; i <= maxPos; ++i) {
            const int key = active[i];
            int j = i - 1;
            while (j >= minPos && isLeft(edgeTable[key], edgeTable[active[j]], y)) {
                active[j + 1] = active[j];
                --j;
            }
            active[j + 1] = key;
        }
        for (int i = minPos; i <= maxPos; ++i) {
            Edge &edge = edgeTable[active[i]];
            edge.mark = true;
            edge.intersectLeft = true;
            edge.intersectRight = true;
        }
    }
}

void QTessellator::Private::removeEdge(int edgeNumber)
{
    const int bottomVertex = vertices[edgeNumber].y > vertices[nextIndex(edgeNumber)].y
                                 ? edgeNumber
                                 : nextIndex(edgeNumber);
    const int pos = findActiveNear(edgeNumber, vertices[bottomVertex].x);
    if (pos < 0)
        return;
    const int record = active[pos];
    Edge &e = edgeTable[record];
    e.mark = true;
    e.free = true;
    if (pos > 0)
        edgeTable[active[pos - 1]].intersectRight = true;
    if (pos + 1 < int(active.size()))
        edgeTable[active[pos + 1]].intersectLeft = true;
    active.erase(active.begin() + pos);
    freedThisLine.push_back(record);
}

void QTessellator::Private::insertEdge(int edgeNumber)
{
    int record;
    if (!freeRecords.empty()) {
        record = freeRecords.back();
        freeRecords.pop_back();
    } else {
        record = int(edgeTable.size());
        edgeTable.emplace_back();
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
    e.yLeft = e.yRight = vertices[e.top].y;
    e.mark = false;
    e.free = false;
    // The new edge has new neighbours on both sides: test both pairs.
    e.intersectLeft = true;
    e.intersectRight = true;

    const int topY = vertices[e.top].y;
    int lo = 0;
    int hi = int(active.size());
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (isLeft(edgeTable[active[mid]], edgeTable[record], topY))
            lo = mid + 1;
        else
            hi = mid;
    }
    active.insert(active.begin() + lo, record);
    if (lo > 0)
        edgeTable[active[lo - 1]].mark = true;
    if (lo + 1 < int(active.size()))
        edgeTable[active[lo + 1]].mark = true;
}

// A horizontal edge changes which side of it is inside for every edge between
// its ends (and the ones bounding them), so their trapezoids must end here.
void QTessellator::Private::markHorizontal(int vertexIndex)
{
    if (active.empty())
        return;
    int lower = positionOfX(vertices[vertexIndex].x);
    int upper = positionOfX(vertices[nextIndex(vertexIndex)].x);
    if (lower > upper)
        std::swap(lower, upper);
    if (lower > 0)
        --lower;
    if (upper == int(active.size()))
        --upper;
    for (int i = lower; i <= upper; ++i)
        edgeTable[active[i]].mark = true;
}

void QTessellator::Private::findIntersections()
{
    for (int i = 0; i + 1 < int(active.size()); ++i) {
        const Edge &left = edgeTable[active[i]];
        const Edge &right = edgeTable[active[i + 1]];
        if (left.intersectRight || right.intersectLeft)
            testIntersection(active[i], active[i + 1]);
    }
}

void QTessellator::Private::testIntersection(int leftRecord, int rightRecord)
{
    const Edge &e1 = edgeTable[leftRecord];
    const Edge &e2 = edgeTable[rightRecord];
    if (e2.edge == nextIndex(e1.edge) || e1.edge == nextIndex(e2.edge))
        return;
    const Line l1 = lineOf(e1);
    const Line l2 = lineOf(e2);
    const Wide det = Wide(l1.a) * l2.b - Wide(l2.a) * l1.b;
    if (det == 0)
        return;

    auto side = [this](const Line &l, int vertex) {
        const Vertex &v = vertices[vertex];
        const Wide s = Wide(l.a) * v.x + Wide(l.b) * v.y + l.c;
        return s > 0 ? 1 : (s < 0 ? -1 : 0);
    };
    const int s1 = side(l1, e2.top);
    const int s2 = side(l1, e2.bottom);
    if (s1 != 0 && s1 == s2)
        return;
    const int s3 = side(l2, e1.top);
    const int s4 = side(l2, e1.bottom);
    if (s3 != 0 && s3 == s4)
        return;

    const Wide num = Wide(l2.a) * l1.c - Wide(l1.a) * l2.c;
    Wide meetY = roundedDiv(num, det);
    if (meetY <= Wide(y)) {
        if (det <= 0)
            return;
        meetY = y;
    }
    addIntersection(clampToInt(meetY), e1.edge, e2.edge);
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

void QTessellator::Private::emitWinding()
{
    if (oldActive.empty())
        return;
    edgeTable[oldActive.front()].yLeft = y;
    int sum = 0;
    for (size_t i = 0; i + 1 < oldActive.size(); ++i) {
        Edge &left = edgeTable[oldActive[i]];
        Edge &right = edgeTable[oldActive[i + 1]];
        sum += left.winding;
        if (sum == 0) {
            left.yRight = y;
            right.yLeft = y;
        } else if (left.mark || right.mark) {
            const int top = std::max(left.yRight, right.yLeft);
            if (top != y)
                emitTrapezoid(top, y, left, right);
            right.yLeft = y;
            left.yRight = y;
        }
        left.mark = false;
    }
    Edge &last = edgeTable[oldActive.back()];
    if (last.mark) {
        last.yRight = y;
        last.mark = false;
    }
}

void QTessellator::Private::emitOddEven()
{
    for (size_t i = 0; i + 1 < oldActive.size(); i += 2) {
        Edge &left = edgeTable[oldActive[i]];
        Edge &right = edgeTable[oldActive[i + 1]];
        if (!left.mark && !right.mark)
            continue;
        const int top = std::max(left.yRight, right.yLeft);
        if (top != y)
            emitTrapezoid(top, y, left, right);
        left.yLeft = left.yRight = y;
        right.yLeft = right.yRight = y;
        left.mark = false;
        right.mark = false;
    }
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
