// The previews of a task before it runs, one implementation for the task editor and the
// command line (`tarvimo-cli urls`, `tarvimo-cli extract`):
// - the addresses a run would visit, or with gathering the detail links of its listing
//   pages, in the order a run takes them (previewAddresses);
// - the rows the task's rules cut from one page, fetched or read from a file, with the
//   page text as the engine sees it (ruleTest, extractRows).
// PreviewWorker runs them off the user-interface thread, one job at a time, the newest
// winning, and keeps fetched pages so a rule edit only extracts again.
//
// Threads: the free functions run on the calling thread (gathering with the link-scanning
// crawler runs an event loop there, so that thread must be able to run one: the main thread
// or a thread of the worker). PreviewCancel::cancel() may be called from any thread.
// PreviewWorker's methods are called from one thread (its owner's); its callbacks run on
// the worker's own thread.
#pragma once

#include "engine/environment.h"
#include "engine/row.h"
#include "engine/task.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QThread;

namespace tarvimo::net {
class HttpClient;
}

namespace tarvimo::editor {

// Ends a preview's work in flight: cancel() from any thread interrupts the request or the
// gathering that is running (through the abort of the part that runs it) and every later
// step looks at cancelled().
class PreviewCancel {
public:
    void cancel();
    bool cancelled() const;

