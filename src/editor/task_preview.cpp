/*
 * Runs the editor's previews away from the window: listing a task's addresses, optionally
 * gathering detail links from its listing pages, and testing its rules on one page read from a
 * file, a kept copy or the network. PreviewCancel is shared between the caller and one blocking
 * step at a time. A Scope installs that step's abort, so cancel() can interrupt a fetch, a
 * gatherer or an event loop. PreviewWorker runs these jobs one at a time on its own thread, and a
 * newer request cancels the running one. deliver hands each result to its callback unless the job
 * was cancelled.
 */
#include "editor/task_preview.h"

#include "base/home.h"
#include "base/messages.h"
#include "base/text.h"
#include "engine/address_list.h"
#include "engine/contact_rows.h"
#include "engine/get_url_list.h"
#include "engine/page_text.h"
#include "engine/task_connection.h"
#include "engine/task_exec.h"
#include "engine/url_generation.h"
#include "engine/url_list.h"
#include "net/browser.h"
#include "net/http_client.h"
#include "net/internet_control.h"
#include "run/crawler_scanner.h"

#include <QEventLoop>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tarvimo::editor {

// ---- PreviewCancel ----------------------------------------------------------------------

void PreviewCancel::cancel()
{
    // The abort runs while mu_ is held, so an abort callback must not call cancel() or cancelled()
    // on the same object.
    std::lock_guard lk(mu_);
    cancelled_ = true;
    if (abort_)
        abort_();
}

// Locked because cancel() may come from another thread than the one polling.
bool PreviewCancel::cancelled() const
{
    std::lock_guard lk(mu_);
    return cancelled_;
}

// A null cancel makes the scope do nothing. If cancel() already came before this step began, the
// abort runs at once, so a cancel between two steps is not lost.
PreviewCancel::Scope::Scope(PreviewCancel* cancel, std::function<void()> abort) : cancel_(cancel)
{
    if (!cancel_)
        return;
    std::lock_guard lk(cancel_->mu_);
    cancel_->abort_ = std::move(abort);
    if (cancel_->cancelled_)
        cancel_->abort_();
}

// Cleared so a later cancel() never calls into objects this step captured and that are gone by
// then. Only one abort is held: a second Scope replaces the first's, and either destructor clears
// it.
PreviewCancel::Scope::~Scope()
{
    if (!cancel_)
        return;
    std::lock_guard lk(cancel_->mu_);
    cancel_->abort_ = nullptr;
}

namespace {

// A null cancel means the preview can never be cancelled.
bool isCancelled(const PreviewCancel* cancel) { return cancel && cancel->cancelled(); }

// ---- Addresses --------------------------------------------------------------------------

// Takes each address as a fetcher asks for it (trimmed, rewritten by the task's
// `urlReplace` rule) and each note, into the preview and to the caller's events.
class Collector {
public:
    // The rewrite comes from the task's urlreplace settings. The preview and the events are
    // referenced, not copied, so both must outlive the collector.
    Collector(const engine::TaskConfig& c, const AddressPreviewOptions& options, const AddressEvents& events,
              AddressPreview& out)
        : rewrite_{c.urlreplace, c.urlKeywordOrinal, c.urlKeywordNow}, max_(options.maxShown), events_(events),
          out_(out)
    {
    }
    // Every address is counted and reported, but only the first maxShown are kept. With maxShown 2
    // and five addresses, total is 5 and shown holds the first two.
    void address(const std::string& raw)
    {
        std::string u = engine::rewriteUrl(text::trim(raw), rewrite_);
        if (events_.address)
            events_.address(u);
        ++out_.total;
        if (out_.shown.size() < max_)
            out_.shown.push_back(std::move(u));
    }
    // Notes are never capped, unlike the addresses.
    void note(std::string utf8)
    {
        if (events_.note)
            events_.note(utf8);
        out_.notes.push_back(std::move(utf8));
    }

private:
    engine::UrlRewrite rewrite_;
    std::size_t max_;
    const AddressEvents& events_;
    AddressPreview& out_;
};

// The listing-page gatherer's links, each once, as they arrive.
class GatherCollector : public engine::GatherSink {
public:
    explicit GatherCollector(Collector& collect) : collect_(collect) {}
    // The lock serialises the gatherer's calls into the Collector, which has no lock of its own.
    // seen_ passes each link on at most once across all listing pages, and the caller's vector is
    // emptied once its links are taken.
    void addDetailAddresses(const std::string& /*page*/, std::vector<std::string>& links) override
    {
        std::lock_guard lk(mu_);
        for (const auto& l : links)
            if (seen_.add(l))
                collect_.address(l);
        links.clear();
    }
    // Gathering ending normally releases wait() the same way a cancel does.
    void gatheringDone() override { abandon(); }
    void listingFailed(const std::string& page, const std::string& reason) override
    {
        std::lock_guard lk(mu_);
        collect_.note("listing page " + text::gbkToUtf8(page) + " skipped (" + reason + ")");
    }
    // Ends the wait (gathering is over, or cancelled).
    void abandon()
    {
        std::lock_guard lk(mu_);
        done_ = true;
        cv_.notify_all();
    }
    // The predicate makes a done_ set before the wait began return at once, and it ignores
    // spurious wakeups.
    void wait()
    {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return done_; });
    }

