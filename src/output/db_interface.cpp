/*
 * Edits a column mapping held in rows, where each row pairs a grid column's title with a table
 * field, and turns it into a ColumnMapping for the opener. With a table, fields are picked from
 * dropDown and checkList is the table's fields. Without a table, fields are typed, and
 * followTypedFields rebuilds checkList from the typed names after each change while keeping each
 * name's mark. confirm() checks the result and copies it into the target only when it passes.
 * saveTemplate and loadTemplate keep rows, marks and check-list names in an ini file.
 */
#include "output/db_interface.h"

#include "base/messages.h"
#include "base/text.h"
#include "store/delimited.h"
#include "store/tinifile.h"

#include <algorithm>

namespace tarvimo::output {

TDBinterfaceForm::TDBinterfaceForm(std::string table, std::vector<std::string> fields, ColumnMapping& target,
                                   UserMessages& messages, const run::ResultGrid* grid)
    : target_(target), messages_(messages), tableGiven_(!table.empty())
{
    rows.push_back({text::utf8ToGbk("采集数据列"), ">>>", text::utf8ToGbk("数据库表列")});
    if (grid) {
        // Row r of the mapping stands for grid column r - 1, which confirm() relies on.
        for (int c = 0; c < grid->gridColumnCount(); ++c) {
            const std::string& title = grid->title(c);
            // A whitespace-only title is stored empty, and choose() refuses rows whose caption is
            // blank.
            rows.push_back({text::trimView(title).empty() ? std::string() : title, std::string(), std::string()});
        }
    }
    dropDown.emplace_back();
    dropDown.insert(dropDown.end(), fields.begin(), fields.end());
    checkList = std::move(fields);
    checked.assign(checkList.size(), false);
    tableBox = std::move(table);
}

void TDBinterfaceForm::choose(int row, int entry)
{
    // Row 0 is the title row and cannot be mapped; rows or entries out of range do nothing.
    if (row <= 0 || row >= static_cast<int>(rows.size()) || entry < 0 || entry >= static_cast<int>(dropDown.size()))
        return;
    auto& cells = rows[static_cast<std::size_t>(row)];
    if (text::trimView(cells[kCaption]).empty())
        return;
    const std::string& field = dropDown[static_cast<std::size_t>(entry)];
    if (!field.empty()) {
        // Every mapped row is checked, this one included, so choosing the field a row already has
        // also warns and changes nothing.
        for (const auto& r : rows)
            if (&r != &rows.front() && r[kField] == field) {
                messages_.warning("数据库表指定重复，请指定其他的列");
                return;
            }
    }
    // Entry 0, the empty one, clears the field and its mark.
    cells[kField] = field;
    cells[kMark] = field.empty() ? std::string() : text::utf8ToGbk("对应");
}

void TDBinterfaceForm::typeField(int row, std::string value)
{
    if (row <= 0 || row >= static_cast<int>(rows.size()))
        return;
    auto& cells = rows[static_cast<std::size_t>(row)];
    // Typed text gets no duplicate or caption check; it is stored as typed, and only its trimmed
    // form decides the mark.
    cells[kMark] = text::trimView(value).empty() ? std::string() : text::utf8ToGbk("对应");
    cells[kField] = std::move(value);
    followTypedFields();
}

void TDBinterfaceForm::followTypedFields()
{
    if (tableGiven_)
        return;
    std::vector<std::string> names;
    std::vector<bool> marks;
    // With checkList {a, b}, b marked, and rows typed b, c, b, the names become {b, c} with marks
    // {true, false}; the repeated b is dropped.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::string name = text::trim(rows[r][kField]);
        if (name.empty() || std::find(names.begin(), names.end(), name) != names.end())
            continue;
        const auto was = std::find(checkList.begin(), checkList.end(), name);
        marks.push_back(was != checkList.end() && checked[static_cast<std::size_t>(was - checkList.begin())]);
        names.push_back(std::move(name));
    }
    checkList = std::move(names);
    checked = std::move(marks);
}

