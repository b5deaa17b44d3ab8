// What follows an automatic run, with real runs against a local server: the import into a
// real SQLite file and a real MariaDB server (only new rows the second time), a failed
// import that keeps the rows and the repeats, the repeats with their pause, a stopped run,
// and the start of the tasks set to run at start, in order.
#include "automation/auto_import.h"
#include "automation/automatic_runs.h"

#include "automation_support.h"
#include "output/db_connection.h"
#include "store/settings.h"
#include "support/mariadb_server.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>

using namespace tarvimo;
using namespace tarvimo::automation;
using test::g;

namespace {

// Fixture running tasks through AutomaticRuns in real frames of a FrameHost, with a clock the
// tests move by assigning 'now'; each handled run appends its task name to 'handled', whatever the
// task.
class AutomaticRunsTest : public ::testing::Test {
protected:
    AutomaticRunsTest()
    {
        // Names arrive in the order the runs are handled, so 'handled' also records the order
        // across tasks.
        QObject::connect(&runs, &AutomaticRuns::runHandled,
                         [this](const QString& n) { handled.push_back(n.toStdString()); });
    }
    // Drops the run frames in the body, before any member is destroyed, so the host's destructor
    // finds no frame to stop and wait for, and the site and home still exist while the frames go.
    ~AutomaticRunsTest() override { host.runs.clear(); }

    // Waits until 'count' automatic runs have been handled.
    bool handledRuns(std::size_t count)
    {
        // Counts handled runs of every task together, so a test waiting for its third run passes
        // 3, not 1.
        return test::spinUntil([&] { return handled.size() >= count; });
    }
    // The event loop runs a while with nothing expected to happen.
    void idle(int ms)
    {
        // A predicate that is never true makes the loop run for the whole 'ms'; the result is
        // dropped, and the time lets an unwanted repeat or import show up.
        test::spinUntil([] { return false; }, ms);
    }

    // The table's two columns are the ones kImport's fields name, so every test using kImport
    // needs this first.
    void useSqlite()
    {
        // 'database' must be set before sql(), which opens this file.
        database = h.dir.file("rows.db");
        store::settings::writeDbKind(h.env().settingsPath, {1, "Data Source=" + database});
        sql("create table firms (name varchar(255), page varchar(255))");
    }
    // Returns the first column of each result row followed by "\n", "error" when the statement
    // fails, and an empty string when the file will not open; a count on an empty table gives
    // "0\n".
    std::string sql(const std::string& statement)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(QString::fromStdString(database));
        std::string out;
        if (db.open()) {
            QSqlQuery q(db);
            if (!q.exec(QString::fromStdString(statement)))
                out = "error";
            while (q.next())
                out += q.value(0).toString().toStdString() + "\n";
        }
        // The handle must be released before removeDatabase, or Qt reports the connection as still
        // in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return out;
    }

    test::AutoHome h;
    test::TitleSite site;
    // The failed-import copies take their name stamp, 20261210-100000, from this time.
    QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-10 10:00:00"), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The clock lambda reads 'now' on each call, so assigning 'now' in a test moves the time
    // AutomaticRuns sees.
    AutomationOptions options{[this] { return now; }, 50, 10};
    test::FrameHost host{h.env()};
    // Declared after 'host' because it keeps a reference to it; members are built in declaration
    // order.
    AutomaticRuns runs{h.env(), host, options};
    std::vector<std::string> handled;
    std::string database;
};

// The "*" in data0's first place makes the first field, name, the one checked for rows already in
// the table; data1 titles map in order onto data2 fields.
const std::vector<test::Key> kImport{
    {"", "autotask", "1"}, {"", "autorunsystem", "0"}, {"", "autorunTableName", "firms"},
    {"", "data0", "*,"},   {"", "data1", "标题,URL"},  {"", "data2", "name,page"}};

} // namespace

