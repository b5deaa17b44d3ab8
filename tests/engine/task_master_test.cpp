/*
 * Runs whole TtaskMaster tasks against local HTTP servers, raw sockets and small proxies, and
 * checks what reaches the fixture's owner: rows, end reports, messages and failed pages. Tests
 * write the settings file with settings() and task files with TaskFile or listTask. They build a
 * master with run() where results are read as soon as it returns, or with start() where the test
 * acts on a master still at work. The helpers below serve numbered pages and count requests per
 * path, so tests can prove each address is fetched once.
 */
#include "engine/task_master.h"

#include "base/files.h"
#include "support/master_support.h"
#include "support/local_http_server.h"
#include "support/raw_sockets.h"
#include "support/tiny_proxy.h"
#include "base/text.h"
#include "store/encrypt_inifile.h"
#include "store/tinifile.h"

#include <atomic>
#include <filesystem>
#include <random>
#include <map>
#include <mutex>

using namespace tarvimo;
using namespace std::chrono_literals;
using engine::TtaskMaster;
using fixtures::LocalHttpServer;
using test::g;
using test::Key;
using test::kTime;
using test::listTask;
using test::MasterTest;
using test::spinUntil;
using test::StartedMaster;
using test::TaskFile;

namespace {

// A page whose only <title> holds the given text, which the tests' <title> rules read back as
// their first field.
std::string titled(const std::string& title) { return "<html><title>" + title + "</title><body>x</body></html>"; }

// The part of the request path after 'prefix' and before 'suffix'.
std::string pathPart(const httplib::Request& req, const std::string& prefix, const std::string& suffix = "")
{
    // Cuts the prefix's length from the front and the suffix's length from the back without
    // checking either is there: "/list/2.html" with "/list/" and ".html" gives "2".
    std::string p = req.path.substr(prefix.size());
    return p.substr(0, p.size() - suffix.size());
}

// Pages /p/<n> titled "page <n>", counting requests per path.
void servePages(LocalHttpServer& server)
{
    // The pattern takes digits only, so "/p/12" answers with the title "page 12".
    server.on("GET", "/p/([0-9]+)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(titled("page " + pathPart(req, "/p/")), "text/html");
    });
}

// "C:\tmp\x\saved.html" for "/tmp/x/saved.html": task files written elsewhere hold such paths.
std::string windowsStyle(std::string path)
{
    // GetPostAndLocalFilePages expects this form of a local file's path to give the same page as
    // the plain path.
    std::replace(path.begin(), path.end(), '/', '\\');
    return "C:" + path;
}

std::map<std::string, int> requestsPerPath(const LocalHttpServer& server)
{
    // One entry per distinct path with its number of requests, taken from the server's request
    // log.
    std::map<std::string, int> n;
    for (const auto& r : server.requests())
        ++n[r.path];
    return n;
}

std::vector<std::string> expectedTitles(int from, int to)
{
    // Sorted as strings, the order firstFields() is compared in: for 1 to 12, "page 10", "page 11"
    // and "page 12" come before "page 2".
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i)
        v.push_back("page " + std::to_string(i));
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

// ---- Direct mode and the work protocol ---------------------------------------------------

TEST_F(MasterTest, DirectRunMakesExactlyOneRequestPerAddressAndNumbersRows)
{
    LocalHttpServer server;
    servePages(server);
    settings("[urltype]\r\nthreadcount=4\r\n");
    // NOvalue 7 starts the numbering; the {1,60} range in urlbegin expands to /p/1 through /p/60.
    TaskFile task(dir, {{"标题", "<title>", "</title>", ""}},
                  {{"master", "tasktypes", "0"},
                   {"master", "taktype", "1"},
                   {"master", "NOvalue", "7"},
                   {"url", "urlbegin", server.url("/p/{1,60}")}});
    auto m = run(task.path());

    // threadcount=4 comes from the settings file; direct mode fetches the generated addresses with
    // no gathering step.
    EXPECT_EQ(m->workerCount(), 4u);
    EXPECT_TRUE(m->directMode());
    EXPECT_EQ(m->urlTotal(), 60);
    EXPECT_EQ(server.requestCount(), 60u) << "n addresses, n requests";
    for (const auto& [path, count] : requestsPerPath(server))
        EXPECT_EQ(count, 1) << path;
    // Titles are compared as sorted lists, since four workers deliver rows in no fixed order.
    EXPECT_EQ(owner.firstFields(), expectedTitles(1, 60));
    std::set<std::string> serials;
    for (const auto& r : owner.rows)
        serials.insert(r.at(0));
    EXPECT_EQ(serials.size(), 60u);
    // Sixty serials from 7 run to 66, that is 7 + 60 - 1, each one once.
    EXPECT_TRUE(serials.count("7") && serials.count("66")) << "numbering starts at NOvalue";
    EXPECT_EQ(owner.reports, 1) << "the master reports once, when its last worker has finished";
    EXPECT_EQ(m->runStatus(), engine::RunStatus::Ended);
    EXPECT_FALSE(owner.contactTask);
    // No worker is left once run() has returned.
    EXPECT_EQ(m->liveWorkers(), 0);
}

TEST_F(MasterTest, WorkerCountRules)
{
    LocalHttpServer server;
    servePages(server);
    struct Case {
        std::string settings;
        std::vector<Key> extra;
        std::size_t workers;
    };
    // A Cookie in the task, like loop mode in direct mode, brings the count down to 1 even with
    // threadcount 7.
    const std::vector<Case> cases{
        {"", {}, 1},                                 // no settings file: 1
        {"[urltype]\r\nthreadcount=0\r\n", {}, 5},   // below 1: 5
        {"[urltype]\r\nthreadcount=50\r\n", {}, 20}, // above 20: 20
        {"[urltype]\r\nthreadcount=7\r\n", {}, 7},
        {"[urltype]\r\nthreadcount=7\r\n", {{"master", "Cookie", " sid=1 "}}, 1},
        {"[urltype]\r\nthreadcount=7\r\n", {{"rule", "ruleloop", "1"}}, 1}, // direct mode and loop
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(k);
        // An empty settings text removes the settings file, so the no-file default is tested
        // rather than an empty file.
        if (c.settings.empty())
            std::filesystem::remove(settingsPath());
        else
            settings(c.settings);
        // A fresh task file per case, w0.tak to w5.tak, so no case reads another's keys.
        auto m = run(listTask(dir, {server.url("/p/1")}, c.extra, "w" + std::to_string(k++) + ".tak"));
        EXPECT_EQ(m->workerCount(), c.workers);
    }
    // The trimmed cookie went out with the request of the cookie task.
    bool sawCookie = false;
    for (const auto& r : server.requests())
        sawCookie = sawCookie || r.header("Cookie") == "sid=1";
    EXPECT_TRUE(sawCookie);
}

