// `tarvimo-cli daemon`: the automatic runs without a display, in process with a clock of
// the test's own, and as the real program stopped by SIGTERM.
#include "app/daemon.h"

#include "app/cli.h"
#include "app/cli_support.h"
#include "app/desktop_start.h"
#include "automation_support.h"
#include "support/child_process.h"

#include <gtest/gtest.h>


#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

using namespace tarvimo;
using test::g;

TEST(Daemon, StartsTheStartupTasksAtOnceAndTheDailyOnesAtTheirMinute)
{
    test::AutoHome h;
    test::TitleSite site;
    // Each call writes a task served by site with the given paths and master keys. autorunsystem 1
    // runs at start, autorunsystem 0 with autorunTime runs daily, and autotask 0 is never run.
    h.task("early", site, {"/c/e"}, {{"", "autotask", "1"}, {"", "autorunsystem", "1"}});
    h.task("daily", site, {"/c/d1", "/c/d2"},
           {{"", "autotask", "1"}, {"", "autorunsystem", "0"}, {"", "autorunTime", "10:00"}});
    h.task("off", site, {"/c/o"}, {{"", "autotask", "0"}, {"", "autorunsystem", "1"}});

    // The clock starts two minutes before the daily task's minute.
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-10 09:58:00"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    automation::AutomationOptions options;
    options.clock = [&] { return now; };
    // Shortened intervals, in milliseconds, so the daemon's waits pass quickly under the test
    // clock.
    options.minuteMs = 20;
    options.secondMs = 5;
    std::ostringstream err;
    cli::Daemon daemon(h.env(), err, options);
    int looks = 0;
    // exec polls the lambda and stops once it returns true; the looks > 300 bound ends the test if
    // the daily run never finishes.
    const int status = daemon.exec([&] {
        ++looks;
        const auto early = daemon.runOf(g("early"));
        // The clock jumps only once: after the jump the minute is no longer 58.
        if (early.frame && early.frame->finished() && now.time().minute() == 58)
            now = now.addSecs(130); // 10:00:10
        const auto daily = daemon.runOf("daily");
        return (daily.frame && daily.frame->finished()) || looks > 300;
    });
    EXPECT_EQ(status, 0);
    const std::string out = err.str();
    // Position 0 requires the two schedule lines to come first, daily before startup.
    EXPECT_EQ(out.find("tarvimo-cli: 2026-12-10 09:58:00 daily tasks: daily 10:00\n"
                       "tarvimo-cli: 2026-12-10 09:58:00 tasks that run at start: early\n"),
              0u)
        << out;
    EXPECT_NE(out.find("tarvimo-cli: 2026-12-10 09:58:00 [early] starting\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tarvimo-cli: 2026-12-10 10:00:10 [daily] starting\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[daily] 2 rows, elapsed"), std::string::npos) << out;
    EXPECT_FALSE(daemon.runOf("off").frame);
    // Rows that reach no table are kept in files of their own.
    const std::string kept = test::readFile(h.dir.file("AutoSaveData/daily-20261210-100010.txt"));
    EXPECT_NE(kept.find("company d1"), std::string::npos) << kept;
    EXPECT_NE(kept.find("company d2"), std::string::npos) << kept;
    EXPECT_NE(out.find("[daily] 本次运行的 2 行保存在 "), std::string::npos) << out;
    EXPECT_NE(out.find("stopping; the rows collected so far are kept"), std::string::npos) << out;
}

