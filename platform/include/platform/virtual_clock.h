// A clock for tests: sleeps advance time at once, and a timed wait whose event no
// running work can still signal expires at once, with the time moved to its end.
#pragma once

#include "platform/clock.h"

#include <atomic>

namespace platform {

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::time_t wallStart = 1700000000) : wallStart_(wallStart) {}

    std::uint64_t nowMs() override { return nowMs_.load(); }
    std::time_t wallTime() override { return wallStart_ + std::time_t(nowMs_.load() / 1000); }
    void sleepMs(std::uint64_t ms) override;
    bool waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 std::uint64_t timeoutMs, const std::function<bool()>& ready) override;

    void advance(std::uint64_t ms) { nowMs_ += ms; }
    // Total time slept through sleepMs, for tests of pauses.
    std::uint64_t sleptMs() const { return sleptMs_.load(); }

private:
    void advanceTo(std::uint64_t deadline);

    std::time_t wallStart_;
    std::atomic<std::uint64_t> nowMs_{0};
    std::atomic<std::uint64_t> sleptMs_{0};
};

// Installs a clock for the current scope and restores the real clock after it.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c) { setClock(&c); }
    ~ScopedClock() { setClock(nullptr); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace platform