TEST_F(MasterTest, EveryConnectionReadsItsSetUpAnew)
{
    LocalHttpServer server;
    servePages(server);
    // The settings are rewritten between the two runs; the second request shows the new proxy type
    // was read, not the one from the first connection.
    settings("[proxy]\r\ntype=1\r\n");
    run(listTask(dir, {server.url("/p/1")}, {}, "old.tak"));
    settings("[proxy]\r\ntype=0\r\n");
    run(listTask(dir, {server.url("/p/2")}, {}, "new.tak"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].version, "HTTP/1.0") << "a proxy type above 0 asks for HTTP/1.0";
    EXPECT_EQ(requests[1].version, "HTTP/1.1");
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)");
        // The Referer comes from the catalogue entry D1; the next check keeps this from passing as
        // two empty strings.
        EXPECT_EQ(r.header("Referer"), env.catalogue.baseUrl("D1"));
        EXPECT_FALSE(r.header("Referer").empty());
        EXPECT_FALSE(r.hasHeader("Cookie"));
    }
}

TEST_F(MasterTest, TasksThatStartNothing)
{
    // A missing file: the master exists but is not loaded.
    StartedMaster missing(dir.file("none.tak"), env, &owner);
    // loaded() is false: no task was read and nothing is started.
    EXPECT_FALSE(missing.loaded());

    // A script task loads but starts nothing.
    TaskFile script(dir, {{"t", "<t>", "</t>", ""}}, {{"master", "tasktypes", "1"}}, "s.tak");
    StartedMaster s(script.path(), env, &owner);
    EXPECT_TRUE(s.loaded());
    EXPECT_TRUE(s.idle());
    // tasktypes 1 loads but creates no workers.
    EXPECT_EQ(s.workerCount(), 0u);

    // An address-list task whose list file is missing.
    TaskFile list(dir, {{"t", "<t>", "</t>", ""}},
                  {{"master", "tasktypes", "2"}, {"list", "listfile", dir.file("nolist.txt")}}, "l.tak");
    StartedMaster l(list.path(), env, &owner);
    EXPECT_TRUE(l.idle());
    // nolist.txt does not exist, so the address list stays empty and the master is idle.
    EXPECT_TRUE(l.urlList().empty());

    // A page bound that is no number builds only the start address and fetches nothing.
    TaskFile bad(dir, {{"t", "<t>", "</t>", ""}},
                 {{"master", "tasktypes", "0"},
                  {"url", "urlbegin", "http://127.0.0.1:9/list?page=1"},
                  {"url", "urlkeyword", "page"},
                  {"url", "urlpagebegin", "1"},
                  {"url", "urlpageend", "x"}},
                 "b.tak");
    StartedMaster b(bad.path(), env, &owner);
    // With "x" as urlpageend only urlbegin itself is listed, and the idle master never fetches it.
    EXPECT_EQ(b.urlList(), std::vector<std::string>{"http://127.0.0.1:9/list?page=1"});
    EXPECT_TRUE(b.idle());

    // Waits on a condition that never holds, so a late row or end report from any of the three
    // masters would have time to show up.
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(owner.rows.empty());
    EXPECT_EQ(owner.reports, 0);
}

TEST_F(MasterTest, ANextSerialNumberThatCannotBeKeptIsReported)
{
    LocalHttpServer server;
    // The 300 ms reply keeps the fetch going while the test swaps the task file for a folder.
    server.on("GET", "/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(300ms);
        res.set_content("<title>slow</title>", "text/html");
    });
    // autoSaveNo=1 makes the master write the next serial into the task file after a row.
    const std::string task = listTask(dir, {server.url("/slow")}, {{"master", "autoSaveNo", "1"}});
    auto m = start(task);
    // While the page is fetched the task file turns into a folder: it can no longer be written.
    std::filesystem::remove(task);
    std::filesystem::create_directory(task);
    ASSERT_TRUE(spinUntil([&] { return owner.reports == 1; }));
    // The failed save does not hold the worker back: it ends within the wait.
    EXPECT_TRUE(m->waitForThreads(10000));
    ASSERT_EQ(owner.rows.size(), 1u);
    ASSERT_FALSE(owner.messages.empty());
    // The first row takes serial 1, so the serial that cannot be written is 2, reported after the
    // fixed text.
    EXPECT_TRUE(owner.messages.back().starts_with("无法保存下一个序号 2: ")) << owner.messages.back();
    EXPECT_EQ(m->nextSerial(), 1) << "the numbering in memory is not moved on either";
}

TEST_F(MasterTest, MalformedTaskValuesTakeTheirDefaults)
{
    LocalHttpServer server;
    servePages(server);
    // Every number and flag is garbage: the defaults hold (a URL navigation task of the
    // start address, numbering from 1, one worker).
    TaskFile task(dir, {{"标题", "<title>", "</title>", ""}},
                  {{"master", "tasktypes", "zz"},
                   {"master", "taktype", "1"},
                   {"master", "NOvalue", "?"},
                   {"master", "autoSaveNo", "maybe"},
                   {"url", "urlinc", "-"},
                   {"url", "urlgetall", "x"},
                   {"url", "urlbegin", server.url("/p/3")},
                   {"SuperSet", "charType", "\x01\x02"},
                   {"SuperSet", "autogetCharType", "yes"},
                   {"url", "URLlist", "\"unterminated"}});
    // Each value here fails to parse, yet the run still goes from defaults to one row of /p/3.
    auto m = run(task.path());
    ASSERT_EQ(owner.rows.size(), 1u);
    // Serial 1 by default, the title, then kTime for the time column.
    EXPECT_EQ(owner.rows[0], (std::vector<std::string>{"1", "page 3", kTime}));

    // A container with a line that does not decipher cannot be read: the master stays idle.
    store::SaveCompressedLines({"[master]", "3c5g"}, dir.file("broken.tak"));
    // Loading broken.tak fails, so no workers exist.
    StartedMaster broken(dir.file("broken.tak"), env, &owner);
    EXPECT_FALSE(broken.loaded());
    EXPECT_EQ(broken.workerCount(), 0u);
}

// ---- Address lists -------------------------------------------------------------------------

TEST_F(MasterTest, AddressFileWithHundredThousandLinesAndBlankLines)
{
    std::string list;
    // 100000 addresses with an empty line and a line of spaces after each multiple of 1000;
    // listuse 0 keeps them from being fetched.
    for (int i = 0; i < 100000; ++i) {
        list += "http://127.0.0.1:9/d/" + std::to_string(i) + "\r\n";
        if (i % 1000 == 0)
            list += "\r\n   \r\n";
    }
    test::writeFile(dir.file("big.txt"), list);
    TaskFile task(dir, {{"t", "<t>", "</t>", ""}},
                  {{"master", "tasktypes", "2"}, {"list", "listfile", dir.file("big.txt")}, {"list", "listuse", "0"}});
    StartedMaster m(task.path(), env, &owner);
    const auto urls = m.urlList();
    ASSERT_EQ(urls.size(), 100000u) << "blank lines are no addresses";
    EXPECT_EQ(urls.back(), "http://127.0.0.1:9/d/99999");
    // With nothing gathered, urlTotal equals the list length.
    EXPECT_EQ(m.urlTotal(), 100000);
    EXPECT_TRUE(m.urlGenerationDone());
    EXPECT_EQ(m.workerCount(), 0u) << "listuse off: the list is built, nothing is fetched";
}

