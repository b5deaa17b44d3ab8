// The fetchers' work queue of a run shared through Redis: the addresses come from the
// run's queue there (leased, so a fetcher that dies gives them back when the lease ends),
// listing pages are gathered here and their links go back to the queue, and a page's rows
// go to the run's stream, from which the process that seeded the run collects them. A
// `tarvimo-cli worker` and a seeding run's own fetchers use the same queue.
//
// A page is finished when its fetcher moves on (takes its next address, or ends): a
// company directory hands its rows over one at a time, and the page goes to the stream
// whole. A fetcher stopped in the middle of a page leaves it leased; it comes back to the
// queue when its lease ends.
//
// Threads: every member may be called from any fetcher's thread.
#pragma once

#include "engine/get_url_list.h"
#include "engine/work_queue.h"
#include "frontier/redis_frontier.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarvimo::engine {

class SharedQueue final : public WorkQueue {
public:
    struct Hooks {
        std::function<void(const std::string&)> message; // a line (UTF-8) for the run's messages
        std::function<void()> workerFinished;            // may be empty
        std::function<void()> workerEnded;               // may be empty
    };

    // 'redis' outlives the queue. 'gather': how listing pages are read (the task's link
    // words and connection). 'worker' names this process's fetchers in Redis.
    SharedQueue(frontier::RedisFrontier& redis, std::string runId, std::string worker, GatherSetup gather, Hooks hooks);

    const std::string& runId() const { return runId_; }
    // The run is being stopped here: pages in the middle stay leased, nothing more is taken.
    void abandon();

    bool takeNext(std::string& address) override;
    bool complete() const override;
    void waitForWork(const std::function<bool()>& giveUp) override;
    void waitUntil(const std::function<bool()>& until, std::chrono::milliseconds limit) override;
    void wake() override;
    void addSubPages(const std::vector<std::string>& links, const std::vector<std::string>& filter) override;
    void handOverRows(std::vector<Row> rows, const std::string& address) override;
    void pageFailed(const std::string& address, const std::string& reason) override;
    void workerFinished() override;
    void workerEnded() override;
    void message(const std::string& line) override;

private:
    // The page a fetcher holds and the rows it handed over so far.
    struct Held {
        frontier::Item item;
        std::vector<Row> rows;
    };
    // The calling fetcher's page, no longer held (none: it holds none).
    std::optional<Held> takeHeld();
    // Sends the calling fetcher's page to the stream (it has moved on).
    void finishHeld();
    void gather(const frontier::Item& item);
    // Says a failure to reach Redis once per streak.
    void trouble(const Failure& failure);

    frontier::RedisFrontier& redis_;
    const std::string runId_;
    const std::string worker_;
    const GatherSetup gather_;
    const Hooks hooks_;
    std::atomic<bool> abandoned_{false};
    mutable std::atomic<bool> complete_{false};

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::thread::id, Held> held_;
    mutable std::chrono::steady_clock::time_point lastLook_{};
    bool troubled_ = false;
};

} // namespace tarvimo::engine
