/*
 * Keeps two replaceable hooks and the key map's marks in function-local statics, with no lock
 * around them. beforeWork and afterWork pass their arguments to the hook installed for them, or do
 * nothing if it is empty. KeyMapWork counts nested key runs, and AskedWork overrides that count
 * while it lives.
 */
#include "control/ControlSteps.h"

namespace {

ControlSteps::Hook &hook()
{
    static ControlSteps::Hook installed;
    return installed;
}

ControlSteps::Hook &afterHook()
{
    static ControlSteps::Hook installed;
    return installed;
}

int &keyMapDepth()
{
    static int depth = 0;
    return depth;
}

// -1 outside a work; else whether the running work came from the key map.
int &askedFromKeyMap()
{
    static int asked = -1;
    return asked;
}

} // namespace

ControlSteps::KeyMapWork::KeyMapWork()
{
    ++keyMapDepth();
}

ControlSteps::KeyMapWork::~KeyMapWork()
{
    --keyMapDepth();
}

// The outer mark is saved so that nested works unwind: 1, then 0 inside, then 1 again.
ControlSteps::AskedWork::AskedWork(bool fromKeyMap)
    : m_outer(askedFromKeyMap())
{
    askedFromKeyMap() = fromKeyMap ? 1 : 0;
}

ControlSteps::AskedWork::~AskedWork()
{
    askedFromKeyMap() = m_outer;
}

bool ControlSteps::fromKeyMap()
{
    // The running work's own mark wins: with depth 1 and mark 0 the answer is false.
    if (askedFromKeyMap() >= 0)
        return askedFromKeyMap() == 1;
    return keyMapDepth() > 0;
}

ControlSteps::Hook ControlSteps::setHook(Hook next)
{
    Hook previous = std::move(hook());
    hook() = std::move(next);
    return previous;
}

void ControlSteps::beforeWork(WorkContext *context, const QString &address, bool setsValue)
{
    // A copy: what runs may install another hook.
    const Hook current = hook();
    if (current)
        current(context, address, setsValue);
}

ControlSteps::Hook ControlSteps::setAfterHook(Hook next)
{
    Hook previous = std::move(afterHook());
    afterHook() = std::move(next);
    return previous;
}

void ControlSteps::afterWork(WorkContext *context, const QString &address, bool setsValue)
{
    const Hook current = afterHook();
    if (current)
        current(context, address, setsValue);
}
