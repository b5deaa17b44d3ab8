// The runtime controller of one task file inside a running task. Its parts, each with the
// data and the lock it guards:
//   - the frontier (AddressFrontier): the addresses, the cursor the fetchers share and the
//     pages that failed; the fetchers reach it through the master's WorkQueue;
//   - the gathering (Gathering): the detail addresses of a gather task's listing pages;
//   - the fetchers (TtaskThread), started, paused and stopped here;
//   - the main-thread hand-over (MainThreadCalls): the fetchers' rows, reports and ends;
//   - the row delivery (RowDelivery): shaping, numbering and appending to the owner's grid.
// The master itself keeps the run's life: start, the commands, the end, the addresses an
// incremental run remembers and the numbering kept in the task file.
//
// Life: construction takes the loaded task and starts nothing; start() builds the
// addresses and starts the workers. A master whose task could not be read stays idle.
//
// Threads: the master lives on the main thread (create, start, destroy, controlRun, row
// delivery, worker end). Workers and the gatherer are std::threads; they reach the main
// thread through the hand-over. No event loop runs inside the master: the pause after the
// last worker is a timed continuation. Pause is honoured at safe points; stop aborts
// transfers in flight; the destructor joins every thread.
#pragma once

#include "base/messages.h"
#include "engine/address_frontier.h"
#include "engine/contact_rows.h"
#include "engine/environment.h"
#include "engine/gathering.h"
#include "engine/known_urls.h"
#include "engine/link_scanner.h"
#include "engine/main_thread_calls.h"
#include "engine/master_owner.h"
#include "engine/row_delivery.h"
#include "engine/shared_queue.h"
#include "engine/task.h"
#include "engine/task_exec.h"
#include "engine/work_queue.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvimo::net {
class TinternetControl;
}

namespace tarvimo::engine {

class MasterOwner;
class TtaskThread;

// How many fetchers a task's run gets: 'asked' (0: the settings file's count), 1 to 20,
// and one for a loop task's pages and a task with a cookie.
int fetcherCount(const TaskConfig& config, int asked, const std::string& settingsPath);

class TtaskMaster : public QObject, public ScanEvents {
public:
    // 'task' is the loaded task file 'taskFile' (null: it could not be read; the master
    // stays idle). 'env' must outlive the master. 'scanner' is the link-scanning crawler
    // for gather-mode tasks that set `urlScan` (null: such a task gathers with TGetUrlList).
    TtaskMaster(std::string taskFile, TaskPtr task, const Environment& env, MasterOwner* owner,
                std::unique_ptr<LinkScanner> scanner = nullptr, QObject* parent = nullptr);
    ~TtaskMaster() override;

    // Builds the addresses and starts collecting (once).
    void start();
    void controlRun(RunCommand command);

    // Appends new links to the detail list and starts or wakes the workers.
    void addGatheredUrls(std::vector<std::string>& links);
    // The gatherer's results (its thread): estimates urlTotal on the first call, then
    // addGatheredUrls; and the end of the listing pages.
    void addDetailAddresses(std::vector<std::string>& links);
    void gatheringDone();

    // The link-scanning crawler's events (gather mode with a crawler), for the gathering.
    void scanLinkFound(const std::string& url) override { gathering_.scanLinkFound(url); }
    void scanUpdatedStats(const ScanStats& stats) override { gathering_.scanUpdatedStats(stats); }
    void scanWorking(bool working) override { gathering_.scanWorking(working); }

    // Delivers handed-over rows to the owner's grid, one at a time, shaped for the task's
    // site (main thread; the workers' hand-over ends here). Answers how many reached it.
    int deliverRows(std::vector<Row> rows);

    // Another place this master's delivered rows go ('sink' outlives the master).
    void addSink(RowSink* sink) { delivery_.addSink(sink); }

    // Shows a downloader's status as the second message line.
    void showDownloadStatus(const std::string& text);

