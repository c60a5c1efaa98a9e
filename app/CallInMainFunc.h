#pragma once

#include <QMetaType>

#include <functional>

// A function without arguments or result that any thread can queue to the GUI
// thread (WorkContext::callInMainThreadSlot). Registered as the metatype
// "CallInMainFunc" so queued invocations can carry it.
using CallInMainFunc = std::function<void()>;
Q_DECLARE_METATYPE(CallInMainFunc)

// Registers the metatype under its name; safe to call more than once.
void registerCallInMainFuncType();
