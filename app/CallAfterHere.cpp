/*
 * Control runs from the constructor through a queued startTimerSlot to timerEvent, which makes the
 * call and schedules the deletion.
 */
#include "app/CallAfterHere.h"

#include "app/LogCategory.h"

#include <QCoreApplication>
#include <QTimerEvent>

CallAfterHere::CallAfterHere(int delayMs, std::function<void()> call)
    : m_call(std::move(call))
    , m_delayMs(qMax(0, delayMs))
{
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
    // Queued to ourselves so the timer is started by the GUI thread whatever
    // thread constructed us.
    QMetaObject::invokeMethod(this, &CallAfterHere::startTimerSlot, Qt::QueuedConnection);
}

CallAfterHere::~CallAfterHere() = default;

void CallAfterHere::startTimerSlot()
{
    // Keeps a repeated slot call from starting a second timer.
    if (m_timerId == 0 && !m_fired)
        m_timerId = startTimer(m_delayMs, Qt::CoarseTimer);
}

void CallAfterHere::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId || m_fired)
        return;
    // A QObject timer repeats until killed, and m_call may spin a nested event loop, so the timer
    // and flags are settled before the call.
    killTimer(m_timerId);
    m_timerId = 0;
    m_fired = true;
    if (m_call)
        m_call();
    else
        qCWarning(lcMsg) << "CallAfterHere: empty function";
    deleteLater();
}
