/*
 * Checks the `urls` subcommand, which prints the addresses a task would visit one per line, with
 * notes on standard error prefixed "tarvimo-cli: ". The CliUrls fixture owns a temporary home,
 * writes tasks into it through test::writeTask, and run passes that home along with the "urls"
 * command. The tests cover generated page ranges, hand-added address lists, rewriting, list files
 * and analysis pages. They also cover the --gather mode, which fetches listing pages from a local
 * HTTP server to collect detail links, and its agreement with the editor's address preview.
 */
#include "app/cli_support.h"
#include "base/home.h"
#include "base/text.h"
#include "editor/task_preview.h"
#include "engine/task.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace tarvimo;

namespace {

class CliUrls : public ::testing::Test {
protected:
    // Prepends the home and the subcommand, so each test passes only the urls arguments.
    test::CliResult run(std::vector<std::string> args)
    {
        return test::runCommandLine(dir.path(), "urls", std::move(args));
    }
    std::string task(const std::string& name, const std::string& utf8Ini)
    {
        return test::writeTask(dir, name, utf8Ini);
    }
    test::TempDir dir;
};

} // namespace

TEST_F(CliUrls, PrintsTheNavigationOfATask)
{
    // urlkeyword=page with urlpagebegin 1 and urlpageend 3 builds page=1, 2 and 3 from urlbegin;
    // URLlist adds two hand-entered addresses.
    auto t = task(
        "nav.tak",
        "[master]\r\ntasktypes=0\r\n[url]\r\nurlbegin=http://h/list.asp?page=1&kw=公司\r\n"
        "urlkeyword=page\r\nurlpagebegin=1\r\nurlpageend=3\r\nURLlist=http://h/a.html,http://H/LIST.asp?page=2&kw=公司\r\n");
    auto r = run({t});
    EXPECT_EQ(r.status, 0) << r.err;
    // The second URLlist entry differs from the built page 2 only in the letter case of host and
    // path, and it is left out; hand-added addresses follow the built ones.
    EXPECT_EQ(r.out, "http://h/list.asp?page=1&kw=公司\nhttp://h/list.asp?page=2&kw=公司\n"
                     "http://h/list.asp?page=3&kw=公司\nhttp://h/a.html\n")
        << "a hand-added address already built is left out";
    // --raw prints the stored GBK bytes.
    const std::string raw = run({t, "--raw"}).out;
    // Only the first line is compared; its Chinese keyword is where the GBK bytes differ from
    // UTF-8.
    EXPECT_EQ(raw.substr(0, raw.find('\n')), text::utf8ToGbk("http://h/list.asp?page=1&kw=公司"));
}

TEST_F(CliUrls, RangeNotesAndRewrittenAddressesAreWhatARunGives)
{
    auto t = task("rw.tak",
                  "[master]\r\ntasktypes=0\r\n[url]\r\nurlbegin=http://h/p{5,1,-1}\r\n"
                  "URLlist=http://h/a.asp?id=7&x=1\r\nurlReplace=1\r\nurlkeywordOrinal=http://h/a.asp?id=*&\r\n"
                  "urlkeywordNow=http://h/b.asp?id=*\r\n");
    // Output and error come from two separate runs; the empty range is reported as a note on
    // standard error, not as a failure.
    EXPECT_EQ(run({t}).out + run({t}).err,
              "http://h/b.asp?id=7\ntarvimo-cli: 网址范围 {5,1,-1} 不生成任何网址: http://h/p{5,1,-1}\n");
}

TEST_F(CliUrls, AddressListsAndTasksThatVisitNothing)
{
    // The blank line in the list file is skipped, leaving two addresses.
    test::writeFile(dir.file("list.txt"), "http://h/1\r\n\r\nhttp://h/2\r\n");
    auto list = task("list.tak", "[master]\r\ntasktypes=2\r\n[list]\r\nlistfile=" + dir.file("list.txt") + "\r\n");
    EXPECT_EQ(run({list}).out, "http://h/1\nhttp://h/2\n");
    // A list file is filtered and rewritten by the list's keywords as an analysis page is.
    EXPECT_EQ(run({task("kept.tak", "[master]\r\ntasktypes=2\r\n[list]\r\nlistfile=" + dir.file("list.txt") +
                                        "\r\nlistUseKeyword=1\r\nlistKeyWord=/2\r\nlistKeywordReplace=1\r\n"
                                        "listKeyWordOld=H/\r\nlistKeyWordNew=h/x/\r\n")})
                  .out,
              "http://h/x/2\n");

    auto missing = task("missing.tak",
                        "[master]\r\ntasktypes=2\r\n[list]\r\nlistfile=" + dir.file("none.txt") + "\r\n");
    auto r = run({missing});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot be read; a run would fetch nothing"), std::string::npos) << r.err;

    // An analysis page switched on with no page named (any non-zero value is on) says so.
    auto unnamed = run({task("unnamed.tak", "[master]\r\ntasktypes=2\r\n[list]\r\nlistanaly=-1\r\n")});
    EXPECT_EQ(unnamed.status, 1);
    EXPECT_EQ(unnamed.err, "tarvimo-cli: the task names no analysis page (list/listAnalyfile is empty); a run would "
                           "fetch nothing\n");

    // A start address that is a Linux path names an address file.
    auto byPath = run(
        {task("bypath.tak", "[master]\r\ntasktypes=0\r\n[url]\r\nurlbegin=" + dir.file("list.txt") + "\r\n")});
    // An absolute path in urlbegin is read as a list file, giving the same two addresses as the
    // list task.
    EXPECT_EQ(byPath.out, "http://h/1\nhttp://h/2\n") << byPath.err;

    // tasktypes=1 produces no address list, so the command exits 1.
    auto script = task("script.tak", "[master]\r\ntasktypes=1\r\n");
    EXPECT_EQ(run({script}).status, 1);
    EXPECT_EQ(run({dir.file("absent.tak")}).status, 1);
    // A damaged container is no task without addresses: it is refused with its name.
    test::writeFile(dir.file("cut.tak"), std::string("\x78\xDA", 2));
    const auto cut = run({dir.file("cut.tak")});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err,
              "tarvimo-cli: " + dir.file("cut.tak") + ": damaged task container (the compressed data ends early)\n");
    EXPECT_EQ(run({}).status, 2);
    EXPECT_EQ(run({list, "--bogus"}).status, 2);
}

