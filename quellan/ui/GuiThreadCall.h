// Calls from other threads into the thread that owns the widgets.
//
// PostToOwnerThread queues a call that returns nothing and does not wait: a
// command's output lines and progress steps go this way, so the worker never
// waits for the GUI thread per line. The GUI thread runs the queue in batches
// of a few milliseconds, so it keeps painting and answering the operator
// however fast the worker writes. CallOnOwnerThread runs a call there and
// waits for it; it first runs everything queued before it, so queued and
// waited calls take effect in the order they were made.
//
// The waits are ours rather than Qt's blocking connection: Qt orders the two
// threads with locks of its own that a thread checker cannot see, so every
// line would show as a race; this hand-over uses standard locks only.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace gui_thread_call {

// The queue of calls posted to the GUI thread, in the order they were posted.
class PostedCalls {
public:
    // A worker that gets this far ahead of the GUI thread waits for it.
    static constexpr std::size_t kMaxQueued = 8192;
    // How long one batch may keep the GUI thread from its event loop.
    static constexpr std::chrono::milliseconds kBatchBudget{8};

    static PostedCalls& Instance()
    {
        static PostedCalls calls;
        return calls;
    }

    // From any thread but the GUI thread; the call is dropped when the owner
    // is destroyed before it runs.
    void Post(QObject* owner, std::function<void()> call)
    {
        std::unique_lock<std::mutex> hold(lock_);
        room_.wait(hold, [this] { return queue_.size() < kMaxQueued; });
        queue_.push_back({QPointer<QObject>(owner), std::move(call)});
        if (!scheduled_) {
            scheduled_ = true;
            ScheduleBatch();
        }
    }

    // On the GUI thread: runs the calls queued so far and the batch-end calls.
    void RunAll()
    {
        std::size_t queued = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            queued = queue_.size();
        }
        Run(std::chrono::steady_clock::duration::max(), queued);
    }

    // On the GUI thread: the batch-end calls requested so far.
    void FinishBatch()
    {
        std::vector<BatchEnd> ends;
        ends.swap(batchEnds_);
        for (BatchEnd& end : ends) {
            if (end.owner) {
                end.finish();
            }
        }
    }

    // On the GUI thread, from a running call: `finish` runs once when the
    // batch ends (a later request with the same key replaces it), so work
    // that only the last of many calls needs, such as scrolling, is done once.
    void AtBatchEnd(const void* key, QObject* owner, std::function<void()> finish)
    {
        for (BatchEnd& pending : batchEnds_) {
            if (pending.key == key) {
                pending.finish = std::move(finish);
                return;
            }
        }
        batchEnds_.push_back({key, QPointer<QObject>(owner), std::move(finish)});
    }

private:
    struct Entry {
        QPointer<QObject> owner;
        std::function<void()> call;
    };
    struct BatchEnd {
        const void* key;
        QPointer<QObject> owner;
        std::function<void()> finish;
    };

    // Held under lock_.
    void ScheduleBatch()
    {
        // The posted call carries nothing: Qt hands it over with locks the
        // thread checker cannot see; the queue itself is under lock_.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] { Instance().Run(kBatchBudget, SIZE_MAX); }, Qt::QueuedConnection);
    }

    void Run(std::chrono::steady_clock::duration budget, std::size_t most)
    {
        const auto start = std::chrono::steady_clock::now();
        // Calls posted after a waited call's own stay queued: a batch is due for them.
        for (std::size_t ran = 0; ran < most; ++ran) {
            Entry entry;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (queue_.empty()) {
                    scheduled_ = false;
                    break;
                }
                if (std::chrono::steady_clock::now() - start >= budget) {
                    ScheduleBatch();  // the rest after the event loop has had its turn
                    break;
                }
                entry = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            if (entry.owner) {
                entry.call();
            }
        }
        FinishBatch();
    }

    std::mutex lock_;
    std::condition_variable room_;
    std::deque<Entry> queue_;
    bool scheduled_ = false;
    std::vector<BatchEnd> batchEnds_;  // GUI thread only
};

inline bool OnGuiThread(const QObject* owner)
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application != nullptr && owner->thread() == application->thread();
}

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

// What was posted before a waited call takes effect before it.
inline void RunPostedFirst(const QObject* owner)
{
    if (OnGuiThread(owner)) {
        PostedCalls::Instance().RunAll();
    }
}

}  // namespace gui_thread_call

template <typename Function>
void CallOnOwnerThread(QObject* owner, Function&& function)
{
    using namespace gui_thread_call;
    if (owner->thread() == QThread::currentThread()) {
        RunPostedFirst(owner);
        function();
        return;
    }
    auto completion = std::make_shared<Completion>();
    {
        auto release = std::make_shared<SignalOnRelease>(completion);
        std::lock_guard<std::mutex> posting(PostingLock());
        QMetaObject::invokeMethod(
            owner,
            [release, owner, &function] {
                {
                    std::lock_guard<std::mutex> posted(PostingLock());
                }
                RunPostedFirst(owner);
                function();
            },
            Qt::QueuedConnection);
    }
    completion->Wait();
}

// Runs the call on the owner's thread without waiting for it. On that thread
// itself it runs at once, after whatever was posted before.
template <typename Function>
void PostToOwnerThread(QObject* owner, Function&& function)
{
    using namespace gui_thread_call;
    if (owner->thread() == QThread::currentThread()) {
        RunPostedFirst(owner);
        function();
        if (OnGuiThread(owner)) {
            PostedCalls::Instance().FinishBatch();
        }
        return;
    }
    if (!OnGuiThread(owner)) {
        CallOnOwnerThread(owner, std::forward<Function>(function));
        return;
    }
    PostedCalls::Instance().Post(owner, std::function<void()>(std::forward<Function>(function)));
}
