// A page fetcher against a fake work queue: what it takes, hands over and reports.
#include "engine/task_thread.h"

#include "engine/task_exec.h"
#include "support/local_http_server.h"
#include "support/raw_sockets.h"
#include "support/master_support.h"
#include "support/task_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>

using namespace tarvimo;
using namespace std::chrono_literals;

namespace {

class FakeQueue : public engine::WorkQueue {
public:
    // With 'complete' false, an empty queue means more work may come, so the fetcher waits instead
    // of finishing. Nothing here ever changes the flag after construction.
    explicit FakeQueue(std::vector<std::string> addresses, bool complete = true)
        : addresses_(addresses.begin(), addresses.end()), complete_(complete)
    {
    }
    // Addresses leave from the front, so a single fetcher takes them in the order the test listed
    // them. When the queue is empty it returns false and leaves 'address' untouched.
    bool takeNext(std::string& address) override
    {
        std::lock_guard lk(m_);
        if (addresses_.empty())
            return false;
        address = addresses_.front();
        addresses_.pop_front();
        ++taken;
        return true;
    }
    bool complete() const override
    {
        std::lock_guard lk(m_);
        return complete_;
    }
    // Returns once an address is queued, the list is complete, or giveUp says so. giveUp is
    // checked only under the lock and on a wakeup, so a stop request set elsewhere is noticed only
    // after wake().
    void waitForWork(const std::function<bool()>& giveUp) override
    {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return !addresses_.empty() || complete_ || giveUp(); });
    }
    void waitUntil(const std::function<bool()>& until, std::chrono::milliseconds limit) override
    {
        std::unique_lock lk(m_);
        // A limit of zero or less waits with no deadline until 'until' holds.
        if (limit.count() > 0)
            cv_.wait_for(lk, limit, until);
        else
            cv_.wait(lk, until);
    }
    void wake() override
    {
        {
            // Taking and dropping the lock before notifying means a waiter that has checked its
            // condition but not yet blocked cannot miss this wakeup.
            std::lock_guard lk(m_);
        }
        cv_.notify_all();
    }
    // Found links join the back of the queue, behind the addresses already waiting. The second
    // list is ignored.
    void addSubPages(const std::vector<std::string>& links, const std::vector<std::string>&) override
    {
        std::lock_guard lk(m_);
        addresses_.insert(addresses_.end(), links.begin(), links.end());
    }
    // Rows pile up in the order they were handed over, which lets the tests compare whole
    // sequences.
    void handOverRows(std::vector<engine::Row> r, const std::string&) override
    {
        std::lock_guard lk(m_);
        rows.insert(rows.end(), r.begin(), r.end());
    }
    void pageFailed(const std::string& address, const std::string& reason) override
    {
        std::lock_guard lk(m_);
        failed.emplace_back(address, reason);
    }
    // 'finished' tells a complete list that was used up from a stopped fetcher, while 'ended'
    // tells only that the fetcher has stopped.
    void workerFinished() override { ++finished; }
    void workerEnded() override { ++ended; }

    std::vector<engine::Row> rows;
    std::vector<std::pair<std::string, std::string>> failed;
    std::atomic<int> taken{0}, finished{0}, ended{0};

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> addresses_;
    bool complete_;
};

// Polls every 5 ms, so the default 2000 rounds come to about ten seconds. The check after the loop
// decides the result, so a condition met during the last sleep still counts.
bool waitFor(const std::function<bool()>& done, int rounds = 2000)
{
    for (int i = 0; i < rounds && !done(); ++i)
        std::this_thread::sleep_for(5ms);
    return done();
}

} // namespace