TEST_F(MasterTest, AnalysisPageGivesTheListFilteredAndRewritten)
{
    LocalHttpServer server;
    // Of these links only /shop/4.jpg and /shop/4.html hold the lower-case keyword "shop", and
    // only the .html one ends up in the list.
    server.setPage("/index.html", "<a href=\"/Shop/1.html\">1</a> <a href='/news/2.html'>2</a>"
                                  "<a href=/SHOP/3.html>3</a><img src=x.gif><a href=\"/shop/4.jpg\">"
                                  "<a href=\"/shop/4.html\">");
    TaskFile task(dir, {{"t", "<t>", "</t>", ""}},
                  {{"master", "tasktypes", "2"},
                   {"list", "listanaly", "1"},
                   {"list", "listAnalyfile", server.url("/index.html")},
                   {"list", "listUseKeyword", "1"},
                   {"list", "listKeyWord", "Shop"},
                   {"list", "listKeywordReplace", "1"},
                   {"list", "listKeyWordOld", "shop/"},
                   {"list", "listKeyWordNew", "store/"},
                   {"list", "listuse", "0"}});
    StartedMaster m(task.path(), env, &owner);
    // The words are lower-cased and tested as plain substrings of the addresses, which keep
    // their letter case; links resolve against the analysis page's own address.
    EXPECT_EQ(m.urlList(), (std::vector<std::string>{server.url("/store/4.html")}));
    EXPECT_EQ(m.urlTotal(), 1);

    // From a local file there is no base; replacing ignores letter case.
    test::writeFile(dir.file("a.html"), "<a href=\"http://h/Shop/1.html\"> <a href=\"http://h/x/2.html\">");
    TaskFile local(dir, {{"t", "<t>", "</t>", ""}},
                   {{"master", "tasktypes", "2"},
                    {"list", "listanaly", "1"},
                    {"list", "listAnalyfile", dir.file("a.html")},
                    {"list", "listKeywordReplace", "1"},
                    {"list", "listKeyWordOld", "SHOP"},
                    {"list", "listKeyWordNew", "store"},
                    {"list", "listuse", "0"}},
                   "local.tak");
    StartedMaster m3(local.path(), env, &owner);
    EXPECT_EQ(m3.urlList(), (std::vector<std::string>{"http://h/store/1.html", "http://h/x/2.html"}));

    // An analysis page that cannot be fetched starts nothing.
    TaskFile gone(
        dir, {{"t", "<t>", "</t>", ""}},
        {{"master", "tasktypes", "2"}, {"list", "listanaly", "1"}, {"list", "listAnalyfile", server.url("/gone")}},
        "gone.tak");
    // The server has no page at /gone.
    StartedMaster m4(gone.path(), env, &owner);
    EXPECT_TRUE(m4.idle());
    EXPECT_TRUE(m4.urlList().empty());
}

// ---- Pages: GET, POST, local files, charsets -------------------------------------------------

TEST_F(MasterTest, GetPostAndLocalFilePages)
{
    LocalHttpServer server;
    servePages(server);
    // The server may run the handler on several threads at once, so posted is guarded by mu.
    std::mutex mu;
    std::vector<std::string> posted;
    server.on("POST", "/search.asp", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lk(mu);
        posted.push_back(req.target + " " + req.body + " " + req.get_header_value("Content-Type"));
        res.set_content(titled("posted"), "text/html");
    });
    // A local page whose title spans a CR LF line break.
    test::writeFile(dir.file("saved.html"), "<title>Saved\r\nPage</title>\n");
    const std::string longBody(600, 'k');
    // Five entries: a GET page, a POST with a short body after a space, a POST with a
    // 600-character body, and the local file by its plain path and by its C: form.
    auto m = run(listTask(dir, {server.url("/p/1"), server.url("/search.asp?a=1") + " [post]x=1&y=2[/post]",
                                server.url("/search.asp") + "[post]" + longBody + "[/post]", dir.file("saved.html"),
                                windowsStyle(dir.file("saved.html"))}));
    // "Saved\r\nPage" across the line break comes out as "saved page" for both local forms.
    EXPECT_EQ(owner.firstFields(),
              (std::vector<std::string>{"page 1", "posted", "posted", "saved page", "saved page"}));
    // Sorted because the order in which the two POSTs reach the server is not fixed.
    std::sort(posted.begin(), posted.end());
    ASSERT_EQ(posted.size(), 2u);
    // The long body goes out as form lines of 255, 255 and 90 characters joined with "&".
    EXPECT_EQ(posted[0], "/search.asp " + std::string(255, 'k') + "&" + std::string(255, 'k') + "&" +
                             std::string(90, 'k') + " application/x-www-form-urlencoded");
    // The query string stays in the target, and the body between [post] and [/post] goes out as
    // written.
    EXPECT_EQ(posted[1], "/search.asp?a=1 x=1&y=2 application/x-www-form-urlencoded");
}

TEST_F(MasterTest, Utf8AndBig5PagesArriveAsGbk)
{
    LocalHttpServer server;
    // The UTF-8 page names its charset only in a meta tag; the second page holds the g form of the
    // same title.
    server.setPage("/u.html", "<meta charset=UTF-8><title>公司</title>");
    server.setPage("/g.html", g("<title>公司</title>"));
    // autogetCharType=1 lets the master detect the charset of each page.
    auto m = run(listTask(dir, {server.url("/u.html"), server.url("/g.html")}, {{"SuperSet", "autogetCharType", "1"}}));
    EXPECT_EQ(owner.firstFields(), (std::vector<std::string>{g("公司"), g("公司")}));

    owner.rows.clear();
    // "公司" in Big5 is A4BD A571.
    server.setPage("/b.html", "<title>\xA4\xBD\xA5\x71</title>");
    // charType 2 decodes the Big5 page; its first field then equals the g form of the same title.
    auto big5 = run(listTask(dir, {server.url("/b.html")}, {{"SuperSet", "charType", "2"}}, "b5.tak"));
    EXPECT_EQ(owner.firstFields(), (std::vector<std::string>{g("公司")}));
}

