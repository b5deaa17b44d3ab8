/*
 * Feeds fetchers from a Redis frontier shared by several workers. takeNext leases items for the
 * run, gathers listing pages itself by sending their links back, and returns the addresses of
 * detail pages. Each leased item is remembered per thread in held_. Rows a thread hands over are
 * collected on its held item and completed in Redis on that thread's next takeNext, or when the
 * worker ends; pageFailed marks the item failed instead. A Redis failure is reported once through
 * the message hook until a lease succeeds again. The mutex guards held_, troubled_ and lastLook_.
 */
#include "engine/shared_queue.h"

#include "base/text.h"
#include "net/browser.h"

namespace tarvimo::engine {

namespace {

// How often an idle fetcher asks Redis whether the run is over or has new work.
constexpr std::chrono::milliseconds kLookEvery{200};

} // namespace

SharedQueue::SharedQueue(frontier::RedisFrontier& redis, std::string runId, std::string worker, GatherSetup gather,
                         Hooks hooks)
    : redis_(redis), runId_(std::move(runId)), worker_(std::move(worker)), gather_(std::move(gather)),
      hooks_(std::move(hooks))
{
}

void SharedQueue::abandon()
{
    {
        std::lock_guard lk(mutex_);
        // The flag is set under the lock so a thread waiting in waitForWork sees it after the
        // notify. Held items and their rows are dropped and never completed.
        abandoned_.store(true);
        held_.clear();
    }
    wake_.notify_all();
}

void SharedQueue::trouble(const Failure& failure)
{
    {
        std::lock_guard lk(mutex_);
        // The flag is cleared again only by a successful lease, so repeated failures produce a
        // single message.
        if (troubled_)
            return;
        troubled_ = true;
    }
    message("共享队列无法访问: " + failure.reason);
}

std::optional<SharedQueue::Held> SharedQueue::takeHeld()
{
    std::lock_guard lk(mutex_);
    auto it = held_.find(std::this_thread::get_id());
    if (it == held_.end())
        return std::nullopt;
    Held held = std::move(it->second);
    held_.erase(it);
    return held;
}

void SharedQueue::finishHeld()
{
    auto held = takeHeld();
    // After abandon, nothing more is sent to Redis; the item is simply forgotten.
    if (!held || abandoned_.load())
        return;
    if (auto done = redis_.complete(held->item, held->rows, worker_); !done)
        trouble(done.failure());
}

void SharedQueue::gather(const frontier::Item& item)
{
    net::HttpClient client;
    gather_.connection.apply(client);
    const auto browser = gather_.connection.browserClient();
    auto links = gatherListingPage(client, gather_, item.url, browser.get());
    // A listing page is fetched here, on the fetcher's thread, with a client of its own. Its links
    // are sent to Redis as the item's completion, or the item is marked failed with the gather's
    // reason.
    auto done = links ? redis_.completeListing(item, *links, worker_)
                      : redis_.fail(item, links.failure().reason, worker_);
    if (!done)
        trouble(done.failure());
}

bool SharedQueue::takeNext(std::string& address)
{
    finishHeld();
    while (!abandoned_.load()) {
        auto item = redis_.lease(runId_, worker_);
        if (!item) {
            // A run finished (and removed) elsewhere has no more work; anything else may pass.
            if (item.failure().reason.find(runId_) != std::string::npos)
                complete_.store(true);
            else
                trouble(item.failure());
            return false;
        }
        // No free item means false is returned without marking the run complete.
        if (!*item)
            return false;
        // Listing items never reach the caller; after gathering one, the loop leases again.
        if ((*item)->kind == frontier::ItemKind::Listing) {
            gather(**item);
            continue;
        }
        std::lock_guard lk(mutex_);
        troubled_ = false;
        address = (*item)->url;
        // This takes the slot freed by the finishHeld call at the top, so a thread holds at most
        // one item.
        held_[std::this_thread::get_id()] = Held{std::move(**item), {}};
        return true;
    }
    return false;
}

bool SharedQueue::complete() const
{
    if (complete_.load() || abandoned_.load())
        return true;
    {
        std::lock_guard lk(mutex_);
        const auto now = std::chrono::steady_clock::now();
        // Redis is asked at most once per kLookEvery across all threads; between asks the answer
        // is false unless completion was already seen.
        if (now - lastLook_ < kLookEvery)
            return false;
        lastLook_ = now;
    }
    auto p = redis_.progress(runId_);
    if (!p) {
        if (p.failure().reason.find(runId_) != std::string::npos)
            complete_.store(true);
        return complete_.load();
    }
    // Listing pages count as pending until their links are in, so no page is still to come.
    if (p->pending == 0)
        complete_.store(true);
    return complete_.load();
}

void SharedQueue::waitForWork(const std::function<bool()>& giveUp)
{
    std::unique_lock lk(mutex_);
    // The wait returns after kLookEvery at most, even when nothing notifies, so the caller can
    // check again for work.
    wake_.wait_for(lk, kLookEvery, [&] { return abandoned_.load() || giveUp(); });
}

void SharedQueue::waitUntil(const std::function<bool()>& until, std::chrono::milliseconds limit)
{
    std::unique_lock lk(mutex_);
    // A limit of zero or less waits with no timeout until 'until' holds.
    if (limit.count() > 0)
        wake_.wait_for(lk, limit, until);
    else
        wake_.wait(lk, until);
}

void SharedQueue::wake()
{
    {
        // Taking and releasing the mutex before notifying means a waiter that is between its
        // predicate check and sleeping cannot miss the wake.
        std::lock_guard lk(mutex_);
    }
    wake_.notify_all();
}

void SharedQueue::addSubPages(const std::vector<std::string>& links, const std::vector<std::string>& filter)
{
    std::vector<std::string> kept;
    // A link containing any filter word is dropped; nothing is sent to Redis when no link remains.
    for (const auto& link : links)
        if (!text::containsAnyWord(link, filter))
            kept.push_back(link);
    if (kept.empty())
        return;
    if (auto added = redis_.add(runId_, frontier::ItemKind::Detail, kept); !added)
        trouble(added.failure());
}

void SharedQueue::handOverRows(std::vector<Row> rows, const std::string& /*address*/)
{
    std::lock_guard lk(mutex_);
    auto it = held_.find(std::this_thread::get_id());
    if (it == held_.end())
        return; // abandoned
    // Rows are appended to the thread's held item and reach Redis only when that item is
    // completed.
    for (auto& row : rows)
        it->second.rows.push_back(std::move(row));
}

void SharedQueue::pageFailed(const std::string& /*address*/, const std::string& reason)
{
    // The held item is taken out even when abandoned, so its collected rows are discarded along
    // with it.
    auto held = takeHeld();
    if (!held || abandoned_.load())
        return;
    if (auto done = redis_.fail(held->item, reason, worker_); !done)
        trouble(done.failure());
}

void SharedQueue::workerFinished()
{
    if (hooks_.workerFinished)
        hooks_.workerFinished();
}

void SharedQueue::workerEnded()
{
    // The thread's last item is completed before the hook runs, so its rows reach Redis without
    // another takeNext.
    finishHeld();
    if (hooks_.workerEnded)
        hooks_.workerEnded();
}

void SharedQueue::message(const std::string& line)
{
    if (hooks_.message)
        hooks_.message(line);
}

} // namespace tarvimo::engine
