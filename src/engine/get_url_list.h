// The listing-page gatherer: a background thread that fetches each listing page of a task
// in order, keeps the links that pass the task's link words and hands them to its sink
// while the fetchers already work on them.
#pragma once

#include "base/expected.h"
#include "net/http_client.h"
#include "engine/task_config.h"
#include "engine/task_connection.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarvimo::engine {

// Receives the gatherer's results; called on the gatherer's thread.
class GatherSink {
public:
    virtual ~GatherSink() = default;
    // The links of one listing page (the sink may empty the list).
    virtual void addDetailAddresses(const std::string& page, std::vector<std::string>& links) = 0;
    // The last listing page has been passed (not called after terminate()).
    virtual void gatheringDone() = 0;
    // A listing page could not be fetched; gathering goes on with the next one.
    virtual void listingFailed(const std::string& page, const std::string& reason) = 0;
};

struct GatherSetup {
    std::vector<std::string> listingPages;
    std::string getWords;      // comma-delimited; empty: every link
    std::string filterWords;   // comma-delimited; empty: none dropped
    bool autoBase = true;      // autogetmainURL
    std::string fixedBase;     // getmainURL
    TaskConnection connection; // the task's own: listing pages are fetched as its detail pages are
};

// The gatherer's set-up for a task: its get words unless `urlgetall` was cleared, its
// filter words when `urlfilterword` is on, its base rule, and its connection.
GatherSetup gatherSetupOf(const TaskConfig& config, std::vector<std::string> listingPages, TaskConnection connection);

// The links of one listing page as the gatherer keeps them, fetched with 'client' (set up
// with the task's connection), or loaded in 'browser' for a task that reads its pages so;
// why not when the page cannot be had.
Expected<std::vector<std::string>> gatherListingPage(net::HttpClient& client, const GatherSetup& setup,
                                                     const std::string& page, net::BrowserClient* browser = nullptr);

class TGetUrlList {
public:
    // Starts the thread at once.
    TGetUrlList(GatherSink& sink, GatherSetup setup);
    // Terminates and joins.
    ~TGetUrlList();
    TGetUrlList(const TGetUrlList&) = delete;
    TGetUrlList& operator=(const TGetUrlList&) = delete;

    // Asks the thread to end at its next step and aborts the fetch in flight.
    void terminate();
    void join();
    bool running() const { return !ended_.load(); }

private:
    void run();

    GatherSink& sink_;
    GatherSetup setup_;
    net::HttpClient client_;
    std::unique_ptr<net::BrowserClient> browser_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

} // namespace tarvimo::engine
