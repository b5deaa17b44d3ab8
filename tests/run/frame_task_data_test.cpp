// The run frame: starting a task with its siblings, pause, resume, stop, restart, the
// close rules, the end of the run, numbering across runs and the counters.
#include "run/frame_task_data.h"

#include "base/home.h"
#include "base/messages.h"
#include "base/text.h"
#include "support/master_support.h"
#include "support/local_http_server.h"
#include "store/encrypt_inifile.h"
#include "store/tinifile.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tarvimo;
using fixtures::LocalHttpServer;
using run::TFrameTaskData;
using test::g;
using test::Key;
using test::listTask;
using test::spinUntil;
using test::TaskFile;

namespace {

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Builds the frame on the recorded message boxes and an environment over the temporary
        // directory named "T0"; that name comes back as the time cell of the directory-site rows,
        // so the environment supplies that text.
        frame = std::make_unique<TFrameTaskData>(boxes, test::testEnvironment(dir, "T0"));
        // A zero delay makes a master report its end as soon as its last worker is done; the
        // closed-tab test raises it to 300 ms to keep that report pending.
        frame->setMasterFinishDelayMs(0);
        // Each test that depends on a worker count sets its own; with 0 here the tests below make
        // no claim about how many workers a master starts.
        frame->setRunOptions({.threads = 0});
        // Counts runEnded emissions into 'ended'. Every frame a test makes must be connected
        // again, because the connection belongs to the frame object.
        connect();
    }
    // Frees the frame, and with it every worker thread, while dir and boxes still exist.
    void TearDown() override { frame.reset(); }
    void connect()
    {
        // 'ended' counts announcements, so tests can check that a run's end is announced exactly
        // once even when Stop is given again.
        QObject::connect(frame.get(), &TFrameTaskData::runEnded, [this] { ++ended; });
    }
    // Runs the task to its end.
    void runToEnd(const std::string& task)
    {
        // Takes the same second and third arguments as the sibling test.
        frame->startRun(task, false, "class");
        // ASSERT inside a void helper only returns from the helper: the fatal failure is recorded,
        // but the calling test goes on to its next line.
        ASSERT_TRUE(spinUntil([&] { return frame->finished(); })) << "the run did not end";
        // Allows 20 seconds, where the tests elsewhere allow 10.
        ASSERT_TRUE(frame->waitForThreads(20000)) << "a worker was left behind";
    }
    // Master names in the frame's own order; tests compare whole vectors, so that order is part of
    // what they check.
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (const auto& [name, m] : frame->masters())
            v.push_back(name);
        return v;
    }
    // Column c of every data row.
    std::vector<std::string> column(int c) const
    {
        std::vector<std::string> v;
        for (int r = 1; r < frame->grid().gridRowCount() - 1; ++r)
            v.push_back(frame->grid().cell(r, c));
        return v;
    }
    // Used where several workers may deliver rows in any order.
    static std::vector<std::string> sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }
    // An address-list task that starts nothing (its list is switched off).
    std::string idleTask(const std::string& name, const std::string& taktype)
    {
        // One rule named 标题 takes the page title. The list is turned off with listuse 0, so
        // nothing is fetched. Tests pass taktype "0" for company-directory tasks and "1" for
        // phone-number tasks.
        TaskFile t(dir, {{"标题", "<title>", "</title>", ""}},
                   {{"master", "tasktypes", "2"}, {"master", "taktype", taktype}, {"list", "listuse", "0"}}, name);
        return t.path();
    }

    test::TempDir dir;
    RecordedMessages boxes;
    std::unique_ptr<TFrameTaskData> frame;
    int ended = 0;
};

// A page whose title the 标题 rule extracts.
std::string titled(const std::string& title) { return "<html><title>" + title + "</title></html>"; }

void servePages(LocalHttpServer& server)
{
    // req.path.substr(3) drops the "/p/" prefix, so "/p/12" is served as a page titled "page 12".
    server.on("GET", "/p/([0-9]+)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(titled("page " + req.path.substr(3)), "text/html");
    });
}

} // namespace

// 3725 s is 1 h 2 min 5 s. 60 gives only minutes. 108007 is 30 h, 0 min and 7 s: the zero minutes
// are left out, and hours are never folded into days. 0 gives an empty string.
TEST(ElapsedText, HoursMinutesAndSecondsLeaveOutZeroParts)
{
    EXPECT_EQ(run::elapsedText(3725), "1时2分5秒");
    EXPECT_EQ(run::elapsedText(60), "1分");
    EXPECT_EQ(run::elapsedText(3600 * 30 + 7), "30时7秒");
    EXPECT_EQ(run::elapsedText(0), "");
}

