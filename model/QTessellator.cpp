#include "model/QTessellator.h"

#include <algorithm>
#include <climits>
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

// value < roundedDiv(num, den), without the division (den != 0).
bool lessThanRoundedDiv(Wide value, Wide num, Wide den)
{
    const Wide half = (den < 0 ? -den : den) / 2;
    Wide shifted = num >= 0 ? num + half : num - half;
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
    // An active edge. The active edges form one ordered sequence, left to
    // right on the scanline, kept as a treap addressed by position: every
    // record is a node with its subtree's size and winding sum, so finding an
    // edge's position, its neighbours, the winding to its left or the place of
    // a new edge all cost O(log n) instead of a pass over the whole scanline.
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

    // Place of an edge record in the treap of active edges (same index).
    struct Node {
        int left = -1;
        int right = -1;
        int parent = -1;
        quint32 priority = 0;
        int size = 1;
        int winding = 0;
        int windingSum = 0;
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
    void cancelCoincidingEdges();
    void processScanline();
    void processIntersections();
    void removeEdge(int edgeNumber);
    void insertEdge(int edgeNumber);
    void markHorizontal(int vertexIndex);
    void findIntersections();
    void testIntersection(int leftRecord, int rightRecord);
    void addIntersection(int atY, int e1, int e2);
    void emitTrapezoids();
    int oldPositionOf(int record) const;
    int oldRecordAt(int position) const;
    int oldWindingThrough(int position) const;
    void emitTrapezoid(int top, int bottom, const Edge &left, const Edge &right);

    Line lineOf(const Edge &e) const;
    qint64 xAt(const Edge &e, int atY) const;
    bool isLeft(const Edge &a, const Edge &b, int atY) const;
    int positionOfX(qint64 x) const;

    // Flags of an edge are cleared lazily: the first flag set on a scanline
    // resets the others and lists the edge as touched.
    Edge &touch(int record);
    bool marked(int record) const
    {
        return edgeTable[record].stamp == line && edgeTable[record].mark;
    }

    // The ordered active sequence.
    int activeCount() const { return flat ? int(order.size()) : sizeOf(root); }
    int flatIndex(int record) const
    {
        return int(std::find(order.begin(), order.end(), record) - order.begin());
    }
    int sizeOf(int t) const { return t < 0 ? 0 : nodes[t].size; }
    int windingOf(int t) const { return t < 0 ? 0 : nodes[t].windingSum; }
    void recompute(int t);
    void rotateUp(int x);
    void attach(int record, int parent, bool asRight);
    void erase(int record);
    int positionOf(int record) const;
    int windingThrough(int record) const; // sum of windings up to and including it
    int recordAt(int position) const;
    int successor(int record) const;
    int predecessor(int record) const;
    void insertAt(int position, int record);
    void replaceRange(int position, const int *records, int count);
    void undoChanges();
    void redoChanges();

    QTessellator *q;
    bool winding = false;

    std::vector<Vertex> vertices; // polygon order
    std::vector<int> sorted;      // vertex indices by y, x, position

    std::vector<Edge> edgeTable;
    std::vector<Node> nodes; // parallel to edgeTable
    std::vector<int> freeRecords;
    std::vector<int> recordOfEdge; // edge number -> active record, or -1
    std::vector<int> freedThisLine;
    std::vector<int> touched;
    std::vector<Change> changes;
    std::vector<int> changeRecords;
    std::vector<int> scratch;
    std::vector<int> gapList;
    std::vector<std::pair<int, int>> pairs;
    std::map<std::pair<int, int>, Link> intersections; // (y, edge number)

    // A polygon with few edges on any scanline keeps them in a plain array
    // (flat): its scans are shorter than the tree's walks.
    static constexpr int flatLimit = 128;
    bool flat = false;
    std::vector<int> order;
    int root = -1;
    bool restoredOrder = false;
    quint32 seed = 0x9e3779b9u;
    int line = 0;
    int y = 0;
    int currentVertex = 0;
    int maxActive = 0;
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

void QTessellator::Private::recompute(int t)
{
    Node &n = nodes[t];
    n.size = 1 + sizeOf(n.left) + sizeOf(n.right);
    n.windingSum = n.winding + windingOf(n.left) + windingOf(n.right);
}

// Turns the tree at x's parent so that x takes its place.
void QTessellator::Private::rotateUp(int x)
{
    const int p = nodes[x].parent;
    const int g = nodes[p].parent;
    if (nodes[p].left == x) {
        const int b = nodes[x].right;
        nodes[p].left = b;
        if (b >= 0)
            nodes[b].parent = p;
        nodes[x].right = p;
    } else {
        const int b = nodes[x].left;
        nodes[p].right = b;
        if (b >= 0)
            nodes[b].parent = p;
        nodes[x].left = p;
    }
    nodes[p].parent = x;
    nodes[x].parent = g;
    if (g < 0)
        root = x;
    else if (nodes[g].left == p)
        nodes[g].left = x;
    else
        nodes[g].right = x;
    recompute(p);
    recompute(x);
}

// Hangs a fresh leaf under parent (on the given side), then restores the
// heap order of the priorities.
void QTessellator::Private::attach(int record, int parent, bool asRight)
{
    Node &n = nodes[record];
    n.left = n.right = n.parent = -1;
    n.size = 1;
    n.winding = edgeTable[record].winding;
    n.windingSum = n.winding;
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    n.priority = seed;
    if (parent < 0) {
        root = record;
        return;
    }
    n.parent = parent;
    (asRight ? nodes[parent].right : nodes[parent].left) = record;
    for (int t = parent; t >= 0; t = nodes[t].parent) {
        nodes[t].size += 1;
        nodes[t].windingSum += n.winding;
    }
    while (nodes[record].parent >= 0 && nodes[nodes[record].parent].priority < nodes[record].priority)
        rotateUp(record);
}

void QTessellator::Private::insertAt(int position, int record)
{
    if (flat) {
        order.insert(order.begin() + position, record);
        return;
    }
    int parent = -1;
    bool asRight = false;
    for (int t = root; t >= 0;) {
        parent = t;
        const int leftSize = sizeOf(nodes[t].left);
        asRight = position > leftSize;
        if (asRight) {
            position -= leftSize + 1;
            t = nodes[t].right;
        } else {
            t = nodes[t].left;
        }
    }
    attach(record, parent, asRight);
}

void QTessellator::Private::erase(int record)
{
    if (flat) {
        order.erase(order.begin() + flatIndex(record));
        return;
    }
    for (;;) {
        const int l = nodes[record].left;
        const int r = nodes[record].right;
        if (l < 0 || r < 0)
            break;
        rotateUp(nodes[l].priority > nodes[r].priority ? l : r);
    }
    const Node &n = nodes[record];
    const int child = n.left >= 0 ? n.left : n.right;
    const int p = n.parent;
    if (child >= 0)
        nodes[child].parent = p;
    if (p < 0)
        root = child;
    else if (nodes[p].left == record)
        nodes[p].left = child;
    else
        nodes[p].right = child;
    for (int t = p; t >= 0; t = nodes[t].parent) {
        nodes[t].size -= 1;
        nodes[t].windingSum -= n.winding;
    }
}

int QTessellator::Private::positionOf(int record) const
{
    if (flat)
        return flatIndex(record);
    int position = sizeOf(nodes[record].left);
    for (int t = record, p = nodes[t].parent; p >= 0; t = p, p = nodes[p].parent) {
        if (nodes[p].right == t)
            position += sizeOf(nodes[p].left) + 1;
    }
    return position;
}

int QTessellator::Private::windingThrough(int record) const
{
    if (flat) {
        int sum = 0;
        for (int r : order) {
            sum += edgeTable[r].winding;
            if (r == record)
                break;
        }
        return sum;
    }
    int sum = windingOf(nodes[record].left) + nodes[record].winding;
    for (int t = record, p = nodes[t].parent; p >= 0; t = p, p = nodes[p].parent) {
        if (nodes[p].right == t)
            sum += windingOf(nodes[p].left) + nodes[p].winding;
    }
    return sum;
}

int QTessellator::Private::recordAt(int position) const
{
    if (flat)
        return position >= 0 && position < int(order.size()) ? order[size_t(position)] : -1;
    int t = root;
    while (t >= 0) {
        const int leftSize = sizeOf(nodes[t].left);
        if (position < leftSize) {
            t = nodes[t].left;
        } else if (position == leftSize) {
            return t;
        } else {
            position -= leftSize + 1;
            t = nodes[t].right;
        }
    }
    return -1;
}

int QTessellator::Private::successor(int record) const
{
    if (flat) {
        const int i = flatIndex(record) + 1;
        return i < int(order.size()) ? order[size_t(i)] : -1;
    }
    int t = nodes[record].right;
    if (t >= 0) {
        while (nodes[t].left >= 0)
            t = nodes[t].left;
        return t;
    }
    t = record;
    int p = nodes[t].parent;
    while (p >= 0 && nodes[p].right == t) {
        t = p;
        p = nodes[p].parent;
    }
    return p;
}

int QTessellator::Private::predecessor(int record) const
{
    if (flat) {
        const int i = flatIndex(record);
        return i > 0 ? order[size_t(i - 1)] : -1;
    }
    int t = nodes[record].left;
    if (t >= 0) {
        while (nodes[t].right >= 0)
            t = nodes[t].right;
        return t;
    }
    t = record;
    int p = nodes[t].parent;
    while (p >= 0 && nodes[p].left == t) {
        t = p;
        p = nodes[p].parent;
    }
    return p;
}

// Puts records[0..count) at positions position.. in place of what is there.
void QTessellator::Private::replaceRange(int position, const int *records, int count)
{
    for (int i = 0; i < count; ++i)
        erase(recordAt(position));
    for (int i = 0; i < count; ++i)
        insertAt(position + i, records[i]);
}

void QTessellator::Private::undoChanges()
{
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        switch (it->kind) {
        case Change::Insert:
            erase(it->record);
            break;
        case Change::Erase:
            insertAt(it->position, it->record);
            break;
        case Change::Reorder:
            replaceRange(it->position, changeRecords.data() + it->listStart, it->listCount);
            break;
        }
    }
}

void QTessellator::Private::redoChanges()
{
    for (const Change &c : changes) {
        switch (c.kind) {
        case Change::Insert:
            insertAt(c.position, c.record);
            break;
        case Change::Erase:
            erase(c.record);
            break;
        case Change::Reorder:
            replaceRange(c.position, changeRecords.data() + c.listStart + c.listCount, c.listCount);
            break;
        }
    }
}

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
    return lessThanRoundedDiv(atY, num, det) != (det < 0);
}

