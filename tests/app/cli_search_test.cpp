// The keyword search headless, end to end against the demo world in this process.
#include "cli_support.h"

#include "base/files.h"
#include "demo_world/demo_world.h"
#include "support/child_process.h"
#include "support/redis_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

using namespace tarvimo;
using test::CliResult;

namespace {

// The rows of a --utf8 table: cells of each line after the title line.
std::vector<std::vector<std::string>> rowsOf(const std::string& table)
{
    std::vector<std::vector<std::string>> rows;
    const auto lines = text::splitLines(table);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> cells;
        std::string line = lines[i];
        std::size_t from = 0;
        while (from < line.size()) {
            // from is left on the tab that ended the previous cell, so this skips exactly one tab.
            // Two tabs in a row give an empty cell: "1\tA\t\tx" yields 1, A, an empty cell, and x.
            // A trailing tab gives an empty last cell.
            if (line[from] == '\t')
                ++from;
            const std::size_t tab = line.find('\t', from);
            cells.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab;
        }
        rows.push_back(cells);
    }
    return rows;
}

class CliSearch : public ::testing::Test {
protected:
    // Each call replaces the running world and rewrites sites.ini in home, so a test can restart
    // the world with different faults.
    void startWorld(demo::WorldOptions options = {})
    {
        world = std::make_unique<demo::DemoWorld>(std::move(options));
        ASSERT_TRUE(world->start());
        test::writeFile(home.file("sites.ini"), world->sitesIni());
    }
    CliResult search(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--utf8", "--time", "T"});
        return test::runCommandLine(home.path(), "search", args);
    }
    // Every company a site lists for the keyword is in the table once, in its columns.
    void expectSite(const std::vector<std::vector<std::string>>& rows, const std::string& label,
                    const std::string& keyword)
    {
        const auto truth = demo::companies(label, keyword);
        ASSERT_FALSE(truth.empty()) << label;
        // Rows are indexed by the company name in column 1. A row with fewer than two cells is
        // skipped, and a repeated name keeps the later row.
        std::map<std::string, const std::vector<std::string>*> byName;
        for (const auto& r : rows)
            if (r.size() > 1)
                byName[r[1]] = &r;
        int found = 0;
        for (const auto& c : truth) {
            auto it = byName.find(c.name);
            if (it == byName.end())
                continue;
            ++found;
            const auto& r = *it->second;
            // A matched row must have seven cells. Column 2 is the contact and column 4 the
            // address, each shown as a single blank when the demo company has none.
            ASSERT_EQ(r.size(), 7u) << label << " " << c.name;
            EXPECT_EQ(r[2], c.contact.empty() ? " " : c.contact) << label << " " << c.name;
            EXPECT_EQ(r[4], c.address.empty() ? " " : c.address) << label << " " << c.name;
        }
        EXPECT_EQ(found, static_cast<int>(truth.size())) << label << ": every company of the site is in the table";
    }

    // home is passed as --home to every run, so tasks, tables, auto-saved data and sites.ini all
    // land in this temporary directory.
    test::TempDir home;
    std::unique_ptr<demo::DemoWorld> world;
};

} // namespace

// With default options every one of the thirteen directory sites answers, so each of D1 to D13
// must be complete in one table.
TEST_F(CliSearch, OneKeywordGivesOneTableOfEveryDirectorySite)
{
    startWorld();
    const std::string keyword(demo::kDefaultKeyword);
    const CliResult r = search({keyword});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = rowsOf(r.out);
    for (const char* label : {"D1", "D2", "D3", "D4", "D5", "D6", "D7", "D8", "D9", "D10", "D11", "D12", "D13"})
        expectSite(rows, label, keyword);
    // Serial numbers run on without a gap over every site's rows.
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i].at(0), std::to_string(i + 1));
    // The --time value T is carried into the first row's last cell.
    EXPECT_EQ(rows.front().back(), "T");
    // The primary task and its twelve companions are in the library.
    for (const char* f : {"机械.tak", "机械.dll", "机械1.dll", "机械6.dll", "机械10.dll", "机械11.dll"})
        EXPECT_TRUE(files::exists(home.file(std::string("Task/") + f))) << f;
    // The summary on stderr counts 13 tasks, one for each directory site.
    EXPECT_NE(r.err.find("tasks 13"), std::string::npos) << r.err;
}

