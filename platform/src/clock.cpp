/*
 * Gives the process one clock: clock() returns the clock last passed to setClock, or a system
 * clock built on std::chrono::steady_clock when none is installed or setClock(nullptr) cleared it.
 * The system clock sleeps in 50 ms slices and stops early once interruptRequested() turns true.
 * Clock::waitFor, unless a subclass overrides it, is a plain condition-variable wait with the
 * time-out and predicate. WorkInFlight instances raise and lower one shared atomic counter that
 * count() reads.
 */
#include "platform/clock.h"

#include "platform/interruption.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

class SystemClock final : public Clock {
public:
    std::uint64_t nowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    std::time_t wallTime() override { return std::time(nullptr); }
    // In slices, so that a pause between a program's retries ends once the
    // program is being interrupted (platform/interruption.h).
    void sleepMs(std::uint64_t ms) override
    {
        constexpr std::uint64_t kSliceMs = 50;
        // The end is fixed once, so a slice that oversleeps shortens the ones after it; ms = 0
        // runs no slice.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (auto now = std::chrono::steady_clock::now(); now < end && !interruptRequested();
             now = std::chrono::steady_clock::now())
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                end - now, std::chrono::milliseconds(kSliceMs)));
    }
};

SystemClock systemClock;
std::atomic<Clock*> installed{nullptr};

}  // namespace

Clock& clock()
{
    Clock* c = installed.load();
    return c ? *c : systemClock;
}

void setClock(Clock* c) { installed.store(c); }

bool Clock::waitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                    std::uint64_t timeoutMs, const std::function<bool()>& ready)
{
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

namespace {
std::atomic<int> workInFlight{0};
}

WorkInFlight::WorkInFlight() { ++workInFlight; }
WorkInFlight::~WorkInFlight() { --workInFlight; }
int WorkInFlight::count() { return workInFlight.load(); }

}  // namespace platform