TEST_F(FrameTest, SiblingTaskFilesGetMastersNamedByTheirPlace)
{
    // X.tak is the main task. X.dll and X3.dll are siblings of its kind and become masters "0" and
    // "3". X1.dtp is of another kind and is skipped.
    const std::string task = idleTask("X.tak", "0");
    idleTask("X.dll", "0");
    idleTask("X3.dll", "0");
    idleTask("X1.dtp", "0"); // another kind's sibling: not taken
    test::writeFile(dir.file("extra.tak"), "");
    // A comma-separated list of extra task files. The empty file is taken; the missing one only
    // produces a message.
    store::TIniFile(task).WriteString("master", "AdditionalTask",
                                      dir.file("extra.tak") + "," + dir.file("missing.tak"));
    EXPECT_TRUE(frame->startRun(task, false, "class"));
    // The order is main task, extra tasks, then siblings by their number.
    EXPECT_EQ(names(), (std::vector<std::string>{"X.tak", "extra.tak", "0", "3"}));
    EXPECT_EQ(frame->typeText(), "[企业名录]");
    // The empty extra task has one blank address: its worker cannot fetch it, says so and ends.
    ASSERT_TRUE(spinUntil([&] { return frame->finished(); }));
    EXPECT_TRUE(frame->waitForThreads(10000));
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Ended);
    EXPECT_EQ(frame->progressEstimate(), 100);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(frame->failedPages(), 1);
    const auto& lines = frame->messages();
    // Nine lines: start, unreadable extra task, three idle reasons, the failed page, the dashes,
    // the failure count and "over ".
    ASSERT_EQ(lines.size(), 9u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "正在启动任务,请稍候...");
    EXPECT_EQ(lines[1], "附加任务无法读取 missing.tak (cannot read " + dir.file("missing.tak") + ")");
    // Each of the three idle tasks says why it fetches nothing, naming itself; a companion
    // without a start address is named by its file.
    std::vector<std::string> idle(lines.begin() + 2, lines.begin() + 5);
    // The three idle masters report from their own starts, so their order is not fixed; sorting
    // makes the check order-free.
    std::sort(idle.begin(), idle.end());
    EXPECT_EQ(idle, (std::vector<std::string>{
                        "[X.dll] 无法生成采集网址: X: the task names no address file (list/listfile is empty)",
                        "[X3.dll] 无法生成采集网址: X3: the task names no address file (list/listfile is empty)",
                        "无法生成采集网址: X: the task names no address file (list/listfile is empty)"}));
    EXPECT_EQ(lines[5], "页面失败  (malformed address: URL using bad/illegal format or missing URL)")
        << "a refused address is not asked for again";
    // 28 dashes, then the count of failed pages, then the end line.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
              (std::vector<std::string>{std::string(28, '-'), "失败页面 1 个", "over "}));
    // Closing is allowed once the run has ended and its threads are joined.
    EXPECT_TRUE(frame->requestClose());
}

TEST_F(FrameTest, CompanionsThatCannotBeReadOrHoldOutOfRangeValuesAreNamed)
{
    const std::string task = idleTask("Z.tak", "0");
    // A two-byte file stands for a container that cannot be read; its bytes carry no other meaning
    // here.
    test::writeFile(dir.file("Z.dll"), std::string("\x78\xDA", 2)); // a damaged container
    store::TIniFile z2(idleTask("Z2.dll", "0"));
    // Both values lie outside their ranges. The test expects them adjusted as taskCol 150 → 100
    // and xzzf 0 → 1, reported in one line.
    z2.WriteString("SuperSet", "xzzf", "0");
    z2.WriteString("SuperSet", "taskCol", "150");
    frame->startRun(task, false, "");
    ASSERT_TRUE(spinUntil([&] { return frame->finished(); }));
    const auto& lines = frame->messages();
    // Each expected line is searched for anywhere, since masters report in no fixed order.
    for (const std::string& line :
         {"附加任务无法读取 Z.dll (" + dir.file("Z.dll") + ": damaged task container (the compressed data ends early))",
          std::string("任务 Z2.dll 的设置超出范围, 已调整: taskCol 150 → 100, xzzf 0 → 1")})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << testing::PrintToString(lines);
}

