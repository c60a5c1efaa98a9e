/*
 * Shows the picture of a Spout sender as a media source, driven by a timer. Each tick of
 * updateFrame connects if need be, receives into the write texture of a ring of three, publishes
 * the frame and asks for a canvas update. Ticks do this work only after start has set m_started
 * and createGLResources has set m_glReady. The timer interval depends on the connection state, so
 * initRefreshMethod runs again after a connection attempt or a loss.
 */
#include "sources/SpoutSource.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "model/Parameter.h"
#include "model/SelectorParameter.h"
#include "model/SourceHost.h"
#include "model/StoreBlock.h"
#include "platform/FrameShare.h"
#include "platform/TextureShare.h"
#include "render/SpoutDestination.h"
#include "render/VSyncBasedClockController.h"
#include "sources/SourceGL.h"

#include <QMutexLocker>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cmath>

SpoutSource::SpoutSource(SourceHost *host, const QString &path, const QString &id)
    : AreaSource(host, path, id)
    , m_dx9(SpoutDestination::installationPrefersDx9())
    , m_dx9Compatible(SettingsStore::instance()->value(QStringLiteral("SPOUTDX9COMPAT"), true).toBool())
    , m_senderName(FrameShare::truncatedUtf8(path.toLocal8Bit(), MaxNameBytes))
{
    // Until a sender reports its own size, the host's target size serves for the placeholder
    // textures and the Resolution text.
    if (m_host && m_host->targetSize) {
        const QSize target = m_host->targetSize();
        m_width = target.width();
        m_height = target.height();
    }
    m_timer.setInterval(RetryIntervalMs);
    m_timer.setSingleShot(false);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SpoutSource::updateFrame);

    m_resolution = std::make_unique<Parameter>(QStringLiteral("Resolution"), Parameter::TYPE_STRING, true,
                                               QStringLiteral("%1x%2").arg(m_width).arg(m_height), nullptr);
    m_resolution->setGroupCaption(QStringLiteral("Spout source"));
    m_resolution->setStartsGroup(true);
    m_resolution->setReadOnly(true);
    // Choosing another rate calls initRefreshMethod, so the timer takes the new interval at once.
    m_fps = std::make_unique<SelectorParameter>(
        QStringLiteral("FPS"), true, 0,
        QStringList{QStringLiteral("60"), QStringLiteral("30"), QStringLiteral("25"), QStringLiteral("15")},
        [this](const QVariant &) { initRefreshMethod(); });

    if (WorkContext *context = m_host ? m_host->workContext() : nullptr) {
        connect(context, &WorkContext::suspendGUI, &m_timer, &QTimer::stop);
        // Resuming starts the timer even if the source is not started; updateFrame tests m_started
        // on each tick for that reason.
        connect(context, &WorkContext::resumeGUI, &m_timer, qOverload<>(&QTimer::start));
    }
    const QPixmap icon(QStringLiteral(":/img/images/spout.png"));
    if (!icon.isNull())
        m_preview = icon;
    emit needInvalidate();
}

SpoutSource::~SpoutSource()
{
    m_timer.stop();
    SourceGL::toCanvasContext(m_host);
    QMutexLocker lock(m_sourceMutex.get());
    if (m_receiver)
        disconnectFromSender();
    SourceGL::deleteRing(m_textures);
}

QStringList SpoutSource::senderNames()
{
    TextureShare::Receiver receiver;
    const int count = receiver.senderCount();
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(QString::fromLocal8Bit(receiver.senderName(i, MaxNameBytes)));
    return names;
}

int SpoutSource::refreshIntervalMs(const QString &fpsItem, bool connected)
{
    if (!connected)
        return RetryIntervalMs;
    int fps = fpsItem.toInt();
    // Text that is no number reads as 0 and falls back to 60, which also avoids a division by
    // zero. The result is rounded: 60 gives 17 ms, 25 gives 40 and 15 gives 67.
    if (fps <= 0)
        fps = 60;
    return int(std::lround(1000.0 / fps));
}

QList<Parameter *> SpoutSource::parameters()
{
    return {m_resolution.get()};
}

QString SpoutSource::durationText() const
{
    return AreaSource::durationText() + QLatin1Char('\n') + m_resolution->toString();
}

