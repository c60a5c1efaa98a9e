#include "render/MasterRender.h"

#include "render/agent/MaskSupersampling.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "render/TestPatterns.h"

#include <QImage>
#include <QRect>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QOpenGLWindow>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Mask parts multiply into what their target holds.
void multiplyBlend(KorboOpenGLFunctions *f)
{
    f->glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO);
}

// A mask starts as "everything shows".
void clearToOne(KorboOpenGLFunctions *f)
{
    f->glClearColor(1, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
}

// Untextured, white, multiplying: the state the ramps and vector masks are
// drawn in.
void beginMultiplying(KorboOpenGLFunctions *f)
{
    f->glDisable(GL_TEXTURE_2D);
    f->glColor4f(1, 1, 1, 1);
    f->glEnable(GL_BLEND);
    multiplyBlend(f);
}

} // namespace

MasterRender::MasterRender(RenderScene *scene, QObject *parent)
    : BaseRender(parent)
    , m_scene(scene)
{
    if (scene)
        connect(scene, &RenderScene::targetSizeChanged, this, &MasterRender::onTargetSizeChanged,
                Qt::QueuedConnection);
}

MasterRender::~MasterRender()
{
    if (!m_glInitialised)
        return;
    // Framebuffer objects belong to this renderer's context: free them there,
    // then give the caller back whatever context it had current.
    QOpenGLContext *previous = QOpenGLContext::currentContext();
    QSurface *previousSurface = previous ? previous->surface() : nullptr;
    if (previous != m_context && !makeContextCurrent())
        return; // the context is gone, and its objects with it
    deleteFrameBuffers();
    if (KorboOpenGLFunctions *f = gl()) {
        if (m_whiteTexture)
            f->glDeleteTextures(1, &m_whiteTexture);
        if (m_patternTexture)
            f->glDeleteTextures(1, &m_patternTexture);
    }
    if (previous && previous != m_context)
        previous->makeCurrent(previousSurface);
}

bool MasterRender::maskSupersampling(const QSize &size, int msaaSetting)
{
    return ::maskSupersampling(size, msaaSetting);
}

void MasterRender::initializeGL(QOpenGLContext *context, ContextKind kind, QObject *surface)
{
    if (!context)
        return;
    m_context = context;
    m_kind = kind;
    m_surface = surface;
    if (!makeContextCurrent())
        return;
    BaseRender::initializeGL();
    m_glInitialised = true;
    if (m_scene)
        resize(m_scene->state().targetSize);
    initFrameBuffers();

    KorboOpenGLFunctions *f = gl();
    if (m_whiteTexture)
        f->glDeleteTextures(1, &m_whiteTexture);
    QImage white(8, 8, QImage::Format_RGBA8888);
    white.fill(Qt::white);
    f->glGenTextures(1, &m_whiteTexture);
    f->glBindTexture(GL_TEXTURE_2D, m_whiteTexture);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.constBits());
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

bool MasterRender::makeContextCurrent()
{
    if (!m_context)
        return false;
    switch (m_kind) {
    case OpenGLWindow:
        if (auto *window = qobject_cast<QOpenGLWindow *>(m_surface.data())) {
            window->makeCurrent();
            return QOpenGLContext::currentContext() == m_context;
        }
        break;
    case OpenGLWidget:
        if (auto *widget = qobject_cast<QOpenGLWidget *>(m_surface.data())) {
            widget->makeCurrent();
            return QOpenGLContext::currentContext() == m_context;
        }
        break;
    case ContextWithSurface:
        if (auto *window = qobject_cast<QWindow *>(m_surface.data()))
            return m_context->makeCurrent(window);
        if (auto *offscreen = qobject_cast<QOffscreenSurface *>(m_surface.data()))
            return m_context->makeCurrent(offscreen);
        break;
    }
    // Without a usable surface the context may still be current on this thread.
    return QOpenGLContext::currentContext() == m_context;
}

void MasterRender::resize(const QSize &newSize)
{
    if (!m_glInitialised || newSize == size())
        return;
    setSize(newSize);
    const int msaa = SettingsStore::instance()->value(QStringLiteral("MSAA"), 0).toInt();
    const bool on = maskSupersampling(newSize, msaa);
    m_factor = on ? 2.0f : 1.0f;
    setSmoothMasks(on);
    initFrameBuffers();
    if (m_patternTexture)
        gl()->glDeleteTextures(1, &m_patternTexture);
    m_patternTexture = 0;
    m_patternShown = 0;
}

void MasterRender::onTargetSizeChanged()
{
    qCDebug(lcMsg) << "MasterRender - Project::targetSizeChanged";
    if (!m_glInitialised || !m_scene)
        return;
    if (makeContextCurrent())
        resize(m_scene->state().targetSize);
}

QSize MasterRender::maskSize() const
{
    return QSize(int(size().width() * m_factor), int(size().height() * m_factor));
}

GLuint MasterRender::inMaskTexture() const
{
    return m_inMaskFrameBuffer ? m_inMaskFrameBuffer->texture() : 0;
}

GLuint MasterRender::outMaskTexture() const
{
    return m_outMaskFrameBuffer ? m_outMaskFrameBuffer->texture() : 0;
}

void MasterRender::deleteFrameBuffers()
{
    m_patternFrameBuffer.reset();
    m_overlayFrameBuffer.reset();
    m_inMaskFrameBuffer.reset();
    m_outMaskFrameBuffer.reset();
    m_extraInMasks.clear();
    m_extraOutMasks.clear();
    for (int side = 0; side < 2; ++side) {
        for (int index = 0; index < GatheredTargets; ++index) {
            m_gathered[side][index].reset();
            m_gatheredContent[side][index].clear();
        }
    }
    m_blendRamps.clear();
}

