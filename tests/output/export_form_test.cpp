// The export dialog's logic against real files and real SQLite databases (directly and
// through unixODBC's SQLite driver): ranges, every failure message, new tables, inserts by
// field and by mapping, the no-duplicate fields, and values that must arrive intact.
#include "output/export_form.h"

#include "base/files.h"
#include "export_support.h"
#include "output/db_interface.h"
#include "store/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tarvimo;
using namespace tarvimo::output;
using test::g;
using Entry = RecordedMessages::Entry;

namespace {

// The fixture holds everything a dialog needs: the temp folder, the settings file, the database
// path, the message record and a filled grid. Its hooks answer the file dialogs from fields that a
// test can change between saves.
struct Fixture {
    test::TempDir dir{"tarvimo-export"};
    std::string settings = dir.file("DefaultSet.ini");
    std::string database = dir.file("rows.db");
    RecordedMessages said;
    run::ResultGrid grid;
    std::string chosen;  // what the save dialog answers
    std::string refusal; // why opening the file fails, when it does
    // Counts the progress callbacks so a test can check that progress was reported.
    int progressCalls = 0;

    Fixture()
    {
        // The second row carries quotes, a semicolon and a comment marker, so a test can see
        // whether values arrive as text. It also has an empty phone, which exports as a single
        // space.
        test::fillGrid(grid, {{g("甲公司"), g("张三"), "13912345678"}, {"O'Brien \"Ltd\"; --", g("李四"), ""}});
    }
    void useSqlite(const std::string& connection = {})
    {
        // Records the Access kind with a Data Source pointing at the fixture database, unless
        // another connection string is given.
        store::settings::writeDbKind(settings, {kAccess, connection.empty() ? "Data Source=" + database : connection});
    }
    TexportForm form(int kind)
    {
        TexportForm::Hooks hooks;
        hooks.saveFileName = [this](const std::string&, const std::string&) { return std::optional(chosen); };
        // Opening succeeds while refusal is empty; otherwise it fails with that text.
        hooks.openFile = [this](const std::string&) { return refusal.empty() ? Expected<void>() : fail(refusal); };
        hooks.progress = [this](int, int) { ++progressCalls; };
        return TexportForm(grid, kind, settings, said, nullptr, hooks);
    }
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const auto& e : said.entries)
            out.push_back(e.text);
        return out;
    }
};

// The SQLite ODBC driver by its file, so the test does not depend on its registration.
std::string sqliteOdbcDriver()
{
    // Searches each folder directly under /usr/lib for odbc/libsqlite3odbc.so. If none is found,
    // the driver name "SQLite3" is returned.
    for (const auto& dir : std::filesystem::directory_iterator("/usr/lib"))
        if (std::filesystem::exists(dir.path() / "odbc/libsqlite3odbc.so"))
            return (dir.path() / "odbc/libsqlite3odbc.so").string();
    return "SQLite3";
}

} // namespace

TEST(ExportDialog, InitialValuesAndRangeChecks)
{
    Fixture f;
    TexportForm text = f.form(kTextFile);
    EXPECT_EQ(text.title(), g("数据输出到文本"));
    EXPECT_EQ(f.form(kWorkbook).title(), g("数据输出到Excel"));
    EXPECT_EQ(f.form(kDatabase).title(), g("数据输出到数据库"));
    EXPECT_EQ(text.rowFrom, "1");
    // colTo is the last column index, 3.
    EXPECT_EQ(text.rowTo, "3") << "two rows and the empty append row";
    EXPECT_EQ(text.colTo, "3");
    EXPECT_EQ(text.separator, "\t");
    EXPECT_EQ(text.dbType, kNotConnected);
    // Clicking the separator button switches to the ESC character.
    text.separatorClicked();
    EXPECT_EQ(text.separator, "\x1B");

    // Letters, an empty string, a fraction and a value beyond int range all fail the range check
    // with the same warning.
    for (const char* bad : {"x", "", "1.5", "99999999999"}) {
        TexportForm form = f.form(kDatabase);
        form.colTo = bad;
        EXPECT_FALSE(form.save());
        EXPECT_EQ(f.said.entries.back(), (Entry{Entry::Warning, "请指定正确的行和列范围"})) << bad;
    }
    // The range check runs before any connection, so no database file appears.
    EXPECT_FALSE(files::exists(f.database));
}

