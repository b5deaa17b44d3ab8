/*
 * Runs the creation of companion tasks on a worker thread that starts at construction: for each
 * catalogue row it fetches the site's template, counts the keyword's result pages and writes the
 * start address into the stored file. The frame learns each outcome only through queued calls:
 * addMaster for a made file, addMessage for a skipped site, then creationEnded with the summed
 * counts. The stop flag, the condition variable and cancel on the counter and the fetcher let the
 * destructor end a pause or a request in flight before it joins.
 */
#include "directory/task_creator.h"

#include "base/text.h"

#include <QMetaObject>

#include <climits>
#include <exception>

namespace tarvimo::directory {
namespace {

// Used by creator() and the short constructor; the counter and the fetcher both get it.
constexpr long kDefaultTimeoutMs = 10000;

// The pause after each row, in creation order; the site of D4 gets a longer one.
int pauseAfter(const CatalogueRow& row, bool last)
{
    // Nothing follows the last row, so there is no wait before creationEnded.
    if (last)
        return 0;
    return std::string_view(row.label) == "D4" ? 50 : 20;
}

} // namespace

TcreateTask::TcreateTask(std::string keyword, run::TFrameTaskData& frame, std::string taskName)
    : TcreateTask(std::move(keyword), frame, std::move(taskName), kDefaultTimeoutMs)
{
}

TcreateTask::TcreateTask(std::string keyword, run::TFrameTaskData& frame, std::string taskName, long timeoutMs)
    : keyword_(std::move(keyword)), taskName_(std::move(taskName)), frame_(frame), env_(frame.environment()),
      counter_(env_.catalogue), fetcher_(env_.catalogue)
{
    // Both are set before the thread starts, since run() may send a request at once.
    counter_.setTimeoutsMs(timeoutMs);
    fetcher_.setTimeoutsMs(timeoutMs);
    // The thread starts last, so run() sees every member already constructed.
    thread_ = std::thread([this] { run(); });
}

TcreateTask::~TcreateTask()
{
    {
        // Setting stop_ under the mutex means a pause cannot check its predicate and then miss the
        // notify.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    // Cancelling the requests in flight keeps the join from waiting out a full time-out.
    counter_.cancel();
    fetcher_.cancel();
    if (thread_.joinable())
        thread_.join();
}

run::TFrameTaskData::TaskCreator TcreateTask::creator() { return creatorWithTimeouts(kDefaultTimeoutMs); }

run::TFrameTaskData::TaskCreator TcreateTask::creatorWithTimeouts(long ms)
{
    return [ms](run::TFrameTaskData& frame, const std::string& taskName, const std::string& keyword) {
        // Each call makes a fresh worker with the captured time-out, and the frame takes
        // ownership.
        return std::unique_ptr<run::BackgroundWork>(new TcreateTask(keyword, frame, taskName, ms));
    };
}

void TcreateTask::pause(int ms)
{
    std::unique_lock lock(mutex_);
    // The predicate ends the wait early once stop_ is set, and it also ignores spurious wake-ups.
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

Expected<std::string> TcreateTask::createRow(const CatalogueRow& row)
{
    const std::string path = storedTaskPath(env_.home, taskName_, row);
    // No file means nothing to count for, so the row is reported as failed.
    if (const Expected<void> fetched = fetcher_.FetchTemplate(row.templateName, path); !fetched)
        return fail("模板 " + std::string(row.templateName) + " 加载失败: " + fetched.reason());
    const std::string k = encodeKeyword(row.form, keyword_);
    const std::string request = firstPageRequest(env_.catalogue, row, k);
    long long count = 0;
    std::string startUrl;
    try {
        // Fills count and startUrl through its reference parameters.
        counter_.CountResultPages(request, k, count, startUrl);
    } catch (const CountError& e) {
        if (std::string_view(row.label) != "D4")
            return fail("搜索失败 (" + std::string(e.what()) + ")");
        // This site's search is often slow to answer; its first fifty pages are taken.
        startUrl = pagedAddress(row, request, "{1,50}");
    }
    // total_ is touched only on the worker thread. It gains nothing when the D4 count failed,
    // because count stays 0.
    total_ += count;
    if (startUrl.empty())
        return fail("网址不属于任何目录网站: " + request);
    instantiateTemplate(path, taskName_, startUrl, false);
    return path;
}

void TcreateTask::run()
{
    const auto rows = companionRows();
    for (std::size_t i = 0; i < rows.size() && !stop_; ++i) {
        const CatalogueRow& row = *rows[i];
        // Every branch below replaces this value.
        Expected<std::string> made = fail("unknown error");
        // Each row on its own: whatever goes wrong in one only skips that site.
        try {
            made = createRow(row);
        } catch (const std::exception& e) {
            made = fail(e.what());
        } catch (...) {
            made = fail("unknown error");
        }
        // A stop during the long row work means the destructor is running, so no more calls are
        // queued.
        if (stop_)
            return;
        // With the frame as context, Qt runs the lambda on the frame's thread and drops it if the
        // frame is destroyed first.
        run::TFrameTaskData* frame = &frame_;
        if (made) {
            QMetaObject::invokeMethod(
                frame, [frame, path = *made] { frame->addMaster(path); }, Qt::QueuedConnection);
        } else {
            const std::string line = "网站 " + std::string(row.label) + " 未加入: " + made.reason();
            QMetaObject::invokeMethod(
                frame, [frame, line] { frame->addMessage(line); }, Qt::QueuedConnection);
        }
        pause(pauseAfter(row, i + 1 == rows.size()));
    }
    if (stop_)
        return;
    // For example, a total of 3000000000 becomes 2147483647.
    const int expected = static_cast<int>(std::min<long long>(total_, INT_MAX));
    run::TFrameTaskData* frame = &frame_;
    QMetaObject::invokeMethod(
        frame, [frame, expected] { frame->creationEnded(expected); }, Qt::QueuedConnection);
}

} // namespace tarvimo::directory
