// The result grid: appends, numbering, the duplicate index, the length record, the
// mobile-number marking and the item model a view reads.
#include "run/column_export.h"
#include "run/grid_view_model.h"
#include "run/result_grid.h"

#include "base/messages.h"
#include "base/text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tarvimo;
using run::ResultGrid;

namespace {
// Turns a UTF-8 literal into the GBK bytes the grid stores, as the edit check further down shows,
// so expected cells compare byte for byte.
std::string g(const char* utf8) { return text::utf8ToGbk(utf8); }

// A grid with the company-directory titles.
void contactTitles(ResultGrid& grid)
{
    // Seven titles with the count of 7. The mobile-number column is index 3, which the marking and
    // export tests below rely on.
    grid.setTitles({g("序号"), g("公司名称"), g("联系人"), g("手机号"), g("地址"), g("邮箱"), g("采集时间")}, 7);
}
} // namespace

TEST(ResultGrid, AppendFillsTheLastRowAndKeepsAnEmptyOneBelow)
{
    ResultGrid grid;
    // A fresh grid has two grid rows, the title row 0 and the empty append row 1, and 20 columns
    // before any titles are set.
    EXPECT_EQ(grid.gridRowCount(), 2);
    EXPECT_EQ(grid.gridColumnCount(), 20);
    grid.setTitles({"a", "b", "c"}, 3);
    // Four fields against three titles. The empty second field is kept as a single blank and the
    // fourth has no column, so it is lost.
    grid.appendRow({"1", "", "x", "dropped"});
    EXPECT_EQ(grid.gridRowCount(), 3);
    EXPECT_EQ(grid.cell(1, 0), "1");
    EXPECT_EQ(grid.cell(1, 1), " ") << "an empty field keeps its cell with a blank";
    EXPECT_EQ(grid.cell(1, 2), "x");
    EXPECT_EQ(grid.cell(1, 3), "") << "fields beyond the last column are dropped";
    EXPECT_EQ(grid.cell(2, 0), "");
    EXPECT_EQ(grid.dataRowCount(), 1);
    grid.setCell(2, 0, "typed");
    // dataRowCount looks at the first cell, so filling it in the append row turns that row into
    // data: the count goes from 1 to 2.
    EXPECT_EQ(grid.dataRowCount(), 2) << "a typed first cell in the append row counts";

    // The model shows titles as header and grid rows 1.. as rows.
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.headerData(1, Qt::Horizontal).toString(), QStringLiteral("b"));
    EXPECT_EQ(grid.data(grid.index(0, 2)).toString(), QStringLiteral("x"));
    // setData takes UTF-16 text from the view and converts it, so cell() returns GBK while data()
    // returns the same text as a QString.
    ASSERT_TRUE(grid.setData(grid.index(0, 2), QString::fromUtf8("上海")));
    EXPECT_EQ(grid.cell(1, 2), g("上海")) << "edits are stored as GBK";
    EXPECT_EQ(grid.data(grid.index(0, 2), ResultGrid::RawTextRole).toByteArray(), QByteArray(g("上海").c_str()));

    // A double click opens the addresses of data cells only.
    grid.setCell(1, 1, "  https://d1.demo.localhost/c/1.html \r\n");
    EXPECT_EQ(grid.linkAt(1, 1), "https://d1.demo.localhost/c/1.html");
    EXPECT_EQ(grid.linkAt(1, 2), "");
    grid.setCell(1, 0, "http://x");
    EXPECT_EQ(grid.linkAt(1, 0), "") << "not in the serial-number column";

    // Resetting drops every data row but keeps the titles, leaving the title row and a new empty
    // append row.
    grid.resetToTitles();
    EXPECT_EQ(grid.gridRowCount(), 2);
    EXPECT_EQ(grid.title(2), "c");
    EXPECT_EQ(grid.cell(1, 0), "");
}

TEST(ResultGrid, LastSerialNumberIsTheLowestNumberedRow)
{
    ResultGrid grid;
    // With no numbered row the result is 0.
    EXPECT_EQ(grid.lastSerialNumber(), 0);
    grid.appendRow({"41"});
    grid.appendRow({"42"});
    grid.appendRow({"note"});
    // After 41, 42 and "note" the answer is 42. A cell that does not parse is skipped rather than
    // ending the search.
    EXPECT_EQ(grid.lastSerialNumber(), 42) << "cells that are no number are passed over";
    grid.appendRow({"-3"});
    EXPECT_EQ(grid.lastSerialNumber(), 42) << "only positive numbers count";
}

