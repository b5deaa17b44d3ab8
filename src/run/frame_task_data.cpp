#include "run/frame_task_data.h"

#include "run/crawler_scanner.h"

#include "base/files.h"
#include "base/home.h"
#include "base/text.h"
#include "engine/contact_rows.h"
#include "store/delimited.h"
#include "store/encrypt_inifile.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/task_paths.h"
#include "store/task_schema.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <set>

namespace tarvimo::run {

namespace {

const char* kStarting = "正在启动任务,请稍候...";

// "X.tak" -> "X" + suffix; empty when the file is no ".tak" file, so a task never
// becomes its own sibling.
std::string siblingOf(const std::string& taskFile, const std::string& suffix)
{
    if (!text::endsWithNoCase(taskFile, ".tak"))
        return {};
    return taskFile.substr(0, taskFile.size() - 4) + suffix;
}

// A path named in a task's list of additional tasks, as a file-system path.
std::string additionalTaskPath(const std::string& value, const std::string& taskFile, const engine::Environment& env)
{
    if (home::isLocalPath(value))
        return env.nativePath(value);
    return files::joinPath(files::dirName(taskFile), text::gbkToUtf8(value));
}

// The site a companion task collects from, as its message lines name it: the host of its
// start address, else its file name.
std::string siteOf(const std::string& taskFile, const engine::TaskPtr& task)
{
    std::string_view u = task ? text::trimView(task->config.urlbegin) : std::string_view();
    if (const auto scheme = u.find("://"); scheme != std::string_view::npos) {
        u.remove_prefix(scheme + 3);
        u = u.substr(0, u.find_first_of("/?#"));
        if (const auto at = u.rfind('@'); at != std::string_view::npos)
            u.remove_prefix(at + 1);
        u = u.substr(0, u.find(':'));
    } else {
        u = {};
    }
    return u.empty() ? files::baseName(taskFile) : text::gbkToUtf8(u);
}

} // namespace

class TFrameTaskData::CompanionOwner final : public engine::MasterOwner {
public:
    CompanionOwner(TFrameTaskData& frame, std::string site) : frame_(frame), site_(std::move(site)) {}
    const std::string& site() const { return site_; }

