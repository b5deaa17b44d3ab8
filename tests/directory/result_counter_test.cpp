/*
 * Checks how the result counter reads each catalogue site's first result page into a result count
 * and a page range, and how it writes that range into the site's paged address. The first part
 * calls the pure functions on literal pages. The fixture then runs the counter against a local
 * HTTP server. That server answers for every demo host, because the catalogue is written with its
 * port. The live part covers the referrer and agent headers, charset choice, rows that are never
 * examined, failures and the time-out.
 */
#include "directory/result_counter.h"

#include "base/text.h"
#include "support/local_http_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>


using namespace tarvimo;
using namespace tarvimo::directory;

namespace {

// The GBK helper is for sites whose pages arrive in GBK bytes.
std::string g(std::string_view utf8) { return text::utf8ToGbk(utf8); }

// The row is dereferenced unchecked, so a label missing from the catalogue would crash the test
// instead of failing it.
const CatalogueRow& row(const char* label) { return *findRow(label); }

PageCount gbkPage(const char* label, std::string_view utf8) { return readResultPage(row(label), g(utf8)); }
// The meta declaration makes the reader take the bytes as UTF-8 rather than guessing.
PageCount utf8Page(const char* label, std::string_view utf8)
{
    return readResultPage(row(label), "<meta charset=utf-8>" + std::string(utf8));
}

} // namespace

TEST(ResultPage, MarkerRuleOfTheFirstSite)
{
    // 100 results give pages 1 to 4. In the live test 72 give pages 1 to 3. Both fit 25 a page,
    // rounded up.
    EXPECT_EQ(gbkPage("D1", "<p>共找到<b>100</b>条</p>").range, "{1,4}");
    EXPECT_EQ(gbkPage("D1", "<p>共找到<b>100</b>条</p>").count, 100);
    // D1 does not accept a thousands separator, so the default count of 100 is used.
    EXPECT_EQ(gbkPage("D1", "共找到 2,400 条").count, 100) << "a comma is no number: the default";
    EXPECT_EQ(gbkPage("D1", "没有结果").range, "{1,4}") << "no marker: the default 100";
    // The end marker first: the count is searched again in the 255 bytes from the start.
    EXPECT_EQ(gbkPage("D1", "1条新消息 ... 共找到&nbsp;480&nbsp;条").count, 480);
    // The hexadecimal 30 is read as 48.
    EXPECT_EQ(gbkPage("D1", "共找到$30条").count, 48) << "a $ number is hexadecimal";
    // A result count below one page still collects the first page.
    EXPECT_EQ(gbkPage("D1", "共找到10条").range, "{1,1}");
}

TEST(ResultPage, RegexRulesReadTheirNumberOrTheirDefaults)
{
    // The number must touch both markers; otherwise the default range of 100 pages is used.
    EXPECT_EQ(utf8Page("D2", "<div>共 7 页</div>").range, "{1,100}") << "' 7 ' has a trailing blank: default";
    EXPECT_EQ(utf8Page("D2", "<div>共7页</div>").range, "{1,7}");
    EXPECT_EQ(utf8Page("D2", "nothing").count, 10);
    // D3 reads a result count: 60 gives 3 pages, and its default of 2000 gives 100 pages, which
    // fits 20 a page.
    EXPECT_EQ(utf8Page("D3", "相关记录60条").range, "{1,3}");
    EXPECT_EQ(utf8Page("D3", "none").range, "{1,100}");
    EXPECT_EQ(utf8Page("D3", "none").count, 2000);
    EXPECT_EQ(readResultPage(row("D4"), "charset=\"utf-8\" " + std::string("共找到<span>61</span>家")).range, "{1,3}");
    EXPECT_EQ(utf8Page("D4", "none").count, 30);
    EXPECT_EQ(utf8Page("D6", "共找到 <em id=\"resultCount\">35</em>").range, "{1,4}");
    // D8 takes its page number, not the 123: 13 pages with 10 each give a count of 130.
    EXPECT_EQ(utf8Page("D8", "共 123 条/13页").range, "{1,13}");
    EXPECT_EQ(utf8Page("D8", "共 123 条/13页").count, 130);
    // Unlike D1, D9 accepts the comma. 1234 results give 124 pages, which fits 10 a page, rounded
    // up.
    EXPECT_EQ(utf8Page("D9", "搜索到<b>1,234</b>项结果").count, 1234);
    EXPECT_EQ(utf8Page("D9", "搜索到<b>1,234</b>项结果").range, "{1,124}");
    EXPECT_EQ(utf8Page("D10", "nothing here").range, "{1,100}");
    EXPECT_EQ(utf8Page("D10", "nothing here").count, 1000);
    EXPECT_EQ(utf8Page("D10", "头部 共<em>1,000</em>条").range, "{1,51}");
    // D11 reads the page number from the last-page link. Page 7 at 10 a page gives a count of 70.
    EXPECT_EQ(utf8Page("D11", "<a href='?page=1&cid=0'>1</a> 下一页 <a href='?keywords=x&page=7&cid=0'>尾页</a>").count,
              70);
    // D12 reads the argument of gotoPage. 17 pages at 20 each give a count of 340.
    EXPECT_EQ(utf8Page("D12", "下一页</a><a href=\"javascript:gotoPage(17, 'x')\">").range, "{1,17}");
    EXPECT_EQ(utf8Page("D12", "下一页</a><a href=\"javascript:gotoPage(17, 'x')\">").count, 340);
    // Without the paging link, D12 falls back to a single page rather than a large default.
    EXPECT_EQ(utf8Page("D12", "no paging").range, "{1,1}");
    EXPECT_EQ(utf8Page("S2", "共<b>50</b>条").range, "{1,3}");
}