TEST(Fetcher, TakesEveryAddressHandsOverRowsAndReportsFailures)
{
    fixtures::LocalHttpServer server;
    server.on("GET", "/p/([0-9]+)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("<title>page " + req.path.substr(3) + "</title>", "text/html");
    });
    test::TempDir dir;
    const auto env = test::testEnvironment(dir, "T");
    engine::SharedRunValues state;
    const std::string task = test::listTask(dir, {});
    // The four addresses are two real pages, a 404, and a local file that does not exist.
    FakeQueue queue({server.url("/p/1"), server.url("/status/404"), dir.file("gone.html"), server.url("/p/2")});
    {
        // The inner scope ends the fetcher before the queue's vectors are read, so no thread can
        // still be writing to them.
        engine::TtaskThread fetcher(queue, {engine::loadTask(task).task, &env, &state, ""}, 0);
        ASSERT_TRUE(waitFor([&] { return queue.ended.load() == 1; }));
        EXPECT_TRUE(fetcher.ended());
    }
    EXPECT_EQ(queue.taken.load(), 4);
    EXPECT_EQ(queue.rows, (std::vector<engine::Row>{{"page 1"}, {"page 2"}})) << "in page order, one fetcher";
    ASSERT_EQ(queue.failed.size(), 2u);
    EXPECT_EQ(queue.failed[0], (std::pair<std::string, std::string>{server.url("/status/404"), "HTTP 404"}));
    EXPECT_EQ(queue.failed[1], (std::pair<std::string, std::string>{dir.file("gone.html"), "cannot read the file"}));
    // The list was complete, so using it up counts as finishing: finished is 1.
    EXPECT_EQ(queue.finished.load(), 1) << "the list was complete and used up";
}

TEST(Fetcher, WaitsForWorkAndEndsWhenTerminated)
{
    test::TempDir dir;
    const auto env = test::testEnvironment(dir, "T");
    engine::SharedRunValues state;
    // An empty, incomplete list leaves the fetcher blocked in waitForWork.
    FakeQueue queue({}, false);
    engine::TtaskThread fetcher(queue, {engine::loadTask(test::listTask(dir, {})).task, &env, &state, ""}, 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fetcher.ended()) << "an incomplete list keeps the fetcher waiting";
    fetcher.terminate();
    // terminate() alone does not release a blocked waiter. wake() makes it check giveUp again.
    queue.wake();
    ASSERT_TRUE(waitFor([&] { return fetcher.ended(); }));
    EXPECT_EQ(queue.finished.load(), 0) << "a terminated fetcher did not finish the list";
    EXPECT_EQ(queue.ended.load(), 1);
}

namespace {

// Runs one fetcher over 'addresses' to its end with 'tryCount' in the settings file.
void fetchAll(FakeQueue& queue, test::TempDir& dir, const std::string& tryCount, std::vector<test::Key> keys = {})
{
    // The settings file is written before the environment is built from the same folder, so the
    // try count and the 5-second timeout take effect.
    test::writeFile(dir.file("DefaultSet.ini"), "[urltype]\r\ntryCount=" + tryCount + "\r\ntimeout=5\r\n");
    const auto env = test::testEnvironment(dir, "T");
    engine::SharedRunValues state;
    engine::TtaskThread fetcher(queue, {engine::loadTask(test::listTask(dir, {}, keys)).task, &env, &state, ""}, 0);
    // 12000 rounds of 5 ms give about a minute.
    ASSERT_TRUE(waitFor([&] { return queue.ended.load() == 1; }, 12000)); // a browser page may take its deadline
}

} // namespace

TEST(Fetcher, APageIsAttemptedTryCountTimesBeforeItFails)
{
    // Every connection is closed without an answer.
    fixtures::RawSocketServer closing("", fixtures::RawSocketServer::Ending::Close);
    test::TempDir dir;
    {
        FakeQueue queue({closing.url("/a")});
        fetchAll(queue, dir, "3");
        EXPECT_EQ(closing.connections(), 3);
        ASSERT_EQ(queue.failed.size(), 1u);
        EXPECT_TRUE(queue.failed[0].second.ends_with(", after 3 attempts")) << queue.failed[0].second;
    }
    {
        FakeQueue queue({closing.url("/b")});
        fetchAll(queue, dir, "1");
        // Both blocks share one server, so its count goes 3 + 1 = 4.
        EXPECT_EQ(closing.connections(), 4) << "one attempt more";
        ASSERT_EQ(queue.failed.size(), 1u);
        // With a single try, the reason carries no count of attempts.
        EXPECT_EQ(queue.failed[0].second.find("attempts"), std::string::npos) << queue.failed[0].second;
    }
}

