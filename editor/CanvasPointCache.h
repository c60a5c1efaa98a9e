#pragma once

#include "editor/tools/PointSnapper.h" // qHash of QPointF and QLineF

#include <QLineF>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QVector>

#include <array>

class Canvas;
class MapPrimitive;


// Distance from p to the segment a-b, the foot of the perpendicular clamped to
// the segment; the projection factor is taken in single precision.
double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b);

// One point of the shown map as the canvas caches it.
struct CanvasPoint
{
    enum Kind { Corner = 1, MaskNode = 2 };

    int kind = Corner;
    QPointF pos;           // map coordinates
    QPointF pendingOffset; // offset of a drag in progress; drawn at pos + pendingOffset
    quint8 selected = 0;
    quint8 hovered = 0;
    quint8 edgeHovered = 0; // the edge from this corner to the next is hovered
    int index = 0;          // corner number, or node number of the vector mask
    int group = -1;         // -1 for corners; index of the vector mask on the shown map
};

// A record of the selection, the hover list and the current point.
struct CanvasPointIndex
{
    int entry = -1;
    quint8 handle = 0; // 1 on the first point of an edge grab
    int point = 0;

    bool operator==(const CanvasPointIndex &o) const
    {
        return entry == o.entry && handle == o.handle && point == o.point;
    }
    bool operator!=(const CanvasPointIndex &o) const { return !(*this == o); }
};

inline uint qHash(const CanvasPointIndex &i, uint seed = 0)
{
    return ::qHash(i.entry, seed) ^ (uint(i.handle) << 24) ^ (::qHash(i.point) * 131u);
}

// How a point leaves the canvas: its primitive, mask index (-1 for a corner),
// node or corner index and kind.
struct CanvasPointRef
{
    MapPrimitive *primitive = nullptr;
    int group = -1;
    int index = -1;
    int kind = -1;
};

// Snapshot of one primitive on the shown map. Positions in `points` are map
// coordinates; centre, radius, corners and handle lines are view pixels.
struct CanvasPrimitive
{
    static constexpr double MinHandleRadius = 10.0;
    static constexpr double MaxHandleRadius = 80.0;
    static constexpr double HandleLineLength = 60.0;
    // Room for the corners and the nodes of a few masks without reallocation.
    static constexpr int ReservedMaskNodes = 50;

    CanvasPrimitive(MapPrimitive *primitive, int cornerCount);

    MapPrimitive *primitive = nullptr; // not owned
    bool active = false;
    bool renderable = false;
    bool sharesCurrentSource = false;
    bool meshValid = false;
    QPointF centre;
    double handleRadius = MinHandleRadius;
    std::array<QPointF, 4> viewCorners{};
    std::array<QLineF, 8> handleLines{};
    int cornerCount = 0;
    QVector<CanvasPoint> points;

    // A copy of the geometry and points; the flags are not copied.
    CanvasPrimitive *clone() const;
    // Centre, handle radius, view corners and handle lines from the points.
    void updateHandles(const Canvas *canvas);
    // pos + pendingOffset of the corners (displacedPoints) or of every point.
    void displacedPoints(QPointF *out) const;
    void allDisplacedPoints(QPointF *out) const;
};

// The canvas's snapshot of every primitive of the shown map with the point
// selection, the hover list and the current point. Entry indices in the
// records survive rebuilds and refer to whatever entry has that index then;
// readers check the ranges. GUI thread only; the output compositor gets a
// copy of the hover marks (Canvas::publishHoverMarks).
class CanvasPointCache
{
public:
    static constexpr int MaxHoverMarks = 10;

    explicit CanvasPointCache(Canvas *owner = nullptr);
    ~CanvasPointCache();
    CanvasPointCache(const CanvasPointCache &) = delete;
    CanvasPointCache &operator=(const CanvasPointCache &) = delete;

    QList<CanvasPrimitive *> entries; // owned, in Project::orderedPrimitives order
    Canvas *canvas = nullptr;
    QList<CanvasPointIndex> hoverList;
    QList<CanvasPointIndex> selection; // duplicates are possible
    CanvasPointIndex currentPoint;
    QSet<QPointF> snapPoints;
    QSet<QLineF> snapLines;
    QSet<QPointF> pointPositions;
    std::array<QPair<int, int>, MaxHoverMarks> hoverMarks;

    int count() const { return entries.size(); }
    CanvasPrimitive *at(int i) const { return entries.value(i); }
    int indexOf(const CanvasPrimitive *entry) const;
    // The point a record names, or null when its entry or point is out of range.
    CanvasPoint *pointAt(const CanvasPointIndex &record) const;

    void clearEntries();
    // Drops the entries of the primitive with this id (still alive: called as
    // it is about to go) and the records naming them; the records of later
    // entries move up with them. Hover and selection flags are not refreshed.
    // True when an entry went.
    bool removePrimitive(int id);
    void copyFrom(const CanvasPointCache &other);
    void updateSelectedFlags();
    void updateHighlights();
    void removeIndex(int entry, quint8 handle, int point);
    void appendSelection(CanvasPrimitive *entry, quint8 handle, int point);

    // Services for the canvas's input and the tools (Canvas_Services.cpp).
    static void appendIndex(QList<CanvasPointIndex> &list, const CanvasPointIndex &record) { list.append(record); }
    void addHover(CanvasPrimitive *entry, int handle, int point);
    int indexOfSelected(const CanvasPointIndex &record) const { return selection.indexOf(record); }
    CanvasPointIndex hoverAt(int i) const { return hoverList.value(i); }
    // The selection followed by every hovered record not already in it.
    QList<CanvasPointIndex> movingPoints() const;
    // toggle false: the selection becomes the hover list; true: each hovered
    // record is removed when selected (every equal record), else appended.
    void mergeHover(bool toggle);
    void selectCurrentPoint();
    void toggleCurrentPoint();
    void setCurrentPoint(CanvasPrimitive *entry, int handle, int point);

    // Snapping (CanvasPointCache_Snap.cpp).
    void addFrameSnapTargets();
    QPointF computeSnapOffset(const QPointF &delta, int restrictEntry) const;
};
