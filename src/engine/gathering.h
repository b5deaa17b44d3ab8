// The gathering of a gather task: the detail addresses of its listing pages, found by the
// listing-page gatherer (its own thread, page after page) or by the link-scanning crawler
// (events on the main thread, one listing page after another), join the frontier while the
// fetchers already work on them.
//
// Threads: start, stop and close on the main thread; the gatherer reports on its thread
// (the frontier guards itself), the crawler's events come on the main thread. The
// gatherer's handle is guarded by its own mutex.
#pragma once

#include "engine/get_url_list.h"
#include "engine/link_scanner.h"
#include "engine/task_config.h"
#include "engine/task_connection.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvimo::engine {

class AddressFrontier;

class Gathering final : public ScanEvents {
public:
    // What the gathering tells the master.
    struct Hooks {
        std::function<void()> linksAdded; // detail addresses joined the frontier
        std::function<void()> done;       // the last listing page has been passed
        std::function<void(const std::string& page, const std::string& reason)> listingFailed;
        std::function<bool()> stopping; // the run was stopped
        // A listing page has been read: the links it adds, before the fetchers see them
        // (the gatherer's thread or the main thread).
        std::function<void(const std::string& page, const std::vector<std::string>& links)> listingRead;
    };

    // 'scanner' (may be null) crawls the listing pages of tasks that set `urlScan`; its
    // events go to 'events' (the master, which passes them on here).
    Gathering(AddressFrontier& frontier, std::unique_ptr<LinkScanner> scanner, ScanEvents& events, Hooks hooks);
    ~Gathering() override;
    Gathering(const Gathering&) = delete;
    Gathering& operator=(const Gathering&) = delete;

    bool hasScanner() const { return scanner_ != nullptr; }
    void configureScanner(const LinkScanner::Setup& setup) { scanner_->configure(setup); }

    // Starts on 'pages' (listing pages of the frontier's start list): the crawler when the
    // task asks for it and one is there, else the gatherer.
    void start(const TaskConfig& config, TaskConnection connection, std::vector<std::string> pages);
    // The run was stopped: the crawler stops, the gatherer ends at its next step.
    void stop();
    // Ends and joins the gatherer and stops the crawler (the master is going).
    void close();
    // Whether the gatherer's thread still runs.
    bool running() const;

    // ScanEvents.
    void scanLinkFound(const std::string& url) override;
    void scanUpdatedStats(const ScanStats& stats) override;
    void scanWorking(bool working) override;

private:
    // The gatherer's side, a member rather than a base: a gatherer still running while
    // this object is destroyed calls into one whose destruction has not begun.
    class Sink final : public GatherSink {
    public:
        explicit Sink(Gathering& g) : g_(g) {}
        void addDetailAddresses(const std::string& page, std::vector<std::string>& links) override;
        void gatheringDone() override { g_.hooks_.done(); }
        void listingFailed(const std::string& page, const std::string& reason) override
        {
            g_.hooks_.listingFailed(page, reason);
        }

    private:
        Gathering& g_;
    };

    AddressFrontier& frontier_;
    std::unique_ptr<LinkScanner> scanner_;
    Hooks hooks_;
    // The crawler's listing pages, the links of its current one, and which page it reads
    // (main thread only).
    std::vector<std::string> pages_;
    std::vector<std::string> pageLinks_;
    std::size_t scanPage_ = 0;

    mutable std::mutex mutex_; // guards gatherer_
    std::unique_ptr<TGetUrlList> gatherer_;
    Sink sink_{*this};
};

} // namespace tarvimo::engine
