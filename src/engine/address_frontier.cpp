/*
 * Keeps one run's address lists behind a single mutex and hands out work through a shared cursor.
 * The work list is the start list in direct mode and the gathered list otherwise. Producers
 * (startListIsWork, addSubPages, addDetailAddresses, addGathered, markComplete) change lists or
 * flags under the lock and then notify the condition variable. Fetchers call takeNext until it
 * returns false, then waitForWork until something joins, completion is marked or their giveUp
 * predicate holds. Every exclusion of a known address goes through leftOutLocked, which records it
 * in leftOut_ for leftOutCount.
 */
#include "engine/address_frontier.h"

#include "base/text.h"
#include "engine/known_urls.h"

namespace tarvimo::engine {

// known_ is read on each later filtering call, so addresses added before this call are never
// tested against it.
void AddressFrontier::leaveOutKnown(const KnownUrls* known)
{
    std::lock_guard lk(mutex_);
    known_ = known;
}

// Lists are appended to, not replaced; only the passed set is overwritten whole.
void AddressFrontier::resume(std::vector<std::string> start, std::vector<std::string> gathered,
                             std::unordered_set<std::string> passed, const std::vector<std::string>& failed)
{
    std::lock_guard lk(mutex_);
    for (auto& u : start)
        start_.append(std::move(u));
    for (auto& u : gathered)
        gathered_.add(std::move(u));
    for (const auto& u : failed)
        failed_.add(u);
    passed_ = std::move(passed);
}

bool AddressFrontier::setStartAddresses(std::vector<std::string> urls)
{
    std::lock_guard lk(mutex_);
    start_.reserve(urls.size());
    for (auto& u : urls)
        start_.append(std::move(u));
    // Tests the list after appending, so an empty 'urls' on a fresh frontier gives true.
    return start_.empty();
}

std::size_t AddressFrontier::startCount() const
{
    std::lock_guard lk(mutex_);
    return start_.size();
}

std::string AddressFrontier::startAddress(std::size_t index) const
{
    std::lock_guard lk(mutex_);
    // 'index' must be below startCount().
    return start_[index];
}

void AddressFrontier::startListIsWork()
{
    {
        std::lock_guard lk(mutex_);
        // Known addresses leave before the size is taken: 10 start addresses of which 3 are known
        // give a total of 7 and a leftOutCount of 3.
        dropKnownLocked(start_);
        total_.store(static_cast<int>(start_.size()));
        complete_.store(true);
    }
    wake_.notify_all();
}

bool AddressFrontier::leftOutLocked(const std::string& url)
{
    // A page the continued run already had is passed over, not left out.
    if (!known_ || passed_.contains(url) || !known_->knownBefore(url))
        return false;
    leftOut_.add(url);
    return true;
}

bool AddressFrontier::leftOut(const std::string& url)
{
    std::lock_guard lk(mutex_);
    return leftOutLocked(url);
}

void AddressFrontier::dropLeftOut(std::vector<std::string>& links)
{
    std::lock_guard lk(mutex_);
    std::erase_if(links, [this](const std::string& l) { return leftOutLocked(l); });
}

void AddressFrontier::dropKnownLocked(UrlList& list)
{
    // With no known set, or an empty one, nothing can leave, so the list is not rebuilt.
    if (!known_ || known_->sizeBefore() == 0)
        return;
    UrlList kept;
    kept.reserve(list.size());
    for (const auto& u : list.items())
        if (!leftOutLocked(u))
            kept.append(u);
    list = std::move(kept);
}

bool AddressFrontier::takeNext(std::string& address)
{
    std::lock_guard lk(mutex_);
    // Passed addresses are consumed by advancing cursor_ without being returned. With work [a, b,
    // c] and passed {a, b}, one call moves the cursor to 3 and returns c, and taken() then reports
    // 3.
    while (hasWorkLocked()) {
        const std::string& next = work()[cursor_++];
        if (passed_.empty() || !passed_.contains(next)) {
            address = next;
            return true;
        }
    }
    return false;
}

void AddressFrontier::markComplete()
{
    {
        // Under the lock, so a fetcher about to wait sees it or is woken after it.
        std::lock_guard lk(mutex_);
        complete_.store(true);
    }
    wake_.notify_all();
}

void AddressFrontier::waitForWork(const std::function<bool()>& giveUp)
{
    std::unique_lock lk(mutex_);
    // The predicate is rechecked after every wake-up and runs with the mutex held, so giveUp must
    // not call a member of this frontier.
    wake_.wait(lk, [&] { return hasWorkLocked() || complete_.load() || giveUp(); });
}

void AddressFrontier::waitUntil(const std::function<bool()>& until, std::chrono::milliseconds limit)
{
    std::unique_lock lk(mutex_);
    // A zero or negative limit waits with no timeout until 'until' holds.
    if (limit.count() > 0)
        wake_.wait_for(lk, limit, until);
    else
        wake_.wait(lk, until);
}

void AddressFrontier::wake()
{
    // Taking the lock orders the notification after any flag a waiter tests.
    {
        std::lock_guard lk(mutex_);
    }
    wake_.notify_all();
}

std::vector<std::string> AddressFrontier::addSubPages(const std::vector<std::string>& links,
                                                      const std::vector<std::string>& filter)
{
    std::vector<std::string> joined;
    bool added = false;
    {
        std::lock_guard lk(mutex_);
        UrlList& list = work();
        for (const auto& link : links) {
            // Links already in the work list are skipped before any test, so they are never
            // counted as left out.
            if (list.contains(link))
                continue;
            // The filter words are tested first, so a filtered link is dropped without being
            // recorded as left out.
            if (!text::containsAnyWord(link, filter) && !leftOutLocked(link)) {
                list.append(link);
                joined.push_back(link);
                added = true;
            }
        }
        // The total is rewritten only when something joined, to one less than the work list's
        // size: a list grown to 5 gives 4.
        if (added)
            total_.store(static_cast<int>(list.size()) - 1);
    }
    // The notification comes after the lock is released, so woken fetchers can take the mutex at
    // once.
    if (added)
        wake_.notify_all();
    return joined;
}

void AddressFrontier::pageFailed(const std::string& address)
{
    std::lock_guard lk(mutex_);
    failed_.add(address);
}

void AddressFrontier::addDetailAddresses(std::vector<std::string>& links)
{
    {
        std::lock_guard lk(mutex_);
        // Known links leave before the estimate, so it counts only the links that remain: 4
        // listing pages and 12 remaining links give 48.
        std::erase_if(links, [this](const std::string& l) { return leftOutLocked(l); });
        // Only the first batch, seen while the total is still 0, sets it.
        if (total_.load() == 0)
            total_.store(static_cast<int>(start_.size() * links.size()));
    }
    addGathered(links);
}

void AddressFrontier::addGathered(std::vector<std::string>& links)
{
    {
        std::lock_guard lk(mutex_);
        for (auto& l : links)
            gathered_.add(std::move(l));
    }
    // The strings were moved out above, so the caller gets an empty vector rather than moved-from
    // entries.
    links.clear();
    wake_.notify_all();
}

void AddressFrontier::estimateTotal(int total)
{
    int none = 0;
    // The value is written only while total_ is 0, so an estimate never overwrites a total that is
    // already set.
    total_.compare_exchange_strong(none, total);
}

std::vector<std::string> AddressFrontier::startAddresses() const
{
    std::lock_guard lk(mutex_);
    return start_.items();
}

std::vector<std::string> AddressFrontier::gathered() const
{
    std::lock_guard lk(mutex_);
    return gathered_.items();
}

std::vector<std::string> AddressFrontier::failed() const
{
    std::lock_guard lk(mutex_);
    return failed_.items();
}

int AddressFrontier::failedCount() const
{
    std::lock_guard lk(mutex_);
    return static_cast<int>(failed_.size());
}

int AddressFrontier::taken() const
{
    std::lock_guard lk(mutex_);
    // Includes the passed addresses that takeNext skipped.
    return static_cast<int>(cursor_);
}

std::size_t AddressFrontier::leftOutCount() const
{
    std::lock_guard lk(mutex_);
    return leftOut_.size();
}

} // namespace tarvimo::engine
