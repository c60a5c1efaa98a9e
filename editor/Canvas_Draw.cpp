// Drawing one primitive of the point cache (content, masks, outlines) in raw
// GL, and its point markers and name label.
#include "editor/Canvas.h"

#include "editor/GLCanvas.h"
#include "editor/LabelGraphic.h"
#include "editor/MarkerBatch.h"
#include "editor/UIGraphicsCache.h"

#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "render/BaseRender.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/MasterRender.h"

#include <QDebug>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace {

// Lines from a client-side vertex array: a closed outline (GL_LINE_LOOP) or
// separate segments (GL_LINES, end point pairs).
void drawLines(KorboOpenGLFunctions *f, const QVector<QPointF> &points, GLenum mode)
{
    if (points.isEmpty())
        return;
    static_assert(sizeof(QPointF) == 2 * sizeof(GLdouble), "QPointF is two doubles");
    f->glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glVertexPointer(2, GL_DOUBLE, 0, points.constData());
    f->glDrawArrays(mode, 0, points.size());
    f->glDisableClientState(GL_VERTEX_ARRAY);
    f->glPopClientAttrib();
}

void lineLoop(KorboOpenGLFunctions *f, const QPolygonF &polygon)
{
    drawLines(f, polygon, GL_LINE_LOOP);
}

// Lines in an opaque colour over blending with source alpha, one minus
// source alpha: blended they would leave exactly the colour, so they are
// drawn with blending off, which spares the rasteriser reading and blending
// every sample the line covers (the outlines sit between the slices, where
// the view is multisampled). Blending is on again afterwards.
void opaqueLines(KorboOpenGLFunctions *f, const QVector<QPointF> &points, GLenum mode, GLfloat alpha, bool blending)
{
    const bool unblended = blending && alpha == 1.0f;
    if (unblended)
        f->glDisable(GL_BLEND);
    drawLines(f, points, mode);
    if (unblended)
        f->glEnable(GL_BLEND);
}

void opaqueLineLoop(KorboOpenGLFunctions *f, const QPolygonF &polygon, GLfloat alpha, bool blending)
{
    opaqueLines(f, polygon, GL_LINE_LOOP, alpha, blending);
}

} // namespace

bool Canvas::entryShownOnThisMap(const CanvasPrimitive *entry) const
{
    return m_project && (m_project->inputMode() ? entry->sharesCurrentSource : entry->meshValid);
}

bool Canvas::entryIsCurrent(const CanvasPrimitive *entry) const
{
    const MapPrimitive *current = m_project ? m_project->currentPrimitive() : nullptr;
    return current && entry->primitive && entry->primitive->id() == current->id();
}

void Canvas::validateCurrentPoint()
{
    CanvasPointCache &c = m_caches[0];
    if (c.currentPoint.entry < 0 || c.currentPoint.entry >= c.count())
        c.currentPoint = CanvasPointIndex{0, 0, 0};
}

// ------------------------------------------------------------------ primitives

