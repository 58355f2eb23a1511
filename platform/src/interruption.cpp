/*
 * Records an interrupt request in lock-free atomics, so it can be set from a signal handler. While
 * any InterruptHold exists, interruptRequested reports false without clearing the request.
 */
#include "platform/interruption.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> requested{false};
std::atomic<int> holds{0};

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the request is set from signal context");

}  // namespace

void requestInterrupt() { requested.store(true); }

bool interruptRequested() { return requested.load() && holds.load() == 0; }

InterruptHold::InterruptHold() { holds.fetch_add(1); }

InterruptHold::~InterruptHold() { holds.fetch_sub(1); }

void resetInterruptForTesting()
{
    requested.store(false);
    holds.store(0);
}

}  // namespace platform