TEST_F(FrameTest, ARestartContinuesTheRunNumberTheRulesSet)
{
    LocalHttpServer server;
    servePages(server);
    // A one-page address list with CR LF line endings, as the task files use.
    test::writeFile(dir.file("n.txt"), server.url("/p/1") + "\r\n");
    // The second rule starts its count at "5". The first run's row shows 5; after the restart the
    // row shows 6.
    TaskFile t(dir, {{"标题", "<title>", "</title>", ""}, {"次数", "5", "", "运行次数"}},
               {{"master", "tasktypes", "2"}, {"master", "taktype", "1"}, {"list", "listfile", dir.file("n.txt")}},
               "n.tak");
    runToEnd(t.path());
    EXPECT_EQ(column(2), (std::vector<std::string>{"5"}));
    frame->restartRun();
    ASSERT_TRUE(spinUntil([&] { return frame->finished(); }));
    EXPECT_EQ(column(2), (std::vector<std::string>{"6"})) << "the count goes on from the rules' number";
}

TEST_F(FrameTest, ATaskListNamingAFileAgainRunsItOnce)
{
    // A company list naming itself a hundred times once made a hundred masters with five
    // workers each, until the process ran out of descriptors.
    const std::string task = idleTask("Self.tak", "0");
    test::writeFile(dir.file("extra.tak"), "");
    std::string list;
    // 100 rounds of three entries make 300 entries. All 100 "Self.tak" entries repeat the main
    // task; of the 200 extra.tak entries (the "./" form counts as the same file), only the first
    // is kept. That gives 100 + 199 = 299 repeats and two masters.
    for (int i = 0; i < 100; ++i)
        list += "Self.tak,extra.tak," + dir.file("./extra.tak") + ",";
    store::TIniFile(task).WriteString("master", "AdditionalTask", list);
    frame->startRun(task, false, "");
    EXPECT_EQ(names(), (std::vector<std::string>{"Self.tak", "extra.tak"}));
    EXPECT_NE(std::find(frame->messages().begin(), frame->messages().end(),
                        "附加任务重复 299 次, 每个任务文件只采集一次"),
              frame->messages().end())
        << testing::PrintToString(frame->messages());
    // Stop is needed because the extra task's blank address would otherwise keep a worker busy
    // while the fixture frees the frame.
    frame->controlRun(engine::RunCommand::Stop);
    EXPECT_TRUE(frame->waitForThreads(10000));
}

TEST_F(FrameTest, ARangeThatYieldsNoAddressSaysSo)
{
    TaskFile t(
        dir, {{"标题", "<title>", "</title>", ""}},
        {{"master", "tasktypes", "0"}, {"master", "taktype", "2"}, {"url", "urlbegin", "http://127.0.0.1:9/p{5,1,-1}"}},
        "falling.tak");
    frame->startRun(t.path(), false, "");
    // No spinning is needed: a range that yields no address ends the run inside startRun itself.
    // Port 9 is never contacted.
    EXPECT_TRUE(frame->finished());
    EXPECT_EQ(frame->messages(),
              (std::vector<std::string>{"正在启动任务,请稍候...",
                                        "网址范围 {5,1,-1} 不生成任何网址: http://127.0.0.1:9/p{5,1,-1}",
                                        "任务没有可采集的网址", std::string(28, '-'), "over "}));
}

TEST_F(FrameTest, ProgressFollowsThePagesTakenUntilThereIsAnEstimate)
{
    LocalHttpServer server;
    servePages(server);
    // One worker takes the pages in list order, so when /stall-headers is asked for, /p/1 has been
    // taken and the stalled page counts as taken too: 2 of 4 gives 50.
    frame->setRunOptions({.threads = 1});
    frame->startRun(listTask(dir, {server.url("/p/1"), server.url("/stall-headers"), server.url("/p/3"),
                                   server.url("/p/4")}),
                    false, "");
    // The main thread must keep turning: the worker hands its rows over through it.
    ASSERT_TRUE(spinUntil([&] { return server.waitForRequest("/stall-headers", std::chrono::milliseconds(0)); }));
    EXPECT_EQ(frame->progressEstimate(), 0);
    EXPECT_EQ(frame->progressPercent(), 50) << "two of four pages taken";
    // Once an estimate is set, it replaces the page-based figure.
    frame->setProgressEstimate(30);
    EXPECT_EQ(frame->progressPercent(), 30) << "an estimate wins";
    frame->controlRun(engine::RunCommand::Stop);
    EXPECT_TRUE(frame->waitForThreads(10000));
}

TEST_F(FrameTest, ATaskThatStartsNothingEndsAtOnceAndSaysWhy)
{
    frame->startRun(idleTask("idle.tak", "0"), false, "");
    // As with the empty range, the run ends during startRun: it is finished, ended is counted
    // once, and the estimate is 100.
    EXPECT_TRUE(frame->finished());
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Ended);
    EXPECT_EQ(frame->progressEstimate(), 100);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(frame->messages(), (std::vector<std::string>{
                                     "正在启动任务,请稍候...",
                                     "无法生成采集网址: idle: the task names no address file (list/listfile is empty)",
                                     "任务没有可采集的网址", std::string(28, '-'), "over "}));
}

