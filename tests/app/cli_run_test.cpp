// `tarvimo-cli run`: a whole collection without a display.
#include "app/cli.h"

#include "base/files.h"
#include "base/text.h"
#include "editor/task_editor.h"
#include "store/encrypt_inifile.h"
#include "store/run_journal.h"
#include "store/task_schema.h"
#include "support/master_support.h"
#include "support/child_process.h"
#include "support/local_http_server.h"
#include "support/redis_server.h"
#include "app/cli_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <tuple>
#include <thread>

using namespace tarvimo;
using fixtures::LocalHttpServer;
using test::g;
using test::runCommandLine;

namespace {

class CliRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Page /c/N holds the GBK company name 公司N and the mobile number 1391234567N; for example
        // /c/3 gives 公司3 and 13912345673.
        server.on("GET", "/c/([0-9]+)", [](const httplib::Request& req, httplib::Response& res) {
            const std::string n = req.path.substr(3);
            res.set_content("<h1>" + text::utf8ToGbk("公司") + n + "</h1><li>" + text::utf8ToGbk("手机：") +
                                "1391234567" + n + "</li>",
                            "text/html");
        });
    }
    // A company list of the given pages: name and mobile number, the page address kept.
    std::string task(const std::vector<std::string>& paths, const std::string& name = "companies.tak")
    {
        // Paths become full server addresses; rulesaveurl 1 adds the URL column the expected rows
        // show.
        std::vector<std::string> urls;
        for (const auto& p : paths)
            urls.push_back(server.url(p));
        return test::listTask(
            dir, urls, {{"master", "taktype", "2"}, {"rule", "rulesaveurl", "1"}, {"master", "taskAutoSave", "0"}},
            name);
    }

    // 'pages' company pages that answer after 'ms' (every 17th is missing).
    std::string slowTask(int pages, int ms)
    {
        // The sleep keeps a run busy long enough to be killed part way; one worker over 60 pages
        // at 8 ms needs at least about half a second.
        server.on("GET", "/s/([0-9]+)", [ms](const httplib::Request& req, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const std::string n = req.path.substr(3);
            res.set_content("<h1>" + text::utf8ToGbk("公司") + n + "</h1><li>" + text::utf8ToGbk("手机：") +
                                "1391234567" + n + "</li>",
                            "text/html");
        });
        std::vector<std::string> paths;
        for (int i = 1; i <= pages; ++i)
            paths.push_back(i % 17 == 0 ? "/missing" + std::to_string(i) : "/s/" + std::to_string(i));
        return task(paths);
    }

    test::TempDir dir;
    LocalHttpServer server;
};