TEST_F(MasterTest, EachPageLinkedPageAndFrameIsDecodedByItsOwnCharset)
{
    LocalHttpServer server;
    const std::string big5 = "<title>\xA1\x5D\xAC\xA3\xB4\xCB\xA1\x5E</title>"; // "（派森）"
    // /h.html declares utf-8 in the header, /b.html declares big5 in the header, and /m.html names
    // its charset only in a meta tag.
    server.setPage("/h.html", "<title>（派森）</title>", "text/html; charset=utf-8");
    server.setPage("/b.html", big5, "text/html; charset=big5");
    server.setPage("/m.html", "<meta charset=\"utf-8\"><title>（派森）</title>");
    // GBK pages without a title widened by a UTF-8 linked page and a Big5 frame.
    server.setPage("/w.html", g("<p>派森</p> <a href=l.html>Contact</a>"), "text/html; charset=gbk");
    server.setPage("/l.html", "<title>（派森）</title>", "text/html; charset=utf-8");
    server.setPage("/x.html", g("<p>派森</p><iframe src=f.html></iframe>"));
    server.setPage("/f.html", big5, "text/html; charset=big5");
    // /w.html is widened by l.html, whose link text holds the word contact; /x.html by its frame
    // f.html, which holds the frame word.
    auto m = run(listTask(dir,
                          {server.url("/h.html"), server.url("/b.html"), server.url("/m.html"), server.url("/w.html"),
                           server.url("/x.html")},
                          {{"SuperSet", "autogetCharType", "1"},
                           {"url", "urlUnionUrlWord", "1"},
                           {"url", "lb_urlUnionUrlWord", "contact"},
                           {"SuperSet", "getFrame", "1"},
                           {"SuperSet", "frameKeyWord", "f.html"}}));
    // All five give the same title, so each part was decoded by its own charset before the rules
    // ran.
    EXPECT_EQ(owner.firstFields(), std::vector<std::string>(5, g("（派森）")));
}

// ---- Widening ----------------------------------------------------------------------------------

TEST_F(MasterTest, SubPagesAreAddedOnceAndFetchedLater)
{
    LocalHttpServer server;
    // The list page links child/1.html, child/ad.html, which urlfilterword removes, and
    // other.html, which lacks the child word.
    server.setPage("/a/list.html", titled("list") + "<a href='child/1.html'>1</a><a href=child/ad.html>ad</a>"
                                                    "<a href=other.html>o</a>");
    // A second mention, absolute and in other letter case, adds nothing.
    server.setPage("/a/child/1.html",
                   titled("c1") + "<a href='2.html'>2</a><a href='" + server.url("/a/CHILD/1.html") + "'>");
    server.setPage("/a/child/2.html", titled("c2"));
    auto m = run(listTask(dir, {server.url("/a/list.html")},
                          {{"url", "UrlKeywordUseChild", "1"},
                           {"url", "UrlKeywordChild", "child"},
                           {"url", "urlfilterword", "1"},
                           {"url", "lb_urlfilterword", "ad.html"}}));
    EXPECT_EQ(owner.firstFields(), (std::vector<std::string>{"c1", "c2", "list"}));
    const auto urls = m->urlList();
    ASSERT_EQ(urls.size(), 3u) << "each sub-page once, filtered ones left out";
    // Sub-pages follow the list page in the order they were found, 2.html coming from c1's page.
    EXPECT_EQ(urls[1], server.url("/a/child/1.html"));
    EXPECT_EQ(urls[2], server.url("/a/child/2.html"));
    EXPECT_EQ(m->urlTotal(), 2) << "the list count minus one";
    // Each path once, though child/1.html is linked twice with different letter case.
    for (const auto& [path, count] : requestsPerPath(server))
        EXPECT_EQ(count, 1) << path;
}

TEST_F(MasterTest, AssociatedPagesAndFramesAreAppendedBeforeExtraction)
{
    LocalHttpServer server;
    // The main page links a contact page through the link text Contact and has two frames, only
    // one with the word frame in its address.
    server.setPage("/d/1.html", "<title>Main</title> <p>Contact: <a href='contact.html'>here</a></p>"
                                "<iframe src='frame.html'></iframe><iframe src=\"ads.html\"></iframe>");
    server.setPage("/d/contact.html", "<tel>0571-1</tel>");
    server.setPage("/d/frame.html", "<fax>0571-2</fax>");
    server.setPage("/d/ads.html", "<fax>ads</fax>");
    TaskFile task(
        dir, {{"标题", "<title>", "</title>", ""}, {"电话", "<tel>", "</tel>", ""}, {"传真", "<fax>", "</fax>", ""}},
        {{"master", "tasktypes", "2"},
         {"master", "taktype", "1"},
         {"list", "listfile", dir.file("l.txt")},
         {"url", "urlUnionUrlWord", "1"},
         {"url", "lb_urlUnionUrlWord", "Contact"},
         {"SuperSet", "getFrame", "1"},
         {"SuperSet", "frameKeyWord", "frame"}});
    test::writeFile(dir.file("l.txt"), server.url("/d/1.html") + "\r\n");
    auto m = run(task.path());
    ASSERT_EQ(owner.rows.size(), 1u);
    // One row: serial, the lower-cased main title, the tel from the contact page, the fax from the
    // frame, then kTime.
    EXPECT_EQ(owner.rows[0], (std::vector<std::string>{"1", "main", "0571-1", "0571-2", kTime}));
    EXPECT_EQ(requestsPerPath(server).count("/d/ads.html"), 0u) << "frames without the frame word are left out";
}

// ---- Gather mode --------------------------------------------------------------------------------

TEST_F(MasterTest, GatherModeCollectsDetailLinksOfEveryListingPage)
{
    LocalHttpServer server;
    // Listing page n links /detail/na and /detail/nb, /detail/adn which the /ad filter drops,
    // /list/9.html without the detail word, and /detail/1a.html again.
    server.on("GET", "/list/([0-9]+)\\.html", [](const httplib::Request& req, httplib::Response& res) {
        const std::string n = pathPart(req, "/list/", ".html");
        res.set_content("<a href=\"/detail/" + n + "a.html\">a</a><a href='/detail/" + n +
                            "b.html'>b</a><a href=/detail/ad" + n +
                            ".html>ad</a><a href=/list/9.html>next</a>"
                            "<a href=\"/detail/1a.html\">again</a>",
                        "text/html");
    });
    server.on("GET", "/detail/(.*)\\.html", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(titled("d" + pathPart(req, "/detail/", ".html")), "text/html");
    });
    // Three workers share the detail links gathered from three listing pages.
    settings("[urltype]\r\nthreadcount=3\r\n");
    TaskFile task(dir, {{"标题", "<title>", "</title>", ""}},
                  {{"master", "tasktypes", "0"},
                   {"master", "taktype", "1"},
                   {"url", "urlbegin", server.url("/list/{1,3}.html")},
                   {"url", "lb_urlgetword", "detail"},
                   {"url", "urlfilterword", "1"},
                   {"url", "lb_urlfilterword", "/ad"}});
    auto m = run(task.path());
    // lb_urlgetword moves the task out of direct mode into gathering detail links from the listing
    // pages.
    EXPECT_FALSE(m->directMode());
    // Six links in listing order; /detail/1a.html, linked by every listing page, is kept once.
    EXPECT_EQ(m->gatheredUrls(),
              (std::vector<std::string>{server.url("/detail/1a.html"), server.url("/detail/1b.html"),
                                        server.url("/detail/2a.html"), server.url("/detail/2b.html"),
                                        server.url("/detail/3a.html"), server.url("/detail/3b.html")}));
    EXPECT_EQ(m->urlTotal(), 6) << "listing pages x links kept from the first page";
    EXPECT_EQ(owner.firstFields(), (std::vector<std::string>{"d1a", "d1b", "d2a", "d2b", "d3a", "d3b"}));
    EXPECT_EQ(owner.reports, 1);
}