TEST(ExportDialog, TextFileByDefaultRangesAndReversedRanges)
{
    Fixture f;
    // A chosen name with no extension gets ".txt".
    f.chosen = f.dir.file("out");
    TexportForm form = f.form(kTextFile);
    form.withTitles = true;
    form.save();
    // Every line starts with a tab, and the empty phone is written as a single space.
    EXPECT_EQ(test::readFile(f.dir.file("out.txt")), "\t" + g("序号") + "\t" + g("公司名称") + "\t" + g("联系人") +
                                                         "\t" + g("手机号") + "\r\n" + "\t1\t" + g("甲公司") + "\t" +
                                                         g("张三") + "\t13912345678\r\n" +
                                                         "\t2\tO'Brien \"Ltd\"; --\t" + g("李四") + "\t \r\n")
        << "the empty append row is no record";
    // A successful export records only the "exported to" message.
    EXPECT_EQ(f.texts(), std::vector<std::string>{"已导出到 " + f.dir.file("out.txt")});
    f.refusal = "xdg-open: no method"; // no program opens it: the file stays written, and the export says why
    form.save();
    EXPECT_EQ(f.said.entries.back().text,
              "文件名无效！请指定一个有效的文件名\r\n无法打开 " + f.dir.file("out.txt") + ": xdg-open: no method");

    // A reversed range, from 3 to 2, writes an empty file. The ".TXT" name gets ".txt" added
    // because the extension check is case-sensitive.
    form.rowFrom = "3";
    form.rowTo = "2";
    f.chosen = f.dir.file("reversed.TXT");
    form.save();
    EXPECT_EQ(test::readFile(f.dir.file("reversed.TXT.txt")), "") << "no title line either";

    // A folder that cannot take the file: the old file stays, the export says so.
    test::writeFile(f.dir.file("plain"), "x");
    f.chosen = f.dir.file("plain/a.txt");
    form.save();
    // The message starts with the export error, followed by the write error for the chosen path.
    EXPECT_EQ(f.said.entries.back().text.rfind("数据导出异常！\r\nUnable to write to " + f.chosen + ": ", 0), 0u);
}

TEST(ExportDialog, WorkbookCellsLandAtGridCoordinates)
{
    Fixture f;
    // The appended row becomes grid row 3, and its third cell is empty.
    f.grid.appendRow({"3", "\x95\x32\x82\x36", "", "x"}); // a four-byte GB18030 character
    f.chosen = f.dir.file("book");
    TexportForm form = f.form(kWorkbook);
    form.withTitles = true;
    // With colFrom set to 2, column 1 is skipped. Cells keep their grid positions: grid column c
    // goes to letter c + 1, and grid row r goes to sheet row r + 1.
    form.colFrom = "2";
    form.save();
    const std::string xml = test::sheetXml(f.dir.file("book.xlsx"), f.dir.file("unzip.log"));
    EXPECT_EQ(test::cellOf(xml, "A1"), "序号") << "column 0 always takes part";
    EXPECT_EQ(test::cellOf(xml, "B1"), "<none>") << "column 1 is outside the range";
    EXPECT_EQ(test::cellOf(xml, "C1"), "联系人");
    EXPECT_EQ(test::cellOf(xml, "A2"), "1");
    EXPECT_EQ(test::cellOf(xml, "C2"), "张三");
    EXPECT_EQ(test::cellOf(xml, "D3"), " ");
    EXPECT_EQ(test::cellOf(xml, "A4"), "3");
    EXPECT_EQ(test::cellOf(xml, "B4"), "<none>");
    EXPECT_EQ(test::cellOf(xml, "D4"), "x");
    EXPECT_GT(f.progressCalls, 0);
    EXPECT_EQ(f.texts(), std::vector<std::string>{"已导出到 " + f.dir.file("book.xlsx")});

    test::writeFile(f.dir.file("plain"), "x");
    f.chosen = f.dir.file("plain/b.xlsx");
    form.save();
    // A path through a plain file makes the workbook report an invalid file name.
    EXPECT_EQ(f.said.entries.back().text.rfind("文件名无效!\r\nUnable to write to ", 0), 0u);
    f.chosen = f.dir.file("full.xlsx");
    (test::FileSizeLimit(1024), form.save()); // a full disk for this statement says so
    EXPECT_EQ(f.said.entries.back().text,
              "文件名无效!\r\nworkbook: Zip generic error ZIP_ERRNO while creating the xlsx file. (File too large)");
}

TEST(ExportDialog, WorkbookOfManyColumnsStopsAtColumn255)
{
    Fixture f;
    f.grid.setColumnCount(300);
    std::vector<std::string> wide;
    for (int c = 0; c < 300; ++c)
        wide.push_back("v" + std::to_string(c));
    f.grid.appendRow(wide);
    f.chosen = f.dir.file("wide.xlsx");
    TexportForm form = f.form(kWorkbook);
    // colTo starts at the last index, 299.
    EXPECT_EQ(form.colTo, "299");
    form.save();
    const std::string xml = test::sheetXml(f.chosen, f.dir.file("unzip.log"));
    // IV is sheet column 256, which holds grid column 255; nothing from column 256 on is written.
    EXPECT_EQ(test::cellOf(xml, "IV4"), "v255");
    EXPECT_EQ(test::cellOf(xml, "IW4"), "<none>");
}

