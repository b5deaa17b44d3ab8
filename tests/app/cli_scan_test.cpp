// `tarvimo-cli scan`, and a whole `tarvimo-cli run` of a task that gathers its detail
// addresses with the crawler.
#include "app/cli_support.h"

#include "base/files.h"
#include "support/child_process.h"
#include "support/local_http_server.h"
#include "support/master_support.h"
#include "support/task_file.h"
#include "support/tiny_proxy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

using namespace tarvimo;
using fixtures::LocalHttpServer;
using test::g;
using test::runCommandLine;

namespace {

// A directory: two listing pages whose detail links are the ones to collect.
void directorySite(LocalHttpServer& server)
{
    // The first listing links detail/1 twice, once with a #top fragment, and also links
    // about.html; the second listing repeats detail/2. The run test below still expects exactly
    // three rows, one per detail page.
    server.setPage("/list/1.html", "<a href=\"/detail/1.html\">1</a> <a href=\"/detail/2.html\">2</a>"
                                   " <a href=\"/about.html\">about</a> <a href=\"/detail/1.html#top\">again</a>");
    server.setPage("/list/2.html", "<a href=\"/detail/2.html\">2</a> <a href=\"/detail/3.html\">3</a>");
    // Each detail page carries its company name in the title, which the run test's task gathers as
    // its only field.
    for (int i = 1; i <= 3; ++i)
        server.setPage("/detail/" + std::to_string(i) + ".html", "<title>Firm " + std::to_string(i) + "</title>");
    server.setPage("/about.html", "<title>About</title>");
}

} // namespace

