// A slice's image and vector masks on the canvas, applied to that slice only:
// on the output map through the slice's own output mask, composed as the
// output composes it; on the input map inside the slice's input polygon.
#include "editor/Canvas.h"

#include "editor/GLCanvas.h"

#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/MaskBase.h"
#include "model/Project.h"
#include "model/QOpenGLTrapezoidToArrayTessellator2.h"
#include "render/BaseRender.h"
#include "render/GLFramebuffer.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/MasterRender.h"

#include <QDebug>

#include <array>
#include <cmath>

namespace {

// The part of the viewport that map points inside `bounds` reach through the
// current matrices, with a margin for filtered and supersampled reads; the
// whole viewport when the bounds are not known.
QRect viewportPart(KorboOpenGLFunctions *f, const QRectF &bounds, const QSize &viewport)
{
    const QRect whole(QPoint(0, 0), viewport);
    if (bounds.isNull())
        return whole;
    GLdouble m[16];
    GLdouble p[16];
    f->glGetDoublev(GL_MODELVIEW_MATRIX, m);
    f->glGetDoublev(GL_PROJECTION_MATRIX, p);
    // Column-major 4 x 4 matrix times (x, y, z, w).
    auto apply = [](const GLdouble *a, const std::array<double, 4> &v) {
        std::array<double, 4> r{};
        for (int row = 0; row < 4; ++row)
            r[size_t(row)] = a[row] * v[0] + a[4 + row] * v[1] + a[8 + row] * v[2] + a[12 + row] * v[3];
        return r;
    };
    QPolygonF reached;
    for (const QPointF &c : {bounds.topLeft(), bounds.topRight(), bounds.bottomRight(), bounds.bottomLeft()}) {
        const std::array<double, 4> clip = apply(p, apply(m, {c.x(), c.y(), 0.0, 1.0}));
        if (!std::isfinite(clip[0]) || !std::isfinite(clip[1]) || !(std::abs(clip[3]) > 0))
            return whole;
        reached << QPointF((clip[0] / clip[3] * 0.5 + 0.5) * viewport.width(),
                           (clip[1] / clip[3] * 0.5 + 0.5) * viewport.height());
    }
    const QRectF r = reached.boundingRect();
    const int margin = 2;
    const QRect part = QRect(QPoint(int(std::floor(r.left())) - margin, int(std::floor(r.top())) - margin),
                             QPoint(int(std::ceil(r.right())) + margin, int(std::ceil(r.bottom())) + margin))
                           .intersected(whole);
    return part.isEmpty() ? QRect(0, 0, 1, 1) : part;
}

// A target of that size and format made in the current context, kept while
// it fits.
GLFramebuffer *ensureTarget(std::unique_ptr<GLFramebuffer> &target, const QSize &size, GLenum format)
{
    if (!target || target->size() != size || !target->isUsableHere())
        target = std::make_unique<GLFramebuffer>(size, format);
    return target->isValid() ? target.get() : nullptr;
}

// The framebuffers bound for drawing and reading, given back at the end of a
// scope that draws elsewhere.
class FramebufferKeeper
{
public:
    explicit FramebufferKeeper(KorboOpenGLFunctions *f)
        : m_f(f)
    {
        f->glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
        f->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
    }
    ~FramebufferKeeper()
    {
        m_f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(m_draw));
        m_f->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_read));
    }
    FramebufferKeeper(const FramebufferKeeper &) = delete;
    FramebufferKeeper &operator=(const FramebufferKeeper &) = delete;

private:
    KorboOpenGLFunctions *m_f;
    GLint m_draw = 0;
    GLint m_read = 0;
};

} // namespace

MasterRender *Canvas::maskCompositor() const
{
    MasterRender *render = m_workContext ? m_workContext->canvasRender() : nullptr;
    return render && render->isGLInitialised() ? render : nullptr;
}

