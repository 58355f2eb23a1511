// Events, waits and sleeps on the platform clock.
#include "platform/virtual_clock.h"
#include "platform/win32.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Virtual time adds up to 110000 + 110000 + 25 × 1000 = 245000 ms, while the real steady clock
// must move less than five seconds, so none of the three calls really blocks.
TEST(VirtualClock, SleepsAndTimedWaitsCostNoRealTime)
{
    platform::VirtualClock clock;
    // While this object lives, the platform's sleeps, timed waits, Beep and tick count run on the
    // virtual clock.
    platform::ScopedClock installed(clock);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    auto start = std::chrono::steady_clock::now();
    Sleep(110000);
    // Nothing signals this event, so the wait runs out its whole timeout and moves the clock by
    // 110000 ms.
    EXPECT_EQ(WaitForSingleObject(event, 110000), WAIT_TIMEOUT);
    platform::sleep_seconds(25);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(clock.nowMs(), 245000u);
    // Only sleeps count here: 110000 + 25000 = 135000, without the wait's 110000.
    EXPECT_EQ(clock.sleptMs(), 135000u);
    EXPECT_EQ(GetTickCount(), 245000u);
    EXPECT_EQ(clock.wallTime(), 1700000000 + 245);
    CloseHandle(event);
}

TEST(VirtualClock, TimedWaitHoldsWhileWorkThatWillSignalIsRunning)
{
    platform::VirtualClock clock;
    platform::ScopedClock installed(clock);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // While a WorkInFlight object exists, a timed wait does not jump the virtual clock to its
    // deadline, so the 1000 ms wait lasts through the real 50 ms the thread sleeps.
    auto work = std::make_unique<platform::WorkInFlight>();
    std::thread signaller([&, w = std::move(work)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The event is set before the work object is dropped; in the other order the waiter could
        // find no work running and time out first.
        SetEvent(event);
        w.reset();
    });
    EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
    EXPECT_LT(clock.nowMs(), 1000u);
    signaller.join();
    CloseHandle(event);
}

struct EventCase {
    BOOL manualReset;
    DWORD secondWait;  // result of a second wait after one SetEvent
};

class EventKinds : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventKinds, AutoResetEventsReleaseOneWaitManualOnesStaySet)
{
    platform::VirtualClock clock;
    platform::ScopedClock installed(clock);
    HANDLE event = CreateEventA(nullptr, GetParam().manualReset, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // An auto-reset event was cleared by the wait before, so this second wait times out; a
    // manual-reset one stays set.
    EXPECT_EQ(WaitForSingleObject(event, 0), GetParam().secondWait);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 10), WAIT_TIMEOUT);
    CloseHandle(event);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventKinds,
                         ::testing::Values(EventCase{FALSE, WAIT_TIMEOUT}, EventCase{TRUE, WAIT_OBJECT_0}));

TEST(Events, InfiniteWaitEndsWhenAnotherThreadSignals)
{
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::thread signaller([&] { SetEvent(event); });
    EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
    signaller.join();
    CloseHandle(event);
}

TEST(Events, BadHandlesAndNamedEventsAreRefused)
{
    // A value never returned by CreateEventA is refused with WAIT_FAILED, and the last error is
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x4444), 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "Global\\x"), nullptr);
}

TEST(Process, BeepTakesItsDurationAndErrorModeIsKept)
{
    platform::VirtualClock clock;
    platform::ScopedClock installed(clock);
    EXPECT_TRUE(Beep(750, 300));
    EXPECT_EQ(clock.nowMs(), 300u);
    SetErrorMode(SEM_FAILCRITICALERRORS);
    // SetErrorMode hands back the mode set before, which shows the first call kept it.
    EXPECT_EQ(SetErrorMode(0), UINT(SEM_FAILCRITICALERRORS));
}

}  // namespace
