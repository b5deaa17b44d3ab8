/*
 * Browses the configured database: refresh() reads the settings, reconnects and fills the public
 * table list, and openTable() loads one table into the model. The model's query depends on the
 * connection, so the model is cleared each time before the connection changes or closes.
 */
#include "output/data_query.h"

#include "base/text.h"

#include <QSqlQuery>

namespace tarvimo::output {

TDBdataQuery::TDBdataQuery(std::string settingsPath, UserMessages& messages)
    : settingsPath_(std::move(settingsPath)), messages_(messages)
{
}

TDBdataQuery::~TDBdataQuery()
{
    // The model's query must go before its connection.
    model_.clear();
}

void TDBdataQuery::refresh()
{
    const DbTarget target = DbTarget::fromSettings(settingsPath_);
    // Kinds below kOracle connect by connection string alone; Oracle and MySQL use their own
    // settings.
    if (target.kind < kOracle && target.connectionString.empty()) {
        messages_.warning("没有配置数据库连接！");
        return;
    }
    try {
        // Cleared before open(), which closes the old connection the model still reads.
        model_.clear();
        connection_.open(target);
        tables = connection_.tables();
    } catch (const DbError& e) {
        tables.clear();
        messages_.warning(std::string("连接失败！\r\n") + e.what());
    }
}

void TDBdataQuery::openTable(const std::string& table)
{
    model_.clear();
    if (!connection_.isOpen() || !checkSafeName(table))
        return;
    QSqlQuery query(connection_.database());
    if (!query.exec(sqlValue("select * from " + connection_.dialect().tableName(table))))
        return;
    model_.setQuery(std::move(query));
    // Every row is pulled in now, not as the view scrolls.
    while (model_.canFetchMore())
        model_.fetchMore();
}

} // namespace tarvimo::output
