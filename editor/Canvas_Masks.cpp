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
#include "model/BoundedPolygon.h"
#include "model/MapPrimitive.h"
#include "model/PolygonRecord.h"
#include "model/Project.h"
#include "model/QOpenGLTrapezoidToArrayTessellator2.h"
#include "render/BaseRender.h"
#include "render/GLFramebuffer.h"
#include "render/GLStateGuard.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/MasterRender.h"

#include <QDebug>
#include <QHash>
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

// What a slice's veil is made of: its outline and its vector masks' figures
// on one side.
struct VeilShape
{
    QPolygonF outline;
    QVector<QPolygonF> figures;
    QVector<quint8> inverted;
    bool operator==(const VeilShape &o) const
    {
        return outline == o.outline && figures == o.figures && inverted == o.inverted;
    }
};

uint qHash(const VeilShape &shape, uint seed = 0)
{
    auto points = [](const QPolygonF &polygon, uint h) {
        for (const QPointF &p : polygon)
            h = ::qHash(p.y(), ::qHash(p.x(), h));
        return h;
    };
    uint h = points(shape.outline, seed);
    for (int i = 0; i < shape.figures.size(); ++i)
        h = ::qHash(shape.inverted.at(i), points(shape.figures.at(i), h));
    return h;
}

// The quads of the parts a slice's vector masks cut, inside the slice: per
// mask its figure within the slice's outline, the inverted masks together
// once as the unit square less all their figures (as the masks' own quads
// are made), so that each mask darkens once where it cuts. Kept by the
// shape they are made of: clipping polygons costs more than drawing them,
// and the shapes change only as the slices and masks are edited.
QByteArray veilQuads(const QPolygonF &outline, const QList<PolygonRecord> &records)
{
    VeilShape shape;
    shape.outline = boundedPolygon(outline);
    for (const PolygonRecord &record : records) {
        if (record.polygon.isEmpty())
            continue;
        shape.figures << boundedPolygon(record.polygon);
        shape.inverted << record.inverted;
    }
    static QHash<VeilShape, QByteArray> kept;
    const auto found = kept.constFind(shape);
    if (found != kept.constEnd())
        return *found;

    QByteArray quads;
    QPolygonF inverted;
    bool anyInverted = false;
    for (int i = 0; i < shape.figures.size(); ++i) {
        if (!shape.inverted.at(i))
            continue;
        inverted = anyInverted ? inverted.united(shape.figures.at(i)) : shape.figures.at(i);
        anyInverted = true;
    }
    if (anyInverted) {
        const QPolygonF square({{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}});
        inverted = square.subtracted(inverted);
    }
    bool invertedDone = false;
    for (int i = 0; i < shape.figures.size(); ++i) {
        if (shape.inverted.at(i)) {
            if (invertedDone)
                continue;
            invertedDone = true;
            QOpenGLTrapezoidToArrayTessellator2::appendPolygon(shape.outline.intersected(inverted), quads);
        } else {
            QOpenGLTrapezoidToArrayTessellator2::appendPolygon(shape.outline.intersected(shape.figures.at(i)), quads);
        }
    }
    // The shapes of a long session's edits are let go now and then.
    if (kept.size() >= 4096)
        kept.clear();
    kept.insert(shape, quads);
    return quads;
}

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
    const bool inputMap = m_project->inputMode();
    const QSize maskSize = compositor->maskSize();
    // The masks are packed side by side into a few targets per side, in
    // drawing order, each part moved to its own place: the masks composed
    // now into the compositor's shared targets, the kept ones (their copies
    // drawn again only when they change) into its gathered targets.
    // Consecutive slices then read one texture, and a software rasteriser
    // keeps its batch of queued drawing across them. Per target the
    // packing's row: where the next part goes, and the row's height.
    struct Shelf
    {
        QPoint next;
        int rowHeight = 0;
        bool full = false;
    };
    // Per side and kind (0: composed, 1: kept) the targets' rows and the
    // first target that may still take parts.
    constexpr int Kinds = 2;
    constexpr int MaxTargets = std::max(MasterRender::SliceMaskTargets, MasterRender::GatheredTargets);
    const int targetCount[Kinds] = {MasterRender::SliceMaskTargets, MasterRender::GatheredTargets};
    struct Packing
    {
        Shelf shelves[MaxTargets];
        int at = 0;
    };
    Packing packings[2][Kinds];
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
    // The target and the shift of a part (null: not known, a whole target
    // of its own) in the packing; -1 when no target takes it.
    auto pack = [&](Packing &packing, int targets, const QRect &part, QPoint *shift) {
        int &at = packing.at;
        if (part.isNull()) {
            while (at < targets && (packing.shelves[at].full || packing.shelves[at].next != QPoint()))
                ++at;
            if (at >= targets)
                return -1;
            packing.shelves[at].full = true;
            *shift = QPoint();
            return at++;
        }
        QPoint place;
        while (at < targets && !placeIn(packing.shelves[at], part.size(), &place))
            ++at;
        if (at >= targets)
            return -1;
        *shift = place - part.topLeft();
        return at;
    };
    // First where each slice's masks go, then the masks target by target:
    // each change of the target drawn in ends a batch of the rasteriser's
    // queued drawing, so one target's masks are drawn together.
    QVector<MasterRender::GatherPlace> planned[2][Kinds][MaxTargets];
    // Kept masks read where they lie, from their own caches.
    QVector<int> ownCache[2];
    const QRect wholeMask(QPoint(0, 0), maskSize);
    for (CanvasPrimitive *e : entries) {
        auto *slice = qobject_cast<Area *>(e->primitive);
        if (!slice || !entryShownOnThisMap(e) || !e->renderable)
            continue;
        const int id = slice->id();
        // The input map shows input masks only. Solo editing shows the
        // masks of the current item only, but for the input masks that cut
        // slices' pictures on the output map.
        const bool current = entryIsCurrent(e);
        const bool sideShown[2] = {!inputMap && (!solo || current), !inputMap || !solo || current}; // output, input
        int kind[2] = {0, 0};
        int index[2] = {-1, -1};
        bool own[2] = {false, false};
        QPoint shift[2];
        Packing trial[2][Kinds];
        std::copy(&packings[0][0], &packings[0][0] + 2 * Kinds, &trial[0][0]);
        bool fits = true;
        for (int side = 0; side < 2; ++side) {
            if (!sideShown[side] || !compositor->sliceHasMask(id, side == 1))
                continue;
            kind[side] = compositor->sliceMaskKept(id, side == 1) ? 1 : 0;
            const QRect part = compositor->sliceMaskPart(id, side == 1);
            // A kept mask up to date is read from its own cache, as the
            // output reads it, when its part fills a target alone (a copy
            // would share that target with nothing) or no gathered target
            // has room left: the targets taken again for the slices after
            // would be drawn anew on every pass.
            const bool cached = kind[side] == 1 && compositor->sliceMaskCached(id, side == 1);
            if (cached && (part.isNull() || part.contains(wholeMask))) {
                own[side] = true;
                continue;
            }
            index[side] = pack(trial[side][kind[side]], targetCount[kind[side]], part, &shift[side]);
            own[side] = index[side] < 0 && cached;
            fits = fits && (index[side] >= 0 || own[side]);
        }
        // The rest waits until the slices planned so far are drawn.
        if (!fits)
            break;
        std::copy(&trial[0][0], &trial[0][0] + 2 * Kinds, &packings[0][0]);
        for (int side = 0; side < 2; ++side) {
            if (own[side])
                ownCache[side] << id;
            else if (index[side] >= 0)
                planned[side][kind[side]][index[side]] << MasterRender::GatherPlace{id, shift[side]};
        }
        m_passMasks.insert(id, SliceMaskTextures());
    }
    // Where a mask lies in its texture: moved by the shift, or where it lies
    // alone.
    auto offsetOf = [&maskSize](const QPoint &shift) {
        return QPointF(double(shift.x()) / maskSize.width(), double(shift.y()) / maskSize.height());
    };
    for (int side = 0; side < 2; ++side) {
        for (const int id : std::as_const(ownCache[side])) {
            SliceMaskTextures &masks = m_passMasks[id];
            (side == 1 ? masks.input : masks.output) = compositor->sliceMask(id, side == 1);
        }
        for (int index = 0; index < MasterRender::SliceMaskTargets; ++index) {
            for (const MasterRender::GatherPlace &place : std::as_const(planned[side][0][index])) {
                bool moved = false;
                const GLuint texture = compositor->sliceMask(place.sliceId, side == 1, index, place.shift, &moved);
                SliceMaskTextures &masks = m_passMasks[place.sliceId];
                (side == 1 ? masks.input : masks.output) = texture;
                (side == 1 ? masks.inputOffset : masks.outputOffset) = moved ? offsetOf(place.shift) : QPointF();
            }
        }
        for (int index = 0; index < MasterRender::GatheredTargets; ++index) {
            const QVector<MasterRender::GatherPlace> &places = planned[side][1][index];
            if (places.isEmpty())
                continue;
            const GLuint gathered = compositor->gatherCachedMasks(places, side == 1, index);
            for (const MasterRender::GatherPlace &place : places) {
                // Read from its own cache, where it lies alone, when the
                // gathered copy failed.
                const GLuint texture = gathered ? gathered : compositor->sliceMask(place.sliceId, side == 1);
                SliceMaskTextures &masks = m_passMasks[place.sliceId];
                (side == 1 ? masks.input : masks.output) = texture;
                (side == 1 ? masks.inputOffset : masks.outputOffset) = gathered ? offsetOf(place.shift) : QPointF();
            }
        }
    }
}

