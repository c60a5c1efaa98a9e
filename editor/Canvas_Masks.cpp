// A slice's masks on the canvas, every one of them as the canvas's compositor
// composes it for the output (blends, vector masks, own and group image
// masks, the mask caches), applied to that slice only: on the output map read
// by the slice's own area draw, on the input map as the cut of the picture
// the slice takes; and the half-dark veil over what a slice's vector masks
// cut, inside that slice.
#include "editor/Canvas.h"

#include "editor/GLCanvas.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "model/QOpenGLTrapezoidToArrayTessellator2.h"
#include "render/BaseRender.h"
#include "render/GLFramebuffer.h"
#include "render/GLStateGuard.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/MasterRender.h"

#include <QDebug>
#include <QOpenGLShaderProgram>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Tessellator vertices: x, y and an edge weight as floats.
constexpr int QuadVertexBytes = 3 * int(sizeof(float));

// The product of the current projection and model-view matrices (column-major).
std::array<double, 16> viewMatrix(KorboOpenGLFunctions *f)
{
    GLdouble m[16];
    GLdouble p[16];
    f->glGetDoublev(GL_MODELVIEW_MATRIX, m);
    f->glGetDoublev(GL_PROJECTION_MATRIX, p);
    std::array<double, 16> r{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 4; ++k)
                r[size_t(column * 4 + row)] += p[k * 4 + row] * m[column * 4 + k];
    return r;
}

// The part of the viewport that map points inside `bounds` reach through the
// current matrices, with a margin for smoothed edges; the whole viewport when
// the bounds are not known.
QRect viewportPart(KorboOpenGLFunctions *f, const QRectF &bounds, const QSize &viewport)
{
    const QRect whole(QPoint(0, 0), viewport);
    if (bounds.isNull())
        return whole;
    const std::array<double, 16> a = viewMatrix(f);
    QPolygonF reached;
    for (const QPointF &c : {bounds.topLeft(), bounds.topRight(), bounds.bottomRight(), bounds.bottomLeft()}) {
        const double x = a[0] * c.x() + a[4] * c.y() + a[12];
        const double y = a[1] * c.x() + a[5] * c.y() + a[13];
        const double w = a[3] * c.x() + a[7] * c.y() + a[15];
        if (!std::isfinite(x) || !std::isfinite(y) || !(std::abs(w) > 0))
            return whole;
        reached << QPointF((x / w * 0.5 + 0.5) * viewport.width(), (y / w * 0.5 + 0.5) * viewport.height());
    }
    const QRectF r = reached.boundingRect();
    const int margin = 2;
    const QRect part = QRect(QPoint(int(std::floor(r.left())) - margin, int(std::floor(r.top())) - margin),
                             QPoint(int(std::ceil(r.right())) + margin, int(std::ceil(r.bottom())) + margin))
                           .intersected(whole);
    return part.isEmpty() ? QRect(0, 0, 1, 1) : part;
}

QSize currentViewport(KorboOpenGLFunctions *f)
{
    GLint viewport[4] = {0, 0, 0, 0};
    f->glGetIntegerv(GL_VIEWPORT, viewport);
    return QSize(viewport[2], viewport[3]);
}

// A target of that size and format made in the current context, kept while
// it fits.
GLFramebuffer *ensureTarget(std::unique_ptr<GLFramebuffer> &target, const QSize &size, GLenum format)
{
    if (!target || target->size() != size || !target->isUsableHere())
        target = std::make_unique<GLFramebuffer>(size, format);
    return target->isValid() ? target.get() : nullptr;
}

// Tessellated quads from client memory, with optional texture coordinates
// (two floats per vertex).
void drawQuads(KorboOpenGLFunctions *f, const QByteArray &quads, const QVector<GLfloat> &texCoords = {})
{
    const int vertices = quads.size() / QuadVertexBytes;
    if (vertices == 0)
        return;
    f->glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glVertexPointer(2, GL_FLOAT, QuadVertexBytes, quads.constData());
    if (texCoords.size() >= 2 * vertices) {
        f->glClientActiveTexture(GL_TEXTURE0);
        f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        f->glTexCoordPointer(2, GL_FLOAT, 0, texCoords.constData());
    }
    f->glDrawArrays(GL_QUADS, 0, vertices);
    f->glPopClientAttrib();
}