    void addMessage(const std::string& line) override { frame_.addMessage("[" + site_ + "] " + line); }
    void appendRow(const std::vector<std::string>& fields) override { frame_.appendRow(fields); }
    int gridRowCount() const override { return frame_.gridRowCount(); }
    bool columnHolds(int column, const std::string& value) const override { return frame_.columnHolds(column, value); }
    int lastSerialNumber() const override { return frame_.lastSerialNumber(); }
    int messageCount() const override { return frame_.messageCount(); }
    void setContactTask(bool on) override { frame_.setContactTask(on); }
    void mastersReport() override { frame_.mastersReport(); }
    void pageFailed(const std::string& address, const std::string& reason) override
    {
        frame_.pageFailed(address, reason);
    }
    int expectedRows() const override { return frame_.expectedRows(); }
    void setProgressEstimate(int percent) override { frame_.setProgressEstimate(percent); }
    bool restarted() const override { return frame_.restarted(); }
    int runCounter() const override { return frame_.runCounter(); }
    engine::RunOptions runOptions() const override { return frame_.runOptions(); }
    store::RunJournal* journal() override { return frame_.journal(); }

private:
    TFrameTaskData& frame_;
    std::string site_;
};

std::string elapsedText(int seconds)
{
    if (seconds < 0)
        seconds = 0;
    const int h = seconds / 3600, m = seconds % 3600 / 60, s = seconds % 60;
    std::string out;
    if (h > 0)
        out += std::to_string(h) + "时";
    if (m > 0)
        out += std::to_string(m) + "分";
    if (s > 0)
        out += std::to_string(s) + "秒";
    return out;
}

TFrameTaskData::TFrameTaskData(UserMessages& messages, engine::Environment env, QObject* parent)
    : QObject(parent), boxes_(messages), env_(std::move(env)), grid_(this)
{
    timermain_.setInterval(1000);
    timer1_.setInterval(5000);
    timer3_.setInterval(60000);
    timer4_.setInterval(3000);
    connect(&timermain_, &QTimer::timeout, this, &TFrameTaskData::timermainTick);
    connect(&timer3_, &QTimer::timeout, this, &TFrameTaskData::timer3Tick);
    connect(&timer4_, &QTimer::timeout, this, &TFrameTaskData::timer4Tick);
    // HSSecond: the frame's own crawler. Nothing in a run starts it; closing the tab waits
    // for it when something has.
    crawler_ = std::make_unique<CrawlerScanner>(env_.home, boxes_);
    // Timer1 does nothing when it fires: it is the running indicator. The timers start
    // with the run.
}

TFrameTaskData::~TFrameTaskData()
{
    try {
        if (crawler_ && crawler_->running())
            crawler_->stop();
    } catch (const std::exception& e) {
        // Nobody is left to be told: the tab is closing.
        logLine(std::string("无法停止链接扫描: ") + e.what());
    }
    dropMasters();
}

void TFrameTaskData::dropMasters()
{
    // The creator first: it may still hand over tasks for the masters about to go.
    creation_.reset();
    creating_ = false;
    // Every master is told to stop first, so their workers wind down together; freeing a
    // master joins its threads.
    for (auto& [name, m] : masters_)
        m->controlRun(engine::RunCommand::Stop);
    masters_.clear();
    owners_.clear();
}

std::string TFrameTaskData::taskName() const
{
    std::string name = files::baseName(taskFile_);
    if (text::endsWithNoCase(name, ".tak"))
        name.resize(name.size() - 4);
    return name;
}

// ---- Start ------------------------------------------------------------------------------

bool TFrameTaskData::startRun(const std::string& taskFile, bool createOthers, const std::string& className)
{
    taskFile_ = taskFile;
    className_ = className;
    contactTask_ = false;
    grid_.setMarkMobiles(false);
    const std::string path = text::replaceAll(taskFile_, "\\\\", "\\");
    // The task is read once for the whole run; an unreadable task keeps the defaults, its
    // master stays idle and says so below.
    engine::TaskLoad load = engine::loadTask(path);
    loadError_ = load.error;
    engine::TaskPtr task = std::move(load.task);
    const int taktype = task ? task->config.taktype : 0;
    const std::vector<std::string> additional = task ? store::splitDelimited(task->additionalTasks, ',')
                                                     : std::vector<std::string>{};
    finished_ = false;
    stopped_ = false;
    endAnnounced_ = false;
    reportWaiting_ = false;
    starting_ = true;
    if (messages_.empty())
        addMessage(kStarting);
    openJournal(path);

    enterMaster(files::baseName(path), path, std::move(task));
    setHeader(taktype);
    resumeRows();
    if (createOthers) {
        if (taskCreator_) {
            creating_ = true;
            creation_ = taskCreator_(*this, store::taskNameOf(path), keyword_);
            if (!creation_)
                creating_ = false;
        }
    } else {
        createMasters(taktype, path, additional);
    }

    active_ = true;
    status_ = engine::RunStatus::Running;
    setStatusLine(kStarting);
    timermain_.start();
    timer1_.start();
    timer3_.start();
    // Every master of the run exists before the first one starts, so an early end of one
    // is weighed against all of them.
    for (auto& [name, m] : masters_)
        m->start();
    starting_ = false;
    emit runStarted();

    bool running = false;
    for (const auto& [name, m] : masters_)
        running = running || masterRunning(*m);
    if (!running && !createOthers && !reportWaiting_) {
        const auto& first = *masters_.front().second;
        addMessage(first.loaded() ? "任务没有可采集的网址" : "无法读取任务文件 " + text::gbkToUtf8(path));
    }
    if (reportWaiting_ || (!running && !createOthers))
        mastersReport();
    return true;
}

std::uint64_t TFrameTaskData::sharedRoundTrips() const
{
    std::uint64_t n = 0;
    for (const auto& [name, m] : masters_)
        n += m->sharedRoundTrips();
    return n;
}

void TFrameTaskData::openJournal(const std::string& taskFile)
{
    journal_.reset();
    resumed_ = false;
    if (!options_.journal)
        return;
    resumed_ = options_.resume && store::RunJournal::unfinished(env_.home, taskFile);
    auto journal = store::RunJournal::open(store::RunJournal::pathFor(env_.home, taskFile), !resumed_);
    if (!journal) {
        resumed_ = false;
        addMessage(journal.failure().reason + "; 本次运行无法在中断后继续");
        return;
    }
    journal_ = std::move(*journal);
}

void TFrameTaskData::resumeRows()
{
    if (!resumed_ || !journal_)
        return;
    // The rows come back as the grid took them, serial numbers and all; the masters go on
    // numbering after them.
    const auto rows = journal_->rows();
    for (const auto& row : rows)
        appendRow(row);
    dataRowCount_ = grid_.dataRowCount();
    elapsedSeconds_ = std::atoi(journal_->value("elapsed").c_str());
    addMessage("继续上次未完成的运行: 已有数据 " + std::to_string(rows.size()) + " 行");
}

void TFrameTaskData::setHeader(int taktype)
{
    const auto& first = *masters_.front().second;
    if (first.loaded() && first.siteCode() == engine::kNoSite) {
        // A task of no directory site: its rows are its rules' fields.
        const auto& titles = first.plainLayout().titles;
        grid_.setTitles(titles, static_cast<int>(titles.size()));
        return;
    }
    // The columns' pixel widths are the view's (run/ui/grid_view_state.h).
    if (taktype == 0 && text::trimView(grid_.title(0)).empty())
        grid_.setTitles({text::utf8ToGbk("序号"), text::utf8ToGbk("公司名称"), text::utf8ToGbk("联系人"),
                         text::utf8ToGbk("手机号"), text::utf8ToGbk("地址"), text::utf8ToGbk("邮箱"),
                         text::utf8ToGbk("采集时间")},
                        7);
    else if (taktype == 1)
        grid_.setTitles({text::utf8ToGbk("序号"), text::utf8ToGbk("标题"), text::utf8ToGbk("手机号"),
                         text::utf8ToGbk("邮件"), text::utf8ToGbk("采集时间")},
                        6);
}

void TFrameTaskData::createMasters(int taktype, const std::string& path, const std::vector<std::string>& additional)
{
    // A file named twice (or the task itself named again) runs once: each master holds its
    // own workers and connections, and a list that repeats itself must not multiply them.
    std::set<std::string> seen{files::identity(path)};
    int repeated = 0;
    auto enterOnce = [&](const std::string& name, const std::string& file) {
        if (seen.insert(files::identity(file)).second)
            enterMaster(name, file);
        else
            ++repeated;
    };
    if (taktype == 0) {
        for (const auto& value : additional) {
            if (text::trimView(value).empty())
                continue;
            const std::string file = additionalTaskPath(std::string(text::trimView(value)), path, env_);
            if (files::exists(file))
                enterOnce(files::baseName(file), file);
            else
                companionFailed(file, "cannot read " + file);
        }
        if (const std::string dll = siblingOf(path, ".dll"); !dll.empty() && files::exists(dll))
            enterOnce("0", dll);
        for (int i = 1; i <= store::kLastSibling; ++i)
            if (const std::string f = siblingOf(path, std::to_string(i) + ".dll"); !f.empty() && files::exists(f))
                enterOnce(std::to_string(i), f);
    } else if (taktype == 1) {
        for (int i = 1; i <= store::kLastSibling; ++i)
            if (const std::string f = siblingOf(path, std::to_string(i) + ".dtp"); !f.empty() && files::exists(f))
                enterOnce(std::to_string(i), f);
    }
    if (repeated > 0)
        addMessage("附加任务重复 " + std::to_string(repeated) + " 次, 每个任务文件只采集一次");
}

void TFrameTaskData::companionFailed(const std::string& taskFile, const std::string& why)
{
    addMessage("附加任务无法读取 " + files::baseName(taskFile) + " (" + why + ")");
}

void TFrameTaskData::enterMaster(const std::string& name, const std::string& taskFile, engine::TaskPtr task)
{
    if (!task && !masters_.empty()) {
        // The run's own task reports its failure itself (startRun); a companion's would
        // otherwise only show as a master that never starts.
        engine::TaskLoad load = engine::loadTask(taskFile);
        if (!load.task)
            companionFailed(taskFile, load.error);
        task = std::move(load.task);
    }
    if (task && !task->adjustments.empty()) {
        std::string line = "任务 " + files::baseName(taskFile) + " 的设置超出范围, 已调整:";
        for (std::size_t i = 0; i < task->adjustments.size(); ++i)
            line += (i ? ", " : " ") + task->adjustments[i];
        addMessage(line);
    }
    // A task that gathers its detail addresses with the link-scanning crawler gets one of
    // its own.
    std::unique_ptr<engine::LinkScanner> scanner;
    if (task && task->config.urlScan) {
        auto crawler = std::make_unique<CrawlerScanner>(env_.home, boxes_);
        // The engine's page limit holds for the crawler's downloads too.
        crawler->scan().setMaxPageBytes(store::settings::readFetcherSettings(env_.settingsPath).maxBodyBytes);
        scanner = std::move(crawler);
    }
    // A companion's lines name its site: a dozen masters may write into one list.
    std::unique_ptr<CompanionOwner> owner;
    if (!masters_.empty())
        owner = std::make_unique<CompanionOwner>(*this, siteOf(taskFile, task));
    engine::MasterOwner* ownerOfMaster = owner ? static_cast<engine::MasterOwner*>(owner.get()) : this;
    auto master = std::make_unique<engine::TtaskMaster>(taskFile, std::move(task), env_, ownerOfMaster,
                                                        std::move(scanner));
    master->setFinishDelayMs(masterFinishDelayMs_);
    for (engine::RowSink* sink : sinks_)
        master->addSink(sink);
    owners_.push_back(std::move(owner));
    masters_.emplace_back(name, std::move(master));
}

void TFrameTaskData::addMaster(const std::string& taskFile)
{
    if (finished_) {
        // A stopped run is not started again behind the user's back; the next run of the
        // task finds the file beside it.
        addMessage("任务已停止, 未加入: " + text::gbkToUtf8(files::baseName(taskFile)));
        return;
    }
    enterMaster(std::to_string(masters_.size()), taskFile);
    auto& master = *masters_.back().second;
    master.start();
    if (status_ == engine::RunStatus::Paused)
        master.controlRun(engine::RunCommand::Pause);
    // A master that had nothing to do never reports; its end is weighed now.
    if (!masterRunning(master))
        mastersReport();
}

void TFrameTaskData::creationEnded(int expectedRows)
{
    expectedRows_ = expectedRows;
    if (!creating_)
        return;
    creating_ = false;
    if (finished_)
        return;
    bool running = false;
    for (const auto& [name, m] : masters_)
        running = running || masterRunning(*m);
    if (!running)
        mastersReport();
}

bool TFrameTaskData::masterRunning(const engine::TtaskMaster& m) const
{
    // A master that started nothing (or could not load its task) never reports an end.
    return !m.finished() && !m.idle();
}

// ---- Control ----------------------------------------------------------------------------

void TFrameTaskData::controlRun(engine::RunCommand command)
{
    using engine::RunCommand;
    for (auto& [name, m] : masters_)
        m->controlRun(command);
    if (status_ == engine::RunStatus::Ended)
        return;
    switch (command) {
    case RunCommand::Pause:
        status_ = engine::RunStatus::Paused;
        timermain_.stop();
        timer1_.stop();
        break;
    case RunCommand::Resume:
        timermain_.start();
        timer1_.start();
        status_ = engine::RunStatus::Running;
        break;
    case RunCommand::Stop:
        stopped_ = true;
        endRun();
        break;
    }
}

void TFrameTaskData::mastersReport()
{
    if (starting_) {
        reportWaiting_ = true; // answered once every master of the run exists
        return;
    }
    bool any = false;
    for (std::size_t i = 0; i < masters_.size(); ++i)
        if (masterRunning(*masters_[i].second)) {
            addMessage("over 返回" + std::to_string(i) + (owners_[i] ? " [" + owners_[i]->site() + "]" : ""));
            any = true;
        }
    addMessage(std::string(28, '-'));
    // Tasks still being made join this run: it ends after the last of them.
    if (!any && !creating_) {
        if (const int failed = failedPages(); failed > 0)
            addMessage("失败页面 " + std::to_string(failed) + " 个");
        addMessage("over ");
        progressEstimate_ = 100;
        endRun();
        emit countersChanged();
    }
}

void TFrameTaskData::endRun()
{
    finished_ = true;
    status_ = engine::RunStatus::Ended;
    active_ = false;
    timer1_.stop();
    if (journal_) {
        // A run that ended by itself has nothing to continue; a stopped one keeps its
        // journal for the next start.
        if (!stopped_ || completeStop_) {
            journal_->finish();
        } else {
            journal_->setValue("elapsed", std::to_string(elapsedSeconds_));
            if (auto kept = journal_->commit(); !kept)
                addMessage(kept.failure().reason);
        }
        journal_->unlock();
    }
    if (!endAnnounced_) {
        endAnnounced_ = true;
        emit runEnded();
    }
}

void TFrameTaskData::restartRun()
{
    timer4_.start();
    // A run-number rule of the task sets the counter on the first run; a restart
    // continues from where that left it.
    if (!masters_.empty())
        runNumber_ = masters_.front().second->runCounter();
    ++runNumber_;
    restarted_ = true;
    // A restart is a new run, whatever the first one continued.
    options_.resume = false;
    completeStop_ = false;
    status_ = engine::RunStatus::Running;
    finished_ = false;
    try {
        dropMasters();
    } catch (const std::exception&) {
        boxes_.information("FS异常");
    }
    grid_.resetToTitles();
    elapsedSeconds_ = 0;
    progressEstimate_ = 0;
    dataRowCount_ = 0;
    messages_.clear();
    lastFailure_.clear();
    addMessage(kStarting);
    emit countersChanged();
    try {
        startRun(taskFile_, false, className_);
    } catch (const std::exception&) {
        boxes_.information("创建规则异常");
    }
}

bool TFrameTaskData::requestClose()
{
    if (status_ != engine::RunStatus::Ended) {
        boxes_.warning("请先停止该任务再关闭");
        return false;
    }
    if (crawler_ && crawler_->running()) {
        boxes_.warning("正在停止任务中，请梢侯关闭");
        crawler_->stop();
        return false;
    }
    return true;
}

// ---- Timers -----------------------------------------------------------------------------

void TFrameTaskData::timermainTick()
{
    if (!finished_)
        ++elapsedSeconds_;
    // The time a continued run shows counts the earlier part too.
    if (journal_ && !finished_ && elapsedSeconds_ % 5 == 0) {
        journal_->setValue("elapsed", std::to_string(elapsedSeconds_));
        (void)journal_->commit(); // a failing journal is said by the masters' writes
    }
    dataRowCount_ = grid_.dataRowCount();
    emit countersChanged();
}

void TFrameTaskData::timer3Tick()
{
    if (progressEstimate_ > 100)
        progressEstimate_ = 100;
}

void TFrameTaskData::timer4Tick()
{
    if (progressEstimate_ < 100 || finished_)
        return;
    timer4_.stop();
    // A timed continuation: the frame may be closed and freed before it is due, and then
    // the timer goes with it.
    QTimer::singleShot(timer4WaitMs_, this, [this] {
        completeStop_ = true;
        finished_ = true;
        controlRun(engine::RunCommand::Stop);
    });
}

// ---- MasterOwner ------------------------------------------------------------------------

void TFrameTaskData::appendRow(const std::vector<std::string>& fields)
{
    try {
        grid_.appendRow(fields);
    } catch (const std::exception& e) {
        // A row the grid cannot take is lost alone and said; the run goes on.
        addMessage(std::string("无法加入结果表格的一行: ") + e.what());
    }
}

void TFrameTaskData::addMessage(const std::string& line)
{
    messages_.push_back(line);
    emit messageAdded(static_cast<int>(messages_.size()) - 1);
}

void TFrameTaskData::pageFailed(const std::string& address, const std::string& reason)
{
    addMessage("页面失败 " + text::gbkToUtf8(address) + " (" + reason + ")");
    // The reason first: a long address would push it out of the status strip.
    lastFailure_ = "失败: " + reason + " (" + text::gbkToUtf8(address) + ")";
    emit pageFailureReported();
    emit countersChanged();
}

void TFrameTaskData::setStatusLine(const std::string& text)
{
    if (messages_.empty()) {
        addMessage(text);
        return;
    }
    messages_[0] = text;
    emit messageAdded(0);
}

void TFrameTaskData::setContactTask(bool on)
{
    contactTask_ = on;
    grid_.setMarkMobiles(on);
}

void TFrameTaskData::setProgressEstimate(int percent) { progressEstimate_ = std::clamp(percent, 0, 65535); }

engine::TaskPtr TFrameTaskData::task() const
{
    // The run's own task file has the first master.
    return masters_.empty() ? nullptr : masters_.front().second->task();
}

TFrameTaskData::PageCounts TFrameTaskData::pageCounts() const
{
    PageCounts c;
    for (const auto& [name, m] : masters_) {
        const int total = std::max(m->urlTotal(), 0);
        c.taken += std::min(m->pagesTaken(), total);
        c.total += total;
    }
    return c;
}

int TFrameTaskData::progressPercent() const
{
    if (progressEstimate_ > 0 || masters_.empty())
        return std::min(progressEstimate_, 100);
    const PageCounts c = pageCounts();
    // Taking the last page is not the end: the run itself says when it is done.
    return c.total > 0 ? static_cast<int>(std::min<long long>(c.taken * 100 / c.total, 99)) : 0;
}

int TFrameTaskData::failedPages() const
{
    int failed = 0;
    for (const auto& [name, m] : masters_)
        failed += m->failedCount();
    return failed;
}

std::string TFrameTaskData::typeText() const
{
    return masters_.empty() ? std::string() : taskTypeText(masters_.front().second->taktype());
}

std::string taskTypeText(int taktype)
{
    switch (taktype) {
    case 0:
        return "[企业名录]";
    case 1:
        return "[手机号]";
    default:
        return "搜索";
    }
}

bool TFrameTaskData::waitForThreads(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (auto& [name, m] : masters_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (!m->waitForThreads(static_cast<int>(std::max<long long>(left.count(), 0))))
            return false;
    }
    return true;
}

} // namespace tarvimo::run
