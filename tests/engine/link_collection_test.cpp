/*
 * Tests two layers. collectLinks scans page text for href links and script openers, resolves them
 * against a base, and adds each new one to a UrlList. TGetUrlList fetches listing pages from a
 * local HTTP server and hands each page's kept links to a GatherSink. Callbacks can arrive after
 * the gatherer's constructor returns, so the Sink records them under a mutex. The tests wait on
 * its condition variable for gatheringDone before reading anything. Destroying the gatherer ends
 * the gathering, including a request that is still waiting for an answer.
 */
#include "engine/get_url_list.h"
#include "engine/link_collection.h"

#include "support/local_http_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace tarvimo;
using engine::collectLinks;
using engine::UrlList;

namespace {
// Runs one collection into a new UrlList and returns its items in the order they were added. words
// is passed on as the keyword list.
std::vector<std::string> links(const std::string& page, const std::string& base, const std::string& words = "")
{
    UrlList found;
    collectLinks(page, base, words, found);
    return found.items();
}
} // namespace

TEST(CollectLinks, RelativeLinksResolveAgainstThePageDirectory)
{
    EXPECT_EQ(links("<a href='/x/y.html'>", "http://h/a/"), std::vector<std::string>{"http://h/a/x/y.html"});
    EXPECT_EQ(links("<a href=pic.jpg>", "http://h/a/"), std::vector<std::string>{});
    EXPECT_EQ(links("<a href=\"b.html\" target=_blank>", "http://h/a"), std::vector<std::string>{"http://h/a/b.html"});
    // An https page keeps its scheme.
    EXPECT_EQ(links("<a href='c.html'>", "https://h/a/"), std::vector<std::string>{"https://h/a/c.html"});
    EXPECT_EQ(links("<a href=\"https://other/x\">", "http://h/"), std::vector<std::string>{"https://other/x"});
}

TEST(CollectLinks, APageResolvesItsLinksAsABrowserDoes)
{
    UrlList found;
    // With a LinkBase naming the page itself, links resolve as a browser would. "/x/y.html" goes
    // to the host root, the name inside openurl resolves in /a/, "&amp;" is decoded, and the
    // mailto link is left out.
    collectLinks("<a href='/x/y.html'><a href=\"javascript:openurl('three.html');\">3</a><a href=z.html?a&amp;b>"
                 "<a href=\"mailto:a@h\">",
                 engine::LinkBase{"http://h/a/1.html", {}}, "", found);
    EXPECT_EQ(found.items(),
              (std::vector<std::string>{"http://h/x/y.html", "http://h/a/three.html", "http://h/a/z.html?a&b"}));
}

TEST(CollectLinks, ScriptOpenersCountAsLinks)
{
    const std::string page = "<a HREF=\"one.html\">1</a><div onclick=\"window.location='two.html'\">"
                             "<a href=\"javascript:openurl('three.html');\">3</a><a Href=four.htm>4</a>";
    // HREF is matched in any letter case, and a window.location assignment in onclick counts as a
    // link. With a plain base, the openurl link keeps "javascript:" before the quoted name.
    EXPECT_EQ(links(page, "http://h/d/"),
              (std::vector<std::string>{"http://h/d/one.html", "http://h/d/two.html",
                                        "http://h/d/javascript:three.html", "http://h/d/four.htm"}));
}

TEST(CollectLinks, KeywordsDuplicatesMediaAndStrayBrackets)
{
    const std::string page = "x> <a href=/p/1.html>a</a> <a href='/p/1.html'>again</a> <a href=/q/2.html>"
                             "<a href=/p/3.mp3> <a href=/p/4.html,> <a href=/p/5.html";
    // Only /p/ links pass the keywords. The blank entries in "/p/, ," do not let every link in,
    // since /q/2.html is left out. The repeated 1.html is kept once, the .mp3 is skipped, and the
    // trailing comma after 4.html is dropped. The stray "x>" at the start does not stop the scan.
    EXPECT_EQ(links(page, "http://h/", "/p/, ,"), (std::vector<std::string>{"http://h/p/1.html", "http://h/p/4.html"}))
        << "a link without a closing '>' ends the collection";
    EXPECT_EQ(links("no links at all", "http://h/"), std::vector<std::string>{});
    // Found links accumulate over several calls, each once.
    UrlList found;
    collectLinks("<a href=/a.html>", "http://h/", "", found);
    // UrlList ignores letter case: "/A.html" after "/a.html" adds nothing, so the size stays 1.
    collectLinks("<a href=/A.html>", "http://h/", "", found);
    EXPECT_EQ(found.size(), 1u);
}

