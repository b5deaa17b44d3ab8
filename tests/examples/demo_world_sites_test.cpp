// The demo world's directory sites as the directory search meets them: each row's
// first-page request answered in the row's encoding with the count its rule reads, the
// range that count gives listing every matching company once, and company pages that
// show what the templates cut out.
#include "demo_world/demo_world.h"

#include "catalogue_rows.h"
#include "demo_world/world_internal.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <set>

using namespace tarvimo;
using namespace tarvimo::worldtest;

namespace {

// Fixture that starts a fresh world for each test. base gives a row's listing host, while
// detailUrl joins a company's own host with its path, so a company page can live on a host other
// than the row's listing host (S1's companies are on city58.demo.localhost, checked at the end of
// the company-page test).
class DemoWorldSites : public ::testing::Test {
protected:
    // A world that fails to start ends the test here, before any fetch is made.
    void SetUp() override { ASSERT_TRUE(world.start()); }

    std::string base(const std::string& label) const { return world.baseUrl(hostOf(label)); }
    std::string detailUrl(const demo::DemoCompany& c) const { return world.baseUrl(c.host) + c.path; }

    demo::DemoWorld world;
};

// Listing pages needed for count results, rounded up and never fewer than one. With a page size of
// 24, a count of 50 gives (50 + 23) / 24 = 3, and a count of 0 gives 0, which is raised to 1.
int pagesFor(const std::string& label, int count)
{
    const int size = demo::pageSize(label);
    return std::max(1, (count + size - 1) / size);
}

} // namespace

// For each keyword and row, the first page must declare and use the row's encoding, and the row's
// count rule must read either the company count or its page count.
TEST_F(DemoWorldSites, EveryRowIsAnsweredInItsEncodingWithTheCountItsRuleReads)
{
    // Records which of the two UTF-8 charset spellings the UTF-8 rows used; the check after both
    // loops needs both spellings to have appeared.
    std::set<std::string> utf8Forms;
    // One word, two words separated by a space, and 全部, which the comma test shows yields the
    // whole directory on D9.
    for (const std::string keyword : {"机械", "不锈钢 阀门", "全部"}) {
        for (const auto& label : labels()) {
            SCOPED_TRACE(label + " " + keyword);
            const auto r = fetch(base(label) + firstPageRequest(label, keyword));
            ASSERT_EQ(r.status, 200) << r.error;
            const int count = demo::resultCount(label, keyword);
            if (utf8Site(label)) {
                const bool plain = r.body.find("charset=utf-8") != std::string::npos;
                const bool quoted = r.body.find("charset=\"utf-8\"") != std::string::npos;
                // A row whose conversion is "U" only accepts the unquoted charset=utf-8; other
                // UTF-8 rows also accept the quoted form.
                EXPECT_TRUE(conversionOf(label) == "U" ? plain : plain || quoted) << "the row would not convert it";
                // A body counts as quoted only when the plain spelling is absent from it.
                utf8Forms.insert(plain ? "plain" : "quoted");
                EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
                // Sending the body through GBK and back must reproduce it exactly, which the test
                // takes as proof that the body is UTF-8 text.
                EXPECT_EQ(text::gbkToUtf8(text::utf8ToGbk(r.body)), r.body) << "not UTF-8 text";
            } else {
                EXPECT_NE(r.body.find("charset=gbk"), std::string::npos);
                EXPECT_EQ(r.contentType, "text/html; charset=gbk");
                // Converting the body from GBK must not produce the searched byte sequence, which
                // the test takes as proof that the body is GBK.
                EXPECT_EQ(text::gbkToUtf8(r.body).find("\xEF\xBF\xBD"), std::string::npos) << "not GBK text";
            }
            if (label == "D5" || label == "D7" || label == "S1")
                continue; // their rows take a fixed range and read nothing
            const auto value = countRule(label, r.body);
            ASSERT_TRUE(value) << "the count rule finds no number: " << pageText(label, r.body).substr(0, 900);
            // Rows whose rule counts pages must read pagesFor(count); the other rows must read the
            // company count itself.
            EXPECT_EQ(*value, countsPages(label) ? pagesFor(label, count) : count);
            // The range the count gives reaches the last company, with whole pages on D1.
            const Range range = rangeOf(label, *value);
            // The range spans last - first + 1 pages, so that number times the page size must
            // reach the count. For example, first 1, last 3 and size 20 give 60, which is enough
            // for 50 companies.
            EXPECT_GE((range.last - range.first + 1) * demo::pageSize(label), count);
            if (label == "D1") {
                // On D1 the range ends exactly with the results: the last page times 24 equals the
                // count, so no page past the results is taken.
                EXPECT_EQ(range.last * 24, count);
            }
        }
    }
    EXPECT_EQ(utf8Forms, (std::set<std::string>{"plain", "quoted"})) << "both ways of naming UTF-8 are served";
}

