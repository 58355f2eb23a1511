// Events and waits. Waits with a time limit run on the platform clock.
#include "objects.h"
#include "platform/clock.h"
#include "system_calls.h"

#include <condition_variable>
#include <mutex>

namespace {

using platform::detail::KernelObject;

// The event behind a handle from CreateEventA when no system answers. The mutex guards state, and
// signalled wakes waiters when SetEvent sets it.
struct Event final : KernelObject {
    bool manualReset = false;
    std::mutex mutex;
    std::condition_variable signalled;
    bool state = false;
};

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                    LPCSTR name)
{
    // The system's ASPI manager signals the events its callers pass it.
    if (const auto* system = platform::detail::answeringSystem())
        return system->createEvent(security, manualReset, initialState, name);
    if (name != nullptr && *name != '\0') {
        // Named events would be shared between processes; nothing here needs them.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto event = std::make_shared<Event>();
    event->manualReset = manualReset != FALSE;
    event->state = initialState != FALSE;
    SetLastError(ERROR_SUCCESS);
    return platform::detail::addObject(std::move(event));
}

BOOL SetEvent(HANDLE handle)
{
    auto event = platform::detail::findObjectAs<Event>(handle);
    // A handle that is not one of these events goes to the operating system when there is one, so
    // events the system made are set, reset and waited on there.
    if (!event && platform::detail::operatingSystem())
        return platform::detail::operatingSystem()->setEvent(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard lock(event->mutex);
        event->state = true;
    }
    // The notify comes after the lock is released. Each woken waiter rechecks state under the
    // mutex, so for an auto-reset event the first to relock takes the signal and the others go
    // back to waiting.
    event->signalled.notify_all();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle)
{
    auto event = platform::detail::findObjectAs<Event>(handle);
    if (!event && platform::detail::operatingSystem())
        return platform::detail::operatingSystem()->resetEvent(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Nothing is notified here, because no waiter is waiting for the state to become false.
    std::lock_guard lock(event->mutex);
    event->state = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto event = platform::detail::findObjectAs<Event>(handle);
    if (!event && platform::detail::operatingSystem())
        return platform::detail::operatingSystem()->waitForSingleObject(handle, milliseconds);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock lock(event->mutex);
    auto isSet = [&] { return event->state; };
    bool set;
    // INFINITE waits on the condition variable alone. Any other limit goes to the platform clock's
    // waitFor with the same predicate.
    if (milliseconds == INFINITE) {
        event->signalled.wait(lock, isSet);
        set = true;
    } else {
        set = platform::clock().waitFor(lock, event->signalled, milliseconds, isSet);
    }
    // On a time-out the state is left as it was.
    if (!set)
        return WAIT_TIMEOUT;
    // An auto-reset event is cleared by the wait that saw it set, while that wait still holds the
    // lock, so one SetEvent releases at most one such wait.
    if (!event->manualReset)
        event->state = false;
    return WAIT_OBJECT_0;
}
