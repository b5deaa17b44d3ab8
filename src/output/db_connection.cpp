/*
 * Opens and works one named Qt SQL connection per DbConnection object, choosing the driver by kind
 * and converting GBK text to the database's text. open() registers the name, checks the driver,
 * connects and, for SQLite, runs a first statement; any failure removes the name again and throws
 * DbError, so a failed open leaves nothing registered. kind_ is set only after success and reset
 * by close(), and isOpen() needs both it and the driver's open state. tables(), fields(), exec()
 * and inTransaction() all look the connection up by that name.
 */
#include "output/db_connection.h"

#include "base/text.h"
#include "run/qt_text.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <atomic>

namespace tarvimo::output {

namespace {

// Milliseconds a SQLite writer waits for another's lock before the statement fails.
constexpr int kSqliteBusyMs = 2000;
// Used when the configured MySQL port is empty, unreadable or out of range.
constexpr int kMySqlPort = 3306;

} // namespace

DbTarget DbTarget::fromSettings(const std::string& settingsPath)
{
    namespace s = store::settings;
    const s::DbKindSettings kind = s::readDbKind(settingsPath);
    DbTarget t;
    t.kind = kind.dbType;
    t.connectionString = kind.connectStr;
    t.oracle = s::readOracleSettings(settingsPath);
    t.mysql = s::readMySqlSettings(settingsPath);
    return t;
}

std::string dataSourceFile(std::string_view connectionString)
{
    const std::string_view key = "data source=";
    // The key is found in any letter case.
    const std::size_t at = text::findNoCase(connectionString, key);
    if (at == std::string_view::npos)
        return connectionString.find('=') == std::string_view::npos ? text::trim(connectionString) : std::string();
    std::string_view rest = connectionString.substr(at + key.size());
    rest = rest.substr(0, rest.find(';'));
    std::string file = text::trim(rest);
    // For example, Data Source= "C:\a.db" ;Mode=1 trims to a quoted value, and the quotes are
    // stripped to C:\a.db.
    if (file.size() >= 2 && (file.front() == '"' || file.front() == '\'') && file.back() == file.front())
        file = file.substr(1, file.size() - 2);
    return file;
}

std::string accessConnectionString(std::string_view file) { return "Data Source=" + std::string(file); }

QString sqlValue(std::string_view gbk)
{
    // A default QString is null, which Qt SQL binds as NULL; the literal is an empty but non-null
    // string.
    if (gbk.empty())
        return QStringLiteral("");
    return fromGbk(gbk);
}

std::string driverError(const QSqlDatabase& db)
{
    const QSqlError e = db.lastError();
    std::string s = e.text().toStdString();
    return s.empty() ? std::string("unknown database error") : s;
}

DbConnection::DbConnection()
{
    // Qt keeps connections in a global registry by name, so each object gets its own number to
    // avoid sharing a connection.
    static std::atomic<int> serial{0};
    name_ = QStringLiteral("tarvimo-db-%1").arg(++serial);
}

DbConnection::~DbConnection() { close(); }

void DbConnection::open(const DbTarget& target)
{
    // Closing first frees name_ before addDatabase registers it again.
    close();
    QSqlDatabase db;
    switch (target.kind) {
    case kSqlServer:
    case kDb2:
        db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
        db.setDatabaseName(fromGbk(target.connectionString));
        break;
    case kAccess: {
        const std::string file = dataSourceFile(target.connectionString);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        if (file.empty()) {
            // The handle is let go before removeDatabase, because Qt warns about removing a
            // connection that is still in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
            throw DbError("the connection string names no database file (Data Source=...)");
        }
        db.setDatabaseName(fromGbk(file));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyMs));
        break;
    }
    case kOracle:
        db = QSqlDatabase::addDatabase(QStringLiteral("QOCI"), name_);
        db.setDatabaseName(fromGbk(target.oracle.serverName));
        db.setUserName(fromGbk(target.oracle.userName));
        db.setPassword(fromGbk(target.oracle.password));
        break;
    case kMySql: {
        db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name_);
        db.setHostName(fromGbk(target.mysql.serverName));
        db.setUserName(fromGbk(target.mysql.userName));
        db.setPassword(fromGbk(target.mysql.password));
        db.setDatabaseName(fromGbk(target.mysql.database));
        int port = kMySqlPort;
        // For example, "abc", "0" or "70000" all fall back to 3306.
        if (!text::parseInt32(text::trim(target.mysql.port), port, false) || port <= 0 || port > 65535)
            port = kMySqlPort;
        db.setPort(port);
        db.setConnectOptions(
            QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10;MYSQL_OPT_READ_TIMEOUT=60;MYSQL_OPT_WRITE_TIMEOUT=60"));
        break;
    }
    default:
        throw DbError("unknown database kind " + std::to_string(target.kind));
    }
    // addDatabase gives an invalid handle when the driver plugin cannot be loaded.
    if (!db.isValid()) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw DbError("the database driver for this kind is not installed");
    }
    std::string why;
    if (!db.open()) {
        why = driverError(db);
    } else if (target.kind == kAccess) {
        // SQLite opens any file lazily: a file that is no database, or one another program
        // holds locked, shows only at the first statement, so that is run now.
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("select count(*) from sqlite_master")))
            why = probe.lastError().text().isEmpty() ? std::string("unknown database error")
                                                     : probe.lastError().text().toStdString();
    }
    if (!why.empty()) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw DbError(why);
    }
    // Only reached on success, so a failed open leaves kind_ at kNotConnected from close().
    kind_ = target.kind;
    target_ = target;
}

// A connection the server dropped reads as closed even though kind_ is still set.
bool DbConnection::isOpen() const { return kind_ != kNotConnected && QSqlDatabase::database(name_, false).isOpen(); }

void DbConnection::close()
{
    if (!QSqlDatabase::contains(name_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(name_);
    kind_ = kNotConnected;
}

QSqlDatabase DbConnection::database() const { return QSqlDatabase::database(name_, false); }

std::vector<std::string> DbConnection::tables() const
{
    std::vector<std::string> out;
    for (const QString& t : database().tables(QSql::Tables))
        out.push_back(toGbk(t));
    return out;
}

std::vector<std::string> DbConnection::fields(const std::string& table) const
{
    // The lookup uses the upper-case name for Oracle; the error below still reports the name as
    // given.
    const std::string name = kind_ == kOracle ? text::toUpper(table) : table;
    const QSqlRecord record = database().record(fromGbk(name));
    std::vector<std::string> out;
    for (int i = 0; i < record.count(); ++i)
        out.push_back(toGbk(record.fieldName(i)));
    if (out.empty())
        throw DbError("table " + text::gbkToUtf8(table) + " has no fields or does not exist");
    return out;
}

void DbConnection::exec(const std::string& sql)
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    // The statement text is sent as UTF-8.
    if (!query.exec(fromGbk(sql)))
        throw DbError(query.lastError().text().toStdString());
}

void DbConnection::inTransaction(const std::function<void(QSqlDatabase&)>& work)
{
    QSqlDatabase db = database();
    // A closed connection throws here and goes through the same rollback path as a failed 'work'.
    try {
        if (!isOpen())
            throw DbError("not connected");
        db.transaction();
        work(db);
        // A failed commit is turned into DbError so that it is also rolled back.
        if (!db.commit())
            throw DbError(driverError(db));
    } catch (const DbError&) {
        db.rollback();
        throw;
    }
}

} // namespace tarvimo::output
