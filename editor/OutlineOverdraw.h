#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QVector>

// The segments of the slices' outlines that a later outline of the same pass
// draws again. Each outline is a closed loop of opaque lines drawn without
// blending, one slice after the other; where two slices share an edge, both
// outlines hold the very same segment (the same end points, one walked
// backwards), and the later one replaces every sample the earlier one set
// there, whatever lay between. Leaving the earlier copy out leaves the same
// picture: on a grid of slices almost half of all segments.
//
// That holds only where a segment and its reverse cover the same samples:
// on a multisampled target a line is the rectangle around it, the same
// either way; a single-sampled line leaves out its last pixel, which
// depends on the direction. The caller decides that the target is
// multisampled.
//
// The outlines of a pass are compared with the last pass's, end point for
// end point, and the segments are sorted out again only when they differ.
// GUI thread.
class OutlineOverdraw
{
public:
    // The pass's outlines in drawing order; an empty one for an entry that
    // draws none (it hides nothing).
    void update(const QVector<QPolygonF> &outlines);
    // Forgets the outlines: every segment is drawn until the next update.
    void clear();

    // The segments of outline `index` that stay visible, as pairs of end
    // points for GL_LINES; null where all of them do (the whole loop is
    // drawn). `outline` must be the one given to update() at that index.
    const QVector<QPointF> *visibleSegments(int index, const QPolygonF &outline) const;
    // The segments left out of the outlines given to the last update().
    int hiddenCount() const { return m_hiddenCount; }

    // For each outline, for each segment (point k to point k + 1, the last
    // to the first): whether a later outline holds a segment with the same
    // end points, in either direction. Exact coordinates only: a segment a
    // rounding away is another segment.
    static QVector<QVector<bool>> hiddenSegments(const QVector<QPolygonF> &outlines);

    // Every segment drawn, to compare (tests). GUI thread.
    static void setEnabled(bool enabled);
    static bool enabled();

private:
    // Copies of the last pass's outlines (shared with the primitives until
    // one of them changes).
    QVector<QPolygonF> m_outlines;
    // Per outline: the visible segments as end point pairs, when any is
    // hidden.
    QVector<QVector<QPointF>> m_visible;
    QVector<bool> m_partial;
    int m_hiddenCount = 0;
};
