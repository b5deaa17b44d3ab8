#include "engine/task_master.h"

#include "base/files.h"
#include "base/text.h"
#include "engine/address_list.h"
#include "net/internet_control.h"
#include "engine/master_owner.h"
#include "engine/task_connection.h"
#include "engine/task_thread.h"
#include "engine/url_generation.h"
#include "store/encrypt_inifile.h"
#include "store/run_journal.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/task_schema.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <exception>
#include <unordered_set>

#include <unistd.h>

namespace tarvimo::engine {

namespace {

const TaskConfig& configOf(const TaskPtr& task)
{
    static const TaskConfig defaults;
    return task ? task->config : defaults;
}

} // namespace

int fetcherCount(const TaskConfig& config, int asked, const std::string& settingsPath)
{
    int n = asked > 0 ? asked : store::settings::readTaskMasterThreadCount(settingsPath);
    // A loop task's pages and a task with a cookie keep to one connection.
    if ((config.directMode && config.ruleloop) || !config.cookie.empty())
        return 1;
    if (n < 1)
        return 5;
    return n > 20 ? 20 : n;
}

TtaskMaster::TtaskMaster(std::string taskFile, TaskPtr task, const Environment& env, MasterOwner* owner,
                         std::unique_ptr<LinkScanner> scanner, QObject* parent)
    : QObject(parent), owner_(owner), env_(env), taskFile_(std::move(taskFile)), task_(std::move(task)),
      config_(configOf(task_)), frontier_(config_.directMode), delivery_(owner, env, task_.get()),
      gathering_(frontier_, std::move(scanner), *this,
                 Gathering::Hooks{[this] { startWorkers(); }, [this] { gatheringDone(); },
                                  [this](const std::string& page, const std::string& reason) {
                                      journalListing(page, {}, true, reason);
                                      pageFailed(page, reason, true);
                                  },
                                  [this] { return stopRequested_.load(); },
                                  [this](const std::string& page, const std::vector<std::string>& links) {
                                      journalListing(page, links, false, {});
                                  }})
{
    referer_ = env_.catalogue.baseUrl("D1");
    // The analysis page of an address-list task is one of the task's requests.
    internet_ = std::make_unique<net::TinternetControl>(
        [this](net::HttpClient& client) { taskConnection(config_, env_.settingsPath, referer_).apply(client); });
    if (owner_) {
        shared_.restarted.store(owner_->restarted());
        shared_.runCounter.store(owner_->runCounter());
        options_ = owner_->runOptions();
    }
    if (!task_)
        return;
    shared_.charType.store(config_.charType);
    if (config_.taktype == 0 && owner_)
        owner_->setContactTask(true);
}

const PlainRowLayout& TtaskMaster::plainLayout() const
{
    static const PlainRowLayout none;
    return task_ ? task_->layout : none;
}

TtaskMaster::~TtaskMaster()
{
    closeThreads();
    closeKnownUrls(false);
}

void TtaskMaster::closeThreads()
{
    {
        std::lock_guard wl(workersMutex_);
        stopRequested_.store(true); // nothing starts any more
    }
    calls_.close(); // releases every worker waiting for the main thread
    collectorStop_.store(true);
    if (sharedQueue_)
        sharedQueue_->abandon();
    std::vector<std::unique_ptr<TtaskThread>> workers;
    {
        std::lock_guard wl(workersMutex_);
        for (auto& w : workers_)
            w->terminate();
    }
    gathering_.stop();
    wakeWorkers();
    {
        std::lock_guard wl(workersMutex_);
        workers.swap(workers_);
    }
    workers.clear();    // joins
    gathering_.close(); // joins the gatherer
    if (collector_.joinable())
        collector_.join();
}

// ---- Start ---------------------------------------------------------------------------

void TtaskMaster::start()
{
    if (startCalled_ || !task_)
        return;
    startCalled_ = true;
    std::string error;
    if (!writeLoadTimeChanges(*task_, &error) && !error.empty())
        report("无法写入任务文件 " + error);
    if (gathering_.hasScanner()) {
        LinkScanner::Setup s = scannerSetup(config_, taskConnection(config_, env_.settingsPath));
        s.resultsFile = files::joinPath(files::joinPath(env_.home, "Files"), task_->name + ".txt");
        try {
            files::makeDirs(files::dirName(s.resultsFile));
        } catch (const std::exception& e) {
            report(std::string("无法创建文件夹, 扫描结果写入主文件夹: ") + e.what());
            s.resultsFile = files::joinPath(env_.home, task_->name + ".txt");
        }
        gathering_.configureScanner(s);
    }
    if (!config_.ruleloop && config_.tasktypes != 1) {
        // Only pages that are one record each are remembered: the pages of a loop task are
        // listings, which a later run must read again for the records added to them.
        knownUrls_ = std::make_unique<KnownUrls>(KnownUrls::pathFor(env_.home, taskFile_));
        incremental_ = !config_.getType;
        if (incremental_)
            frontier_.leaveOutKnown(knownUrls_.get());
    }
    journal_ = owner_ ? owner_->journal() : nullptr;
    if (journal_ && config_.tasktypes != 1) {
        part_ = journal_->part(taskFile_);
        const std::string serialKey = "serial:" + std::to_string(part_);
        const std::string sharedRun = options_.frontier.empty() ? std::string()
                                                                : journal_->value("redis:" + std::to_string(part_));
        if (!sharedRun.empty() || journal_->hasAddresses(part_)) {
            // The serial numbers go on from where the run began, after the rows it holds.
            const std::string serial = journal_->value(serialKey);
            if (!serial.empty())
                delivery_.setNextSerial(std::atoi(serial.c_str()));
            if (sharedRun.empty())
                resumeFromJournal();
            else
                startShared(sharedRun);
            return;
        }
        journal_->setValue(serialKey, std::to_string(delivery_.nextSerial()));
    }
    try {
        if (config_.tasktypes != 1) // a script task starts nothing
            buildUrlList();
    } catch (const std::exception& e) {
        // Whatever was built stays; nothing more is started.
        report(std::string("无法生成采集网址: ") + e.what());
    }
}

void TtaskMaster::buildUrlList()
{
    UrlListResult r = taskAddresses(config_, env_, *internet_);
    for (const auto& note : r.notes)
        report(note);
    if (journal_ && r.ok && options_.frontier.empty()) {
        const bool listing = config_.tasktypes != 2 && !config_.directMode;
        journal_->addAddresses(part_, listing ? store::RunJournal::Kind::Listing : store::RunJournal::Kind::Work,
                               r.urls);
        journalCommit();
    }
    const bool none = frontier_.setStartAddresses(std::move(r.urls));
    if (!r.ok) {
        report("无法生成采集网址: " + task_->name + ": " + text::gbkToUtf8(r.error));
        return; // whatever was built stays; nothing is started
    }
    if (none)
        return; // nothing to fetch: the master stays idle and the frame says so
    if (!options_.frontier.empty()) {
        startShared({});
        return;
    }
    if (config_.tasktypes != 2) {
        startCollection();
        return;
    }
    frontier_.startListIsWork();
    if (config_.listuse)
        startWorkers();
}

void TtaskMaster::resumeFromJournal()
{
    using store::RunJournal;
    const bool gather = config_.tasktypes != 2 && !config_.directMode;
    std::vector<std::string> start, gathered, failed, listingLeft;
    std::unordered_set<std::string> passed;
    for (auto& a : journal_->addresses(part_)) {
        const bool waiting = a.state == RunJournal::State::Waiting || a.state == RunJournal::State::Leased;
        if (a.kind == RunJournal::Kind::Listing) {
            if (waiting)
                listingLeft.push_back(a.url);
            start.push_back(std::move(a.url));
            continue;
        }
        if (!waiting)
            passed.insert(a.url);
        if (a.state == RunJournal::State::Failed)
            failed.push_back(a.url);
        (gather ? gathered : start).push_back(std::move(a.url));
    }
    const std::size_t work = gather ? gathered.size() : start.size();
    report("继续上次未完成的运行: 已完成网址 " + std::to_string(passed.size()) + " 个, 剩余 " +
           std::to_string(work - std::min(work, passed.size())) + " 个" +
           (listingLeft.empty() ? "" : ", 待读列表页 " + std::to_string(listingLeft.size()) + " 个"));
    frontier_.resume(std::move(start), std::move(gathered), std::move(passed), failed);
    if (!gather) {
        frontier_.startListIsWork();
        if (config_.tasktypes != 2 || config_.listuse)
            startWorkers();
        return;
    }
    frontier_.estimateTotal(static_cast<int>(work));
    if (listingLeft.empty()) {
        frontier_.markComplete();
        startWorkers();
        return;
    }
    if (work > 0)
        startWorkers();
    {
        std::lock_guard wl(workersMutex_);
        started_ = true;
    }
    gathering_.start(config_, taskConnection(config_, env_.settingsPath, referer_), std::move(listingLeft));
}

WorkQueue& TtaskMaster::activeQueue()
{
    if (sharedQueue_)
        return *sharedQueue_;
    return queue_;
}

void TtaskMaster::startShared(std::string runId)
{
    auto address = frontier::parseRedisAddress(options_.frontier);
    if (!address) {
        report("共享队列地址无效: " + address.failure().reason);
        return;
    }
    frontier::ConnectionOptions connection;
    // A stopped or closing master does not wait out a lost server's retries.
    connection.stopping = [this] { return collectorStop_.load(); };
    redis_ = std::make_unique<frontier::RedisFrontier>(*address, "tarvimo", connection);
    const std::string part = std::to_string(part_);
    if (runId.empty()) {
        frontier::RunSeed seed;
        seed.name = task_->name;
        if (!files::tryReadAll(taskFile_, seed.taskBytes)) {
            report("无法读取任务文件 " + text::gbkToUtf8(taskFile_));
            return;
        }
        seed.leaseMs = options_.leaseSeconds > 0 ? options_.leaseSeconds * 1000LL : frontier::kDefaultLeaseMs;
        seed.fields["file"] = files::baseName(taskFile_);
        // A gather task's start list is its listing pages: the workers gather their links.
        const bool listing = config_.tasktypes != 2 && !config_.directMode;
        for (auto& url : frontier_.startAddresses())
            seed.items.emplace_back(listing ? frontier::ItemKind::Listing : frontier::ItemKind::Detail, std::move(url));
        auto seeded = redis_->seed(seed);
        if (!seeded) {
            report("无法把任务放入共享队列: " + seeded.failure().reason);
            return;
        }
        runId = *seeded;
        if (journal_) {
            journal_->setValue("redis:" + part, runId);
            journal_->setValue("stream:" + part, "0");
            journalCommit();
        }
        report("任务已放入共享队列 " + options_.frontier + ", 运行编号 " + runId);
    } else {
        report("继续收集共享队列中的运行 " + runId);
    }
    std::string after = journal_ ? journal_->value("stream:" + part) : std::string();
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    sharedQueue_ = std::make_unique<SharedQueue>(
        *redis_, runId, std::string(host) + ":" + std::to_string(::getpid()),
        gatherSetupOf(config_, {}, taskConnection(config_, env_.settingsPath, referer_)),
        SharedQueue::Hooks{[this](const std::string& line) { report(line); }, {}, [this] { workerEnded(); }});
    {
        std::lock_guard wl(workersMutex_);
        started_ = true;
    }
    collecting_.store(true);
    collector_ = std::thread([this, after = after.empty() ? std::string("0") : after] { collect(after); });
    if (options_.work)
        startWorkers();
}

void TtaskMaster::collect(std::string after)
{
    const std::string runId = sharedQueue_->runId();
    bool troubled = false;
    auto post = [this](std::vector<frontier::StreamEntry>& entries) {
        for (auto& e : entries)
            calls_.post([this, e = std::move(e)]() mutable { deliverShared(std::move(e)); });
    };
    while (!collectorStop_.load()) {
        auto entries = redis_->read(runId, after, std::chrono::milliseconds(500), 256);
        if (!entries) {
            if (!troubled)
                report("共享队列无法读取: " + entries.failure().reason);
            troubled = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        troubled = false;
        if (!entries->empty()) {
            after = entries->back().id;
            post(*entries);
        }
        auto p = redis_->progress(runId);
        if (!p)
            continue;
        sharedTotal_.store(static_cast<int>(p->seen));
        sharedDone_.store(static_cast<int>(p->done));
        if (p->pending > 0 || !entries->empty())
            continue;
        // Nothing is pending: every page's entry is in the stream; what is left of it is read
        // and the run's end follows it to the main thread.
        auto rest = redis_->read(runId, after, std::chrono::milliseconds(0), 0);
        if (!rest)
            continue;
        post(*rest);
        calls_.post([this] { collectorDone(); });
        break;
    }
    collecting_.store(false);
}

void TtaskMaster::deliverShared(frontier::StreamEntry entry)
{
    if (finished_.load() || stopRequested_.load())
        return; // the stream position stays where it was: a continued run reads on from there
    const std::string key = "stream:" + std::to_string(part_);
    if (entry.failed) {
        frontier_.pageFailed(entry.url);
        if (owner_)
            owner_->pageFailed(entry.url, *entry.failed);
    }
    deliverPage(std::move(entry.rows), entry.url, [&](const std::vector<Row>& rows, const SinkPositions& sinks) {
        journal_->rowsDelivered(part_, rows, key, entry.id, sinks);
    });
}

void TtaskMaster::collectorDone()
{
    if (finished_.load() || stopRequested_.load())
        return;
    streamEnded_ = true;
    endPart();
}

void TtaskMaster::startCollection()
{
    if (config_.directMode) {
        frontier_.startListIsWork();
        startWorkers();
    } else if (frontier_.startCount() > 0) {
        startGathering();
    }
}

void TtaskMaster::journalCommit()
{
    if (!journal_)
        return;
    if (auto done = journal_->commit(); !done && !journalFailed_) {
        journalFailed_ = true;
        report(done.failure().reason);
    }
}

void TtaskMaster::journalAddresses(std::vector<std::string> urls)
{
    if (!journal_ || urls.empty())
        return;
    calls_.post([this, urls = std::move(urls)] {
        journal_->addAddresses(part_, store::RunJournal::Kind::Work, urls);
        journalCommit();
    });
}

void TtaskMaster::journalListing(const std::string& page, const std::vector<std::string>& links, bool failed,
                                 const std::string& reason)
{
    if (!journal_)
        return;
    // Posted ahead of the rows of these links, so the journal lists them in the order
    // they were gathered.
    calls_.post([this, page, links, failed, reason] {
        journal_->addAddresses(part_, store::RunJournal::Kind::Work, links);
        journal_->setState(part_, store::RunJournal::Kind::Listing, page,
                           failed ? store::RunJournal::State::Failed : store::RunJournal::State::Done, reason);
        journalCommit();
    });
}

void TtaskMaster::closeKnownUrls(bool say)
{
    if (!knownUrls_ || knownClosed_)
        return;
    knownClosed_ = true;
    if (say && incremental_)
        report("增量采集: 跳过已采集的网址 " + std::to_string(frontier_.leftOutCount()) + " 个");
    std::string why;
    if (!knownUrls_->compact(why) && say)
        report("无法保存已采集的网址: " + why);
}

void TtaskMaster::startWorkers()
{
    try {
        std::lock_guard wl(workersMutex_);
        if (status_.load() == RunStatus::Ended || finished_.load() || stopRequested_.load())
            return;
        started_ = true;
        if (!workers_.empty()) {
            for (auto& w : workers_)
                w->stopFlag.store(false);
        } else {
            const int n = fetcherCount(config_, options_.threads, env_.settingsPath);
            for (int i = 0; i < n; ++i) {
                liveWorkers_.fetch_add(1);
                try {
                    workers_.push_back(std::make_unique<TtaskThread>(
                        activeQueue(), FetcherSetup{task_, &env_, &shared_, referer_}, i));
                } catch (...) {
                    liveWorkers_.fetch_sub(1); // never started, so it never ends
                    throw;
                }
            }
        }
    } catch (const std::exception& e) {
        // A worker that could not be made leaves the others running.
        report(std::string("无法启动采集线程: ") + e.what());
    }
    wakeWorkers();
}

void TtaskMaster::startGathering()
{
    {
        // Gathering is under way: the run waits for its end.
        std::lock_guard wl(workersMutex_);
        started_ = true;
    }
    gathering_.start(config_, taskConnection(config_, env_.settingsPath, referer_), frontier_.startAddresses());
}

// ---- Gathered addresses -----------------------------------------------------------------

void TtaskMaster::addGatheredUrls(std::vector<std::string>& links)
{
    frontier_.addGathered(links);
    startWorkers();
}

void TtaskMaster::addDetailAddresses(std::vector<std::string>& links)
{
    frontier_.addDetailAddresses(links);
    startWorkers();
}

void TtaskMaster::gatheringDone()
{
    frontier_.markComplete();
    // When no listing page gave a link no worker exists yet; one is started so the run
    // still reaches its end.
    bool none;
    {
        std::lock_guard wl(workersMutex_);
        none = workers_.empty();
    }
    if (none)
        startWorkers();
}

// ---- Worker side ----------------------------------------------------------------------

void TtaskMaster::pageFailed(const std::string& address, const std::string& reason, bool listing)
{
    frontier_.pageFailed(address);
    callOnMain([&] {
        if (journal_ && !listing) {
            journal_->setState(part_, store::RunJournal::Kind::Work, address, store::RunJournal::State::Failed, reason);
            journalCommit();
        }
        if (owner_)
            owner_->pageFailed(address, reason);
    });
}

void TtaskMaster::report(const std::string& line)
{
    callOnMain([&] {
        if (owner_)
            owner_->addMessage(line);
    });
}

void TtaskMaster::handOverRows(std::vector<Row> rows, const std::string& address)
{
    // The fetcher goes on with its next page while the main thread appends these rows.
    // They still reach the grid one at a time, in the order the fetchers handed them over,
    // and before the end of the fetcher that handed them over, which waits for the main
    // thread behind them.
    calls_.post([this, rows = std::move(rows), address]() mutable {
        deliverPage(std::move(rows), address, [&](const std::vector<Row>& delivered, const SinkPositions& sinks) {
            journal_->pageDone(part_, address, delivered, sinks);
        });
    });
}

void TtaskMaster::deliverPage(std::vector<Row> rows, const std::string& address, const JournalWrite& record)
{
    try {
        RowDelivery::Delivered delivered;
        const int appended = delivery_.deliver(
            std::move(rows), [this] { return finished_.load() || stopRequested_.load(); },
            journal_ ? &delivered : nullptr);
        // A page a stop cut short is not done: the next run fetches it again, and the rows
        // it gave before the stop come back with it.
        if (journal_ && !delivered.cut) {
            record(delivered.rows, delivery_.sinkPositions());
            journalCommit();
        }
        if (appended > 0)
            rememberDelivered(address);
    } catch (const std::exception&) {
        // Nobody waits for a posted call: the page is reported as one that failed.
        frontier_.pageFailed(address);
        if (owner_)
            owner_->pageFailed(address, "the page could not be read");
    }
}

void TtaskMaster::rememberDelivered(const std::string& address)
{
    if (!knownUrls_ || knownClosed_)
        return;
    // Remembered as soon as its rows are in, so neither a stop nor a crash forgets it.
    std::string why;
    if (!knownUrls_->remember(address, why) && !knownWriteFailed_) {
        knownWriteFailed_ = true;
        report("无法保存已采集的网址: " + why);
    }
}

void TtaskMaster::workerFinished()
{
    callOnMain([this] { lastWorkerFinished(); });
}

void TtaskMaster::workerEnded() { liveWorkers_.fetch_sub(1); }

// ---- Main thread --------------------------------------------------------------------

int TtaskMaster::deliverRows(std::vector<Row> rows)
{
    return delivery_.deliver(std::move(rows), [this] { return finished_.load() || stopRequested_.load(); });
}

void TtaskMaster::lastWorkerFinished()
{
    // The master's part of the run ends with its last worker, so no worker is still
    // delivering rows when the owner closes the run. A shared run ends with its stream.
    if (sharedQueue_)
        return;
    std::size_t count;
    {
        std::lock_guard wl(workersMutex_);
        count = workers_.size();
    }
    if (++workersFinished_ < count || finished_.load())
        return;
    endPart();
}

void TtaskMaster::endPart()
{
    finished_.store(true);
    status_.store(RunStatus::Ended);
    // A timed continuation, not a wait: the main thread goes on, and a master freed in
    // the meantime takes its timer with it.
    if (finishDelayMs_ > 0)
        QTimer::singleShot(finishDelayMs_, this, [this] { reportEnd(); });
    else
        reportEnd();
}

void TtaskMaster::reportEnd()
{
    // The shared run is over: its keys go, and the workers elsewhere find no more work.
    if (redis_ && streamEnded_)
        if (auto gone = redis_->finish(sharedQueue_->runId()); !gone)
            report("共享队列中的运行无法删除: " + gone.failure().reason);
    // The numbering is kept first: the owner may free this master when it hears the end.
    keepNumbering();
    closeKnownUrls(true);
    if (owner_)
        owner_->mastersReport();
}

void TtaskMaster::keepNumbering()
{
    // The numbering is kept through the store that matches the file, so an encrypted
    // task stays an encrypted task.
    if (!config_.autoSaveNo)
        return;
    const int n = owner_ ? owner_->lastSerialNumber() : 0;
    // A task deleted from the library while it ran stays deleted: writing the number
    // would make the file again.
    std::error_code ec;
    if (!std::filesystem::exists(taskFile_, ec)) {
        report("任务文件已删除, 下一个序号 " + std::to_string(n + 1) + " 不再保存");
        return;
    }
    try {
        store::TEncryptInifile ini(taskFile_);
        store::writeInt(ini, store::task::NowNO, n + 1);
        ini.UpdateFile();
        delivery_.setNextSerial(n + 1);
    } catch (const std::exception& e) {
        report("无法保存下一个序号 " + std::to_string(n + 1) + ": " + e.what());
    }
}

void TtaskMaster::controlRun(RunCommand command)
{
    std::lock_guard wl(workersMutex_);
    switch (command) {
    case RunCommand::Pause:
        for (auto& w : workers_)
            w->pauseFlag.store(true);
        break;
    case RunCommand::Resume:
        for (auto& w : workers_)
            w->pauseFlag.store(false);
        break;
    case RunCommand::Stop:
        stopRequested_.store(true);
        // The shared run stays in Redis for workers elsewhere and for a continued run here;
        // a page in the middle goes back to the queue when its lease ends.
        collectorStop_.store(true);
        if (sharedQueue_)
            sharedQueue_->abandon();
        gathering_.stop();
        frontier_.markComplete();
        for (auto& w : workers_) {
            w->stopFlag.store(true);
            w->pauseFlag.store(false);
            w->cancelTransfer();
        }
        // No row is delivered after a stop: the memory is complete and is tidied now.
        closeKnownUrls(true);
        break;
    default:
        return;
    }
    wakeWorkers();
}

void TtaskMaster::showDownloadStatus(const std::string& text)
{
    callOnMain([&] {
        if (owner_ && owner_->messageCount() < 2)
            owner_->addMessage(text);
    });
}

// ---- Queries ----------------------------------------------------------------------------

std::vector<std::string> TtaskMaster::urlList() const { return frontier_.startAddresses(); }
std::vector<std::string> TtaskMaster::gatheredUrls() const { return frontier_.gathered(); }
std::vector<std::string> TtaskMaster::failedUrls() const { return frontier_.failed(); }
int TtaskMaster::failedCount() const { return frontier_.failedCount(); }
int TtaskMaster::pagesTaken() const { return sharedQueue_ ? sharedDone_.load() : frontier_.taken(); }

std::size_t TtaskMaster::workerCount() const
{
    std::lock_guard wl(workersMutex_);
    return workers_.size();
}

int TtaskMaster::liveWorkers() const { return liveWorkers_.load(); }

bool TtaskMaster::idle() const
{
    std::lock_guard wl(workersMutex_);
    return !started_;
}

bool TtaskMaster::waitForThreads(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Rows handed over before a fetcher ended are delivered before its end counts.
        if (liveWorkers_.load() == 0 && !gathering_.running() && !collecting_.load() && calls_.idle())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

} // namespace tarvimo::engine