void MasterRender::initFrameBuffers()
{
    if (!m_glInitialised)
        return;
    if (m_overlayFrameBuffer && m_overlayFrameBuffer->size() == size()
        && m_inMaskFrameBuffer && m_inMaskFrameBuffer->size() == maskSize())
        return;
    deleteFrameBuffers();
    qCDebug(lcMsg) << "initFrameBuffers for" << size();
    if (!size().isValid() || size().isEmpty())
        return;
    m_patternFrameBuffer = std::make_unique<GLFramebuffer>(size(), GL_RGBA8);
    m_overlayFrameBuffer = std::make_unique<GLFramebuffer>(size(), GL_RGBA8);
    m_inMaskFrameBuffer = std::make_unique<GLFramebuffer>(maskSize(), GL_R8);
    m_outMaskFrameBuffer = std::make_unique<GLFramebuffer>(maskSize(), GL_R8);
    gl()->glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void MasterRender::setUnitProjection(const QSize &s, bool flipped)
{
    KorboOpenGLFunctions *f = gl();
    const double w = s.width();
    const double h = s.height();
    f->glMatrixMode(GL_PROJECTION);
    f->glLoadIdentity();
    if (flipped)
        f->glOrtho(0, w, h, 0, -1, 1);
    else
        f->glOrtho(0, w, 0, h, -1, 1);
    f->glMatrixMode(GL_MODELVIEW);
    f->glLoadIdentity();
    f->glScalef(GLfloat(w), GLfloat(h), 1.0f);
}

void MasterRender::render(const QSize &targetSize, GLuint targetFramebuffer)
{
    if (!m_glInitialised || !m_scene || !m_inMaskFrameBuffer)
        return;
    KorboOpenGLFunctions *f = gl();
    const RenderSceneState state = m_scene->state();
    const bool highlight = state.highlightSlice && !state.live;

    f->glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    if (highlight)
        f->glClearColor(0, 1, 0, 1);
    else
        f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);

    renderSlices(state, targetSize, targetFramebuffer);

    if (!state.live && state.canvasShown && !state.inputMode) {
        const GLuint overlay = renderOverlay(state);
        if (overlay) {
            f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFramebuffer);
            f->glEnable(GL_BLEND);
            f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            f->glViewport(0, 0, targetSize.width(), targetSize.height());
            // The routine shows t = 1 at the rectangle's top edge; a negative
            // height keeps the overlay upright.
            drawTextureRect(overlay, QRectF(0, 1, 1, -1));
            f->glDisable(GL_TEXTURE_2D);
        }
    }
    f->glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
}

