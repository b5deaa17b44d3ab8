// The addresses of one master's run and the cursor its fetchers share: the start list
// (what address generation built: the pages themselves, or the listing pages of a gather
// task), the detail list gathered from listing pages, the pages that could not be had and
// the addresses an incremental run leaves out. The fetchers reach it through their
// master's WorkQueue, the gatherer through the master; nothing else of the master lives
// here, so another frontier can take its place behind the same calls.
//
// Threads: every member may be called from any thread. One mutex guards the lists and the
// cursor; waiting fetchers sleep on its condition variable, so whoever changes what a
// waiter tests calls wake() afterwards.
#pragma once

#include "engine/url_list.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace tarvimo::engine {

class KnownUrls;

class AddressFrontier {
public:
    // 'directMode': the fetchers walk the start list; otherwise the gathered list.
    explicit AddressFrontier(bool directMode) : directMode_(directMode) {}

    // Incremental collection: the addresses 'known' remembers are left out and counted
    // (null: nothing is left out). 'known' must outlive the frontier's use.
    void leaveOutKnown(const KnownUrls* known);

    // A run continued from its journal: the start list, the gathered list and the pages
    // already done or failed ('passed'), which the fetchers pass over and count as taken;
    // 'failed' are counted as failed again.
    void resume(std::vector<std::string> start, std::vector<std::string> gathered,
                std::unordered_set<std::string> passed, const std::vector<std::string>& failed);

    // The start list, as generated (duplicates kept); true when it holds none.
    bool setStartAddresses(std::vector<std::string> urls);
    std::size_t startCount() const;
    std::string startAddress(std::size_t index) const;
    // The start list is the work: the known addresses leave it, its size is the total and
    // nothing more will be added.
    void startListIsWork();

    // The fetchers' side.
    bool takeNext(std::string& address);
    // True once no address will be added any more (the list may still hold some).
    bool complete() const { return complete_.load(); }
    void markComplete();
    void waitForWork(const std::function<bool()>& giveUp);
    void waitUntil(const std::function<bool()>& until, std::chrono::milliseconds limit);
    void wake();
    // Sub-page addresses that are new and hold none of the filter words join the work;
    // answers those that joined.
    std::vector<std::string> addSubPages(const std::vector<std::string>& links, const std::vector<std::string>& filter);
    void pageFailed(const std::string& address);

    // The gatherer's side: detail addresses of a listing page (the known ones leave
    // first; the first batch estimates the total), appended to the work. 'links' is
    // emptied.
    void addDetailAddresses(std::vector<std::string>& links);
    void addGathered(std::vector<std::string>& links);
    // Whether an address is left out as known (counted when it is).
    bool leftOut(const std::string& url);
    // Removes the addresses left out as known from 'links'.
    void dropLeftOut(std::vector<std::string>& links);
    // Sets the total when none is set yet.
    void estimateTotal(int total);

    int total() const { return total_.load(); }
    // Snapshots.
    std::vector<std::string> startAddresses() const;
    std::vector<std::string> gathered() const;
    std::vector<std::string> failed() const;
    int failedCount() const;
    // Addresses the fetchers have taken so far.
    int taken() const;
    std::size_t leftOutCount() const;

private:
    UrlList& work() { return directMode_ ? start_ : gathered_; }
    const UrlList& work() const { return directMode_ ? start_ : gathered_; }
    bool hasWorkLocked() const { return cursor_ < work().size(); }
    bool leftOutLocked(const std::string& url);
    void dropKnownLocked(UrlList& list);

    const bool directMode_;
    const KnownUrls* known_ = nullptr;
    std::atomic<bool> complete_{false};
    std::atomic<int> total_{0};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    UrlList start_;
    UrlList gathered_;
    UrlList failed_;
    UrlList leftOut_;
    std::unordered_set<std::string> passed_; // done or failed in the run this one continues
    std::size_t cursor_ = 0;
};

} // namespace tarvimo::engine