void Canvas::drawArea(CanvasPrimitive *entry)
{
    KorboOpenGLFunctions *f = m_glFunctions;
    if (!f || !entry || !entry->primitive || !entryShownOnThisMap(entry) || !entry->renderable)
        return;
    validateCurrentPoint();
    MapPrimitive *p = entry->primitive;
    const bool inputMap = m_project->inputMode();
    const bool current = entryIsCurrent(entry);
    const float lineWidth = float(m_glCanvas->devicePixelRatioF());
    const float grey = current ? 1.0f : 0.5f;
    auto *slice = qobject_cast<Area *>(p);

    if (!slice) {
        // Groups: the outline only.
        f->glColor3f(grey, grey, grey);
        f->glLineWidth(lineWidth);
        f->glDisable(GL_TEXTURE_2D);
        lineLoop(f, inputMap ? p->absoluteInputPolygon() : p->absoluteOutputPolygon());
        return;
    }

    if (m_animating) {
        if (!(entry->sharesCurrentSource && entry->meshValid))
            return;
        const int n = std::min(entry->cornerCount, int(entry->points.size()));
        QVector<QPointF> v(n);
        entry->displacedPoints(v.data());
        AreaSource *source = slice->source();
        const unsigned texture = source ? source->texture() : 0;
        if (m_project->option(Project::ShowSliceContent) && texture != 0 && n >= 3) {
            const QPolygonF input = slice->absoluteInputPolygon();
            const bool flipped = source->isVFlipped();
            QVector<GLfloat> fan;
            QPointF mean;
            for (const QPointF &q : v)
                mean += q;
            mean /= n;
            QPointF meanUv;
            for (int i = 0; i < n && i < input.size(); ++i)
                meanUv += input[i];
            meanUv /= n;
            fan << GLfloat(mean.x()) << GLfloat(mean.y()) << GLfloat(meanUv.x())
                << GLfloat(flipped ? 1.0 - meanUv.y() : meanUv.y());
            for (int i = 0; i < n; ++i) {
                const QPointF u = i < input.size() ? input[i] : QPointF();
                fan << GLfloat(v[i].x()) << GLfloat(v[i].y()) << GLfloat(u.x())
                    << GLfloat(flipped ? 1.0 - u.y() : u.y());
            }
            const GLubyte quad[] = {0, 1, 2, 3, 4, 1};
            const GLubyte triangle[] = {0, 1, 2, 3, 1};
            // Client-side arrays: a buffer object made and deleted per slice
            // and frame would churn the share group the output loop draws in.
            f->glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
            f->glBindBuffer(GL_ARRAY_BUFFER, 0);
            f->glEnableClientState(GL_VERTEX_ARRAY);
            f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            f->glEnable(GL_TEXTURE_2D);
            f->glEnable(GL_BLEND);
            f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            f->glBindTexture(GL_TEXTURE_2D, texture);
            f->glColor4f(1, 1, 1, 1);
            f->glVertexPointer(2, GL_FLOAT, 16, fan.constData());
            f->glTexCoordPointer(2, GL_FLOAT, 16, fan.constData() + 2);
            if (n == 4)
                f->glDrawElements(GL_TRIANGLE_FAN, 6, GL_UNSIGNED_BYTE, quad);
            else
                f->glDrawElements(GL_TRIANGLE_FAN, 5, GL_UNSIGNED_BYTE, triangle);
            f->glDisable(GL_TEXTURE_2D);
            f->glDisableClientState(GL_VERTEX_ARRAY);
            f->glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            f->glPopClientAttrib();
        }
        if (!m_project->manyPrimitives()) {
            f->glColor3f(grey, grey, grey);
            f->glLineWidth(lineWidth);
            lineLoop(f, QPolygonF(v));
        }
        return;
    }

    const MaskPolygonBuffers maskInfo = slice->maskBufferInfoCopy();
    // Solo editing shows the masks of the current item only.
    const bool solo = m_project->option(Project::SoloEdit);
    if (!inputMap) {
        f->glEnable(GL_BLEND);
        AreaShaderData data = slice->renderBlockCopy();
        // The slice's masks as the output composes them, read by its own
        // area draw: they cut that slice only, as on the output.
        MasterRender *compositor = m_passCompositor;
        const auto ahead = m_passMasks.constFind(slice->id());
        QPointF outOffset;
        QPointF inOffset;
        if (ahead != m_passMasks.constEnd()) {
            data.inMaskTexture = ahead->input;
            data.outMaskTexture = ahead->output;
            outOffset = ahead->outputOffset;
            inOffset = ahead->inputOffset;
        } else {
            data.inMaskTexture = compositor ? compositor->sliceMask(slice->id(), true) : 0;
            data.outMaskTexture = compositor && !(solo && !current) ? compositor->sliceMask(slice->id(), false) : 0;
        }
        // Other slices look darker.
        if (!current)
            data.bright = std::max(0.0f, data.bright - 0.25f);
        BaseRender *render = compositor ? static_cast<BaseRender *>(compositor) : m_baseRender;
        if (m_project->option(Project::ShowSliceContent) && render) {
            f->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            f->glColor4f(1, 1, 1, 1);
            // Single-sampled, as the output draws it: a slice's edge shows
            // as on the output, and a software rasteriser does not test the
            // samples of every block that the edges of the mesh's many small
            // triangles cross (about as much work again as the whole draw).
            // The painter's antialiasing has multisampling on everywhere else.
            f->glDisable(GL_MULTISAMPLE);
            render->setMaskOffsets(outOffset, inOffset);
            render->renderAreaWithShader(data);
            render->setMaskOffsets(QPointF(), QPointF());
            f->glEnable(GL_MULTISAMPLE);
            // As the output does: a software rasteriser holds every triangle
            // of the pass until it rasterises them; handed over about 8000
            // at a time, they stay few enough to keep in cache, and its
            // threads draw them while the next slices are set up.
            m_unflushedIndices += data.mesh.indexCount;
            if (m_unflushedIndices >= FlushEveryIndices) {
                f->glFlush();
                m_unflushedIndices = 0;
            }
        }
        f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (!slice->outputMasks().isEmpty())
            drawMaskVeil(slice, maskInfo, false);
    } else if (!slice->inputMasks().isEmpty() && current) {
        // The masked parts of the current slice get a veil.
        drawMaskVeil(slice, maskInfo, true);
    }
    // On the output map blending is on here, with source alpha, one minus
    // source alpha (the veil leaves it so).
    const bool blending = !inputMap;

    if (!(solo && !current)) {
        // The cut of the picture on the input map is made for every slice at
        // once (cutInputMapPicture), before the slices' outlines.
        f->glLineWidth(lineWidth);
        f->glDisable(GL_TEXTURE_2D);
        const CanvasPointRef currentRef = currentPointRef();
        const QColor dimmed = UiColors::color(UiColor::DimmedText);
        const QList<PolygonRecord> &records = inputMap ? slice->inputMaskPolygons() : slice->outputMaskPolygons();
        for (int i = 0; i < records.size(); ++i) {
            const bool white = current && i == currentRef.group;
            if (white)
                f->glColor4f(1, 1, 1, 1);
            else
                f->glColor4f(dimmed.redF(), dimmed.greenF(), dimmed.blueF(), dimmed.alphaF());
            opaqueLineLoop(f, records[i].polygon, white ? 1.0f : GLfloat(dimmed.alphaF()), blending);
        }
    }

    if (m_project->manyPrimitives() && !current)
        return;
    f->glColor4f(grey, grey, grey, 1);
    f->glLineWidth(lineWidth);
    f->glDisable(GL_TEXTURE_2D);
    const QPolygonF outline = p->editorPolygon(inputMap);
    // Segments that a slice drawn later draws again are left out here.
    if (const QVector<QPointF> *visible = m_outlineOverdraw.visibleSegments(m_passDrawIndex, outline))
        opaqueLines(f, *visible, GL_LINES, 1.0f, blending);
    else
        opaqueLineLoop(f, outline, 1.0f, blending);
}