TEST_F(MasterTest, GatherModeWhereNoListingPageAnswersStillEnds)
{
    // Every connection to this port is refused, so both listing pages fail.
    fixtures::RefusingPort refused;
    TaskFile task(dir, {{"标题", "<title>", "</title>", ""}},
                  {{"master", "tasktypes", "0"},
                   {"master", "taktype", "1"},
                   {"url", "urlbegin", refused.url("/list/{1,2}.html")},
                   {"url", "lb_urlgetword", "detail"}});
    auto m = run(task.path());
    // The master still ends and reports once with no detail link gathered.
    EXPECT_TRUE(m->finished());
    EXPECT_TRUE(owner.rows.empty());
    EXPECT_EQ(owner.reports, 1);
}

// ---- Pause, resume, stop -----------------------------------------------------------------------

TEST_F(MasterTest, PauseHoldsRowsBackAndResumeFinishes)
{
    LocalHttpServer server;
    std::atomic<int> served{0};
    // Each request waits 30 ms, so the run of 30 pages is still going when the test pauses it.
    server.on("GET", "/p/([0-9]+)", [&](const httplib::Request& req, httplib::Response& res) {
        server.pause(30ms);
        ++served;
        res.set_content(titled("page " + pathPart(req, "/p/")), "text/html");
    });
    settings("[urltype]\r\nthreadcount=2\r\n");
    std::vector<std::string> urls;
    for (int i = 1; i <= 30; ++i)
        urls.push_back(server.url("/p/" + std::to_string(i)));
    auto m = start(listTask(dir, urls));
    // Pause only after three rows have arrived, so the workers are partway through the list.
    ASSERT_TRUE(spinUntil([&] { return owner.rows.size() >= 3; }));
    m->controlRun(engine::RunCommand::Pause);
    m->controlRun(engine::RunCommand::Pause); // pausing twice changes nothing
    spinUntil([] { return false; }, 300);     // pages in flight come to rest
    const std::size_t held = owner.rows.size();
    const int fetched = served.load();
    spinUntil([] { return false; }, 400);
    EXPECT_EQ(owner.rows.size(), held) << "no row is delivered while paused";
    // Each of the two workers may have had one request in flight when the pause came, hence the
    // margin of 2.
    EXPECT_LE(served.load(), fetched + 2) << "paused workers take no new page";
    m->controlRun(engine::RunCommand::Resume);
    ASSERT_TRUE(spinUntil([&] { return m->finished(); }));
    // All 30 rows arrive after the resume: pausing drops nothing.
    EXPECT_EQ(owner.rows.size(), 30u);
    EXPECT_TRUE(m->waitForThreads(5000));
}

TEST_F(MasterTest, StopEndsEveryWorkerWhateverItIsDoing)
{
    LocalHttpServer server;
    servePages(server);
    // Empty reply text with Ending::Hold: this connection gets no answer.
    fixtures::RawSocketServer hold("", fixtures::RawSocketServer::Ending::Hold);
    // A 60 s time-out, so only the stop can end these transfers within the 5 s limit checked
    // below.
    settings("[urltype]\r\nthreadcount=4\r\ntimeout=60\r\n");

    // Stalled transfers: stop aborts them at once instead of waiting out the time-out.
    {
        // One stalled address per worker, four in all, so every worker is busy when the stop
        // comes.
        auto m = start(
            listTask(dir, {server.url("/stall"), server.url("/stall-headers"), hold.url("/x"), server.url("/endless")},
                     {}, "stall.tak"));
        ASSERT_TRUE(server.waitForRequest("/stall-headers"));
        spinUntil([] { return false; }, 200);
        const auto t0 = std::chrono::steady_clock::now();
        m->controlRun(engine::RunCommand::Stop);
        EXPECT_TRUE(m->waitForThreads(10000));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
        EXPECT_FALSE(m->finished()) << "a stopped master does not report an end of its own";
    }
    // Paused workers wake and end.
    {
        auto m = start(
            listTask(dir, {server.url("/slow?bytes=5&interval_ms=50"), server.url("/p/1")}, {}, "paused.tak"));
        m->controlRun(engine::RunCommand::Pause);
        m->controlRun(engine::RunCommand::Stop);
        EXPECT_TRUE(m->waitForThreads(10000));
        EXPECT_TRUE(m->stopRequested());
    }
    // Workers asleep waiting for gathered links (the listing page stalls) wake and end.
    {
        // The listing page never answers, so the workers have no detail link to take when the stop
        // is sent.
        TaskFile task(dir, {{"标题", "<title>", "</title>", ""}},
                      {{"master", "tasktypes", "0"},
                       {"url", "urlbegin", server.url("/stall-headers")},
                       {"url", "lb_urlgetword", "detail"}},
                      "gather.tak");
        auto m = start(task.path());
        spinUntil([] { return false; }, 200);
        m->controlRun(engine::RunCommand::Stop);
        EXPECT_TRUE(m->waitForThreads(10000));
    }
    // Destroying a running master joins everything.
    {
        auto m = start(listTask(dir, {server.url("/stall"), server.url("/p/2")}, {}, "destroy.tak"));
        ASSERT_TRUE(server.waitForRequest("/stall"));
        const auto t0 = std::chrono::steady_clock::now();
        // reset destroys the master while a worker waits on /stall; the destructor must end and
        // join it within the limit.
        m.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    }
}

// ---- Faults -------------------------------------------------------------------------------------

