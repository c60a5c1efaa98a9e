#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>

class Animator;
class Parameter;

// One linear ramp of a numeric parameter, owned by the Animator. The number
// of ticks is the whole part of seconds x rate (computed as
// seconds * 1000 / (1000 / rate), so 2 s at 60 ticks/s give 119 ticks); each
// tick adds the same increment. The ramp ends when it has reached the
// target (the last step may pass it by less than one increment) or the
// parameter's range (it then stops exactly at the limit). A ramp shorter than
// one tick sets the target on its first tick.
class ParameterAnimate : public QObject
{
    Q_OBJECT
public:
    // Starts itself on animator (Animator::instance() when null).
    ParameterAnimate(Parameter *parameter, double seconds, const QVariant &target,
                     const QVariant &start = QVariant(), Animator *animator = nullptr);

    Parameter *parameter() const { return m_parameter; }
    // The table key; stays valid as a key after the parameter is gone.
    Parameter *parameterKey() const { return m_key; }
    QVariant target() const { return m_target; }
    QVariant start() const { return m_start; }
    double increment() const { return m_increment; }
    double seconds() const { return m_seconds; }
    double current() const { return m_current; }

    // One step of the ramp; false when the ramp has ended.
    bool advance();

signals:
    // Once, when the ramp ends, is removed or loses its parameter.
    void onComplete();

private:
    QPointer<Parameter> m_parameter;
    Parameter *m_key;
    QVariant m_target;
    QVariant m_start;
    double m_increment = 0.0;
    double m_seconds;
    double m_current = 0.0;
    bool m_jump = false; // shorter than one tick
};
