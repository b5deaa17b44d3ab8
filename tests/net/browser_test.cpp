// The browser fetch against pages on 127.0.0.1 whose content only scripts build, in the
// real headless Chromium the program drives.
#include "net/browser.h"
#include "support/local_http_server.h"
#include "support/tiny_proxy.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tarvimo::net {
namespace {

using fixtures::LocalHttpServer;

// Wraps a script in a minimal page whose only content is an empty div with id out, which the
// scripts fill in, so a body that holds that content proves the scripts ran before the page was
// taken. The head declares gbk, so the page is not read as UTF-8 by default.
std::string page(const std::string& script)
{
    return "<html><head><meta charset=gbk></head><body><div id=out></div><script>" + script + "</script></body></html>";
}

// SetUp skips every test in this fixture when BrowserEngine::executable() is empty, so a machine
// without Chromium reports skips rather than failures.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (BrowserEngine::executable().empty())
            GTEST_SKIP() << "no chromium on this machine";
    }
    // Builds a client whose only setting is the deadline, 20000 ms unless given. Tests then change
    // cookie, referer, proxy or waitText through options() on the returned client.
    BrowserClient client(long deadlineMs = 20000)
    {
        BrowserOptions o;
        o.deadlineMs = deadlineMs;
        return BrowserClient(o);
    }
    // Each test gets its own server, and requests() lists what the browser actually fetched from
    // it, including requests made by page scripts.
    LocalHttpServer server;
};

