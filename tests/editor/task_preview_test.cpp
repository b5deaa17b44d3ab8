/*
 * Tests the rule preview. ruleTest runs a task's rules on one page, either fetched from a local
 * HTTP server or read from a saved file. PreviewWorker does the same work, and also previews
 * gathered addresses, on its own thread and answers through callbacks. The Preview fixture writes
 * DefaultSet.ini into a temporary home and serves a UTF-8 page before each test, and task() builds
 * single-rule tasks. The tests check the page text, the extracted rows and titles, the error text
 * when a page cannot be had, and how the worker reuses pages, drops superseded jobs and stops on
 * cancel or destruction.
 */
#include "editor/task_preview.h"

#include "base/text.h"
#include "net/browser.h"
#include "support/local_http_server.h"
#include "support/task_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <future>

using namespace tarvimo;
using namespace std::chrono_literals;
using test::g;

namespace {

class Preview : public ::testing::Test {
protected:
    void settings(const std::string& urltype)
    {
        // The file is rewritten whole. A test that calls this after SetUp replaces the SetUp
        // timeout, and its new limits must take effect, although env was already made from the
        // same home.
        test::writeFile(dir.file("DefaultSet.ini"), "[default]\r\ngetEmail=0\r\n[urltype]\r\n" + urltype);
    }
    void SetUp() override
    {
        settings("timeout=60\r\n");
        server.setPage("/u.html", "<title>T</title><b>名称：杭州公司</b>", "text/html; charset=utf-8");
    }
    // The caller's keys are taken by value, so the added autogetCharType=1 does not touch the
    // caller's vector. The one rule uses the given begin marker and </b> as its end.
    engine::TaskPtr task(const std::string& begin, std::vector<test::Key> extra = {})
    {
        extra.push_back({"SuperSet", "autogetCharType", "1"});
        return engine::loadTask(test::TaskFile(dir, {{"名称", begin, "</b>", ""}}, std::move(extra)).path()).task;
    }
    // dir must be declared before env, because members are initialized in declaration order and
    // env is built from dir.path().
    test::TempDir dir;
    engine::Environment env = engine::Environment::forHome(dir.path());
    fixtures::LocalHttpServer server;
};

} // namespace

TEST_F(Preview, RuleTestGivesThePageInGbkAndItsRowsWhetherFetchedOrSaved)
{
    const auto t = task("名称：");
    // A request lists the task, the address and optionally a saved page file. Here only the
    // address is given.
    auto r = editor::ruleTest({t, g(server.url("/u.html"))}, env);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.pageText, g("<title>T</title><b>名称：杭州公司</b>")) << "a UTF-8 page is converted";
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], g("杭州公司"));
    // The titles are the task's layout titles. The rule's own name sits at index 1, not index 0.
    EXPECT_EQ(r.titles, t->layout.titles);
    EXPECT_EQ(r.titles.at(1), g("名称"));

    test::writeFile(dir.file("p.html"), g("<b>名称：宁波厂</b>"));
    // With no address and a page file, the rules run on the saved page.
    editor::RuleTestRequest saved{t, {}, dir.file("p.html")};
    EXPECT_EQ(editor::ruleTest(saved, env).rows.at(0).at(0), g("宁波厂"));

    // A task that opens its pages in a browser is shown the page its script built, even
    // one that declares another charset than the browser's document has.
    if (net::BrowserEngine::executable().empty())
        return;
    // The script fills the body after 100 ms, so the rows can only match the page the script
    // built, not the served source.
    server.setPage("/js.html", "<meta charset=gbk><script>setTimeout(function(){document.body.innerHTML="
                               "'<b>\\u540d\\u79f0\\uff1a\\u5e7f\\u5dde\\u5382</b>'},100)</script>");
    r = editor::ruleTest({task("名称：", {{"SuperSet", "useBrowser", "1"}}), g(server.url("/js.html"))}, env);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.rendered);
    EXPECT_NE(r.pageText.find(g("<b>名称：广州厂</b>")), std::string::npos);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], g("广州厂"));
}

TEST_F(Preview, APageThatCannotBeHadSaysWhy)
{
    // A 1-second timeout and a 1 MB limit make each failure case below quick to reach.
    settings("timeout=1\r\nmaxPageMB=1\r\n");
    // The page is (1 << 20) + 1 = 1048577 bytes, one byte over the 1 MB limit.
    server.setPage("/big.html", std::string((1 << 20) + 1, 'x'));
    test::writeFile(dir.file("big.html"), std::string((1 << 20) + 1, 'x'));
    const auto t = task("<b>");
    // Each case gives an address or a file, and the prefix of the error expected. With neither
    // given, the error is kNoPage.
    const struct {
        std::string address, file, error;
    } cases[] = {
        {server.url("/status/404"), {}, "页面读取失败: " + server.url("/status/404") + " (HTTP 404)"},
        {server.url("/stall-headers"), {}, "页面读取失败: " + server.url("/stall-headers") + " (read time-out"},
        {server.url("/big.html"), {}, "页面超过页面上限，没有读入: " + server.url("/big.html") + " (1 MB)"},
        {{}, dir.file("big.html"), "页面文件超过页面上限，没有读入: " + dir.file("big.html") + " (1 MB)"},
        {{}, dir.file("none.html"), "无法读取页面文件: " + dir.file("none.html") + " (No such file or directory)"},
        {{}, {}, editor::kNoPage},
    };
    for (const auto& c : cases) {
        const auto r = editor::ruleTest({t, c.address, c.file}, env);
        EXPECT_FALSE(r.ok);
        // Only the prefix is compared, because some errors go on with further detail.
        EXPECT_EQ(r.error.substr(0, c.error.size()), c.error);
    }
}

