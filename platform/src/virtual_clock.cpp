/*
 * Keeps simulated milliseconds. sleepMs moves time on without blocking, and advanceTo moves it
 * only forward. waitFor lets a waiter skip straight to its deadline once WorkInFlight::count()
 * reports zero.
 */
#include "platform/virtual_clock.h"

#include <chrono>

namespace platform {

void VirtualClock::sleepMs(std::uint64_t ms)
{
    nowMs_ += ms;
    sleptMs_ += ms;
}

void VirtualClock::advanceTo(std::uint64_t deadline)
{
    std::uint64_t now = nowMs_.load();
    // A failed compare-exchange reloads now, so a later deadline set concurrently is never moved
    // back.
    while (now < deadline && !nowMs_.compare_exchange_weak(now, deadline)) {
    }
}

bool VirtualClock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           std::uint64_t timeoutMs, const std::function<bool()>& ready)
{
    const std::uint64_t deadline = nowMs_.load() + timeoutMs;
    // Poll in short real slices: whoever signals may not notify this clock.
    while (!ready()) {
        if (nowMs_.load() >= deadline)
            return false;
        if (WorkInFlight::count() == 0) {
            advanceTo(deadline);
            return ready();
        }
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace platform
