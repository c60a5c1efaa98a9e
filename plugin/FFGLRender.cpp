/*
 * Draws the received scene into the host's framebuffer with fixed-function OpenGL and the area
 * shader of the base class. setOutputSize and setViewport rebuild the two mask textures when a
 * size changes; render then uses them afresh for each area. It fills the masks an area asks for,
 * puts their texture names into a copy of the area's block and hands that to renderAreaWithShader.
 * The scene's mutex is held from the first look at the areas until the guides are drawn.
 */
#include "plugin/FFGLRender.h"

#include "plugin/RenderData.h"
#include "render/agent/MaskSupersampling.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSettings>

#include <cmath>
#include <cstring>

namespace {

void logError(const char *step)
{
    // glGetError returns one recorded error and clears it, so a message means the error arose
    // somewhere since the previous check, not necessarily in the named step. The code is printed
    // in decimal: GL_INVALID_VALUE appears as 1281.
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        qDebug().noquote() << QStringLiteral("%1:%2").arg(QLatin1String(step)).arg(error);
}

void editorOrientation()
{
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Together with the shift below, this maps a unit square with its origin at the top left to
    // clip space: (0, 0) goes to (-1, 1) and (1, 1) to (1, -1). The projection matrix is not
    // touched.
    glScalef(2, -2, 1);
    glTranslatef(-0.5f, -0.5f, 0);
}

void multiplyBlend(GLFunctionTable *f)
{
    // The result is source times destination, so masks add up in whatever order they are drawn:
    // 0.5 over 0.5 leaves 0.25, and white changes nothing.
    f->glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_DST_ALPHA, GL_ZERO);
}

void drawCircle(double x, double y, double r)
{
    // One point every 2 degrees, by rotating the offset.
    const double c = std::cos(2.0 * M_PI / 180.0);
    const double s = std::sin(2.0 * M_PI / 180.0);
    double dx = r;
    double dy = 0;
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < 180; ++i) {
        glVertex2d(x + dx, y + dy);
        // The old dx is kept because the new dy needs it too. 180 steps of 2 degrees make the full
        // turn, and the line loop joins the last point to the first.
        const double t = dx;
        dx = c * dx - s * dy;
        dy = s * t + c * dy;
    }
    glEnd();
}

} // namespace

FFGLRender::FFGLRender(QObject *parent)
    : PluginBaseRender(parent)
{
}

FFGLRender::~FFGLRender()
{
    // Framebuffers are not shared between contexts: they can go only while the
    // host's context is current. Otherwise they stay until the context goes.
    if (gl()) {
        deleteMaskBuffer(&m_outputFramebuffer, &m_outputTexture);
        deleteMaskBuffer(&m_inputFramebuffer, &m_inputTexture);
    }
}

void FFGLRender::setOutputSize(const QSize &size)
{
    // ProcessOpenGL calls this each drawing frame, so the early return saves reading the settings
    // and rebuilding the buffer every time.
    if (size == m_inputSize)
        return;
    m_inputSize = size;
    setSize(size);
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("SAFFRELL"),
                       m_settingsApplication);
    const bool supersampling = maskSupersampling(size, settings.value(QStringLiteral("MSAA"), 0).toInt());
    setMultisample(supersampling);
    // A factor of 2 doubles both sides of the mask buffers: 1920 x 1080 becomes 3840 x 2160, four
    // texels for each pixel. It must be set before initInputBuffer, which sizes its buffer by it.
    m_factor = supersampling ? 2.0f : 1.0f;
    initInputBuffer();
}

void FFGLRender::setViewport(const QRect &viewport)
{
    if (viewport == m_viewport)
        return;
    m_viewport = viewport;
    initOutputBuffers();
}

void FFGLRender::deleteMaskBuffer(GLuint *framebuffer, GLuint *texture)
{
    GLFunctionTable *f = gl();
    // Deleting a framebuffer needs the function table, while glDeleteTextures is OpenGL 1.1 and
    // does not. Both names end as 0, so a second call does nothing and render sees that there is
    // no buffer.
    if (f && *framebuffer)
        f->glDeleteFramebuffers(1, framebuffer);
    if (*texture)
        glDeleteTextures(1, texture);
    *framebuffer = 0;
    *texture = 0;
}

