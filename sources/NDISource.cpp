#include "sources/NDISource.h"

#include "sources/ReadNDIFrameThread.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/SourceHost.h"
#include "platform/NdiLink.h"
#include "sources/SourceGL.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace {

// Process-wide, GUI thread: whether NDI could be initialised (asked once)
// and the one finder, never destroyed.
std::unique_ptr<NdiLink::Finder> g_finder;

} // namespace

NdiLink::Finder *NDISource::sharedFinder(bool *made)
{
    *made = false;
    static const bool ready = NdiLink::initialize();
    if (!ready) {
        qCWarning(lcMsg) << "Cannot run NDI.";
        if (!NdiLink::isSupportedCpu())
            qCWarning(lcMsg) << "Your CPU is not sufficient for NDI run";
        return nullptr;
    }
    if (!g_finder) {
        g_finder = NdiLink::Finder::create(true, QByteArray(), QByteArray());
        *made = true;
    }
    return g_finder.get();
}

QStringList NDISource::findSources()
{
    bool made = false;
    NdiLink::Finder *finder = sharedFinder(&made);
    if (!finder)
        return {};
    finder->waitForSources(made ? FirstFindWaitMs : 0);
    const QList<NdiLink::Source> sources = finder->currentSources();
    qDebug() << "Network sources found:" << sources.size();
    QStringList names;
    for (const NdiLink::Source &source : sources)
        names.append(QString::fromLocal8Bit(source.name));
    return names;
}

NDISource::NDISource(SourceHost *host, const QString &path, const QString &id)
    : AreaSource(host, path, id)
    , m_senderName(id)
{
    const QPixmap icon(QStringLiteral(":/img/images/ndi_icon.png"));
    if (!icon.isNull())
        m_preview = icon;
}

NDISource::~NDISource()
{
    unload();
    {
        // The render thread draws none of them from here on.
        QMutexLocker renderLocker(renderLock());
        setRingTextures(0, 0, 0);
    }
    SourceGL::toCanvasContext(m_host);
    QMutexLocker lock(m_sourceMutex.get());
    SourceGL::deleteRing(m_textures);
}

unsigned NDISource::ringTexture(int index) const
{
    QMutexLocker lock(m_sourceMutex.get());
    return index >= 0 && index < 3 ? m_textures[index] : 0;
}

void NDISource::load()
{
    if (!m_thread) {
        WorkContext *context = m_host ? m_host->workContext() : nullptr;
        QOpenGLContext *share = context ? context->canvasGLContext() : nullptr;
        if (!share)
            share = QOpenGLContext::globalShareContext();
        m_thread = std::make_unique<ReadNDIFrameThread>(share, this);
        m_thread->selectSource(m_senderName);
    }
    AreaSource::load();
    m_loaded = true;
}

void NDISource::unload()
{
    if (m_thread) {
        m_thread->stopRunning();
        if (!m_thread->wait(UnloadWaitMs)) {
            // Threads are never killed: one pass ends within its capture
            // time-out, so this wait ends too.
            qCWarning(lcMsg) << "NDI receive thread did not stop in" << UnloadWaitMs << "ms; waiting for it";
            m_thread->wait();
        }
        m_thread.reset();
    }
    m_loaded = false;
}

void NDISource::createGLResources(QOpenGLContext *)
{
    SourceGL::toCanvasContext(m_host);
    {
        QMutexLocker lock(m_sourceMutex.get());
        if (!SourceGL::remakeBlackRing(*this, m_textures))
            return;
        m_textureTarget = GL_TEXTURE_2D;
        // New textures are 1 x 1: the next frame gives them its size.
        if (m_thread)
            m_thread->resetFrameSize();
    }
    emit needInvalidate();
    SourceGL::toCanvasContext(m_host);
    m_glReady = true;
}

QString NDISource::durationText() const
{
    if (!m_thread)
        return QString();
    if (!m_thread->isSenderFound())
        return AreaSource::durationText() + QStringLiteral("\nThe sender not found.");
    if (m_thread->frameWidth() == 1)
        return QStringLiteral("Connecting...");
    return AreaSource::durationText()
           + QStringLiteral("\n%1 x %2").arg(m_thread->frameWidth()).arg(m_thread->frameHeight());
}

void NDISource::start(ActionReason::Type reason)
{
    AreaSource::start(reason);
    if (m_thread)
        m_thread->setPaused(false);
}

void NDISource::stop(ActionReason::Type reason)
{
    AreaSource::stop(reason);
    if (m_thread)
        m_thread->setPaused(true);
}