// These rows are given a range that does not depend on the page. Their count stays zero, and the
// page is never parsed.
TEST(ResultPage, SitesThatAreNotAskedHaveFixedRanges)
{
    EXPECT_EQ(gbkPage("D5", "anything").range, "{1,100}");
    EXPECT_FALSE(gbkPage("D5", "anything").count);
    EXPECT_EQ(utf8Page("D13", "找到99家企业").range, "{1,5}") << "its script builds the count: never read";
    EXPECT_FALSE(utf8Page("D13", "找到99家企业").count);
    // D7 and S1 count from zero, and S1 adds a step of 10, so the range is written straight into
    // an offset parameter.
    EXPECT_EQ(gbkPage("D7", "").range, "{0,50}");
    EXPECT_EQ(gbkPage("S1", "").range, "{0,500,10}");
    EXPECT_FALSE(gbkPage("S1", "").count);
}

TEST(ResultPage, OutsideNumbersAreBounded)
{
    // Past 32 bits the number is not read at all; within them the pages are capped.
    EXPECT_EQ(utf8Page("D3", "相关记录1000000000000条").range, "{1,101}") << "the default 2500";
    // Two billion still fits in 32 bits, so it is read as the count, while the pages are capped at
    // 1000.
    EXPECT_EQ(utf8Page("D3", "相关记录2000000000条").range, "{1,1000}");
    EXPECT_EQ(utf8Page("D3", "相关记录2000000000条").count, 2000000000);
    // A negative number gives one page and a count of zero.
    EXPECT_EQ(utf8Page("D2", "共-5页").range, "{1,1}");
    EXPECT_EQ(utf8Page("D2", "共-5页").count, 0);
    // Binary garbage reads as no match.
    std::string garbage(4096, '\0');
    // The bytes follow a fixed pattern, so the test is repeatable.
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    // Whatever the bytes, every row must still return a range, so a paged address can always be
    // built.
    for (const auto& r : catalogueRows())
        EXPECT_FALSE(readResultPage(r, garbage).range.empty()) << r.label;
}

TEST(ResultPage, EachPageIsMatchedInTheCharsetItIsIn)
{
    // UTF-8 bytes are known as such without any charset.
    EXPECT_EQ(readResultPage(row("D2"), "共7页").count, 7);
    EXPECT_EQ(readResultPage(row("D2"), "<META CHARSET=UTF-8>共7页").count, 7);
    // The same pattern also matches when the page comes as GBK bytes with no declaration.
    EXPECT_EQ(readResultPage(row("D2"), g("共7页")).count, 7);
    // Both conversions know every spelling of the declaration.
    EXPECT_EQ(readResultPage(row("D6"), "charset=\"utf-8\" 共找到 <em id=\"resultCount\">35</em>").count, 35);
    EXPECT_EQ(readResultPage(row("D6"), "<meta charset = 'utf-8'>共找到 <em id=\"resultCount\">35</em>").count, 35);
    // The header outranks a stray "charset=utf-8" in a GBK page.
    EXPECT_EQ(readResultPage(row("D3"), "<p>charset=utf-8</p>" + g("相关记录60条"), "text/html; charset=gbk").range,
              "{1,3}");
}

