// The stop signals taken by a watcher thread with sigwait.
#include "cli/Interruption.h"

#include <pthread.h>

#include <csignal>

namespace {

// The watcher's own wake-up when the program ends.
constexpr int kCloseSignal = SIGUSR1;

// The four stop signals plus the close signal; the constructor blocks this same set and the
// watcher waits on it, so sigwait receives exactly what the mask holds back.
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

struct InterruptionWatch::Watcher {
    InterruptionWatch* watch = nullptr;
    std::atomic<bool> closing{false};
    pthread_t thread{};
    bool started = false;

    static void* Watch(void* self)
    {
        auto& watcher = *static_cast<Watcher*>(self);
        const sigset_t set = WatchedSignals();
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0) {
                continue;
            }
            // The close signal ends the thread only once closing is set; one that arrives earlier
            // is ignored. A failed sigwait is simply retried.
            if (signal == kCloseSignal) {
                if (watcher.closing.load()) {
                    return nullptr;
                }
                continue;
            }
            watcher.watch->Take(signal);
        }
    }
};

InterruptionWatch::InterruptionWatch() : watcher_(std::make_unique<Watcher>())
{
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = WatchedSignals();
    // Threads created later inherit this mask, the watcher included, so the signals queue for
    // sigwait instead of interrupting a call.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher_->watch = this;
    // If the thread cannot be created, the signals stay blocked and no stop is recorded; the
    // destructor then skips the join.
    watcher_->started = pthread_create(&watcher_->thread, nullptr, &Watcher::Watch, watcher_.get()) == 0;
}

InterruptionWatch::~InterruptionWatch()
{
    if (watcher_->started) {
        // closing is set before the signal is sent, so the watcher sees it when the close signal
        // arrives.
        watcher_->closing.store(true);
        pthread_kill(watcher_->thread, kCloseSignal);
        pthread_join(watcher_->thread, nullptr);
    }
}
