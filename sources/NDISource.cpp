/*
 * Shows one NDI sender's video as an area source and lists the senders for a menu. Loading creates
 * a receive thread bound to the sender name, which is the source id; start and stop only pause or
 * resume that thread, and unloading ends it. The finder is shared by the whole process, while each
 * source owns its own thread.
 */
#include "sources/NDISource.h"

#include "sources/ReadNDIFrameThread.h"

#include "app/LogCategory.h"
#include "app/WorkContext.h"
#include "model/SourceHost.h"
#include "platform/NdiLink.h"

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
    // The static runs initialize() on the first call only, so a failure is kept for the life of
    // the process and each later call warns again and returns null.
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
    // Only the call that makes the finder waits, up to 3000 ms; later calls pass 0 and take what
    // it has found by then.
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
    // The thread was given a pointer to this object, so it is taken down before the members go.
    unload();
}

void NDISource::load()
{
    // A repeated load keeps the running thread.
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
        // The order matters: the thread is told to stop first, then the textures are detached
        // under the render lock. The lock is released before finish(), since the thread takes the
        // same lock around its uploads and could not end while it was held here.
        m_thread->stopRunning();
        {
            // The render thread and the canvas draw none of the thread's
            // textures from here on; the thread deletes them as it ends.
            QMutexLocker renderLocker(renderLock());
            setRingTextures(0, 0, 0);
        }
        m_thread->finish(UnloadWaitMs);
        m_thread.reset();
    }
    m_loaded = false;
}

void NDISource::createGLResources(QOpenGLContext *)
{
    // The receive thread makes its textures in its own context and joins
    // them to the frame hand-off.
    m_textureTarget = GL_TEXTURE_2D;
    emit needInvalidate();
    m_glReady = true;
}

QString NDISource::durationText() const
{
    if (!m_thread)
        return QString();
    if (!m_thread->isSenderFound())
        return AreaSource::durationText() + QStringLiteral("\nThe sender not found.");
    // A frame width of 1 is taken as no picture received yet.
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
