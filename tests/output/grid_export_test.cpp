// The text target of the export: exact bytes for ranges, titles and separators.
#include "output/grid_export.h"

#include "base/text.h"

#include <algorithm>
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace tarvimo;
using output::GridRange;
using run::ResultGrid;

namespace {

// Expected strings are built from GBK bytes, because the grid holds GBK and the text export writes
// those bytes as they are.
std::string g(const char* utf8) { return text::utf8ToGbk(utf8); }

// Titles 序号, 公司名称, 手机号 and two rows.
void fill(ResultGrid& grid)
{
    grid.setTitles({g("序号"), g("公司名称"), g("手机号")}, 3);
    grid.appendRow({"1", g("大华"), "13912345678"});
    // The empty last cell comes out as a single space in the text, and the comma and quotes show
    // that no CSV quoting is done.
    grid.appendRow({"2", "Beta, \"Ltd\"", ""});
}

// The dialog's default ranges: every row to the append row, columns 1 to the last.
GridRange defaults(const ResultGrid& grid, bool titles)
{
    // GridRange is given as last column, first column, last row, first row, the column-zero flag
    // and the titles flag. Here it spans columns 1 to 2, with column 0 added by the flag, and rows
    // 1 to the empty append row.
    return {grid.gridColumnCount() - 1, 1, grid.gridRowCount() - 1, 1, true, titles};
}

} // namespace

TEST(TextExport, LinesStartWithTheSeparatorAndEndWithCrLf)
{
    ResultGrid grid;
    fill(grid);
    // Each cell is written as separator plus value, so every line starts with the separator, and
    // column 0 (the serial) comes first.
    EXPECT_EQ(output::gridText(grid, defaults(grid, true), "\t"),
              "\t" + g("序号") + "\t" + g("公司名称") + "\t" + g("手机号") + "\r\n" + //
                  "\t1\t" + g("大华") + "\t13912345678\r\n" +                         //
                  "\t2\tBeta, \"Ltd\"\t \r\n")                                        // no quoting
        << "GBK bytes as stored; the empty append row is no record and writes no line";
    // Without titles, and with an empty separator the cells run together.
    EXPECT_EQ(output::gridText(grid, {2, 1, 1, 1, true, false}, ""), "1" + g("大华") + "13912345678\r\n");
    // A separator of several characters is used as typed.
    EXPECT_EQ(output::gridText(grid, {1, 1, 2, 2, true, false}, " | "), " | 2 | Beta, \"Ltd\"\r\n");
}

TEST(TextExport, ColumnZeroAlwaysTakesPartAndColumnsStopAt255)
{
    ResultGrid grid;
    fill(grid);
    // Columns 2 to 2 with the flag set give column 0 and then column 2. With the flag cleared,
    // column 0 is dropped and only column 2 is left.
    EXPECT_EQ(output::gridText(grid, {2, 2, 1, 1, true, false}, ";"), ";1;13912345678\r\n");
    EXPECT_EQ(output::gridText(grid, {2, 2, 1, 1, false, false}, ";"), ";13912345678\r\n");

    ResultGrid wide;
    wide.setColumnCount(300);
    std::vector<std::string> row;
    for (int c = 0; c < 300; ++c)
        row.push_back(std::to_string(c));
    wide.appendRow(row);
    // Asking for columns 1 to 299 writes column 0 plus columns 1 to 255. That makes 256 cells and
    // 256 separators, and the line ends on ",255".
    const std::string line = output::gridText(wide, {299, 1, 1, 1, true, false}, ",");
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 256);
    EXPECT_NE(line.find(",255\r\n"), std::string::npos) << "column 255 is the last";
}

TEST(TextExport, RowsAreClippedToTheGrid)
{
    ResultGrid grid;
    fill(grid);
    // A first row after the last row writes nothing, not even the title line.
    EXPECT_EQ(output::gridText(grid, {2, 1, 1, 2, true, true}, "\t"), "") << "from after to: no title line either";
    EXPECT_EQ(output::gridText(grid, {2, 1, 90, 50, true, true}, "\t"), "") << "beyond the grid";
    // Rows below 0 are skipped; the title line goes before the first row written.
    const std::string text = output::gridText(grid, {1, 1, 1, -5, true, true}, "\t");
    EXPECT_EQ(text, "\t" + g("序号") + "\t" + g("公司名称") + "\r\n" + "\t" + g("序号") + "\t" + g("公司名称") +
                        "\r\n" + "\t1\t" + g("大华") + "\r\n");
    std::vector<std::pair<int, int>> steps;
    output::ExportHooks hooks{[&](int at, int max) { steps.emplace_back(at, max); }, {}, {}};
    // Rows 1 to 5 are asked for. Progress keeps 4 as its maximum while the positions stop at 2,
    // where the grid runs out.
    output::gridText(grid, {2, 1, 5, 1, true, false}, "\t", &hooks);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}}));
}

TEST(TextExport, WriteGridToFileReplacesOrAppendsAndOpens)
{
    test::TempDir dir;
    ResultGrid grid;
    fill(grid);
    const std::string file = dir.file("out/rows.txt");
    std::string opened;
    output::ExportHooks hooks{{},
                              [&](const std::string& f) {
                                  opened = f;
                                  return true;
                              },
                              {}};
    // The first flag false replaces the file and the second true passes it to the openFile hook.
    // The second call below sets the first flag, so it appends row 2 after row 1.
    output::writeGridToFile(grid, false, true, 1, 1, 1, 1, true, false, file, "\t", output::kTextFile, hooks);
    EXPECT_EQ(test::readFile(file), "\t1\t" + g("大华") + "\r\n");
    EXPECT_EQ(opened, file);
    output::writeGridToFile(grid, true, false, 1, 1, 2, 2, true, false, file, "\t", output::kTextFile);
    EXPECT_EQ(test::readFile(file), "\t1\t" + g("大华") + "\r\n\t2\tBeta, \"Ltd\"\r\n");

    std::string refusedText;
    hooks.openFile = [](const std::string&) { return false; };
    // When openFile refuses, the message goes to the last callback, and the file written before
    // that is kept.
    output::writeGridToFile(grid, false, true, 1, 1, 1, 1, true, false, file, "\t", output::kTextFile, hooks,
                            [&](const std::string& t) { refusedText = t; });
    EXPECT_EQ(refusedText, "文件名无效！请指定一个有效的文件名");
    EXPECT_TRUE(test::readFile(file).size() > 0) << "the file stays written";

    test::writeFile(dir.file("plain"), "x");
    // A regular file stands where a directory is needed, so the path cannot be created and
    // ExportError is thrown.
    EXPECT_THROW(output::writeGridToFile(grid, false, false, 1, 1, 1, 1, true, false, dir.file("plain") + "/a.txt",
                                         "\t", output::kTextFile),
                 output::ExportError);
    EXPECT_THROW(output::writeGridToFile(grid, false, false, 1, 1, 1, 1, true, false, "", "\t", output::kWorkbook),
                 output::WorkbookSaveError)
        << "a workbook needs a file name";
    // writeGridToFile does not take the database kind.
    EXPECT_THROW(output::writeGridToFile(grid, false, false, 1, 1, 1, 1, true, false, file, "\t", output::kDatabase),
                 output::ExportError);
}
