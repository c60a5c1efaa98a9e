// The editor overlay of MasterRender: crosshair, the current element's outline
// and point markers, tool marks and the grid lattice.
#include "render/MasterRender.h"

#include <QImage>
#include <QPainter>
#include <QVector>

#include <cmath>

namespace {

// Process-wide marker textures (circle, circle mask, fired circle), made on the
// first marker draw and kept until exit. They live in the share group of every
// renderer: made and given their filters once, by a renderer drawing its
// overlay under the render lock, and from then on only read, so that no
// context changes them while another one samples them.
GLuint s_markerTextures[3] = {0, 0, 0};

// Loads the picture at that resource path, or draws a 64 by 64 substitute. kind is the index into
// s_markerTextures: 1 gives a filled black disc for the mask, 2 an orange ring and 0 a white one.
QImage markerImage(const char *resource, int kind)
{
    QImage image(QString::fromLatin1(resource));
    if (!image.isNull())
        return image;
    // Without the picture resources, a drawn disc stands in.
    image = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size alone starts with undefined pixels, so it is cleared before
    // anything is painted on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (kind == 1) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(4, 4, 56, 56));
    } else {
        // The pen is centred on the ellipse's edge: the edge runs from 6 to 58 and half of the 6
        // wide pen lies outside it, so the ring covers 3 to 61 and stays inside the image.
        p.setPen(QPen(kind == 2 ? QColor(255, 160, 0) : QColor(255, 255, 255), 6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(6, 6, 52, 52));
    }
    return image;
}

// Draws x, y pairs straight from client memory. The crosshair's 8 floats make 4 vertices, so two
// GL_LINES segments; a list without a single full point draws nothing.
void drawArray(KorboOpenGLFunctions *f, GLenum mode, const QVector<GLfloat> &xy)
{
    if (xy.size() < 2)
        return;
    // With a buffer bound, glVertexPointer would take the address as an offset into that buffer.
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glEnableClientState(GL_VERTEX_ARRAY);
    f->glVertexPointer(2, GL_FLOAT, 0, xy.constData());
    f->glDrawArrays(mode, 0, xy.size() / 2);
    f->glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace

// Needs a current context. The first texture name doubles as the "already made" flag for all
// three.
void MasterRender::ensureMarkerTextures()
{
    if (s_markerTextures[0])
        return;
    KorboOpenGLFunctions *f = gl();
    const char *names[3] = {":/img/images/circle.png", ":/img/images/circleMask.png",
                            ":/img/images/circleFired.png"};
    for (int i = 0; i < 3; ++i) {
        // QImage stores its top row first and GL expects the bottom one, hence the flip. RGBA8888
        // has straight alpha, which the GL_SRC_ALPHA blending in drawPointMarker relies on.
        const QImage rgba = markerImage(names[i], i).mirrored().convertToFormat(QImage::Format_RGBA8888);
        f->glGenTextures(1, &s_markerTextures[i]);
        f->glBindTexture(GL_TEXTURE_2D, s_markerTextures[i]);
        f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                        rgba.constBits());
        f->glGenerateMipmap(GL_TEXTURE_2D);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    }
    f->glBindTexture(GL_TEXTURE_2D, 0);
}

// Draws a marker centred on x, y with half extents rx, ry, in two passes over the same rectangle.
// It returns with texturing off and blending on, which the tool marks drawn afterwards depend on.
void MasterRender::drawPointMarker(float x, float y, float rx, float ry, bool fired)
{
    KorboOpenGLFunctions *f = gl();
    ensureMarkerTextures();
    f->glEnable(GL_TEXTURE_2D);
    f->glEnable(GL_BLEND);
    const QRectF rect(x - rx, y - ry, 2 * rx, 2 * ry);
    // The mask darkens what lies under the marker by its alpha.
    f->glBlendFuncSeparate(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA);
    drawTextureRect(s_markerTextures[1], rect);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    drawTextureRect(s_markerTextures[fired ? 2 : 0], rect);
    f->glDisable(GL_TEXTURE_2D);
}

// Returns the overlay's texture, or 0 when there is no overlay framebuffer or nothing was drawn.
// Positions run from 0 to 1 across the target; no projection is set here, so a matching one must
// already be in force. The overlay framebuffer stays bound on return.
GLuint MasterRender::renderOverlay(const RenderSceneState &state)
{
    if (!m_overlayFrameBuffer)
        return 0;
    KorboOpenGLFunctions *f = gl();
    const QSize s = m_overlayFrameBuffer->size();
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_overlayFrameBuffer->handle());
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT);
    f->glViewport(0, 0, s.width(), s.height());
    // Marker radius of 18 pixels as a fraction of each side: at a width of 1920, rx is 0.009375.
    // Separate values keep the markers round when width and height differ.
    const float rx = 18.0f / float(size().width());
    const float ry = 18.0f / float(size().height());
    // While this holds, the outline, markers, tool marks and grid are left out; the crosshair is
    // still drawn.
    const bool highlight = state.highlightSlice && !state.live;
    bool drew = false;

    if (state.showMouse) {
        f->glDisable(GL_TEXTURE_2D);
        const GLfloat x = GLfloat(state.mousePosition.x());
        const GLfloat y = GLfloat(state.mousePosition.y());
        const QVector<GLfloat> cross = {0, y, 1, y, x, 0, x, 1};
        // The wide black lines go first, so the thin yellow ones on top keep a dark edge that
        // shows against bright pictures.
        f->glLineWidth(3);
        f->glColor4f(0, 0, 0, 1);
        drawArray(f, GL_LINES, cross);
        f->glLineWidth(1);
        f->glColor4f(1, 1, 0, 1);
        drawArray(f, GL_LINES, cross);
        f->glColor4f(1, 1, 1, 1);
        drew = true;
    }

    const RenderCurrent current = m_scene->currentElement();
    if (state.showVertices && !highlight) {
        if (current.isPrimitive && !current.locked && current.renderable && !current.outputPolygon.isEmpty()) {
            f->glDisable(GL_TEXTURE_2D);
            f->glEnable(GL_BLEND);
            f->glEnable(GL_LINE_SMOOTH);
            f->glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
            f->glColor4f(0.3372549f, 1.0f, 0.23529412f, 1.0f);
            f->glLineWidth(4);
            QVector<GLfloat> outline;
            for (const QPointF &p : current.outputPolygon)
                outline << GLfloat(p.x()) << GLfloat(p.y());
            drawArray(f, GL_LINE_LOOP, outline);
            f->glLineWidth(1);
            f->glColor4f(1, 1, 1, 1);
            // Pairs of element id and point index; just the first ten hover marks can turn a point
            // into a fired one.
            const QVector<QPair<int, int>> hovered = m_scene->hoverMarks().mid(0, 10);
            for (int i = 0; i < current.outputPolygon.size(); ++i) {
                const QPointF p = current.outputPolygon.at(i);
                const bool fired = hovered.contains(qMakePair(current.id, i));
                drawPointMarker(float(p.x()), float(p.y()), rx, ry, fired);
            }
            f->glEnable(GL_BLEND);
            f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            f->glLineWidth(2);
            for (const RenderOverlayMark &mark : m_scene->overlayMarks()) {
                f->glColor4f(GLfloat(mark.colour.redF()), GLfloat(mark.colour.greenF()),
                             GLfloat(mark.colour.blueF()), GLfloat(mark.colour.alphaF()));
                // For kinds 1 and 4, second is a scale: a value of 1 gives a half extent of 9
                // pixels, so a mark 18 pixels across.
                const float hx = rx / 2 * float(mark.second.x());
                const float hy = ry / 2 * float(mark.second.y());
                const float cx = float(mark.first.x());
                const float cy = float(mark.first.y());
                if (mark.kind == 1) {
                    // The centre plus 21 rim points; k = 20 comes back to the angle of k = 0 and
                    // closes the disc.
                    QVector<GLfloat> fan = {cx, cy};
                    for (int k = 0; k <= 20; ++k) {
                        const double a = 2.0 * M_PI * k / 20.0;
                        fan << GLfloat(cx + hx * std::cos(a)) << GLfloat(cy + hy * std::sin(a));
                    }
                    drawArray(f, GL_TRIANGLE_FAN, fan);
                } else if (mark.kind == 3) {
                    // Here second is the line's other end point, not a scale, and hx and hy go
                    // unused.
                    drawArray(f, GL_LINES, {cx, cy, GLfloat(mark.second.x()), GLfloat(mark.second.y())});
                } else if (mark.kind == 4) {
                    drawArray(f, GL_QUADS, {cx - hx, cy - hy, cx + hx, cy - hy, cx + hx, cy + hy, cx - hx, cy + hy});
                }
            }
            f->glColor4f(1, 1, 1, 1);
            f->glLineWidth(1);
            f->glDisable(GL_LINE_SMOOTH);
            f->glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
            drew = true;
        }
    }

    // With the grid on, the texture is returned whatever drew says.
    if (state.showGrid && !highlight && current.isSlice) {
        renderMeshGrid(current.mesh);
        return m_overlayFrameBuffer->texture();
    }
    return drew ? m_overlayFrameBuffer->texture() : 0;
}