// Mode 0 draws a slice's part of the input map's cut: red its mask (1 for a
// slice without one), green 1, kept as the largest of all slices there.
// Mode 1 multiplies the view by the cut: where a slice takes the picture
// (green) by the most open mask there (red), elsewhere by 1.
const char *const CutVertexSource = R"(#version 120
varying vec2 at;
void main()
{
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
    at = gl_MultiTexCoord0.st;
}
)";
const char *const CutFragmentSource = R"(#version 120
uniform sampler2D picture;
uniform int mode;
uniform int hasMask;
varying vec2 at;
void main()
{
    if (mode == 0) {
        float m = hasMask != 0 ? texture2D(picture, at).r : 1.0;
        gl_FragColor = vec4(m, 1.0, 0.0, 1.0);
    } else {
        vec4 cut = texture2D(picture, at);
        float k = mix(1.0, cut.r, cut.g);
        gl_FragColor = vec4(k, k, k, 1.0);
    }
}
)";

} // namespace

MasterRender *Canvas::maskCompositor() const
{
    MasterRender *render = m_workContext ? m_workContext->canvasRender() : nullptr;
    return render && render->isGLInitialised() ? render : nullptr;
}

int Canvas::maskViewMargin(const MasterRender *compositor) const
{
    const QSize mask = compositor ? compositor->maskSize() : QSize();
    const double dpr = m_glCanvas ? m_glCanvas->devicePixelRatioF() : 1.0;
    const double sx = std::abs(m_viewScale.x()) * dpr;
    const double sy = std::abs(m_viewScale.y()) * dpr;
    if (mask.isEmpty() || !(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy))
        return 0;
    const double perViewPixel = std::max(mask.width() / sx, mask.height() / sy);
    return int(std::min(4096.0, std::ceil(perViewPixel / 2))) + 1;
}

void Canvas::placeOutputMasks(MasterRender *compositor)
{
    KorboOpenGLFunctions *f = m_glFunctions;
    if (!f || !compositor)
        return;
    // The area program reads an output mask at the fragment's place in the
    // viewport (0..1), which here is the view; the mask covers the map's unit
    // square. The view neither rotates nor shears the map, so each axis maps
    // on its own: place = (ndc + 1) / 2 with ndc = a x + b.
    const std::array<double, 16> m = viewMatrix(f);
    const double ax = m[0];
    const double ay = m[5];
    if (!(std::abs(ax) > 1e-12) || !(std::abs(ay) > 1e-12) || !std::isfinite(m[12]) || !std::isfinite(m[13])) {
        compositor->resetOutMaskPlace();
        return;
    }
    compositor->setOutMaskPlace(QPointF(2.0 / ax, 2.0 / ay), QPointF((-1.0 - m[12]) / ax, (-1.0 - m[13]) / ay));
}