private:
    Collector& collect_;
    std::mutex mu_;
    std::condition_variable cv_;
    engine::UrlList seen_; // a run keeps each detail address once
    bool done_ = false;
};

// The crawler's messages as notes.
class NoteMessages : public UserMessages {
public:
    explicit NoteMessages(Collector& collect) : collect_(collect) {}
    void warning(std::string_view text) override { collect_.note(std::string(text)); }
    void information(std::string_view text) override { collect_.note(std::string(text)); }
    // Every question is answered no, so the crawler never waits on a user.
    bool question(std::string_view) override { return false; }

private:
    Collector& collect_;
};

// Gathers as a task with `urlScan` does: the link-scanning crawler on one listing page
// after the other, depth 1, one download at a time; each page's new links are taken when
// the crawler stops working on it. No results file is written. Runs an event loop on the
// calling thread, which the crawler's timer needs.
class ScanGatherer : public engine::ScanEvents {
public:
    // messages_ is declared before scanner_, so it already exists when the scanner is constructed
    // with it. The page size limit is the connection's body limit.
    ScanGatherer(const engine::Environment& env, const engine::TaskConfig& c, std::vector<std::string> pages,
                 std::size_t maxPageBytes, Collector& collect)
        : messages_(collect), scanner_(env.home, messages_), pages_(std::move(pages)), collect_(collect)
    {
        scanner_.configure(engine::scannerSetup(c, engine::taskConnection(c, env.settingsPath)));
        scanner_.scan().setMaxPageBytes(maxPageBytes);
        scanner_.setEvents(this);
    }
    // With no listing pages the loop never runs. If scanWorking already finished every page during
    // start, done_ is set and exec is skipped, since no quit would come to end it.
    void run(PreviewCancel* cancel)
    {
        if (pages_.empty())
            return;
        // Queued, so it reaches the loop on its own thread whenever cancel() comes.
        PreviewCancel::Scope scope(cancel, [this] {
            // If the cancel came before this run, the Scope calls this at once. The queued quit
            // then waits in the queue until exec processes it.
            QMetaObject::invokeMethod(
                &loop_, [this] { done_ = true, loop_.quit(); }, Qt::QueuedConnection);
        });
        scanner_.start(pages_[0]);
        if (!done_)
            loop_.exec();
    }

    // Links are collected per page and passed on only when the crawler goes idle.
    void scanLinkFound(const std::string& url) override { pageLinks_.add(url); }
    void scanUpdatedStats(const engine::ScanStats& stats) override
    {
        // More than three retries stops the crawler on the current page.
        if (stats.retries > 3)
            scanner_.stop();
    }
    void scanWorking(bool working) override
    {
        // Only the crawler going idle ends a page. Once done_ is set, a late idle signal starts
        // nothing.
        if (working || done_)
            return;
        for (const auto& l : pageLinks_.items())
            if (seen_.add(l))
                collect_.address(l);
        pageLinks_.clear();
        // With three pages, page_ goes 0→1 and starts page 1, then 1→2 and starts page 2, then
        // 2→3, which ends the loop.
        if (++page_ < pages_.size())
            scanner_.start(pages_[page_]);
        else
            done_ = true, loop_.quit();
    }

private:
    NoteMessages messages_;
    run::CrawlerScanner scanner_;
    std::vector<std::string> pages_;
    Collector& collect_;
    std::size_t page_ = 0;
    bool done_ = false;
    engine::UrlList pageLinks_; // of the page being scanned, each once
    engine::UrlList seen_;
    QEventLoop loop_;
};

} // namespace