// D9 and D10 print the full-directory count with a thousands comma, and their count rules must
// still read the plain number.
TEST_F(DemoWorldSites, LargeCountsCarryAThousandsCommaWhereTheRuleRemovesOne)
{
    ASSERT_EQ(demo::resultCount("D9", "全部"), demo::kDirectorySize);
    for (const std::string label : {"D9", "D10"}) {
        const auto r = fetch(base(label) + firstPageRequest(label, "全部"));
        ASSERT_EQ(r.status, 200);
        // D9 wraps the count in em and D10 wraps it in b.
        EXPECT_NE(r.body.find(label == "D9" ? "<em>1,056</em>" : "<b>1,056</b>"), std::string::npos) << label;
        EXPECT_EQ(countRule(label, r.body), 1056) << label;
    }
    // Everyone else prints the count plainly.
    const auto d3 = fetch(base("D3") + firstPageRequest("D3", "全部"));
    // D3 prints the same count with no separator at all.
    EXPECT_NE(d3.body.find("相关记录1056条"), std::string::npos);
}

// Walks every page of the range derived from the first page's count. Links that contain the row's
// gather word are companies and all others are decoration; the companies must match
// demo::companies exactly.
TEST_F(DemoWorldSites, TheRangeOfEveryRowListsEachMatchingCompanyOnceWithAbsoluteLinks)
{
    for (const std::string keyword : {"机械", "不锈钢 阀门"}) {
        for (const auto& label : labels()) {
            SCOPED_TRACE(label + " " + keyword);
            const auto first = fetch(base(label) + firstPageRequest(label, keyword));
            ASSERT_EQ(first.status, 200);
            const int count = demo::resultCount(label, keyword);
            const auto value = countRule(label, first.body);
            // Rows whose rule reads nothing pass 0 to rangeOf.
            const Range range = rangeOf(label, value.value_or(0));
            const std::string word = demo::gatherWord(label);
            std::vector<std::string> listed;
            int pageIndex = 0;
            for (const auto& page : rangePages(label, keyword, range)) {
                const auto r = fetch(base(label) + page);
                ASSERT_EQ(r.status, 200) << page;
                int companyLinks = 0, otherLinks = 0;
                // Links are taken from pageText, the text the row works with, not from the raw
                // body.
                for (const auto& link : links(pageText(label, r.body))) {
                    if (link.find(word) == std::string::npos) {
                        ++otherLinks;
                        continue;
                    }
                    ++companyLinks;
                    // The linear search keeps first-seen order and drops repeats, so a company
                    // linked twice, whether on one page or across pages, is listed once.
                    if (std::find(listed.begin(), listed.end(), link) == listed.end())
                        listed.push_back(link);
                }
                // Each page must also carry at least four links that lack the gather word.
                EXPECT_GE(otherLinks, 4) << "links a task must not take: about, news, help, paging";
                // pageIndex starts at 0, so page i is past the results when i times the page size
                // is at least the count. With size 20 and count 40, the third page (index 2) must
                // list nobody.
                if (pageIndex * demo::pageSize(label) >= count) {
                    EXPECT_EQ(companyLinks, 0) << "a page past the results lists nobody: " << page;
                }
                ++pageIndex;
            }
            std::vector<std::string> expected;
            for (const auto& c : demo::companies(label, keyword))
                expected.push_back(detailUrl(c));
            // Exact equality checks the same companies, in the same order, each once, as absolute
            // URLs built with world.baseUrl.
            EXPECT_EQ(listed, expected);
        }
    }
}