TEST(ResultPage, TagRemovalStepsOverStrayClosers)
{
    // The entity is dropped whatever its letter case, along with each span from an opener to its
    // closer.
    EXPECT_EQ(StripMarkedSpans("a&NBSP;<b>c</b>d", "<", ">"), "acd");
    // A closer that comes before any opener ends a span that began at the start of the text, so
    // "x>" goes.
    EXPECT_EQ(StripMarkedSpans("x> 12 <i>", "<", ">"), " 12 ");
    // With a stray closer and no opener, everything up to the closer is dropped.
    EXPECT_EQ(StripMarkedSpans("no tags >", "<", ">"), "");
}

// The range replaces the first-page value in whatever place the site's address keeps it: a query
// parameter, a file-name part or a path segment.
TEST(PagedAddress, EachSitePutsItsRangeWhereItsPageIs)
{
    const std::string r = "{1,9}";
    EXPECT_EQ(pagedAddress(row("D1"), "http://h/?w=%D6&mc=enterprise&ee=1", r),
              "http://h/?w=%D6&mc=enterprise&ee={1,9}");
    EXPECT_EQ(pagedAddress(row("D3"), "http://h/s?terms=p&p=1", r), "http://h/s?terms=p&p={1,9}");
    EXPECT_EQ(pagedAddress(row("D4"), "http://h/gongsi_search/-D6D0.html?beginPage=1", r),
              "http://h/gongsi_search/-D6D0.html?beginPage={1,9}");
    EXPECT_EQ(pagedAddress(row("D6"), "http://h/results_T2__-0031_1.html?a=&b=", r),
              "http://h/results_T2__-0031_{1,9}.html?a=&b=");
    EXPECT_EQ(pagedAddress(row("D11"), "http://h/search?keywords=x&search_type=3&page=1&$cid=0", r),
              "http://h/search?keywords=x&search_type=3&page={1,9}&$cid=0");
    EXPECT_EQ(pagedAddress(row("D12"), "http://h:81/company/0/search/x/p/1/", r),
              "http://h:81/company/0/search/x/p/{1,9}/");
    EXPECT_EQ(pagedAddress(row("S2"), "http://h/nf/c/G1C0R1/x/1/", r), "http://h/nf/c/G1C0R1/x/{1,9}/");
    EXPECT_EQ(pagedAddress(row("S1"), "http://h/s?wd=a&tn=baiduadv&ie=utf-8&pn=0", "{0,500,10}"),
              "http://h/s?wd=a&tn=baiduadv&ie=utf-8&pn={0,500,10}");
}

// The shipped catalogue fills in each row's host and fixed parameters. The keyword is inserted
// unchanged, already encoded by the caller.
TEST(Catalogue, FirstPageRequestsFollowTheDeploymentValues)
{
    auto c = engine::SiteCatalogue::shipped();
    EXPECT_EQ(firstPageRequest(c, row("D1"), "K"), "http://d1.demo.localhost/?w=K&mc=enterprise&ee=1");
    EXPECT_EQ(firstPageRequest(c, row("D7"), "K"),
              "http://d7.demo.localhost/cse/search?q=K&p=0&s=00000000000000000001");
    EXPECT_EQ(firstPageRequest(c, row("S1"), "%20K"),
              "http://search.demo.localhost/s?wd=site%3A(city58.demo.localhost)%20K&tn=baiduadv&ie=utf-8&pn=0");
    // The twelve companion rows run from D2 to D13, leaving out D1 and the search rows.
    EXPECT_EQ(companionRows().size(), 12u);
    EXPECT_STREQ(companionRows().front()->label, "D2");
    EXPECT_STREQ(companionRows().back()->label, "D13");
    // Every request names exactly one site, so a counter always knows whose page it has.
    const TqovCpOther counter(c);
    // rowFor maps each first-page request back to the row that built it, by address.
    for (const auto& r : catalogueRows())
        EXPECT_EQ(counter.rowFor(firstPageRequest(c, r, "%20K")), &r) << r.label;
}

// ---- Against a live server --------------------------------------------------------------

class CounterTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the server already has its port when the
    // catalogue text is written. The counter is built last, from a catalogue that is already
    // loaded.
    CounterTest()
        : catalogue([&] {
              const std::string path = dir.file("sites.ini");
              test::writeFile(path, engine::SiteCatalogue::shippedText(server.port()));
              return engine::SiteCatalogue::load(path);
          }()),
          counter(catalogue)
    {
    }
    fixtures::LocalHttpServer server;
    test::TempDir dir;
    engine::SiteCatalogue catalogue;
    TqovCpOther counter;
};

