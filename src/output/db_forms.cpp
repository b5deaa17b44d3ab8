/*
 * Keeps the state of three database dialogs and acts on their buttons. TDBsetForm holds the stored
 * kind and connection string, edits the string itself for kinds below kOracle, and sends higher
 * kinds to the Oracle or MySQL dialog through the view's hooks. The two connect forms are their
 * own stored settings, read at construction and written back by save(). Connection tests report
 * through UserMessages and log the driver's text. Settings writes that fail with FileError are
 * warned about and logged instead of thrown.
 */
#include "output/db_forms.h"

#include "base/files.h"
#include "base/messages.h"

namespace tarvimo::output {

namespace settings = store::settings;

TDBsetForm::TDBsetForm(std::string settingsPath, UserMessages& messages, Hooks hooks)
    : settingsPath_(std::move(settingsPath)), messages_(messages), hooks_(std::move(hooks))
{
    const settings::DbKindSettings s = settings::readDbKind(settingsPath_);
    kind = s.dbType;
    connectionString = s.connectStr;
}

bool TDBsetForm::browse()
{
    // Closing the held connection first makes the next test() open with the edited string instead
    // of reusing the old connection.
    if (kind < kOracle) {
        connection_.close();
        if (hooks_.editConnectionString)
            if (auto edited = hooks_.editConnectionString(kind))
                connectionString = *edited;
        // False keeps this dialog open whether or not the string was edited.
        return false;
    }
    // Any kind above kOracle goes to the MySQL dialog.
    const auto& open = kind == kOracle ? hooks_.openOracle : hooks_.openMySql;
    return open && open();
}

bool TDBsetForm::test()
{
    if (kind >= kOracle)
        return browse();
    try {
        // A connection left open by an earlier successful test is reused; browse() closes it for
        // kinds below kOracle.
        if (!connection_.isOpen()) {
            DbTarget target;
            target.kind = kind;
            target.connectionString = connectionString;
            connection_.open(target);
        }
        messages_.information("测试连接成功！");
    } catch (const DbError& e) {
        messages_.warning("连接失败！"); // the dialog's fixed words; the log keeps the driver's
        logLine(std::string("connection test: ") + e.what());
    }
    return false;
}

void TDBsetForm::ok()
{
    try {
        settings::writeDbKind(settingsPath_, {kind, connectionString});
    } catch (const files::FileError& e) {
        messages_.warning("保存失败！");
        logLine(e.what());
    }
}

namespace {

// Opens a throw-away connection and reports the result in the dialogs' words.
void testConnection(const DbTarget& target, UserMessages& messages)
{
    DbConnection connection;
    try {
        connection.open(target);
        messages.information("测试连接成功");
    } catch (const DbError& e) {
        messages.warning("连接测试失败");
        logLine(std::string("connection test: ") + e.what());
    }
}

// A settings write that fails is said, never passed over as saved.
template <typename Write>
bool saved(Write write, UserMessages& messages)
{
    try {
        write();
        return true;
    } catch (const files::FileError& e) {
        messages.warning("保存失败！");
        logLine(e.what());
        return false;
    }
}

} // namespace

// Base classes are initialised before members, so settingsPath is read for the base before it is
// moved into settingsPath_.
TDBconnectFormOracle::TDBconnectFormOracle(std::string settingsPath, UserMessages& messages)
    : OracleSettings(settings::readOracleSettings(settingsPath)), settingsPath_(std::move(settingsPath)),
      messages_(messages)
{
}

bool TDBconnectFormOracle::save()
{
    return saved([&] { settings::writeOracleSettings(settingsPath_, *this); }, messages_);
}

void TDBconnectFormOracle::test()
{
    DbTarget target;
    target.kind = kOracle;
    // The form is its OracleSettings base, copied whole into the target.
    target.oracle = *this;
    testConnection(target, messages_);
}

TDBconnectForm::TDBconnectForm(std::string settingsPath, UserMessages& messages)
    : MySqlSettings(settings::readMySqlSettings(settingsPath)), settingsPath_(std::move(settingsPath)),
      messages_(messages)
{
}

bool TDBconnectForm::save()
{
    return saved([&] { settings::writeMySqlSettings(settingsPath_, *this); }, messages_);
}

void TDBconnectForm::test()
{
    DbTarget target;
    target.kind = kMySql;
    target.mysql = *this;
    testConnection(target, messages_);
}

} // namespace tarvimo::output
