/*
 * Renders small icons of map items off screen with OpenGL and hands them out as QIcons.
 * initializeGL has to run first, since it sizes the renderer and creates the framebuffer; until
 * then renderItem gives a null pixmap. After that iconFor returns an item's stored icon or has
 * renderItem draw a new one, and screenChanged replaces the framebuffer and clears the items' icon
 * flags. The renderer's size and the framebuffer's must agree, because renderItem takes its
 * viewport from the one and draws into the other.
 */
#include "widgets/AreaIconEngine.h"

#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "model/Area.h"
#include "model/MapPrimitive.h"
#include "model/MeshBufferInfo.h"
#include "model/Project.h"
#include "render/BaseRender.h"
#include "render/KorboOpenGLFunctions.h"

#include <QGuiApplication>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <cmath>

// The context is a plain pointer that the destructor still calls, so it has to outlive the engine.
// The renderer is a QObject child and goes with the engine.
AreaIconEngine::AreaIconEngine(WorkContext *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_renderer(new BaseRender(this))
{
}

AreaIconEngine::~AreaIconEngine()
{
    // Unregisters only while the context still names this engine, so another one registered since
    // then stays.
    if (m_context && m_context->iconEngine() == this)
        m_context->setIconEngine(nullptr);
    if (!m_framebuffer)
        return;
    // The target goes in the canvas context when it still exists; otherwise
    // Qt frees it with the share group.
    QMutexLocker lock(m_context ? m_context->renderLock() : nullptr);
    if (m_context && m_context->canvasGLContext())
        m_context->toCanvasGLContext();
    delete m_framebuffer;
    m_framebuffer = nullptr;
}

QSize AreaIconEngine::renderSizeFor(qreal pixelRatio)
{
    // At pixel ratio 1 the side is 38 * 4 = 152; at 1.1 it is 167.2, cut to 167; at 1.25 it is
    // 190.
    const int side = int(IconSide * pixelRatio * Oversampling);
    return QSize(side, side);
}

// A side of 152 gives 38; a side of 190, a quarter of which is 47.5, gives 192 / 4 = 48.
QSize AreaIconEngine::iconSizeFor(const QSize &renderSize)
{
    // A quarter of each side, rounded half up.
    return QSize((renderSize.width() + 2) / Oversampling, (renderSize.height() + 2) / Oversampling);
}

QSize AreaIconEngine::renderSize() const
{
    return m_renderer->size();
}

qreal AreaIconEngine::pixelRatio() const
{
    // The native window knows its screen best but exists only once the window has been created,
    // hence the fallbacks to the widget, the application and 1.0.
    QWidget *window = m_context ? m_context->mainWindow() : nullptr;
    if (window && window->windowHandle())
        return window->windowHandle()->devicePixelRatio();
    if (window)
        return window->devicePixelRatioF();
    return qApp ? qApp->devicePixelRatio() : 1.0;
}

// With the render lock held and the canvas context current.
void AreaIconEngine::createTarget(const QSize &size)
{
    // Deleting a framebuffer object needs its context current, which is why callers switch first.
    // For an empty size the pointer stays null and renderItem gives up early.
    delete m_framebuffer;
    m_framebuffer = nullptr;
    if (size.isEmpty())
        return;
    m_framebuffer = new QOpenGLFramebufferObject(size, GL_TEXTURE_2D);
}

void AreaIconEngine::initializeGL()
{
    if (!m_context)
        return;
    const QSize size = renderSizeFor(pixelRatio());
    m_renderer->setSize(size);
    // A repeated call keeps a target that is already in place.
    if (!(m_renderer->isGLReady() && size.isValid() && m_framebuffer) && m_context->canvasGLContext()) {
        QMutexLocker lock(m_context->renderLock());
        m_context->toCanvasGLContext();
        QOpenGLContext *canvasContext = m_context->canvasGLContext();
        if (QOpenGLContext::currentContext() == canvasContext) {
            createTarget(size);
            m_renderer->initializeGL();
            // The target goes with the canvas context, in it, while that
            // context is still current (the canvas may go before the engine).
            connect(canvasContext, &QOpenGLContext::aboutToBeDestroyed, this,
                    [this] {
                        // Clearing the pointer lets the destructor return early and renderItem
                        // refuse.
                        QMutexLocker lock(m_context->renderLock());
                        delete m_framebuffer;
                        m_framebuffer = nullptr;
                    },
                    Qt::DirectConnection);
        }
    }
    // Set only after a connection was made, so a call made before the native window existed can be
    // followed by one that connects, and screenChanged is never connected twice.
    if (m_followsScreen)
        return;
    QWidget *window = m_context->mainWindow();
    if (window && window->windowHandle()) {
        connect(window->windowHandle(), &QWindow::screenChanged, this, [this](QScreen *) { screenChanged(); });
        m_followsScreen = true;
    }
}

void AreaIconEngine::screenChanged()
{
    if (!m_context || !m_context->canvasGLContext() || !m_renderer->isGLReady())
        return;
    const QSize size = renderSizeFor(pixelRatio());
    m_renderer->setSize(size);
    {
        // The lock ends with this block, before refreshIcons is emitted, so that a handler asking
        // for icons can let renderItem take it.
        QMutexLocker lock(m_context->renderLock());
        m_context->toCanvasGLContext();
        if (QOpenGLContext::currentContext() != m_context->canvasGLContext())
            return;
        createTarget(size);
        if (Project *project = m_context->project()) {
            project->invalidateAllGeometry();
            // The stored icons are of the old size: the next request renders
            // each item again, whether or not its geometry is rebuilt first.
            for (MapPrimitive *item : project->primitivesById())
                item->setIconValid(false);
        }
    }
    emit m_context->refreshIcons();
}

QIcon AreaIconEngine::iconFor(MapPrimitive *item)
{
    if (!item || !item->isRenderable())
        return m_defaultIcon;
    if (item->iconValid())
        return item->icon();
    const QPixmap picture = renderItem(item);
    // Nothing is stored on failure, so the next request tries again.
    if (picture.isNull())
        return m_defaultIcon;
    item->setIcon(QIcon(picture));
    return item->icon();
}

QPixmap AreaIconEngine::renderItem(MapPrimitive *item)
{
    const QSize size = m_renderer->size();
    if (!m_context || !m_context->canvasGLContext() || !m_renderer->isGLReady() || !size.isValid()
        || size.isEmpty() || !m_framebuffer)
        return QPixmap();

    QMutexLocker lock(m_context->renderLock());
    m_context->toCanvasGLContext();
    KorboOpenGLFunctions *f = BaseRender::gl();
    if (!f || QOpenGLContext::currentContext() != m_context->canvasGLContext() || !m_framebuffer->isValid())
        return QPixmap();

    // glPushAttrib saves neither the framebuffer binding nor the current program, so both are read
    // here and put back by hand.
    GLint previousFramebuffer = 0;
    GLint previousProgram = 0;
    f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    f->glGetIntegerv(GL_CURRENT_PROGRAM, &previousProgram);
    m_framebuffer->bind();
    f->glPushAttrib(GL_VIEWPORT_BIT | GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    f->glViewport(0, 0, size.width(), size.height());
    f->glMatrixMode(GL_PROJECTION);
    f->glPushMatrix();
    f->glLoadIdentity();
    // Under the two matrices mesh coordinates from 0 to 1 fill the target: at a side of 152, x =
    // 0.5 lands on pixel 76.
    f->glOrtho(0, size.width(), 0, size.height(), -1, 1);
    f->glMatrixMode(GL_MODELVIEW);
    f->glPushMatrix();
    f->glLoadIdentity();
    f->glScaled(size.width(), size.height(), 1);
    f->glUseProgram(0);
    f->glDisable(GL_BLEND);
    f->glDisable(GL_TEXTURE_2D);
    f->glClearColor(0, 0, 0, 0);
    f->glClear(GL_COLOR_BUFFER_BIT);
    const QColor text = UiColors::color(UiColor::UIText);
    f->glColor4f(float(text.redF()), float(text.greenF()), float(text.blueF()), 1.0f);

    // A slice draws the mesh its appearance pass built; a group builds its
    // buffer here (it has no appearance pass of its own that keeps one).
    bool drawn = false;
    if (item->hasFlags(Element::SliceFlag)) {
        const MeshBufferInfo *mesh = item->meshBufferInfo();
        if (mesh && mesh->indexBuffer && mesh->vertexBuffer) {
            m_renderer->drawMesh(*mesh);
            drawn = true;
        }
    } else if (item->hasFlags(Element::MapPrimitiveFlag)) {
        MeshBufferInfo mesh;
        item->buildVertexBuffer(mesh, true);
        if (mesh.indexBuffer && mesh.vertexBuffer) {
            m_renderer->drawMesh(mesh);
            drawn = true;
        }
    }

    // Each matrix mode has its own stack, so each is selected before its pop.
    f->glMatrixMode(GL_PROJECTION);
    f->glPopMatrix();
    f->glMatrixMode(GL_MODELVIEW);
    f->glPopMatrix();
    f->glPopAttrib();
    f->glUseProgram(GLuint(previousProgram));

    const QSize iconSize = iconSizeFor(size);
    QPixmap picture;
    if (drawn) {
        // Read back before the previous framebuffer is bound again.
        const QImage image = m_framebuffer->toImage();
        picture = QPixmap::fromImage(image.scaled(iconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    } else {
        // An item without buffers gets a black picture; it is not null, so iconFor stores it like
        // a drawn one.
        picture = QPixmap(iconSize);
        picture.fill(Qt::black);
    }
    f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    ++m_renderCount;
    return picture;
}
