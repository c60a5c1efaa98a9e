#pragma once

#include <cstdint>

// Stands in for the Windows process handle queries (OpenProcess and
// GetExitCodeProcess) that tell whether a process id still names a running
// process. Only that question is answered here: no handles, no exit codes.
namespace PlatformProcess {

// The calling process's id, positive.
std::int32_t currentProcessId();

// False only when no process with that id exists any more. A process that
// exists but belongs to another user counts as alive; ids of 0 or below are
// never taken for dead (they name no process of ours to check).
bool isProcessAlive(std::int32_t processId);

} // namespace PlatformProcess
