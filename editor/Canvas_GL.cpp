// The canvas's GL set-up on its first pass and the render pass.
#include "editor/Canvas.h"
#include "editor/CanvasPassRest.h"

#include "editor/GLCanvas.h"
#include "editor/MarkerBatch.h"
#include "editor/UIGraphicsCache.h"

#include "app/UiColors.h"
#include "app/UiFonts.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/AreaSource.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "render/BaseRender.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/MasterRender.h"
#include "render/agent/AgentDestination.h"

#include <QDebug>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QFontMetrics>
#include <QOpenGLTexture>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include <algorithm>

void Canvas::initGL()
{
    m_glContext = m_glCanvas->context();
    if (m_workContext)
        m_workContext->setCanvasGLContext(m_glContext);

    m_glFunctions = new KorboOpenGLFunctions;
    if (!m_glFunctions->initializeFunctions())
        qDebug() << "initializeOpenGLFunctions is failed";
    if (m_workContext)
        m_workContext->setCanvasGLFunctions(m_glFunctions);

    // Index buffers made before any GL context existed hold no GL objects:
    // build them here and let every item rebuild its buffers in this context.
    // The output loop reads the index state under the render lock.
    if (!MapPrimitive::glFunctions()) {
        QMutexLocker lock(m_workContext ? m_workContext->renderLock() : nullptr);
        MapPrimitive::initMeshIndexBuffers(m_glFunctions);
        if (m_project)
            m_project->invalidateAllGeometry();
    }

    // The label textures are shared with the output loop's contexts: they
    // are made and deleted under the render lock.
    if (m_workContext)
        UIGraphicsCache::instance()->setLock(m_workContext->renderLock());

    m_baseRender = new BaseRender;
    m_baseRender->setSize(m_glCanvas->size());
    m_baseRender->initializeGL();

    initFBO();
    fitRect(QRectF(0, 0, 1, 1), -1);
}