bool Canvas::drawsSliceOutline(const CanvasPrimitive *entry) const
{
    // drawArea's conditions for reaching the outline of a slice.
    if (!m_glFunctions || !entry || !entry->primitive || !entryShownOnThisMap(entry) || !entry->renderable ||
        m_animating || !qobject_cast<const Area *>(entry->primitive))
        return false;
    return !(m_project->manyPrimitives() && !entryIsCurrent(entry));
}

void Canvas::prepareOutlineOverdraw(const QVector<CanvasPrimitive *> &order)
{
    // Only on the output map are the outlines drawn unblended, replacing
    // what lies beneath; only on a multisampled view does a segment cover
    // the same samples in both directions. Multisampling stays on for the
    // outlines (drawArea turns it off for a slice's picture only).
    KorboOpenGLFunctions *f = m_glFunctions;
    GLint sampleBuffers = 0;
    if (f)
        f->glGetIntegerv(GL_SAMPLE_BUFFERS, &sampleBuffers);
    if (!f || m_project->inputMode() || m_animating || sampleBuffers == 0 || !f->glIsEnabled(GL_MULTISAMPLE)) {
        m_outlineOverdraw.clear();
        return;
    }
    QVector<QPolygonF> outlines(order.size());
    for (int i = 0; i < order.size(); ++i) {
        if (drawsSliceOutline(order.at(i)))
            outlines[i] = order.at(i)->primitive->editorPolygon(false);
    }
    m_outlineOverdraw.update(outlines);
}

