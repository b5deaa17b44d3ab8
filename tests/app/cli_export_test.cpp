// `tarvimo-cli export`: a rows file into a SQLite database (new table, listed table, through
// a mapping template twice), a workbook and a text file; exit statuses and messages.
#include "cli_support.h"

#include "base/files.h"
#include "output/db_interface.h"
#include "output/export_support.h"
#include "output/rows_file.h"
#include "store/settings.h"
#include "support/mariadb_server.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace tarvimo;
using test::runCommandLine;

namespace {

// Converts a UTF-8 literal from this source into GBK bytes, the encoding the fixture's rows file
// and the expected text outputs are written in.
std::string g(const char* utf8) { return text::utf8ToGbk(utf8); }

// Each test gets a fresh temporary home holding a rows file and a settings file that points at a
// SQLite database file in that same folder; the constructor itself writes nothing to the database.
struct ExportHome {
    test::TempDir home{"tarvimo-cli-export"};
    std::string rows = home.file("rows.txt");
    std::string db = home.file("firms.db");
    ExportHome()
    {
        // A title line and two data lines, each opening with a tab (an empty first cell) and
        // ending in CR LF; the second row's company holds an apostrophe and its phone cell is a
        // single space, both of which must reach the table as plain text.
        test::writeFile(rows, "\t" + g("序号") + "\t" + g("公司名称") + "\t" + g("手机号") + "\r\n" + "\t1\t" +
                                  g("甲公司") + "\t13912345678\r\n" + "\t2\tO'Brien\t \r\n");
        // Kind 1 with a "Data Source=" string selects the SQLite connection; UsageAndFailures
        // later rewrites this file with kind 0 to reach the unconfigured case.
        store::settings::writeDbKind(home.file("DefaultSet.ini"), {1, "Data Source=" + db});
    }
    test::CliResult exportRows(std::vector<std::string> args)
    {
        // The rows file is always the first word, so each test passes only its options.
        args.insert(args.begin(), rows);
        return runCommandLine(home.path(), "export", args);
    }
    long long count(const std::string& sql)
    {
        // -1 stands for a query that failed or returned no row, a value no count(*) can give.
        long long n = -1;
        {
            // The inner scope ends the QSqlDatabase and QSqlQuery handles before removeDatabase
            // runs, as Qt needs for a named connection to be dropped; the fixed name "check" is
            // then free for the next call.
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            d.setDatabaseName(QString::fromStdString(db));
            // The result of open is not checked: a failed open makes exec fail, and count then
            // returns -1.
            d.open();
            QSqlQuery q(d);
            if (q.exec(QString::fromStdString(sql)) && q.next())
                n = q.value(0).toLongLong();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return n;
    }
};

} // namespace

TEST(CliExport, NewTableThenTheSameNameAgain)
{
    ExportHome h;
    // --new makes the table; its columns are named col01, col02, and so on.
    const auto made = h.exportRows({"--db", "firms", "--new"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("导入数据库完毕. 成功保存2行."), std::string::npos) << made.err;
    // The rows file's 公司名称 and 手机号 columns land in col01 and col02, so the first data row is found
    // by its company and its phone number.
    EXPECT_EQ(h.count("select count(*) from firms where col01='甲公司' and col02='13912345678'"), 1);

    // Table names compare without regard to case, so FIRMS collides with the table just made and
    // the refusal exits with 1.
    const auto again = h.exportRows({"--db", "FIRMS", "--new"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("指定的表在数据库中已经存在，请指定其他名称"), std::string::npos);

    // Without --new the existing table (named in yet another case) takes the rows; --rows 2-2
    // picks only the second data row, so the count goes from 2 to 3.
    const auto listed = h.exportRows({"--db", "Firms", "--rows", "2-2"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(h.count("select count(*) from firms"), 3);

    // A table that is neither new nor present fails with 1 and names the table in the message.
    const auto missing = h.exportRows({"--db", "nothere"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("nothere"), std::string::npos);
    // A database another program holds locked, and a file that is no database, say why.
    {
        // The holder's exclusive transaction keeps the lock until the block ends; the message
        // joins the connection-failure text and SQLite's own reason with CR LF.
        test::SqliteFile holder(h.db);
        holder.rows("begin exclusive");
        EXPECT_NE(h.exportRows({"--db", "firms"}).err.find("连接失败！\r\ndatabase is locked"), std::string::npos);
    }
    // Replacing the database with text makes SQLite refuse the file on connect.
    test::writeFile(h.db, "just some text\n");
    EXPECT_NE(h.exportRows({"--db", "firms"}).err.find("连接失败！\r\nfile is not a database"), std::string::npos);
}

TEST(CliExport, MappingTemplateImportsOnlyNewValues)
{
    ExportHome h;
    // Only data row 1 goes in here, so its company is already present when the template is
    // applied.
    ASSERT_EQ(h.exportRows({"--db", "firms", "--new", "--rows", "1-1"}).status, 0);
    // The template as the mapping dialog saves it: 公司名称 -> col01, no duplicates of col01.
    run::ResultGrid grid;
    output::loadRowsFile(h.rows, grid);
    output::ColumnMapping mapping;
    RecordedMessages said;
    // The form maps the grid loaded from the same rows file onto the table's two columns.
    output::TDBinterfaceForm form("firms", {"col01", "col02"}, mapping, said, &grid);
    form.choose(2, 1);
    form.checked[0] = true;
    // The form is saved as "map" and the export reads "map.tpl", so the save adds the extension.
    ASSERT_TRUE(form.saveTemplate(h.home.file("map")));

    // With col01 free of duplicates, the first run adds only O'Brien because row 1's company is
    // already there; the second run finds both companies present and adds nothing.
    const auto first = h.exportRows({"--db", "firms", "--map", h.home.file("map.tpl")});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("成功保存1行."), std::string::npos) << first.err;
    const auto second = h.exportRows({"--db", "firms", "--map", h.home.file("map.tpl")});
    EXPECT_NE(second.err.find("成功保存0行."), std::string::npos) << second.err;
    EXPECT_EQ(h.count("select count(*) from firms"), 2);
    EXPECT_EQ(h.count("select count(*) from firms where col02 is null"), 1) << "the mapping fills col01 only";
}

TEST(CliExport, MySqlTakesTheTemplatesNoDuplicateMarks)
{
    // Where no MariaDB server can be started, the test is skipped rather than failed.
    if (!fixtures::MariaDbServer::available())
        GTEST_SKIP() << "mariadb-server is not installed";
    ExportHome h;
    fixtures::MariaDbServer server(h.home.file("maria"));
    // The table is created beforehand, and the exports below pass --map without --new.
    server.sql("create database rows_db; create table rows_db.firms(col01 varchar(255), col02 varchar(255))");
    store::settings::writeMySqlSettings(h.home.file("DefaultSet.ini"),
                                        {"127.0.0.1", "tarvimo", "", "rows_db", std::to_string(server.port())});
    // A template of the older form: 公司名称 -> col01, marks by position (col01 no duplicates).
    const std::string tpl = h.home.file("map.tpl");
    // Raw INI text rather than the form's output, so the older key layout is what the export has
    // to read.
    test::writeFile(tpl, "[col]\r\ndata3=,,col01\r\n[colsingle]\r\ndata=1\r\n");
    // Nothing was imported beforehand here, so both rows are new on the first run and neither is
    // new on the second.
    EXPECT_NE(h.exportRows({"--db", "firms", "--map", tpl}).err.find("成功保存2行."), std::string::npos);
    EXPECT_NE(h.exportRows({"--db", "firms", "--map", tpl}).err.find("成功保存0行."), std::string::npos);
    // server.sql returns the client's text output, so the count comes back as a line that ends in
    // a newline.
    EXPECT_EQ(server.sql("select count(*) from firms", "rows_db"), "2\n");
}

TEST(CliExport, WorkbookAndTextFiles)
{
    ExportHome h;
    // A UTF-8 rows file with a byte-order mark reads the same.
    test::writeFile(h.rows, "\xEF\xBB\xBF" + text::gbkToUtf8(test::readFile(h.rows)));
    // --cols 2-2 keeps the empty lead cell and the 序号 column and adds 手机号, dropping 公司名称; --titles
    // keeps the title line.
    const auto text = h.exportRows({"--text", h.home.file("out"), "--sep", ";", "--titles", "--cols", "2-2"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(test::readFile(h.home.file("out.txt")),
              ";" + g("序号") + ";" + g("手机号") + "\r\n;1;13912345678\r\n;2; \r\n");
    // "book" gets ".xlsx" appended, and only the file's existence is checked.
    const auto book = h.exportRows({"--xlsx", h.home.file("book")});
    EXPECT_EQ(book.status, 0) << book.err;
    EXPECT_TRUE(files::exists(h.home.file("book.xlsx")));
    // An empty separator joins the cells directly: the empty lead cell adds nothing, a name
    // already ending in .txt gets no second extension, and without --titles the title line is left
    // out.
    h.exportRows({"--text", h.home.file("joined.txt"), "--sep", ""});
    EXPECT_EQ(test::readFile(h.home.file("joined.txt")), "1" + g("甲公司") + "13912345678\r\n2O'Brien \r\n");
}

TEST(CliExport, UsageAndFailures)
{
    ExportHome h;
    // Status 2 covers usage errors: no target, two targets at once, --new with a text target, and
    // a --rows value without a dash.
    EXPECT_EQ(h.exportRows({}).status, 2);
    EXPECT_EQ(h.exportRows({"--text", "a", "--xlsx", "b"}).status, 2);
    EXPECT_EQ(h.exportRows({"--text", "a", "--new"}).status, 2);
    EXPECT_EQ(h.exportRows({"--db", "t", "--rows", "7"}).status, 2);
    // "a-b" gets through the parser (status 1, not 2) and fails later on the range check.
    const auto notNumbers = h.exportRows({"--db", "t", "--new", "--rows", "a-b"});
    EXPECT_EQ(notNumbers.status, 1);
    EXPECT_NE(notNumbers.err.find("请指定正确的行和列范围"), std::string::npos);
    // A rows file that does not exist gives 1.
    const auto noFile = runCommandLine(h.home.path(), "export", {h.home.file("none.txt"), "--text", "x"});
    EXPECT_EQ(noFile.status, 1);
    // Kind 0 with an empty connection string leaves no database configured.
    store::settings::writeDbKind(h.home.file("DefaultSet.ini"), {0, ""});
    const auto unconfigured = h.exportRows({"--db", "t", "--new"});
    EXPECT_EQ(unconfigured.status, 1);
    EXPECT_NE(unconfigured.err.find("没有配置数据库连接！"), std::string::npos);
}