void Canvas::drawMaskVeil(Area *slice, const MaskPolygonBuffers &masks, bool inputSide)
{
    KorboOpenGLFunctions *f = m_glFunctions;
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!f || !slice || !context || (inputSide ? masks.inputBytes : masks.outputBytes) <= 0)
        return;
    // Each mask's part of the slice darkens the view by the veil's half
    // (veils over one another darken as drawn one over the other): one draw
    // of the cut parts alone, clipped to the slice beforehand, the view's
    // alpha untouched.
    const QList<PolygonRecord> &records = inputSide ? slice->inputMaskPolygons() : slice->outputMaskPolygons();
    const QPolygonF outline = slice->editorPolygon(inputSide);
    KeptVeil &kept = m_keptVeils[qint64(slice->id()) * 2 + (inputSide ? 1 : 0)];
    // What the veil is made of, compared as it stands: an unchanged slice
    // hands out the same shared polygons every pass.
    bool same = kept.outline == outline;
    int figures = 0;
    for (const PolygonRecord &record : records) {
        if (!same)
            break;
        if (record.polygon.isEmpty())
            continue;
        same = figures < kept.figures.size() && kept.figures.at(figures) == record.polygon
               && kept.inverted.at(figures) == record.inverted;
        ++figures;
    }
    if (!same || figures != kept.figures.size()) {
        kept.outline = outline;
        kept.figures.clear();
        kept.inverted.clear();
        for (const PolygonRecord &record : records) {
            if (record.polygon.isEmpty())
                continue;
            kept.figures << record.polygon;
            kept.inverted << record.inverted;
        }
        kept.quads = veilQuads(outline, records);
        m_veilBufferStale = true;
    }
    if (kept.quads.isEmpty())
        return;

    // All kept veils lie in one buffer of this share group: laid out again
    // (the veils of slices gone left out) when one changed or came.
    if (m_veilBufferGroup != context->shareGroup() || !m_veilBuffer.isCreated()) {
        // A buffer of another share group is not ours to touch here.
        if (m_veilBufferGroup != context->shareGroup())
            m_veilBuffer = QOpenGLBuffer(QOpenGLBuffer::VertexBuffer);
        if (!m_veilBuffer.create())
            return;
        m_veilBufferGroup = context->shareGroup();
        m_veilBufferStale = true;
    }
    if (!m_veilBuffer.bind())
        return;
    if (m_veilBufferStale) {
        QByteArray all;
        for (auto it = m_keptVeils.begin(); it != m_keptVeils.end();) {
            if (m_project && !m_project->primitiveById(int(it.key() / 2))) {
                it = m_keptVeils.erase(it);
                continue;
            }
            it->first = all.size() / QuadVertexBytes;
            it->count = it->quads.size() / QuadVertexBytes;
            all += it->quads;
            ++it;
        }
        m_veilBuffer.setUsagePattern(QOpenGLBuffer::DynamicDraw);
        m_veilBuffer.allocate(all.constData(), all.size());
        m_veilBufferStale = false;
    }
    const KeptVeil &drawn = m_keptVeils.value(qint64(slice->id()) * 2 + (inputSide ? 1 : 0));

    // The state is set and put back one piece at a time: pushing and popping
    // whole attribute groups makes the driver check all of its state again
    // at the next draw, once per slice.
    const bool texture = f->glIsEnabled(GL_TEXTURE_2D);
    const bool blend = f->glIsEnabled(GL_BLEND);
    GLfloat colour[4];
    f->glGetFloatv(GL_CURRENT_COLOR, colour);
    if (texture)
        f->glDisable(GL_TEXTURE_2D);
    if (!blend)
        f->glEnable(GL_BLEND);
    f->glBlendFuncSeparate(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    f->glColor4f(0, 0, 0, 0.5f);
    f->glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glVertexPointer(2, GL_FLOAT, QuadVertexBytes, nullptr);
    f->glDrawArrays(GL_QUADS, drawn.first, drawn.count);
    f->glPopClientAttrib();
    m_veilBuffer.release();
    f->glColor4fv(colour);
    if (!blend)
        f->glDisable(GL_BLEND);
    if (texture)
        f->glEnable(GL_TEXTURE_2D);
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
        CanvasPrimitive *entry = nullptr;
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
        taker.entry = e;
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
            // The masks of as many takers as the compositor's targets hold
            // are composed (packed side by side) before those takers are
            // drawn: a software rasteriser finishes all queued drawing
            // whenever a draw reads a mask drawn since. The cut keeps the
            // largest value, so the order of the takers does not matter.
            QVector<CanvasPrimitive *> masked;
            for (const Taker &taker : std::as_const(takers)) {
                if (taker.masksShown)
                    masked << taker.entry;
            }
            int maskedAt = 0; // this taker's place in `masked`
            for (const Taker &taker : std::as_const(takers)) {
                GLuint mask = 0;
                QPointF offset;
                if (taker.masksShown) {
                    // The compositor leaves this target, the viewport and
                    // the matrices as they were.
                    if (!m_passMasks.contains(taker.slice->id()))
                        composeMasksAhead(compositor, masked.mid(maskedAt));
                    ++maskedAt;
                    const auto ahead = m_passMasks.constFind(taker.slice->id());
                    if (ahead != m_passMasks.constEnd()) {
                        mask = ahead->input;
                        offset = ahead->inputOffset;
                    } else {
                        mask = compositor->sliceMask(taker.slice->id(), true);
                    }
                }
                // The area program reads the mask where it reads the picture:
                // upside down for a picture stored bottom row first, scaled to
                // the picture's used part; here also moved to where the mask
                // lies in its texture.
                const AreaShaderData block = taker.slice->renderBlockCopy();
                const bool flipped = taker.slice->sourceVFlipped();
                const int vertices = taker.quads.size() / QuadVertexBytes;
                QVector<GLfloat> at;
                at.reserve(2 * vertices);
                const auto *v = reinterpret_cast<const float *>(taker.quads.constData());
                for (int i = 0; i < vertices; ++i, v += 3) {
                    at << GLfloat(v[0] * block.inputRealWidth + offset.x())
                       << GLfloat((flipped ? 1.0 - v[1] : v[1]) * block.inputRealHeight + offset.y());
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
            m_passMasks.clear();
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
