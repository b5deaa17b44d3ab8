/*
 * Drives the export dialog. It checks the typed row and column ranges, then either writes the grid
 * to a text or workbook file through writeGridToFile or inserts it into a database through the
 * db_insert operations. Database exports connect on demand from the stored settings or a desktop
 * database file, list the tables, and insert into a listed table, a new table or through the
 * column mapping. Each insert runs in one transaction whose result finishInsert reports, using the
 * row count in counter_. busy_ and the enabled flags reach the view through hooks_.changed.
 * closeInsert drops the connection after each insert, so the next one reconnects.
 */
#include "output/export_form.h"

#include "base/files.h"
#include "base/messages.h"
#include "base/text.h"
#include "output/db_insert.h"

#include <QDate>
#include <QSqlDatabase>

#include <algorithm>

namespace tarvimo::output {

namespace {

// The file name with the extension appended unless the name's extension is exactly it.
std::string withExtension(std::string name, const std::string& extension)
{
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    // Only a dot after the last '/' counts, so "dir.v2/out" gains ".txt".
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    // The compare is exact: "out.TXT" becomes "out.TXT.txt".
    if (!hasDot || name.compare(dot, std::string::npos, extension) != 0)
        name += extension;
    return name;
}

const char* kInsertFailed = "导入数据库出现异常！第";
const char* kInsertFailedMySql = "导入数据库出现异常！出现在第";
const char* kInsertFailedHelp = "行.\r\n导入数据库异常问题请参看本窗口的帮助";

} // namespace

std::string exportFolder(const std::string& home) { return files::joinPath(home, "Output"); }

std::string exportFileName(std::string_view taskName, std::string_view extension)
{
    // A blank task name gives "tarvimo", and a non-blank one is kept untrimmed. The result is the
    // name, "_", the current date as yyyyMMdd, then the extension.
    const std::string name = text::trimView(taskName).empty() ? std::string("tarvimo") : std::string(taskName);
    return name + "_" + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")).toStdString() +
           std::string(extension);
}

bool TexportForm::namesSafe(const std::string* typedTable, const std::vector<std::string>& catalogue)
{
    // Returns true when the name is refused, after warning with checkIdentifier's reason.
    const auto refused = [&](const std::string& name) {
        const Expected<void> identifier = checkIdentifier(name, dbType);
        if (!identifier)
            messages_.warning(identifier.reason());
        return !identifier;
    };
    if (typedTable && refused(*typedTable))
        return false;
    for (const auto* list : {&mapping.mapFields, &mapping.uniqueFields})
        for (const std::string& field : *list) {
            const std::string name = text::trim(field);
            // Names found in the catalogue skip the check; other non-blank names must pass as
            // identifiers, and the first refusal stops the loop.
            if (!name.empty() && std::find(catalogue.begin(), catalogue.end(), name) == catalogue.end() &&
                refused(name))
                return false;
        }
    return true;
}

Expected<void> TexportForm::inTransaction(const std::function<void(QSqlDatabase&)>& work)
{
    // Busy is set here and cleared by save() once the export ends; counter_ starts at 0 so the
    // report counts only this run.
    setBusy(true);
    counter_ = 0;
    try {
        connection_.inTransaction(work);
    } catch (const DbError& e) {
        return fail(e.what()); // nothing of a failed export is committed
    }
    return {};
}

void TexportForm::closeInsert()
{
    // Dropping the connection and the kind makes the next connect() open afresh and list the
    // tables again.
    connection_.close();
    dbType = kNotConnected;
    if (hooks_.progressDone)
        hooks_.progressDone();
}

bool TexportForm::finishInsert(const Expected<void>& inserted, bool mysqlWords, const std::string& more)
{
    closeInsert();
    if (!inserted) {
        // counter_ rows were stored before the failure. The number shown is at least 1, so a
        // failure before any row was stored says row 1.
        messages_.warning((mysqlWords ? kInsertFailedMySql : kInsertFailed) + std::to_string(std::max(counter_, 1)) +
                          kInsertFailedHelp + "\r\n" + inserted.reason() + more);
        return false;
    }
    messages_.information("导入数据库完毕. 成功保存" + std::to_string(counter_) + "行.");
    return true;
}

TexportForm::TexportForm(const run::ResultGrid& grid, int targetKind, std::string settingsPath, UserMessages& messages,
                         engine::TaskPtr task, Hooks hooks)
    : grid_(grid), kind_(targetKind), settingsPath_(std::move(settingsPath)), messages_(messages),
      task_(std::move(task)), hooks_(std::move(hooks))
{
    // The defaults skip grid row 0 and column 0, running from 1 to the last index, kept as text
    // like the boxes.
    rowFrom = "1";
    rowTo = std::to_string(grid_.gridRowCount() - 1);
    colFrom = "1";
    colTo = std::to_string(grid_.gridColumnCount() - 1);
}

std::string TexportForm::title() const
{
    switch (kind_) {
    case kTextFile:
        return text::utf8ToGbk("数据输出到文本");
    case kWorkbook:
        return text::utf8ToGbk("数据输出到Excel");
    default:
        return text::utf8ToGbk("数据输出到数据库");
    }
}

void TexportForm::checkTable(int index)
{
    // Any index outside tableList means no table is checked.
    checked_ = index >= 0 && index < static_cast<int>(tableList.size()) ? index : -1;
    if (hooks_.changed)
        hooks_.changed();
}

std::string TexportForm::checkedTableName() const
{
    return checked_ >= 0 && checked_ < static_cast<int>(tableList.size())
               ? tableList[static_cast<std::size_t>(checked_)]
               : std::string();
}

void TexportForm::setBusy(bool on)
{
    busy_ = on;
    if (hooks_.changed)
        hooks_.changed();
}

bool TexportForm::shown()
{
    if (text::trimView(accessFile).empty())
        return false;
    // The desktop database file: an empty one is made when it does not exist yet.
    if (!files::exists(accessFile)) {
        try {
            files::writeAtomic(accessFile, {});
        } catch (const files::FileError& e) {
            messages_.warning(std::string("数据库文件无法建立: ") + e.what());
            return false;
        }
    }
    // The export then runs at once into a new table named accessTable, through the same save() as
    // the button.
    useNewTable = true;
    newTableName = accessTable;
    return save();
}

bool TexportForm::connect()
{
    setBusy(true);
    DbTarget target = DbTarget::fromSettings(settingsPath_);
    dbType = target.kind;
    std::string wanted = target.connectionString;
    // A desktop database file overrides the stored kind and string.
    if (!text::trimView(accessFile).empty()) {
        dbType = kAccess;
        // The connection string is GBK text like the stored one.
        wanted = accessConnectionString(text::utf8ToGbk(accessFile));
    }
    target.kind = dbType;
    target.connectionString = wanted;
    // Only kinds below kOracle need a connection string here.
    if (dbType < kOracle && wanted.empty()) {
        messages_.warning("没有配置数据库连接！");
        dbType = kNotConnected;
        setBusy(false);
        return false;
    }
    try {
        // The connection is reopened only when it is closed or its kind or string changed, so
        // repeated calls reuse it.
        if (!connection_.isOpen() || connection_.kind() != dbType || connection_.target().connectionString != wanted)
            connection_.open(target);
        if (dbType < kOracle)
            connectionString = wanted;
        tableList = connection_.tables();
        if (checked_ >= static_cast<int>(tableList.size()))
            checked_ = -1;
    } catch (...) {
        dbType = kNotConnected;
        setBusy(false);
        throw;
    }
    setBusy(false);
    return true;
}

bool TexportForm::connectSaying()
{
    try {
        return connect();
    } catch (const DbError& e) {
        messages_.warning(std::string("连接失败！\r\n") + e.what());
        return false;
    }
}

void TexportForm::refresh()
{
    refreshEnabled_ = false;
    connectSaying();
    refreshEnabled_ = true;
    if (hooks_.changed)
        hooks_.changed();
}

void TexportForm::openMapping()
{
    // Cleared first, so a mapping dialog opened without a table starts with no table name.
    mapping.mapTable.clear();
    if (dbType == kNotConnected && !connectSaying())
        return;
    const std::string table = checkedTableName();
    // MySQL without a chosen table: table and fields are typed in the mapping dialog.
    if (dbType == kMySql && table.empty()) {
        if (hooks_.openMapping)
            hooks_.openMapping(*this, std::string(), {});
        return;
    }
    if (table.empty()) {
        messages_.warning("请指定表名");
        return;
    }
    std::vector<std::string> fields;
    try {
        fields = tableFields(table);
    } catch (const DbError& e) {
        messages_.warning(std::string("连接失败！\r\n") + e.what());
        return;
    }
    if (hooks_.openMapping)
        hooks_.openMapping(*this, table, fields);
}

bool TexportForm::save()
{
    int rFrom = 0, rTo = 0, cFrom = 0, cTo = 0;
    // All four boxes must parse as integers, or nothing is exported.
    if (!text::parseInt32(rowFrom, rFrom, false) || !text::parseInt32(rowTo, rTo, false) ||
        !text::parseInt32(colFrom, cFrom, false) || !text::parseInt32(colTo, cTo, false)) {
        messages_.warning("请指定正确的行和列范围");
        return false;
    }
    if (kind_ == kTextFile || kind_ == kWorkbook)
        return exportToFile(rFrom, rTo, cFrom, cTo);
    // The save button stays disabled for the whole database export, and busy is cleared however it
    // ended.
    saveEnabled_ = false;
    if (hooks_.changed)
        hooks_.changed();
    const bool closes = exportToDatabase(rFrom, rTo, cFrom, cTo);
    saveEnabled_ = true;
    setBusy(false);
    return closes;
}

std::string TexportForm::suggestedFile(const std::string& extension) const
{
    const std::string home = files::dirName(settingsPath_);
    std::string folder = exportFolder(home);
    // When the Output folder cannot be made, the suggested file goes next to the settings file.
    if (!files::makeDirs(folder))
        folder = home;
    // documentName comes first, then the task's name; with neither, exportFileName falls back to
    // "tarvimo".
    const std::string_view name = !documentName.empty() ? std::string_view(documentName)
                                  : task_               ? std::string_view(task_->name)
                                                        : std::string_view();
    return files::joinPath(folder, exportFileName(name, extension));
}

bool TexportForm::exportToFile(int rFrom, int rTo, int cFrom, int cTo)
{
    const bool text = kind_ == kTextFile;
    const std::string filter = text ? "文本文件(*.txt)|*.txt" : "Excel文件(*.xlsx)|*.xlsx";
    const std::string extension = text ? ".txt" : ".xlsx";
    if (!hooks_.saveFileName)
        return false;
    const std::optional<std::string> chosen = hooks_.saveFileName(filter, suggestedFile(extension));
    if (!chosen)
        return false;
    const std::string file = withExtension(*chosen, extension);
    ExportHooks writerHooks;
    writerHooks.progress = hooks_.progress;
    writerHooks.notice = [this](const std::string& line) { messages_.information(line); };
    bool written = false;
    try {
        writeGridToFile(grid_, false, false, cTo, cFrom, rTo, rFrom, true, withTitles, file, separator, kind_,
                        writerHooks);
        written = true;
    } catch (const WorkbookSaveError& e) {
        messages_.warning(std::string("文件名无效!\r\n") + e.what());
    } catch (const ExportError& e) {
        messages_.warning(std::string("数据导出异常！\r\n") + e.what());
    }
    // The progress window is closed whether or not the file was written.
    if (hooks_.progressDone)
        hooks_.progressDone();
    if (!written)
        return false;
    // Where the file went is said first: the desktop may have no program to open it.
    messages_.information("已导出到 " + file);
    if (!hooks_.openFile)
        return false;
    if (const Expected<void> opened = hooks_.openFile(file); !opened)
        messages_.warning("文件名无效！请指定一个有效的文件名\r\n无法打开 " + file +
                          (opened.reason().empty() ? "" : ": " + opened.reason()));
    // File exports always return false, so the dialog stays open for another export.
    return false;
}

int TexportForm::lastCreatedCandidate() const
{
    if (!task_)
        return grid_.gridColumnCount() - 1;
    const auto& rules = task_->rules;
    // With 5 captions, saveUrl on and autoTime off, this gives 5 - 0 - 1 = 4.
    return static_cast<int>(rules.columns.captions.size()) - (rules.saveUrl ? 0 : 1) - (rules.autoTime ? 0 : 1);
}

bool TexportForm::exportMySqlMapping(int rFrom, int rTo, int cFrom, int cTo)
{
    counter_ = 0;
    // With neither a mapping nor a table, the dialog reports 0 rows stored and closes without
    // inserting.
    if (mapping.empty() && mapping.mapTable.empty()) {
        messages_.warning("请设置mysql数据库表的对应关系, 即定义数据库接口");
        messages_.information("导入数据库完毕. 成功保存0行.");
        return true;
    }
    // A listed table and its fields are the database's own names; typed ones must be
    // identifiers.
    const bool listed = std::find(tableList.begin(), tableList.end(), mapping.mapTable) != tableList.end();
    std::vector<std::string> fields;
    // fields stays empty when the listing fails, so every mapped name is then checked as typed.
    if (listed) {
        try {
            fields = tableFields(mapping.mapTable);
        } catch (const DbError& e) {
            // The names are checked as typed ones and the insert says what is wrong; the
            // log keeps why the fields were not listed.
            logLine("the fields of " + text::gbkToUtf8(mapping.mapTable) + " were not listed: " + e.what());
        }
    }
    if (!namesSafe(listed ? nullptr : &mapping.mapTable, fields))
        return false;
    const Expected<void> inserted = inTransaction([&](QSqlDatabase& db) {
        insertRowsByMapping(grid_, db, counter_, mapping.uniqueFields, mapping.mapFields, mapping.mapColumns, cTo,
                            cFrom, rTo, rFrom, withTitles, fields, mapping.mapTable, hooks_.progress);
    });
    return finishInsert(inserted, true);
}

bool TexportForm::exportToDatabase(int rFrom, int rTo, int cFrom, int cTo)
{
    // MySQL takes its table from the mapping unless a new or listed table is named.
    if (dbType == kMySql && !useNewTable && (!mapping.empty() || checkedTableName().empty()))
        return exportMySqlMapping(rFrom, rTo, cFrom, cTo);

    const std::string table = useNewTable ? text::trim(newTableName) : checkedTableName();
    if (table.empty()) {
        messages_.warning("请指定表名");
        return false;
    }
    // The kind decides what a new name may be, and the list must be the database's own
    // before a name is called new.
    if ((useNewTable || dbType == kNotConnected) && !connectSaying())
        return false;
    if (useNewTable)
        return exportToNewTable(table, rFrom, rTo, cFrom, cTo);

    std::vector<std::string> fields;
    try {
        fields = connection_.fields(table);
    } catch (const DbError& e) {
        // Set as inTransaction would set them, so finishInsert reports a failure at row 1 and
        // closes the connection.
        setBusy(true);
        counter_ = 0;
        return finishInsert(fail(e.what()), false);
    }
    // Without a mapping, the fields are the table's own listed names and are not checked.
    if (!mapping.empty() && !namesSafe(nullptr, fields))
        return false;
    const std::string placed = connection_.dialect().tableName(table);
    const Expected<void> inserted = inTransaction([&](QSqlDatabase& db) {
        if (mapping.empty())
            insertRowsByFields(grid_, db, counter_, cTo, cFrom, rTo, rFrom, withTitles, fields, placed,
                               hooks_.progress);
        else
            insertRowsByMapping(grid_, db, counter_, mapping.uniqueFields, mapping.mapFields, mapping.mapColumns, cTo,
                                cFrom, rTo, rFrom, withTitles, fields, placed, hooks_.progress);
    });
    return finishInsert(inserted, false);
}

bool TexportForm::exportToNewTable(const std::string& table, int rFrom, int rTo, int cFrom, int cTo)
{
    if (const Expected<void> identifier = checkIdentifier(table, dbType); !identifier) {
        messages_.warning(identifier.reason());
        return false;
    }
    // Compared ignoring case, against the list that connect() has just read.
    for (const std::string& listed : tableList)
        if (text::equalsNoCase(listed, table)) {
            messages_.warning("指定的表在数据库中已经存在，请指定其他名称");
            return false;
        }
    const SqlDialect dialect = connection_.dialect();
    const std::string placed = dialect.tableName(table);
    const std::vector<std::string> record = grid_.lengthRecord();
    // The grid columns for the new table come from the range and the last candidate. Their created
    // names become the insert's fields, in the same order.
    const std::vector<int> columns = createdColumns(lastCreatedCandidate(), cFrom, cTo);
    const std::string create = createTableText(dialect, table, columns, &record);
    std::vector<std::string> fields;
    for (int n : columns)
        fields.push_back(createdColumnName(n));
    const auto createFailed = [&](const std::string& why) {
        messages_.warning("创建表 " + text::gbkToUtf8(placed) + " 失败！有可能数据库处于打开或锁定状态\r\n" + why);
        return false;
    };

    // MySQL and Oracle commit at every CREATE, so there the table is made first and dropped
    // again when its rows fail; elsewhere it is made inside the export's transaction, and a
    // failure leaves no table behind to refuse the next try.
    const bool createFirst = dbType == kMySql || dbType == kOracle;
    if (createFirst) {
        try {
            connection_.exec(create);
        } catch (const DbError& e) {
            return createFailed(e.what());
        }
    }
    // Stays true only when CREATE itself threw inside the transaction, which tells a create
    // failure apart from a row failure.
    bool creating = false;
    const Expected<void> inserted = inTransaction([&](QSqlDatabase& db) {
        if (!createFirst) {
            creating = true;
            connection_.exec(create);
            creating = false;
        }
        insertRowsByFields(grid_, db, counter_, cTo, cFrom, rTo, rFrom, withTitles, fields, placed, hooks_.progress);
    });
    if (!inserted && creating) {
        // createFailed does not go through finishInsert, so the connection and the progress window
        // are closed here.
        closeInsert();
        return createFailed(inserted.reason());
    }
    std::string more;
    if (!inserted && createFirst) {
        try {
            connection_.exec("drop table " + placed);
        } catch (const DbError& e) {
            // A drop failure is added to the failure message; the insert's own error is still
            // reported.
            more = "\r\n新表 " + text::gbkToUtf8(placed) + " 未能删除: " + e.what();
        }
    }
    return finishInsert(inserted, false, more);
}

} // namespace tarvimo::output