bool TDBinterfaceForm::confirm()
{
    if (!tableGiven_ && text::trimView(tableBox).empty()) {
        messages_.warning("mysql数据库要手工输入表名称");
        return false;
    }
    std::vector<std::string> sources, targets, uniques;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (text::trimView(rows[r][kField]).empty())
            continue;
        // A field in row 3 sends "2", the grid column index.
        sources.push_back(std::to_string(r - 1));
        targets.push_back(rows[r][kField]);
    }
    if (sources.empty()) {
        messages_.warning("请选择导入数据库对应的列");
        return false;
    }
    for (std::size_t i = 0; i < checkList.size(); ++i)
        if (checked[i])
            uniques.push_back(checkList[i]);
    target_.clear();
    target_.mapColumns = std::move(sources);
    target_.mapFields = std::move(targets);
    target_.uniqueFields = std::move(uniques);
    target_.mapTable = text::trim(tableBox);
    return true;
}

std::string TDBinterfaceForm::templateName(std::string path)
{
    // The check is case-sensitive: "a.TPL" becomes "a.TPL.tpl".
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".tpl") != 0)
        path += ".tpl";
    return path;
}

bool TDBinterfaceForm::saveTemplate(std::string path)
{
    std::array<std::vector<std::string>, 3> columns;
    // The title row is saved too, so a loaded template brings its own row 0.
    for (const auto& r : rows)
        for (std::size_t c = 0; c < 3; ++c)
            columns[c].push_back(r[c]);
    std::vector<std::string> marks;
    for (bool b : checked)
        marks.push_back(b ? "1" : "0");
    try {
        store::TIniFile ini(templateName(std::move(path)));
        ini.WriteString("col", "data1", store::joinDelimited(columns[0], ','));
        ini.WriteString("col", "data2", store::joinDelimited(columns[1], ','));
        ini.WriteString("col", "data3", store::joinDelimited(columns[2], ','));
        ini.WriteString("colsingle", "data", store::joinDelimited(marks, ','));
        ini.WriteString("colsingle", "fields", store::joinDelimited(checkList, ','));
        return true;
    } catch (const std::exception& e) {
        messages_.warning("保存失败");
        logLine(e.what());
        return false;
    }
}

void TDBinterfaceForm::loadTemplate(std::string path)
{
    // A template that cannot be read (missing, or past the store's bounds) reads as empty:
    // the rows stay as they were. The plain store's reads do not throw.
    store::TIniFile ini(templateName(std::move(path)));
    std::array<std::vector<std::string>, 3> columns;
    columns[0] = store::splitDelimited(ini.ReadString("col", "data1", ""), ',');
    columns[1] = store::splitDelimited(ini.ReadString("col", "data2", ""), ',');
    columns[2] = store::splitDelimited(ini.ReadString("col", "data3", ""), ',');
    std::size_t count = 0;
    for (auto& column : columns) {
        if (column.size() > kMaxTemplateRows)
            column.resize(kMaxTemplateRows);
        count = std::max(count, column.size());
    }
    if (count > 0) {
        // The longest column sets the row count; cells that a shorter column does not reach stay
        // empty.
        rows.assign(count, {});
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t r = 0; r < columns[c].size(); ++r)
                rows[r][c] = columns[c][r];
    }
    // Rows are rebuilt before the marks are read so that, in the typed form, checkList already
    // holds the template's names.
    followTypedFields();
    const std::vector<std::string> marks = store::splitDelimited(ini.ReadString("colsingle", "data", ""), ',');
    const std::vector<std::string> named = store::splitDelimited(ini.ReadString("colsingle", "fields", ""), ',');
    for (std::size_t i = 0; i < checked.size(); ++i) {
        std::size_t at = i;
        if (!named.empty())
            at = static_cast<std::size_t>(std::find(named.begin(), named.end(), checkList[i]) - named.begin());
        checked[i] = at < marks.size() && marks[at] == "1";
    }
}

} // namespace tarvimo::output