void MasterRender::renderSlices(const RenderSceneState &state, const QSize &targetSize, GLuint targetFramebuffer)
{
    KorboOpenGLFunctions *f = gl();
    const bool highlight = state.highlightSlice && !state.live;
    const QSize s = size();
    f->glEnable(GL_BLEND);
    f->glDisable(GL_DEPTH_TEST);
    f->glMatrixMode(GL_TEXTURE);
    f->glLoadIdentity();
    setUnitProjection(s);
    f->glColor4f(1, 1, 1, 1);
    f->glViewport(0, 0, s.width(), s.height());

    const int currentId = highlight ? m_scene->currentElement().id : -1;
    const QVector<RenderSlice> slices = m_scene->slices();
    // A multisampled target (the output window's, under 1909 pixels) takes
    // samples off the pixel centres: a slice reaches every pixel it touches.
    f->glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    GLint targetSamples = 0;
    f->glGetIntegerv(GL_SAMPLES, &targetSamples);
    const bool multisampled = targetSamples > 1;

    // Slices are drawn in order, but not one by one: the slices waiting to be
    // drawn go into the target together, in one run of area draws. Drawing a
    // slice that reads a mask composed since the last draw makes a software
    // rasteriser finish everything queued first, so the masks of several
    // slices are composed before those slices are drawn: uncached output masks
    // side by side in a few shared output targets (each only where its slice
    // reads it, so the parts in one target must not overlap; a part that
    // overlaps goes to the next target), uncached input masks likewise in a
    // few shared input targets (where the slice takes its picture; a part
    // not known takes a target of its own).
    const int inputTargets = 4;
    const int outputTargets = 4;
    QVector<AreaShaderData> waiting;
    QVector<PixelSpan> waitingSpans; // the pixels of the target each may draw
    QVector<QRect> outParts[outputTargets];
    QVector<QRect> inParts[inputTargets]; // a null part holds the whole target
    // The masks of the waiting slices still to be composed, by target: each
    // change of the target drawn in ends the rasteriser's batch, so one
    // target's masks are composed together, just before the run that reads
    // them.
    struct PendingMask
    {
        int slice = 0;   // in `slices`
        int waiting = 0; // in `waiting`
    };
    QVector<PendingMask> pendingOut[outputTargets];
    QVector<PendingMask> pendingIn[inputTargets];
    auto composePending = [&] {
        bool started = false;
        for (int side = 0; side < 2; ++side) {
            const bool inputSide = side == 1;
            for (int t = 0; t < (inputSide ? inputTargets : outputTargets); ++t) {
                QVector<PendingMask> &pending = inputSide ? pendingIn[t] : pendingOut[t];
                GLFramebuffer *target = pending.isEmpty() ? nullptr : maskTarget(inputSide, t);
                for (const PendingMask &mask : std::as_const(pending)) {
                    if (!started) {
                        setUnitProjection(s);
                        const QSize m = maskSize();
                        f->glViewport(0, 0, m.width(), m.height());
                        started = true;
                    }
                    AreaShaderData &copy = waiting[mask.waiting];
                    (inputSide ? copy.inMaskTexture : copy.outMaskTexture) =
                        composeMask(slices.at(mask.slice), inputSide, target);
                }
                pending.clear();
            }
        }
    };
    auto drawWaiting = [&] {
        if (waiting.isEmpty())
            return;
        composePending();
        f->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        f->glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
        setUnitProjection(targetSize);
        f->glViewport(0, 0, targetSize.width(), targetSize.height());
        f->glEnable(GL_BLEND);
        beginAreaRun();
        for (int i : drawOrder(waiting, waitingSpans))
            drawAreaInRun(waiting.at(i));
        endAreaRun();
        waiting.clear();
        waitingSpans.clear();
        for (QVector<QRect> &parts : outParts)
            parts.clear();
        for (QVector<QRect> &parts : inParts)
            parts.clear();
        ++m_waitingRun;
    };
    auto startMasks = [&] {
        setUnitProjection(s);
        const QSize mask = maskSize();
        f->glViewport(0, 0, mask.width(), mask.height());
    };

    for (int index = 0; index < slices.size(); ++index) {
        const RenderSlice &slice = slices.at(index);
        if (!slice.meshValid || !slice.block)
            continue;
        if (highlight && slice.id != currentId)
            continue;
        AreaShaderData copy = *slice.block;
        if (copy.opacity == 0.0f) // a NaN opacity is drawn
            continue;
        copy.outMaskTexture = 0;
        copy.inMaskTexture = 0;
        copy.outOverlayTexture = 0;
        if (highlight) {
            copy.layerCount = 0;
            copy.fillColor = 0xFFFFFFFFu;
        }
        // While the editor shows, a slice whose adjusting pattern is on draws it
        // into the pattern target; in highlight mode the pattern is plain white.
        const bool patternShown = !state.live && state.canvasShown && m_patternFrameBuffer;
        const bool patternDrawn = patternShown && !highlight && slice.blendCurves
                                  && slice.blendCurves->patternFlag != 0;
        if (patternShown && !patternDrawn)
            copy.inOverlayTexture = renderAdjustingPattern(state, slice, QSizeF(1, 1), nullptr);
        const bool outWork = hasMaskWork(slice, false);
        const bool inWork = hasMaskWork(slice, true);
        // A slice whose input mask is its blends alone reads a kept ramp.
        const bool rampKept = inWork && blendsAlone(slice);
        BlendRamp *ramp = nullptr;
        if (!patternDrawn && !outWork && !inWork) {
            waiting << copy;
            waitingSpans << pixelSpan(slice.outputBounds, targetSize, multisampled);
            continue;
        }

        const QRect outPart = outWork ? outputMaskRect(slice) : QRect();
        const bool shared = !patternDrawn && (!outWork || (masksInSharedTarget(slice, false) && !outPart.isNull()))
                            && (!inWork || masksInSharedTarget(slice, true));
        if (shared) {
            if (rampKept)
                ramp = blendRamp(slice);
            const bool inComposed = inWork && !ramp;
            // The first output target where the slice's part overlaps none.
            auto freeOutput = [&]() -> int {
                for (int t = 0; t < outputTargets; ++t) {
                    bool apart = true;
                    for (const QRect &part : outParts[t])
                        apart = apart && !part.intersects(outPart);
                    if (apart)
                        return maskTarget(false, t) ? t : -1;
                }
                return -1;
            };
            // The first input target where the slice's part overlaps none.
            const QRect inPart = inComposed ? maskRect(slice, true) : QRect();
            auto freeInput = [&]() -> int {
                for (int t = 0; t < inputTargets; ++t) {
                    bool apart = inPart.isNull() ? inParts[t].isEmpty() : true;
                    for (const QRect &part : inParts[t])
                        apart = apart && !part.isNull() && !part.intersects(inPart);
                    if (apart)
                        return maskTarget(true, t) ? t : -1;
                }
                return -1;
            };
            int outIndex = outWork ? freeOutput() : 0;
            int inIndex = inComposed ? freeInput() : 0;
            if (outIndex < 0 || inIndex < 0) {
                drawWaiting();
                outIndex = 0;
                inIndex = 0;
            }
            PendingMask pending;
            pending.slice = index;
            pending.waiting = waiting.size();
            if (outWork) {
                pendingOut[outIndex] << pending;
                outParts[outIndex] << outPart;
            }
            if (inComposed) {
                pendingIn[inIndex] << pending;
                inParts[inIndex] << inPart;
            }
            if (ramp) {
                copy.inMaskTexture = ramp->framebuffer->texture();
                ramp->readByRun = m_waitingRun;
            }
            waiting << copy;
            waitingSpans << pixelSpan(slice.outputBounds, targetSize, multisampled);
            continue;
        }

        // Cached or group masks and adjusting patterns use targets that the
        // next slice uses again: this slice is drawn before it.
        drawWaiting();
        if (patternDrawn) {
            m_patternFrameBuffer->bind();
            copy.inOverlayTexture = renderAdjustingPattern(state, slice, QSizeF(1, 1), nullptr);
        }
        startMasks();
        copy.outMaskTexture = outWork ? composeMask(slice, false) : 0;
        ramp = rampKept ? blendRamp(slice) : nullptr;
        if (ramp)
            copy.inMaskTexture = ramp->framebuffer->texture();
        else
            copy.inMaskTexture = inWork ? composeMask(slice, true) : 0;
        waiting << copy;
        waitingSpans << pixelSpan(slice.outputBounds, targetSize, multisampled);
        drawWaiting();
    }
    drawWaiting();
}