void SpoutSource::load()
{
    if (m_loaded)
        return;
    clearGhost();
    // A source that was started before it was loaded is started again here; one never started
    // stays idle.
    if (m_started)
        start(ActionReason::Control);
    m_loaded = true;
}

void SpoutSource::unload()
{
    if (m_started)
        stop(ActionReason::Control);
    if (m_loaded) {
        // Ticks do nothing from here until createGLResources runs again. The receiver and textures
        // are kept; connectToSender releases the old receiver before it makes another.
        m_glReady = false;
        m_loaded = false;
    }
}

void SpoutSource::start(ActionReason::Type reason)
{
    AreaSource::start(reason);
    m_started = true;
    initRefreshMethod();
}

void SpoutSource::stop(ActionReason::Type reason)
{
    // The connection is left open, so a later start goes on receiving without connecting anew.
    m_timer.stop();
    AreaSource::stop(reason);
    m_started = false;
}

void SpoutSource::store(QDataStream &stream) const
{
    AreaSource::store(stream);
    StoreBlock block(stream, StoreBlock::Write);
    StoreBlock::writeMarker(stream);
    m_fps->save(block);
}

bool SpoutSource::restore(QDataStream &stream, quint32 version)
{
    if (version >= FramedVersion) {
        if (!AreaSource::restore(stream, version))
            return false;
        StoreBlock block(stream, StoreBlock::Read, version);
        if (stream.status() != QDataStream::Ok)
            return false;
        // readSources and reopenSources test the stream status again after restore returns, so a
        // stream error raised by this load still makes them refuse the record.
        m_fps->load(block);
        return true;
    }
    // Older records: one block with the base's three values and the selector.
    StoreBlock block(stream, StoreBlock::Read, version);
    if (stream.status() != QDataStream::Ok)
        return false;
    // In these records the base values lie inside the block, so the base reads from block, not
    // from stream, and the selector follows.
    AreaSource::restore(block, version);
    m_fps->load(block);
    return true;
}

bool SpoutSource::guiSuspended() const
{
    WorkContext *context = m_host ? m_host->workContext() : nullptr;
    return context && context->isGuiSuspended();
}

void SpoutSource::createGLResources(QOpenGLContext *)
{
    SourceGL::toCanvasContext(m_host);
    {
        QMutexLocker lock(renderLock());
        // With no sender to connect to, cleared textures of the current size are made, so that
        // there is defined content to draw.
        if (!connectToSender())
            makeTextures(m_width, m_height, true);
    }
    m_textureTarget = GL_TEXTURE_2D;
    m_glReady = true;
}

bool SpoutSource::connectToSender()
{
    if (m_receiver)
        disconnectFromSender();
    m_receiver = std::make_unique<TextureShare::Receiver>();
    m_receiver->setDx9Compatible(m_dx9Compatible);
    m_receiver->setDx9(m_dx9);
    qCDebug(lcMsg).noquote() << QStringLiteral("Creating Spout source via ") + (m_dx9 ? "DX9" : "DX11") + "...";
    unsigned width = 0;
    unsigned height = 0;
    const QString name = QString::fromLocal8Bit(m_senderName);
    if (m_receiver->createReceiver(m_senderName, width, height, false)) {
        qCDebug(lcMsg).noquote() << "Connected to Spout source: " + name + " - " + QString::number(width) + "x"
                                        + QString::number(height);
        makeTextures(int(width), int(height), false);
        m_connected = true;
    } else {
        qCDebug(lcMsg).noquote() << "Connecting to the Spout source '" + name + "' is failed.";
        m_receiver.reset();
        m_connected = false;
    }
    // Both outcomes begin a new failure count. The timer is set after m_connected, because the
    // interval is chosen from it.
    m_failures = 0;
    initRefreshMethod();
    return m_connected;
}

void SpoutSource::disconnectFromSender()
{
    qCDebug(lcMsg).noquote() << "Diconnect from Spout:" << QString::fromLocal8Bit(m_senderName);
    if (m_receiver)
        m_receiver->releaseReceiver();
    m_receiver.reset();
    m_connected = false;
}

