// The download pool against real local servers, driven tick by tick as the scan
// controller's timer drives it: retries, errors, time-outs, refusals, the slot count and
// the end of a scan.
#include "crawler/download_pool.h"

#include "support/local_http_server.h"
#include "support/raw_sockets.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace tarvimo;
using namespace tarvimo::crawler;
using fixtures::LocalHttpServer;

namespace {

struct Recorder : PoolEvents {
    struct Error {
        std::string url;
        std::uint32_t code;
        std::string message;
        bool operator==(const Error&) const = default;
    };
    std::vector<DownloadedPage> pages;
    std::vector<std::string> heads;
    std::vector<Error> errors;
    std::vector<std::string> log;
    std::vector<bool> working;
    std::vector<PoolStatistics> stats;

    void pageDone(const DownloadedPage& page) override { pages.push_back(page); }
    void headerComplete(const std::string& url, long status, const std::string&) override
    {
        // Stored as the status, a space and the URL, which is the exact form the first test
        // compares against; the header text argument is ignored.
        heads.push_back(std::to_string(status) + " " + url);
    }
    void downloadError(TMFDwnld&, const std::string& url, std::uint32_t code, const std::string& message) override
    {
        // Kept whole so that tests can check the code and the message, including the empty message
        // on retried failures and the "ERROR" text on other statuses.
        errors.push_back({url, code, message});
    }
    void logLine(const std::string& line) override { log.push_back(line); }
    // Each workingChanged value in arrival order, so a single scan shows up as true followed by
    // false.
    void workingChanged(TMFDwnld&, bool w) override { working.push_back(w); }
    // Every statistics snapshot is kept. Tests read the last one for a scan's totals and the first
    // one for the zeros a new scan starts with.
    void statistics(const PoolStatistics& s) override { stats.push_back(s); }
};

// A page of the given status as HTML, so the pool examines it rather than refusing it.
void htmlStatus(LocalHttpServer& server)
{
    // The route matches any numeric status in the last path segment, so one handler serves 503,
    // 404, 403 and 401.
    server.on("GET", "/html-status/([0-9]+)", [](const httplib::Request& req, httplib::Response& res) {
        // 13 is the length of "/html-status/", so substr keeps only the digits; for example,
        // /html-status/503 sets status 503.
        res.status = std::stoi(req.path.substr(13));
        res.set_content("<p>status</p>", "text/html");
    });
}

// Each test gets a fresh Recorder and a fresh pool. The constructor fixes the agent, the retries
// and the time-out, so the counts asserted below do not depend on the pool's defaults.
class Pool : public ::testing::Test {
protected:
    Pool()
    {
        pool.settings().agent = "test-agent";
        // With three retries, a retried failure makes four requests (the first attempt plus
        // three), which the retry tests count.
        pool.settings().retries = 3;
        // This is long enough that only the time-out test, which lowers it to one second, ever
        // reaches it.
        pool.settings().timeOutSeconds = 30;
    }
    // Ticks as the scan controller does, until the scan ends or 'limit' passes; the
    // number of ticks taken.
    int runToEnd(std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        // The deadline bounds the loop, so a pool that never goes idle fails through the
        // assertions instead of hanging the test run.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int ticks = 0;
        while (pool.working() && std::chrono::steady_clock::now() < deadline) {
            pool.tick();
            ++ticks;
            // A false result from idleCheck means there is nothing left to do. The loop then ends
            // the scan itself, as the controller would, and that makes working() false and ends
            // the loop.
            if (!pool.idleCheck())
                pool.setWorking(false);
            // The short sleep between ticks gives the server threads time to answer before the
            // next tick.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return ticks;
    }
    // Every address gets the same referrer and the link kind 'H', with the given depth. The first
    // test checks that the referrer and depth come back on the request and the page.
    void add(const std::string& url, int depth = 1) { pool.add(url, "http://referrer.test/", depth, 0, 'H', true, 0); }

    Recorder events;
    // The pool is declared after events, so events already exists when the pool is built with it,
    // and it is destroyed after the pool.
    TMFDwnld pool{events};
};

} // namespace

TEST_F(Pool, AnHtmlPageArrivesOnceWithItsHeadAndTheRequestAsSent)
{
    LocalHttpServer server;
    server.setPage("/a.html", "<a href=b.html>b</a>");
    add(server.url("/a.html"), 2);
    runToEnd();
    ASSERT_EQ(events.pages.size(), 1u);
    const DownloadedPage& p = events.pages[0];
    EXPECT_EQ(p.url, server.url("/a.html"));
    EXPECT_EQ(p.body, "<a href=b.html>b</a>");
    EXPECT_EQ(p.object.depth, 2);
    EXPECT_EQ(p.object.linkKind, 'H');
    EXPECT_NE(p.header.find("Content-Type: text/html"), std::string::npos) << p.header;
    EXPECT_EQ(events.heads, std::vector<std::string>{"200 " + server.url("/a.html")});
    EXPECT_TRUE(events.errors.empty());
    ASSERT_EQ(server.requests().size(), 1u);
    const auto r = server.requests()[0];
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.header("Referer"), "http://referrer.test/");
    EXPECT_EQ(r.header("User-Agent"), "test-agent");
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    EXPECT_EQ(events.log.front(), "HTML: starting download for " + server.url("/a.html"));
    EXPECT_EQ(events.working, (std::vector<bool>{true, false}));
    EXPECT_EQ(events.stats.back().done, 1);
}