// Number of active edges whose x at the scanline is at most x.
int QTessellator::Private::positionOfX(qint64 x) const
{
    if (activeCount() < 2)
        return 0;
    if (flat) {
        int lo = 0;
        int hi = int(order.size());
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (xAt(edgeTable[order[size_t(mid)]], y) <= x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    int position = 0;
    int t = root;
    while (t >= 0) {
        if (xAt(edgeTable[t], y) <= x) {
            position += sizeOf(nodes[t].left) + 1;
            t = nodes[t].right;
        } else {
            t = nodes[t].left;
        }
    }
    return position;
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

    // The table starts small and grows with the edges actually active at
    // once: the count of starting edges bounds them, but far from tightly, and
    // a table sized by it is mostly never touched.
    edgeTable.clear();
    edgeTable.reserve(33);
    nodes.clear();
    nodes.reserve(33);
    freeRecords.clear();
    recordOfEdge.assign(vertices.size(), -1);
    freedThisLine.clear();
    touched.clear();
    intersections.clear();
    root = -1;
    order.clear();
    flat = maxActive <= flatLimit;
    line = 0;
    y = INT_MIN;
    currentVertex = 0;

    while (currentVertex < int(sorted.size()))
        processScanline();

    intersections.clear();
    if (edgeTable.capacity() > 33) {
        std::vector<Edge>().swap(edgeTable);
        std::vector<Node>().swap(nodes);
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
        if (vertices[v].flags & BeforeStarts)
            insertEdge(prevIndex(v));
        if (vertices[v].flags & AfterStarts)
            insertEdge(v);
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
            const int record = recordOfEdge[e];
            if (record >= 0)
                found.emplace_back(positionOf(record), xAt(edgeTable[record], y));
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
        for (int r = predecessor(recordAt(minPos)); r >= 0 && xAt(edgeTable[r], y) >= minX;
             r = predecessor(r))
            --minPos;
        for (int r = successor(recordAt(maxPos)); r >= 0 && xAt(edgeTable[r], y) <= maxX;
             r = successor(r))
            ++maxPos;

        const int count = maxPos - minPos + 1;
        const int listStart = int(changeRecords.size());
        for (int i = 0, r = recordAt(minPos); i < count; ++i, r = successor(r))
            changeRecords.push_back(r);
        changeRecords.insert(changeRecords.end(), changeRecords.begin() + listStart,
                             changeRecords.begin() + listStart + count);
        int *range = changeRecords.data() + listStart + count;
        // Insertion sort: the range is short, and it stays in bounds even if
        // rounding made the order of three edges through one point cyclic.
        for (int i = 1; i < count; ++i) {
            const int key = range[i];
            int j = i - 1;
            while (j >= 0 && isLeft(edgeTable[key], edgeTable[range[j]], y)) {
                range[j + 1] = range[j];
                --j;
            }
            range[j + 1] = key;
        }
        replaceRange(minPos, range, count);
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
    const int pos = positionOf(record);
    const int before = predecessor(record);
    const int after = successor(record);
    Edge &e = touch(record);
    e.mark = true;
    e.free = true;
    if (before >= 0)
        touch(before).intersectRight = true;
    if (after >= 0)
        touch(after).intersectLeft = true;
    erase(record);
    e.erasedBy = int(changes.size());
    changes.push_back({Change::Erase, pos, record, 0, 0});
    recordOfEdge[edgeNumber] = -1;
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
        nodes.emplace_back();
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
    e.free = false;
    e.born = line;
    // The new edge has new neighbours on both sides: test both pairs.
    touch(record);
    e.intersectLeft = true;
    e.intersectRight = true;

    // Binary search: the edge goes before the first edge that is not left of
    // it at its top.
    const int topY = vertices[e.top].y;
    int lo = 0;
    if (flat) {
        int hi = int(order.size());
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (isLeft(edgeTable[order[size_t(mid)]], e, topY))
                lo = mid + 1;
            else
                hi = mid;
        }
        order.insert(order.begin() + lo, record);
    } else {
        int parent = -1;
        bool asRight = false;
        for (int t = root; t >= 0;) {
            parent = t;
            asRight = isLeft(edgeTable[t], e, topY);
            if (asRight) {
                lo += sizeOf(nodes[t].left) + 1;
                t = nodes[t].right;
            } else {
                t = nodes[t].left;
            }
        }
        attach(record, parent, asRight);
    }
    changes.push_back({Change::Insert, lo, record, 0, 0});
    recordOfEdge[edgeNumber] = record;
    const int before = predecessor(record);
    const int after = successor(record);
    if (before >= 0)
        touch(before).mark = true;
    if (after >= 0)
        touch(after).mark = true;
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
    for (int i = lower, r = recordAt(lower); i <= upper && r >= 0; ++i, r = successor(r))
        touch(r).mark = true;
}

// Tests the neighbouring pairs of the new order where either side was
// flagged. What is recorded does not depend on the order of the tests.
void QTessellator::Private::findIntersections()
{
    pairs.clear();
    for (int r : touched) {
        const Edge &e = edgeTable[r];
        if (e.free)
            continue;
        if (e.intersectLeft) {
            const int before = predecessor(r);
            if (before >= 0)
                pairs.emplace_back(before, r);
        }
        if (e.intersectRight) {
            const int after = successor(r);
            if (after >= 0)
                pairs.emplace_back(r, after);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    for (const auto &p : pairs)
        testIntersection(p.first, p.second);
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

// Where an edge active above the scanline stood in that order. With few
// changes on the scanline they are walked back from the current order; with
// many, the order above was restored first (restoredOrder) and is read
// directly.
int QTessellator::Private::oldPositionOf(int record) const
{
    const Edge &e = edgeTable[record];
    if (restoredOrder)
        return positionOf(record);
    int k = int(changes.size());
    int p;
    if (e.free) {
        k = e.erasedBy;
        p = changes[k].position;
    } else {
        p = positionOf(record);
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
        return recordAt(position);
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
    return recordAt(position);
}

// Sum of the windings of the edges up to and including position in the order
// above the scanline.
int QTessellator::Private::oldWindingThrough(int position) const
{
    if (restoredOrder)
        return windingThrough(recordAt(position));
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
    return (position >= 0 ? windingThrough(recordAt(position)) : 0) + offset;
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
    for (int r : scratch) {
        const int pos = oldPositionOf(r);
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

    for (int gap : gaps) {
        Edge &left = edgeTable[oldRecordAt(gap)];
        Edge &right = edgeTable[oldRecordAt(gap + 1)];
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