void Canvas::composeMasksAhead(MasterRender *compositor, const QVector<CanvasPrimitive *> &entries)
{
    m_passMasks.clear();
    const bool solo = m_project->option(Project::SoloEdit);
    const QSize maskSize = compositor->maskSize();
    // The masks composed now are packed side by side into the shared targets
    // of their side, in drawing order, each part moved to its own place:
    // consecutive slices then read one texture, and a software rasteriser
    // keeps its batch of queued drawing across them. Per side and target the
    // packing's row: where the next part goes, and the row's height.
    struct Shelf
    {
        QPoint next;
        int rowHeight = 0;
        bool full = false;
    };
    Shelf shelves[2][MasterRender::SliceMaskTargets];
    int shelfAt[2] = {0, 0};
    // The place in the shelf's target for a part of that size; false when
    // it is full.
    auto placeIn = [&](Shelf &shelf, const QSize &size, QPoint *place) {
        if (shelf.full || size.width() > maskSize.width() || size.height() > maskSize.height())
            return false;
        if (shelf.next.x() + size.width() > maskSize.width()) {
            shelf.next = QPoint(0, shelf.next.y() + shelf.rowHeight);
            shelf.rowHeight = 0;
        }
        if (shelf.next.y() + size.height() > maskSize.height())
            return false;
        *place = shelf.next;
        shelf.next.rx() += size.width();
        shelf.rowHeight = std::max(shelf.rowHeight, size.height());
        return true;
    };
    // Per side and gathered target, the parts the kept masks planned so far
    // take (null: the whole).
    QVector<QRect> taken[2][MasterRender::GatheredTargets];
    auto freeGathered = [&taken](int side, const QRect &part) {
        for (int index = 0; index < MasterRender::GatheredTargets; ++index) {
            bool apart = true;
            for (const QRect &other : std::as_const(taken[side][index]))
                apart = apart && !part.isNull() && !other.isNull() && !other.intersects(part);
            if (apart)
                return index;
        }
        return -1;
    };
    // First where each slice's masks go, then the masks target by target:
    // each change of the target drawn in ends a batch of the rasteriser's
    // queued drawing, so one target's masks are drawn together.
    struct Planned
    {
        int id = 0;
        QPoint shift; // of the part, target pixels
    };
    QVector<Planned> composed[2][MasterRender::SliceMaskTargets];
    QVector<int> kept[2][MasterRender::GatheredTargets];
    for (CanvasPrimitive *e : entries) {
        auto *slice = qobject_cast<Area *>(e->primitive);
        if (!slice || !entryShownOnThisMap(e) || !e->renderable)
            continue;
        const int id = slice->id();
        // Solo editing shows the output masks of the current item only.
        const bool sideShown[2] = {!solo || entryIsCurrent(e), true}; // output, input
        bool cached[2] = {false, false};
        int index[2] = {-1, -1};
        QRect part[2];
        QPoint shift[2];
        Shelf trial[2][MasterRender::SliceMaskTargets];
        int trialAt[2] = {shelfAt[0], shelfAt[1]};
        std::copy(&shelves[0][0], &shelves[0][0] + 2 * MasterRender::SliceMaskTargets, &trial[0][0]);
        bool fits = true;
        for (int side = 0; side < 2; ++side) {
            if (!sideShown[side] || !compositor->sliceHasMask(id, side == 1))
                continue;
            cached[side] = compositor->sliceMaskCached(id, side == 1);
            part[side] = compositor->sliceMaskPart(id, side == 1);
            if (cached[side]) {
                index[side] = freeGathered(side, part[side]);
            } else if (part[side].isNull()) {
                // A part not known takes a whole target of its own.
                int &at = trialAt[side];
                while (at < MasterRender::SliceMaskTargets
                       && (trial[side][at].full || trial[side][at].next != QPoint()))
                    ++at;
                if (at < MasterRender::SliceMaskTargets) {
                    index[side] = at;
                    trial[side][at].full = true;
                    ++at;
                }
            } else {
                int &at = trialAt[side];
                QPoint place;
                while (at < MasterRender::SliceMaskTargets && !placeIn(trial[side][at], part[side].size(), &place))
                    ++at;
                if (at < MasterRender::SliceMaskTargets) {
                    index[side] = at;
                    shift[side] = place - part[side].topLeft();
                }
            }
            fits = fits && index[side] >= 0;
        }
        // The rest waits until the slices planned so far are drawn.
        if (!fits)
            break;
        std::copy(&trial[0][0], &trial[0][0] + 2 * MasterRender::SliceMaskTargets, &shelves[0][0]);
        shelfAt[0] = trialAt[0];
        shelfAt[1] = trialAt[1];
        for (int side = 0; side < 2; ++side) {
            if (index[side] < 0)
                continue;
            if (cached[side]) {
                taken[side][index[side]] << part[side];
                kept[side][index[side]] << id;
            } else {
                Planned planned;
                planned.id = id;
                planned.shift = shift[side];
                composed[side][index[side]] << planned;
            }
        }
        m_passMasks.insert(id, SliceMaskTextures());
    }
    for (int side = 0; side < 2; ++side) {
        for (int index = 0; index < MasterRender::SliceMaskTargets; ++index) {
            for (const Planned &planned : std::as_const(composed[side][index])) {
                bool moved = false;
                const GLuint texture = compositor->sliceMask(planned.id, side == 1, index, planned.shift, &moved);
                const QPointF offset = moved ? QPointF(double(planned.shift.x()) / maskSize.width(),
                                                       double(planned.shift.y()) / maskSize.height())
                                             : QPointF();
                SliceMaskTextures &masks = m_passMasks[planned.id];
                (side == 1 ? masks.input : masks.output) = texture;
                (side == 1 ? masks.inputOffset : masks.outputOffset) = offset;
            }
        }
        for (int index = 0; index < MasterRender::GatheredTargets; ++index) {
            const QVector<int> &ids = kept[side][index];
            if (ids.isEmpty())
                continue;
            GLuint gathered = compositor->gatherCachedMasks(ids, side == 1, index);
            for (int id : ids) {
                // Read from its own cache when the gathered copy failed.
                const GLuint texture = gathered ? gathered : compositor->sliceMask(id, side == 1);
                SliceMaskTextures &masks = m_passMasks[id];
                (side == 1 ? masks.input : masks.output) = texture;
            }
        }
    }
}

