// One time source for every sleep, wait and clock read of both programs.
// Tests install a VirtualClock so long waits cost no real time.
#pragma once

#include <cstdint>
#include <ctime>

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t nowMs() = 0;          // monotonic milliseconds
    virtual std::time_t wallTime() = 0;         // seconds since the epoch, for time of day
    virtual void sleepMs(std::uint64_t ms) = 0;
};

Clock& clock();
// Installs a clock for the process (nullptr restores the real one). Not owned.
void setClock(Clock* clock);

inline void sleep_seconds(unsigned seconds) { clock().sleepMs(std::uint64_t(seconds) * 1000); }

}  // namespace platform
