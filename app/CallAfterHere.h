#pragma once

#include <QObject>

#include <functional>

// Runs a function once, delayMs milliseconds later, in the GUI thread, then
// deletes itself. May be created in any thread with plain `new`; the caller
// neither keeps nor deletes it. With delay 0 the call still runs on a later
// pass of the GUI event loop, never inside the constructor. Pending calls are
// not run once the GUI event loop has stopped.
class CallAfterHere : public QObject
{
    Q_OBJECT

public:
    CallAfterHere(int delayMs, std::function<void()> call);
    ~CallAfterHere() override;

public slots:
    void startTimerSlot();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    std::function<void()> m_call; // GUI thread once moved there
    int m_delayMs = 0;
    int m_timerId = 0;
    bool m_fired = false;
};