TEST_F(FrameTest, PhoneNumberTasksTakeTheirNumberedSiblings)
{
    // Phone-number siblings are taken from the .dtp files and named by their number. Y.dll does
    // not appear among the masters.
    const std::string task = idleTask("Y.tak", "1");
    idleTask("Y1.dtp", "1");
    idleTask("Y10.dtp", "1");
    idleTask("Y.dll", "1");
    // A sibling that is no task at all is read with every default: it fetches nothing.
    test::writeFile(dir.file("Y2.dtp"), std::string("\x00\x01\x02garbage\xff\xfe", 12));
    frame->startRun(task, false, "");
    // The numbers are ordered by value, so "10" comes after "2".
    EXPECT_EQ(names(), (std::vector<std::string>{"Y.tak", "1", "2", "10"}));
    ASSERT_TRUE(spinUntil([&] { return frame->finished(); }));
    EXPECT_TRUE(frame->waitForThreads(10000));
    EXPECT_EQ(frame->grid().dataRowCount(), 0);
    EXPECT_EQ(frame->typeText(), "[手机号]");
    // A task of no directory site shows its rules' captions and the time it adds.
    EXPECT_EQ(frame->grid().gridColumnCount(), 3);
    EXPECT_EQ(frame->grid().title(1), g("标题"));
    EXPECT_EQ(frame->grid().title(2), g("采集时间"));
}

TEST_F(FrameTest, MissingTaskFileEndsTheRunWithAMessage)
{
    frame->startRun(dir.file("nothing.tak"), false, "");
    EXPECT_TRUE(frame->finished());
    EXPECT_EQ(frame->messages().at(1), "无法读取任务文件 " + dir.file("nothing.tak"));
    // Even with nothing readable, the type text falls back to the company-directory label.
    EXPECT_EQ(frame->typeText(), "[企业名录]") << "an unreadable task counts as a company-directory task";
}

TEST_F(FrameTest, DirectorySiteRowsAreShapedNumberedAndFreedOfDuplicates)
{
    LocalHttpServer server;
    const auto page = [](const std::string& company) {
        // Eight tagged fields fill the eight rules; the e-mail appears only in free text, with the
        // company's case kept.
        std::string p = "<f0>x</f0><f1>" + company + "</f1><f2>Zhang</f2><f3>" + g("中国杭州") +
                        "</f3><f4>4</f4><f5>5</f5><f6>6</f6><f7>13912345678</f7> mail: info@" + company + ".example.cn";
        return p;
    };
    server.setPage("/c/1", page("Acme"));
    // Differs from "Acme" only in case. Since rows are stored in lower case, it is dropped as a
    // duplicate and Beta becomes row 2.
    server.setPage("/c/2", page("ACME"));
    server.setPage("/c/3", page("Beta"));
    std::vector<test::Rule> rules;
    for (int i = 0; i < 8; ++i)
        rules.push_back({"f" + std::to_string(i), "<f" + std::to_string(i) + ">", "</f" + std::to_string(i) + ">", ""});
    // The task's start address names the first directory site; its pages come from here.
    const std::string site = "http://d1.demo.localhost:" + std::to_string(server.port());
    test::writeFile(dir.file("l.txt"), site + "/c/1\r\n" + site + "/c/2\r\n" + site + "/c/3\r\n");
    TaskFile task(dir, rules,
                  {{"master", "tasktypes", "2"},
                   {"master", "taktype", "0"},
                   {"list", "listfile", dir.file("l.txt")},
                   {"url", "urlbegin", site + "/c/1"}},
                  "d1.tak");
    frame->setRunOptions({.threads = 1}); // one worker: the duplicate always arrives second
    runToEnd(task.path());
    EXPECT_TRUE(frame->contactTask());
    EXPECT_TRUE(frame->grid().markMobiles());
    EXPECT_EQ(frame->grid().title(1), g("公司名称"));
    // Seven columns: the number, five contact fields and the time.
    EXPECT_EQ(frame->grid().gridColumnCount(), 7);
    ASSERT_EQ(frame->grid().gridRowCount(), 4) << "two rows and the append row";
    EXPECT_EQ(column(0), (std::vector<std::string>{"1", "2"}));
    // Company, contact, mobile, address without its leading "中国", the page's e-mail, time.
    EXPECT_EQ(frame->grid().cell(1, 1), "acme");
    EXPECT_EQ(frame->grid().cell(1, 2), "zhang");
    EXPECT_EQ(frame->grid().cell(1, 3), "13912345678");
    EXPECT_EQ(frame->grid().cell(1, 4), g("杭州"));
    EXPECT_EQ(frame->grid().cell(1, 5), "info@Acme.example.cn") << "the e-mail is found in the page as it arrived";
    EXPECT_EQ(frame->grid().cell(1, 6), "T0");
    EXPECT_EQ(frame->grid().cell(2, 1), "beta");
    EXPECT_EQ(frame->messages().back(), "over ");
    EXPECT_EQ(ended, 1);
}