TEST_F(AutomaticRunsTest, RepeatsAfterThePauseUntilTheDaysCountIsReached)
{
    // Count 3 with a pause of 2 asks for three runs; the single page gives one row per run.
    h.task("rep", site, {"/c/a"}, {{"", "autotask", "1"}, {"", "autoruncount", "3"}, {"", "autorunPauseTime", "2"}});
    runs.start("rep");
    ASSERT_TRUE(handledRuns(1));
    // The next run waits for its pause.
    EXPECT_TRUE(host.frame("rep").finished());
    EXPECT_EQ(host.starts.size(), 1u);
    EXPECT_TRUE(host.hasMessage("rep", "2 分钟后自动运行第 2 次 (共 3 次)"));
    ASSERT_TRUE(handledRuns(3));
    idle(400);
    // After the idle, still three starts: the count stops the repeats.
    EXPECT_EQ(host.starts, (std::vector<std::string>{"rep", "rep", "rep"}));
    EXPECT_EQ(runs.runsToday("rep"), 3);
    EXPECT_EQ(host.frame("rep").runNumber(), 3);
    // One row after three runs: each repeat restarts the frame rather than adding to its grid.
    EXPECT_EQ(host.frame("rep").grid().dataRowCount(), 1);

    // The next day counts again; a run count of 0 asks for no repeat.
    now = now.addDays(1);
    // runsToday follows the injected clock's date, so it drops to 0 without any run.
    EXPECT_EQ(runs.runsToday("rep"), 0);
    // The task file is read again at the next start.
    h.set("rep", "autoruncount", "0");
    runs.start("rep");
    ASSERT_TRUE(handledRuns(4));
    idle(400);
    EXPECT_EQ(host.starts.size(), 4u);
    EXPECT_EQ(runs.runsToday("rep"), 1);
}

TEST_F(AutomaticRunsTest, AStartOfARunningTaskResumesItAndIsNotCounted)
{
    // The /held page blocks until 'released', keeping the run in progress.
    h.task("held", site, {"/held/a"}, {{"", "autotask", "1"}, {"", "autoruncount", "5"}});
    runs.start("held");
    // Waiting for the held request makes sure the second start meets a running frame, which the
    // host resumes.
    ASSERT_TRUE(site.server.waitForRequest("/held/a"));
    runs.start("held");
    EXPECT_EQ(runs.runsToday("held"), 1);
    site.released = true;
    ASSERT_TRUE(handledRuns(1));
    // One row: the resumed run collects nothing more than the first one.
    EXPECT_EQ(host.frame("held").grid().dataRowCount(), 1);
}

TEST_F(AutomaticRunsTest, AStoppedRunIsNeitherImportedNorRepeated)
{
    useSqlite();
    auto keys = kImport;
    keys.push_back({"", "autoruncount", "3"});
    h.task("stop", site, {"/c/a", "/held/b"}, keys);
    runs.start("stop");
    // One row means /c/a is in and the run is waiting on /held/b, so Stop lands in the middle of
    // the run.
    ASSERT_TRUE(test::spinUntil([&] { return host.frame("stop").grid().dataRowCount() == 1; }));
    host.frame("stop").controlRun(engine::RunCommand::Stop);
    ASSERT_TRUE(handledRuns(1));
    // Released only after the stopped run is handled, so the held request ends without touching
    // the outcome.
    site.released = true;
    idle(400);
    EXPECT_TRUE(host.hasMessage("stop", "自动运行已停止: 不导入数据库, 不再重复运行"));
    // "0\n" shows the table is there and empty; a failing query would give "error".
    EXPECT_EQ(sql("select count(*) from firms"), "0\n");
    EXPECT_EQ(host.starts.size(), 1u);
    EXPECT_EQ(host.frame("stop").grid().dataRowCount(), 1) << "the rows stay in the grid";
}

TEST_F(AutomaticRunsTest, ImportsIntoSqliteAndTheSecondRunOnlyWhatIsNew)
{
    useSqlite();
    h.task("imp", site, {"/c/a", "/c/b"}, kImport);
    runs.start("imp");
    ASSERT_TRUE(handledRuns(1));
    EXPECT_TRUE(host.hasMessage("imp", "自动导入数据库: 表 firms 新增 2 行"));
    EXPECT_EQ(sql("select name from firms order by name"), "company a\ncompany b\n");
    // The page column holds the full URL as the site serves it.
    EXPECT_EQ(sql("select page from firms where name = 'company a'"), site.url("/c/a") + "\n");

    // Another day: B again, and C.
    now = now.addDays(1);
    h.setPages("imp", site, {"/c/b", "/c/c"});
    runs.start("imp");
    ASSERT_TRUE(handledRuns(2));
    // Page b is found by name, the field marked unique, and skipped.
    EXPECT_TRUE(host.hasMessage("imp", "自动导入数据库: 表 firms 新增 1 行, 1 行已在表中, 未重复导入"));
    EXPECT_EQ(sql("select name from firms order by name"), "company a\ncompany b\ncompany c\n");
    EXPECT_EQ(host.frame("imp").grid().dataRowCount(), 2) << "imported rows stay in the grid too";
    // AutoHome tasks have taskAutoSave 0, and a successful import writes no spare file either.
    EXPECT_FALSE(std::filesystem::exists(h.dir.file("AutoSaveData"))) << "imported rows need no file of their own";
}