void FFGLRender::makeMaskBuffer(GLuint *framebuffer, GLuint *texture, int width, int height, const char *what)
{
    // The old pair goes first, so the early return below leaves both names at 0 and render skips
    // that mask pass.
    deleteMaskBuffer(framebuffer, texture);
    GLFunctionTable *f = gl();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    const int w = int(width * m_factor);
    const int h = int(height * m_factor);
    // The limit applies to the scaled size: with a maximum of 16384 and a factor of 2, a width
    // above 8192 gets no buffer.
    if (!f || !f->isComplete() || w <= 0 || h <= 0 || w > maxSize || h > maxSize)
        return;
    // This can run in the middle of the host's frame, so the host's framebuffer binding is
    // remembered and put back at the end.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    f->glGenFramebuffers(1, framebuffer);
    f->glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
    glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    // One byte per texel, held in red, which is why render clears the masks to red 1. The null
    // pointer leaves the contents undefined until that clear.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete. Linear filtering also smooths the doubled mask when it is scaled down.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *texture, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    logError(what);
}

void FFGLRender::initInputBuffer()
{
    makeMaskBuffer(&m_inputFramebuffer, &m_inputTexture, m_inputSize.width(), m_inputSize.height(),
                   "initInputBuffer");
}

void FFGLRender::initOutputBuffers()
{
    glEnable(GL_TEXTURE_2D);
    makeMaskBuffer(&m_outputFramebuffer, &m_outputTexture, m_viewport.width(), m_viewport.height(),
                   "initOutputBuffers");
}

