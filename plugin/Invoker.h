#pragma once

#include <QMetaType>

#include <functional>

// A piece of work handed to the plug-in's core thread: copied into a queued
// call of KorboCore::invokeSlot and run there.
using Invoker = std::function<void()>;

Q_DECLARE_METATYPE(Invoker)