    // While a Scope lives, cancel() calls its abort (at once when cancelled already); the
    // scope ends before what 'abort' touches goes.
    class Scope {
    public:
        Scope(PreviewCancel* cancel, std::function<void()> abort);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        PreviewCancel* cancel_;
    };

private:
    mutable std::mutex mu_;
    bool cancelled_ = false;
    std::function<void()> abort_;
};

// ---- Addresses --------------------------------------------------------------------------

struct AddressPreviewOptions {
    bool gather = false;        // fetch the listing pages and give their detail links instead
    std::size_t maxShown = 300; // how many addresses 'shown' keeps
};

// What is seen as it comes, for a caller that prints as it goes (either may be empty):
// each address (GBK, as a fetcher asks for it) and each note (UTF-8). Called on the
// calling thread or on the gatherer's.
struct AddressEvents {
    std::function<void(const std::string&)> address;
    std::function<void(const std::string&)> note;
};

struct AddressPreview {
    std::uint64_t job = 0; // PreviewWorker's number of the request
    // False: a run would fetch nothing; 'error' (UTF-8) says why.
    bool ok = true;
    std::string error;
    // What a run says about its ranges, gathering that cannot be done, listing pages
    // skipped, the crawler's messages (UTF-8), in the order said.
    std::vector<std::string> notes;
    std::vector<std::string> shown; // GBK: the first maxShown addresses, trimmed and rewritten
    std::size_t total = 0;          // every address
    bool gathered = false;          // the addresses are detail links of 'listingPages' pages
    std::size_t listingPages = 0;
    bool cancelled = false;
};

// The addresses a run of 'task' would visit (the analysis page of an address-list task is
// fetched with the task's connection); with options.gather the detail links gathered from
// them, each once, by the listing-page gatherer or, for a task with `urlScan`, the
// link-scanning crawler (which needs a QCoreApplication).
AddressPreview previewAddresses(const engine::Task& task, const engine::Environment& env,
                                const AddressPreviewOptions& options, const AddressEvents& events = {},
                                PreviewCancel* cancel = nullptr);

// ---- Rules ------------------------------------------------------------------------------

// A page as it arrived: its bytes and the Content-Type header (empty for a saved page).
struct RawPage {
    std::string bytes;
    std::string contentType;
    bool rendered = false; // a browser's document: UTF-8 whatever it declares
};

struct ExtractOptions {
    std::string pageAddress;      // GBK: the URL column and relative links; empty: none
    std::optional<int> runNumber; // the run counter, as after a restart of the run
    bool cut = false;             // cut each field to what the grid keeps (200 bytes)
    bool keepText = true;         // give the converted page text back
};

struct Extraction {
    std::string pageText;          // GBK, after charset conversion (when asked for)
    int charType = 0;              // the encoding the page was read in (engine::CharType)
    char delimiter = '^';          // the task's rule delimiter
    std::vector<engine::Row> rows; // as the engine hands them over, in order
};

// Converts the page as a fetcher does (the task's encoding, or detected when the task
// detects it) and runs the task's rules on it. 'linked' fetches linked pages (null: none).
// Throws what the engine throws for a page it cannot read.
Extraction extractRows(const engine::TaskPtr& task, const engine::Environment& env, RawPage page,
                       const ExtractOptions& options, net::HttpClient* linked = nullptr,
                       PreviewCancel* cancel = nullptr);

// The pages fetched for rule tests, by address, the most recent kKeptPages. Thread-safe.
class KeptPages {
public:
    static constexpr std::size_t kKeptPages = 4;
    std::optional<RawPage> find(const std::string& address) const;
    void keep(const std::string& address, RawPage page);
    void clear();

private:
    mutable std::mutex mu_;
    std::list<std::pair<std::string, std::shared_ptr<const RawPage>>> pages_; // newest first
};

struct RuleTestRequest {
    engine::TaskPtr task;
    // GBK: the page fetched with the task's connection (one attempt; "[post]" bodies as a
    // run sends them; a local path read from disk as a run reads it), and the rows' page
    // address.
    std::string address{};
    // UTF-8: a saved page read instead of fetching 'address' (which may then be empty).
    std::string file{};
    bool refetch = false; // fetch again even when the page is kept
    bool cut = false;     // as ExtractOptions::cut
};

struct RuleTestResult {
    std::uint64_t job = 0;
    bool ok = false;
    std::string error;               // UTF-8: why there is no page (or why its rules failed)
    std::string pageText;            // GBK, as the engine sees it
    std::vector<std::string> titles; // GBK: the task's grid titles, for the grid header
    char delimiter = '^';
    std::vector<engine::Row> rows;
    bool keptPage = false; // the page was kept from an earlier test, not fetched again
    bool rendered = false; // the page is the document a browser built
    std::string note;      // UTF-8: said beside the rows (a browser page taken unsettled)
    bool cancelled = false;
};

// The page (kept, fetched or read) and its rows. A page over the task's page limit
// (`urltype/maxPageMB`) is refused by that limit, a saved file before it is read whole.
RuleTestResult ruleTest(const RuleTestRequest& request, const engine::Environment& env, KeptPages* kept = nullptr,
                        PreviewCancel* cancel = nullptr);

// The messages of a rule test (UTF-8), each followed by ": " and the address or path, then
// " (reason)" where there is one: the failure, the page limit in MB.
inline constexpr const char* kPageFailed = "页面读取失败";
inline constexpr const char* kPageTooLarge = "页面超过页面上限，没有读入";
inline constexpr const char* kPageEmpty = "页面是空的";
inline constexpr const char* kFileUnreadable = "无法读取页面文件";
inline constexpr const char* kFileTooLarge = "页面文件超过页面上限，没有读入";
inline constexpr const char* kRulesFailed = "规则测试出错";
inline constexpr const char* kNoPage = "请输入要测试的网址或页面文件。"; // alone
inline constexpr const char* kNoTask = "没有可以预览的任务。";           // alone

// ---- The worker -------------------------------------------------------------------------

// Runs previews one at a time on its own thread (which needs a QCoreApplication). A new request cancels the one running
// and replaces one waiting, so only the newest is answered; a cancelled job never calls
// back once cancel() or the next request has returned. Fetched pages are kept by address
// (KeptPages), so testing changed rules on the same page fetches nothing.
class PreviewWorker {
public:
    explicit PreviewWorker(engine::Environment env);
    // Cancels the job in flight and joins the thread.
    ~PreviewWorker();
    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    // Each returns the job's number, which its result carries. 'done' runs on the worker's
    // thread and must not destroy the worker; a window posts the result to its own thread.
    std::uint64_t previewAddresses(engine::TaskPtr task, AddressPreviewOptions options,
                                   std::function<void(AddressPreview)> done);
    std::uint64_t testRules(RuleTestRequest request, std::function<void(RuleTestResult)> done);

    // Cancels the job in flight and drops one waiting; returns at once.
    void cancel();
    // Whether a job is running or waiting.
    bool busy() const;
    // Waits until no job runs or waits; false after 'timeout'.
    bool waitIdle(std::chrono::milliseconds timeout);

private:
    struct Job {
        std::uint64_t id = 0;
        std::shared_ptr<PreviewCancel> cancel;
        std::function<void(const Job&)> run;
    };
    std::uint64_t post(std::function<void(const Job&)> run);
    void loop();
    // Calls 'call' (which calls back) unless the job was cancelled meanwhile.
    void deliver(const Job& job, const std::function<void()>& call);

    const engine::Environment env_;
    KeptPages kept_;
    mutable std::mutex mu_;
    std::condition_variable wake_, idle_;
    std::recursive_mutex deliverMu_; // a callback may make the next request
    std::optional<Job> waiting_;
    std::shared_ptr<PreviewCancel> running_;
    std::uint64_t nextId_ = 0;
    bool stop_ = false;
    // A QThread, since the crawler's timer needs a thread of Qt's.
    std::unique_ptr<QThread> thread_;
};

} // namespace tarvimo::editor
