#include "model/Animator.h"

#include "app/LogCategory.h"
#include "model/Parameter.h"
#include "model/ParameterAnimate.h"

#include <QList>
#include <QMutexLocker>
#include <QPointer>

namespace {
// Installed by the render layer at start-up, before the animator is first used.
Animator::FrameTickSource &frameTickSource()
{
    static Animator::FrameTickSource source;
    return source;
}
} // namespace

void Animator::setFrameTickSource(FrameTickSource source)
{
    frameTickSource() = std::move(source);
}

Animator *Animator::instance()
{
    // Never deleted: ramps may still be running while the process exits.
    static Animator *animator = new Animator(frameTickSource());
    return animator;
}

Animator::Animator(const FrameTickSource &frameTicks, QObject *parent)
    : QObject(parent)
{
    const double fps = frameTicks ? frameTicks(this, [this] { tick(); }) : 0.0;
    if (fps > 0.0) {
        m_rate = fps;
        m_useOwnTimer = false;
    } else {
        m_timer.setInterval(16);
        m_timer.setSingleShot(false);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &Animator::tick);
        m_rate = 60.0;
        m_useOwnTimer = true;
    }
}

Animator::~Animator()
{
    // Ramps are children; delete them while the table and lock still exist.
    const auto ramps = findChildren<ParameterAnimate *>(QString(), Qt::FindDirectChildrenOnly);
    for (ParameterAnimate *ramp : ramps) {
        disconnect(ramp, nullptr, this, nullptr);
        delete ramp;
    }
}

ParameterAnimate *Animator::animate(Parameter *parameter, double seconds, const QVariant &target,
                                    const QVariant &start)
{
    if (!parameter) {
        qCWarning(lcMsg) << "Animator: no parameter to animate";
        return nullptr;
    }
    {
        QMutexLocker locker(&m_lock);
        if (m_animations.contains(parameter))
            return nullptr;
    }
    return new ParameterAnimate(parameter, seconds, target, start, this);
}

int Animator::runningCount() const
{
    QMutexLocker locker(&m_lock);
    return m_animations.size();
}

ParameterAnimate *Animator::animationOf(Parameter *parameter) const
{
    QMutexLocker locker(&m_lock);
    return m_animations.value(parameter);
}

void Animator::startAnimate(ParameterAnimate *target)
{
    if (!target)
        return;
    // A ramp deleted by someone else leaves the table without announcement.
    connect(target, &QObject::destroyed, this, [this, target] {
        QMutexLocker locker(&m_lock);
        takeLocked(target);
    });
    QMutexLocker locker(&m_lock);
    if (m_useOwnTimer && m_animations.isEmpty())
        m_timer.start();
    m_animations.insert(target->parameterKey(), target);
}

bool Animator::takeLocked(ParameterAnimate *ramp)
{
    bool found = false;
    for (auto it = m_animations.begin(); it != m_animations.end();) {
        if (it.value() == ramp) {
            it = m_animations.erase(it);
            found = true;
        } else {
            ++it;
        }
    }
    if (found && m_useOwnTimer && m_animations.isEmpty())
        m_timer.stop();
    return found;
}

bool Animator::isRunning(ParameterAnimate *ramp) const
{
    QMutexLocker locker(&m_lock);
    return m_animations.value(ramp->parameterKey()) == ramp;
}

void Animator::removeAnimate(ParameterAnimate *target)
{
    if (!target)
        return;
    disconnect(target, nullptr, this, nullptr);
    bool wasRunning;
    {
        QMutexLocker locker(&m_lock);
        wasRunning = takeLocked(target);
    }
    // Out of the table first, so that a handler may start a new ramp of the
    // same parameter.
    if (wasRunning)
        emit target->onComplete();
}

void Animator::tick()
{
    QList<QPointer<ParameterAnimate>> ramps;
    {
        QMutexLocker locker(&m_lock);
        ramps.reserve(m_animations.size());
        for (ParameterAnimate *ramp : qAsConst(m_animations))
            ramps.append(ramp);
    }
    // Parameter values are set without the lock: their handlers may start or
    // remove ramps, and a ramp removed meanwhile is skipped.
    QList<QPointer<ParameterAnimate>> ended;
    for (const auto &ramp : qAsConst(ramps)) {
        if (!ramp || !isRunning(ramp))
            continue;
        if (!ramp->advance())
            ended.append(ramp);
    }
    for (const auto &ramp : qAsConst(ended)) {
        if (!ramp || !isRunning(ramp))
            continue;
        removeAnimate(ramp);
        if (ramp)
            ramp->deleteLater();
    }
}
