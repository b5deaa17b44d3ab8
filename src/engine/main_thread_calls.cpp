#include "engine/main_thread_calls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace tarvimo::engine {

MainThreadCalls::~MainThreadCalls() { close(); }

void MainThreadCalls::wakeMainLocked()
{
    if (eventPosted_)
        return;
    eventPosted_ = true;
    // The event carries nothing: the calls are handed over under mutex_.
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
}

bool MainThreadCalls::call(const std::function<void()>& fn)
{
    if (QThread::currentThread() == home_) {
        fn();
        return true;
    }
    Waited waited;
    waited.fn = &fn;
    std::unique_lock lk(mutex_);
    if (closing_)
        return false;
    pending_.push_back(Pending{&waited, {}});
    wakeMainLocked();
    waited.doneCv.wait(lk, [&] { return waited.done || closing_; });
    if (!waited.done) {
        // Never to run: the calls are closing.
        std::erase_if(pending_, [&](const Pending& p) { return p.waited == &waited; });
        return false;
    }
    lk.unlock();
    if (waited.error)
        std::rethrow_exception(waited.error);
    return true;
}

bool MainThreadCalls::post(std::function<void()> fn)
{
    if (QThread::currentThread() == home_) {
        fn();
        return true;
    }
    std::unique_lock lk(mutex_);
    room_.wait(lk, [&] { return posted_ < kMaxPosted || closing_; });
    if (closing_)
        return false;
    pending_.push_back(Pending{nullptr, std::move(fn)});
    ++posted_;
    wakeMainLocked();
    return true;
}

void MainThreadCalls::close()
{
    std::lock_guard lk(mutex_);
    closing_ = true;
    for (const Pending& p : pending_)
        if (p.waited)
            p.waited->doneCv.notify_one();
    std::erase_if(pending_, [](const Pending& p) { return !p.waited; });
    posted_ = 0;
    room_.notify_all();
}

bool MainThreadCalls::idle() const
{
    std::lock_guard lk(mutex_);
    return pending_.empty();
}

void MainThreadCalls::customEvent(QEvent*) { drain(); }

void MainThreadCalls::drain()
{
    for (bool ran = false;; ran = true) {
        Pending next;
        {
            std::lock_guard lk(mutex_);
            if (closing_) {
                eventPosted_ = false;
                return;
            }
            if (pending_.empty()) {
                if (ran) {
                    // Calls came: more are likely. The main thread looks again in a
                    // millisecond instead of being woken for each one, so a busy run
                    // wakes it a thousand times a second, not once per page.
                    QTimer::singleShot(kGatherMs, this, [this] { drain(); });
                } else {
                    eventPosted_ = false;
                }
                return;
            }
            next = std::move(pending_.front());
            pending_.pop_front();
            if (!next.waited) {
                --posted_;
                room_.notify_one();
            }
        }
        if (!next.waited) {
            next.posted();
            continue;
        }
        // The caller waits until 'done', so its function is alive here.
        std::exception_ptr error;
        try {
            (*next.waited->fn)();
        } catch (...) {
            error = std::current_exception(); // the caller rethrows it
        }
        std::lock_guard lk(mutex_);
        next.waited->error = error;
        next.waited->done = true;
        next.waited->doneCv.notify_one();
    }
}

} // namespace tarvimo::engine