// Picks three kinds of company from each row's whole directory and checks their detail pages,
// followed by decoration that is specific to each site.
TEST_F(DemoWorldSites, CompanyPagesShowTheCompanyWithTheDecorationOfTheirSite)
{
    // Company pages do not depend on the keyword; the whole directory holds every kind.
    for (const auto& label : labels()) {
        SCOPED_TRACE(label);
        const auto all = demo::companies(label, "全部");
        // Under 全部, each row's directory holds exactly kDirectorySize companies.
        ASSERT_EQ(all.size(), static_cast<std::size_t>(demo::kDirectorySize));
        // One with every value, one without mobile number and one without e-mail.
        const auto find = [&](auto pred) { return *std::find_if(all.begin(), all.end(), pred); };
        const auto full = find([](const demo::DemoCompany& c) { return !c.mobile.empty() && !c.email.empty(); });
        const auto noMobile = find([](const demo::DemoCompany& c) { return c.mobile.empty(); });
        const auto noMail = find([](const demo::DemoCompany& c) { return c.email.empty(); });
        for (const auto& c : {full, noMobile, noMail}) {
            const auto r = fetch(detailUrl(c));
            ASSERT_EQ(r.status, 200) << detailUrl(c);
            const std::string page = pageText(label, r.body);
            // An empty value, such as a missing mobile or e-mail, is found at position 0, so only
            // the values a company has are really tested.
            for (const auto& value : {c.name, c.contact, c.address, c.mobile, c.email})
                EXPECT_NE(page.find(value), std::string::npos) << value;
            // The page-wide e-mail scan must find the company's address and nothing else.
            const long mails = c.email.empty() ? 0 : page.find("mailto:") == std::string::npos ? 1 : 2;
            EXPECT_EQ(std::count(page.begin(), page.end(), '@'), mails);
        }
        // The text of the full company's page, reused by the checks for each site below.
        const std::string page = pageText(label, fetch(detailUrl(full)).body);
        if (label == "D1") {
            // D1 prefixes the address with 中国, and a tag follows it directly.
            EXPECT_NE(page.find("地址：中国" + full.address + "<"), std::string::npos);
        }
        if (label == "D3") {
            // D3 shows 未填写 in a cell for a missing mobile, and puts a badge right after the name
            // of 生意旺铺 companies.
            EXPECT_NE(pageText(label, fetch(detailUrl(noMobile)).body).find("<td>未填写</td>"), std::string::npos);
            const auto shop = find([](const demo::DemoCompany& c) { return c.level == "生意旺铺"; });
            EXPECT_NE(
                pageText(label, fetch(detailUrl(shop)).body).find(shop.name + "<em class=\"badge\">生意旺铺</em>"),
                std::string::npos);
        }
        if (label == "D7") {
            // D7 puts a link right after the contact name.
            EXPECT_NE(page.find(full.contact + "<a href="), std::string::npos);
        }
        if (label == "D8") {
            const auto offline = find([](const demo::DemoCompany& c) { return c.level == "离线"; });
            // D8 appends a [离线] span after the contact of companies whose level is 离线.
            EXPECT_NE(pageText(label, fetch(detailUrl(offline)).body)
                          .find(offline.contact + "<span class=\"im\">[离线]</span>"),
                      std::string::npos);
        }
        if (label == "D9") {
            // D9, D11, D12 and S1 append their site's name to the company name in the title; D9
            // also follows the address with a map link.
            EXPECT_NE(page.find("<title>" + full.name + "- 搜企网</title>"), std::string::npos);
            EXPECT_NE(page.find(full.address + "<a href=\"/map/"), std::string::npos);
            EXPECT_NE(page.find(">查看地图</a>"), std::string::npos);
        }
        if (label == "D11") {
            EXPECT_NE(page.find("<title>" + full.name + "-书生商务网</title>"), std::string::npos);
        }
        if (label == "D12") {
            EXPECT_NE(page.find("<title>" + full.name + "-d12.demo.localhost</title>"), std::string::npos);
        }
        if (label == "S1") {
            // S1's company pages are served from the city58 host rather than S1's listing host.
            EXPECT_EQ(full.host, "city58.demo.localhost") << "the search finds the directory's pages";
            EXPECT_NE(page.find("<title>" + full.name + "-58企业网站</title>"), std::string::npos);
        }
    }
}