TEST_F(FrameTest, PauseResumeStopAndTheCloseRules)
{
    LocalHttpServer server;
    const std::string task = listTask(dir, {server.url("/stall-headers")});
    frame->startRun(task, false, "");
    EXPECT_TRUE(frame->active());
    // A running task refuses to close, and the refusal is shown through the recorded message
    // boxes.
    EXPECT_FALSE(frame->requestClose());
    EXPECT_EQ(boxes.entries.back().text, "请先停止该任务再关闭");

    // The second pause must leave the state as it is; both timers stop while the run is paused.
    frame->controlRun(engine::RunCommand::Pause);
    frame->controlRun(engine::RunCommand::Pause);
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Paused) << "pausing twice leaves the run paused";
    EXPECT_FALSE(frame->timermain().isActive());
    EXPECT_FALSE(frame->timer1().isActive());
    // Ticks the clock by hand so the elapsed value can be compared after the run has ended.
    frame->timermainTick();
    const int elapsed = frame->elapsedSeconds();
    frame->controlRun(engine::RunCommand::Resume);
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Running);
    EXPECT_TRUE(frame->timermain().isActive());
    EXPECT_TRUE(frame->timer1().isActive());

    frame->controlRun(engine::RunCommand::Stop);
    EXPECT_TRUE(frame->finished());
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Ended);
    EXPECT_FALSE(frame->timer1().isActive());
    EXPECT_EQ(ended, 1);
    // Resume has no effect on an ended run, and later ticks leave the elapsed time unchanged.
    frame->controlRun(engine::RunCommand::Resume);
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Ended) << "resume after stop changes nothing";
    frame->timermainTick();
    EXPECT_EQ(frame->elapsedSeconds(), elapsed) << "a finished run's clock stands still";
    EXPECT_TRUE(frame->waitForThreads(10000)) << "stop aborts the stalled transfer";
    EXPECT_TRUE(frame->requestClose());
    // A second Stop neither ends the run again nor emits runEnded again.
    frame->controlRun(engine::RunCommand::Stop);
    EXPECT_EQ(ended, 1) << "the end is announced once";
}

TEST_F(FrameTest, ClosingWaitsForTheFramesOwnCrawler)
{
    // HSSecond is a real crawler; while it works, closing the tab stops it and stays.
    LocalHttpServer server;
    // The run is stopped at once; closing is then checked against the frame's own crawler, which
    // is separate from the masters.
    frame->startRun(listTask(dir, {server.url("/stall?bytes=1")}), false, "");
    frame->controlRun(engine::RunCommand::Stop);
    ASSERT_TRUE(frame->waitForThreads(10000));
    ASSERT_TRUE(frame->requestClose()) << "the run has ended and the crawler is idle";
    auto* crawler = frame->crawler();
    ASSERT_NE(crawler, nullptr);
    // The crawler runs on its own. Closing while it works asks it to stop and returns false, until
    // spinUntil sees it idle.
    crawler->start(server.url("/stall-headers"));
    ASSERT_TRUE(crawler->running());
    ASSERT_TRUE(
        test::spinUntil([&] { return server.waitForRequest("/stall-headers", std::chrono::milliseconds(0)); }, 10000));
    EXPECT_FALSE(frame->requestClose());
    EXPECT_EQ(boxes.entries.back().text, "正在停止任务中，请梢侯关闭");
    EXPECT_TRUE(test::spinUntil([&] { return !crawler->running(); }, 10000)) << "the crawler was told to stop";
    EXPECT_TRUE(frame->requestClose());
}