void Canvas::drawMaskVeil(Area *slice, const MaskPolygonBuffers &masks, bool inputSide)
{
    KorboOpenGLFunctions *f = m_glFunctions;
    if (!f || !slice || !m_baseRender)
        return;
    // The veil is made in the view's alpha under the slice: cleared to 0,
    // the veil's own alpha drawn over the masks' polygons (an inverted
    // mask's reach the whole map), then the slice's own shape darkens the
    // view by that alpha and clears it; the view's alpha is given back as 1.
    GLint alphaBits = 0;
    f->glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    const QPolygonF outline = slice->editorPolygon(inputSide);
    QByteArray quads;
    QOpenGLTrapezoidToArrayTessellator2::appendPolygon(outline, quads);
    if (alphaBits <= 0 || quads.isEmpty())
        return;
    const QRect part = viewportPart(f, outline.boundingRect(), currentViewport(f));

    f->glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_SCISSOR_BIT | GL_CURRENT_BIT | GL_TEXTURE_BIT);
    f->glEnable(GL_SCISSOR_TEST);
    f->glScissor(part.x(), part.y(), part.width(), part.height());
    f->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glEnable(GL_BLEND);
    // Veils over one another darken as they did drawn one over the other.
    f->glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    m_baseRender->renderMaskPolygons(masks, inputSide, false);

    f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    f->glDisable(GL_TEXTURE_2D);
    f->glBlendFuncSeparate(GL_ZERO, GL_ONE_MINUS_DST_ALPHA, GL_ZERO, GL_ZERO);
    f->glColor4f(0, 0, 0, 1);
    drawQuads(f, quads);

    f->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    f->glClearColor(0, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glPopAttrib();
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void Canvas::cutInputMapPicture(MasterRender *compositor)
{
    KorboOpenGLFunctions *f = m_glFunctions;
    const QSize size = m_project ? m_project->targetSize() : QSize();
    if (!f || !compositor || size.isEmpty())
        return;
    const bool solo = m_project->option(Project::SoloEdit);
    const MapPrimitive *current = m_project->currentPrimitive();

    // The slices that take the shown picture, in drawing order.
    struct Taker
    {
        Area *slice = nullptr;
        bool masksShown = false;
        QByteArray quads;
    };
    QVector<Taker> takers;
    bool anyCut = false;
    for (CanvasPrimitive *e : std::as_const(m_caches[0].entries)) {
        auto *slice = qobject_cast<Area *>(e->primitive);
        if (!slice || !entryShownOnThisMap(e) || !e->renderable)
            continue;
        Taker taker;
        taker.slice = slice;
        // Solo editing shows the masks of the current item only.
        taker.masksShown = !(solo && !(current && current->id() == slice->id()))
                           && compositor->sliceHasMask(slice->id(), true);
        // The slice's input polygon, covered once by the tessellator's quads.
        QOpenGLTrapezoidToArrayTessellator2::appendPolygon(slice->absoluteInputPolygon(), taker.quads);
        anyCut = anyCut || taker.masksShown;
        takers << taker;
    }
    if (!anyCut)
        return;

    if (!m_inputMapCutProgram) {
        auto program = std::make_unique<QOpenGLShaderProgram>();
        if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, CutVertexSource)
            || !program->addShaderFromSourceCode(QOpenGLShader::Fragment, CutFragmentSource) || !program->link()) {
            qDebug() << "input map cut program is failed:" << program->log();
            return;
        }
        m_inputMapCutProgram = std::move(program);
    }
    QOpenGLShaderProgram *program = m_inputMapCutProgram.get();

    f->glPushAttrib(GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_SCISSOR_BIT
                    | GL_CURRENT_BIT);
    GLFramebuffer *cut = nullptr;
    bool bound = false;
    {
        const GLStateGuard callerState(f, 0, true);
        cut = ensureTarget(m_inputMapCutFBO, size, GL_RGBA8);
        bound = cut && cut->bind();
        if (bound) {
            f->glDisable(GL_SCISSOR_TEST);
            f->glViewport(0, 0, size.width(), size.height());
            f->glClearColor(0, 0, 0, 0);
            f->glClear(GL_COLOR_BUFFER_BIT);
            f->glMatrixMode(GL_PROJECTION);
            f->glLoadIdentity();
            f->glOrtho(0, 1, 0, 1, -1, 1);
            f->glMatrixMode(GL_MODELVIEW);
            f->glLoadIdentity();
            for (const Taker &taker : std::as_const(takers)) {
                // The compositor leaves this target, the viewport and the
                // matrices as they were; its mask is read before the next one.
                const GLuint mask = taker.masksShown ? compositor->sliceMask(taker.slice->id(), true) : 0;
                // The area program reads the mask where it reads the picture:
                // upside down for a picture stored bottom row first, scaled to
                // the picture's used part.
                const AreaShaderData block = taker.slice->renderBlockCopy();
                const bool flipped = taker.slice->sourceVFlipped();
                const int vertices = taker.quads.size() / QuadVertexBytes;
                QVector<GLfloat> at;
                at.reserve(2 * vertices);
                const auto *v = reinterpret_cast<const float *>(taker.quads.constData());
                for (int i = 0; i < vertices; ++i, v += 3) {
                    at << GLfloat(v[0] * block.inputRealWidth)
                       << GLfloat((flipped ? 1.0 - v[1] : v[1]) * block.inputRealHeight);
                }
                f->glEnable(GL_BLEND);
                f->glBlendEquation(GL_MAX);
                f->glActiveTexture(GL_TEXTURE0);
                f->glBindTexture(GL_TEXTURE_2D, mask);
                program->bind();
                program->setUniformValue("picture", 0);
                program->setUniformValue("mode", 0);
                program->setUniformValue("hasMask", mask ? 1 : 0);
                drawQuads(f, taker.quads, at);
                program->release();
                f->glBindTexture(GL_TEXTURE_2D, 0);
                f->glBlendEquation(GL_FUNC_ADD);
            }
        }
    }
    f->glPopAttrib();
    if (!bound) {
        qDebug() << "input map cut FBO binding is failed!";
        return;
    }

    // The view (the picture over the map's unit square) multiplied by the cut.
    f->glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_ZERO, GL_SRC_COLOR);
    f->glActiveTexture(GL_TEXTURE0);
    f->glBindTexture(GL_TEXTURE_2D, cut->texture());
    program->bind();
    program->setUniformValue("picture", 0);
    program->setUniformValue("mode", 1);
    const QByteArray square = [] {
        QByteArray quads;
        QOpenGLTrapezoidToArrayTessellator2::appendPolygon(QPolygonF({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), quads);
        return quads;
    }();
    QVector<GLfloat> at;
    const auto *v = reinterpret_cast<const float *>(square.constData());
    for (int i = 0; i < square.size() / QuadVertexBytes; ++i, v += 3)
        at << v[0] << v[1];
    drawQuads(f, square, at);
    program->release();
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glPopAttrib();
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