MasterRender::PixelSpan MasterRender::pixelSpan(const QRectF &bounds, const QSize &target, bool multisampled)
{
    PixelSpan span;
    if (bounds.isNull() || !bounds.isValid() || target.isEmpty())
        return span;
    // The pixel centres (i + 0.5) inside the bounds, widened by a sixteenth
    // of a pixel: a rasteriser may snap a vertex to a sixteenth of a pixel
    // (the coarsest OpenGL allows), moving an edge that stops just short of
    // a centre onto it. With several samples per pixel, every pixel whose
    // square the bounds touch.
    const double slack = 1.0 / 16;
    const double centre = multisampled ? 0.0 : 0.5;
    const double x0 = multisampled ? std::floor(bounds.left() * target.width() - slack)
                                   : std::ceil(bounds.left() * target.width() - centre - slack);
    const double x1 = std::floor(bounds.right() * target.width() - centre + slack);
    const double y0 = multisampled ? std::floor(bounds.top() * target.height() - slack)
                                   : std::ceil(bounds.top() * target.height() - centre - slack);
    const double y1 = std::floor(bounds.bottom() * target.height() - centre + slack);
    const double limit = 1 << 30;
    if (!(std::abs(x0) < limit && std::abs(x1) < limit && std::abs(y0) < limit && std::abs(y1) < limit))
        return span;
    span.known = true;
    span.x0 = int(x0);
    span.x1 = int(x1);
    span.y0 = int(y0);
    span.y1 = int(y1);
    return span;
}

QVector<int> MasterRender::drawOrder(const QVector<AreaShaderData> &draws, const QVector<PixelSpan> &spans)
{
    QVector<int> order;
    order.reserve(draws.size());
    auto sameMasks = [&draws](int a, int b) {
        return draws.at(a).outMaskTexture == draws.at(b).outMaskTexture
               && draws.at(a).inMaskTexture == draws.at(b).inMaskTexture;
    };
    bool mixed = false;
    for (int i = 1; i < draws.size() && !mixed; ++i)
        mixed = !sameMasks(0, i);
    if (!mixed || spans.size() != draws.size()) {
        for (int i = 0; i < draws.size(); ++i)
            order << i;
        return order;
    }
    auto apart = [&spans](int a, int b) {
        const PixelSpan &p = spans.at(a);
        const PixelSpan &q = spans.at(b);
        return p.known && q.known && (p.x1 < q.x0 || q.x1 < p.x0 || p.y1 < q.y0 || q.y1 < p.y0);
    };
    // Groups in drawing order. A draw joins the first group of its masks
    // that is not before the last group holding a draw it shares pixels
    // with: it then comes after every draw it shares pixels with, and
    // passes only draws it shares none with.
    // The draws it may share pixels with are looked up in a coarse grid
    // over the spans, each cell listing the draws placed so far whose span
    // reaches into it; a draw whose span is not known meets every other.
    qint64 left = 0;
    qint64 right = -1;
    qint64 bottom = 0;
    qint64 top = -1;
    // A span holding no pixel (its end before its start) may still meet
    // others in `apart`: its cells are those from the lesser end to the
    // greater, which every span it meets reaches into.
    for (const PixelSpan &span : spans) {
        if (!span.known)
            continue;
        const bool first = right < left;
        left = first ? std::min(span.x0, span.x1) : std::min<qint64>(left, std::min(span.x0, span.x1));
        right = first ? std::max(span.x0, span.x1) : std::max<qint64>(right, std::max(span.x0, span.x1));
        bottom = first ? std::min(span.y0, span.y1) : std::min<qint64>(bottom, std::min(span.y0, span.y1));
        top = first ? std::max(span.y0, span.y1) : std::max<qint64>(top, std::max(span.y0, span.y1));
    }
    const int gridSide = 16;
    const qint64 cellWidth = std::max<qint64>(1, (right - left + gridSide) / gridSide);
    const qint64 cellHeight = std::max<qint64>(1, (top - bottom + gridSide) / gridSide);
    // The cells a known span reaches (inclusive).
    auto cellsOf = [&](const PixelSpan &span, int *cx0, int *cx1, int *cy0, int *cy1) {
        auto cell = [](qint64 v, qint64 origin, qint64 size) {
            return int(std::clamp<qint64>((v - origin) / size, 0, gridSide - 1));
        };
        *cx0 = cell(std::min(span.x0, span.x1), left, cellWidth);
        *cx1 = cell(std::max(span.x0, span.x1), left, cellWidth);
        *cy0 = cell(std::min(span.y0, span.y1), bottom, cellHeight);
        *cy1 = cell(std::max(span.y0, span.y1), bottom, cellHeight);
    };
    QVector<QVector<int>> grid(gridSide * gridSide);
    QVector<int> groupOf(draws.size(), -1);
    int lastUnknown = -1; // the last group holding a draw whose span is not known
    QVector<QVector<int>> groups;
    QHash<QPair<GLuint, GLuint>, QVector<int>> groupsOfMasks; // in order
    for (int i = 0; i < draws.size(); ++i) {
        const PixelSpan &span = spans.at(i);
        int after = 0;
        int cx0 = 0;
        int cx1 = -1;
        int cy0 = 0;
        int cy1 = -1;
        if (span.known)
            cellsOf(span, &cx0, &cx1, &cy0, &cy1);
        if (!span.known) {
            after = std::max(0, int(groups.size()) - 1);
        } else {
            after = std::max(0, lastUnknown);
            // The candidates in the cells, or every draw before when the
            // cells list more than that.
            qint64 listed = 0;
            for (int cy = cy0; cy <= cy1; ++cy)
                for (int cx = cx0; cx <= cx1; ++cx)
                    listed += grid.at(cy * gridSide + cx).size();
            if (listed > i) {
                for (int j = 0; j < i; ++j) {
                    if (groupOf.at(j) > after && !apart(i, j))
                        after = groupOf.at(j);
                }
            } else {
                for (int cy = cy0; cy <= cy1; ++cy) {
                    for (int cx = cx0; cx <= cx1; ++cx) {
                        for (int j : grid.at(cy * gridSide + cx)) {
                            if (groupOf.at(j) > after && !apart(i, j))
                                after = groupOf.at(j);
                        }
                    }
                }
            }
        }
        QVector<int> &same = groupsOfMasks[qMakePair(draws.at(i).outMaskTexture, draws.at(i).inMaskTexture)];
        const auto found = std::lower_bound(same.cbegin(), same.cend(), after);
        int joined = -1;
        if (found != same.cend()) {
            joined = *found;
        } else {
            groups.append(QVector<int>());
            joined = int(groups.size()) - 1;
            same << joined;
        }
        groups[joined] << i;
        groupOf[i] = joined;
        if (!span.known) {
            lastUnknown = std::max(lastUnknown, joined);
        } else {
            for (int cy = cy0; cy <= cy1; ++cy)
                for (int cx = cx0; cx <= cx1; ++cx)
                    grid[cy * gridSide + cx] << i;
        }
    }
    for (const QVector<int> &group : std::as_const(groups))
        order << group;
    return order;
}