TEST_F(FrameTest, StoppingARunThatWaitsForAddressesEndsIt)
{
    LocalHttpServer server;
    // A gather-mode task whose listing page never answers: its workers wait for links.
    TaskFile task(dir, {{"标题", "<title>", "</title>", ""}},
                  {{"master", "tasktypes", "0"},
                   {"master", "taktype", "1"},
                   {"url", "urlbegin", server.url("/stall-headers")},
                   {"url", "urlgetword", "1"},
                   {"url", "lb_urlgetword", "/p/"}});
    // The listing page never answers, so no worker gets an address and the run cannot end on its
    // own.
    frame->startRun(task.path(), false, "");
    ASSERT_FALSE(frame->finished());
    // Pausing first shows that Stop ends a paused run that is waiting for addresses.
    frame->controlRun(engine::RunCommand::Pause);
    frame->controlRun(engine::RunCommand::Stop);
    EXPECT_TRUE(frame->finished());
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Ended);
    EXPECT_TRUE(frame->requestClose());
    EXPECT_TRUE(frame->waitForThreads(10000));
    // Freeing the frame here must not wait on any master.
    frame.reset(); // frees the masters with nothing left running
}

TEST_F(FrameTest, FramesFreedWhileRunningLeaveNoWorkerBehind)
{
    LocalHttpServer server;
    // The two pages stall in different ways: one before its headers, one after 10 bytes. Pausing
    // leaves the workers alive.
    frame->startRun(listTask(dir, {server.url("/stall-headers"), server.url("/stall?bytes=10")}), false, "");
    frame->controlRun(engine::RunCommand::Pause);
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Paused);
    // A QPointer becomes null when its QObject is deleted, which shows whether the master was
    // freed with the frame.
    QPointer<engine::TtaskMaster> master = frame->masters().front().second.get();
    EXPECT_GT(master->liveWorkers(), 0) << "its workers are alive, held by the pause or a stalled page";
    frame.reset(); // joins every thread; a hang would time the test out
    EXPECT_TRUE(master.isNull()) << "the master went with its frame";
}

TEST_F(FrameTest, ARunEndsWhenItsLastMasterIsDoneAndSaysWhichAreLeft)
{
    LocalHttpServer server;
    servePages(server);
    // Z.tak is served at once. Its sibling Z.dll stalls, and its start address gives the site name
    // used in the report.
    const std::string task = listTask(dir, {server.url("/p/1")}, {{"master", "taktype", "0"}}, "Z.tak");
    listTask(dir, {server.url("/stall-headers")},
             {{"master", "taktype", "0"}, {"url", "urlbegin", "http://u@d9.demo.localhost:80/s?k=1"}}, "Z.dll");
    frame->setRunOptions({.threads = 1});
    frame->startRun(task, false, "");
    // The first master ends while the sibling still stalls. The frame reports which masters are
    // left, but the run stays unfinished until Stop.
    ASSERT_TRUE(spinUntil([&] { return frame->masters()[0].second->finished(); }));
    ASSERT_TRUE(spinUntil([&] { return frame->messages().size() >= 3; }));
    EXPECT_EQ(frame->messages()[1], "over 返回1 [d9.demo.localhost]") << "the stalled sibling, named by its site";
    EXPECT_EQ(frame->messages()[2], std::string(28, '-'));
    EXPECT_FALSE(frame->finished());
    EXPECT_EQ(frame->grid().dataRowCount(), 1);
    frame->controlRun(engine::RunCommand::Stop);
    EXPECT_TRUE(frame->waitForThreads(10000));
}

TEST_F(FrameTest, RestartRunsTheTaskAgainWithNewMasters)
{
    LocalHttpServer server;
    servePages(server);
    const std::string task = listTask(dir, {server.url("/p/1"), server.url("/p/2")});
    runToEnd(task);
    EXPECT_EQ(sorted(column(1)), (std::vector<std::string>{"page 1", "page 2"}));
    QPointer<engine::TtaskMaster> first = frame->masters()[0].second.get();
    // Advances the clock so that the reset to 0 by the restart can be seen.
    frame->timermainTick();

    // The restart replaces the masters, so the first master is freed. The grid is refilled from
    // number 1, the run number becomes 2, and the restart watch (timer4) runs.
    frame->restartRun();
    EXPECT_TRUE(frame->restarted());
    EXPECT_EQ(frame->runNumber(), 2);
    EXPECT_TRUE(frame->timer4().isActive());
    EXPECT_EQ(frame->elapsedSeconds(), 0);
    ASSERT_TRUE(spinUntil([&] { return frame->finished(); }));
    EXPECT_TRUE(frame->waitForThreads(10000));
    EXPECT_TRUE(first.isNull()) << "the first run's master is gone";
    EXPECT_EQ(frame->masters().size(), 1u);
    EXPECT_EQ(sorted(column(0)), (std::vector<std::string>{"1", "2"})) << "a fresh grid numbers from the start";
    EXPECT_EQ(sorted(column(1)), (std::vector<std::string>{"page 1", "page 2"}));
    // Each run's end is announced, which makes two.
    EXPECT_EQ(ended, 2);
}