// ------------------------------------------------------------------ points

void Canvas::drawPrimitivePoints(QPainter *painter, MarkerBatch &markers, CanvasPrimitive *entry)
{
    if (!entry || !entryShownOnThisMap(entry))
        return;
    const bool maskEditing = m_project->editMode() == 1;
    if (!maskEditing && !entry->active)
        return;
    validateCurrentPoint();

    const bool current = entryIsCurrent(entry);
    const bool labelOnly = !current && m_project->option(Project::SoloEdit);
    const QColor &active = UiColors::color(UiColor::Activepoint);
    const QColor &selected = UiColors::color(UiColor::Selected);
    const QColor base = current ? active : active.darker(200);
    const CanvasPointCache &c = m_caches[0];
    const int entryIndex = c.indexOf(entry);

    if (!labelOnly && !maskEditing) {
        const int n = std::min({entry->cornerCount, int(entry->points.size()), 4});
        for (int j = 0; j < n; ++j) {
            const bool hovered = entry->points[j].hovered;
            QColor colour = base;
            if (hovered)
                colour = current ? selected : selected.darker(200);
            drawCornerPoint(painter, markers, entry, j, colour, hovered);
        }
    } else if (!labelOnly) {
        // A node: a ring of radius 8 (filled half-transparent when selected),
        // a white one of radius 10 around the current node.
        const QColor fill = UiColors::color(UiColor::ActivepointHalf);
        for (int j = entry->cornerCount; j < entry->points.size(); ++j) {
            const CanvasPoint &point = entry->points[j];
            const QPointF v = mapToView(point.pos + point.pendingOffset);
            if (point.selected) {
                markers.addDisc(v, 8, fill);
                markers.addRing(v, 8, 2, active);
            }
            markers.addRing(v, 8, 2, point.hovered ? selected : active);
            if (c.currentPoint.entry == entryIndex && c.currentPoint.point == j)
                markers.addRing(v, 10, 2, Qt::white);
        }
    }
    drawLabel(markers, entry);
}

void Canvas::drawCornerPoint(QPainter *painter, MarkerBatch &markers, CanvasPrimitive *entry, int corner,
                             const QColor &colour, bool filled)
{
    const int n = std::min(entry->cornerCount, 4);
    if (corner < 0 || corner >= n || corner >= entry->points.size())
        return;
    const QPointF p = entry->viewCorners[corner];
    const CanvasPoint &point = entry->points[corner];
    double r = 15;
    if (point.selected) {
        // A glow inside the corner's angle: a gradient, drawn by the painter.
        const QPointF toNext = entry->handleLines[corner + 4].p2();
        const QPointF toPrevious = entry->handleLines[corner].p2();
        QLineF toMiddle(p, (toNext + toPrevious) / 2.0);
        if (toMiddle.length() > 0)
            toMiddle.setLength(60);
        QRadialGradient glow(p, 50);
        QColor clear = colour;
        clear.setAlpha(0);
        glow.setColorAt(0, colour);
        glow.setColorAt(0.3, colour);
        glow.setColorAt(1, clear);
        markers.toPainter();
        painter->setPen(Qt::NoPen);
        painter->setBrush(glow);
        painter->drawPolygon(QPolygonF({toNext, p, toPrevious, toMiddle.p2()}));
        painter->setBrush(Qt::NoBrush);
        r = 12;
    }

    // The edge to the next corner: 3 pixels of the marker's colour when the
    // pointer is on it, else one of half-transparent dimmed text.
    const int next = (corner + 1) % n;
    if (point.edgeHovered)
        markers.addSquareCapLine(p, entry->viewCorners[next], 3, colour);
    else
        markers.addSquareCapLine(p, entry->viewCorners[next], 1, UiColors::color(UiColor::DimmedTextHalf));

    double ring = r;
    if (filled || point.selected) {
        ring = r - 1;
        markers.addDisc(p, ring, colour);
    } else {
        markers.addRing(p, ring, 2, colour);
    }

    const CanvasPointCache &c = m_caches[0];
    if (c.currentPoint.entry == c.indexOf(entry) && c.currentPoint.point == corner)
        markers.addRing(p, ring, 2, Qt::white);
    if (entryIsCurrent(entry) && !m_cornerImages[corner].isNull()) {
        markers.toPainter();
        painter->drawImage(QPoint(int(p.x() - 8), int(p.y() - 8)), m_cornerImages[corner]);
    }
}