TEST(DatabaseExport, ConnectionAndTableNameMessages)
{
    Fixture f;
    {
        // With no connection in the settings, save() only reports that, and dbType stays
        // unconnected.
        TexportForm form = f.form(kDatabase);
        form.useNewTable = true;
        form.newTableName = "t";
        EXPECT_FALSE(form.save());
        EXPECT_EQ(f.texts(), std::vector<std::string>{"没有配置数据库连接！"});
        EXPECT_EQ(form.dbType, kNotConnected);
    }
    f.useSqlite();
    {
        TexportForm form = f.form(kDatabase);
        // Neither a listed table nor a new table is chosen, so save() asks for a table name; a
        // name of spaces is treated the same way.
        EXPECT_FALSE(form.save());
        EXPECT_EQ(f.said.entries.back().text, "请指定表名");
        form.useNewTable = true;
        form.newTableName = "  ";
        EXPECT_FALSE(form.save());
        EXPECT_EQ(f.said.entries.back().text, "请指定表名");
        // A name containing spaces and SQL is rejected with a message. The empty sqlite_master
        // below shows that no statement ran.
        form.newTableName = "x AS SELECT pw AS col01 FROM secret --";
        EXPECT_FALSE(form.save());
        EXPECT_NE(f.said.entries.back().text.find("不能用于数据库"), std::string::npos);
    }
    test::SqliteFile db(f.database);
    EXPECT_TRUE(db.rows("select name from sqlite_master").empty()) << "nothing was executed";
}

TEST(DatabaseExport, NewTableHoldsEveryValueIntactAndRefusesItsNameTwice)
{
    Fixture f;
    f.useSqlite();
    std::string junk;
    // Every byte value from 1 to 255, in one 255-byte string.
    for (int b = 1; b < 256; ++b)
        junk += static_cast<char>(b);
    f.grid.appendRow({"3", "\x95\x32\x82\x36" + g("号"), junk, std::string(5000, 'z')});
    TexportForm form = f.form(kDatabase);
    form.useNewTable = true;
    // The name is trimmed, so the table is created as "Firms".
    form.newTableName = " Firms ";
    ASSERT_TRUE(form.save());
    EXPECT_EQ(f.said.entries.back(), (Entry{Entry::Information, "导入数据库完毕. 成功保存3行."}))
        << "three rows; the empty append row is no record";

    test::SqliteFile db(f.database);
    // col02's longest value is the 255-byte junk, so it stays varchar(255). col03 holds 5000
    // bytes, so it becomes Ntext.
    EXPECT_EQ(db.rows("select sql from sqlite_master where name='Firms'"),
              (test::Table{{"CREATE TABLE Firms( col01 varchar(255), col02 varchar(255), col03 Ntext )"}}))
        << "bare names and Ntext above 255 bytes in the desktop database";
    const test::Table rows = db.rows("select col01, col02, col03 from Firms order by rowid");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{g("甲公司"), g("张三"), "13912345678"}));
    // The empty phone was stored as a single space.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"O'Brien \"Ltd\"; --", g("李四"), " "}));
    EXPECT_EQ(rows[2][0], "\x95\x32\x82\x36" + g("号"));
    EXPECT_EQ(rows[2][2], std::string(5000, 'z'));
    // The junk went in as GB18030 decoded text; it comes back as the same characters.
    EXPECT_EQ(text::gbkToUtf8(rows[2][1]), text::gbkToUtf8(junk));

    TexportForm again = f.form(kDatabase);
    again.useNewTable = true;
    // "FIRMS" differs from "Firms" only in case and is still refused as existing.
    again.newTableName = "FIRMS";
    EXPECT_FALSE(again.save());
    EXPECT_EQ(f.said.entries.back(), (Entry{Entry::Warning, "指定的表在数据库中已经存在，请指定其他名称"}));
}