TEST_F(Pool, FailuresAreRetriedAtTheEndOfTheQueueThenGivenUpWithOneError)
{
    LocalHttpServer server;
    htmlStatus(server);
    // A 503 counts as a retryable failure. With retries = 3 it gives four requests, then one error
    // with an empty message, and the error counter ends at 1.
    add(server.url("/html-status/503"));
    runToEnd();
    EXPECT_EQ(server.requestCount(), 4u) << "the first attempt and three retries";
    EXPECT_EQ(events.errors, (std::vector<Recorder::Error>{{server.url("/html-status/503"), 503, ""}}));
    EXPECT_EQ(events.stats.back().retries, 3);
    EXPECT_EQ(events.stats.back().errors, 1);
    EXPECT_EQ(events.stats.back().done, 0);
    EXPECT_EQ(events.log.back(), "HTML: GetHttp_Error " + server.url("/html-status/503"));
    EXPECT_TRUE(events.pages.empty());
}

TEST_F(Pool, OtherStatusesGiveOneErrorWithoutRetryOrCount)
{
    LocalHttpServer server;
    htmlStatus(server);
    // With one slot the two addresses are fetched in the order added, so the errors arrive in that
    // order.
    pool.settings().slotCount = 1;
    add(server.url("/html-status/404"));
    add(server.url("/html-status/403"));
    runToEnd();
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(events.errors, (std::vector<Recorder::Error>{{server.url("/html-status/404"), 404, "ERROR"},
                                                           {server.url("/html-status/403"), 403, "ERROR"}}));
    EXPECT_EQ(events.stats.back().retries, 0);
    EXPECT_EQ(events.stats.back().errors, 0);
}

// An image content type is fetched once and then dropped: no page event, no error, and the
// statistics stay at their default values.
TEST_F(Pool, ANonHtmlAnswerIsDroppedSilently)
{
    LocalHttpServer server;
    server.setPage("/logo.gif", "GIF89a....", "image/gif");
    add(server.url("/logo.gif"));
    runToEnd();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(events.pages.empty());
    EXPECT_TRUE(events.errors.empty());
    EXPECT_EQ(events.stats.back(), PoolStatistics{});
}

TEST_F(Pool, ServersThatRefuseOrResetAreRetriedThenGivenUp)
{
    fixtures::RefusingPort refusing;
    fixtures::RawSocketServer resetting("", fixtures::RawSocketServer::Ending::Reset);
    // One slot keeps the refusing and resetting addresses in the order added, so errors[0] and
    // errors[1] are fixed.
    pool.settings().slotCount = 1;
    add(refusing.url("/r.html"));
    add(resetting.url("/x.html"));
    runToEnd();
    // Four connections to the resetting server are the first attempt plus three retries. Both
    // addresses retry, so the retries total 3 + 3 = 6 and the errors total 2.
    EXPECT_EQ(resetting.connections(), 4);
    ASSERT_EQ(events.errors.size(), 2u);
    EXPECT_EQ(events.errors[0], (Recorder::Error{refusing.url("/r.html"), 0, ""}));
    EXPECT_EQ(events.errors[1], (Recorder::Error{resetting.url("/x.html"), 0, ""}));
    EXPECT_EQ(events.stats.back().retries, 6);
    EXPECT_EQ(events.stats.back().errors, 2);
}