TEST_F(MasterTest, FaultyServersAreSkippedAndTheRunEnds)
{
    LocalHttpServer server;
    servePages(server);
    fixtures::RefusingPort refused;
    // The raw reply announces 5000 bytes, sends fewer, then resets the connection.
    fixtures::RawSocketServer reset("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n<title>half",
                                    fixtures::RawSocketServer::Ending::Reset);
    // 200000 bytes from a generator seeded with 7, the same on each run.
    server.setPage(
        "/garbage",
        [] {
            std::string s;
            std::mt19937 rng(7);
            for (int i = 0; i < 200000; ++i)
                s += static_cast<char>(rng());
            return s;
        }(),
        "application/octet-stream");
    // One-second time-outs and a 1 MB page limit keep the stalled and endless pages short.
    settings("[urltype]\r\nthreadcount=3\r\ntimeout=1\r\nmaxPageMB=1\r\n");
    auto m = run(listTask(dir, {refused.url("/a"), reset.url("/b"), server.url("/stall"), server.url("/status/404"),
                                server.url("/status/500"), server.url("/redirect-loop"), server.url("/endless"),
                                server.url("/garbage"), server.url("/p/1"), server.url("/p/2")}));
    auto titles = owner.firstFields();
    // The garbage page delivers whatever its bytes hold (or nothing); the good pages always.
    EXPECT_TRUE(std::count(titles.begin(), titles.end(), "page 1") == 1 &&
                std::count(titles.begin(), titles.end(), "page 2") == 1);
    // At most page 1, page 2 and one row from the garbage page.
    EXPECT_LE(titles.size(), 3u);
    // Every page that could not be had is skipped and reported once, with its reason.
    const std::set<std::string> failed{refused.url("/a"),         reset.url("/b"),
                                       server.url("/stall"),      server.url("/status/404"),
                                       server.url("/status/500"), server.url("/redirect-loop"),
                                       server.url("/endless")};
    const auto recorded = m->failedUrls();
    EXPECT_EQ(std::set<std::string>(recorded.begin(), recorded.end()), failed);
    // Ten addresses minus the two good pages and the garbage page leave 7 failures.
    EXPECT_EQ(m->failedCount(), 7);
    ASSERT_EQ(owner.failedPages.size(), 7u);
    // Each failure reaches the owner once, with a reason that is not empty.
    for (const auto& [address, reason] : owner.failedPages) {
        EXPECT_TRUE(failed.count(address)) << address;
        EXPECT_FALSE(reason.empty()) << address;
        if (address == server.url("/status/404")) {
            // A 404 is reported with exactly its status as the reason.
            EXPECT_EQ(reason, "HTTP 404");
        }
    }
    EXPECT_EQ(owner.reports, 1);
}

TEST_F(MasterTest, APageThatFailsAfterItWasFetchedIsRecordedOnce)
{
    LocalHttpServer server;
    servePages(server);
    // The owner throws while taking the row of page 2, so page 2 counts as failed after its fetch
    // succeeded.
    owner.onAppend = [](const std::vector<std::string>& row) {
        if (row.at(1) == "page 2")
            throw std::runtime_error("grid full");
    };
    auto m = run(listTask(dir, {server.url("/p/1"), server.url("/p/2"), "HTTP://" + server.url("/p/2").substr(7),
                                server.url("/p/2"), server.url("/p/3")}));
    EXPECT_EQ(owner.firstFields(), (std::vector<std::string>{"page 1", "page 3"}));
    EXPECT_EQ(m->failedUrls(), std::vector<std::string>{server.url("/p/2")}) << "letter case ignored, once";
}

// ---- Numbering ---------------------------------------------------------------------------------

TEST_F(MasterTest, AutoSaveNoContinuesTheNumberingInBothFileForms)
{
    LocalHttpServer server;
    servePages(server);
    // The same checks on a plain task file and on one enciphered in place.
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        owner.rows.clear();
        // NowNO 41 is the first serial; the two pages take 41 and 42.
        const std::string path = listTask(dir, {server.url("/p/1"), server.url("/p/2")},
                                          {{"master", "autoSaveNo", "1"}, {"master", "NowNO", "41"}},
                                          encrypted ? "enc.tak" : "plain.tak");
        if (encrypted) {
            // The same lines as an enciphered container.
            const std::string plain = test::readFile(path);
            test::encryptInPlace(path);
            ASSERT_NE(test::readFile(path), plain);
        }
        auto m = run(path);
        std::set<std::string> serials;
        for (const auto& r : owner.rows)
            serials.insert(r.at(0));
        EXPECT_EQ(serials, (std::set<std::string>{"41", "42"}));
        // The next serial, 43, is kept in memory and written back as NowNO.
        EXPECT_EQ(m->nextSerial(), 43);
        store::TEncryptInifile reread(path);
        EXPECT_EQ(reread.ReadInteger("master", "NowNO", 0), 43);
        // plainMode() matches the form the test gave the file: plain for plain.tak, enciphered for
        // enc.tak.
        EXPECT_EQ(reread.plainMode(), !encrypted) << "the file keeps its form";
    }
}

TEST_F(MasterTest, ATaskDeletedWhileItRunsIsNotWrittenAgainForItsNumbering)
{
    LocalHttpServer server;
    servePages(server);
    const std::string path = listTask(dir, {server.url("/p/1")},
                                      {{"master", "autoSaveNo", "1"}, {"master", "NowNO", "7"}}, "gone.tak");
    // The owner deletes the task file while taking the first row, before the next serial would be
    // saved.
    owner.onAppend = [&](const std::vector<std::string>&) { std::filesystem::remove(path); };
    auto m = run(path);
    ASSERT_EQ(owner.rows.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(path));
    // NowNO 7 plus one row gives next serial 8, which is reported instead of being written into a
    // new file.
    EXPECT_NE(std::find(owner.messages.begin(), owner.messages.end(), "任务文件已删除, 下一个序号 8 不再保存"),
              owner.messages.end());
}

// ---- Proxy -----------------------------------------------------------------------------------------

TEST_F(MasterTest, PagesGoThroughTheConfiguredProxyOnlyWhileItIsOn)
{
    LocalHttpServer server;
    servePages(server);
    fixtures::TinyProxy open;
    fixtures::TinyProxy guarded("tester", "s3cret");
    // The proxies add a Via header, which tells whether request i went through one.
    auto via = [&](std::size_t i) { return !server.requests().at(i).header("Via").empty(); };

    settings("[proxy]\r\nUseProxy=1\r\nservername=127.0.0.1\r\nport=" + std::to_string(open.port()) + "\r\n");
    run(listTask(dir, {server.url("/p/1")}, {}, "a.tak"));
    ASSERT_EQ(server.requestCount(), 1u) << open.log();
    EXPECT_TRUE(via(0));

    // The guarded proxy with the right login forwards the request.
    settings("[proxy]\r\nUseProxy=1\r\nservername=127.0.0.1\r\nport=" + std::to_string(guarded.port()) +
             "\r\nusername=tester\r\npassword=s3cret\r\n");
    run(listTask(dir, {server.url("/p/2")}, {}, "b.tak"));
    ASSERT_EQ(server.requestCount(), 2u) << guarded.log();
    EXPECT_TRUE(via(1));

    settings("[proxy]\r\nUseProxy=1\r\nservername=127.0.0.1\r\nport=" + std::to_string(guarded.port()) +
             "\r\nusername=tester\r\npassword=wrong\r\n");
    // With the wrong password no request reaches the server and /p/3 gives no row.
    run(listTask(dir, {server.url("/p/3")}, {}, "c.tak"));
    EXPECT_EQ(server.requestCount(), 2u) << "a refused proxy login skips the page";

    // UseProxy=0 with the same server and port: the request goes straight to the server.
    settings("[proxy]\r\nUseProxy=0\r\nservername=127.0.0.1\r\nport=" + std::to_string(open.port()) + "\r\n");
    run(listTask(dir, {server.url("/p/4")}, {}, "d.tak"));
    ASSERT_EQ(server.requestCount(), 3u);
    EXPECT_FALSE(via(2)) << "with the proxy off nothing goes through it";
    EXPECT_EQ(owner.firstFields(), (std::vector<std::string>{"page 1", "page 2", "page 4"}));
}

