#pragma once

#include <cstdint>

// Stands in for the named events by which two processes on one machine wake
// each other. A 32-bit word in memory that both processes map (a shared-memory
// segment) is the event: one side sleeps while the word still holds the value
// it last saw, the other changes the word and wakes every sleeper on it. The
// sleep ends on a wake, when the word already differs, or at the time-out, so
// a caller always re-checks its own condition afterwards. Left out: named
// event objects of their own, manual/auto reset modes and waits on several
// events at once.
namespace CrossProcessWake {

// Sleeps while *word == expected, for at most timeoutMs. The word must be
// 4-byte aligned and may live in memory shared with other processes.
void waitWhileEquals(const std::int32_t *word, std::int32_t expected, int timeoutMs);

// Wakes every thread, in any process, sleeping on the word.
void wakeAll(const std::int32_t *word);

// Watches the word without sleeping for at most spinMicros; true as soon as it
// differs from expected. For waits that are usually shorter than a sleep and
// a wake-up take: the other side is already at work on the hand-over.
bool spinWhileEquals(const std::int32_t *word, std::int32_t expected, int spinMicros);

// Whether watching a word is worth it now: only while the machine has
// processors to spare (its load over the last minute leaves at least two of
// ours idle). On a busy machine a watching thread takes a processor from the
// very side it waits for, and a sleeper is woken sooner than a thread that
// kept busy. Looked up at most once a second.
bool spinningPays();

} // namespace CrossProcessWake
