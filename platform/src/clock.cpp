#include "platform/clock.h"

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
    void sleepMs(std::uint64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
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