bool MasterRender::blendsAlone(const RenderSlice &slice)
{
    if (!slice.blendCurves || slice.hasInputVectorMasks || !slice.inputImageMasks.isEmpty())
        return false;
    if (slice.group && !slice.group->inputImageMasks.isEmpty())
        return false;
    if (slice.inputCache && !slice.inputCache->noCache)
        return false; // the element's own cache keeps it
    for (const QPolygonF &quad : slice.blendQuads) {
        if (quad.size() >= 4)
            return true;
    }
    return false;
}

MasterRender::BlendRamp *MasterRender::blendRamp(const RenderSlice &slice)
{
    if (!m_inMaskFrameBuffer || !slice.blendCurves)
        return nullptr;
    KorboOpenGLFunctions *f = gl();
    const QSize s = size();
    const QSize mask = m_inMaskFrameBuffer->size();
    const bool flipped = slice.sourceVFlipped;

    // Everything the ramp's pixels depend on: the sizes that map the unit
    // square onto the mask, the flip, the curves and each quad's points as
    // they are handed to the driver.
    QByteArray key;
    key.reserve(20 + 12 + 4 * (4 + 32));
    auto put = [&key](const void *data, int bytes) { key.append(static_cast<const char *>(data), bytes); };
    const qint32 sizes[5] = {s.width(), s.height(), mask.width(), mask.height(), flipped ? 1 : 0};
    put(sizes, sizeof sizes);
    const EdgeBlendCurves &c = *slice.blendCurves;
    const float curves[3] = {c.gamma, c.corr, c.curvature};
    put(curves, sizeof curves);
    for (const QPolygonF &quad : slice.blendQuads) {
        const qint32 drawn = quad.size() >= 4 ? 1 : 0;
        put(&drawn, sizeof drawn);
        if (!drawn)
            continue;
        GLfloat points[8];
        for (int i = 0; i < 4; ++i) {
            points[2 * i] = GLfloat(quad.at(i).x());
            points[2 * i + 1] = GLfloat(quad.at(i).y());
        }
        put(points, sizeof points);
    }

    ++m_rampUses;
    BlendRamp *reuse = nullptr;
    for (BlendRamp &ramp : m_blendRamps) {
        if (ramp.key == key) {
            ramp.lastUse = m_rampUses;
            return &ramp;
        }
        // The least recently used of those no waiting slice reads.
        if (ramp.readByRun != m_waitingRun && (!reuse || ramp.lastUse < reuse->lastUse))
            reuse = &ramp;
    }
    // At most about 32 MB of ramps (16 at 1920 x 1080), at least two.
    const int most = 16;
    const qint64 texel = m_inMaskFrameBuffer->internalFormat() == GL_R8 ? 1 : 4;
    const qint64 bytes = qMax<qint64>(1, qint64(mask.width()) * mask.height() * texel);
    const int allowed = int(qBound<qint64>(2, (qint64(32) << 20) / bytes, most));
    if (int(m_blendRamps.size()) < allowed) {
        m_blendRamps.reserve(size_t(most)); // the caller holds a pointer into it
        m_blendRamps.emplace_back();
        reuse = &m_blendRamps.back();
    }
    if (!reuse)
        return nullptr;
    if (!reuse->framebuffer || reuse->framebuffer->size() != mask)
        reuse->framebuffer = std::make_unique<GLFramebuffer>(mask, m_inMaskFrameBuffer->internalFormat());
    if (!reuse->framebuffer->isValid() || !reuse->framebuffer->bind()) {
        reuse->key.clear();
        return nullptr;
    }
    reuse->key = key;
    reuse->lastUse = m_rampUses;

    // Composed as a slice's own input mask is: cleared to one, the ramps
    // multiplied in, in the source's orientation.
    f->glDisable(GL_SCISSOR_TEST);
    f->glViewport(0, 0, mask.width(), mask.height());
    setUnitProjection(s, flipped);
    clearToOne(f);
    beginMultiplying(f);
    renderBlendEdges(slice.blendQuads, c);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    setUnitProjection(s);
    return reuse;
}