void Canvas::renderOutputMask(Area *slice, AreaShaderData &data)
{
    data.outMaskTexture = 0;
    KorboOpenGLFunctions *f = m_glFunctions;
    MasterRender *compositor = maskCompositor();
    if (!f || !slice || !compositor || !m_baseRender)
        return;
    const GLuint mask = compositor->sliceMask(slice->id(), false);
    if (!mask)
        return;

    // The area program reads an output mask at each fragment's place in the
    // viewport, which here is the view: the mask, composed over the map's
    // unit square, is laid over the view first with the view's matrices.
    GLint viewport[4] = {0, 0, 0, 0};
    f->glGetIntegerv(GL_VIEWPORT, viewport);
    const QSize size(viewport[2], viewport[3]);
    if (size.isEmpty())
        return;
    FramebufferKeeper keeper(f);
    GLFramebuffer *target = ensureTarget(m_viewMaskFBO, size, GL_R8);
    if (!target || !target->bind()) {
        qDebug() << "view mask FBO binding is failed!";
        return;
    }
    // Only the part under the slice is laid over: the rest of the target is
    // never read by this slice's draw.
    const QRect part = viewportPart(f, compositor->sliceOutputBounds(slice->id()), size);
    f->glPushAttrib(GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_SCISSOR_BIT);
    f->glViewport(0, 0, size.width(), size.height());
    f->glEnable(GL_SCISSOR_TEST);
    f->glScissor(part.x(), part.y(), part.width(), part.height());
    // Outside the map nothing is masked.
    f->glClearColor(1, 0, 0, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glDisable(GL_BLEND);
    // The map point (x, y) reads the mask at (x, y).
    m_baseRender->drawTextureRect(mask, QRectF(0, 1, 1, -1));
    f->glDisable(GL_TEXTURE_2D);
    f->glPopAttrib();
    data.outMaskTexture = target->texture();
}

void Canvas::multiplyInputMapMasks(MapPrimitive *primitive)
{
    KorboOpenGLFunctions *f = m_glFunctions;
    if (!f || !primitive || !m_baseRender)
        return;
    QList<MaskBase *> masks = primitive->inputImageMasks();
    MapPrimitive *group = primitive->parentGroup();
    if (group && group != primitive && group->hasFlags(Element::MapPrimitiveFlag))
        masks += group->inputImageMasks();
    if (masks.isEmpty())
        return;
    // The slice's polygon, covered once by the tessellator's quads, so that
    // a multiplying draw over them multiplies every pixel inside once.
    QByteArray quads;
    QOpenGLTrapezoidToArrayTessellator2::appendPolygon(primitive->absoluteInputPolygon(), quads);
    constexpr int VertexBytes = 3 * int(sizeof(float)); // x, y, w
    const int vertices = quads.size() / VertexBytes;
    const QSize size = m_project->targetSize();
    if (vertices == 0 || size.isEmpty())
        return;

    f->glPushAttrib(GL_COLOR_BUFFER_BIT | GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_SCISSOR_BIT
                    | GL_CURRENT_BIT);
    GLFramebuffer *target = nullptr;
    {
        // The masks multiplied together over the map's unit square, the
        // product in alpha.
        FramebufferKeeper keeper(f);
        target = ensureTarget(m_inputMapMaskFBO, size, GL_RGBA8);
        if (!target || !target->bind()) {
            qDebug() << "input map mask FBO binding is failed!";
            f->glPopAttrib();
            return;
        }
        f->glDisable(GL_SCISSOR_TEST);
        f->glViewport(0, 0, size.width(), size.height());
        f->glClearColor(1, 1, 1, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        f->glMatrixMode(GL_TEXTURE);
        f->glPushMatrix();
        f->glLoadIdentity();
        f->glMatrixMode(GL_PROJECTION);
        f->glPushMatrix();
        f->glLoadIdentity();
        f->glOrtho(0, 1, 0, 1, -1, 1);
        f->glMatrixMode(GL_MODELVIEW);
        f->glPushMatrix();
        f->glLoadIdentity();
        f->glEnable(GL_BLEND);
        f->glColor4f(1, 1, 1, 1);
        auto draw = [this](const MaskShaderData &mask) { m_baseRender->renderImageMask(mask); };
        for (MaskBase *mask : masks) {
            f->glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO);
            mask->render(draw);
        }
        f->glMatrixMode(GL_MODELVIEW);
        f->glPopMatrix();
        f->glMatrixMode(GL_PROJECTION);
        f->glPopMatrix();
        f->glMatrixMode(GL_TEXTURE);
        f->glPopMatrix();
        f->glMatrixMode(GL_MODELVIEW);
    }
    f->glPopAttrib();

    // The view is multiplied by that alpha inside the slice's polygon only:
    // the picture under other slices stays as it is.
    f->glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    f->glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
    f->glActiveTexture(GL_TEXTURE0);
    f->glEnable(GL_TEXTURE_2D);
    f->glBindTexture(GL_TEXTURE_2D, target->texture());
    f->glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    f->glColor4f(1, 1, 1, 1);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glClientActiveTexture(GL_TEXTURE0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // The map point (x, y) reads the masks at (x, y).
    f->glVertexPointer(2, GL_FLOAT, VertexBytes, quads.constData());
    f->glTexCoordPointer(2, GL_FLOAT, VertexBytes, quads.constData());
    f->glDrawArrays(GL_QUADS, 0, vertices);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    f->glPopClientAttrib();
    f->glPopAttrib();
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}