TEST_F(CliUrls, GatherPrintsTheDetailLinksOfTheListingPagesInOrder)
{
    fixtures::LocalHttpServer server;
    server.setPage("/list/1.html", "<a href=/detail/1.html>1</a><a href=/detail/2.html>2</a><a href=/about.html>");
    server.setPage("/list/2.html",
                   "<a href=/detail/2.html>2</a><a href=/detail/ad3.html>ad</a><a href=/detail/4.html>");
    // {1,3} makes listing pages 1 to 3, and page 3 has no content yet. lb_urlgetword keeps links
    // containing detail, and urlfilterword with lb_urlfilterword=ad drops ad3. detail/2 appears on
    // two pages but is printed once, and about.html is dropped.
    auto t = task("g.tak", "[master]\r\ntasktypes=0\r\n[url]\r\nurlbegin=" + server.url("/list/{1,3}.html") +
                               "\r\nlb_urlgetword=detail\r\nurlfilterword=1\r\nlb_urlfilterword=ad\r\n");
    auto r = run({t, "--gather"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, server.url("/detail/1.html") + "\n" + server.url("/detail/2.html") + "\n" +
                         server.url("/detail/4.html") + "\n");
    // All three listing pages are counted, including page 3, which has no content.
    EXPECT_NE(r.err.find("3 listing pages, 3 detail addresses"), std::string::npos) << r.err;
    // Without --gather the listing pages themselves are printed, nothing is fetched.
    const std::size_t before = server.requestCount();
    EXPECT_EQ(run({t}).out, server.url("/list/1.html") + "\n" + server.url("/list/2.html") + "\n" +
                                server.url("/list/3.html") + "\n");
    // An unchanged request count shows that the plain mode fetches nothing.
    EXPECT_EQ(server.requestCount(), before);

    // The crawler's links (gather words in any letter case) for a urlScan task, rewritten.
    server.setPage("/list/3.html", "<a href=/DETAIL/5.html>5</a><a href=/other.html>");
    auto scan = task("s.tak", "[master]\r\ntasktypes=0\r\n[url]\r\nurlbegin=" + server.url("/list/3.html") +
                                  "\r\nlb_urlgetword=detail\r\nurlReplace=1\r\nurlkeywordOrinal=5.html\r\n"
                                  "urlkeywordNow=6.html\r\n[SuperSet]\r\nurlScan=1\r\n");
    r = run({scan, "--gather"});
    // /DETAIL matches the lower-case gather word, and the rewrite from 5.html to 6.html keeps the
    // path's original case.
    EXPECT_EQ(r.out, server.url("/DETAIL/6.html") + "\n") << r.err;
}

TEST_F(CliUrls, TheEditorsAddressPreviewIsWhatThisPrints)
{
    fixtures::LocalHttpServer server;
    server.setPage("/list?page=1", "<a href=/detail/1.html>1</a><a href=/detail/2.html>2</a>");
    server.setPage("/list?page=2", "<a href=/detail/2.html>2</a><a href=/detail/3.html>3</a>");
    auto t = task("p.tak", "[master]\r\ntasktypes=0\r\n[url]\r\nurlbegin=" + server.url("/list?page=1") +
                               "\r\nurlkeyword=page\r\nurlpagebegin=1\r\nurlpageend=2\r\nlb_urlgetword=detail\r\n"
                               "URLlist=" +
                               server.url("/gone.html") + "\r\n");
    // The same task is loaded directly and previewed with {gather, 2}; the printed output must
    // begin with the preview's shown addresses and notes and contain p.total lines in all.
    const auto task = engine::loadTask(t).task;
    for (const bool gather : {false, true}) {
        const auto printed = gather ? run({t, "--gather"}) : run({t});
        const auto p = editor::previewAddresses(*task, engine::Environment::forHome(dir.path()), {gather, 2});
        std::string out, err;
        for (const auto& a : p.shown)
            out += a + "\n";
        for (const auto& n : p.notes)
            err += "tarvimo-cli: " + n + "\n";
        EXPECT_EQ(printed.out.substr(0, out.size()), out);
        EXPECT_EQ(std::count(printed.out.begin(), printed.out.end(), '\n'), static_cast<long>(p.total));
        EXPECT_EQ(printed.err.substr(0, err.size()), err);
        // Without gather: two pages plus gone.html. With gather: detail 1, 2 and 3 from the two
        // pages, since detail/2 is counted once.
        EXPECT_EQ(p.total, 3u) << "two listing pages and one more address, three detail links";
        EXPECT_EQ(p.notes.size(), gather ? 1u : 0u) << "the listing page that failed";
    }
}