TEST(DatabaseExport, ByTableFieldsIntoAListedTable)
{
    Fixture f;
    f.useSqlite();
    {
        test::SqliteFile db(f.database);
        db.rows("create table people(name text, contact text, mobile text, extra text)");
    }
    TexportForm form = f.form(kDatabase);
    // refresh() lists the database's tables, and checkTable(0) picks the only one.
    form.refresh();
    ASSERT_EQ(form.tableList, std::vector<std::string>{"people"});
    form.checkTable(0);
    form.rowTo = "2";
    // Rows 1–2 and columns 1–2 fill the first two fields in order. The fields left over are stored
    // as empty text.
    form.colTo = "2";
    ASSERT_TRUE(form.save());
    test::SqliteFile db(f.database);
    EXPECT_EQ(db.rows("select * from people"),
              (test::Table{{g("甲公司"), g("张三"), "", ""}, {"O'Brien \"Ltd\"; --", g("李四"), "", ""}}))
        << "fields beyond the column range get empty text";
}

TEST(DatabaseExport, MappingSkipsValuesAlreadyInTheTable)
{
    Fixture f;
    f.useSqlite();
    {
        test::SqliteFile db(f.database);
        db.rows("create table firms(id integer primary key, company text, phone text)");
        db.rows("insert into firms(company, phone) values('" + text::gbkToUtf8(g("甲公司")) + "', 'old')");
    }
    // Each call builds a fresh form with empty hooks. The dropDown indices count the id field: 2
    // is company and 3 is phone. checked[1] makes company the no-duplicate field.
    const auto exportMapped = [&](run::ResultGrid& grid) {
        TexportForm::Hooks hooks;
        TexportForm form(grid, kDatabase, f.settings, f.said, nullptr, hooks);
        form.refresh();
        form.checkTable(0);
        // rowTo covers every data row of the grid at the time of the call.
        form.rowTo = std::to_string(grid.dataRowCount());
        TDBinterfaceForm mapping("firms", form.tableFields("firms"), form.mapping, f.said, &grid);
        mapping.choose(2, 2); // 公司名称 -> company
        mapping.choose(4, 3); // 手机号 -> phone
        mapping.checked[1] = true;
        EXPECT_TRUE(mapping.confirm());
        EXPECT_TRUE(form.save());
        return form.rowsStored();
    };
    // 甲公司 is already in the table, so only O'Brien's row is stored.
    EXPECT_EQ(exportMapped(f.grid), 1) << "甲公司 was there already";
    f.grid.appendRow({"3", g("丙公司"), "", "139"});
    f.grid.appendRow({"4", g("丙公司"), "", "138"});
    // O'Brien's row is stored on the first pass and skipped now. 丙公司 is stored once, with the
    // first row's phone, 139.
    EXPECT_EQ(exportMapped(f.grid), 1) << "only the new company, and only once";
    test::SqliteFile db(f.database);
    EXPECT_EQ(db.rows("select company, phone from firms order by id"),
              (test::Table{{g("甲公司"), "old"}, {"O'Brien \"Ltd\"; --", " "}, {g("丙公司"), "139"}}));
}

TEST(DatabaseExport, FailedInsertCommitsNothingAndNamesTheRow)
{
    Fixture f;
    f.useSqlite();
    {
        test::SqliteFile db(f.database);
        // The CHECK constraint rejects 李四. With colFrom set to 2, the 联系人 column goes into field
        // a, so the second data row fails.
        db.rows("create table strict(a text check (a <> '" + text::gbkToUtf8(g("李四")) + "'), b text)");
    }
    TexportForm form = f.form(kDatabase);
    form.refresh();
    form.checkTable(0);
    form.colFrom = "2";
    EXPECT_FALSE(form.save());
    // The warning names the failing row and ends with the database's own error text.
    EXPECT_EQ(f.said.entries.back(),
              (Entry{Entry::Warning, "导入数据库出现异常！第1行.\r\n导入数据库异常问题请参看本窗口的帮助\r\n"
                                     "CHECK constraint failed: a <> '李四' Unable to fetch row"}));
    // After a failed insert the form drops its connection, and the row stored before the failure
    // is rolled back.
    EXPECT_EQ(form.dbType, kNotConnected);
    test::SqliteFile db(f.database);
    EXPECT_TRUE(db.rows("select * from strict").empty()) << "the first row is not committed either";
}