// Fetches the task's address list, then either lists those addresses or treats them as listing
// pages and gathers their detail links.
AddressPreview previewAddresses(const engine::Task& task, const engine::Environment& env,
                                const AddressPreviewOptions& options, const AddressEvents& events,
                                PreviewCancel* cancel)
{
    AddressPreview out;
    Collector collect(task.config, options, events, out);
    const engine::TaskConfig& config = task.config;
    const engine::TaskConnection connection = engine::taskConnection(config, env.settingsPath,
                                                                     env.catalogue.baseUrl("D1"));
    net::TinternetControl internet([&](net::HttpClient& client) { connection.apply(client); });
    // The analysis page of an address-list task is fetched here too: a cancel reaches it.
    std::optional<PreviewCancel::Scope> analysis;
    // The internet control reports the client it is using and null when it is done. The optional
    // Scope lets a cancel abort exactly that client while it works.
    internet.setTracker([&](net::HttpClient* client) {
        if (client)
            analysis.emplace(cancel, [client] { client->cancel(); });
        else
            analysis.reset();
    });
    engine::UrlListResult r = engine::taskAddresses(config, env, internet);
    // A cancelled preview returns without the list's notes or addresses.
    if (isCancelled(cancel)) {
        out.cancelled = true;
        return out;
    }
    for (auto& note : r.notes)
        collect.note(std::move(note));
    if (!r.ok) {
        out.ok = false;
        out.error = text::gbkToUtf8(r.error);
        return out;
    }
    // A task in directMode has no gathering step, so its addresses are shown as they are even when
    // gathering was asked for.
    if (!options.gather || config.directMode) {
        if (options.gather)
            collect.note("the task has no gather words; its addresses are its detail pages");
        for (const auto& u : r.urls)
            collect.address(u);
        return out;
    }
    out.gathered = true;
    // listingPages counts the pages gathered from, not the links found.
    out.listingPages = r.urls.size();
    if (config.urlScan) {
        ScanGatherer gatherer(env, config, std::move(r.urls), connection.fetch.maxBodyBytes, collect);
        gatherer.run(cancel);
    } else {
        // sink is declared before the gatherer and the Scope after it. They are destroyed in
        // reverse order, so the abort is removed first, then the gatherer, while the sink it
        // reports to still exists.
        GatherCollector sink(collect);
        engine::TGetUrlList gatherer(sink, engine::gatherSetupOf(config, std::move(r.urls), connection));
        PreviewCancel::Scope scope(cancel, [&] {
            gatherer.terminate();
            sink.abandon();
        });
        sink.wait();
    }
    out.cancelled = isCancelled(cancel);
    return out;
}

// ---- Rules ------------------------------------------------------------------------------

Extraction extractRows(const engine::TaskPtr& task, const engine::Environment& env, RawPage page,
                       const ExtractOptions& options, net::HttpClient* linked, PreviewCancel* cancel)
{
    // A given run number becomes the shared state's counter, so a run-number rule counts from it.
    engine::SharedRunValues state;
    if (options.runNumber) {
        state.restarted = true;
        state.runCounter = *options.runNumber;
    }
    engine::TtaskExec exec(state, env);
    exec.setTask(task);
    state.charType = task->config.charType;
    PreviewCancel::Scope scope(cancel, [&exec] { exec.cancel(); });

    Extraction out;
    // A rendered page is taken as UTF-8. Other pages are converted using the executor's charset
    // detection, the task's char type and the response's content type.
    std::string text = page.rendered ? engine::pageToGbk(std::move(page.bytes), engine::kCharUtf8)
                                     : engine::convertPage(std::move(page.bytes), exec.autoCharset(), state.charType,
                                                           page.contentType);
    out.charType = state.charType;
    out.delimiter = exec.delimiter();
    if (options.keepText)
        out.pageText = text;
    out.rows = exec.extractPage(std::move(text), linked, options.pageAddress);
    // Each field is cut as the results grid would cut it.
    if (options.cut)
        for (auto& row : out.rows)
            for (auto& field : row)
                engine::cutItem(field); // as the grid takes it
    return out;
}

