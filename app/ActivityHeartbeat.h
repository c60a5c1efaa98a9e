#pragma once

#include <atomic>
#include <cstdint>

// The process-wide heartbeat: the main window's activity timer increments it
// every 500 ms (GUI thread); the hang watchdog reads it from its own thread.
// 0 means "no heartbeat yet", which never counts as a hang.
std::atomic<std::uint64_t> &activityHeartbeat();
