#include "sources/QPainterVideoSurface.h"

#include "app/LogCategory.h"
#include "render/GLContextWithSurface.h"
#include "sources/QVideoSurfaceGLPainter.h"
#include "sources/QVideoSurfaceGenericPainter.h"

#include <QMutexLocker>
#include <QPainter>
#include <QVideoSurfaceFormat>

QPainterVideoSurface::QPainterVideoSurface(QObject *parent)
    : QAbstractVideoSurface(parent)
{
}

QPainterVideoSurface::~QPainterVideoSurface()
{
    if (isActive() && m_painter)
        m_painter->stop();
    delete m_painter;
}

void QPainterVideoSurface::makeContextCurrent() const
{
    if (!m_glContext)
        return;
    if (auto *withSurface = qobject_cast<GLContextWithSurface *>(m_glContext))
        withSurface->makeCurrent();
    else if (QOpenGLContext::currentContext() != m_glContext && m_glContext->surface())
        m_glContext->makeCurrent(m_glContext->surface());
}

void QPainterVideoSurface::createPainter() const
{
    if (m_shaderType == GlslShader) {
        makeContextCurrent();
        qCDebug(lcMsg) << "create QVideoSurfaceGLPainter";
        auto *painter = new QVideoSurfaceGLPainter(m_glContext);
        painter->setBeforeProgramBuild(m_beforeProgramBuild);
        m_painter = painter;
    } else {
        qCDebug(lcMsg) << "create QVideoSurfaceGenericPainter";
        m_painter = new QVideoSurfaceGenericPainter;
    }
}

QList<QVideoFrame::PixelFormat>
QPainterVideoSurface::supportedPixelFormats(QAbstractVideoBuffer::HandleType handleType) const
{
    if (!m_painter)
        createPainter();
    qCDebug(lcMsg) << "QPainterVideoSurface::supportedPixelFormats:" << handleType;
    return m_painter->supportedPixelFormats(handleType);
}

bool QPainterVideoSurface::isFormatSupported(const QVideoSurfaceFormat &format) const
{
    if (!m_painter)
        createPainter();
    qCDebug(lcMsg) << "QPainterVideoSurface::isFormatSupported:" << format;
    return m_painter->isFormatSupported(format);
}

bool QPainterVideoSurface::start(const QVideoSurfaceFormat &format)
{
    if (isActive())
        m_painter->stop();
    if (!m_painter)
        createPainter();
    const Error error = format.frameSize().isEmpty() ? UnsupportedFormatError : m_painter->start(format);
    if (error != NoError) {
        setError(error);
        QAbstractVideoSurface::stop();
        return false;
    }
    m_pixelFormat = format.pixelFormat();
    m_frameSize = format.frameSize();
    m_viewport = format.viewport();
    m_ready = true;
    m_textureFrames = format.handleType() == QAbstractVideoBuffer::GLTextureHandle;
    m_restartFormat = format;
    return QAbstractVideoSurface::start(format);
}

void QPainterVideoSurface::stop()
{
    qCDebug(lcMsg) << "QPainterVideoSurface::stop()";
    if (isActive()) {
        m_frameInHand = !m_ready;
        m_painter->stop();
        m_ready = false;
    }
    {
        QMutexLocker lock(&m_frameMutex);
        m_frameToUpload = QVideoFrame();
    }
    QAbstractVideoSurface::stop();
}

bool QPainterVideoSurface::present(const QVideoFrame &frame)
{
    // The media framework stops the surface itself at the end of the media
    // (GStreamer's player does, behind its video sink's back) and, when the
    // media plays again (the loop back to the start), its sink goes on
    // presenting frames of the format it started with, without starting the
    // surface again. A refused frame would end the stream with an error, and
    // so would a present that takes longer than the sink waits (starting the
    // painter builds its shaders): such a frame is dropped, and the surface
    // starts again with that format right after.
    if (!isActive() && m_restartFormat.isValid() && frame.isValid()
        && frame.pixelFormat() == m_restartFormat.pixelFormat() && frame.size() == m_restartFormat.frameSize()) {
        if (!m_restartPending) {
            m_restartPending = true;
            QMetaObject::invokeMethod(this, [this] { startAgain(); }, Qt::QueuedConnection);
        }
        return true;
    }
    if (!m_ready) {
        qCDebug(lcMsg) << "skip";
        if (!isActive()) {
            setError(StoppedError);
            return false;
        }
        // The frame before is not drawn yet: this one is dropped, and the
        // stream goes on.
        return true;
    }
    // An empty frame is the back end flushing on a seek: nothing to show, and
    // the picture in hand stays.
    if (!frame.isValid())
        return true;
    if (frame.pixelFormat() != m_pixelFormat || frame.size() != m_frameSize) {
        setError(IncorrectFormatError);
        qCWarning(lcMsg) << "QPainterVideoSurface::present IncorrectFormatError";
        stop();
        return false;
    }
    // Only kept (a reference to the framework's buffer): the player uploads
    // it before drawing.
    {
        QMutexLocker lock(&m_frameMutex);
        m_frameToUpload = frame;
    }
    m_ready = false;
    emit frameChanged(frame.startTime(), frame.endTime());
    return true;
}

