// The signals that ask quellan-cli to stop (SIGINT, SIGTERM, SIGHUP, SIGQUIT). They are
// blocked in every thread and taken by one watcher thread, so no system call
// of the drive work is ever cut short by them; the watcher records the first
// one, sets the stop flag the engine hands to the operations, and asks the
// platform to end a host's blocking wait (platform/interruption.h), which a
// firmware upgrade holds back until its end.
// SIGPIPE is ignored: a closed output ends the output, not the drive work.
#pragma once

#include <atomic>
#include <pthread.h>

class InterruptionWatch {
public:
    // Construct before any other thread starts, so that every thread inherits
    // the blocked signals.
    InterruptionWatch();
    ~InterruptionWatch();

    InterruptionWatch(const InterruptionWatch&) = delete;
    InterruptionWatch& operator=(const InterruptionWatch&) = delete;

    const std::atomic<bool>& StopFlag() const { return stop_; }
    // The first stop signal taken; 0 when none came.
    int Signal() const { return signal_.load(); }

private:
    static void* Watch(void* self);

    std::atomic<bool> stop_{false};
    std::atomic<int> signal_{0};
    std::atomic<bool> closing_{false};
    pthread_t watcher_{};
    bool started_ = false;
};

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"; "a signal" for any other number.
const char* SignalName(int signal);