// A rows file's data lines without their serial numbers, sorted: what two runs whose
// fetchers finished in another order have in common.
std::vector<std::string> rowsOf(const std::string& file, std::vector<int>* serials = nullptr)
{
    std::vector<std::string> rows;
    for (const auto& l : text::splitLines(test::readFile(file))) {
        // Only lines that start with a tab and a digit are data rows, so the title line (a tab,
        // then 序号) is skipped.
        if (l.size() < 2 || l[0] != '\t' || !std::isdigit(static_cast<unsigned char>(l[1])))
            continue;
        const auto tab = l.find('\t', 1);
        if (serials)
            serials->push_back(std::atoi(l.c_str() + 1));
        // The kept text starts at the second tab, so two runs that numbered the same row
        // differently compare equal.
        rows.push_back(l.substr(tab));
    }
    // Sorting removes the order in which the fetchers finished.
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace

TEST_F(CliRun, WritesTheCollectedRowsByteForByte)
{
    // /missing has no handler, so that page fails and gives no row.
    std::string list;
    for (const char* p : {"/c/1", "/c/2", "/missing", "/c/3"})
        list += server.url(p) + "\r\n";
    test::writeFile(dir.file("companies.txt"), list);
    // Two rules: the company between <h1> and </h1>, the mobile number between 手机： and </li>.
    test::TaskFile rules(dir, {{"公司", "<h1>", "</h1>", ""}, {"手机", "手机：", "</li>", ""}},
                         {{"master", "tasktypes", "2"},
                          {"master", "taktype", "2"},
                          {"list", "listfile", dir.file("companies.txt")},
                          {"rule", "rulesaveurl", "1"},
                          {"master", "taskAutoSave", "0"}},
                         "companies.tak");
    // One thread keeps the rows in list order, which the byte-for-byte comparison needs; --time
    // fixes the time column.
    const auto r = runCommandLine(dir.path(), "run",
                                  {rules.path(), "--out", dir.file("rows.txt"), "--threads", "1", "--time",
                                   "2026-12-09 08:00:00"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string u = server.url("/c/");
    // Columns: the empty lead cell, 序号, the two rules, the URL, then 采集时间, all in GBK with CR LF
    // line ends.
    const std::string expected = "\t" + g("序号\t公司\t手机\tURL\t采集时间") + "\r\n" +                        //
                                 "\t1\t" + g("公司") + "1\t13912345671\t" + u + "1\t2026-12-09 08:00:00\r\n" + //
                                 "\t2\t" + g("公司") + "2\t13912345672\t" + u + "2\t2026-12-09 08:00:00\r\n" + //
                                 "\t3\t" + g("公司") + "3\t13912345673\t" + u + "3\t2026-12-09 08:00:00\r\n";
    EXPECT_EQ(test::readFile(dir.file("rows.txt")), expected) << "the failed page gives no row";
    // Progress and messages go to standard error and the rows to the file, so standard output
    // stays empty.
    EXPECT_NE(r.err.find("3 rows written to " + dir.file("rows.txt")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("over "), std::string::npos) << "the message lines are shown";
    EXPECT_NE(r.err.find("页面失败 " + server.url("/missing") + " (HTTP 404)"), std::string::npos)
        << "the failed page is named with its reason: " << r.err;
    EXPECT_NE(r.err.find("失败页面 1 个"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("3 rows, elapsed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(", 1 failed"), std::string::npos) << "the progress line counts it: " << r.err;
    EXPECT_EQ(r.out, "");

    // To standard output, as UTF-8.
    const auto u8 = runCommandLine(dir.path(), "run", {rules.path(), "--utf8", "--threads", "1", "--time", "T"});
    ASSERT_EQ(u8.status, 0) << u8.err;
    EXPECT_EQ(u8.out.substr(0, u8.out.find("\r\n")), "\t序号\t公司\t手机\tURL\t采集时间");
    EXPECT_NE(u8.out.find("\t3\t公司3\t13912345673\t"), std::string::npos);
}

TEST_F(CliRun, WrongUsageAndUnreadableTasks)
{
    const std::string t = task({"/c/1"});
    // Each is a usage error with status 2: no task, two tasks, a zero or non-numeric thread count,
    // --out with no value, and an unknown option.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {t, t}, {t, "--threads", "0"}, {t, "--threads", "x"}, {t, "--out"}, {t, "--bogus"}}) {
        const auto r = runCommandLine(dir.path(), "run", args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("usage: tarvimo-cli run"), std::string::npos) << r.err;
    }
    const auto missing = runCommandLine(dir.path(), "run", {dir.file("none.tak")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read the task file"), std::string::npos);
    // The first half of an encrypted task is refused by name, not run as an empty task.
    const std::string cut = dir.file("cut.tak");
    // An encrypted, compressed two-line task, of which only the first 12 bytes are kept below.
    store::SaveCompressedLines(
        {store::EncryptLine("[master]", store::storeKey()), store::EncryptLine("tasktypes=2", store::storeKey())}, cut);
    test::writeFile(cut, test::readFile(cut).substr(0, 12));
    const std::string before = test::readFile(cut);
    const auto damaged = runCommandLine(dir.path(), "run", {cut});
    EXPECT_EQ(damaged.status, 1) << damaged.err;
    EXPECT_NE(damaged.err.find("cannot read the task file " + cut), std::string::npos) << damaged.err;
    // The refused task file is left exactly as it was.
    EXPECT_EQ(test::readFile(cut), before);
    // The task file is a plain file, so an output path below it cannot be created; the run fails
    // with 1.
    const auto unwritable = runCommandLine(dir.path(), "run", {t, "--out", dir.file("companies.tak") + "/x.txt"});
    EXPECT_EQ(unwritable.status, 1) << unwritable.err;
}

TEST_F(CliRun, CtrlCStopsTheRunAndKeepsWhatWasCollected)
{
    test::TaskFile rules(dir, {{"公司", "<h1>", "</h1>", ""}},
                         {{"master", "tasktypes", "2"},
                          {"master", "taktype", "2"},
                          {"list", "listfile", dir.file("l.txt")},
                          {"master", "taskAutoSave", "0"}},
                         "slow.tak");
    // Only the first page is expected to give a row; the second is the one still in progress when
    // the interrupts arrive.
    test::writeFile(dir.file("l.txt"), server.url("/c/1") + "\r\n" + server.url("/stall-headers") + "\r\n");
    const std::string log = dir.file("cli.log");
    fixtures::ChildProcess cli({TARVIMO_CLI, "--home", dir.path(), "run", rules.path(), "--out", dir.file("rows.txt"),
                                "--threads", "2", "--time", "T"},
                               log);
    // Waits until the progress line reports a row, so the interrupts come after one exists.
    ASSERT_TRUE(test::spinUntil([&] {
        std::string text;
        return files::tryReadAll(log, text) && text.find("1 rows") != std::string::npos;
    })) << "the first row did not arrive";
    ::kill(cli.pid(), SIGINT);
    // Two interrupts 10 ms apart; the run still exits with 0, writes the row it has and logs that
    // it is stopping.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(cli.pid(), SIGINT);
    EXPECT_EQ(cli.wait(), 0);
    EXPECT_EQ(test::readFile(dir.file("rows.txt")),
              "\t" + g("序号\t公司\t采集时间") + "\r\n\t1\t" + g("公司") + "1\tT\r\n");
    EXPECT_NE(test::readFile(log).find("stopping"), std::string::npos);
}

TEST_F(CliRun, ARunKilledAtRandomMomentsAndResumedGivesTheRowsOfOneUninterruptedRun)
{
    // 60 pages: 57 rows and 3 failures.
    const std::string t = slowTask(60, 8);
    const auto whole = runCommandLine(dir.path(), "run",
                                      {t, "--out", dir.file("whole.txt"), "--threads", "1", "--time", "T", "--jsonl",
                                       dir.file("whole.jsonl")});
    ASSERT_EQ(whole.status, 0) << whole.err;
    // This uninterrupted run is the reference for the runs below.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("Journal"))) << "a run that ended by itself leaves no journal";

    // Seeded from googletest's random seed, so a failing kill schedule can be repeated by passing
    // the same seed.
    std::mt19937 random(::testing::UnitTest::GetInstance()->random_seed());
    // Five runs are killed in turn; each after the first passes --resume and continues from the
    // journal the one before left.
    for (int k = 0; k < 5; ++k) {
        std::vector<std::string> argv{TARVIMO_CLI,           "--home",    dir.path(), "run",    t,   "--out",
                                      dir.file("part.txt"),  "--threads", "1",        "--time", "T", "--jsonl",
                                      dir.file("part.jsonl")};
        if (k > 0)
            argv.push_back("--resume");
        fixtures::ChildProcess cli(argv, dir.file("part.log"));
        // random() % 120 is 0 to 119, so each run is killed 40 to 159 ms after it starts.
        std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 120));
        ::kill(cli.pid(), SIGKILL);
        cli.wait();
    }
    // The last run resumes to the end, writing rest.txt and continuing part.jsonl.
    const auto rest = runCommandLine(dir.path(), "run",
                                     {t, "--out", dir.file("rest.txt"), "--threads", "1", "--time", "T", "--resume",
                                      "--jsonl", dir.file("part.jsonl")});
    ASSERT_EQ(rest.status, 0) << rest.err;
    EXPECT_EQ(test::readFile(dir.file("part.jsonl")), test::readFile(dir.file("whole.jsonl")))
        << "the lines written after the last page the journal kept were cut off";
    EXPECT_EQ(test::readFile(dir.file("rest.txt")), test::readFile(dir.file("whole.txt")))
        << "no row lost, doubled or numbered anew: " << rest.err;
    // 57 counts every row, including those the killed runs collected.
    EXPECT_NE(rest.err.find("57 rows, elapsed"), std::string::npos)
        << "the counters include the earlier runs: " << rest.err;
    EXPECT_NE(rest.err.find("失败页面 3 个"), std::string::npos) << rest.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("Journal")));

    // Without --resume a new run starts anew, and says what it replaces.
    server.on("GET", "/h/([0-9]+)", [](const httplib::Request& req, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        res.set_content("<h1>" + req.path.substr(3) + "</h1>", "text/html");
    });
    const std::string slow = task({"/h/1", "/h/2", "/h/3", "/h/4", "/h/5", "/h/6", "/h/7", "/h/8"}, "anew.tak");
    fixtures::ChildProcess cli({TARVIMO_CLI, "--home", dir.path(), "run", slow, "--threads", "1"}, dir.file("x.log"));
    // Killed once rows have come: its journal holds a run to continue.
    ASSERT_TRUE(test::spinUntil([&] {
        std::string text;
        return files::tryReadAll(dir.file("x.log"), text) && text.find(" rows, elapsed") != std::string::npos;
    }));
    ::kill(cli.pid(), SIGKILL);
    cli.wait();
    // The same task without --resume: the killed run's journal is set aside and all 8 pages are
    // collected again.
    const auto anew = runCommandLine(dir.path(), "run", {slow, "--threads", "1"});
    EXPECT_NE(anew.err.find("did not finish; this run starts anew"), std::string::npos) << anew.err;
    EXPECT_NE(anew.err.find("8 rows, elapsed"), std::string::npos) << anew.err;
}

TEST_F(CliRun, AnEndpointThatFailsGetsEveryRowOnceAfterACrashAndAResumedRun)
{
    const std::string t = slowTask(60, 8);
    // The hook answers 500 while down is true, that is until the first run is killed.
    std::atomic<bool> down{true};
    std::mutex mutex;
    std::vector<int> serials;
    server.on("POST", "/hook", [&](const httplib::Request& req, httplib::Response& res) {
        if (down.load()) {
            res.status = 500;
            return;
        }
        // Serials are read from the posted JSON bodies; the lock guards the vector against
        // concurrent handler calls.
        static const std::regex serial("\"序号\":\"([0-9]+)\"");
        std::lock_guard lk(mutex);
        for (std::sregex_iterator it(req.body.begin(), req.body.end(), serial), end; it != end; ++it)
            serials.push_back(std::stoi((*it)[1]));
        res.status = 200;
    });
    fixtures::ChildProcess cli({TARVIMO_CLI, "--home", dir.path(), "run", t, "--threads", "1", "--time", "T", "--post",
                                server.url("/hook")},
                               dir.file("post.log"));
    // Waits until a failed push is logged, then kills the run with rows still undelivered.
    ASSERT_TRUE(test::spinUntil([&] {
        std::string text;
        return files::tryReadAll(dir.file("post.log"), text) && text.find("行推送失败 (HTTP 500)") != std::string::npos;
    })) << test::readFile(dir.file("post.log"));
    ::kill(cli.pid(), SIGKILL);
    cli.wait();
    down = false;
    // The resumed run must deliver the rows the first run could not, plus the rest; serials 1 to
    // 57 each exactly once shows none was lost or posted twice.
    const auto rest = runCommandLine(dir.path(), "run",
                                     {t, "--threads", "1", "--resume", "--post", server.url("/hook")});
    ASSERT_EQ(rest.status, 0) << rest.err;
    std::sort(serials.begin(), serials.end());
    ASSERT_EQ(serials.size(), 57u) << rest.err;
    for (std::size_t i = 0; i < serials.size(); ++i)
        ASSERT_EQ(serials[i], static_cast<int>(i) + 1) << "each row reaches the endpoint once";
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("Journal")));
}

TEST_F(CliRun, ThreeWorkersOneKilledAndARedisRestartGiveTheRowsOfALocalRun)
{
    if (!fixtures::RedisServer::available())
        GTEST_SKIP() << "redis-server is not installed";
    // 150 pages at 25 ms: 142 rows and 8 failures.
    const std::string t = slowTask(150, 25);
    // A local run with three threads is the reference for the shared run.
    const auto local = runCommandLine(dir.path(), "run",
                                      {t, "--out", dir.file("local.txt"), "--threads", "3", "--time", "T"});
    ASSERT_EQ(local.status, 0) << local.err;

    fixtures::RedisServer redis(dir.file("redis"));
    // With --no-work the seeder only puts the task into Redis and writes the rows the workers
    // return; --lease 2 sets the two seconds the comment below relies on.
    fixtures::ChildProcess seeder({TARVIMO_CLI, "--home", dir.path(), "run", t, "--out", dir.file("shared.txt"),
                                   "--frontier", redis.url(), "--no-work", "--lease", "2", "--time", "T"},
                                  dir.file("seeder.log"));
    // Workers start only after the seeder logs that the task is in the shared queue.
    ASSERT_TRUE(test::spinUntil([&] {
        std::string text;
        return files::tryReadAll(dir.file("seeder.log"), text) && text.find("任务已放入共享队列") != std::string::npos;
    }));
    // Each worker has a home of its own, as on another machine: the task comes with the seed.
    std::vector<std::unique_ptr<fixtures::ChildProcess>> workers;
    for (int i = 0; i < 3; ++i) {
        // Each worker's home starts empty, so it can run only the task that came with the seed.
        const std::string home = dir.file("w" + std::to_string(i));
        files::makeDirs(home);
        workers.push_back(std::make_unique<fixtures::ChildProcess>(
            std::vector<std::string>{TARVIMO_CLI, "--home", home, "worker", "--frontier", redis.url(), "--threads", "2",
                                     "--exit-when-idle", "--time", "T"},
            home + ".log"));
    }
    // One worker is killed at about 250 ms, Redis is stopped 150 ms later and started again after
    // 300 ms; the seeder and the two other workers must outlast the outage.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    ::kill(workers[0]->pid(), SIGKILL); // its leased pages come back after two seconds
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    redis.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    redis.start();
    EXPECT_EQ(seeder.wait(), 0) << test::readFile(dir.file("seeder.log"));
    // workers[0] was killed, so only the other two are expected to exit with 0.
    for (std::size_t i = 1; i < workers.size(); ++i)
        EXPECT_EQ(workers[i]->wait(), 0) << test::readFile(dir.file("w" + std::to_string(i) + ".log"));

    std::vector<int> serials;
    // The shared rows equal the local ones apart from their serials, which must run from 1 upward
    // with no gap or repeat.
    EXPECT_EQ(rowsOf(dir.file("shared.txt"), &serials), rowsOf(dir.file("local.txt")))
        << test::readFile(dir.file("seeder.log"));
    std::sort(serials.begin(), serials.end());
    for (std::size_t i = 0; i < serials.size(); ++i)
        ASSERT_EQ(serials[i], static_cast<int>(i) + 1) << "each row is numbered once";
    // The seeder's summary counts the 8 missing pages.
    EXPECT_NE(test::readFile(dir.file("seeder.log")).find("失败页面 8 个"), std::string::npos);
}

namespace {

// The bundled demo site on a free port, and a bundled example task in the home's task
// folder with the site's port in its addresses, as the main job prepares it.
class ExampleRun : public ::testing::Test {
protected:
    // Port 0 lets the demo site pick a free port, which it prints as the first line of its log.
    void SetUp() override
    {
        site = std::make_unique<fixtures::ChildProcess>(std::vector<std::string>{TARVIMO_DEMO_SITE, "--port", "0"},
                                                        home.file("site.log"));
        ASSERT_TRUE(test::spinUntil(
            [&] {
                std::string text;
                if (!files::tryReadAll(home.file("site.log"), text) || text.find('\n') == std::string::npos)
                    return false;
                // The port is the text before the first newline.
                port = text.substr(0, text.find('\n'));
                return true;
            },
            10000))
            << "the demo site printed no port";
        base = "http://demo.localhost:" + port;
    }
    // The demo site is stopped after each test.
    void TearDown() override { site->terminate(); }

    // Copies a bundled task into the home's Task folder and points its start address and
    // page-address prefix at this site's port through the task set command.
    std::string example(const std::string& name)
    {
        files::makeDirs(home.file("Task"));
        const std::string task = home.file("Task/" + name);
        test::writeFile(task, test::readFile(std::string(TARVIMO_SOURCE_DIR) + "/examples/tasks/" + name));
        EXPECT_EQ(runCommandLine(home.path(), "task", {"set", task, "url", "urlbegin", base + "/list?page=1"}).status,
                  0);
        EXPECT_EQ(runCommandLine(home.path(), "task", {"set", task, "url", "urlkeyword", base + "/list?page="}).status,
                  0);
        return task;
    }

    test::TempDir home;
    std::unique_ptr<fixtures::ChildProcess> site;
    std::string port, base;
};

} // namespace

TEST_F(ExampleRun, TheBundledTaskCollectsTheBundledDirectory)
{
    const std::string task = example("demo-directory.tak");

    // One worker per company page keeps the per-row pause of a company-directory task short.
    const auto r = runCommandLine(home.path(), "run", {task, "--utf8", "--threads", "20", "--time", "T"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    for (auto& l : text::splitLines(r.out))
        lines.push_back(l);
    // 25 lines: the title line and 24 company rows.
    ASSERT_EQ(lines.size(), 25u) << r.out;
    EXPECT_EQ(lines[0], "\t序号\t公司名称\t联系人\t手机\t地址\tURL\t采集时间\t邮箱");
    // Rows arrive in the workers' order; each company once, whatever its serial number.
    std::map<std::string, std::string> byPage;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        const std::size_t serialEnd = l.find('\t', 1);
        // Keyed by the text from the URL onward, so the key does not depend on the serial; the
        // value is the row without its serial.
        byPage[l.substr(l.find(base))] = l.substr(serialEnd);
    }
    ASSERT_EQ(byPage.size(), 24u);
    // The key begins with the row's URL, so the URL plus a tab finds the page's row; "missing"
    // makes an absent page plain in the failure.
    const auto row = [&](int k) {
        const std::string url = base + "/company/" + std::to_string(k) + ".html";
        for (const auto& [key, value] : byPage)
            if (key.starts_with(url + "\t"))
                return value;
        return std::string("missing");
    };
    EXPECT_EQ(row(1), "\t杭州青禾纺织有限公司\t陈建国\t13957100101\t浙江省杭州市西湖区文三路88号\t" + base +
                          "/company/1.html\tT\tchen@qinghe-textile.example");
    EXPECT_EQ(row(7), "\t深圳鸿博照明科技有限公司\t周静\t13510700707\t广东省深圳市宝安区福永街道凤凰路9号\t" + base +
                          "/company/7.html\tT\t ")
        << "a page without e-mail keeps its cell with a blank";
    // Two addresses on one page are joined with a comma in a single cell.
    EXPECT_EQ(row(10), "\t厦门海翔进出口贸易有限公司\t孙伟\t15980201010\t福建省厦门市湖里区火炬路10号\t" + base +
                           "/company/10.html\tT\tsunwei@haixiang-trade.example,export@haixiang-trade.example");
}

TEST_F(ExampleRun, ATaskMadeInTheEditorRunsAsTheSameTaskWrittenByHand)
{
    namespace t = store::task;
    // Rule names and begin marks are stored as GBK; the end mark "<" is plain ASCII and is used as
    // it stands.
    const auto gbk = [](const std::string& s) { return text::utf8ToGbk(s); };
    // The bundled demo task, made from scratch as the editor's window makes it.
    editor::TtaskEditor e(home.path());
    e.setName("made");
    store::TaskDocument& d = e.document();
    // Start address, page-address prefix, pages 1 to 3 and the /company/ link filter, so the task
    // collects the same rows as the bundled one.
    d.setText(t::urlbegin, base + "/list?page=1");
    d.setText(t::urlkeyword, base + "/list?page=");
    d.setText(t::urlpagebegin, "1");
    d.setText(t::urlpageend, "3");
    d.setFlag(t::urlgetword, true);
    d.setList(t::lb_urlgetword, {"/company/"});
    // The editor's default rule rows are removed so that only the four below exist.
    e.rules().rows.clear();
    for (const auto& [name, begin, end] : {std::tuple{"公司名称", "<h1>", "</h1>"},
                                           {"联系人", "联系人：", "<"},
                                           {"手机", "手机：", "<"},
                                           {"地址", "地址：", "<"}}) {
        editor::RuleRow& r = e.rules().rows.emplace_back();
        r.name = gbk(name), r.column = "Col", r.begin = gbk(begin), r.end = end;
    }
    const auto saved = e.save({});
    // saved converts to false on failure and then carries a reason.
    ASSERT_TRUE(saved) << saved.reason();

    // Rows arrive in the workers' order: compare them without their serial numbers.
    const auto rowsOf = [&](const std::string& task) {
        const auto r = runCommandLine(home.path(), "run", {task, "--utf8", "--threads", "20", "--time", "T"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::set<std::string> rows;
        for (const auto& l : text::splitLines(r.out))
            rows.insert(l.substr(l.find('\t', 1)));
        return rows;
    };
    const std::set<std::string> made = rowsOf(home.file("Task/made.tak"));
    EXPECT_EQ(made.size(), 25u);
    EXPECT_EQ(made, rowsOf(example("demo-directory.tak")));
}

TEST_F(ExampleRun, TheBundledNewsTaskSavesArticlesThatShowTheirPictures)
{
    const std::string task = example("demo-news.tak");
    const auto r = runCommandLine(home.path(), "run", {task, "--utf8", "--threads", "2", "--time", "T"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("3 rows, elapsed"), std::string::npos) << r.err;
    // The saved articles go to a News folder inside the home.
    EXPECT_NE(r.err.find("文件保存到目录：" + home.file("News")), std::string::npos) << r.err;

    const std::string news = home.file("News");
    for (const std::string name : {"1.html", "2.html", "company-visit.html"}) {
        const std::string page = test::readFile(news + "/" + name);
        ASSERT_FALSE(page.empty()) << name << " was not saved";
        EXPECT_TRUE(page.starts_with("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\">\r\n"))
            << name;
        // The first '\n' must come right after the first "\r\n", that is the first line break is
        // CR LF.
        EXPECT_EQ(page.find('\n'), page.find("\r\n") + 1) << "CR LF lines";
        // Every picture the saved article shows is a saved picture beside it.
        int pictures = 0;
        // Each src=" reference must point into image/ and to a saved file beginning with the PNG
        // signature, and each article holds exactly one.
        for (std::size_t at = page.find("src=\""); at != std::string::npos; at = page.find("src=\"", at + 5)) {
            const std::string ref = page.substr(at + 5, page.find('"', at + 5) - at - 5);
            EXPECT_TRUE(ref.starts_with("image/")) << name << ": " << ref;
            EXPECT_TRUE(test::readFile(news + "/" + ref).starts_with("\x89PNG")) << name << ": " << ref;
            ++pictures;
        }
        EXPECT_EQ(pictures, 1) << name;
    }
}

TEST_F(CliRun, MediaFieldsAreSavedAndShownAsAsked)
{
    std::string list;
    // Songs 1 to 3 link to real files; song 4 links to a file the server does not have.
    for (int i = 1; i <= 3; ++i) {
        server.setPage("/song/" + std::to_string(i), "<h1>S" + std::to_string(i) + "</h1><a>" +
                                                         server.url("/files/" + std::to_string(i) + ".mp3") + "</a>");
        server.setPage("/files/" + std::to_string(i) + ".mp3", "MP3 " + std::to_string(i), "audio/mpeg");
        list += server.url("/song/" + std::to_string(i)) + "\r\n";
    }
    list += server.url("/song/4") + "\r\n";
    server.setPage("/song/4", "<h1>S4</h1><a>" + server.url("/files/missing.mp3") + "</a>");
    test::writeFile(dir.file("songs.txt"), list);
    // The 多媒体类型 field downloads its linked file into the Music folder that NewsToDir names.
    test::TaskFile rules(dir, {{"名称", "<h1>", "</h1>", ""}, {"音乐", "<a>", "</a>", "多媒体类型"}},
                         {{"master", "tasktypes", "2"},
                          {"master", "taktype", "1"},
                          {"list", "listfile", dir.file("songs.txt")},
                          {"master", "taskAutoSave", "0"},
                          {"SuperSet", "ClearChar", "*"},
                          {"SuperSet", "NewsToDir", "Music"},
                          {"SuperSet", "tpdzStyle", "3"}},
                         "songs.tak");
    const auto r = runCommandLine(dir.path(), "run", {rules.path(), "--utf8", "--threads", "2", "--time", "T"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(test::readFile(dir.file("Music/" + n + ".mp3")), "MP3 " + n);
        // The title appears folded to lower case, as with extract.
        EXPECT_NE(r.out.find("\ts" + n + "\t" + n + ".mp3\tT"), std::string::npos)
            << "the field shows the file name: " << r.out;
    }
    EXPECT_NE(r.out.find("\ts4\t" + server.url("/files/missing.mp3") + "\tT"), std::string::npos)
        << "a failed download keeps the address: " << r.out;
    // The failed download leaves no file behind.
    EXPECT_FALSE(files::exists(dir.file("Music/missing.mp3")));
}