TEST_F(CounterTest, AsksTheSiteWithAReferrerAndBuildsThePagedAddress)
{
    server.on("GET", "/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(text::utf8ToGbk("<html>共找到<b>72</b>条</html>"), "text/html");
    });
    // The keyword is passed already percent-encoded, as a caller of the counter would pass it.
    const std::string request = firstPageRequest(catalogue, row("D1"), "%BB%FA");
    long long count = -1;
    std::string start = "old";
    // count and start are output parameters; start begins as "old" to show it is overwritten.
    counter.CountResultPages(request, "%BB%FA", count, start);
    EXPECT_EQ(count, 72);
    // 72 results give pages 1 to 3, and the range replaces ee=1 in the address the counter really
    // asked.
    EXPECT_EQ(start, "http://d1.demo.localhost:" + std::to_string(server.port()) + "/?w=%BB%FA&mc=enterprise&ee={1,3}");
    const auto req = server.requests().at(0);
    // The referrer is the site's root on the same host and port.
    EXPECT_EQ(req.header("Referer"), "http://d1.demo.localhost:" + std::to_string(server.port()) + "/");
    EXPECT_EQ(req.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)");
    EXPECT_EQ(req.header("Host"), "d1.demo.localhost:" + std::to_string(server.port()));
}

TEST_F(CounterTest, AKeywordThatLooksLikeThePageParameterIsNotTakenForIt)
{
    server.on("GET", "/search/index.php", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<meta charset=utf-8>" + std::string("相关记录30条"), "text/html");
    });
    // The encoded keyword holds text that looks like "p=1", so the test checks that the range goes
    // on the real page parameter at the end.
    const std::string k = "p%3D1+%26p%3D1";
    long long count = 0;
    std::string start;
    counter.CountResultPages(firstPageRequest(catalogue, row("D3"), k), k, count, start);
    EXPECT_TRUE(start.ends_with("terms=" + k + "&p={1,2}")) << start;
}

TEST_F(CounterTest, APageDeclaredInItsHeaderOnlyIsReadInThatCharset)
{
    // One broken byte leaves the bytes themselves undecided; the header decides.
    server.on("GET", "/search/index.php", [](const httplib::Request&, httplib::Response& res) {
        // The body has no declaration and ends in a byte that is not valid UTF-8, so only the
        // header says which charset to use.
        res.set_content("相关记录60条\xFF", "text/html; charset=UTF-8");
    });
    long long count = 0;
    std::string start;
    counter.CountResultPages(firstPageRequest(catalogue, row("D3"), "k"), "k", count, start);
    EXPECT_EQ(count, 60);
}

TEST_F(CounterTest, RowsThatReportNoCountLeaveItAlone)
{
    server.on("GET", "/cse/search",
              [](const httplib::Request&, httplib::Response& res) { res.set_content("共找到99条", "text/html"); });
    long long count = 5;
    std::string start;
    counter.CountResultPages(firstPageRequest(catalogue, row("D7"), "k"), "k", count, start);
    // D7 is a fixed-range row, so the count the caller passed in survives.
    EXPECT_EQ(count, 5) << "the page is asked for but not examined";
    EXPECT_TRUE(start.ends_with("/cse/search?q=k&p={0,50}&s=00000000000000000001")) << start;
}

TEST_F(CounterTest, FailedRequestsRaiseAndReturnNothing)
{
    long long count = 0;
    std::string start = "x";
    server.on("GET", "/search.html", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    // A 500 answer throws CountError and leaves start cleared, not holding the earlier value.
    EXPECT_THROW(counter.CountResultPages(firstPageRequest(catalogue, row("D2"), "k"), "k", count, start), CountError);
    EXPECT_TRUE(start.empty());
    // A refused connection: a port nobody listens on.
    EXPECT_THROW(counter.CountResultPages("http://d2.demo.localhost:1/search.html?kw=k&type=company&page=1", "k", count,
                                          start),
                 CountError);
    // An address no row knows: asked, but no start address.
    server.setPage("/other", "共找到5条");
    // Here the page is fetched, but no row matches the plain local address, so no paged address is
    // built and nothing is counted.
    counter.CountResultPages(server.url("/other"), "k", count, start);
    EXPECT_TRUE(start.empty());
    EXPECT_EQ(count, 0);
}

TEST_F(CounterTest, ASiteThatHangsPastTheTimeOutFails)
{
    // The real ten seconds of the counter: the one slow test of this file.
    long long count = 0;
    std::string start;
    try {
        counter.CountResultPages("http://d2.demo.localhost:" + std::to_string(server.port()) + "/stall-headers", "k",
                                 count, start);
        ADD_FAILURE() << "a silent site counted";
    } catch (const CountError& e) {
        // The error text must name the time-out, so callers can tell a silent site from a refused
        // one.
        EXPECT_NE(std::string(e.what()).find("time-out"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(start.empty());
}
