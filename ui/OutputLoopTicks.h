#pragma once

#include <QObject>

#include <functional>

// The output render loop as the animator's clock: connects onTick, in
// context's thread, to the loop's frame signal and answers the loop's
// refresh rate; answers 0 (and connects nothing) while no loop exists.
double outputLoopFrameTicks(QObject *context, std::function<void()> onTick);
