// Runs a call on the thread that owns a widget and returns once it is done.
// The command's worker thread reaches the page's controls only this way, so
// its lines arrive in call order and no control is touched off its thread.
//
// The wait is ours rather than Qt's blocking connection: Qt orders the two
// threads with locks of its own that a thread checker cannot see, so every
// line would show as a race; this hand-over uses standard locks only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace gui_thread_call {

// Held while a call is posted and taken by the owner's thread before it reads
// the call: whatever the caller wrote before posting is then visible there.
inline std::mutex& PostingLock()
{
    static std::mutex lock;
    return lock;
}

class Completion {
public:
    void Signal()
    {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        ended_.notify_all();
    }

    void Wait()
    {
        std::unique_lock<std::mutex> hold(lock_);
        ended_.wait(hold, [this] { return done_; });
    }

private:
    std::mutex lock_;
    std::condition_variable ended_;
    bool done_ = false;
};

// Signals when the posted call is destroyed: after it ran, or when Qt drops
// it because the widget went away first, so the caller never waits forever.
class SignalOnRelease {
public:
    explicit SignalOnRelease(std::shared_ptr<Completion> completion) : completion_(std::move(completion)) {}
    SignalOnRelease(const SignalOnRelease&) = delete;
    SignalOnRelease& operator=(const SignalOnRelease&) = delete;
    ~SignalOnRelease() { completion_->Signal(); }

private:
    std::shared_ptr<Completion> completion_;
};

}  // namespace gui_thread_call

template <typename Function>
void CallOnOwnerThread(QObject* owner, Function&& function)
{
    using namespace gui_thread_call;
    if (owner->thread() == QThread::currentThread()) {
        function();
        return;
    }
    auto completion = std::make_shared<Completion>();
    {
        auto release = std::make_shared<SignalOnRelease>(completion);
        std::lock_guard<std::mutex> posting(PostingLock());
        QMetaObject::invokeMethod(
            owner,
            [release, &function] {
                { std::lock_guard<std::mutex> posted(PostingLock()); }
                function();
            },
            Qt::QueuedConnection);
    }
    completion->Wait();
}