void FFGLRender::showInput(GLuint texture, const QSizeF &used)
{
    const float w = float(used.width());
    const float h = float(used.height());
    glColor4f(1, 1, 1, 1);
    // With blending off the input replaces what the host's framebuffer held, whatever its alpha.
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    // The texture coordinates stop at the used fraction, so the unused margin of the host's
    // texture does not show.
    glTexCoord2f(0, h);
    glVertex2f(0, 1);
    glTexCoord2f(w, h);
    glVertex2f(1, 1);
    glTexCoord2f(w, 0);
    glVertex2f(1, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// Draws up to three guides by the header's flags, in the unit coordinates set by
// editorOrientation. The highlight flag suppresses the outline and the grid but not the cursor
// lines.
void FFGLRender::drawGuides(const RenderData &data, int currentIndex, bool inputView)
{
    const Scene::Header &h = data.activeHeader();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (h.flags & Scene::FlagShowMouse) {
        glDisable(GL_TEXTURE_2D);
        const float x = h.cursorX;
        const float y = h.cursorY;
        auto lines = [&] {
            glBegin(GL_LINES);
            glVertex2f(0, y);
            glVertex2f(1, y);
            glVertex2f(x, 0);
            glVertex2f(x, 1);
            glEnd();
        };
        glColor4f(0, 0, 0, 1);
        glLineWidth(3.0f);
        lines();
        glColor4f(1, 0.29803923f, 0.20392157f, 1);
        glLineWidth(1.0f);
        lines();
        glColor4f(1, 1, 1, 1);
    }
    const bool highlight = h.flags & Scene::FlagHighlight;
    if ((h.flags & Scene::FlagShowVertices) && !highlight && h.targetWidth > 0) {
        // The radius is a pixel count turned into a fraction of the target's width: 25 / 1920 is
        // about 0.013, and 12 / 800 is 0.015. The test for a positive width above prevents a
        // division by zero.
        const double radius = (h.targetWidth > 1024 ? 25.0 : 12.0) / h.targetWidth;
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glEnable(GL_LINE_SMOOTH);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        if (inputView)
            glColor4f(0.2f, 0.4f, 1, 1);
        else
            glColor4f(1, 1, 1, 1);
        glLineWidth(1.5f);
        glBegin(GL_LINES);
        for (int i = 0; i < 4; ++i) {
            const Scene::Point &a = h.vertexPoints[i];
            // The remainder closes the outline: for i = 3 the edge runs from point 3 back to point
            // 0.
            const Scene::Point &b = h.vertexPoints[(i + 1) % 4];
            glVertex2d(a.x, a.y);
            glVertex2d(b.x, b.y);
        }
        glEnd();
        for (const Scene::Point &p : h.vertexPoints)
            drawCircle(p.x, p.y, radius);
        glHint(GL_LINE_SMOOTH_HINT, GL_DONT_CARE);
        glDisable(GL_LINE_SMOOTH);
        glLineWidth(1.0f);
        glColor4f(1, 1, 1, 1);
    }
    // The index is -1 when no area is current, hence the lower bound.
    if ((h.flags & Scene::FlagShowGrid) && !highlight && currentIndex >= 0
        && currentIndex < data.activeAreas().size())
        renderMeshWireframe(data.activeArea(currentIndex).record.shaderData);
}

void FFGLRender::drawMaskRecords(const ReceivedArea &area, bool inputSide)
{
    for (const QByteArray &bytes : area.masks) {
        const SceneMaskRecord mask = SceneMaskRecord::from(bytes);
        if (bool(mask.flags & SceneMaskRecord::InputSide) != inputSide)
            continue;
        // Set again for each mask, so that a mask does not depend on the blend state its
        // predecessor left.
        multiplyBlend(gl());
        // Other kinds are not drawn here.
        if (mask.kind == SceneMaskRecord::ImageMask)
            renderImageMask(mask);
        else if (mask.kind == SceneMaskRecord::DepthMask)
            renderKinectMask(false, false, mask);
    }
}

void FFGLRender::render(const Instance &instance, GLuint inputTexture, GLuint hostFramebuffer,
                        const QSizeF &used)
{
    GLFunctionTable *f = gl();
    RenderData *data = instance.renderData;
    // Without a scene or a complete function table nothing is touched, and the host's framebuffer
    // stays as it was.
    if (!f || !f->isComplete() || !data)
        return;
    const bool alive = instance.editorAlive;
    // areas refers into the RenderData and is not a copy, so the lock has to outlast its use and
    // that of the references taken from it.
    QMutexLocker lock(data->mutex());
    const QVector<ReceivedArea> &areas = data->activeAreas();
    const bool editView = data->editView();

    // The host may leave these states in whatever setting it used last; each of them could hide or
    // clip what is drawn here.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    // Modulating with the white set below leaves texture colours unchanged.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);

    if (instance.showInput) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The input is drawn with y pointing up, unlike the editor's coordinates.
        // editorOrientation switches over before the guides are drawn.
        glScalef(2, 2, 1);
        glTranslatef(-0.5f, -0.5f, 0);
        showInput(inputTexture, used);
        editorOrientation();
        int current = -1;
        for (int i = 0; i < areas.size(); ++i) {
            if (areas.at(i).record.isCurrent & 1)
                current = i;
        }
        if (alive)
            drawGuides(*data, current, data->inputView());
        lock.unlock();
        glDisable(GL_BLEND);
        return;
    }

    editorOrientation();
    logError("atBegin1");
    glEnable(GL_BLEND);
    glViewport(m_viewport.x(), m_viewport.y(), m_viewport.width(), m_viewport.height());
    // In the edit view the ground is green and only the current slice is drawn on it. Otherwise
    // the ground is opaque black or fully transparent, as the switch says.
    if (editView && alive)
        glClearColor(0, 1, 0, 1);
    else if (instance.blackBackground)
        glClearColor(0, 0, 0, 1);
    else
        glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    bool drew = false;
    bool drewCurrent = false;
    int current = -1;
    const int viewportW = int(m_viewport.width() * m_factor);
    const int viewportH = int(m_viewport.height() * m_factor);
    for (int i = 0; i < areas.size(); ++i) {
        const ReceivedArea &area = areas.at(i);
        const bool isCurrent = area.record.isCurrent & 1;
        if (isCurrent)
            current = i;
        const std::int32_t target = area.record.shaderData.agentId;
        // Target 0 addresses all instances. An instance with agentId 3 draws slices for 0 and 3
        // and skips one for 5; in a live edit view it also skips those that are not current.
        if ((target != 0 && target != instance.agentId) || (editView && alive && !isCurrent))
            continue;
        drew = true;
        drewCurrent = drewCurrent || isCurrent;
        // A copy, because the texture names and sizes filled in below hold for this instance and
        // frame only and must not end up in the shared scene.
        AreaRenderBlock block = area.record.shaderData;

        block.outMaskTexture = 0;
        if (area.outputPass && m_outputFramebuffer) {
            f->glBindFramebuffer(GL_FRAMEBUFFER, m_outputFramebuffer);
            logError("glBindFramebuffer");
            glViewport(0, 0, viewportW, viewportH);
            logError("glViewport");
            // The mask starts at full red, the neutral value for the multiplying passes that
            // follow.
            glClearColor(1, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            logError("glClear");
            multiplyBlend(f);
            renderMaskPolygons(area.record.maskPolygons, false, true);
            logError("renderMask (output)");
            drawMaskRecords(area, false);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            block.outMaskTexture = m_outputTexture;
            glViewport(m_viewport.x(), m_viewport.y(), m_viewport.width(), m_viewport.height());
        }

        block.inMaskTexture = 0;
        if (area.inputPass && m_inputFramebuffer) {
            f->glBindFramebuffer(GL_FRAMEBUFFER, m_inputFramebuffer);
            // Only the used part of the buffer is covered, so mask and input share texture
            // coordinates. With factor 2, fraction 0.9375 and hardware width 2048 this gives 3840,
            // twice the 1920 pixels in use.
            glViewport(0, 0, int(m_factor * used.width() * m_inputSize.width()),
                       int(m_factor * used.height() * m_inputSize.height()));
            glClearColor(1, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            if (area.record.edgeBlend.quadBytes != 0) {
                multiplyBlend(f);
                renderBlendEdges(area.record.edgeBlend);
                logError("renderBlendTexture");
            }
            if (area.record.maskPolygons.inputBytes != 0) {
                multiplyBlend(f);
                renderMaskPolygons(area.record.maskPolygons, true, true);
                logError("renderMask (input)");
            }
            drawMaskRecords(area, true);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            block.inMaskTexture = m_inputTexture;
            glViewport(m_viewport.x(), m_viewport.y(), m_viewport.width(), m_viewport.height());
        }

        // A mask pass leaves its own framebuffer bound, so the host's must be bound again before
        // the slice is drawn.
        f->glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
        block.layerCount = 1;
        block.layers[0].texture = inputTexture;
        block.layers[0].target = GL_TEXTURE_2D;
        block.layers[0].width = m_inputSize.width();
        block.layers[0].height = m_inputSize.height();
        // Sets the lowest bit and keeps the others as received.
        block.layers[0].flipped |= 1;
        block.inputRealWidth = used.width();
        block.inputRealHeight = used.height();
        glEnable(GL_BLEND);
        // The source colour is added without being multiplied by its alpha, as premultiplied
        // colour needs.
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        // The live edit view shows the slice's shape instead of its picture: no layers, no
        // overlays, one fill colour. The mask textures set above stay in the block.
        if (editView && alive) {
            block.layerCount = 0;
            block.layers[0].texture = 0;
            block.layers[0].mix = 0;
            block.layers[1].texture = 0;
            block.fillColor = 0xFFFFFFFFu;
            block.outOverlayTexture = 0;
            block.inOverlayTexture = 0;
        }
        if (!alive)
            block.inOverlayTexture = 0;
        renderAreaWithShader(block);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        logError("renderAreaWithShader");
    }

    f->glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
    // The guides belong to the current slice, so an instance that did not draw it shows none.
    if (alive && drewCurrent)
        drawGuides(*data, current, data->inputView());
    lock.unlock();
    // In the edit view an instance that drew no slice is cleared to transparent, which also
    // removes the green ground.
    if (!drew && editView) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
}