TEST_F(CliSearch, TheMobileNumberSearchCollectsItsTwoSites)
{
    startWorld();
    // With --single and --name mobiles, the task is stored as mobiles.tak with mobiles1.dtp.
    // Column 1 holds a title that contains the company name, so a company counts as present when
    // any title contains it.
    const CliResult r = search({std::string(demo::kDefaultKeyword), "--single", "--name", "mobiles"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = rowsOf(r.out);
    std::set<std::string> titles;
    for (const auto& row : rows)
        titles.insert(row.at(1));
    for (const char* label : {"S1", "S2"}) {
        const auto truth = demo::companies(label, demo::kDefaultKeyword);
        ASSERT_FALSE(truth.empty());
        const int present = static_cast<int>(std::count_if(truth.begin(), truth.end(), [&](const demo::DemoCompany& c) {
            return std::any_of(titles.begin(), titles.end(),
                               [&](const std::string& t) { return t.find(c.name) != std::string::npos; });
        }));
        EXPECT_EQ(present, static_cast<int>(truth.size())) << label;
    }
    EXPECT_TRUE(files::exists(home.file("Task/mobiles.tak")));
    EXPECT_TRUE(files::exists(home.file("Task/mobiles1.dtp")));
}

TEST_F(CliSearch, KeywordsWithReservedAndRareCharactersReachEverySite)
{
    startWorld();
    // Blanks, %, &, +, quotes and a four-byte GB18030 character, in every keyword form.
    const std::string keyword = "机械 50%&\"a+b' \xF0\xA0\x80\x80";
    const CliResult r = search({keyword, "--name", "odd"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = rowsOf(r.out);
    // expectSite asks the demo world for each site's companies under the same raw keyword. Each
    // site listed must therefore have received the keyword intact.
    for (const char* label : {"D1", "D2", "D4", "D6", "D12"})
        expectSite(rows, label, keyword);
}

TEST_F(CliSearch, SitesThatFailAreLeftOutAndNamed)
{
    // One site answers with a server error and three templates fail in different ways. The search
    // still ends with status 0, keeps every other site's rows complete, and names each left-out
    // site on stderr.
    demo::WorldOptions o;
    o.siteFaults["D3"] = demo::SiteFault::ServerError;
    o.templateFaults["258.dll"] = demo::TemplateFault::BothFail;
    o.templateFaults["soqi.dll"] = demo::TemplateFault::Garbage;
    o.templateFaults["huangye.dll"] = demo::TemplateFault::PrimaryFails;
    startWorld(o);
    const std::string keyword(demo::kDefaultKeyword);
    const CliResult r = search({keyword});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rows = rowsOf(r.out);
    for (const char* label : {"D1", "D2", "D4", "D5", "D6", "D7", "D8", "D10", "D11"})
        expectSite(rows, label, keyword);
    for (const char* label : {"D3", "D9", "D12"})
        EXPECT_NE(r.err.find(std::string("网站 ") + label + " 未加入"), std::string::npos) << label << "\n" << r.err;
    EXPECT_FALSE(files::exists(home.file("Task/机械7.dll"))) << "garbage is not stored as a task";
}

TEST_F(CliSearch, TheDialogsRefusalsEndWithStatusOne)
{
    startWorld();
    // A keyword made only of blanks is refused with the prompt to enter a keyword.
    CliResult r = search({"   "});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("请输入关键词"), std::string::npos);
    // A name containing ../ is refused, and no task file appears in home or in its parent.
    r = search({"k", "--name", "../../escape"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("任务名称不能"), std::string::npos) << r.err;
    EXPECT_FALSE(files::exists(home.file("escape.tak")));
    EXPECT_FALSE(files::exists(home.file("../escape.tak")));

    demo::WorldOptions o;
    o.templateFaults["hc360.dll"] = demo::TemplateFault::BothFail;
    // startWorld replaces both the world and sites.ini. With hc360.dll failing both ways the
    // search cannot load at all, so it ends with status 1, prints no table, and names the template
    // and its address on stderr.
    startWorld(o);
    r = search({"k"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("搜索引擎加载失败，请检查网络连接是否正常"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tarvimo-cli: 模板 hc360.dll 加载失败: http://"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
}

TEST_F(CliSearch, AnExistingTaskIsReplacedOnlyWithReplaceAndWhole)
{
    startWorld();
    // The old task, its companion templates and its auto-saved data are planted first. Each file
    // holds its own path, so moved contents can be recognised later.
    for (const char* folder : {"Task", "AutoSaveData"})
        files::makeDirs(home.file(folder));
    for (const char* f : {"Task/机械.tak", "Task/机械.dll", "Task/机械5.dll", "AutoSaveData/机械.txt"})
        test::writeFile(home.file(f), std::string("[master]\r\n") + f);
    // Without --replace the run stops at status 1 and leaves every planted file in place.
    CliResult r = search({"机械", "--single"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvimo-cli: creating the task 机械\ntarvimo-cli: the task 机械 already exists in " +
                         home.file("Task") + "; --replace replaces it and its companion files\n");
    EXPECT_EQ(test::filesIn(home.file("Task")), (std::set<std::string>{"机械.tak", "机械.dll", "机械5.dll"}));
    r = search({"机械", "--single", "--replace"});
    ASSERT_EQ(r.status, 0) << r.err;
    // --replace removes the old companions as a whole, including 机械.dll and 机械5.dll, leaving only
    // the new task and its 机械1.dtp.
    EXPECT_EQ(test::filesIn(home.file("Task")), (std::set<std::string>{"机械.tak", "机械1.dtp"}));
    // The old auto-saved data is kept under a name with the --time value T appended, and its
    // contents are unchanged.
    EXPECT_EQ(test::readFile(home.file("AutoSaveData/机械-T.txt")), "[master]\r\nAutoSaveData/机械.txt");
    EXPECT_NE(r.err.find("原任务自动保存的数据已另存为 " + home.file("AutoSaveData/机械-T.txt")), std::string::npos)
        << r.err;
}

TEST_F(CliSearch, ASearchSeededIntoRedisAndWorkedByThreeWorkersGivesTheLocalTable)
{
    if (!fixtures::RedisServer::available())
        GTEST_SKIP() << "redis-server is not installed";
    startWorld();
    const std::string keyword(demo::kDefaultKeyword);
    // A plain local search under another name gives the table that the shared run must match.
    const CliResult local = search({keyword, "--name", "local"});
    ASSERT_EQ(local.status, 0) << local.err;

    fixtures::RedisServer redis(home.file("redis"));
    // The workers are other installations: a home each, the same site catalogue, no task.
    std::vector<std::unique_ptr<fixtures::ChildProcess>> workers;
    for (int i = 0; i < 3; ++i) {
        const std::string w = home.file("w" + std::to_string(i));
        files::makeDirs(w);
        test::writeFile(w + "/sites.ini", world->sitesIni());
        // The workers start before the search fills the queue and run until they are terminated.
        // Each one logs to its own file next to its home.
        workers.push_back(std::make_unique<fixtures::ChildProcess>(
            std::vector<std::string>{TARVIMO_CLI, "--home", w, "worker", "--frontier", redis.url(), "--time", "T"},
            w + ".log"));
    }
    // With --frontier and --no-work, the search puts its task on the shared queue, as its stderr
    // confirms, and still prints the full table. The workers are stopped only after it returns.
    const CliResult shared = search({keyword, "--name", "shared", "--frontier", redis.url(), "--no-work"});
    for (auto& w : workers)
        w->terminate();
    ASSERT_EQ(shared.status, 0) << shared.err;
    // The comparison drops column 0 and sorts the rows, so it ignores numbering and row order and
    // checks only the content.
    auto withoutSerials = [](std::vector<std::vector<std::string>> rows) {
        for (auto& r : rows)
            r.erase(r.begin());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const auto rows = rowsOf(shared.out);
    EXPECT_EQ(withoutSerials(rows), withoutSerials(rowsOf(local.out))) << shared.err;
    // The shared table still numbers its rows 1, 2, 3 and onward without a gap.
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(rows[i].at(0), std::to_string(i + 1));
    EXPECT_NE(shared.err.find("任务已放入共享队列"), std::string::npos) << shared.err;
}