// D13 serves listing and company pages with no data in them; its lists and company values come
// only from /api/list and /api/company as JSON.
TEST_F(DemoWorldSites, TheScriptedSiteServesEmptyShellsAndItsDataAsJson)
{
    const std::string base = world.baseUrl("d13.demo.localhost");
    // Checks the content type and parses the body. If the text is not a JSON object, Qt yields an
    // empty object, so every field read from it comes back empty and the comparisons fail.
    const auto json = [&](const std::string& path) {
        const auto r = fetch(base + path);
        EXPECT_EQ(r.contentType, "application/json") << path;
        return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
    };
    const auto value = [](const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)); };
    const auto str = [&](const QJsonObject& o, const char* key) { return value(o, key).toString().toStdString(); };
    // Quotes, a backslash and an ampersand go through the keyword form and the JSON text.
    for (const std::string keyword : {"机械", "R&D \"精密\" \\铸造"}) {
        SCOPED_TRACE(keyword);
        const auto truth = demo::companies("D13", keyword);
        // The Utf8Form encoding builds the q parameter used by both the shell page and the list
        // API.
        const std::string k = demo::detail::encodeKeyword(demo::detail::Form::Utf8Form, keyword);
        const auto shell = fetch(base + "/s?q=" + k + "&t=company&page=1");
        ASSERT_EQ(shell.status, 200);
        EXPECT_NE(shell.body.find("<div id=\"list\"></div>"), std::string::npos);
        // The gather word is absent from the shell page, so there is no detail link to follow.
        EXPECT_EQ(shell.body.find(demo::gatherWord("D13")), std::string::npos) << "no detail link before the script";
        EXPECT_EQ(shell.body.find(truth.front().name), std::string::npos);
        // The pages the template's range takes list every matching company once.
        std::vector<std::string> listed, expected;
        // Pages 1 through lastPageOfRange are the pages the template's range takes; each page
        // reports the total and its own page number.
        const int last = demo::lastPageOfRange("D13", static_cast<int>(truth.size()));
        for (int page = 1; page <= last; ++page) {
            const QJsonObject o = json("/api/list?q=" + k + "&page=" + std::to_string(page));
            // The keyword is echoed back equal to the raw text, so the q decoding and the JSON
            // escaping round-trip quotes, backslash and ampersand.
            EXPECT_EQ(str(o, "keyword"), keyword);
            EXPECT_EQ(value(o, "total").toInt(), static_cast<int>(truth.size()));
            EXPECT_EQ(value(o, "page").toInt(), page);
            for (const auto& c : value(o, "companies").toArray())
                listed.push_back(str(c.toObject(), "url"));
        }
        for (const auto& c : truth)
            expected.push_back(c.path);
        // The API lists bare paths (c.path), whereas the HTML rows list absolute URLs.
        EXPECT_EQ(listed, expected);
    }
    // A company page holds none of its values; its JSON holds them all.
    const auto all = demo::companies("D13", "全部");
    const auto noMobile = *std::find_if(all.begin(), all.end(), [](const auto& c) { return c.mobile.empty(); });
    for (const auto& c : {all.front(), noMobile}) {
        const auto page = fetch(detailUrl(c));
        ASSERT_EQ(page.status, 200);
        EXPECT_EQ(page.body.find(c.name), std::string::npos);
        EXPECT_EQ(page.body.find(c.contact), std::string::npos);
        // The shell page holds no '@' anywhere.
        EXPECT_EQ(page.body.find('@'), std::string::npos) << "the e-mail scan finds nothing before the script";
        const QJsonObject o = json("/api/company?id=" + std::to_string(c.id));
        EXPECT_EQ((std::vector<std::string>{str(o, "name"), str(o, "contact"), str(o, "mobile"), str(o, "address"),
                                            str(o, "email")}),
                  (std::vector<std::string>{c.name, c.contact, c.mobile, c.address, c.email}));
    }
    EXPECT_EQ(fetch(base + "/api/company?id=1056").status, 404);
}

