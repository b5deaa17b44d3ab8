// Automatic saving of a run's rows.
#include "output/auto_save.h"

#include "base/files.h"
#include "base/home.h"
#include "base/text.h"
#include "support/master_support.h"
#include "support/local_http_server.h"

#include <gtest/gtest.h>

using namespace tarvimo;
using fixtures::LocalHttpServer;
using test::listTask;
using test::spinUntil;

namespace {

// Each test gets its own temp dir, local HTTP server, message record and frame. The frame's
// environment is built from the dir with "T0", and "T0" is the value expected in the saved rows'
// third column.
class AutoSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The page title echoes the path after "/p/": for "/p/12", substr(3) is "12", so the title
        // is "page 12". The expected rows compare against these titles.
        server.on("GET", "/p/([0-9]+)", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("<title>page " + req.path.substr(3) + "</title>", "text/html");
        });
        // A zero finish delay lets finished() turn true as soon as the run ends, and one thread
        // keeps the row order fixed.
        frame.setMasterFinishDelayMs(0);
        frame.setRunOptions({.threads = 1});
    }

    test::TempDir dir;
    LocalHttpServer server;
    RecordedMessages boxes;
    run::TFrameTaskData frame{boxes, test::testEnvironment(dir, "T0")};
};

} // namespace

TEST_F(AutoSaveTest, TheEndOfARunWritesEveryRowWithTitles)
{
    output::AutoSave save(frame);
    // The task sets taskAutoSavePL to 3, which periodMinutes() reports. It also sets a name with
    // no extension, and fileName() shows that ".txt" is appended.
    const std::string task = listTask(dir, {server.url("/p/1"), server.url("/p/2")},
                                      {{"master", "taskAutoSavePL", "3"},
                                       {"master", "taskAutoSaveName", dir.file("saved/rows")}});
    frame.startRun(task, false, "");
    // Both values are read right after startRun, so the save object has taken them from the
    // started task.
    EXPECT_EQ(save.fileName(), dir.file("saved/rows.txt"));
    EXPECT_EQ(save.periodMinutes(), 3);
    ASSERT_TRUE(spinUntil([&] { return frame.finished(); }));
    frame.waitForThreads(10000);
    // The file starts with a tab-led GBK header line, followed by one tab-led CRLF line per URL.
    // Rows 1 and 2 appear in order because the fixture uses a single thread.
    EXPECT_EQ(test::readFile(save.fileName()),
              "\t" + text::utf8ToGbk("序号\t标题\t采集时间") + "\r\n" + "\t1\tpage 1\tT0\r\n\t2\tpage 2\tT0\r\n")
        << "the append row is not saved";
}

TEST_F(AutoSaveTest, AStoppedRunIsSavedAndTheDefaultNameIsInTheHomeFolder)
{
    output::AutoSave save(frame);
    const std::string task = listTask(dir, {server.url("/p/1"), server.url("/stall-headers")}, {}, "named.tak");
    // Two threads let the first page yield a row while the second URL keeps the run open. The test
    // waits for exactly one data row and then stops the run.
    frame.setRunOptions({.threads = 2});
    frame.startRun(task, false, "");
    // With no name setting, the file goes under AutoSaveData in the home folder (the temp dir
    // here), named after the task file's base name with ".txt".
    EXPECT_EQ(save.fileName(), dir.file("AutoSaveData/named.txt"));
    ASSERT_TRUE(spinUntil([&] { return frame.grid().dataRowCount() == 1; }));
    EXPECT_FALSE(files::exists(save.fileName())) << "nothing is written before a period ends";
    // The file is read immediately after Stop, so stopping writes it before controlRun returns.
    frame.controlRun(engine::RunCommand::Stop);
    EXPECT_NE(test::readFile(save.fileName()).find("\t1\tpage 1\tT0\r\n"), std::string::npos);
    frame.waitForThreads(10000);
}

TEST_F(AutoSaveTest, TasksThatDoNotSaveWriteNothingAndFailuresAreReported)
{
    {
        output::AutoSave save(frame);
        // taskAutoSave set to "0" turns saving off: fileName() is empty and save() returns false.
        frame.startRun(listTask(dir, {server.url("/p/1")}, {{"master", "taskAutoSave", "0"}}, "off.tak"), false, "");
        EXPECT_EQ(save.fileName(), "");
        EXPECT_FALSE(save.save());
        ASSERT_TRUE(spinUntil([&] { return frame.finished(); }));
        frame.waitForThreads(10000);
    }
    // A plain file named "blocker" means "blocker/x" can never be created, so the save at the
    // run's end fails.
    test::writeFile(dir.file("blocker"), "a file where a folder should be");
    // A new frame reuses the same message record. setRunOptions is not called on it.
    run::TFrameTaskData second(boxes, test::testEnvironment(dir, "T0"));
    second.setMasterFinishDelayMs(0);
    output::AutoSave save(second);
    second.startRun(listTask(dir, {server.url("/p/1")}, {{"master", "taskAutoSaveName", dir.file("blocker/x")}},
                             "bad.tak"),
                    false, "");
    ASSERT_TRUE(spinUntil([&] { return second.finished(); }));
    second.waitForThreads(10000);
    // The failure is the last message, and rfind(…, 0) == 0 checks that it starts with the failure
    // text.
    EXPECT_EQ(second.messages().back().rfind("自动保存失败", 0), 0u) << "the failure is on the message list";
}