TEST_F(MasterTest, ListingAndAnalysisPagesGoOutWithTheTaskCookieAndProxy)
{
    LocalHttpServer server;
    fixtures::TinyProxy proxy;
    // The site shows nothing to a visitor without its session.
    server.on("GET", "/(list|index|detail)/.*", [&](const httplib::Request& req, httplib::Response& res) {
        // Without exactly "sid=7" the site answers 403; /list/ pages link d1 and /index/ pages
        // link d2.
        if (req.get_header_value("Cookie") != "sid=7")
            res.status = 403;
        else if (req.path.starts_with("/detail/"))
            res.set_content(titled(pathPart(req, "/detail/", ".html")), "text/html");
        else
            res.set_content("<a href=\"" +
                                server.url(req.path.starts_with("/list/") ? "/detail/d1.html" : "/detail/d2.html") +
                                "\">x</a>",
                            "text/html");
    });
    settings("[proxy]\r\nUseProxy=1\r\nservername=127.0.0.1\r\nport=" + std::to_string(proxy.port()) + "\r\n");
    TaskFile gather(dir, {{"标题", "<title>", "</title>", ""}},
                    {{"master", "tasktypes", "0"},
                     {"master", "taktype", "1"},
                     {"master", "Cookie", "sid=7"},
                     {"url", "urlbegin", server.url("/list/1.html")},
                     {"url", "lb_urlgetword", "detail"}},
                    "gather.tak");
    // Gathering task: the listing page and its detail link must both go out with the cookie and
    // through the proxy.
    run(gather.path());
    TaskFile analysis(dir, {{"标题", "<title>", "</title>", ""}},
                      {{"master", "tasktypes", "2"},
                       {"master", "taktype", "1"},
                       {"master", "Cookie", "sid=7"},
                       {"list", "listanaly", "1"},
                       {"list", "listAnalyfile", server.url("/index/a.html")}},
                      "analysis.tak");
    // Analysis task: the analysis page and the address it yields must do the same.
    run(analysis.path());
    EXPECT_EQ(owner.firstFields(), (std::vector<std::string>{"d1", "d2"})) << proxy.log();
    // Four requests in all: the listing page, /detail/d1.html, the analysis page and
    // /detail/d2.html.
    ASSERT_EQ(server.requestCount(), 4u);
    for (const auto& r : server.requests())
        EXPECT_TRUE(!r.header("Via").empty() && r.header("Cookie") == "sid=7") << r.path;
}

TEST_F(MasterTest, IncrementalRunsSkipTheDetailPagesEarlierRunsCollected)
{
    LocalHttpServer server;
    std::atomic<int> companies{3};
    // The listing page links /detail/1.html up to /detail/<companies>.html; the test raises
    // companies between runs.
    server.on("GET", "/list\\.html", [&](const httplib::Request&, httplib::Response& res) {
        std::string links;
        for (int i = 1; i <= companies.load(); ++i)
            links += "<a href=/detail/" + std::to_string(i) + ".html>c</a>";
        res.set_content(links, "text/html");
    });
    server.on("GET", "/detail/(.*)\\.html", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(titled("c" + pathPart(req, "/detail/", ".html")), "text/html");
    });
    const std::vector<Key> keys{{"master", "tasktypes", "0"},
                                {"master", "taktype", "1"},
                                {"url", "urlbegin", server.url("/list.html")},
                                {"url", "lb_urlgetword", "detail"}};
    TaskFile task(dir, {{"标题", "<title>", "</title>", ""}}, keys, "daily.tak");
    // seen survives between calls, so each call returns, sorted, only the detail paths requested
    // since the previous call.
    auto detailsFetched = [&, seen = std::size_t(0)]() mutable {
        std::vector<std::string> paths;
        const auto all = server.requests();
        for (; seen < all.size(); ++seen)
            if (all[seen].path.starts_with("/detail/"))
                paths.push_back(all[seen].path);
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    run(task.path()); // a full run: every page, remembered as its rows arrive
    EXPECT_EQ(detailsFetched().size(), 3u);
    // The known-address file is Known/<task name>.txt under home, one address per line.
    EXPECT_EQ(test::readFile(dir.file("Known/daily.txt")), server.url("/detail/1.html") + "\n" +
                                                               server.url("/detail/2.html") + "\n" +
                                                               server.url("/detail/3.html") + "\n");

    companies = 5;
    // getType 0 makes the next run skip addresses already in the file.
    store::TIniFile(task.path()).WriteString("SuperSet", "getType", "0");
    owner.rows.clear();
    run(task.path());
    // Only the two new detail pages are fetched and give rows; the message counts the three
    // skipped.
    EXPECT_EQ(detailsFetched(), (std::vector<std::string>{"/detail/4.html", "/detail/5.html"}));
    EXPECT_EQ(owner.firstFields(), (std::vector<std::string>{"c4", "c5"}));
    EXPECT_NE(std::find(owner.messages.begin(), owner.messages.end(), "增量采集: 跳过已采集的网址 3 个"),
              owner.messages.end());

    // A torn last line (a crash while writing) is no address; a full run fetches all again.
    test::writeFile(dir.file("Known/daily.txt"), test::readFile(dir.file("Known/daily.txt")) + "http://127.0");
    // getType 1 runs in full again, fetching all five detail pages.
    store::TIniFile(task.path()).WriteString("SuperSet", "getType", "1");
    run(task.path());
    EXPECT_EQ(detailsFetched().size(), 5u);
    engine::KnownUrls known(dir.file("Known/daily.txt"));
    // The torn line is not counted: five addresses remain, and compaction has removed it from the
    // file too.
    EXPECT_EQ(known.sizeBefore(), 5u);
    EXPECT_EQ(text::splitLines(test::readFile(known.path())).size(), 5u) << "compacted at the end of the run";
}