TEST_F(Pool, AServerStalledPastTheTimeOutIsAbortedOnceWithoutRetry)
{
    LocalHttpServer server;
    pool.settings().timeOutSeconds = 1;
    // This test expects the server not to send headers at /stall-headers within the one-second
    // time-out.
    add(server.url("/stall-headers"));
    const auto started = std::chrono::steady_clock::now();
    runToEnd();
    // At least the full time-out passes before the abort, which shows the abort comes from the
    // timer and not from an early failure.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    // A time-out is reported with "timeout : " before the URL and the message "TimeOut", and it is
    // not retried, unlike refusals and 503s.
    EXPECT_EQ(events.errors,
              (std::vector<Recorder::Error>{{"timeout : " + server.url("/stall-headers"), 0, "TimeOut"}}));
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(events.stats.back().errors, 1);
    EXPECT_EQ(events.stats.back().retries, 0);
}

TEST_F(Pool, AnUnauthorisedPageFailsUntilTheRightNameIsOffered)
{
    LocalHttpServer server;
    server.on("GET", "/private.html", [](const httplib::Request& req, httplib::Response& res) {
        // "user:secret"
        if (req.get_header_value("Authorization") == "Basic dXNlcjpzZWNyZXQ=") {
            res.set_content("<p>inside</p>", "text/html");
            return;
        }
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"test\"");
        res.set_content("<p>who are you</p>", "text/html");
    });
    add(server.url("/private.html"));
    runToEnd();
    // Without credentials, the 401 is reported as code 401 with an empty message, and no page is
    // produced even though the body is HTML.
    EXPECT_EQ(events.errors, (std::vector<Recorder::Error>{{server.url("/private.html"), 401, ""}}));
    EXPECT_TRUE(events.pages.empty());

    // The recorder is replaced so the second run's events are checked alone, while the same pool
    // object is reused with new credentials.
    events = Recorder{};
    pool.settings().userName = "user";
    pool.settings().password = "secret";
    add(server.url("/private.html"));
    runToEnd();
    ASSERT_EQ(events.pages.size(), 1u);
    EXPECT_EQ(events.pages[0].body, "<p>inside</p>");
    EXPECT_TRUE(events.errors.empty());
}

TEST_F(Pool, ARedirectLoopFailsAndARedirectIsFollowed)
{
    LocalHttpServer server;
    // One retry lets the redirect loop fail quickly; the retry counter then shows exactly 1.
    pool.settings().retries = 1;
    server.setPage("/redirect/0", "<p>arrived</p>");
    add(server.url("/redirect-loop"));
    // This test expects the redirect chain from /redirect/2 to end at /redirect/0, whose page is
    // the one that arrives.
    add(server.url("/redirect/2"));
    runToEnd();
    ASSERT_EQ(events.errors.size(), 1u);
    EXPECT_EQ(events.errors[0].url, server.url("/redirect-loop"));
    EXPECT_EQ(events.stats.back().retries, 1);
    ASSERT_EQ(events.pages.size(), 1u);
    EXPECT_EQ(events.pages[0].body, "<p>arrived</p>");
}

TEST_F(Pool, AnEndlessBodyEndsAtThePageLimitAndIsNotAskedForAgain)
{
    LocalHttpServer server;
    server.on("GET", "/endless.html", [&server](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/html", [&server](std::size_t, httplib::DataSink& sink) {
            // The body is built from 8192-byte blocks, and the stream continues while pause
            // returns true and each write succeeds, so it has no natural end.
            static const std::string block(8192, 'x');
            return server.pause(std::chrono::milliseconds(0)) && sink.write(block.data(), block.size());
        });
    });
    // 256 KiB is 32 of the 8192-byte blocks. Past this the pool stops reading and reports the URL
    // with code 200 once, with no retry and no page.
    pool.settings().maxBodyBytes = 256 * 1024;
    add(server.url("/endless.html"));
    runToEnd();
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(events.errors, (std::vector<Recorder::Error>{{server.url("/endless.html"), 200, ""}}));
    EXPECT_EQ(events.stats.back().errors, 1);
    EXPECT_EQ(events.stats.back().retries, 0);
    EXPECT_TRUE(events.pages.empty());
}