// Unknown paths and the d14 host get 404, while D4's about page is served with 200.
TEST_F(DemoWorldSites, OtherPathsAndHostsAreNotFound)
{
    EXPECT_EQ(fetch(base("D1") + "/company/hc99999/index.html").status, 404);
    EXPECT_EQ(fetch(base("D2") + "/gongsi/007.html").status, 404);
    EXPECT_EQ(fetch(base("D3") + "/no/such/page").status, 404);
    EXPECT_EQ(fetch(world.baseUrl("d14.demo.localhost") + "/").status, 404);
    EXPECT_EQ(fetch(base("D4") + "/about.html").status, 200);
}

// Works without a world: directories are pure functions of row and keyword.
TEST(DemoWorldDirectories, AKeywordAlwaysGivesTheSameCompaniesAndAnotherGivesOthers)
{
    std::set<std::string> names;
    for (const auto& label : demo::siteLabels()) {
        SCOPED_TRACE(label);
        const auto a = demo::companies(label, "机械");
        const auto again = demo::companies(label, "机械");
        const auto b = demo::companies(label, "电子元件");
        ASSERT_EQ(a.size(), again.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i].name, again[i].name);
        // Only the first names are compared, so two keywords must differ at least in which company
        // comes first.
        EXPECT_NE(a.front().name, b.front().name);
        for (const auto* list : {&a, &b}) {
            EXPECT_GE(list->size(), static_cast<std::size_t>(demo::kFewestMatches));
            EXPECT_LE(list->size(), static_cast<std::size_t>(demo::kMostMatches));
            if (label == "D1") {
                EXPECT_EQ(list->size(), 24u) << "D1 lists a whole page";
            }
        }
        // The result count a row reports equals the number of companies it returns for the
        // keyword.
        EXPECT_EQ(demo::resultCount(label, "机械"), static_cast<int>(a.size()));
        // Each site has its own companies: no name twice anywhere in the world.
        for (const auto& c : demo::companies(label, "全部"))
            EXPECT_TRUE(names.insert(c.name).second) << c.name;
    }
    // All the 全部 lists together must hold 15 times kDirectorySize distinct names.
    EXPECT_EQ(names.size(), 15u * demo::kDirectorySize);
    // D14 has no companies, matching its host answering 404.
    EXPECT_TRUE(demo::companies("D14", "机械").empty());
}

TEST(DemoWorldDirectories, MobileNumbersAreMostlyValidWithAFewMalformedOrMissing)
{
    int valid = 0, malformed = 0, missing = 0;
    for (const auto& c : demo::companies("D2", "全部")) {
        // A valid mobile is 11 digits, starting with 1 and followed by 3 to 9.
        const bool ok = c.mobile.size() == 11 && c.mobile[0] == '1' && c.mobile[1] >= '3' && c.mobile[1] <= '9' &&
                        std::all_of(c.mobile.begin(), c.mobile.end(), [](char d) { return d >= '0' && d <= '9'; });
        (c.mobile.empty() ? missing : ok ? valid : malformed)++;
    }
    // Integer arithmetic: with a directory of 1000, more than 800 must be valid.
    EXPECT_GT(valid, demo::kDirectorySize * 8 / 10);
    EXPECT_GT(malformed, 10);
    EXPECT_GT(missing, 10);
}