TEST(ResultGrid, ColumnTestSeesTitlesAppendsAndEditsWithoutRegardToCase)
{
    ResultGrid grid;
    contactTitles(grid);
    EXPECT_TRUE(grid.columnHolds(1, g("公司名称")));
    grid.appendRow({"1", "Acme Ltd"});
    EXPECT_TRUE(grid.columnHolds(1, "ACME LTD"));
    // The value is appended after the first lookup, so appends must also keep the lookup index
    // current.
    grid.appendRow({"2", "Beta"}); // after the index exists
    EXPECT_TRUE(grid.columnHolds(1, "beta"));
    EXPECT_FALSE(grid.columnHolds(2, "beta"));
    grid.setCell(2, 1, "Gamma"); // the user edits a cell
    // The edit replaces the old value in the index, so "beta" is no longer found in column 1.
    EXPECT_FALSE(grid.columnHolds(1, "beta"));
    EXPECT_TRUE(grid.columnHolds(1, "gamma"));
    // A column past the titles gives false rather than failing.
    EXPECT_FALSE(grid.columnHolds(42, "x"));
    grid.resetToTitles();
    // Resetting clears the index along with the rows.
    EXPECT_FALSE(grid.columnHolds(1, "acme ltd"));
}

TEST(ResultGrid, LengthRecordKeepsEachColumnsLongestValueAndItsRow)
{
    ResultGrid grid;
    grid.setTitles({"n", "name"}, 2);
    EXPECT_TRUE(grid.lengthRecord().empty()) << "no record before the first row";
    grid.appendRow({"1", "abc"});
    // 1 << 20 is 1048576 characters.
    grid.appendRow({"2", std::string(1 << 20, 'x')}); // a 1 MB cell
    grid.appendRow({"3", "de"});
    // Each entry reads "length(row)". Column 0 holds "1", "2" and "3", all of length 1, and the
    // record keeps row 1, the first of the tie. Column 1 peaks at 1048576 on row 2.
    EXPECT_EQ(grid.lengthRecord(), (std::vector<std::string>{"1(1)", "1048576(2)"}));
    EXPECT_TRUE(grid.columnHolds(1, std::string(1 << 20, 'X')));
}

TEST(ResultGrid, InvalidMobileNumbersAreMarkedInCompanyDirectoryRuns)
{
    ResultGrid grid;
    contactTitles(grid);
    grid.appendRow({"1", "a", "b", "13912345678"});
    grid.appendRow({"2", "a", "b", "0571-8888888"});
    grid.appendRow({"3", "a", "b", "139****5678"});
    grid.appendRow({"4", "a", "b", ""});
    grid.appendRow({"5", "a", "b", "call 15912345678 now"});
    const auto marked = [&](int row) {
        // Model row row - 1 is grid row row. Column 3 holds the mobile numbers set up by
        // contactTitles.
        return grid.data(grid.index(row - 1, 3), ResultGrid::InvalidMobileRole).toBool();
    };
    EXPECT_FALSE(marked(2)) << "off until the run is a company-directory run";
    grid.setMarkMobiles(true);
    EXPECT_FALSE(marked(1));
    EXPECT_TRUE(marked(2));
    EXPECT_FALSE(marked(3)) << "a masked number is never marked";
    EXPECT_FALSE(marked(4)) << "a blank value is not marked";
    // The value holds a valid mobile number inside other text, which is enough to leave it
    // unmarked.
    EXPECT_FALSE(marked(5)) << "a number anywhere in the value counts";
    EXPECT_FALSE(grid.invalidMobile(2, 2)) << "only column 3 is painted";
}