TEST_F(Pool, AStopAbortsEveryDownloadEmptiesTheQueueAndDropsLaterAddresses)
{
    LocalHttpServer server;
    // Two slots start both stalled requests, while the third address waits in the queue and must
    // never be requested.
    pool.settings().slotCount = 2;
    add(server.url("/stall-headers"));
    add(server.url("/stall-headers?second"));
    add(server.url("/never-asked.html"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop ticks until both stalled requests reach the server, bounded at five seconds. The
    // scan is never ended here, so it is still working when stop() is called.
    while (server.requestCount() < 2 && std::chrono::steady_clock::now() < until) {
        pool.tick();
        // The result of idleCheck is ignored, so the scan cannot end on its own before the stop.
        pool.idleCheck();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(server.requestCount(), 2u);
    pool.stop();
    // This address is added after the stop, so it must be dropped, not queued.
    add(server.url("/dropped.html"));
    const auto started = std::chrono::steady_clock::now();
    // Finishing well under five seconds shows the two stalled requests were cancelled, not waited
    // out.
    runToEnd();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5))
        << "the stalled requests were cancelled";
    EXPECT_FALSE(pool.working());
    EXPECT_FALSE(pool.stopping()) << "the end of work clears the stop";
    EXPECT_EQ(server.requestCount(), 2u) << "nothing queued was fetched after the stop";
    EXPECT_TRUE(events.errors.empty()) << "a stop is no error";
    EXPECT_EQ(events.working.back(), false);
}

TEST_F(Pool, FewerSlotsWaitForTheBusyOnesToFinish)
{
    LocalHttpServer server;
    server.on("GET", "/slow([0-9]).html", [&server](const httplib::Request&, httplib::Response& res) {
        // 400 ms keeps each of the three slots busy while the slot count is lowered.
        server.pause(std::chrono::milliseconds(400));
        res.set_content("<p>slow</p>", "text/html");
    });
    pool.settings().slotCount = 3;
    for (int i = 1; i <= 3; ++i)
        add(server.url("/slow" + std::to_string(i) + ".html"));
    // This loop has no deadline: it waits until all three slow requests have reached the server,
    // so all three slots are busy.
    while (server.requestCount() < 3) {
        pool.tick();
        pool.idleCheck();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pool.settings().slotCount = 1;
    // One tick after the setting changes, the pool still reports three slots, because none may be
    // removed while it is busy.
    pool.tick();
    EXPECT_EQ(pool.slotCount(), 3u) << "busy slots are not taken away";
    runToEnd();
    // By the end the downloads have finished and the count has dropped to the new setting.
    EXPECT_EQ(pool.slotCount(), 1u);
    EXPECT_EQ(events.pages.size(), 3u) << "every download that was running finished";
}

TEST_F(Pool, TheScanEndsOnTheEleventhIdleTickAfterTheLastChange)
{
    LocalHttpServer server;
    server.setPage("/a.html", "<p>a</p>");
    add(server.url("/a.html"));
    // This counts the ticks since the last statistics event; a new statistics entry is taken as
    // the last change.
    int ticksAfterChange = 0;
    std::size_t seen = 0;
    while (pool.working()) {
        pool.tick();
        const bool busy = pool.idleCheck();
        // A new statistics entry restarts the count, so ticksAfterChange measures the quiet ticks
        // that follow the final report.
        if (events.stats.size() != seen) {
            seen = events.stats.size();
            ticksAfterChange = 0;
        } else {
            ++ticksAfterChange;
        }
        // The scan is ended the same way runToEnd ends it, after the count is updated, so the tick
        // that ended it is included in the 11.
        if (!busy)
            pool.setWorking(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ticksAfterChange, 11);
    EXPECT_EQ(events.working, (std::vector<bool>{true, false}));
    EXPECT_EQ(events.stats.front(), PoolStatistics{}) << "a new scan reports zeros first";
}

TEST_F(Pool, TheDeepestAddressGoesFirstWhenLeavesFirstIsSet)
{
    LocalHttpServer server;
    for (const char* p : {"/d1.html", "/d3.html", "/d2.html"})
        server.setPage(p, "<p></p>");
    // With one slot, only the queue order decides the page order.
    pool.settings().slotCount = 1;
    // With leavesFirst, the deepest queued address is taken first: added at depths 1, 3 and 2,
    // they are fetched at 3, 2 and 1.
    pool.settings().leavesFirst = true;
    add(server.url("/d1.html"), 1);
    add(server.url("/d3.html"), 3);
    add(server.url("/d2.html"), 2);
    runToEnd();
    ASSERT_EQ(events.pages.size(), 3u);
    EXPECT_EQ(events.pages[0].object.depth, 3);
    EXPECT_EQ(events.pages[1].object.depth, 2);
    EXPECT_EQ(events.pages[2].object.depth, 1);
}