void SpoutSource::makeTextures(int width, int height, bool clear)
{
    // createGLResources and updateFrame get here holding the render lock, so m_sourceMutex is the
    // inner lock; taking the two the other way round could deadlock.
    QMutexLocker lock(m_sourceMutex.get());
    SourceGL::toCanvasContext(m_host);
    SourceGL::deleteRing(m_textures);
    m_width = width;
    m_height = height;
    QOpenGLContext *gl = QOpenGLContext::currentContext();
    // With a size outside 1 to FrameShare::MaxDimension, or no current context, the old ring is
    // deleted and no new one made, yet the size fields and the Resolution text still change.
    const bool sized = width > 0 && height > 0 && width <= FrameShare::MaxDimension
                       && height <= FrameShare::MaxDimension;
    if (gl && sized) {
        QOpenGLFunctions *f = gl->functions();
        f->glGenTextures(3, m_textures);
        for (GLuint texture : m_textures) {
            f->glBindTexture(GL_TEXTURE_2D, texture);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            f->glTexImage2D(GL_TEXTURE_2D, 0, 0x8058 /* GL_RGBA8 */, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                            nullptr);
        }
        f->glBindTexture(GL_TEXTURE_2D, 0);
        // glTexImage2D with a null pointer leaves the contents undefined, so a placeholder is
        // cleared to transparent black through a temporary framebuffer.
        if (clear) {
            // The framebuffer binding and clear colour are saved and put back, so that later
            // drawing in this context does not inherit them.
            GLint previousFbo = 0;
            f->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
            GLfloat previousClear[4] = {0, 0, 0, 0};
            f->glGetFloatv(GL_COLOR_CLEAR_VALUE, previousClear);
            GLuint fbo = 0;
            f->glGenFramebuffers(1, &fbo);
            f->glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            f->glClearColor(0, 0, 0, 0);
            for (GLuint texture : m_textures) {
                f->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
                f->glClear(GL_COLOR_BUFFER_BIT);
            }
            f->glClearColor(previousClear[0], previousClear[1], previousClear[2], previousClear[3]);
            f->glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
            f->glDeleteFramebuffers(1, &fbo);
        }
        setRingTextures(m_textures[0], m_textures[1], m_textures[2]);
    }
    const bool wasReadOnly = m_resolution->isReadOnly();
    m_resolution->setReadOnly(false);
    m_resolution->setStringValue(QStringLiteral("%1x%2").arg(width).arg(height));
    m_resolution->setReadOnly(wasReadOnly);
    setFrameSize(QSize(width, height));
    emit stateChanged();
}

void SpoutSource::initRefreshMethod()
{
    const int interval = refreshIntervalMs(m_fps->toString(), m_connected);
    m_timer.setInterval(interval);
    if (!m_connected)
        m_timer.start();
    if (m_started)
        m_timer.start();
}

void SpoutSource::updateFrame()
{
    if (!m_started || !m_glReady || guiSuspended())
        return;
    // A tick that connects goes on to receive at once; one that fails leaves the next try to the
    // retry interval.
    if (!m_connected && !connectToSender())
        return;
    const QByteArray name = m_senderName;
    QMutexLocker lock(renderLock());
    // The receive uploads with the canvas context current. (There is no
    // swap interval to suspend here: the layer never swaps.)
    SourceGL::toCanvasContext(m_host);
    qDebug() << "updateFrame";
    unsigned width = unsigned(m_width);
    unsigned height = unsigned(m_height);
    const bool received =
        m_receiver && m_receiver->receiveTexture(name, width, height, writeTexture(), GL_TEXTURE_2D, false, 0);
    if (!received) {
        if (m_width == 0 || m_height == 0) {
            qDebug() << "SpoutSource::updateFrame() - width or height is 0";
            return;
        }
        // A failed receive can report a new sender size. If the ring is 1920x1080 and 1280x720
        // comes back, the ring is rebuilt at 1280x720 and the next tick receives into it.
        if (int(width) != m_width || int(height) != m_height) {
            qDebug() << "SpoutSource::updateFrame() - reallocTextures";
            makeTextures(int(width), int(height), false);
            return;
        }
        // Failures add up from the last connection attempt. The tick that takes the count above
        // MaxFailures gives up the connection, and initRefreshMethod then switches the timer to
        // the retry interval.
        if (++m_failures > MaxFailures) {
            // The next tick, a second later, connects again.
            m_connected = false;
            initRefreshMethod();
            return;
        }
    }
    qDebug() << "            !";
    publishFrame(0);
    // The canvas and the output loop are told separately, as either may be absent.
    if (m_host && m_host->updateCanvas)
        m_host->updateCanvas();
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->requestFrame();
}