TEST(GridViewModel, SortsAndFiltersAViewWhileTheGridKeepsItsOrder)
{
    ResultGrid grid;
    grid.setTitles({g("序号"), g("名称"), g("电话")}, 3);
    run::GridViewModel view(grid);
    const auto shown = [&] {
        std::string serials;
        for (int r = 0; r < view.rowCount(); ++r)
            serials += grid.cell(view.gridRow(view.index(r, 0)), 0) + ",";
        return serials;
    };
    grid.appendRow({"1", "beta", "13900000002"});
    grid.appendRow({"2", "Alpha", "9"});
    // Column 2 sorted numerically: 9 (serial 2), 10 (serial 10), 13900000002 (serial 1), then the
    // blank of serial 3, then the append row with its empty serial.
    view.sort(2, Qt::AscendingOrder);
    grid.appendRow({"3", g("上海"), ""}); // arrives while sorted
    grid.appendRow({"10", "alpha2", "10"});
    EXPECT_EQ(shown(), "2,10,1,3,,") << "numbers as numbers, blanks last, the append row at the bottom";
    view.sort(1, Qt::DescendingOrder);
    // Descending on column 1: GBK text ranks above ASCII, so 上海 (3) comes first. Then
    // case-insensitively: beta (1), alpha2 (10), Alpha (2).
    EXPECT_EQ(shown(), "3,1,10,2,,") << "GBK after ASCII, letters without regard to case";
    view.sort(0, Qt::AscendingOrder);
    EXPECT_EQ(shown(), "1,2,3,10,,");
    view.setFilterText(QString::fromUtf8("ALPHA"));
    // The filter is case-insensitive and hides the append row, so the string has no trailing empty
    // serial.
    EXPECT_EQ(shown(), "2,10,");
    grid.appendRow({"11", "xalphax", "1"});
    EXPECT_EQ(shown(), "2,10,11,") << "a row arriving under a filter shows when it matches";
    view.setFilterText(QString::fromUtf8("虾")); // its bytes straddle the two characters of 上海
    // Nothing matches, so the filter compares whole characters rather than raw GBK bytes.
    EXPECT_EQ(shown(), "");
    view.setFilterText(QString::fromUtf8("海"));
    EXPECT_EQ(shown(), "3,");
    std::vector<std::string> stored;
    // Starts at 1 to skip the title row. The final empty serial is the append row.
    for (int r = 1; r < grid.gridRowCount(); ++r)
        stored.push_back(grid.cell(r, 0));
    EXPECT_EQ(stored, (std::vector<std::string>{"1", "2", "3", "10", "11", ""})) << "the grid keeps its order";
    EXPECT_EQ(grid.lastSerialNumber(), 11);

    grid.setCell(2, 1, "tab\there\r\nand line");
    // Rows come out in the order asked, each ending in a newline. A tab and each of CR and LF
    // become one space, so "\r\n" becomes two spaces.
    EXPECT_EQ(run::rowsAsText(grid, {3, 2}), QString::fromUtf8("3\t上海\t\n2\ttab here  and line\t9\n"))
        << "the blank of an empty field copies as nothing";
}

TEST(ColumnExport, WritesTheColumnOrItsMobileNumbersOnePerLine)
{
    test::TempDir dir;
    ResultGrid grid;
    contactTitles(grid);
    grid.appendRow({"1", "Acme", "", "13912345678"});
    grid.appendRow({"2", "Beta", "", ""});
    grid.appendRow({"3", "Gamma", "", "0571-88888888"});

    RecordedMessages yes(true);
    std::string opened;
    // The first hook supplies the target path and the second receives the written file to open.
    run::ColumnExportHooks hooks{[&] { return dir.file("phones.csv"); }, [&](const std::string& f) { opened = f; }};
    std::string written;
    // With the flag set, the question names the mobile column and only valid mobile numbers are
    // written, even though column 0 is passed.
    EXPECT_EQ(run::exportColumn(grid, 0, true, yes, hooks, &written), run::ColumnExportResult::Written);
    // ".txt" is appended to a path that does not end in it, while "names.txt" below is kept as
    // given.
    EXPECT_EQ(written, dir.file("phones.csv.txt"));
    EXPECT_EQ(opened, written);
    EXPECT_EQ(test::readFile(written), "13912345678\r\n") << "blank and fixed-line values are left out";
    ASSERT_EQ(yes.entries.size(), 1u);
    EXPECT_EQ(yes.entries[0].text, "您要输出 [手机号] 的数据吗？");

    hooks.chooseFile = [&] { return dir.file("names.txt"); };
    // The written-path pointer may be left out.
    EXPECT_EQ(run::exportColumn(grid, 1, false, yes, hooks), run::ColumnExportResult::Written);
    EXPECT_EQ(test::readFile(dir.file("names.txt")), "Acme\r\nBeta\r\nGamma\r\n");

    RecordedMessages no(false);
    // A "no" answer and an empty chosen path both give Cancelled.
    EXPECT_EQ(run::exportColumn(grid, 1, false, no, hooks), run::ColumnExportResult::Cancelled);
    hooks.chooseFile = [] { return std::string(); };
    EXPECT_EQ(run::exportColumn(grid, 1, false, yes, hooks), run::ColumnExportResult::Cancelled);
    // Column 7 is past the seven titles, 0 to 6.
    EXPECT_EQ(run::exportColumn(grid, 7, false, yes, hooks), run::ColumnExportResult::Nothing);
    ResultGrid empty;
    contactTitles(empty);
    EXPECT_EQ(run::exportColumn(empty, 1, false, yes, hooks), run::ColumnExportResult::Nothing)
        << "a grid without data rows exports nothing";

    // The path runs through a regular file, so the write cannot be made. The export reports Failed
    // and posts a message.
    hooks.chooseFile = [&] { return dir.file("no-such-folder-file") + "/x.txt"; };
    test::writeFile(dir.file("no-such-folder-file"), "a file, not a folder");
    RecordedMessages failing(true);
    EXPECT_EQ(run::exportColumn(grid, 1, false, failing, hooks), run::ColumnExportResult::Failed);
    EXPECT_EQ(failing.entries.back().text, "数据导出异常！");
}