// Pages are held by shared_ptr, so the lookup holds the lock only to find one. The possibly large
// copy happens after the lock is released.
std::optional<RawPage> KeptPages::find(const std::string& address) const
{
    std::shared_ptr<const RawPage> page;
    {
        std::lock_guard lk(mu_);
        for (const auto& [a, p] : pages_)
            if (a == address)
                page = p;
    }
    if (!page)
        return std::nullopt;
    return *page; // copied outside the lock
}

// One entry per address, newest first. Beyond kKeptPages entries, the one kept longest ago is
// dropped. find does not move an entry forward, so the order is by keep, not by use.
void KeptPages::keep(const std::string& address, RawPage page)
{
    auto kept = std::make_shared<const RawPage>(std::move(page));
    std::lock_guard lk(mu_);
    std::erase_if(pages_, [&](const auto& e) { return e.first == address; });
    pages_.emplace_front(address, std::move(kept));
    if (pages_.size() > kKeptPages)
        pages_.pop_back();
}

void KeptPages::clear()
{
    std::lock_guard lk(mu_);
    pages_.clear();
}

namespace {

// Whole mebibytes, rounded down: 10485760 bytes gives "10 MB", and 1.5 MiB gives "1 MB".
std::string limitText(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// For example, say(kPageEmpty, "a.htm") gives the message, ": a.htm" and, when a reason is given,
// " (reason)".
std::string say(const char* what, const std::string& whereUtf8, const std::string& why = {})
{
    std::string s = std::string(what) + ": " + whereUtf8;
    if (!why.empty())
        s += " (" + why + ")";
    return s;
}

// Reads a saved page of at most 'limit' bytes; a larger one is refused by its size, or
// while it is read when it has none (a pipe) or grows, never read whole.
enum class FileRead { Ok, Unreadable, TooLarge };
// Bytes are appended to out, so the caller passes an empty string.
FileRead readPageFile(const std::string& path, std::size_t limit, std::string& out, std::string& why)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        why = std::strerror(EISDIR);
        return FileRead::Unreadable;
    }
    // A size that cannot be read (ec set) does not refuse the file; the chunked read below
    // enforces the limit instead.
    if (const auto size = std::filesystem::file_size(path, ec); !ec && size > limit)
        return FileRead::TooLarge;
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        why = std::strerror(errno);
        return FileRead::Unreadable;
    }
    std::string chunk(64 * 1024, '\0');
    // The last partial chunk makes read() fail but leaves gcount above zero, so it is still
    // appended. The next pass reads nothing and ends the loop.
    while (f.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || f.gcount() > 0) {
        out.append(chunk.data(), static_cast<std::size_t>(f.gcount()));
        // With a 100 KiB limit and no known size, a 150 KiB pipe is refused after its second 64
        // KiB chunk, at 128 KiB.
        if (out.size() > limit) {
            out.clear();
            return FileRead::TooLarge;
        }
    }
    // Reaching the end sets failbit and eofbit, not badbit, so only a real read error lands here.
    if (f.bad()) {
        why = std::strerror(EIO);
        return FileRead::Unreadable;
    }
    return FileRead::Ok;
}

} // namespace

