/*
 * Drives one output window through a pointer looked up on each call: the one given at
 * construction, else that of the process-wide clock controller. Without a window the calls return
 * early or give an empty result. Geometry and full-screen mode outlast a hide in two saved
 * members, which deactivate() fills and activate() applies. saveState() writes the window's
 * current values to the project link as bytes, and loadState() applies them to the window and the
 * saved members.
 */
#include "render/DisplayDestination.h"

#include "render/OutputProjectLink.h"
#include "render/ScreenWindow2.h"
#include "render/VSyncBasedClockController.h"

#include "app/LogCategory.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// Four 32-bit integers and a one-byte flag: 16 + 1 = 17 bytes.
constexpr int recordSize = 4 * 4 + 1;

} // namespace

DisplayDestination::DisplayDestination(WorkContext *context, ScreenWindow2 *window, QObject *parent)
    : AreaDestination(Display, context, parent)
    , m_fixedWindow(window)
{
}

DisplayDestination::~DisplayDestination()
{
    if (m_active)
        deactivate();
}

QByteArray DisplayDestination::encodeState(const State &state)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The fixed version keeps the byte layout independent of the Qt that runs; decodeState must
    // set the same one.
    out.setVersion(QDataStream::Qt_5_9);
    out << state.geometry << state.fullScreen;
    return bytes;
}

std::optional<DisplayDestination::State> DisplayDestination::decodeState(const QByteArray &bytes)
{
    // Longer input is accepted, and the bytes past the record are ignored.
    if (bytes.size() < recordSize)
        return std::nullopt;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_9);
    State state;
    in >> state.geometry >> state.fullScreen;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return state;
}

ScreenWindow2 *DisplayDestination::window() const
{
    if (m_fixedWindow)
        return m_fixedWindow;
    VSyncBasedClockController *controller = VSyncBasedClockController::instance();
    return controller ? controller->window() : nullptr;
}

bool DisplayDestination::isActive()
{
    return m_active;
}

void DisplayDestination::raiseOutput()
{
    if (ScreenWindow2 *w = window())
        w->raise();
}

void DisplayDestination::showOnScreen(int screenIndex)
{
    if (ScreenWindow2 *w = window())
        w->showOnScreen(screenIndex);
}

void DisplayDestination::activate()
{
    qCDebug(lcMsg) << "DisplayDestination::activate()";
    ScreenWindow2 *w = window();
    if (!w)
        return;
    // Unique, so a repeated activate() does not make one close signal run screenClosed twice.
    connect(w, &ScreenWindow2::justClosed, this, &DisplayDestination::screenClosed,
            Qt::UniqueConnection);
    w->setFullScreenMode(m_savedFullScreen);
    w->setScreenFlags();
    // Null until a deactivate() or a load has stored a geometry; the window's placement is then
    // left alone.
    if (!m_savedGeometry.isNull())
        w->setPendingGeometry(m_savedGeometry);
    w->show();
    w->raise();
    m_active = true;
}

void DisplayDestination::deactivate()
{
    ScreenWindow2 *w = window();
    // Cleared before the window check, so the destination goes inactive even when the window is
    // gone.
    m_active = false;
    if (!w)
        return;
    // Disconnected before hide(), so the hiding itself cannot come back as deactivated.
    disconnect(w, nullptr, this, nullptr);
    m_savedFullScreen = w->isFullScreenMode();
    m_savedGeometry = w->geometry();
    w->hide();
}

void DisplayDestination::initializeGL(QOpenGLContext *)
{
    if (!m_active)
        return;
    if (ScreenWindow2 *w = window()) {
        w->show();
        w->raise();
    }
}

QSize DisplayDestination::outputSize()
{
    ScreenWindow2 *w = window();
    return w ? w->size() : QSize();
}

void DisplayDestination::saveState()
{
    ScreenWindow2 *w = window();
    if (!w)
        return;
    w->controller()->projectLink()->setPropertyData(QString::fromLatin1(propertyKey),
                                                    encodeState({w->geometry(), w->isFullScreenMode()}));
}

void DisplayDestination::loadState()
{
    ScreenWindow2 *w = window();
    if (!w)
        return;
    const QByteArray bytes = w->controller()->projectLink()->propertyData(QString::fromLatin1(propertyKey));
    if (bytes.isEmpty())
        return;
    const std::optional<State> state = decodeState(bytes);
    if (!state) {
        qCWarning(lcMsg) << "The saved output window state is damaged; the window is left as it is";
        return;
    }
    // The loaded state is also what the next activate() applies; otherwise
    // activating after a load would fall back to the state before it.
    m_savedFullScreen = state->fullScreen;
    w->setFullScreenMode(state->fullScreen);
    w->setScreenFlags();
    // An invalid rectangle, such as one with right less than left, is skipped while the
    // full-screen flag still counts.
    if (state->geometry.isValid()) {
        m_savedGeometry = state->geometry;
        w->setPendingGeometry(state->geometry);
    }
}

void DisplayDestination::renderFrame() {}

QOpenGLFramebufferObject *DisplayDestination::outputFramebuffer()
{
    ScreenWindow2 *w = window();
    return w ? w->outputFramebuffer() : nullptr;
}

void DisplayDestination::screenClosed()
{
    emit deactivated();
}