    // State read by the owner and tests.
    bool loaded() const { return task_ != nullptr; }
    const TaskPtr& task() const { return task_; }
    bool finished() const { return finished_.load(); }
    RunStatus runStatus() const { return status_.load(); }
    bool stopRequested() const { return stopRequested_.load(); }
    bool directMode() const { return config_.directMode; }
    bool urlGenerationDone() const { return frontier_.complete(); }
    const TaskConfig& config() const { return config_; }
    int taktype() const { return config_.taktype; }
    int nextSerial() const { return delivery_.nextSerial(); }
    // The run counter as the task's rules left it (a run-number rule sets it).
    int runCounter() const { return shared_.runCounter.load(); }
    int urlTotal() const { return sharedQueue_ ? sharedTotal_.load() : frontier_.total(); }
    // Commands this master sent to the shared frontier (0: the run is local).
    std::uint64_t sharedRoundTrips() const { return redis_ ? redis_->roundTrips() : 0; }
    // Addresses the workers have taken from the work list so far.
    int pagesTaken() const;
    const std::string& taskFile() const { return taskFile_; }
    // Snapshots, taken under the list lock.
    std::vector<std::string> urlList() const;
    std::vector<std::string> gatheredUrls() const;
    std::vector<std::string> failedUrls() const;
    // Distinct addresses that could not be had.
    int failedCount() const;
    std::size_t workerCount() const;
    // Workers whose thread has not ended yet.
    int liveWorkers() const;
    // Blocks (processing events) until every worker and the gatherer have ended; used by
    // the owner after a stop and by tests. False when 'timeoutMs' passed first.
    bool waitForThreads(int timeoutMs);

    // True when loading succeeded but nothing was started (script task, no address),
    // or when the task could not be loaded.
    bool idle() const;

    // The directory site the task collects from (kNoSite: none), and how its rows look
    // when it is none.
    int siteCode() const { return delivery_.siteCode(); }
    const PlainRowLayout& plainLayout() const;

    // The milliseconds the master waits after its last worker has finished before it
    // reports its end (the main thread goes on meanwhile).
    void setFinishDelayMs(int ms) { finishDelayMs_ = ms; }

    // Runs 'fn' on the main thread and waits for it; false when the master closed first.
    // Exceptions thrown by 'fn' are rethrown in the caller.
    bool callOnMain(const std::function<void()>& fn) { return calls_.call(fn); }

protected:
    // The work queue its fetchers see.
    WorkQueue& workQueue() { return queue_; }

private:
    // The fetchers' side of the master. A member rather than a base: a fetcher still
    // running while the master's destructor stops it calls into an object whose
    // destruction has not begun.
    class Queue final : public WorkQueue {
    public:
        explicit Queue(TtaskMaster& m) : m_(m) {}
        // The addresses are the frontier's.
        bool takeNext(std::string& address) override { return m_.frontier_.takeNext(address); }
        bool complete() const override { return m_.frontier_.complete(); }
        void waitForWork(const std::function<bool()>& giveUp) override { m_.frontier_.waitForWork(giveUp); }
        void waitUntil(const std::function<bool()>& until, std::chrono::milliseconds limit) override
        {
            m_.frontier_.waitUntil(until, limit);
        }
        void wake() override { m_.frontier_.wake(); }
        void addSubPages(const std::vector<std::string>& links, const std::vector<std::string>& filter) override
        {
            m_.journalAddresses(m_.frontier_.addSubPages(links, filter));
        }
        // The rest goes to the main thread.
        void handOverRows(std::vector<Row> rows, const std::string& address) override
        {
            m_.handOverRows(std::move(rows), address);
        }
        void pageFailed(const std::string& address, const std::string& reason) override
        {
            m_.pageFailed(address, reason);
        }
        void workerFinished() override { m_.workerFinished(); }
        void workerEnded() override { m_.workerEnded(); }
        void downloadStatus(const std::string& line) override { m_.showDownloadStatus(line); }
        void message(const std::string& line) override { m_.report(line); }

    private:
        TtaskMaster& m_;
    };