TEST(Fetcher, ABusyServerIsAskedAgainAndADeliberateAnswerIsNot)
{
    fixtures::LocalHttpServer server;
    std::atomic<int> asked{0};
    server.on("GET", "/busy", [&](const httplib::Request&, httplib::Response& res) {
        // Answers 503 twice and the page on the third request, which is within the 5 tries
        // allowed.
        if (++asked < 3) {
            res.status = 503;
            res.set_content("busy", "text/plain");
        } else {
            res.set_content("<title>at last</title>", "text/html");
        }
    });
    test::TempDir dir;
    FakeQueue queue({server.url("/busy"), server.url("/status/403"), server.url("/status/404")});
    fetchAll(queue, dir, "5");
    EXPECT_EQ(asked.load(), 3);
    EXPECT_EQ(queue.rows, (std::vector<engine::Row>{{"at last"}}));
    ASSERT_EQ(queue.failed.size(), 2u);
    EXPECT_EQ(queue.failed[0].second, "HTTP 403");
    EXPECT_EQ(queue.failed[1].second, "HTTP 404");
    // Counts requests for /status/403 in the server's log, to show a refusal is not tried again.
    std::size_t forbidden = 0;
    for (const auto& r : server.requests())
        forbidden += r.path == "/status/403";
    EXPECT_EQ(forbidden, 1u) << "a refusal is not asked for again";
}

TEST(Fetcher, AnEmptyPageGivesNoRowAndIsReported)
{
    fixtures::LocalHttpServer server;
    server.setPage("/empty", "");
    // A body of only blanks, returns and tabs counts as empty, just like a body with nothing in
    // it.
    server.setPage("/blank", " \r\n\t ");
    server.setPage("/full", "<title>x</title>");
    test::TempDir dir;
    FakeQueue queue({server.url("/empty"), server.url("/blank"), server.url("/full")});
    fetchAll(queue, dir, "1");
    EXPECT_EQ(queue.rows, (std::vector<engine::Row>{{"x"}})) << "no blank rows";
    EXPECT_EQ(queue.failed, (std::vector<std::pair<std::string, std::string>>{{server.url("/empty"), "empty page"},
                                                                              {server.url("/blank"), "empty page"}}));
}

TEST(Fetcher, ABrowserTaskCutsTheBuiltPageTriesACrashedPageAgainAndCutsARunawayScriptOff)
{
    // Needs a Chromium executable; without one the test is skipped rather than failed.
    if (net::BrowserEngine::executable().empty())
        GTEST_SKIP() << "no chromium on this machine";
    fixtures::LocalHttpServer server;
    server.setPage("/js", "<html><head><title></title></head><body><script>"
                          "setTimeout(function(){document.title='built by script'},100)</script></body></html>");
    server.setPage("/loop", "<title>x</title><script>setTimeout(function(){for(;;){}},50)</script>");
    std::atomic<int> crashes{0};
    server.on("GET", "/crash", [&](const httplib::Request&, httplib::Response& res) {
        // The first answer fills memory without end so the page crashes. The second answer is a
        // plain title, so a retry yields a row.
        res.set_content(++crashes == 1 ? "<script>var a=[];for(;;){a.push(new Array(1e6).fill(7))}</script>"
                                       : "<title>second try</title>",
                        "text/html");
    });
    test::TempDir dir;
    {
        // Without useBrowser the page is fetched as plain text, and the title set by the script
        // never shows.
        FakeQueue queue({server.url("/js")});
        fetchAll(queue, dir, "3");
        for (const auto& row : queue.rows)
            EXPECT_NE(row, engine::Row{"built by script"}) << "a plain request sees no script's work";
    }
    FakeQueue queue({server.url("/js"), server.url("/crash"), server.url("/loop")});
    // With useBrowser on: /js yields the title its script builds, /crash succeeds on its second
    // request, and /loop runs a script with no end until it is cut off.
    fetchAll(queue, dir, "3", {{"SuperSet", "useBrowser", "1"}});
    EXPECT_EQ(queue.rows, (std::vector<engine::Row>{{"built by script"}, {"second try"}}));
    EXPECT_EQ(crashes.load(), 2);
    ASSERT_EQ(queue.failed.size(), 1u);
    EXPECT_EQ(queue.failed[0].first, server.url("/loop"));
    EXPECT_NE(queue.failed[0].second.find("cut off"), std::string::npos) << queue.failed[0].second;
    std::size_t loops = 0;
    // /loop is asked for only once, even with 3 tries allowed.
    for (const auto& r : server.requests())
        loops += r.path == "/loop";
    EXPECT_EQ(loops, 1u) << "a script cut off is not run again";
}