bool MasterRender::masksInSharedTarget(const RenderSlice &slice, bool inputSide)
{
    if (slice.group && !(inputSide ? slice.group->inputImageMasks : slice.group->outputImageMasks).isEmpty())
        return false;
    const MaskCache *cache = inputSide ? slice.inputCache : slice.outputCache;
    return !cache || cache->noCache;
}

GLFramebuffer *MasterRender::maskTarget(bool inputSide, int index)
{
    const std::unique_ptr<GLFramebuffer> &first = inputSide ? m_inMaskFrameBuffer : m_outMaskFrameBuffer;
    if (index == 0 || !first)
        return first.get();
    std::vector<std::unique_ptr<GLFramebuffer>> &extra = inputSide ? m_extraInMasks : m_extraOutMasks;
    while (int(extra.size()) < index)
        extra.push_back(nullptr);
    std::unique_ptr<GLFramebuffer> &target = extra[size_t(index - 1)];
    if (!target || target->size() != first->size() || !target->isUsableHere())
        target = std::make_unique<GLFramebuffer>(first->size(), first->internalFormat());
    return target->isValid() ? target.get() : nullptr;
}

bool MasterRender::hasMaskWork(const RenderSlice &slice, bool inputSide)
{
    if (slice.group && !(inputSide ? slice.group->inputImageMasks : slice.group->outputImageMasks).isEmpty())
        return true;
    if (!(inputSide ? slice.inputImageMasks : slice.outputImageMasks).isEmpty())
        return true;
    if (inputSide ? slice.hasInputVectorMasks : slice.hasOutputVectorMasks)
        return true;
    if (inputSide && slice.blendCurves) {
        for (const QPolygonF &quad : slice.blendQuads) {
            if (quad.size() >= 4)
                return true;
        }
    }
    return false;
}

void MasterRender::prepareCache(MaskCache &cache, const GLFramebuffer &like)
{
    // A cache made by another compositor's context cannot be bound here.
    if (!cache.framebuffer || cache.framebuffer->size() != like.size() || !cache.framebuffer->isUsableHere())
        cache.framebuffer = std::make_unique<GLFramebuffer>(like.size(), like.internalFormat());
    cache.valid = true;
    // Unique across caches: a new cache may get a deleted one's texture name.
    static std::atomic<quint64> compositions{0};
    cache.generation = ++compositions;
    cache.framebuffer->bind();
}

QRect MasterRender::outputMaskRect(const RenderSlice &slice) const
{
    return maskRect(slice, false);
}

QRect MasterRender::maskRect(const RenderSlice &slice, bool inputSide) const
{
    const std::unique_ptr<GLFramebuffer> &target = inputSide ? m_inMaskFrameBuffer : m_outMaskFrameBuffer;
    QRectF b = inputSide ? slice.inputBounds : slice.outputBounds;
    if (b.isNull() || !target)
        return QRect();
    if (inputSide) {
        // The area program reads the input mask where it reads the picture,
        // scaled by the picture's used part, upside down for a picture
        // stored bottom row first; the mask was composed the same way up.
        if (!slice.block || slice.block->inputRealWidth != 1.0 || slice.block->inputRealHeight != 1.0)
            return QRect();
        if (slice.sourceVFlipped)
            b = QRectF(QPointF(b.left(), 1.0 - b.bottom()), QPointF(b.right(), 1.0 - b.top()));
    }
    const QSize m = target->size();
    const int margin = 4 + m_partMargin;
    QRect rect = QRect(QPoint(int(std::floor(b.left() * m.width())) - margin,
                              int(std::floor(b.top() * m.height())) - margin),
                       QPoint(int(std::ceil(b.right() * m.width())) + margin,
                              int(std::ceil(b.bottom() * m.height())) + margin))
                     .intersected(QRect(QPoint(0, 0), m));
    if (rect.isEmpty())
        rect = QRect(0, 0, 1, 1);
    return rect;
}

bool MasterRender::bindMaskTarget(const MaskPass &pass)
{
    const bool bound = pass.target->bind();
    if (!pass.shift.isNull()) {
        const QSize m = maskSize();
        gl()->glViewport(pass.shift.x(), pass.shift.y(), m.width(), m.height());
    }
    if (!pass.scissor.isNull())
        gl()->glEnable(GL_SCISSOR_TEST);
    return bound;
}

void MasterRender::prepareMaskCache(MaskCache &cache, const MaskPass &pass)
{
    gl()->glDisable(GL_SCISSOR_TEST);
    prepareCache(cache, *pass.target);
    // A cache holds the mask where it lies alone.
    if (!pass.shift.isNull()) {
        const QSize m = maskSize();
        gl()->glViewport(0, 0, m.width(), m.height());
    }
}

void MasterRender::drawImageMasks(const QVector<const MaskShaderData *> &masks)
{
    for (const MaskShaderData *mask : masks) {
        if (!mask)
            continue;
        multiplyBlend(gl());
        renderImageMask(*mask);
    }
}