// The page comes from the first of these that applies: the request's file, a local path in the
// address, a kept copy (unless refetch is asked for), or a fetch.
RuleTestResult ruleTest(const RuleTestRequest& request, const engine::Environment& env, KeptPages* kept,
                        PreviewCancel* cancel)
{
    RuleTestResult out;
    if (!request.task) {
        out.error = kNoTask;
        return out;
    }
    const engine::TaskConfig& config = request.task->config;
    out.titles = request.task->layout.titles;
    out.delimiter = request.task->rules.settings.delimiter;
    const engine::TaskConnection connection = engine::taskConnection(config, env.settingsPath,
                                                                     env.catalogue.baseUrl("D1"));
    const std::size_t limit = connection.fetch.maxBodyBytes;
    const std::string address = text::trim(request.address);
    const std::string addressUtf8 = text::gbkToUtf8(address);

    RawPage page;
    std::string file = request.file;
    const bool localAddress = file.empty() && home::isLocalPath(address);
    // A local address is read like a file but then reshaped by localPageLines, as a run's fetcher
    // reads it.
    if (localAddress)
        file = env.nativePath(address); // a run reads such an address from disk
    if (!file.empty()) {
        std::string why;
        switch (readPageFile(file, limit, page.bytes, why)) {
        case FileRead::Ok:
            if (localAddress)
                page.bytes = engine::localPageLines(page.bytes); // as a run's fetcher reads it
            break;
        case FileRead::TooLarge:
            out.error = say(kFileTooLarge, file, limitText(limit));
            return out;
        case FileRead::Unreadable:
            out.error = say(kFileUnreadable, file, why);
            return out;
        }
    } else if (address.empty()) {
        out.error = kNoPage;
        return out;
    } else if (auto k = kept && !request.refetch ? kept->find(address) : std::nullopt) {
        page = std::move(*k);
        out.keptPage = true;
    } else {
        // The Scope covers only the fetch. Once the page has arrived, a cancel is seen by the
        // executor's own Scope.
        net::HttpClient client;
        connection.apply(client);
        const auto browser = connection.browserClient();
        const engine::Request r = engine::parseRequest(address);
        net::HttpResult got;
        {
            PreviewCancel::Scope scope(cancel, [&client, &browser] {
                client.cancel();
                if (browser)
                    browser->cancel();
            });
            got = r.post ? client.post(r.url, r.formLines()) : engine::getTaskPage(client, browser.get(), r.url);
        }
        // Both are checked, because a cancel may come just as the fetch returns without the client
        // marking it cancelled.
        if (got.cancelled || isCancelled(cancel)) {
            out.cancelled = true;
            return out;
        }
        if (got.tooLarge) {
            out.error = say(kPageTooLarge, addressUtf8, limitText(limit));
            return out;
        }
        if (!got.success()) {
            out.error = say(kPageFailed, addressUtf8, got.ok ? "HTTP " + std::to_string(got.status) : got.error);
            return out;
        }
        page = {std::move(got.body), std::move(got.contentType), got.rendered};
        out.note = std::move(got.note);
        // keep takes its own copy, since page is still needed below. Blank pages are never kept.
        if (kept && !text::trimView(page.bytes).empty())
            kept->keep(address, page);
    }
    out.rendered = page.rendered;
    if (text::trimView(page.bytes).empty()) {
        // Nothing to cut fields from, as a run says of such a page.
        out.error = say(kPageEmpty, file.empty() ? addressUtf8 : file);
        return out;
    }

    // Linked pages of the rules are fetched as the page was, when the page has an address.
    std::unique_ptr<net::HttpClient> linked;
    // A page read from a file with no address gets no linked client for its rules.
    if (!address.empty()) {
        linked = std::make_unique<net::HttpClient>();
        connection.apply(*linked);
    }
    ExtractOptions options;
    options.pageAddress = address;
    options.cut = request.cut;
    // An error thrown by the rules becomes the result's error, named by the file or the address.
    try {
        Extraction x = extractRows(request.task, env, std::move(page), options, linked.get(), cancel);
        out.pageText = std::move(x.pageText);
        out.rows = std::move(x.rows);
        out.ok = true;
    } catch (const std::exception& e) {
        out.error = say(kRulesFailed, file.empty() ? addressUtf8 : file, e.what());
    }
    out.cancelled = isCancelled(cancel);
    return out;
}

// ---- PreviewWorker ----------------------------------------------------------------------

