// The calls worker threads make on the main thread, in the order they make them: a call
// the caller waits for (it returns once the call has run, or once the calls are closed,
// so no worker waits for a wake-up that may not come), and a posted call the caller does
// not wait for (rows on their way to the grid: a fetcher goes on with its next page while
// the main thread appends them). Posted calls are bounded: past kMaxPosted waiting ones a
// poster waits for room, so a slow main thread slows the fetchers instead of filling the
// memory.
//
// One event wakes the main thread for however many calls are waiting; it runs them all,
// and while calls keep coming it looks again every kGatherMs instead of being woken for
// each.
//
// Threads: the object lives on the main thread; call() and post() come from any thread
// (on the main thread they run the call at once); close() and the destructor on the main
// thread.
#pragma once

#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvimo::engine {

class MainThreadCalls : public QObject {
public:
    static constexpr std::size_t kMaxPosted = 64;
    // After running calls, the main thread gathers the next ones for this long.
    static constexpr std::chrono::milliseconds kGatherMs{1};

    explicit MainThreadCalls(QObject* parent = nullptr) : QObject(parent), home_(thread()) {}
    ~MainThreadCalls() override;

    // Runs 'fn' on the main thread and waits for it; false when the calls closed first.
    // Exceptions thrown by 'fn' are rethrown in the caller.
    bool call(const std::function<void()>& fn);
    // Queues 'fn' and returns once it is queued; false when the calls are closed (it will
    // never run). 'fn' reports its own failures: nobody waits for it.
    bool post(std::function<void()> fn);
    // Releases every waiting caller; no queued call runs any more.
    void close();
    // True when no call is waiting to run.
    bool idle() const;

protected:
    void customEvent(QEvent* event) override;

private:
    struct Waited {
        const std::function<void()>* fn = nullptr;
        bool done = false;
        std::exception_ptr error;
        // Each waiting caller has its own: one shared by all would wake every worker for
        // each call.
        std::condition_variable doneCv;
    };
    struct Pending {
        Waited* waited = nullptr;     // a call someone waits for
        std::function<void()> posted; // or a posted one
    };
    // Wakes the main thread unless a wake-up is on its way (call with mutex_ held).
    void wakeMainLocked();
    // Runs every waiting call (main thread).
    void drain();

    // The thread the calls run on, kept so a worker's test is no call on this object.
    QThread* const home_;
    mutable std::mutex mutex_;
    std::condition_variable room_;
    std::deque<Pending> pending_;
    std::size_t posted_ = 0; // posted calls in pending_
    bool eventPosted_ = false;
    bool closing_ = false;
};

} // namespace tarvimo::engine