GLuint MasterRender::composeMask(const RenderSlice &slice, bool inputSide, GLFramebuffer *target,
                                 const QPoint &shift)
{
    KorboOpenGLFunctions *f = gl();
    if (!target)
        target = inputSide ? m_inMaskFrameBuffer.get() : m_outMaskFrameBuffer.get();
    if (!target)
        return 0;
    MaskPass pass;
    pass.inputSide = inputSide;
    pass.target = target;
    const QSize s = size();
    // Input-side masks follow the source picture, which may be stored upside down.
    setUnitProjection(s, inputSide && slice.sourceVFlipped);

    // An output-side mask is read only where the slice lies on the output,
    // an input-side one only where the slice takes its picture, so in the
    // shared target, which is composed anew for every slice, only that part
    // (with a margin for filtered and supersampled reads) is drawn. Element
    // caches are kept whole: the slice may move without its masks changing.
    pass.scissor = maskRect(slice, inputSide);
    // A part may be moved only where it is known.
    if (!pass.scissor.isNull())
        pass.shift = shift;
    pass.scissor.translate(pass.shift);
    if (!pass.scissor.isNull())
        f->glScissor(pass.scissor.x(), pass.scissor.y(), pass.scissor.width(), pass.scissor.height());

    const MaskPart group = composeGroupMasks(slice, pass);

    const auto &ownMasks = inputSide ? slice.inputImageMasks : slice.outputImageMasks;
    bool hasBlends = false;
    if (inputSide && slice.blendCurves) {
        for (const QPolygonF &quad : slice.blendQuads)
            hasBlends = hasBlends || quad.size() >= 4;
    }
    const bool hasVectorMasks = inputSide ? slice.hasInputVectorMasks : slice.hasOutputVectorMasks;
    if (!hasBlends && !hasVectorMasks && ownMasks.isEmpty()) {
        f->glDisable(GL_SCISSOR_TEST);
        setUnitProjection(s);
        return group.framebuffer ? group.framebuffer->texture() : 0;
    }

    const MaskPart own = composeOwnMasks(slice, pass, group.at, hasBlends, hasVectorMasks);
    return combineMasks(pass, group, own);
}

MasterRender::MaskPart MasterRender::composeGroupMasks(const RenderSlice &slice, const MaskPass &pass)
{
    KorboOpenGLFunctions *f = gl();
    MaskPart part;
    RenderGroup *group = slice.group;
    if (!group)
        return part;
    const auto &masks = pass.inputSide ? group->inputImageMasks : group->outputImageMasks;
    if (masks.isEmpty())
        return part;
    MaskCache uncached;
    uncached.noCache = true;
    MaskCache *cache = pass.inputSide ? group->inputCache : group->outputCache;
    if (!cache)
        cache = &uncached;
    if (cacheReady(*cache, *pass.target)) {
        part.at = MaskPlace::InOwn;
        part.framebuffer = cache->framebuffer.get();
        return part;
    }
    if (cache->noCache) {
        bindMaskTarget(pass);
        part.at = MaskPlace::InTarget;
        part.framebuffer = pass.target;
    } else {
        prepareMaskCache(*cache, pass);
        part.at = MaskPlace::InOwn;
        part.framebuffer = cache->framebuffer.get();
    }
    clearToOne(f);
    f->glEnable(GL_BLEND);
    drawImageMasks(masks);
    return part;
}

MasterRender::MaskPart MasterRender::composeOwnMasks(const RenderSlice &slice, const MaskPass &pass,
                                                     MaskPlace groupAt, bool hasBlends, bool hasVectorMasks)
{
    KorboOpenGLFunctions *f = gl();
    // A slice without a cache of its own composes in the shared target.
    MaskCache uncached;
    uncached.noCache = true;
    MaskCache *ownCache = pass.inputSide ? slice.inputCache : slice.outputCache;
    MaskCache &cache = ownCache ? *ownCache : uncached;
    MaskPart part;
    part.at = MaskPlace::InOwn;
    const bool ready = cacheReady(cache, *pass.target);
    if (ready) {
        f->glDisable(GL_SCISSOR_TEST);
        part.framebuffer = cache.framebuffer.get();
        part.framebuffer->bind();
        return part;
    }
    if (cache.noCache) {
        if (!bindMaskTarget(pass))
            qCWarning(lcMsg) << (pass.inputSide ? "Can not bind _inMaskFrameBuffer"
                                                : "Can not bind _outMaskFrameBuffer");
        if (groupAt != MaskPlace::InTarget)
            clearToOne(f);
        part.at = MaskPlace::InTarget;
        part.framebuffer = pass.target;
    } else {
        prepareMaskCache(cache, pass);
        part.framebuffer = cache.framebuffer.get();
        clearToOne(f);
    }
    beginMultiplying(f);
    if (hasBlends)
        renderBlendEdges(slice.blendQuads, *slice.blendCurves);
    if (hasVectorMasks && slice.maskBuffers)
        renderMaskPolygons(*slice.maskBuffers, pass.inputSide, true);
    drawImageMasks(pass.inputSide ? slice.inputImageMasks : slice.outputImageMasks);
    return part;
}

