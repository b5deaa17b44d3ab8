#include "engine/task_thread.h"

#include "base/files.h"
#include "base/home.h"
#include "base/text.h"
#include "engine/link_collection.h"
#include "engine/row_stages.h"
#include "engine/page_text.h"
#include "engine/task_connection.h"
#include "engine/task_exec.h"
#include "store/delimited.h"
#include "store/settings.h"

#include <algorithm>
#include <chrono>

namespace tarvimo::engine {

namespace {
// A connection is replaced after this many requests, so a long run never rides on one
// socket or one handle's state for ever.
constexpr int kRecycleAfter = 500;
constexpr int kFailedPagePauseMs = 10;
// The pause before another attempt at a page grows with each attempt.
constexpr int kRetryPauseMs = 100;

// A failure another attempt may cure: the connection broke or timed out, or the server
// said it is busy. A deliberate answer (404, 403) and an oversized page stay as they are.
bool worthRetrying(const net::HttpResult& r)
{
    if (r.cancelled || r.tooLarge || r.badAddress || r.hopeless)
        return false;
    if (!r.ok)
        return true;
    return r.status >= 500 || r.status == 408 || r.status == 429;
}

std::optional<std::string> readLocalPage(const std::string& path)
{
    std::string raw;
    if (!files::tryReadAll(path, raw))
        return std::nullopt;
    return localPageLines(raw);
}
} // namespace

TtaskThread::TtaskThread(WorkQueue& queue, FetcherSetup setup, int index)
    : queue_(queue), setup_(std::move(setup)), config_(setup_.task->config), index_(index)
{
    const TaskConfig& c = config_;
    rewrite_ = UrlRewrite{c.urlreplace, c.urlKeywordOrinal, c.urlKeywordNow};
    if (c.urlfilterword)
        filter_ = store::splitDelimited(c.filterWords, ',');
    thread_ = std::thread([this] { run(); });
}

TtaskThread::~TtaskThread()
{
    terminate();
    join();
}

void TtaskThread::terminate()
{
    terminated_.store(true);
    cancelTransfer();
}

void TtaskThread::cancelTransfer()
{
    std::lock_guard lk(httpMutex_);
    if (http_)
        http_->cancel();
    if (browser_)
        browser_->cancel();
    if (exec_)
        exec_->cancel();
}

void TtaskThread::join()
{
    if (thread_.joinable())
        thread_.join();
}

void TtaskThread::pauseFor(int ms)
{
    queue_.waitUntil([this] { return shouldEnd(); }, std::chrono::milliseconds(ms));
}

void TtaskThread::waitWhilePaused()
{
    queue_.waitUntil([this] { return !pauseFlag.load() || shouldEnd(); }, std::chrono::milliseconds(0));
}

void TtaskThread::newConnection()
{
    const TaskConnection connection = taskConnection(config_, setup_.env->settingsPath, setup_.referer);
    auto client = std::make_unique<net::HttpClient>();
    connection.apply(*client);
    auto browser = connection.browserClient();
    attempts_ = std::clamp(connection.fetch.tryCount, 1, 10);
    std::lock_guard lk(httpMutex_);
    http_ = std::move(client);
    browser_ = std::move(browser);
    // A stop that came while the connection was being made still reaches it.
    if (shouldEnd()) {
        http_->cancel();
        if (browser_)
            browser_->cancel();
    }
}

void TtaskThread::dropConnection()
{
    std::unique_ptr<net::HttpClient> old;
    {
        std::lock_guard lk(httpMutex_);
        old = std::move(http_);
    }
    if (old)
        old->disconnect();
}

void TtaskThread::refreshConnection()
{
    if (++requestCount_ >= kRecycleAfter && http_) {
        dropConnection();
        pauseFor(100);
        requestCount_ = 0;
    }
    if (!http_)
        newConnection();
}

void TtaskThread::run()
{
    try {
        auto exec = std::make_unique<TtaskExec>(*setup_.state, *setup_.env);
        exec->setTask(setup_.task);
        downloads_ = std::make_unique<DownloadStage>(
            setup_.task, *setup_.env, [this](const std::string& line) { queue_.downloadStatus(line); },
            [this] { return shouldEnd(); },
            [this] {
                dropConnection();
                newConnection();
                pauseFor(kFailedPagePauseMs);
            },
            [this](const std::string& line) { queue_.message(line); });
        exec->setReport([this](const std::string& line) { queue_.message(line); });
        std::lock_guard lk(httpMutex_);
        exec_ = std::move(exec);
    } catch (const std::exception& e) {
        queue_.message(std::string("无法启动采集线程: ") + e.what());
        terminated_.store(true);
    }

    while (!shouldEnd()) {
        waitWhilePaused();
        if (shouldEnd())
            break;
        std::string item;
        if (!queue_.takeNext(item)) {
            if (stopFlag.load() || terminated_.load())
                break;
            if (queue_.complete()) {
                queue_.workerFinished();
                break;
            }
            queue_.waitForWork([this] { return shouldEnd(); });
            continue;
        }
        if (terminated_.load())
            break;
        refreshConnection();
        item_ = text::trim(item);
        processAddress(rewriteUrl(item_, rewrite_));
    }
    dropConnection();
    {
        // The engine may be cancelled from the main thread until this point.
        std::lock_guard lk(httpMutex_);
        exec_.reset();
    }
    ended_.store(true);
    queue_.workerEnded();
}

std::optional<std::string> TtaskThread::fetchPage(const std::string& address, std::string& why,
                                                  std::string& contentType, bool& rendered)
{
    rendered = false;
    if (home::isLocalPath(address)) {
        auto page = readLocalPage(setup_.env->nativePath(address));
        if (!page)
            why = "cannot read the file";
        return page;
    }
    const Request req = parseRequest(address);
    int attempt = 1;
    for (;; ++attempt) {
        net::HttpResult r = req.post ? http_->post(req.url, req.formLines())
                                     : getTaskPage(*http_, browser_.get(), req.url);
        if (r.success()) {
            if (!r.note.empty())
                queue_.message(address + ": " + r.note);
            contentType = std::move(r.contentType);
            rendered = r.rendered;
            return std::move(r.body);
        }
        why = r.ok ? "HTTP " + std::to_string(r.status) : r.error;
        http_->disconnect();
        if (attempt >= attempts_ || !worthRetrying(r) || shouldEnd())
            break;
        pauseFor(kRetryPauseMs * attempt);
    }
    if (attempt > 1)
        why += ", after " + std::to_string(attempt) + " attempts";
    return std::nullopt;
}

std::optional<std::string> TtaskThread::fetchSubPage(const std::string& address)
{
    net::HttpResult r = http_->get(parseRequest(address).url);
    if (!r.success()) {
        http_->disconnectSocket();
        return std::nullopt;
    }
    // The page it joins is GBK already, so each linked or frame page is converted by its own
    // charset; it may differ from the main page's (a frame from another site). The task's
    // shared value is left to the main pages.
    const int type = pageCharType(r.body, r.contentType, config_.autogetCharType, setup_.state->charType.load());
    return pageToGbk(std::move(r.body), type);
}

void TtaskThread::appendLinked(std::string& page, UrlList& links)
{
    for (const auto& link : links.items()) {
        if (shouldEnd())
            return;
        if (auto body = fetchSubPage(rewriteUrl(link, rewrite_)))
            page += *body;
    }
}

void TtaskThread::widen(std::string& page, const std::string& address)
{
    const TaskConfig& c = config_;
    if (!c.useChild && !c.unionUrl && !c.getFrame)
        return; // most tasks widen nothing: no per-page work
    const LinkBase base = linkBaseOf(address, c.autogetmainURL, c.getmainURL);

    if (c.useChild && !text::trim(c.childWords).empty()) {
        UrlList found;
        collectLinks(page, base, c.childWords, found);
        queue_.addSubPages(found.items(), filter_);
    }
    if (!c.unionUrl && !c.getFrame)
        return;
    const std::string lower = text::toLower(page);
    if (c.unionUrl && !text::trim(c.unionWords).empty()) {
        for (const auto& word : store::splitDelimited(c.unionWords, ',')) {
            if (text::trim(word).empty())
                continue;
            const std::size_t at = lower.find(text::toLower(word));
            if (at == std::string::npos)
                continue;
            const std::size_t from = at > 150 ? at - 150 : 0;
            UrlList links;
            collectLinks(lower.substr(from, 350), base, "", links);
            appendLinked(page, links);
        }
    }
    if (c.getFrame) {
        std::size_t pos = 0;
        while ((pos = lower.find("<iframe", pos)) != std::string::npos) {
            const std::size_t end = lower.find("</iframe>", pos);
            if (end == std::string::npos)
                break;
            std::string segment = text::replaceAllNoCase(std::string_view(lower).substr(pos, end - pos),
                                                         "src=", "href=");
            UrlList links;
            collectLinks(std::move(segment), base, c.frameKeyWord, links);
            appendLinked(page, links);
            pos = end + 9;
        }
    }
}

void TtaskThread::processAddress(const std::string& address)
{
    std::string why, contentType;
    bool rendered = false;
    std::optional<std::string> raw = fetchPage(address, why, contentType, rendered);
    if (shouldEnd())
        return;
    if (!raw) {
        queue_.pageFailed(address, why); // a failed request only skips the address
        return;
    }
    if (text::trimView(*raw).empty()) {
        // Nothing to cut fields from: a row of blanks would pass for a collected record.
        queue_.pageFailed(address, "empty page");
        return;
    }
    try {
        // A browser's document is UTF-8 whatever the page declared.
        std::string page = rendered ? pageToGbk(std::move(*raw), kCharUtf8)
                                    : convertPage(std::move(*raw), config_.autogetCharType, setup_.state->charType,
                                                  contentType);
        widen(page, address);
        if (shouldEnd())
            return;
        // Stages 1 to 3 of the row pipeline, then the downloads.
        std::vector<Row> rows = exec_->extractPage(std::move(page), http_.get(), address);
        // The connection stays open for the next page when the server keeps it: a new
        // TCP connection per page would halve the throughput. It is still renewed every
        // kRecycleAfter requests and after any failure.
        if (downloads_ && downloads_->active())
            runStages(rows, PageContext{address, http_.get(), false}, *downloads_);
        waitWhilePaused();
        handOver(std::move(rows));
    } catch (const std::exception&) {
        if (shouldEnd())
            return;
        http_->disconnectSocket();
        for (int i = 0; i < 600 && http_->isConnected(); ++i)
            pauseFor(1);
        if (terminated_.load())
            return;
        dropConnection();
        newConnection();
        queue_.pageFailed(address, "the page could not be read");
        pauseFor(kFailedPagePauseMs);
    }
}

void TtaskThread::handOver(std::vector<Row> rows)
{
    if (config_.taktype != 0) {
        // One hand-over for the page's rows: the main thread appends them one at a time
        // while this fetcher goes on.
        waitWhilePaused();
        if (shouldEnd() || rows.empty())
            return;
        queue_.handOverRows(std::move(rows), item_);
        return;
    }
    for (auto& row : rows) {
        // Company directories are read slowly, one row at a time, as a person would.
        if (const int ms = setup_.env->rowPauseMs(); ms > 0)
            pauseFor(ms);
        waitWhilePaused();
        if (shouldEnd())
            return;
        queue_.handOverRows({std::move(row)}, item_);
    }
}

} // namespace tarvimo::engine
