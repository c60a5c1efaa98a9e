#pragma once

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// Keeps every processor of the machine busy for as long as it lives: one
// thread per processor spinning at the test's own priority. A test that
// must not depend on the machine's speed runs its steps under it, so that
// timers fire late and queued calls wait as they do on a loaded machine.
class BusyProcessors
{
public:
    // threads 0: one per processor.
    explicit BusyProcessors(unsigned threads = 0)
    {
        if (threads == 0)
            threads = std::max(1u, std::thread::hardware_concurrency());
        m_threads.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long long sink = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    for (int k = 0; k < 100000; ++k)
                        sink = sink + k;
            });
    }
    ~BusyProcessors()
    {
        m_stop.store(true);
        for (std::thread &t : m_threads)
            t.join();
    }
    BusyProcessors(const BusyProcessors &) = delete;
    BusyProcessors &operator=(const BusyProcessors &) = delete;

    unsigned threadCount() const { return unsigned(m_threads.size()); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};