GLuint MasterRender::combineMasks(const MaskPass &pass, const MaskPart &group, const MaskPart &own)
{
    KorboOpenGLFunctions *f = gl();
    setUnitProjection(size(), true);
    GLFramebuffer *result = own.framebuffer;
    // Multiplies one part, drawn as a texture, into the shared target.
    auto multiplyIntoTarget = [&](GLFramebuffer *part) {
        bindMaskTarget(pass);
        f->glEnable(GL_BLEND);
        multiplyBlend(f);
        drawTextureRect(part->texture(), QRectF(0, 0, 1, 1));
        f->glDisable(GL_TEXTURE_2D);
        result = pass.target;
    };
    if (group.at == MaskPlace::InOwn) {
        if (own.at == MaskPlace::InOwn) {
            if (!pass.scissor.isNull())
                f->glEnable(GL_SCISSOR_TEST);
            f->glBindFramebuffer(GL_READ_FRAMEBUFFER, own.framebuffer->handle());
            f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass.target->handle());
            const QSize m = pass.target->size();
            f->glBlitFramebuffer(0, 0, m.width(), m.height(), pass.shift.x(), pass.shift.y(),
                                 pass.shift.x() + m.width(), pass.shift.y() + m.height(), GL_COLOR_BUFFER_BIT,
                                 GL_NEAREST);
        }
        multiplyIntoTarget(group.framebuffer);
    } else if (group.at == MaskPlace::InTarget && own.at == MaskPlace::InOwn) {
        multiplyIntoTarget(own.framebuffer);
    }
    f->glDisable(GL_SCISSOR_TEST);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    setUnitProjection(size());
    return result->texture();
}

GLuint MasterRender::renderAdjustingPattern(const RenderSceneState &state, const RenderSlice &slice,
                                            const QSizeF &relativeSize, quint32 *key)
{
    KorboOpenGLFunctions *f = gl();
    if (state.highlightSlice && !state.live) {
        if (key)
            *key ^= m_whiteTexture;
        return m_whiteTexture;
    }
    if (!slice.blendCurves || slice.blendCurves->patternFlag == 0 || !m_patternFrameBuffer)
        return 0;
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glDisable(GL_BLEND);
    const QSize fb = m_patternFrameBuffer->size();
    f->glViewport(0, 0, int(relativeSize.width() * fb.width()), int(relativeSize.height() * fb.height()));
    if (key) {
        for (int p = 1; p <= 4; ++p) {
            const QPolygonF &quad = slice.blendQuads[p - 1];
            for (int j = 0; j < quad.size(); ++j) {
                const int m = p * (j + 1);
                const quint32 high = quint32(qint32(quad.at(j).y() * 173 * m)) << 16;
                const quint32 low = quint32(qint32(quad.at(j).x() * 337 * m));
                *key ^= high | low;
            }
        }
    }
    renderBlendPattern(slice.blendQuads, slice.guideQuads, slice.sourceVFlipped);
    f->glEnable(GL_BLEND);
    return m_patternFrameBuffer->texture();
}

quint32 MasterRender::blendPatternKey(const RenderSlice &slice, const QSizeF &relativeSize)
{
    if (!m_glInitialised || !m_scene || !size().isValid() || size().isEmpty() || !m_patternFrameBuffer)
        return 0;
    const RenderSceneState state = m_scene->state();
    if (state.live)
        return 0;
    KorboOpenGLFunctions *f = gl();
    f->glEnable(GL_BLEND);
    f->glDisable(GL_DEPTH_TEST);
    f->glMatrixMode(GL_TEXTURE);
    f->glLoadIdentity();
    setUnitProjection(size());
    f->glColor4f(1, 1, 1, 1);
    m_patternFrameBuffer->bind();
    quint32 key = 0;
    const GLuint texture = renderAdjustingPattern(state, slice, relativeSize, &key);
    f->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return texture ? key : 0;
}

QByteArray MasterRender::readBackPattern()
{
    if (!m_glInitialised || !m_patternFrameBuffer)
        return QByteArray();
    KorboOpenGLFunctions *f = gl();
    const QSize s = m_patternFrameBuffer->size();
    QByteArray bytes(s.width() * s.height() * 4, Qt::Uninitialized);
    GLint previous = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    m_patternFrameBuffer->bind();
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glReadPixels(0, 0, s.width(), s.height(), GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return bytes;
}

GLuint MasterRender::patternTexture(const QSize &requested)
{
    if (!m_glInitialised || !m_scene)
        return 0;
    const int number = m_scene->state().patternNumber;
    if (number == m_patternShown)
        return m_patternTexture;
    KorboOpenGLFunctions *f = gl();
    if (m_patternTexture)
        f->glDeleteTextures(1, &m_patternTexture);
    m_patternTexture = 0;
    m_patternShown = number;
    if (number < 1 || number > 4 || requested.isEmpty())
        return 0;

    GLint previous = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    QImage image(requested, QImage::Format_ARGB32_Premultiplied);
    switch (number) {
    case 1:
        TestPatterns::paintPattern1(image, SettingsStore::instance()->value(QStringLiteral("PATTERN_MULT"), 1).toInt());
        break;
    case 2:
        TestPatterns::paintPattern2(image);
        break;
    default:
        TestPatterns::paintPattern34(image, number == 3);
        break;
    }
    // GL rows go up: mirror so the picture's top is at t = 1.
    const QImage rgba = image.mirrored().convertToFormat(QImage::Format_RGBA8888);
    f->glGenTextures(1, &m_patternTexture);
    f->glBindTexture(GL_TEXTURE_2D, m_patternTexture);
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    rgba.constBits());
    f->glGenerateMipmap(GL_TEXTURE_2D);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    return m_patternTexture;
}
