// The requests that ask quellan-cli to stop: on Linux the signals SIGINT, SIGTERM,
// SIGHUP and SIGQUIT, blocked in every thread and taken by one watcher thread, so
// no system call of the drive work is ever cut short by them; on Windows the
// console's Ctrl-C, Ctrl-Break, close, log-off and shut-down events, which the
// system hands to a thread of its own. The watch records the first one, sets the
// stop flag the engine hands to the operations, and asks the platform to end a
// host's blocking wait (platform/interruption.h), which a firmware upgrade holds
// back until its end.
// SIGPIPE is ignored where it exists: a closed output ends the output, not the
// drive work.
#pragma once

#include <atomic>
#include <memory>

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
    struct Watcher;  // how the system delivers the requests (InterruptionPosix.cpp, InterruptionWindows.cpp)

    // Records a stop request as the signal it stands for.
    void Take(int signal);

    std::atomic<bool> stop_{false};
    std::atomic<int> signal_{0};
    std::unique_ptr<Watcher> watcher_;
};

// "SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"; "a signal" for any other number.
const char* SignalName(int signal);