TEST(DatabaseExport, LockedDatabaseCannotTakeANewTable)
{
    Fixture f;
    f.useSqlite();
    test::SqliteFile holder(f.database);
    holder.rows("create table other(x)");
    holder.rows("begin immediate"); // another writer: the tables can be read, not added to
    TexportForm form = f.form(kDatabase);
    form.useNewTable = true;
    form.newTableName = "t";
    EXPECT_FALSE(form.save());
    // The warning names the table and ends with the driver's "database is locked" text.
    EXPECT_EQ(f.said.entries.back(), (Entry{Entry::Warning, "创建表 t 失败！有可能数据库处于打开或锁定状态\r\n"
                                                            "database is locked Unable to fetch row"}));
    holder.rows("rollback");
    // The disk fills up under the rows: the new table goes with them; the next try may take the name.
    for (int i = 0; i < 40; ++i)
        f.grid.appendRow({std::to_string(i + 3), std::string(5000, 'x')});
    form.rowTo = "42";
    // The limit allows only 4096 bytes beyond the current file size, far below the 40 rows of 5000
    // bytes each. The retry without a limit stores 2 + 40 = 42 rows into "t", so the failed
    // attempt left the name free.
    EXPECT_FALSE((test::FileSizeLimit(std::filesystem::file_size(f.database) + 4096), form.save()));
    EXPECT_NE(f.said.entries.back().text.find("\r\ndisk I/O error"), std::string::npos) << f.said.entries.back().text;
    EXPECT_TRUE(form.save() && form.rowsStored() == 42) << f.said.entries.back().text;
}

TEST(DatabaseExport, AccessQuickExportMakesTheFileAndTheTable)
{
    Fixture f;
    TexportForm form = f.form(kDatabase);
    // The folder does not exist yet. shown() creates the file and the table and stores the 2 data
    // rows without a save click.
    form.accessFile = f.dir.file("新建/quick.mdb");
    form.accessTable = g("公司");
    ASSERT_TRUE(form.shown());
    EXPECT_EQ(f.said.entries.back().text, "导入数据库完毕. 成功保存2行.");
    test::SqliteFile db(form.accessFile);
    EXPECT_EQ(db.rows("select count(*) from " + text::gbkToUtf8(g("公司"))), (test::Table{{"2"}}));

    TexportForm plain = f.form(kDatabase);
    // Without an Access file set, shown() exports nothing and returns false.
    EXPECT_FALSE(plain.shown()) << "no file, no quick export";
}

TEST(DatabaseExport, OdbcKindsUseBracketedNamesThroughUnixOdbc)
{
    Fixture f;
    // Both kinds reach the SQLite file through unixODBC, each into its own table. The names odbc0
    // and odbc2 below show that kSqlServer is 0 and kDb2 is 2.
    for (int kind : {kSqlServer, kDb2}) {
        store::settings::writeDbKind(f.settings,
                                     {kind, "DRIVER=" + sqliteOdbcDriver() + ";Database=" + f.database + ";"});
        TexportForm form = f.form(kDatabase);
        form.useNewTable = true;
        form.newTableName = "odbc" + std::to_string(kind);
        ASSERT_TRUE(form.save()) << (f.said.entries.empty() ? "" : f.said.entries.back().text);
        EXPECT_EQ(f.said.entries.back().text, "导入数据库完毕. 成功保存2行.");
    }
    test::SqliteFile db(f.database);
    // ODBC kinds put the table name in brackets. col03 stays varchar(255) because no value in the
    // original rows exceeds 255 bytes.
    EXPECT_EQ(db.rows("select sql from sqlite_master where name='odbc0'"),
              (test::Table{{"CREATE TABLE [odbc0]( col01 varchar(255), col02 varchar(255), col03 varchar(255) )"}}));
    EXPECT_EQ(db.rows("select col01, col02 from odbc2 where rowid=1"), (test::Table{{g("甲公司"), g("张三")}}));

    store::settings::writeDbKind(f.settings, {kSqlServer, "DRIVER=NoSuchDriver;"});
    TexportForm form = f.form(kDatabase);
    // refresh() is enough to surface the connection failure and leave dbType unconnected.
    form.refresh();
    EXPECT_EQ(f.said.entries.back().text.rfind("连接失败！", 0), 0u);
    EXPECT_EQ(form.dbType, kNotConnected);
}

TEST(DatabaseExport, TheGridIsNeverChanged)
{
    Fixture f;
    f.useSqlite();
    const std::vector<std::string> before{f.grid.cell(1, 1), f.grid.cell(2, 1)};
    const int rows = f.grid.gridRowCount();
    TexportForm form = f.form(kDatabase);
    form.useNewTable = true;
    form.newTableName = "t";
    // Ranges far beyond the grid are clipped to it.
    form.rowFrom = "-2147483648";
    form.rowTo = "2147483647";
    ASSERT_TRUE(form.save());
    EXPECT_EQ(form.rowsStored(), 3) << "the title row too, as the range starts below row 1";
    // Exporting must leave the grid's row count and its cells unchanged.
    EXPECT_EQ(f.grid.gridRowCount(), rows);
    EXPECT_EQ((std::vector<std::string>{f.grid.cell(1, 1), f.grid.cell(2, 1)}), before);
}