// Depth 2 fetches index.html at depth 1 and a.html at depth 2. b.html is still reported from
// a.html but never requested. stats.html is absent from the output, so the filter word stat drops
// it, while zzz matches nothing. a.html's link back to index.html is not reported a second time.
TEST(CliScan, PrintsEachReportedLinkWithItsKindAndPage)
{
    test::TempDir dir;
    LocalHttpServer server;
    server.setPage("/index.html", "<a href=a.html>a</a> <img src=logo.gif> <a href=\"mailto:x@y.cn?s=1\">m</a>"
                                  " <a href=stats.html>s</a>");
    server.setPage("/a.html", "<a href=index.html>back</a> <a href=b.html>b</a>");
    server.setPage("/b.html", "<p>end</p>");
    const auto r = runCommandLine(dir.path(), "scan",
                                  {server.url("/index.html"), "--depth", "2", "--filter", "stat,zzz"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string u = server.url("");
    // Each line is the link, a tab, its kind, a tab, and the page it was found on. The mailto link
    // is reported as the bare address, without its query, under kind mail. The image is reported
    // under kind gif and is never fetched.
    EXPECT_EQ(r.out, u + "/a.html\thtm\t" + u + "/index.html\n" + u + "/logo.gif\tgif\t" + u + "/index.html\n" +
                         "x@y.cn\tmail\t" + u + "/index.html\n" + u + "/b.html\thtm\t" + u + "/a.html\n");
    EXPECT_NE(r.err.find("tarvimo-cli: scan ended: 2 pages, 4 links, 0 retries, 0 errors, "), std::string::npos)
        << r.err;
    EXPECT_EQ(server.requestCount(), 2u) << "b.html is at depth 3";
    // With no --results option, the links also go to Download/results.txt under the home
    // directory, one quoted "kind";"address" line per reported link.
    const std::string results = test::readFile(dir.file("Download/results.txt"));
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 4) << results;
    EXPECT_NE(results.find("\"mail\";\"x@y.cn\""), std::string::npos);
}

TEST(CliScan, PagesThatAnswerAnErrorStatusAreCountedAsErrors)
{
    test::TempDir dir;
    LocalHttpServer server;
    server.setPage("/index.html", "<a href=gone.html>g</a> <a href=/status/403>f</a>");
    // gone.html has no page on the server and /status/403 answers 403. Both are reported as links
    // and both are requested. Each failed fetch counts as an error, while the page count stays at
    // 1, the start page.
    const auto r = runCommandLine(dir.path(), "scan", {server.url("/index.html")});
    EXPECT_NE(r.err.find("scan ended: 1 pages, 2 links, 0 retries, 2 errors, "), std::string::npos) << r.err;
}

TEST(CliScan, ScanAndReportLimitsAndTheResultsFileOption)
{
    test::TempDir dir;
    LocalHttpServer server;
    // Started at a folder: a file's address would itself be the folder the rule compares.
    server.setPage("/shop/", "<a href=a.html>a</a> <a href=/news/n.html>n</a>");
    server.setPage("/shop/a.html", "<p></p>");
    server.setPage("/news/n.html", "<a href=/news/deeper.html>d</a>");
    // With --scan path the crawl stays inside the starting folder /shop/. With --report path a
    // link is reported only when it lies in the folder of the page it was found on. /news/n.html
    // fails both rules, so only a.html is reported and fetched.
    const auto r = runCommandLine(dir.path(), "scan",
                                  {server.url("/shop/"), "--scan", "path", "--report", "path", "--results",
                                   dir.file("out/links.txt"), "--limit", "shop,news"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, server.url("/shop/a.html") + "\thtm\t" + server.url("/shop/") + "\n")
        << "the news link is outside the page's folder";
    EXPECT_EQ(server.requestCount(), 2u) << "and outside the starting folder, so not followed";
    // The results go to the --results path instead of Download/results.txt, even though the test
    // never makes the out folder beforehand.
    EXPECT_EQ(test::readFile(dir.file("out/links.txt")), "\"htm\";\"" + server.url("/shop/a.html") + "\"\n");
}

TEST(CliScan, WrongUsageAndAddressesThatCannotStart)
{
    test::TempDir dir;
    // Usage errors end with status 2: no address, an unknown --scan value, and a depth of 0.
    EXPECT_EQ(runCommandLine(dir.path(), "scan", {}).status, 2);
    EXPECT_EQ(runCommandLine(dir.path(), "scan", {"http://127.0.0.1:1/", "--scan", "everything"}).status, 2);
    EXPECT_EQ(runCommandLine(dir.path(), "scan", {"http://127.0.0.1:1/", "--depth", "0"}).status, 2);

    // A malformed second address ends with status 1, and the message names that address as given.
    const auto bad = runCommandLine(dir.path(), "scan", {"http://127.0.0.1:1/", "www.example"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "tarvimo-cli: Invalid Url : www.example\n");

    // A regular file called file makes file/r.txt impossible to create, so opening the results
    // file fails with status 1 and the message names the path.
    test::writeFile(dir.file("file"), "x");
    const auto noFile = runCommandLine(dir.path(), "scan",
                                       {"http://127.0.0.1:1/", "--results", dir.file("file/r.txt")});
    EXPECT_EQ(noFile.status, 1);
    EXPECT_EQ(noFile.err, "tarvimo-cli: unable to create file: " + dir.file("file/r.txt") + "\n");
}

TEST(CliScan, CtrlCStopsTheCrawlAndKeepsWhatWasReported)
{
    test::TempDir dir;
    LocalHttpServer server;
    // The start page links /stall-headers first, then twenty pages that each take three seconds to
    // answer, so the crawl is still busy when the signal arrives.
    std::string page = "<a href=/stall-headers>held</a>";
    for (int i = 0; i < 20; ++i)
        page += " <a href=/p" + std::to_string(i) + ".html>p</a>";
    server.setPage("/index.html", page);
    server.on("GET", "/p[0-9]+.html", [&server](const httplib::Request&, httplib::Response& res) {
        server.pause(std::chrono::milliseconds(3000));
        res.set_content("<p></p>", "text/html");
    });
    const std::string log = dir.file("scan.log");
    fixtures::ChildProcess scan({TARVIMO_CLI, "--home", dir.path(), "scan", server.url("/index.html")}, log);
    // Once /stall-headers is requested, the start page has been read and all 21 of its links are
    // reported. SIGINT then stops the scan, which still exits with status 0.
    ASSERT_TRUE(server.waitForRequest("/stall-headers", std::chrono::seconds(20)));
    ::kill(scan.pid(), SIGINT);
    EXPECT_EQ(scan.wait(), 0);
    const std::string out = test::readFile(log);
    EXPECT_NE(out.find(server.url("/p19.html") + "\thtm\t" + server.url("/index.html") + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("stopping; the links reported so far are kept"), std::string::npos) << out;
    // Only the start page is counted as crawled, yet every link found on it stays in both the log
    // and the results file.
    EXPECT_NE(out.find("scan stopped: 1 pages, 21 links"), std::string::npos) << out;
    const std::string results = test::readFile(dir.file("Download/results.txt"));
    EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 21) << results;
}

TEST(CliScan, ARunGathersItsDetailAddressesWithTheCrawler)
{
    test::TempDir dir;
    LocalHttpServer server;
    directorySite(server);
    fixtures::TinyProxy proxy;
    // The proxy named in DefaultSet.ini must carry the crawler's requests too; the Via header
    // checked below shows a request passed through it.
    test::writeFile(dir.file("DefaultSet.ini"),
                    "[proxy]\r\nUseProxy=1\r\nservername=127.0.0.1\r\nport=" + std::to_string(proxy.port()) + "\r\n");
    // The {1,2} in urlbegin yields the two listing pages. urlScan turns the crawler on,
    // lb_urlgetword keeps only links containing detail, and the single field takes each detail
    // page's title.
    test::TaskFile task(dir, {{"标题", "<title>", "</title>", ""}},
                        {{"master", "tasktypes", "0"},
                         {"master", "taktype", "1"},
                         {"url", "urlbegin", server.url("/list/{1,2}.html")},
                         {"url", "lb_urlgetword", "detail"},
                         {"SuperSet", "urlScan", "1"},
                         {"master", "taskAutoSave", "0"},
                         {"master", "Cookie", "sid=7"}},
                        "firms.tak");
    const auto r = runCommandLine(dir.path(), "run",
                                  {task.path(), "--out", dir.file("rows.txt"), "--threads", "1", "--time",
                                   "2026-12-10 09:00:00"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rows = test::readFile(dir.file("rows.txt"));
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(rows.find("\tfirm " + std::to_string(i) + "\t"), std::string::npos) << rows;
    EXPECT_EQ(rows.find("about"), std::string::npos) << "only links with a gather word are collected";
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 4) << "a header and one row per detail page: " << rows;
    const auto requests = server.requests();
    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                                [&](const auto& q) { return q.path == "/list/" + std::to_string(i) + ".html"; }),
                  1)
            << "each listing page is crawled once, at depth 1";
    for (const auto& q : requests)
        EXPECT_TRUE(q.header("Cookie") == "sid=7" && !q.header("Via").empty())
            << "the crawler's requests go through the task's proxy with its cookie too: " << q.path;
    // The results file, named after firms.tak, ends up holding only the second listing page's
    // links, detail/2 and detail/3.
    EXPECT_EQ(test::readFile(dir.file("Files/firms.txt")),
              "\"htm\";\"" + server.url("/detail/2.html") + "\"\n\"htm\";\"" + server.url("/detail/3.html") + "\"\n")
        << "the results file holds the last listing page's links";
    EXPECT_NE(r.err.find("3 rows written to " + dir.file("rows.txt")), std::string::npos) << r.err;
}