TEST(KnownUrls, KeepOnlyTheAddressesConfirmedMostRecently)
{
    test::TempDir dir;
    // kMaxUrls addresses fit; the file gets max + 1 distinct ones, h/0 to h/max, then h/0 again at
    // the end.
    const std::size_t max = engine::KnownUrls::kMaxUrls;
    std::string lines;
    for (std::size_t i = 0; i <= max; ++i)
        lines += "http://h/" + std::to_string(i) + "\n";
    test::writeFile(dir.file("k.txt"), lines + "http://h/0\n"); // 0 confirmed again, last
    engine::KnownUrls known(dir.file("k.txt"));
    // h/0 counts as confirmed last, so the oldest entry, h/1, is left out, giving max entries.
    EXPECT_EQ(known.sizeBefore(), max);
    // Lookups ignore letter case.
    EXPECT_TRUE(known.knownBefore("HTTP://h/0") && !known.knownBefore("http://h/1")) << "the oldest goes first";
    std::string why;
    // Remembering h/new makes max + 1 entries; compacting drops the oldest, h/2, so the file
    // starts at h/3 and ends with h/new.
    ASSERT_TRUE(known.remember("http://h/new", why) && known.compact(why)) << why;
    const auto kept = text::splitLines(test::readFile(dir.file("k.txt")));
    ASSERT_EQ(kept.size(), max);
    EXPECT_EQ(kept.front(), "http://h/3");
    EXPECT_EQ(kept.back(), "http://h/new");
}

// ---- Gathering with a link-scanning crawler ---------------------------------------------------

namespace {
// Stands in for the crawler: every call is written into a Log the test holds, and running() always
// answers false.
class FakeScanner : public engine::LinkScanner {
public:
    // Kept by the test, so it outlives the scanner, which the master owns.
    struct Log {
        Setup setup;
        std::vector<std::string> started;
        int stops = 0;
        engine::ScanEvents* events = nullptr;
    };
    explicit FakeScanner(Log& log) : log_(log) {}
    void configure(const Setup& s) override { log_.setup = s; }
    void setEvents(engine::ScanEvents* e) override { log_.events = e; }
    void start(const std::string& url) override { log_.started.push_back(url); }
    void stop() override { ++log_.stops; }
    bool running() const override { return false; }

private:
    Log& log_;
};
} // namespace

TEST_F(MasterTest, CrawlerEventsFeedTheDetailList)
{
    LocalHttpServer server;
    servePages(server);
    TaskFile task(dir, {{"标题", "<title>", "</title>", ""}},
                  {{"master", "tasktypes", "0"},
                   {"master", "taktype", "1"},
                   {"url", "urlbegin", server.url("/list/{1,3}.html")},
                   {"url", "lb_urlgetword", "Detail,abc"},
                   {"url", "urlfilterword", "1"},
                   {"url", "lb_urlfilterword", "Ad"},
                   {"SuperSet", "urlScan", "1"}},
                  "scan.tak");
    FakeScanner::Log log;
    StartedMaster m(task.path(), env, &owner, std::make_unique<FakeScanner>(log));
    // No delay before the master finishes, so the wait for finished() below stays short.
    m.setFinishDelayMs(0);
    // The master passes itself as the receiver of scan events.
    EXPECT_EQ(log.events, &m);
    EXPECT_EQ(log.setup.depth, 1);
    EXPECT_EQ(log.setup.concurrentDownloads, 1);
    // "Detail,abc" arrives split and lower-cased, as "abc" and "detail".
    EXPECT_EQ(log.setup.limiterWords, (std::vector<std::string>{"abc", "detail"}));
    EXPECT_TRUE(log.setup.filterEnabled);
    EXPECT_EQ(log.setup.filterWords, std::vector<std::string>{"ad"});
    // Results go to Files/<task name>.txt under home, and the Files folder is created.
    EXPECT_EQ(log.setup.resultsFile, dir.file("Files/scan.txt"));
    EXPECT_TRUE(files::exists(dir.file("Files")));
    // Only the first listing page is crawled at first; the next one starts when a crawl ends.
    ASSERT_EQ(log.started, std::vector<std::string>{server.url("/list/1.html")});

    m.scanLinkFound(server.url("/p/1"));
    // The repeated /p/1 is gathered once.
    m.scanLinkFound(server.url("/p/1"));
    m.scanLinkFound(server.url("/p/2"));
    // A stats value of 3 does not stop the crawler; the 4 sent later does.
    m.scanUpdatedStats({3});
    EXPECT_EQ(log.stops, 0);
    m.scanWorking(true);
    EXPECT_EQ(log.started.size(), 1u) << "only the end of work moves on";
    // Only working(false) ends the crawl of a listing page, and the next listing page,
    // /list/2.html, starts.
    m.scanWorking(false);
    EXPECT_EQ(m.urlTotal(), 6) << "listing pages x links of the first page";
    ASSERT_EQ(log.started.size(), 2u);
    EXPECT_EQ(log.started[1], server.url("/list/2.html"));
    // /p/2 again and the new /p/3: only /p/3 is added.
    m.scanLinkFound(server.url("/p/2"));
    m.scanLinkFound(server.url("/p/3"));
    m.scanUpdatedStats({4});
    EXPECT_EQ(log.stops, 1) << "more than 3 retries stop the crawler";
    m.scanWorking(false);
    // After the second crawl's end generation is not yet done, since the third listing page
    // remains.
    EXPECT_FALSE(m.urlGenerationDone());
    m.scanWorking(false); // the third page gave nothing
    EXPECT_TRUE(m.urlGenerationDone());
    ASSERT_TRUE(spinUntil([&] { return m.finished(); }));
    // Three gathered addresses, each once, in the order first found.
    EXPECT_EQ(m.gatheredUrls(), (std::vector<std::string>{server.url("/p/1"), server.url("/p/2"), server.url("/p/3")}));
    EXPECT_EQ(owner.firstFields(), (std::vector<std::string>{"page 1", "page 2", "page 3"}));
}

TEST_F(MasterTest, CompanyDirectoryTasksMarkTheGridAndStopCutsTheirPause)
{
    LocalHttpServer server;
    server.setPage("/c/1", "<title>Acme</title> mail: sales@acme.example.cn");
    server.setPage("/c/2", "<title>Beta</title>");
    // taktype 0 marks the task as a company directory for the owner (contactTask) and adds the
    // page's e-mail column.
    auto m = run(listTask(dir, {server.url("/c/1")}, {{"master", "taktype", "0"}}, "c0.tak"));
    EXPECT_TRUE(owner.contactTask);
    ASSERT_EQ(owner.rows.size(), 1u);
    EXPECT_EQ(owner.rows[0], (std::vector<std::string>{"1", "acme", "sales@acme.example.cn", kTime}))
        << "the page's e-mail address is the last item";

    // Each row of such a task waits half a second or more before it is handed over; a stop
    // ends that wait at once and the row is not delivered.
    owner.rows.clear();
    // rowPause returns 60000 for the wait before each row is handed over, far longer than the test
    // waits.
    env.rowPause = [] { return 60000; };
    auto slow = start(listTask(dir, {server.url("/c/2")}, {{"master", "taktype", "0"}}, "c1.tak"));
    ASSERT_TRUE(server.waitForRequest("/c/2"));
    // The stop is sent while the row of /c/2 waits out its pause.
    slow->controlRun(engine::RunCommand::Stop);
    EXPECT_TRUE(slow->waitForThreads(450)) << "the wait is at least 500 ms; stop must cut it";
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(owner.rows.empty());
}
