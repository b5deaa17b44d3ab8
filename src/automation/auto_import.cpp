/*
 * Resolves a task's column mapping against the titles of a result grid, then writes the grid's
 * data rows into the configured table in one transaction. importRows checks the table name, the
 * mapping and each field name before it opens any connection, and each failure returns early
 * through failed(). After the insert it counts the blank rows, so that leftOut holds only the rows
 * the table turned away as duplicates.
 */
#include "automation/auto_import.h"

#include "base/text.h"
#include "output/db_connection.h"
#include "output/db_insert.h"
#include "output/sql_text.h"

namespace tarvimo::automation {

namespace {

std::string utf8(std::string_view gbk) { return text::gbkToUtf8(gbk); }

// A failed result keeps ok false and zero counts, and its message carries the common prefix.
ImportResult failed(std::string why)
{
    ImportResult r;
    r.message = "自动导入数据库失败: " + why;
    return r;
}

} // namespace

// Pairs item k of the column titles with item k of the table fields, up to the shorter list. A
// grid title matches when it is equal after trimming, ignoring case, and the first such column
// wins. For example, titles {"Name","Tel"} against grid titles {"ID"," name "} give columns {"1"}
// and unknownTitles {"Tel"}.
ImportMapping resolveMapping(const run::ResultGrid& grid, const Schedule& schedule)
{
    ImportMapping m;
    const std::size_t count = std::min(schedule.columnTitles.size(), schedule.tableFields.size());
    for (std::size_t k = 0; k < count; ++k) {
        const std::string title = text::trim(schedule.columnTitles[k]);
        const std::string field = text::trim(schedule.tableFields[k]);
        if (title.empty() || field.empty())
            continue; // a result column left unmapped
        int column = -1;
        for (int c = 0; c < grid.gridColumnCount() && column < 0; ++c)
            if (text::equalsNoCase(text::trim(grid.title(c)), title))
                column = c;
        if (column < 0) {
            m.unknownTitles.push_back(title);
            continue;
        }
        m.columns.push_back(std::to_string(column));
        m.fields.push_back(field);
        // The no-duplicate list may be shorter than the others; a field with no item there is not
        // unique.
        if (k < schedule.noDuplicate.size() && text::trim(schedule.noDuplicate[k]) == "*")
            m.uniqueFields.push_back(field);
    }
    return m;
}

ImportResult importRows(const run::ResultGrid& grid, const std::string& settingsPath, const Schedule& schedule)
{
    const std::string& table = schedule.tableName;
    const output::DbTarget target = output::DbTarget::fromSettings(settingsPath);
    // Names go into SQL text as they are: only identifiers of the database kind.
    if (const Expected<void> name = output::checkIdentifier(table, target.kind); !name)
        return failed("表名 " + utf8(table) + ": " + name.reason());
    // One mapped title that the grid lacks stops the whole import before the database is touched.
    const ImportMapping mapping = resolveMapping(grid, schedule);
    if (!mapping.unknownTitles.empty()) {
        std::string titles;
        for (const auto& t : mapping.unknownTitles)
            titles += (titles.empty() ? "" : ", ") + utf8(t);
        return failed("结果中没有这些列: " + titles);
    }
    if (mapping.columns.empty())
        return failed("任务没有设置列对应关系 (data1, data2)");
    for (const std::string& field : mapping.fields)
        if (const Expected<void> name = output::checkIdentifier(field, target.kind); !name)
            return failed("字段 " + utf8(field) + ": " + name.reason());

    const int rows = grid.dataRowCount();
    // An empty grid counts as success with nothing inserted, and no connection is opened.
    if (rows < 1) {
        ImportResult r;
        r.ok = true;
        r.message = "自动导入数据库: 没有数据行";
        return r;
    }

    output::DbConnection connection;
    // Passed by reference into the insert, which leaves the number of rows inserted in it.
    int counter = 0;
    try {
        connection.open(target);
    } catch (const output::DbError& e) {
        return failed(std::string("无法连接数据库: ") + e.what());
    }
    try {
        // A DbError inside the transaction leaves nothing committed, which is why the message says
        // no row was saved.
        connection.inTransaction([&](QSqlDatabase& db) {
            output::insertRowsByMapping(grid, db, counter, mapping.uniqueFields, mapping.fields, mapping.columns, 0, 0,
                                        rows, 1, false, {}, connection.dialect().tableName(table));
        });
    } catch (const output::DbError& e) {
        return failed("表 " + utf8(table) + ": " + e.what() + " (未保存任何行)");
    }
    // Rows with nothing in a mapped column are no records: they are not "in the table".
    int blank = 0;
    // Data rows are numbered from 1 to rows. A row is blank only when every mapped column is empty
    // after trimming.
    for (int row = 1; row <= rows; ++row) {
        bool empty = true;
        for (const std::string& column : mapping.columns)
            empty = empty && text::trimView(grid.cell(row, std::stoi(column))).empty();
        blank += empty ? 1 : 0;
    }
    ImportResult r;
    r.ok = true;
    r.inserted = counter;
    // For example, 10 rows with 6 inserted and 1 blank give leftOut 3.
    r.leftOut = rows - counter - blank;
    r.message = "自动导入数据库: 表 " + utf8(table) + " 新增 " + std::to_string(counter) + " 行";
    if (r.leftOut > 0)
        r.message += ", " + std::to_string(r.leftOut) + " 行已在表中, 未重复导入";
    return r;
}

} // namespace tarvimo::automation
