// One time source for every sleep, wait and clock read of both programs.
// Tests install a VirtualClock so long waits cost no real time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t nowMs() = 0;          // monotonic milliseconds
    virtual std::time_t wallTime() = 0;         // seconds since the epoch, for time of day
    virtual void sleepMs(std::uint64_t ms) = 0;
    // Waits on cv (lock held) until ready() holds or timeoutMs of this clock's time
    // have passed; returns ready(). The base form waits in real time.
    virtual bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         std::uint64_t timeoutMs, const std::function<bool()>& ready);
};

Clock& clock();
// Installs a clock for the process (nullptr restores the real one). Not owned.
void setClock(Clock* clock);

inline void sleep_seconds(unsigned seconds) { clock().sleepMs(std::uint64_t(seconds) * 1000); }

// Marks work that will signal a waiter from another thread (an adapter completing a
// request). A virtual clock lets a timed wait expire only while no such work runs.
class WorkInFlight {
public:
    WorkInFlight();
    ~WorkInFlight();
    WorkInFlight(const WorkInFlight&) = delete;
    WorkInFlight& operator=(const WorkInFlight&) = delete;
    static int count();
};

}  // namespace platform