TEST_F(Preview, WorkerKeepsTheFetchedPageForChangedRulesAndAnswersOnlyTheNewest)
{
    editor::PreviewWorker worker(env);
    // This helper blocks on a promise until the worker's callback answers. That is why the
    // callback may capture p by reference.
    auto test = [&](engine::TaskPtr t, std::string address, bool refetch = false) {
        std::promise<editor::RuleTestResult> p;
        editor::RuleTestRequest req{std::move(t), g(address)};
        req.refetch = refetch;
        worker.testRules(std::move(req), [&](editor::RuleTestResult r) { p.set_value(std::move(r)); });
        return p.get_future().get();
    };
    EXPECT_EQ(test(task("名称："), server.url("/u.html")).rows.at(0).at(0), g("杭州公司"));
    // Same address, different rule: the worker runs the new rule on the page it kept, and the
    // server still counts one request.
    const auto again = test(task("<b>"), server.url("/u.html"));
    EXPECT_TRUE(again.keptPage);
    EXPECT_EQ(again.rows.at(0).at(0), g("名称杭州公司")) << "the new rules ran on the kept page";
    EXPECT_EQ(server.requestCount(), 1u);
    // refetch forces a new fetch, so keptPage is false and the request count reaches 2.
    EXPECT_FALSE(test(task("<b>"), server.url("/u.html"), true).keptPage);
    EXPECT_EQ(server.requestCount(), 2u);

    std::vector<std::uint64_t> answered;
    worker.testRules({task("<b>"), server.url("/stall-headers")}, [&](auto r) { answered.push_back(r.job); });
    // Waiting until the server sees the request makes sure the stalled job is in flight before the
    // newer one supersedes it.
    ASSERT_TRUE(server.waitForRequest("/stall-headers"));
    // testRules returns the job number that the answer carries in r.job.
    const auto newest = worker.testRules({task("<b>"), server.url("/u.html")},
                                         [&](auto r) { answered.push_back(r.job); });
    ASSERT_TRUE(worker.waitIdle(2s));
    // Only the newest job answers. The stalled job's callback is never called.
    EXPECT_EQ(answered, std::vector<std::uint64_t>{newest});
}

TEST_F(Preview, CancelAndDestructionEndHangingWorkPromptly)
{
    // Gathering by the listing-page gatherer and by the crawler, an analysis page, a page.
    const std::vector<std::vector<test::Key>> gathers{
        {{"url", "lb_urlgetword", "detail"}},
        {{"url", "lb_urlgetword", "detail"}, {"SuperSet", "urlScan", "1"}},
        {{"master", "tasktypes", "2"}, {"list", "listanaly", "1"}},
        {},
    };
    bool called = false;
    for (auto keys : gathers) {
        fixtures::LocalHttpServer hang;
        const std::string stall = hang.url("/stall-headers");
        const bool page = keys.empty();
        // Both the start address and the analysis file point at the stalling path, so whatever the
        // gatherer fetches first hangs.
        keys.push_back({"url", "urlbegin", stall});
        keys.push_back({"list", "listAnalyfile", stall});
        auto worker = std::make_unique<editor::PreviewWorker>(env);
        if (page)
            worker->testRules({task("<b>"), g(stall)}, [&](auto) { called = true; });
        else
            worker->previewAddresses(task("<b>", keys), {true}, [&](auto) { called = true; });
        // Cancelling only after the hanging request has arrived tests stopping work in progress,
        // not work that has not started.
        ASSERT_TRUE(hang.waitForRequest("/stall-headers"));
        const auto t0 = std::chrono::steady_clock::now();
        worker->cancel();
        EXPECT_TRUE(worker->waitIdle(1s));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
        // Destroyed in the middle of a job.
        const std::size_t before = hang.requestCount();
        worker->testRules({task("<b>"), g(stall)}, [&](auto) { called = true; });
        // The loop waits until the second job's request has reached the server, so the worker is
        // destroyed mid-job.
        while (hang.requestCount() == before)
            std::this_thread::sleep_for(1ms);
        worker.reset();
        // Destruction must finish within 2 s measured from the cancel, so a hanging fetch cannot
        // hold the destructor.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    }
    EXPECT_FALSE(called) << "a cancelled job does not answer";

    // The crawler's gathering works on the worker's thread.
    server.setPage("/list/1.html", "<a href=/detail/1.html>1</a><a href=/x.html>");
    editor::PreviewWorker worker(env);
    std::promise<editor::AddressPreview> p;
    worker.previewAddresses(task("<b>", {{"url", "urlbegin", server.url("/list/1.html")},
                                         {"url", "lb_urlgetword", "detail"},
                                         {"SuperSet", "urlScan", "1"}}),
                            {true}, [&](auto r) { p.set_value(std::move(r)); });
    const auto r = p.get_future().get();
    EXPECT_EQ(r.shown, std::vector<std::string>{server.url("/detail/1.html")});
    EXPECT_EQ(r.listingPages, 1u);
}