TEST_F(FrameTest, TheRestartWatchEndsARunWhoseEstimateReachedItsEnd)
{
    LocalHttpServer server;
    servePages(server);
    const std::string task = listTask(dir, {server.url("/p/1"), server.url("/stall-headers")});
    frame->setRunOptions({.threads = 2});
    // A zero wait lets the watch end the run as soon as it decides to.
    frame->setTimer4WaitMs(0);
    frame->startRun(task, false, "");
    frame->controlRun(engine::RunCommand::Stop);
    // The return value is not checked; the restart below must work either way.
    frame->waitForThreads(10000);
    // One expected row: when /p/1 lands, the estimate reaches 100 while the stalled page keeps the
    // run open.
    frame->setExpectedRows(1);
    frame->restartRun();
    ASSERT_TRUE(spinUntil([&] { return frame->grid().dataRowCount() == 1; }));
    EXPECT_EQ(frame->progressEstimate(), 100);
    EXPECT_FALSE(frame->finished());
    // The watch stops its timer and ends the run after its wait, not within the tick itself.
    frame->timer4Tick();
    EXPECT_FALSE(frame->timer4().isActive());
    ASSERT_TRUE(spinUntil([&] { return frame->finished(); })) << "the watch ends the run after its wait";
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Ended);
    EXPECT_TRUE(frame->waitForThreads(10000));
}

TEST_F(FrameTest, ATabClosedWhileAWaitIsDueIsFreedSafely)
{
    LocalHttpServer server;
    servePages(server);
    // The last worker has finished and its master waits before it reports: the user stops
    // the run and closes the tab in that moment.
    frame->setMasterFinishDelayMs(300);
    frame->startRun(listTask(dir, {server.url("/p/1")}), false, "");
    ASSERT_TRUE(spinUntil([&] { return frame->masters()[0].second->finished(); }));
    EXPECT_FALSE(frame->finished()) << "the master's report is still due";
    frame->controlRun(engine::RunCommand::Stop);
    ASSERT_TRUE(frame->requestClose());
    frame.reset();
    // spinUntil with a predicate that is always false turns the event loop for 500 ms and returns
    // false. That lets the pending report fire if it still could.
    EXPECT_TRUE(spinUntil([] { return false; }, 500) == false); // the report would be due now
    EXPECT_EQ(ended, 1) << "the stop ended the run once; the freed master reported nothing";

    // The restart watch: its wait is due when the tab is closed.
    frame = std::make_unique<TFrameTaskData>(boxes, test::testEnvironment(dir, "T0"));
    frame->setMasterFinishDelayMs(0);
    frame->setTimer4WaitMs(300);
    frame->setRunOptions({.threads = 2});
    connect();
    frame->startRun(listTask(dir, {server.url("/p/2"), server.url("/stall-headers")}, {}, "watch.tak"), false, "");
    frame->controlRun(engine::RunCommand::Stop);
    EXPECT_TRUE(frame->waitForThreads(10000));
    frame->setExpectedRows(1);
    frame->restartRun();
    ASSERT_TRUE(spinUntil([&] { return frame->grid().dataRowCount() == 1; }));
    ASSERT_EQ(frame->progressEstimate(), 100);
    // The tick starts the watch's 300 ms wait, which is still pending when the frame is freed.
    frame->timer4Tick(); // the watch's wait begins
    frame->controlRun(engine::RunCommand::Stop);
    ASSERT_TRUE(frame->requestClose());
    frame.reset();
    spinUntil([] { return false; }, 500);
    EXPECT_EQ(ended, 3);
}

TEST_F(FrameTest, NumberingContinuesAcrossRunsInBothFileForms)
{
    LocalHttpServer server;
    servePages(server);
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted);
        // autoSaveNo turns on numbering kept in the task file, starting at NOvalue 5. The first
        // run numbers rows 5 and 6, the restart 7 and 8, and NowNO then holds 9, the next number.
        const std::string task = listTask(dir, {server.url("/p/1"), server.url("/p/2")},
                                          {{"master", "autoSaveNo", "1"}, {"master", "NOvalue", "5"}},
                                          encrypted ? "enc.tak" : "plain.tak");
        if (encrypted)
            test::encryptInPlace(task);
        // Each form gets a fresh frame, and connect() is needed again for it.
        frame = std::make_unique<TFrameTaskData>(boxes, test::testEnvironment(dir, "T0"));
        frame->setMasterFinishDelayMs(0);
        connect();
        runToEnd(task);
        EXPECT_EQ(sorted(column(0)), (std::vector<std::string>{"5", "6"}));
        frame->restartRun();
        ASSERT_TRUE(spinUntil([&] { return frame->finished(); }));
        EXPECT_TRUE(frame->waitForThreads(10000));
        EXPECT_EQ(sorted(column(0)), (std::vector<std::string>{"7", "8"}));
        // The same reader takes both forms. In the encrypted form the key's name must not appear
        // in the raw bytes.
        store::TEncryptInifile ini(task);
        EXPECT_EQ(ini.ReadString("master", "NowNO", ""), "9");
        EXPECT_EQ(encrypted, test::readFile(task).find("NowNO") == std::string::npos)
            << "the container stays a container";
    }
}