namespace {
class Sink : public engine::GatherSink {
public:
    // Stores a copy of the links handed over for one listing page, then empties the caller's
    // vector.
    void addDetailAddresses(const std::string& /*page*/, std::vector<std::string>& l) override
    {
        std::lock_guard lk(mu);
        pages.push_back(l);
        l.clear();
    }
    void gatheringDone() override
    {
        std::lock_guard lk(mu);
        done = true;
        cv.notify_all();
    }
    void listingFailed(const std::string& page, const std::string& reason) override
    {
        std::lock_guard lk(mu);
        failed.emplace_back(page, reason);
    }
    // Waits at most 20 s for gatheringDone. A false result lets ASSERT_TRUE fail instead of
    // letting the test hang.
    bool waitDone()
    {
        std::unique_lock lk(mu);
        return cv.wait_for(lk, std::chrono::seconds(20), [&] { return done; });
    }
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::vector<std::string>> pages;
    std::vector<std::pair<std::string, std::string>> failed;
    bool done = false;
};
} // namespace

TEST(GetUrlList, KeepsGetWordsDropsFilterWordsAndSkipsFailedPages)
{
    fixtures::LocalHttpServer server;
    server.setPage("/list/1.html", "<a href=\"http://h/detail/1.html\">1</a><a href=\"http://h/detail/ad.html\">ad</a>"
                                   "<a href=\"http://h/list/2.html\">next</a><a href=\"/p/3.html\">rel</a>");
    Sink sink;
    engine::GatherSetup setup;
    // The same page is listed twice, with a 404 page between them. Two identical lists are
    // expected, plus one failure report for the missing page.
    setup.listingPages = {server.url("/list/1.html"), server.url("/missing.html"), server.url("/list/1.html")};
    // A link is kept if it contains "detail" or "/p/", unless it also contains "ad".
    // detail/ad.html is dropped, and list/2.html has no wanted word. The relative /p/3.html
    // resolves against the local server.
    setup.getWords = "detail,/p/";
    setup.filterWords = "ad";
    {
        // The gatherer is scoped so that it is destroyed before the sink's records are checked.
        engine::TGetUrlList gatherer(sink, setup);
        ASSERT_TRUE(sink.waitDone());
    }
    const std::vector<std::string> expected{"http://h/detail/1.html", server.url("/p/3.html")};
    ASSERT_EQ(sink.pages.size(), 2u) << "the page that cannot be fetched is skipped";
    EXPECT_EQ(sink.pages[0], expected);
    EXPECT_EQ(sink.pages[1], expected) << "each page is handed over on its own";
    EXPECT_EQ(sink.failed,
              (std::vector<std::pair<std::string, std::string>>{{server.url("/missing.html"), "HTTP 404"}}))
        << "skipped, but said";
}

TEST(GetUrlList, LinksResolveAgainstTheListingPageThatAnswered)
{
    fixtures::LocalHttpServer server;
    // /list redirects to /list/, and links resolve against the address that answered.
    // "detail/2.html" becomes /list/detail/2.html, and "../p/3.html" becomes /p/3.html.
    server.on("GET", "/list", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/list/"); });
    server.setPage("/list/", "<a href=\"detail/2.html\">2</a><a href=\"../p/3.html\">3</a>");
    Sink sink;
    engine::GatherSetup setup;
    setup.listingPages = {server.url("/list")};
    {
        engine::TGetUrlList gatherer(sink, setup);
        ASSERT_TRUE(sink.waitDone());
    }
    ASSERT_EQ(sink.pages.size(), 1u);
    EXPECT_EQ(sink.pages[0], (std::vector<std::string>{server.url("/list/detail/2.html"), server.url("/p/3.html")}));
}

TEST(GetUrlList, TerminateAbortsAStalledListingPage)
{
    fixtures::LocalHttpServer server;
    Sink sink;
    engine::GatherSetup setup;
    setup.listingPages = {server.url("/stall-headers"), server.url("/x")};
    auto gatherer = std::make_unique<engine::TGetUrlList>(sink, setup);
    // /stall-headers never answers. Waiting until it is requested makes sure the gatherer is
    // inside that fetch before it is destroyed.
    ASSERT_TRUE(server.waitForRequest("/stall-headers"));
    const auto t0 = std::chrono::steady_clock::now();
    // Destroying the gatherer must cut the stalled fetch short. It must return within 5 s, never
    // report done, and never request the second page.
    gatherer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(sink.done) << "a terminated gatherer does not report the end of gathering";
    EXPECT_EQ(server.requestCount(), 1u);
}