void Canvas::drawLabel(MarkerBatch &markers, CanvasPrimitive *entry)
{
    if (!m_project->option(Project::ShowLabels) || entry->handleRadius < 9 || !entry->primitive)
        return;
    MapPrimitive *p = entry->primitive;
    QString text = p->name();
    if (p->isLocked())
        text += QLatin1Char('L');
    const bool current = entryIsCurrent(entry);
    QColor textColour;
    const bool pointerInside = QLineF(mapToView(m_mousePos), entry->centre).length() < entry->handleRadius;
    if (m_project->editMode() == 0 && !p->isLocked() && pointerInside)
        textColour = current ? UiColors::color(UiColor::Selected) : UiColors::color(UiColor::SelectedHalf);
    else
        textColour = current ? QColor(Qt::white) : QColor(Qt::white).darker(150);

    const int r = int(entry->handleRadius);
    LabelGraphic label(r, QColor(33, 33, 33, 99), textColour, text);
    markers.toGL();
    const unsigned texture = UIGraphicsCache::instance()->texture(label);
    if (texture && m_glFunctions) {
        m_glFunctions->glEnable(GL_BLEND);
        m_glFunctions->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        WorkContext::drawTextureRect(
            QRectF(int(entry->centre.x() - entry->handleRadius), int(entry->centre.y() - entry->handleRadius), 2 * r,
                   2 * r),
            texture);
        m_glFunctions->glDisable(GL_TEXTURE_2D);
    }
}

void Canvas::drawPointsFast(CanvasPrimitive *entry)
{
    KorboOpenGLFunctions *f = m_glFunctions;
    if (!f || !entry)
        return;
    const bool current = entryIsCurrent(entry);
    if (!current && m_project->option(Project::SoloEdit))
        return;
    validateCurrentPoint();
    const CanvasPointCache &c = m_caches[0];
    const int entryIndex = c.indexOf(entry);
    const int n = entry->points.size();
    if (n == 0)
        return;
    QVector<GLdouble> positions;
    QVector<GLfloat> colours;
    positions.reserve(2 * n);
    colours.reserve(4 * n);
    for (int j = 0; j < n; ++j) {
        const CanvasPoint &point = entry->points[j];
        QColor colour = UiColors::color(UiColor::Activepoint);
        if (point.selected || (c.currentPoint.entry == entryIndex && c.currentPoint.point == j))
            colour = Qt::white;
        if (!current)
            colour = colour.darker(200);
        if (point.hovered)
            colour = UiColors::color(UiColor::Selected);
        colours << GLfloat(colour.redF()) << GLfloat(colour.greenF()) << GLfloat(colour.blueF())
                << GLfloat(colour.alphaF());
        positions << point.pos.x() << point.pos.y();
    }
    f->glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_COLOR_ARRAY);
    f->glVertexPointer(2, GL_DOUBLE, 0, positions.constData());
    f->glColorPointer(4, GL_FLOAT, 0, colours.constData());
    f->glDrawArrays(GL_POINTS, 0, n);
    f->glDisableClientState(GL_COLOR_ARRAY);
    f->glDisableClientState(GL_VERTEX_ARRAY);
    f->glPopClientAttrib();
}
