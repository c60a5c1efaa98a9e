/*
 * Publishes the composed output picture to other programs as a named shared texture. Activation
 * only sets state and asks for a frame; the render thread's frame call then makes the sender on
 * demand and hands it the framebuffer texture. When the sender cannot be made, the failure is
 * posted back to this object's thread, which deactivates the output and emits the signal. The
 * active flag, size and sender are used from both threads, which meet under the render lock.
 */
#include "render/SpoutDestination.h"

#include "render/OutputProjectLink.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"

#include "app/LogCategory.h"
#include "app/SettingsStore.h"
#include "app/WorkContext.h"
#include "platform/TextureShare.h"

#include <QMutexLocker>
#include <QOpenGLFramebufferObject>
#include <QPointer>
#include <QSettings>

SpoutDestination::SpoutDestination(WorkContext *context, OutputProjectLink *link, FramebufferSource framebuffer,
                                   QObject *parent)
    : AreaDestination(Spout, context, parent)
    , m_fixedLink(link)
    , m_framebuffer(std::move(framebuffer))
    , m_dx9(installationPrefersDx9())
    , m_dx9Compatible(SettingsStore::instance()->value(QStringLiteral("SPOUTDX9COMPAT"), true).toBool())
{
    // The this-> is needed: the constructor parameter link hides the method of the same name.
    if (OutputProjectLink *project = this->link())
        m_size = project->targetSize();
}

SpoutDestination::~SpoutDestination()
{
    if (m_active)
        deactivate();
}

QByteArray SpoutDestination::senderNameFor(bool dx9, const QString &caption)
{
    return (QStringLiteral("KORBO 2 ") + (dx9 ? QStringLiteral("DX9") : QStringLiteral("DX11"))
            + QLatin1Char(':') + caption)
        .toLocal8Bit();
}

bool SpoutDestination::installationPrefersDx9()
{
    QSettings settings(QStringLiteral("Leading Edge"), QStringLiteral("Spout"));
    return settings.value(QStringLiteral("DX9"), false).toBool();
}

// A link given at construction wins; otherwise the render loop is asked on each call, so the
// result is null while no loop exists and callers must check it.
OutputProjectLink *SpoutDestination::link() const
{
    if (m_fixedLink)
        return m_fixedLink;
    VSyncBasedClockController *loop = VSyncBasedClockController::instance();
    return loop ? loop->projectLink() : nullptr;
}

QOpenGLFramebufferObject *SpoutDestination::sourceFramebuffer() const
{
    if (m_framebuffer)
        return m_framebuffer();
    VSyncBasedClockController *loop = VSyncBasedClockController::instance();
    ScreenWindow2 *window = loop ? loop->window() : nullptr;
    return window ? window->outputFramebuffer() : nullptr;
}

bool SpoutDestination::isActive()
{
    return m_active;
}

void SpoutDestination::activate()
{
    {
        QMutexLocker lock(context()->renderLock());
        m_active = true;
        // Clears an earlier failure, so a new activation gets one new attempt at making a sender.
        m_creationFailed = false;
        if (OutputProjectLink *project = link())
            m_size = project->targetSize();
    }
    // The sender is made by the next output frame.
    context()->updateCanvas();
    if (VSyncBasedClockController *loop = VSyncBasedClockController::instance())
        loop->requestFrame();
}

// Holding the render lock keeps the sender from being destroyed while a frame is sending through
// it. A second call finds no sender and changes nothing.
void SpoutDestination::deactivate()
{
    QMutexLocker lock(context()->renderLock());
    m_active = false;
    if (m_sender) {
        m_sender->releaseSender(0);
        m_sender.reset();
    }
}

QByteArray SpoutDestination::senderName() const
{
    return m_sender ? m_sender->name() : QByteArray();
}

void SpoutDestination::createSender()
{
    auto sender = std::make_unique<TextureShare::Sender>();
    sender->setDx9Compatible(m_dx9Compatible);
    sender->setDx9(m_dx9);
    qCDebug(lcMsg).noquote() << QStringLiteral("Creating Spout sender via ") + (m_dx9 ? "DX9" : "DX11");
    OutputProjectLink *project = link();
    const QByteArray name = senderNameFor(m_dx9, project ? project->projectCaption() : QString());
    // On failure the local sender is destroyed on return and m_sender stays null, which makes
    // renderFrame() skip the sending.
    if (!sender->createSender(name, unsigned(m_size.width()), unsigned(m_size.height()), 0)) {
        qCWarning(lcMsg).noquote() << QStringLiteral("Cannot create the Spout sender \"%1\"; the Spout output stops")
                                          .arg(QString::fromLocal8Bit(name));
        creationFailed();
        return;
    }
    m_sender = std::move(sender);
}

void SpoutDestination::creationFailed()
{
    m_creationFailed = true;
    // Reported to the outputs' owner, in the GUI thread, as an output that
    // stopped by itself.
    QPointer<SpoutDestination> self(this);
    // Queued because the render lock is held here and deactivate() takes it itself. The output may
    // have been switched off or destroyed before the call runs, hence the second check, and then
    // no signal is sent.
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || !self->m_active)
                return;
            self->deactivate();
            emit self->deactivated();
        },
        Qt::QueuedConnection);
}

void SpoutDestination::renderFrame()
{
    if (!context()->isGlReady())
        return;
    // Followed every frame, so a resized project changes the size passed to sendTexture while the
    // existing sender is kept.
    if (OutputProjectLink *project = link())
        m_size = project->targetSize();
    // Made only while active: an inactive destination leaves no sender behind.
    if (!m_active || m_size.isEmpty())
        return;
    if (!m_sender && !m_creationFailed)
        createSender();
    QOpenGLFramebufferObject *fbo = sourceFramebuffer();
    if (!m_sender || !fbo)
        return;
    if (!m_sender->sendTexture(fbo->texture(), GL_TEXTURE_2D, unsigned(m_size.width()),
                               unsigned(m_size.height()), true, 0))
        qDebug() << "Spout: sendtexture is failed";
}
