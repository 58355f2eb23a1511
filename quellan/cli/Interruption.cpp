#include "cli/Interruption.h"

#include <csignal>

#include "platform/interruption.h"

namespace {

// The watcher's own wake-up when the program ends.
constexpr int kCloseSignal = SIGUSR1;

sigset_t WatchedSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, kCloseSignal}) {
        sigaddset(&set, signal);
    }
    return set;
}

}  // namespace

InterruptionWatch::InterruptionWatch()
{
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    started_ = pthread_create(&watcher_, nullptr, &InterruptionWatch::Watch, this) == 0;
}

InterruptionWatch::~InterruptionWatch()
{
    if (started_) {
        closing_.store(true);
        pthread_kill(watcher_, kCloseSignal);
        pthread_join(watcher_, nullptr);
    }
}

void* InterruptionWatch::Watch(void* self)
{
    auto& watch = *static_cast<InterruptionWatch*>(self);
    const sigset_t set = WatchedSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) {
            continue;
        }
        if (signal == kCloseSignal) {
            if (watch.closing_.load()) {
                return nullptr;
            }
            continue;
        }
        int none = 0;
        watch.signal_.compare_exchange_strong(none, signal);
        watch.stop_.store(true);
        // Also ends a host's blocking wait (a login, a command, a device-set read),
        // unless a firmware download holds it back.
        platform::requestInterrupt();
    }
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
    }
}