TEST_F(AutomaticRunsTest, AFailedImportKeepsTheRowsAndDoesNotStopTheRepeats)
{
    useSqlite();
    auto keys = kImport;
    // This later key overrides "firms", as the failure message naming nosuch shows.
    keys.push_back({"", "autorunTableName", "nosuch"});
    keys.push_back({"", "autoruncount", "2"});
    h.task("fail", site, {"/c/a"}, keys);
    runs.start("fail");
    ASSERT_TRUE(handledRuns(1));
    const auto& lines = host.frame("fail").messages();
    // Only the prefix is fixed; the rest of the line carries the database's own reason.
    const auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("自动导入数据库失败: 表 nosuch: ") == 0;
    });
    ASSERT_NE(failed, lines.end());
    EXPECT_NE(failed->find("(未保存任何行)"), std::string::npos) << *failed;

    const std::string kept = h.dir.file("AutoSaveData/fail.txt");
    const std::string copy = h.dir.file("AutoSaveData/fail-20261210-100000.txt");
    // Header and row are tab-separated with a leading tab and CRLF endings; the collection time is
    // the "T" given to testEnvironment.
    const std::string rows = "\t" + g("序号\t标题\tURL\t采集时间") + "\r\n\t1\tcompany a\t" + site.url("/c/a") +
                             "\tT\r\n";
    EXPECT_EQ(test::readFile(kept), rows);
    EXPECT_EQ(test::readFile(copy), rows);
    EXPECT_TRUE(host.hasMessage("fail", "本次运行的 1 行保存在 " + copy));
    EXPECT_EQ(host.frame("fail").grid().dataRowCount(), 1);

    // The repeat comes all the same; its rows get a file of their own.
    ASSERT_TRUE(handledRuns(2));
    EXPECT_EQ(host.starts.size(), 2u);
    // The clock still reads 10:00:00, so the second copy takes the same stamp with "-2" after it.
    EXPECT_EQ(test::readFile(h.dir.file("AutoSaveData/fail-20261210-100000-2.txt")), rows);
}

TEST(AutoImport, AMappingThatDoesNotFitIsRefusedBeforeTheDatabaseIsTouched)
{
    run::ResultGrid grid;
    grid.setTitles({g("序号"), g("标题"), "URL"}, 3);
    grid.appendRow({"1", "company a", "http://127.0.0.1/a"});
    // No database is configured: each of these must fail before connecting.
    const std::string settings = "/nonexistent/DefaultSet.ini";
    Schedule s;
    s.tableName = "firms";
    s.noDuplicate = {"*", ""};
    s.columnTitles = {g(" 标题 "), "url", g("电话"), ""};
    s.tableFields = {"name", "page", "phone", "x"};

    const ImportMapping m = resolveMapping(grid, s);
    // The empty title and its field "x" are dropped: they appear neither among the fields nor
    // among the unknown titles.
    EXPECT_EQ(m.fields, (std::vector<std::string>{"name", "page"})) << "titles compare trimmed, letters in any case";
    EXPECT_EQ(m.uniqueFields, (std::vector<std::string>{"name"}));
    EXPECT_EQ(m.unknownTitles, (std::vector<std::string>{g("电话")}));
    EXPECT_EQ(importRows(grid, settings, s).message, "自动导入数据库失败: 结果中没有这些列: 电话");

    // Keeps " 标题 " and "url", both of which resolve, so only the field name is at fault next.
    s.columnTitles.resize(2);
    s.tableFields = {"name", "page;drop table firms"};
    ImportResult r = importRows(grid, settings, s);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.rfind("自动导入数据库失败: 字段 page;drop table firms: ", 0), 0u) << r.message;

    // A backtick, spaces with other words, and parentheses are each refused, with the table named
    // in the message.
    for (const std::string table : {"firms`", "x AS SELECT pw AS col01 FROM secret --", "a(b)"}) {
        s.tableName = table;
        EXPECT_EQ(importRows(grid, settings, s).message.rfind("自动导入数据库失败: 表名 " + table + ": ", 0), 0u)
            << table;
    }

    s.tableName = "firms";
    s.columnTitles.clear();
    // With no titles at all, the message names the two task keys to fill.
    EXPECT_EQ(importRows(grid, settings, s).message, "自动导入数据库失败: 任务没有设置列对应关系 (data1, data2)");

    // A fitting mapping reaches the database, which is not there.
    s.columnTitles = {g("标题")};
    s.tableFields = {"name"};
    r = importRows(grid, settings, s);
    EXPECT_FALSE(r.ok);
    // Only the prefix is checked, since the reason comes from the failed connection.
    EXPECT_EQ(r.message.rfind("自动导入数据库失败: ", 0), 0u) << r.message;
}

