#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <QVariant>

#include <functional>

class Parameter;
class ParameterAnimate;

// Owner of every running parameter ramp; advances each of them once per tick.
// Ticks come from the output loop's frame signal when that loop existed when
// the animator was made, otherwise from a 16 ms timer at an assumed 60 ticks
// per second that runs only while a ramp exists. At most one ramp per
// parameter.
//
// Lives in the GUI thread. Ramps are advanced and announced without holding
// the lock, so a parameter's change handler or an onComplete() handler may
// start or remove ramps.
class Animator : public QObject
{
    Q_OBJECT
public:
    // Connects onTick, in context's thread, to the output loop's frame signal
    // and answers the loop's frames per second; answers 0 when there is no
    // output loop. The render layer installs it; an animator made before then
    // (or without it) runs on its own timer.
    using FrameTickSource = std::function<double(QObject *context, std::function<void()> onTick)>;
    static void setFrameTickSource(FrameTickSource source);

    // The process-wide animator, created on first use; never destroyed.
    static Animator *instance();

    explicit Animator(const FrameTickSource &frameTicks, QObject *parent = nullptr);
    ~Animator() override;

    // Starts a ramp of parameter from start (or from its present value when
    // start is invalid) to target over seconds. Null when the parameter
    // already has a running ramp (that ramp is left alone).
    ParameterAnimate *animate(Parameter *parameter, double seconds, const QVariant &target,
                              const QVariant &start = QVariant());

    double rate() const { return m_rate; }
    bool usesOwnTimer() const { return m_useOwnTimer; }
    bool isTimerActive() const { return m_timer.isActive(); }
    int runningCount() const;
    ParameterAnimate *animationOf(Parameter *parameter) const;

public slots:
    void startAnimate(ParameterAnimate *target);
    void removeAnimate(ParameterAnimate *target);

private slots:
    void tick();

private:
    // Takes ramp out of the table; true when it was there. Caller holds m_lock.
    bool takeLocked(ParameterAnimate *ramp);
    bool isRunning(ParameterAnimate *ramp) const;

    QTimer m_timer;
    bool m_useOwnTimer = false;
    double m_rate = 60.0;
    mutable QMutex m_lock;
    QHash<Parameter *, ParameterAnimate *> m_animations; // guarded by m_lock
};
