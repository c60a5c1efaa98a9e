// The canvas's GL set-up on its first pass and the render pass.
#include "editor/Canvas.h"

#include "editor/GLCanvas.h"

#include "app/UiColors.h"
#include "app/WorkContext.h"
#include "model/MapPrimitive.h"
#include "model/Project.h"
#include "render/BaseRender.h"
#include "render/KorboOpenGLFunctions.h"
#include "render/agent/AgentDestination.h"

#include <QDebug>
#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>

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

    QPainter painter(m_glCanvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(m_glCanvas->rect(), UiColors::color(UiColor::Control).darker(200));

    enforceMapAspect();
    painter.translate(m_viewOffset);
    painter.scale(m_viewScale.x(), m_viewScale.y());
    m_project->updateAllPrimitives();

    painter.fillRect(m_workZone.normalized(), Qt::black);
    emit preparePaint();

    if (m_cacheInvalid && !m_animating)
        rebuildCache(m_project->inputMode());

    emit paintDownLayer(&painter);
    if (!m_animating)
        emit paintTopLayer(&painter);

    if (!m_workContext->agentKey().isEmpty() && m_workContext->agentDestination())
        m_workContext->agentDestination()->renderFrame();

    painter.end();
    emit endPaint();
    counter.stop();
}
