/*
 * Moves a parameter to a target in equal steps, one for each call of advance(). The constructor
 * fixes the starting value, the tick count and the increment, then hands the ramp to its Animator.
 * From then on the ramp counts in its own m_current and only writes to the parameter, so a value
 * set from elsewhere during the ramp is overwritten by the next step.
 */
#include "model/ParameterAnimate.h"

#include "model/Animator.h"
#include "model/Parameter.h"

#include <cmath>

ParameterAnimate::ParameterAnimate(Parameter *parameter, double seconds, const QVariant &target,
                                   const QVariant &start, Animator *animator)
    : QObject(animator ? animator : Animator::instance())
    , m_parameter(parameter)
    , m_key(parameter)
    , m_target(target)
    , m_start(start)
    , m_seconds(seconds)
{
    Animator *owner = static_cast<Animator *>(QObject::parent());
    if (parameter) {
        // The parameter may be deleted by its own callback while advance() is still running, so
        // the ramp leaves the Animator at once but is freed later.
        connect(parameter, &QObject::destroyed, this, [this, owner] {
            owner->removeAnimate(this);
            deleteLater();
        });
    }

    if (parameter && m_start.isValid()) {
        m_current = m_start.toDouble();
        const double minimum = parameter->minimum().toDouble();
        const double maximum = parameter->maximum().toDouble();
        if (minimum > m_current)
            m_current = minimum;
        if (m_current > maximum)
            m_current = maximum;
        parameter->setDoubleValue(m_current);
    } else if (parameter) {
        m_current = parameter->toDouble();
    }

    // Evaluated in this order so that the tick counts match the stored
    // durations' behaviour exactly (2 s at 60 ticks/s: 119.99999999999999).
    const double quotient = (seconds * 1000.0) / (1000.0 / owner->rate());
    const double ticks = std::isfinite(quotient) ? std::trunc(quotient) : 0.0;
    // At 60 ticks/s, 0.06 s gives 3.6 and so 3 ticks, while 0.01 s gives 0.6 and takes the jump.
    if (ticks >= 1.0) {
        m_increment = (m_target.toDouble() - m_current) / ticks;
    } else {
        // Shorter than one tick: the division would give an infinite or
        // undefined step, so go straight to the target on the first tick.
        m_jump = true;
        m_increment = m_target.toDouble() - m_current;
    }

    owner->startAnimate(this);
}

bool ParameterAnimate::advance()
{
    Parameter *p = m_parameter;
    if (!p)
        return false;
    const double target = m_target.toDouble();
    const double minimum = p->minimum().toDouble();
    const double maximum = p->maximum().toDouble();

    if (m_jump) {
        if (m_current == target)
            return false;
        m_current = target;
        if (minimum > m_current)
            m_current = minimum;
        if (m_current > maximum)
            m_current = maximum;
        p->setDoubleValue(m_current);
        return false;
    }

    // Going from 0 to 30 in 3 ticks writes 10, 20 and 30; unless a limit ended the ramp earlier,
    // the fourth call stops here.
    if (!((m_increment > 0 && m_current < target) || (m_increment < 0 && m_current > target)))
        return false;
    m_current += m_increment;
    bool goesOn = true;
    if (minimum > m_current) {
        m_current = minimum;
        goesOn = false;
    }
    if (m_current > maximum || qFuzzyCompare(m_current, maximum)) {
        m_current = maximum;
        goesOn = false;
    }
    // Must stay the last use of p, since the callback may delete the parameter.
    p->setDoubleValue(m_current);
    return goesOn;
}
