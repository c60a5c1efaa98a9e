#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QVector>

#include <functional>

class KorboOpenGLFunctions;

// The canvas's point markers of one pass (corner rings and discs, corner edge
// lines, mask node rings) as triangles in view pixels, each vertex with its
// premultiplied colour, drawn by a single GL draw in the order they were
// added. Blending is the painter's source-over (premultiplied), so where two
// markers overlap the later one lies on top as it did when each was its own
// QPainter draw; the triangles of one marker never overlap, so each pixel of
// a translucent marker blends once.
//
// A ring or a disc is one square around it whose fragment program keeps the
// samples of each pixel that lie on the exact circle (at the target's own
// sample positions, by the sample mask): the same samples the rasteriser
// would give a circle cut into fine triangles, for six vertices instead of
// hundreds of thin triangles. A software rasteriser sets up every triangle
// on the calling thread and tests each block along its edges sample by
// sample, and along a ring's chords each block lies on several triangles'
// edges; the blocks inside the square need no edge tests. Where that
// program cannot be built (no sample mask in the driver's shading
// language), the circles are cut into chords within a twentieth of a pixel
// of the circle.
//
// Why not QPainter: each QPainter draw sets the colour of its program anew,
// and a software rasteriser (llvmpipe) stores a copy of its whole fragment
// state (about 33 KB) with every draw whose state differs from the last. A
// pass drew eight markers for each of 64 slices and spent most of its time
// copying those states.
//
// An opaque ring or disc that a later one of the same shape at the same place
// covers sample for sample is left out: the later one's vertices, and so the
// samples it covers, are the same, and an opaque colour replaces whatever lay
// there. On a grid, where four slices' corners meet at each point, that
// leaves about one marker in four.
//
// A drawing that still goes through QPainter (a corner's glow, its corner
// picture) or through native GL (a label) asks for the markers so far first:
// toPainter() or toGL(). GUI thread, with the canvas context current.
class MarkerBatch
{
public:
    // beginNative and endNative switch the canvas's painter to native GL in
    // view pixels and back.
    MarkerBatch(KorboOpenGLFunctions *gl, std::function<void()> beginNative, std::function<void()> endNative);
    // Draws what is left and leaves the painter as it found it.
    ~MarkerBatch();
    MarkerBatch(const MarkerBatch &) = delete;
    MarkerBatch &operator=(const MarkerBatch &) = delete;

    // A filled convex polygon (a fan from its first point).
    void addConvexPolygon(const QPointF *points, int count, const QColor &colour);
    // A straight line of a square-capped pen: the band that the painter's
    // stroker makes of it (reaching half the width beyond both ends).
    void addSquareCapLine(const QPointF &from, const QPointF &to, double width, const QColor &colour);
    // A filled circle.
    void addDisc(const QPointF &centre, double radius, const QColor &colour);
    // The stroke of a circle with a pen of this width, centred on the circle.
    void addRing(const QPointF &centre, double radius, double width, const QColor &colour);

    // The part of the view that is shown (view pixels): a marker that lies
    // wholly outside it covers no sample and is left out. Unset, every
    // marker is drawn.
    void setShownRect(const QRectF &rect) { m_shown = rect; }

    int vertexCount() const { return m_vertices.size(); }
    // Native GL drawing follows: the markers so far are drawn and the
    // painter stays in native mode.
    void toGL();
    // QPainter drawing follows: the markers so far are drawn and the
    // painter leaves native mode.
    void toPainter();

    // Segments of a circle of this radius (view pixels), fine enough that
    // its chords stay within a twentieth of a pixel of the circle.
    static int circleSegments(double radius);

    // Whether rings and discs are drawn by the coverage program in the
    // current context (built on first use). False where the driver cannot
    // build it or allowCoverageProgram(false) was called.
    static bool coverageProgramWorks();
    // Rings and discs as chords even where the program works (to compare
    // both ways). GUI thread.
    static void allowCoverageProgram(bool allowed);

private:
    struct Vertex
    {
        float x;
        float y;
        float r;
        float g;
        float b;
        float a;
        // A round marker's circle in view pixels: centre, outer and inner
        // radius (inner 0 for a disc); for other shapes an outer radius
        // beyond any sample.
        float cx;
        float cy;
        float outer;
        float inner;
    };
    void add(const QPointF &p, const float *rgba);
    // The square around the circle, for the coverage program.
    void addCoveredSquare(const QPointF &centre, double outer, double inner, const float *rgba);
    // False when the box lies wholly outside the shown part of the view.
    bool shows(double left, double top, double right, double bottom) const;
    void drawPending();
    // Vertices [from, to) of the pending batch appended to the kept ones.
    void appendKept(int from, int to);
    // A round marker begins (disc: width 0): an opaque one of the same shape
    // at the same place added earlier in this batch is dropped.
    void beginRound(const QPointF &centre, double radius, double width, const QColor &colour);
    void endRound();

    // The vertices of an opaque round marker of the pending batch.
    struct Round
    {
        double x;
        double y;
        double radius;
        double width;
        int first;
        int count;
        bool dropped;
    };

    KorboOpenGLFunctions *m_gl;
    std::function<void()> m_beginNative;
    std::function<void()> m_endNative;
    bool m_native = false;
    // Rings and discs as squares for the coverage program (decided when
    // the batch begins, so that one draw holds one kind).
    bool m_squares = false;
    QVector<Vertex> m_vertices;
    QVector<Round> m_rounds;
    QRectF m_shown;
    int m_droppedVertices = 0;
    bool m_inRound = false;
    QVector<Vertex> m_kept;

    // The storage of the last batch, kept for the next one: a pass adds tens
    // of thousands of vertices, and growing them anew every pass costs
    // reallocations, copies and fresh pages. GUI thread only.
    struct Storage
    {
        QVector<Vertex> vertices;
        QVector<Vertex> kept;
        QVector<Round> rounds;
    };
    static Storage &spare();
};