void Canvas::initFBO()
{
    qDebug() << "Canvas::initFBO()";
    if (!m_glCanvas->isValid() || !m_project)
        return;
    m_glCanvas->makeCurrent();
    if (m_blendingFBO) {
        m_blendingFBO->release();
        delete m_blendingFBO;
        m_blendingFBO = nullptr;
    }
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
    format.setTextureTarget(GL_TEXTURE_2D);
    format.setInternalTextureFormat(GL_R8);
    m_blendingFBO = new QOpenGLFramebufferObject(m_project->targetSize(), format);
    if (QOpenGLFunctions *gl = m_glCanvas->context()->functions()) {
        gl->glBindTexture(GL_TEXTURE_2D, m_blendingFBO->texture());
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (!m_blendingFBO->isValid())
        qDebug() << "Canvas _blendingFBO is invalid";
}

namespace {

// The user-interface font ("Segoe UI", 16 pixels), copied.
QFont uiFont()
{
    QFont font = UiFonts::normalFont();
    font.setPixelSize(16);
    return font;
}

QColor canvasBackground()
{
    return UiColors::color(UiColor::Control).darker(200);
}

// The whole view in the background colour. An opaque colour is cleared: a
// software rasteriser (llvmpipe) fills each tile with it as it starts the
// tile, where the painter's fill shades every sample of the multisampled
// view. Both leave the same bytes.
void fillBackground(QPainter &painter, KorboOpenGLFunctions *f, const QRect &rect, const QColor &colour)
{
    if (!f || colour.alpha() != 255) {
        painter.fillRect(rect, colour);
        return;
    }
    painter.beginNativePainting();
    f->glClearColor(GLfloat(colour.redF()), GLfloat(colour.greenF()), GLfloat(colour.blueF()), 1.0f);
    f->glClear(GL_COLOR_BUFFER_BIT);
    painter.endNativePainting();
}

// The parts of `outer` outside `inner` (both normalised), filled as four
// polygons, empty ones left out. Their edges along `inner` are `inner`'s own
// numbers (left(), right(): what the painter takes for a filled rectangle),
// so that a sample on either side of such an edge lies in a band or in
// `inner`, as the rasteriser decides for `inner` itself.
void fillAround(QPainter *painter, const QRectF &outer, const QRectF &inner, const QColor &colour)
{
    const double top = std::clamp(inner.top(), outer.top(), outer.bottom());
    const double bottom = std::clamp(inner.bottom(), outer.top(), outer.bottom());
    const double left = std::clamp(inner.left(), outer.left(), outer.right());
    const double right = std::clamp(inner.right(), outer.left(), outer.right());
    const double bands[4][4] = {{outer.left(), outer.top(), outer.right(), top},
                                {outer.left(), bottom, outer.right(), outer.bottom()},
                                {outer.left(), top, left, bottom},
                                {right, top, outer.right(), bottom}};
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    for (const auto &b : bands) {
        if (!(b[2] > b[0] && b[3] > b[1]))
            continue;
        const QPointF corners[4] = {QPointF(b[0], b[1]), QPointF(b[2], b[1]), QPointF(b[2], b[3]), QPointF(b[0], b[3])};
        painter->drawConvexPolygon(corners, 4);
    }
    painter->setBrush(Qt::NoBrush);
}

} // namespace

void Canvas::renderPass()
{
    if (!m_project || !m_workContext)
        return;
    if (m_project->busy() || m_workContext->isGuiSuspended())
        return;
    if (m_firstPaintPending) {
        m_firstPaintPending = false;
        initGL();
        emit initializeOpenGLContext(m_glContext);
    }

    PerformanceCounter &counter = m_workContext->counter(WorkContext::CanvasRender);
    counter.start();
    emit beginPaint();
    m_passRest->passBegins();
    if (m_project->option(Project::LiveMode))
        renderShowModePass();
    else
        renderEditPass();
    m_passRest->passEnds();
    counter.stop();
}

void Canvas::renderShowModePass()
{
    static QStaticText liveText(QStringLiteral(
        "<center>SHOW MODE!<br/><span style='font-size:14px;color:#888888;'>Press CTRL+B - to turn "
        "off.</span></center>"));
    static QFont liveFont = [] {
        QFont f = UiFonts::boldFont();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        return f;
    }();
    QPainter painter(m_glCanvas);
    painter.setRenderHints(QPainter::Antialiasing);
    if (m_liveTextDirty) {
        m_liveTextDirty = false;
        liveFont.setPixelSize(26);
        liveText.setPerformanceHint(QStaticText::AggressiveCaching);
        liveText.prepare(QTransform(), liveFont);
    }
    fillBackground(painter, m_glFunctions, m_glCanvas->rect(), canvasBackground());
    painter.setPen(UiColors::color(UiColor::UIText));
    painter.setFont(liveFont);
    const QPoint centre = m_glCanvas->rect().center();
    const QSizeF size = liveText.size();
    painter.drawStaticText(QPointF(centre.x() - int(size.width() * 0.5), centre.y() - int(size.height() * 0.5)),
                           liveText);
    m_project->updateAllPrimitives();
    if (!m_workContext->agentKey().isEmpty() && m_workContext->agentDestination())
        m_workContext->agentDestination()->renderFrame();
    emit endPaint();
    painter.end();
}

void Canvas::applyView(QPainter *painter)
{
    if (QOpenGLContext::currentContext() != m_glCanvas->context())
        m_glCanvas->makeCurrent();
    painter->resetTransform();
    painter->translate(m_viewOffset);
    painter->scale(m_viewScale.x(), m_viewScale.y());
}

void Canvas::renderEditPass()
{
    m_liveTextDirty = true;
    QPainter painter(m_glCanvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Without a background picture or the input map's frame the work zone is
    // opaque black over most of the view: the view is cleared black and the
    // background is filled around the zone (drawWorkZone), which leaves the
    // same samples as the background cleared and the zone filled over it.
    const QColor background = canvasBackground();
    m_zoneCleared = m_glFunctions && !m_backgroundTexture && background.alpha() == 255 &&
                    !(m_project->inputMode() && !m_animating);
    fillBackground(painter, m_glFunctions, m_glCanvas->rect(), m_zoneCleared ? QColor(Qt::black) : background);
    enforceMapAspect();
    painter.translate(m_viewOffset);
    painter.scale(m_viewScale.x(), m_viewScale.y());
    m_project->updateAllPrimitives();

    applyView(&painter);
    // Leaves the GL viewport and matrices of the canvas set before any drawing.
    beginNativePainting(&painter);
    endNativePainting(&painter);

    drawWorkZone(&painter);
    emit preparePaint();
    applyView(&painter);

    const bool inputMap = m_project->inputMode();
    auto *currentSlice = qobject_cast<Area *>(m_project->currentPrimitive());
    AreaSource *currentSource = currentSlice ? currentSlice->source() : nullptr;
    if (inputMap && !m_animating && currentSource)
        drawCurrentSource(&painter, currentSource);

    // A nudge burst moves the positions cached at its start by its total.
    if (m_cacheInvalid && !m_animating && !m_heldArrows.any())
        rebuildCache(inputMap);

    emit paintDownLayer(&painter);
    applyView(&painter);

    CanvasPointCache &c = m_caches[0];
    const MapPrimitive *current = m_project->currentPrimitive();
    CanvasPrimitive *currentEntry = nullptr;
    // Every mask the pass shows comes from the compositor, which reads the
    // project's slices once for the whole pass.
    MasterRender *compositor = m_animating ? nullptr : maskCompositor();
    beginNativePainting(&painter);
    if (compositor) {
        compositor->beginSliceMasks(maskViewMargin(compositor));
        if (!inputMap)
            placeOutputMasks(compositor);
        else if (currentSource && m_project->option(Project::ShowSliceContent))
            cutInputMapPicture(compositor);
    }
    m_passCompositor = compositor;
    m_unflushedIndices = 0;
    QVector<CanvasPrimitive *> order;
    order.reserve(c.entries.size());
    for (CanvasPrimitive *e : std::as_const(c.entries)) {
        if (current && e->primitive && e->primitive->id() == current->id())
            currentEntry = e;
        else
            order << e;
    }
    // The current primitive lies on top.
    if (currentEntry)
        order << currentEntry;
    prepareOutlineOverdraw(order);
    // A slice drawn right after its mask is composed makes a software
    // rasteriser finish everything queued first: the masks of as many slices
    // as the compositor's shared targets hold are composed before those
    // slices are drawn.
    const bool ahead = compositor && !inputMap;
    for (int start = 0; start < order.size();) {
        if (ahead)
            composeMasksAhead(compositor, order.mid(start));
        int next = start;
        for (; next < order.size(); ++next) {
            CanvasPrimitive *e = order.at(next);
            const auto *slice = qobject_cast<const Area *>(e->primitive);
            const bool masked = ahead && slice && entryShownOnThisMap(e) && e->renderable;
            if (masked && next > start && !m_passMasks.contains(slice->id()))
                break; // its masks are composed with the next few
            m_passDrawIndex = next;
            drawArea(e);
        }
        start = next;
    }
    m_passDrawIndex = -1;
    m_passMasks.clear();
    m_passCompositor = nullptr;
    if (compositor)
        compositor->endSliceMasks();
    endNativePainting(&painter);

    if (m_shownGroupId >= 0) {
        const int group = entryIndexOfId(m_shownGroupId);
        if (group >= 0)
            drawShownGroupShade(&painter, c.at(group));
    }

    if (m_slicePointsPickable && m_showPointMarkers)
        drawPointMarkers(&painter, currentEntry);

    drawGuides(&painter);
    drawCursorMark(&painter);
    if (!m_animating) {
        emit paintTopLayer(&painter);
        applyView(&painter);
    }
    if (!m_workContext->agentKey().isEmpty() && m_workContext->agentDestination())
        m_workContext->agentDestination()->renderFrame();

    painter.end();
    emit endPaint();
}

void Canvas::drawCurrentSource(QPainter *painter, AreaSource *source)
{
    if (m_project->option(Project::ShowSliceContent)) {
        beginNativePainting(painter);
        source->drawTexture();
        endNativePainting(painter);
    }
    // The caption sits on the frame's top edge, left-aligned.
    static const QFontMetrics captionMetrics(uiFont());
    const QString caption = source->caption();
    painter->save();
    painter->resetTransform();
    const QRect label(int(m_viewOffset.x()), int(m_viewOffset.y() + m_viewScale.y() - 26),
                      captionMetrics.horizontalAdvance(caption) + 10, 26);
    painter->fillRect(label, UiColors::color(UiColor::Selected));
    painter->setFont(uiFont());
    painter->setBrush(UiColors::color(UiColor::UIText));
    painter->setPen(UiColors::color(UiColor::UIText));
    painter->drawText(label, Qt::AlignCenter, caption);
    painter->restore();
}

void Canvas::drawPointMarkers(QPainter *painter, CanvasPrimitive *currentEntry)
{
    const CanvasPointCache &c = m_caches[0];
    if (m_project->manyPrimitives()) {
        beginNativePainting(painter);
        if (KorboOpenGLFunctions *f = m_glFunctions) {
            f->glDisable(GL_TEXTURE_2D);
            f->glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
            f->glDisable(GL_BLEND);
            f->glPointSize(GLfloat(5 * int(m_glCanvas->devicePixelRatioF())));
        }
        for (CanvasPrimitive *e : std::as_const(c.entries)) {
            if (e == currentEntry || m_animating)
                continue;
            if (entryShownOnThisMap(e) && e->active)
                drawPointsFast(e);
        }
        if (currentEntry && currentEntry->active)
            drawPointsFast(currentEntry);
        endNativePainting(painter);
    } else {
        // Every marker of the pass in view pixels, drawn in one go unless a
        // glow or a corner picture comes between.
        painter->save();
        painter->resetTransform();
        {
            MarkerBatch markers(
                m_glFunctions, [this, painter] { beginNativePainting(painter); },
                [this, painter] { endNativePainting(painter); });
            // Zoomed in, most markers lie outside the view.
            markers.setShownRect(QRectF(m_glCanvas->rect()));
            for (CanvasPrimitive *e : std::as_const(c.entries)) {
                if (e != currentEntry)
                    drawPrimitivePoints(painter, markers, e);
            }
            if (currentEntry)
                drawPrimitivePoints(painter, markers, currentEntry);
        }
        painter->restore();
    }
}

void Canvas::drawWorkZone(QPainter *painter)
{
    const QRectF zone = m_workZone;
    const bool frame = m_project && m_project->inputMode() && !m_animating;
    if (frame) {
        // 4 pixels around the frame at any zoom.
        const QRectF grown = zone.adjusted(float(-4 / m_viewScale.x()), float(-4 / m_viewScale.y()),
                                          float(4 / m_viewScale.x()), float(4 / m_viewScale.y()));
        painter->fillRect(grown.normalized(), UiColors::color(UiColor::Selected));
    }
    if (m_zoneCleared) {
        // The view is black: the background around the zone, in map
        // coordinates, so that the zone's edges are the very numbers the
        // zone's own fill would have had. The view's rectangle in map
        // coordinates, a pixel larger all round, bounds the bands.
        const QTransform toMap = painter->transform().inverted();
        const QRectF view = toMap.mapRect(QRectF(m_glCanvas->rect()).adjusted(-1, -1, 1, 1)).normalized();
        fillAround(painter, view, zone.normalized(), canvasBackground());
        return;
    }
    if (m_backgroundTexture) {
        beginNativePainting(painter);
        WorkContext::drawTextureRect(zone, m_backgroundTexture->textureId());
        endNativePainting(painter);
        painter->fillRect(zone.normalized(), QColor(0, 0, 0, 100));
    } else {
        painter->fillRect(zone.normalized(), Qt::black);
    }
}

void Canvas::drawShownGroupShade(QPainter *painter, CanvasPrimitive *group)
{
    if (!group)
        return;
    QVector<QPointF> points(group->points.size());
    group->allDisplacedPoints(points.data());
    QPainterPath outside;
    outside.addRect(QRectF(0, 0, 1, 1));
    QPainterPath inside;
    inside.addPolygon(QPolygonF(points));
    inside.closeSubpath();
    QBrush hatch(UiColors::color(UiColor::DimmedTextHalf), Qt::DiagCrossPattern);
    // The hatching keeps its pixel size at every zoom.
    hatch.setTransform(painter->transform().inverted());
    painter->setPen(Qt::NoPen);
    painter->setBrush(hatch);
    painter->drawPath(outside.subtracted(inside));
}

void Canvas::drawCursorMark(QPainter *painter)
{
    // The point is on the output map: nothing while the input map is shown.
    if (!m_hasCursorPoint || !m_project || m_project->inputMode())
        return;
    const QPointF at = mapToView(m_cursorPoint);
    painter->save();
    painter->resetTransform();
    QPen pen(cursorMarkColor(), 3);
    pen.setCosmetic(true);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    const double r = CursorMarkRadiusPx;
    painter->drawEllipse(at, r, r);
    painter->drawLine(QLineF(at.x() - 2 * r, at.y(), at.x() - r, at.y()));
    painter->drawLine(QLineF(at.x() + r, at.y(), at.x() + 2 * r, at.y()));
    painter->drawLine(QLineF(at.x(), at.y() - 2 * r, at.x(), at.y() - r));
    painter->drawLine(QLineF(at.x(), at.y() + r, at.x(), at.y() + 2 * r));
    painter->restore();
}

void Canvas::drawGuides(QPainter *painter)
{
    if (!m_project)
        return;
    painter->setPen(m_guidePen);
    QVector<double> at;
    if (m_project->option(Project::GuideHalves))
        at << 0.5;
    if (m_project->option(Project::GuideThirds))
        at << 1.0 / 3.0 << 2.0 / 3.0;
    if (m_project->option(Project::GuideQuarters))
        at << 0.25 << 0.75;
    for (double v : std::as_const(at)) {
        painter->drawLine(QLineF(v, 0, v, 1));
        painter->drawLine(QLineF(0, v, 1, v));
    }
}