TEST_F(FrameTest, CountersFollowTheGrid)
{
    LocalHttpServer server;
    servePages(server);
    runToEnd(listTask(dir, {server.url("/p/1"), server.url("/p/2"), server.url("/p/3")}));
    // The row count is read only on the clock's tick. The elapsed time stays 0 because the run
    // ended before any tick.
    EXPECT_EQ(frame->dataRowCount(), 0) << "the count is taken by the clock";
    frame->timermainTick();
    EXPECT_EQ(frame->dataRowCount(), 3);
    EXPECT_EQ(frame->elapsedSeconds(), 0) << "the run has ended";
    frame->setProgressEstimate(250);
    // An estimate of 250 is brought down to 100 on timer3's tick.
    frame->timer3Tick();
    EXPECT_EQ(frame->progressEstimate(), 100);
}

TEST_F(FrameTest, TasksMadeByTheTaskCreatorArriveAsNumberedMasters)
{
    LocalHttpServer server;
    servePages(server);
    std::vector<std::string> asked;
    frame->setTaskCreator([&](run::TFrameTaskData&, const std::string& name, const std::string& keyword) {
        asked = {name, keyword};
        return std::make_unique<run::BackgroundWork>();
    });
    frame->setKeyword("pumps");
    // With true as the second argument, the frame asks the creator for tasks, passing the task's
    // name without its extension and the set keyword.
    frame->startRun(idleTask("W.tak", "1"), true, "");
    EXPECT_EQ(asked, (std::vector<std::string>{"W", "pumps"}));
    EXPECT_FALSE(frame->finished()) << "the run waits for the tasks being made";
    // Masters added by hand get the next numbers, 1 and 2, after the main task.
    frame->addMaster(listTask(dir, {server.url("/p/1")}, {}, "made1.tak"));
    frame->addMaster(listTask(dir, {server.url("/p/2")}, {}, "made2.tak"));
    EXPECT_EQ(names(), (std::vector<std::string>{"W.tak", "1", "2"}));
    ASSERT_TRUE(spinUntil([&] { return frame->grid().dataRowCount() == 2; }));
    EXPECT_FALSE(frame->finished()) << "more tasks may still come";
    // This call ends the making of tasks: it sets the expected rows to 40, and only then can the
    // run finish.
    frame->creationEnded(40);
    ASSERT_TRUE(spinUntil([&] { return frame->finished(); }));
    EXPECT_EQ(frame->expectedRows(), 40);
    EXPECT_TRUE(frame->waitForThreads(10000));
    EXPECT_EQ(frame->grid().dataRowCount(), 2);
}

TEST_F(FrameTest, TasksMadeLateJoinTheRunInItsState)
{
    LocalHttpServer server;
    servePages(server);
    frame->setTaskCreator([](run::TFrameTaskData&, const std::string&, const std::string&) {
        return std::make_unique<run::BackgroundWork>();
    });
    frame->startRun(idleTask("P.tak", "1"), true, "");
    frame->controlRun(engine::RunCommand::Pause);
    // A master added during a pause starts paused and sends no row until Resume.
    frame->addMaster(listTask(dir, {server.url("/p/1")}, {}, "late1.tak"));
    // A paused run takes it paused: no row comes until resume.
    EXPECT_FALSE(spinUntil([&] { return frame->grid().dataRowCount() > 0; }, 500));
    frame->controlRun(engine::RunCommand::Resume);
    ASSERT_TRUE(spinUntil([&] { return frame->grid().dataRowCount() == 1; }));
    frame->controlRun(engine::RunCommand::Stop);
    ASSERT_TRUE(frame->finished());
    // After Stop, a new master is listed with a message but not started, so the grid keeps one
    // row.
    frame->addMaster(listTask(dir, {server.url("/p/2")}, {}, "late2.tak"));
    EXPECT_EQ(frame->masters().size(), 2u) << "a stopped run is not started again";
    EXPECT_EQ(frame->messages().back(), "任务已停止, 未加入: late2.tak");
    EXPECT_TRUE(frame->waitForThreads(10000));
    EXPECT_EQ(frame->grid().dataRowCount(), 1);
}