PreviewWorker::PreviewWorker(engine::Environment env)
    : env_(std::move(env)), thread_(QThread::create([this] { loop(); }))
{
    thread_->start();
}

// The locks are taken in the same order as post and cancel (deliverMu_ and then mu_). Holding
// deliverMu_ lets a callback already running finish first. A waiting job is dropped, and the
// running one is cancelled before the thread is joined.
PreviewWorker::~PreviewWorker()
{
    {
        std::lock_guard d(deliverMu_);
        std::lock_guard lk(mu_);
        stop_ = true;
        waiting_.reset();
        if (running_)
            running_->cancel();
    }
    wake_.notify_all();
    thread_->wait();
}

// The newest request wins: a waiting job is replaced without running and without its callback, and
// a running one is cancelled. IDs start at 1 and increase with each post.
std::uint64_t PreviewWorker::post(std::function<void(const Job&)> run)
{
    std::lock_guard d(deliverMu_);
    std::lock_guard lk(mu_);
    if (running_)
        running_->cancel(); // the newest request wins
    waiting_ = Job{++nextId_, std::make_shared<PreviewCancel>(), std::move(run)};
    wake_.notify_one();
    return nextId_;
}

std::uint64_t PreviewWorker::previewAddresses(engine::TaskPtr task, AddressPreviewOptions options,
                                              std::function<void(AddressPreview)> done)
{
    // Runs on the worker thread. An exception becomes the result's error, and the job ID lets the
    // caller match the result to its request.
    return post([this, task = std::move(task), options, done = std::move(done)](const Job& job) {
        AddressPreview r;
        try {
            if (task)
                r = editor::previewAddresses(*task, env_, options, {}, job.cancel.get());
            else
                r.ok = false, r.error = kNoTask;
        } catch (const std::exception& e) {
            r.ok = false;
            r.error = e.what();
        }
        r.job = job.id;
        deliver(job, [&] { done(std::move(r)); });
    });
}

std::uint64_t PreviewWorker::testRules(RuleTestRequest request, std::function<void(RuleTestResult)> done)
{
    return post([this, request = std::move(request), done = std::move(done)](const Job& job) {
        RuleTestResult r;
        try {
            r = ruleTest(request, env_, &kept_, job.cancel.get());
        } catch (const std::exception& e) {
            r.error = say(kRulesFailed, text::gbkToUtf8(request.address), e.what());
        }
        r.job = job.id;
        deliver(job, [&] { done(std::move(r)); });
    });
}

// The callback runs on the worker thread, and never for a job cancelled by a newer post or by
// cancel().
void PreviewWorker::deliver(const Job& job, const std::function<void()>& call)
{
    // Held while the callback runs, so a cancel() that returned has seen it through.
    std::lock_guard d(deliverMu_);
    if (!job.cancel->cancelled())
        call();
}

// With a job running, the idle waiters are notified by loop() when that job ends. With none, they
// are notified here.
void PreviewWorker::cancel()
{
    std::lock_guard d(deliverMu_);
    std::lock_guard lk(mu_);
    waiting_.reset();
    if (running_)
        running_->cancel();
    if (!running_)
        idle_.notify_all();
}

bool PreviewWorker::busy() const
{
    std::lock_guard lk(mu_);
    return running_ || waiting_;
}

// Returns false when the timeout passes while a job is still running or waiting.
bool PreviewWorker::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock lk(mu_);
    return idle_.wait_for(lk, timeout, [&] { return !running_ && !waiting_; });
}

void PreviewWorker::loop()
{
    std::unique_lock lk(mu_);
    for (;;) {
        // stop_ is checked before a waiting job is taken, so a job left waiting at shutdown never
        // runs.
        wake_.wait(lk, [&] { return stop_ || waiting_; });
        if (stop_)
            break;
        Job job = std::move(*waiting_);
        waiting_.reset();
        running_ = job.cancel;
        // The lock is released while the job runs, so post and cancel can reach running_ and
        // cancel it.
        lk.unlock();
        job.run(job);
        lk.lock();
        running_.reset();
        // Idle is signalled only when no newer job is waiting.
        if (!waiting_)
            idle_.notify_all();
    }
}

} // namespace tarvimo::editor