// The list items appear only 300 ms after load, through a fetch, so finding them in the body shows
// the client waited for the page to settle and did not take the first DOM.
TEST_F(BrowserTest, APageIsTakenOnceItsScriptsHaveBuiltItWithTheTasksUserAgentCookieAndNoPictures)
{
    // Two rows, which the script turns into two li elements in this order.
    server.setPage("/data.json", R"({"rows":["甲公司","乙公司"]})", "application/json");
    // Served with an image type so the browser would request it for the img tag; its absence from
    // requests() shows images are not loaded.
    server.setPage("/pic.png", "not a picture", "image/png");
    // The data arrives after the load event, and a script reaches for a local file.
    server.setPage("/list.html",
                   "<img src=/pic.png>" +
                       page("setTimeout(function(){fetch('/data.json').then(r=>r.json()).then(d=>{"
                            "d.rows.forEach(n=>{var li=document.createElement('li');li.textContent=n;"
                            "document.getElementById('out').appendChild(li)});"
                            "document.getElementById('out').setAttribute('data-cookie',document.cookie)})},300);"
                            "fetch('file:///etc/hostname').then(r=>r.text()).then(t=>document.title='F'+'ILE:'+t)"
                            ".catch(()=>{});"));
    // A client from the fixture with the default 20000 ms deadline.
    BrowserClient c = client();
    c.options().cookie = "sid=42; lang=zh";
    c.options().referer = "http://127.0.0.1/";
    const HttpResult r = c.get(server.url("/list.html"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_TRUE(r.rendered);
    // An empty note means the page settled before the deadline; a page that never settles gets
    // "still loading" here instead.
    EXPECT_TRUE(r.note.empty()) << r.note;
    EXPECT_NE(r.body.find("<li>甲公司</li><li>乙公司</li>"), std::string::npos) << r.body;
    // The cookie is visible to document.cookie, so it was set in the browser for the page's
    // origin, not only sent as a request header.
    EXPECT_NE(r.body.find("data-cookie=\"sid=42; lang=zh\""), std::string::npos) << r.body;
    // The script builds the marker as 'F'+'ILE:', so the script text in the body never contains it
    // and only a file read that succeeded could put it into the title.
    EXPECT_EQ(r.body.find("FILE:"), std::string::npos);
    // No redirect happened, so the final address is the one asked for.
    EXPECT_EQ(r.effectiveUrl, server.url("/list.html"));
    bool picture = false;
    // Checks every recorded request: the flag catches any image request, and the header checks
    // cover the page itself and the fetch its script made.
    for (const auto& q : server.requests()) {
        picture = picture || q.path == "/pic.png";
        if (q.path == "/list.html" || q.path == "/data.json") {
            EXPECT_EQ(q.header("User-Agent"), kUserAgent);
            EXPECT_NE(q.header("Cookie").find("sid=42"), std::string::npos) << q.path;
        }
    }
    EXPECT_FALSE(picture) << "pictures are not loaded unless asked for";

    // A missing page is a finished load whose status 404 is passed through, not a failure of the
    // browser.
    EXPECT_EQ(c.get(server.url("/missing.html")).status, 404);
    // A file address is refused as a bad address before any navigation.
    EXPECT_TRUE(c.get("file:///etc/passwd").badAddress);
}

// The stalled fetch keeps one request open, so the page never falls quiet; only the deadline or a
// matching waitText ends the wait.
TEST_F(BrowserTest, APageThatNeverSettlesIsTakenAtTheDeadlineAndAWaitTextEndsTheWaitEarly)
{
    // The page keeps one request open for ever: it never falls quiet.
    server.setPage("/busy.html",
                   page("document.getElementById('out').textContent='before';"
                        "fetch('/stall-headers');"
                        "setTimeout(function(){document.getElementById('out').textContent+=' READY'},600);"));
    // A 4000 ms deadline keeps the first fetch short, and it runs out while the stalled request is
    // still pending.
    BrowserClient c = client(4000);
    HttpResult r = c.get(server.url("/busy.html"));
    ASSERT_TRUE(r.success()) << r.error;
    // Text set synchronously at load is already in the div when the deadline takes the page.
    EXPECT_NE(r.body.find(">before"), std::string::npos);
    // A page taken at the deadline still succeeds, but its note says it was still loading.
    EXPECT_NE(r.note.find("still loading"), std::string::npos) << r.note;

    // The deadline is raised to 20000 ms so that only the text, which appears after about 600 ms,
    // can end the wait well before it.
    c.options().deadlineMs = 20000;
    c.options().waitText = "READY";
    r = c.get(server.url("/busy.html"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_TRUE(r.note.empty()) << "the text ended the wait, not the deadline: " << r.note;
    EXPECT_NE(r.body.find("READY"), std::string::npos);
}

// The page opens another copy of itself and then spins forever 50 ms later, so the browser can
// never finish it within the 3000 ms deadline.
TEST_F(BrowserTest, ARunawayScriptIsCutOffAndACrashedPageIsAFailureTheNextAttemptCures)
{
    server.setPage("/loop.html", page("window.open('/loop.html');setTimeout(function(){for(;;){}},50);"));
    BrowserClient c = client(3000);
    HttpResult r = c.get(server.url("/loop.html"));
    // A cut-off script is marked hopeless, meaning asking again would fail the same way.
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.hopeless) << r.error;
    EXPECT_NE(r.error.find("cut off"), std::string::npos) << r.error;

    // Allocating without end crashes the page's process the first time; the page is fine
    // when asked again.
    std::atomic<int> asked{0};
    // The first request gets a page that allocates until its renderer dies; every later one gets a
    // page that just writes "recovered".
    server.on("GET", "/alloc.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(++asked == 1 ? page("var a=[];for(;;){a.push(new Array(1e6).fill(7))}")
                                     : page("document.getElementById('out').textContent='recovered'"),
                        "text/html");
    });
    // A longer deadline gives the allocation time to crash the renderer before the deadline would
    // cut it off.
    c.options().deadlineMs = 30000;
    r = c.get(server.url("/alloc.html"));
    EXPECT_FALSE(r.ok);
    // A crash is not hopeless: the same client asking again gets the second, working page.
    EXPECT_FALSE(r.hopeless);
    EXPECT_NE(r.error.find("crashed"), std::string::npos) << r.error;
    r = c.get(server.url("/alloc.html"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_NE(r.body.find(">recovered<"), std::string::npos);
    // After this page work, the engine reports a memory figure above zero for the running browser.
    EXPECT_GT(BrowserEngine::instance().memoryBytes(), 0u);
}

TEST_F(BrowserTest, ThePageGoesThroughTheTasksProxyAndABrowserThatDiedIsStartedAgain)
{
    fixtures::TinyProxy proxy;
    server.setPage("/p.html", page("document.getElementById('out').textContent='via proxy'"));
    BrowserClient c = client();
    // The proxy is set per client through options(), next to the other page settings.
    c.options().proxy.host = proxy.host();
    c.options().proxy.port = proxy.port();
    HttpResult r = c.get(server.url("/p.html"));
    ASSERT_TRUE(r.success()) << r.error << "\n" << proxy.log();
    EXPECT_NE(r.body.find(">via proxy<"), std::string::npos);
    ASSERT_FALSE(server.requests().empty());
    // tinyproxy adds a Via header, so the last request the server saw came through the proxy and
    // not straight from the browser.
    EXPECT_NE(server.requests().back().header("Via").find("tinyproxy"), std::string::npos);

    // Counts starts before the shutdown: the next fetch must start the browser exactly once more.
    const int starts = BrowserEngine::instance().starts();
    BrowserEngine::instance().shutdown();
    // Clearing the proxy makes the fetch after the restart go direct, so only the restart itself
    // is under test.
    c.options().proxy = {};
    r = c.get(server.url("/p.html"));
    ASSERT_TRUE(r.success()) << r.error;
    EXPECT_EQ(BrowserEngine::instance().starts(), starts + 1);
}

// Last in the file: the engine then refuses pages for a while.
TEST_F(BrowserTest, ABrowserThatCannotStartFailsThePageWithItsReasonAndTheNextOneAtOnce)
{
    // The engine is shut down first so the next fetch must start a browser, and that start picks
    // up the TARVIMO_BROWSER variable set below.
    BrowserEngine::instance().shutdown();
    ::setenv("TARVIMO_BROWSER", "/bin/false", 1);
    BrowserClient c = client();
    // The address has no page behind it, but that does not matter: the failure comes from the
    // browser that cannot start.
    HttpResult r = c.get(server.url("/"));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.hopeless);
    EXPECT_NE(r.error.find("the browser did not answer"), std::string::npos) << r.error;
    const int starts = BrowserEngine::instance().starts();
    // The second fetch fails with the same reason without another start attempt, which the
    // unchanged start count below confirms.
    EXPECT_EQ(c.get(server.url("/")).error, r.error);
    EXPECT_EQ(BrowserEngine::instance().starts(), starts) << "not started again at once";
    ::unsetenv("TARVIMO_BROWSER");
}

} // namespace
} // namespace tarvimo::net