TEST_F(AutomaticRunsTest, TheStartupTasksStartInOrderAfterTheirWaits)
{
    h.task("one", site, {"/c/a"});
    h.task("two", site, {"/c/b"});
    int done = 0;
    // Neither task has a run count, so each runs once; 'done' counts calls of the final callback.
    runs.startInOrder({"two", "one"}, 3, [&] { ++done; });
    // The call returns before any task has started.
    EXPECT_TRUE(runs.startingInOrder());
    EXPECT_EQ(host.list, (std::vector<std::string>{"two"})) << "a task joins the list before its wait";
    EXPECT_TRUE(host.starts.empty());
    ASSERT_TRUE(test::spinUntil([&] { return done == 1; }));
    EXPECT_FALSE(runs.startingInOrder());
    EXPECT_EQ(host.starts, (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(host.list, (std::vector<std::string>{"two", "one"}));
    ASSERT_TRUE(handledRuns(2));
    idle(200);
    // The callback stays at one call after both runs are handled.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(host.starts.size(), 2u) << "a run count of 0: no repeat";
}

TEST(AutoImportMariaDb, OnlyNewRowsReachTheTableOnTheSecondRun)
{
    // Needs a local MariaDB install; without it the test is skipped rather than failed.
    if (!fixtures::MariaDbServer::available())
        GTEST_SKIP() << "mariadb-server is not installed";
    test::AutoHome h;
    test::TitleSite site;
    fixtures::MariaDbServer server(h.dir.file("maria"));
    server.sql("create database rows_db; create table rows_db.firms (name varchar(255), page varchar(255))");
    store::settings::writeMySqlSettings(h.env().settingsPath,
                                        {"127.0.0.1", "tarvimo", "", "rows_db", std::to_string(server.port())});
    test::FrameHost host(h.env());
    // No options here: the default clock is used.
    AutomaticRuns runs(h.env(), host);
    int handled = 0;
    QObject::connect(&runs, &AutomaticRuns::runHandled, [&] { ++handled; });
    h.task("maria", site, {"/c/a", "/c/b"}, kImport);
    runs.start("maria");
    ASSERT_TRUE(test::spinUntil([&] { return handled == 1; }));
    EXPECT_TRUE(host.hasMessage("maria", "自动导入数据库: 表 firms 新增 2 行"));
    h.setPages("maria", site, {"/c/a", "/c/c", "/c/d"});
    runs.start("maria");
    ASSERT_TRUE(test::spinUntil([&] { return handled == 2; }));
    // Page a is already in the table by name; c and d are new.
    EXPECT_TRUE(host.hasMessage("maria", "自动导入数据库: 表 firms 新增 2 行, 1 行已在表中, 未重复导入"));
    EXPECT_EQ(server.sql("select name from firms order by name", "rows_db"),
              "company a\ncompany b\ncompany c\ncompany d\n");
    // Same reason as the fixture's destructor: the frames go while 'runs' and the server still
    // exist.
    host.runs.clear();
}