void QPainterVideoSurface::setReady(bool ready)
{
    m_ready = ready;
    if (!ready)
        return;
    m_frameInHand = false;
    // A frame not drawn goes back to the media framework at once.
    QMutexLocker lock(&m_frameMutex);
    m_frameToUpload = QVideoFrame();
}

bool QPainterVideoSurface::hasFrameToUpload() const
{
    QMutexLocker lock(&m_frameMutex);
    return m_frameToUpload.isValid();
}

void QPainterVideoSurface::setBeforeUpload(std::function<void()> call)
{
    QMutexLocker lock(&m_frameMutex);
    m_beforeUpload = std::move(call);
}

bool QPainterVideoSurface::uploadFrame()
{
    QVideoFrame frame;
    std::function<void()> beforeUpload;
    {
        QMutexLocker lock(&m_frameMutex);
        frame = m_frameToUpload;
        m_frameToUpload = QVideoFrame();
        beforeUpload = m_beforeUpload;
    }
    if (!frame.isValid() || !isActive())
        return true;
    if (beforeUpload)
        beforeUpload();
    const Error error = m_painter->setCurrentFrame(frame);
    if (error != NoError) {
        // This frame is not shown; the stream and the next frames go on.
        qCWarning(lcMsg) << "m_painter->setCurrentFrame error:" << error;
        setError(error);
        return false;
    }
    return true;
}

void QPainterVideoSurface::startAgain()
{
    m_restartPending = false;
    if (isActive() || !m_restartFormat.isValid())
        return;
    qCDebug(lcMsg) << "QPainterVideoSurface: started again for the frames still coming";
    const bool frameInHand = m_frameInHand;
    // A frame taken before the stop and not drawn yet: the next one waits
    // for it, one frame at a time as ever.
    if (start(m_restartFormat) && frameInHand)
        m_ready = false;
}

void QPainterVideoSurface::setGLContext(QOpenGLContext *context)
{
    if (m_glContext == context)
        return;
    m_glContext = context;
    m_availableShaderTypes = NoShaders;
    if (m_glContext) {
        setProperty("GLContext", QVariant::fromValue<QObject *>(m_glContext));
        makeContextCurrent();
        m_availableShaderTypes |= GlslShader;
    }
    const int effective = (m_shaderType & m_availableShaderTypes) ? m_shaderType : NoShaders;
    if (m_shaderType != NoShaders) {
        m_shaderType = effective;
        if (isActive()) {
            m_painter->stop();
            delete m_painter;
            m_painter = nullptr;
            m_ready = false;
            setError(ResourceError);
            QAbstractVideoSurface::stop();
        }
        emit supportedFormatsChanged();
    }
}

void QPainterVideoSurface::preparePainter()
{
    if (!m_painter)
        createPainter();
    m_painter->prepare();
}

void QPainterVideoSurface::setBeforeProgramBuild(std::function<void()> call)
{
    m_beforeProgramBuild = std::move(call);
    if (auto *painter = dynamic_cast<QVideoSurfaceGLPainter *>(m_painter))
        painter->setBeforeProgramBuild(m_beforeProgramBuild);
}

void QPainterVideoSurface::setShaderType(int type)
{
    if (!(type & m_availableShaderTypes))
        type = NoShaders;
    if (type == m_shaderType)
        return;
    m_shaderType = type;
    if (isActive()) {
        m_painter->stop();
        delete m_painter;
        m_painter = nullptr;
        m_ready = false;
        setError(ResourceError);
        QAbstractVideoSurface::stop();
    } else {
        delete m_painter;
        m_painter = nullptr;
    }
    emit supportedFormatsChanged();
}

void QPainterVideoSurface::paint(QPainter *painter, const QRectF &target, const QRectF &source)
{
    if (!isActive()) {
        painter->fillRect(target, QBrush(Qt::red));
        return;
    }
    uploadFrame();
    const QRectF sourceRect(m_viewport.x() + m_viewport.width() * source.x(),
                            m_viewport.y() + m_viewport.height() * source.y(), m_viewport.width() * source.width(),
                            m_viewport.height() * source.height());
    const Error error = m_painter->paint(target, painter, sourceRect);
    if (error != NoError) {
        setError(error);
        stop();
    }
}

void QPainterVideoSurface::drawFrame()
{
    if (!isActive())
        return;
    uploadFrame();
    m_painter->drawFrame();
}

void QPainterVideoSurface::viewportDestroyed()
{
    if (!m_painter)
        return;
    m_painter->viewportDestroyed();
    setError(ResourceError);
    stop();
    delete m_painter;
    m_painter = nullptr;
}