TEST(Daemon, RefusesAHomeAnotherTarvimoProgramWorksOn)
{
    test::AutoHome h;
    // This process holds the home's instance lock, so the refusal names this process's id and the
    // lock file.
    const app::SingleInstance desktop(h.dir.path());
    ASSERT_TRUE(desktop.acquired());
    const auto r = test::runCommandLine(h.dir.path(), "daemon", {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarvimo-cli: another Tarvimo program (process " + std::to_string(::getpid()) +
                         ") is running on " + desktop.home() + "; it holds " + desktop.lockFile() + "\n");
    // An extra argument to daemon is a usage error, exit 2.
    EXPECT_EQ(test::runCommandLine(h.dir.path(), "daemon", {"extra"}).status, 2);
}

TEST(Daemon, SigtermStopsEveryRunAndKeepsTheRowsCollected)
{
    test::AutoHome h;
    test::TitleSite site;
    // The second page is held until the server goes, so the run is still going when
    // the signal comes.
    h.task("slow", site, {"/c/a", "/held/b"}, {{"", "autotask", "1"}, {"", "autorunsystem", "1"}});
    const std::string log = h.dir.file("daemon.log");
    fixtures::ChildProcess daemon({TARVIMO_CLI, "--home", h.dir.path(), "daemon"}, log);
    // Waits until the log shows the first row, so the run is now held on /held/b.
    ASSERT_TRUE(test::spinUntil([&] {
        std::string text;
        return files::tryReadAll(log, text) && text.find("[slow] 1 rows") != std::string::npos;
    })) << test::readFile(log);
    // As `timeout -s TERM` stops it: a second signal while the first is being handled.
    ::kill(daemon.pid(), SIGTERM);
    // A short pause so the second signal arrives while the first is being handled.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(daemon.pid(), SIGTERM);
    EXPECT_EQ(daemon.wait(), 0);
    const std::string out = test::readFile(log);
    const std::string kept = test::readFile(h.dir.file("AutoSaveData/slow.txt"));
    const std::string firstRow = "\t" + g("序号\t标题\tURL\t采集时间") + "\r\n\t1\tcompany a\t" + site.url("/c/a") +
                                 "\t";
    EXPECT_EQ(kept.substr(0, firstRow.size()), firstRow);
    // The header line plus the single row collected gives two newlines.
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 2) << kept;
    const std::regex stamped("tarvimo-cli: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\[slow\\] 1 rows kept in " +
                             h.dir.path() + "/AutoSaveData/slow.txt\n");
    EXPECT_TRUE(std::regex_search(out, stamped)) << out;
    EXPECT_NE(out.find("stopping; the rows collected so far are kept"), std::string::npos) << out;
}

TEST(Daemon, ADailyTaskLostBeforeItsMinuteIsSaidOnceWithItsFile)
{
    test::AutoHome h;
    test::TitleSite site;
    for (const char* name : {"gone", "broken"})
        h.task(name, site, {"/c/x"}, {{"", "autotask", "1"}, {"", "autorunsystem", "0"}, {"", "autorunTime", "10:00"}});
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-10 09:59:00"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    std::ostringstream err;
    cli::Daemon daemon(h.env(), err, {[&] { return now; }, 20});
    int looks = 0;
    daemon.exec([&] {
        // On the first poll one task file is deleted and another is replaced by a broken
        // container. The clock then moves 65 seconds to 10:00:05, so both tasks fail at their
        // minute.
        if (++looks == 1) {
            files::removeFile(h.path("gone"));
            test::writeFile(h.path("broken"), std::string("\x78\xDA\x01\x02", 4));
            now = now.addSecs(65);
        }
        // Several polls all fall within 10:00, so a report repeated on each tick would show up
        // below.
        return looks > 5; // half a second: many ticks inside 10:00
    });
    for (const std::string& line : {"[gone] 定时任务未运行: 任务文件 " + h.path("gone") + " 已被删除\n",
                                    "[broken] 定时任务未运行: 任务文件 " + h.path("broken") + " 无法读取\n"}) {
        EXPECT_NE(err.str().find("tarvimo-cli: 2026-12-10 10:00:05 " + line), std::string::npos) << err.str();
        // A second search starting past the first match must find nothing, so each loss is
        // reported once.
        EXPECT_EQ(err.str().find(line, err.str().find(line) + 1), std::string::npos) << "once: " << err.str();
    }
}

TEST(Daemon, OneDaemonPerHomeHoweverTheHomeIsNamed)
{
    test::AutoHome h;
    // The canonical path is used because the refusal message reports the resolved home.
    const std::string home = std::filesystem::canonical(h.dir.path()).string();
    std::filesystem::create_directory_symlink(home, h.dir.file("again"));
    const std::string firstLog = h.dir.file("first.log"), secondLog = h.dir.file("second.log");
    fixtures::ChildProcess first({TARVIMO_CLI, "--home", h.dir.path() + "/", "daemon"}, firstLog);
    ASSERT_TRUE(test::spinUntil([&] { return test::readFile(firstLog).find("waiting") != std::string::npos; }));
    // A trailing slash and a symlink followed by /. name the same directory differently; the
    // second daemon must still be refused.
    fixtures::ChildProcess second({TARVIMO_CLI, "--home", h.dir.file("again") + "/.", "daemon"}, secondLog);
    // Allows up to 20000 ms for the second daemon to exit on its own.
    ASSERT_TRUE(test::spinUntil([&] { return !second.running(); }, 20000)) << "two daemons on one home";
    EXPECT_EQ(second.wait(), 1);
    EXPECT_EQ(test::readFile(secondLog), "tarvimo-cli: another Tarvimo program (process " +
                                             std::to_string(first.pid()) + ") is running on " + home + "; it holds " +
                                             home + "/tarvimo.lock\n");
    // The first daemon, stopped by terminate, still exits 0.
    EXPECT_EQ(first.terminate(), 0);
}