    // Fetcher side (any thread).
    void handOverRows(std::vector<Row> rows, const std::string& address);
    // Main thread: a page's rows delivered and, unless a stop cut the delivery short, kept
    // in the journal by 'record' (with the sinks' positions) in one write.
    using SinkPositions = std::vector<std::pair<std::string, std::string>>;
    using JournalWrite = std::function<void(const std::vector<Row>&, const SinkPositions&)>;
    void deliverPage(std::vector<Row> rows, const std::string& address, const JournalWrite& record);
    // 'listing': a listing page, which the journal has already recorded.
    void pageFailed(const std::string& address, const std::string& reason, bool listing = false);
    void workerFinished();
    void workerEnded();

    void buildUrlList();
    // A run continued from the journal: its addresses and what became of them.
    void resumeFromJournal();
    // The shared frontier: seeds the start addresses (a new run, when 'runId' is empty) or
    // takes up the run the journal names; starts the collector and, unless told not to,
    // the fetchers.
    void startShared(std::string runId);
    // The collector's thread: the run's stream, entry by entry, to the main thread.
    void collect(std::string after);
    // Main thread: one page of the stream delivered, and the end of the stream.
    void deliverShared(frontier::StreamEntry entry);
    void collectorDone();
    WorkQueue& activeQueue();
    void startCollection();
    void startWorkers();
    void startGathering();
    void wakeWorkers() { frontier_.wake(); }
    // A line for the owner's message list, from any thread (UTF-8).
    void report(const std::string& line);
    // Main thread.
    void lastWorkerFinished();
    // This master's part of the run is over: its end is reported after the finish delay.
    void endPart();
    void reportEnd();
    // The journal's side (main thread; the calls from other threads post there). Every
    // write is committed at once, so a page is in the journal with all its rows or not.
    void journalAddresses(std::vector<std::string> urls);
    void journalListing(const std::string& page, const std::vector<std::string>& links, bool failed,
                        const std::string& reason);
    void journalCommit();
    // Remembers an address whose page delivered rows (incremental collection).
    void rememberDelivered(const std::string& address);
    // The end of the memory's use in this run: says how many addresses were skipped and
    // compacts the file (once; main thread).
    void closeKnownUrls(bool say);
    void keepNumbering();
    void closeThreads();

    MasterOwner* owner_;
    const Environment& env_;
    std::string taskFile_;
    TaskPtr task_;
    const TaskConfig& config_; // the task's (the defaults when it could not be read)
    SharedRunValues shared_;   // shared with the workers' engines (charType)
    RunOptions options_;
    std::string referer_;
    std::unique_ptr<net::TinternetControl> internet_;

    // The addresses earlier runs collected (null: the task remembers none, see start()).
    std::unique_ptr<KnownUrls> knownUrls_;
    bool incremental_ = false; // `getType` 0 with a memory: known addresses are skipped
    bool knownClosed_ = false;
    bool knownWriteFailed_ = false; // said once

    // The run's journal (null: none) and this task file's part in it; set by start().
    store::RunJournal* journal_ = nullptr;
    int part_ = 0;
    bool journalFailed_ = false; // said once

    std::atomic<RunStatus> status_{RunStatus::Running};
    std::atomic<bool> finished_{false};
    std::atomic<bool> stopRequested_{false};
    int finishDelayMs_ = 1000;
    bool startCalled_ = false;

    AddressFrontier frontier_;
    RowDelivery delivery_;
    MainThreadCalls calls_;
    Gathering gathering_;

    // The shared frontier (null: the run is local): the store, the fetchers' queue over it
    // and the collector of its stream; they outlive the fetchers.
    std::unique_ptr<frontier::RedisFrontier> redis_;
    std::unique_ptr<SharedQueue> sharedQueue_;
    std::thread collector_;
    std::atomic<bool> collectorStop_{false};
    std::atomic<bool> collecting_{false};
    std::atomic<int> sharedTotal_{0};
    std::atomic<int> sharedDone_{0};
    bool streamEnded_ = false; // main thread: the stream was read to its end

    mutable std::mutex workersMutex_; // guards workers_ and started_
    std::vector<std::unique_ptr<TtaskThread>> workers_;
    std::atomic<int> liveWorkers_{0};
    std::size_t workersFinished_ = 0; // main thread only
    bool started_ = false;

    Queue queue_{*this};
};

} // namespace tarvimo::engine
