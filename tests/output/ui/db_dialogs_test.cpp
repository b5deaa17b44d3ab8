// The connection dialogs' windows: what "配置数据库连接" shows from the settings file and
// writes back, the connection-string editor for the desktop database file and for ODBC
// (through unixODBC's SQLite driver when it is installed), and the Oracle and MySQL dialogs
// it opens.
#include "output/ui/db_dialogs.h"

#include "../export_support.h"
#include "store/settings.h"
#include "ui_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tarvimo;
using namespace tarvimo::test;
using namespace tarvimo::output::ui;
namespace settings = tarvimo::store::settings;
using Entry = RecordedMessages::Entry;

namespace {

// Every test gets a real SQLite file with one table, so connection tests have something to open,
// with the settings file in the same temporary folder.
class DbDialogsTest : public ::testing::Test {
protected:
    DbDialogsTest()
    {
        SqliteFile db(database);
        QSqlQuery(db.db()).exec(QStringLiteral("create table t (a varchar(10))"));
    }
    // Bundles the two recorders in the order the dialogs take them.
    Services services() { return {&said, &desktop}; }

    TempDir dir{"tarvimo-db-ui"};
    std::string settingsFile = dir.file("DefaultSet.ini");
    std::string database = dir.file("conn.db");
    RecordedMessages said;
    RecordedDesktop desktop;
};

// Collects item texts with surrounding blanks trimmed, so comparisons ignore any padding.
QStringList itemTexts(QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text().trimmed();
    return out;
}

// Clicks the centre of the first item whose trimmed text matches, and fails the test instead of
// clicking when no item does.
void clickItem(QListWidget* list, const QString& text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().trimmed() == text) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
            return;
        }
    ADD_FAILURE() << "no item " << text.toStdString();
}

// Selects all and deletes before typing, so the new text replaces the default instead of being
// appended to it.
void retype(QLineEdit* edit, const char* text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromUtf8(text));
}

// A loopback port nothing listens on.
int closedPort()
{
    // Binding with port zero lets the system pick a free port. Reading it back and then closing
    // the socket leaves a port number with nothing listening on it.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

} // namespace

TEST_F(DbDialogsTest, TheConnectionDialogShowsTheStoredKindAndScriptAndOkWritesTheChoice)
{
    // DbType 1 selects the second combo entry, the SQLite file kind.
    writeSettings(settingsFile, "[DB]\nDbType=1\nDBConnectStr=Data Source=" + database + "\n");
    DbSetDialog d(settingsFile, nullptr, services());
    d.show();
    EXPECT_EQ(d.windowTitle(), q("配置数据库连接"));
    auto* kinds = control<QComboBox>(&d, "ComboBox1");
    QStringList names;
    for (int i = 0; i < kinds->count(); ++i)
        names << kinds->itemText(i);
    EXPECT_EQ(names,
              (QStringList{QStringLiteral("SQL Server (ODBC)"), q("SQLite 数据库文件"), QStringLiteral("DB2 (ODBC)"),
                           QStringLiteral("Oracle"), QStringLiteral("MySQL / MariaDB")}));
    EXPECT_EQ(kinds->currentIndex(), 1);
    auto* script = control<QLineEdit>(&d, "Edit1");
    EXPECT_EQ(captionOf(script), q("连接脚本 ："));
    EXPECT_EQ(script->text(), QString::fromStdString("Data Source=" + database));
    // The script is read-only here; it changes only through the editor behind the "..." button.
    EXPECT_TRUE(script->isReadOnly());
    auto* asDefault = control<QCheckBox>(&d, "CheckBox1");
    EXPECT_EQ(asDefault->text(), q("设置为默认连接"));
    EXPECT_TRUE(asDefault->isChecked());
    EXPECT_EQ(control<QPushButton>(&d, "Button1")->text(), QStringLiteral("..."));
    EXPECT_EQ(control<QPushButton>(&d, "Button2")->text(), q("连接测试"));
    EXPECT_EQ(control<QPushButton>(&d, "BitBtn1")->text(), q("确定"));
    EXPECT_EQ(control<QPushButton>(&d, "BitBtn2")->text(), q("取消"));

    // Down moves the kind from 1 to 2. OK writes that index and keeps the connection string
    // already stored.
    QTest::keyClick(kinds, Qt::Key_Down);
    click(control<QPushButton>(&d, "BitBtn1"));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(settings::readDbKind(settingsFile).dbType, 2);
    EXPECT_EQ(settings::readDbKind(settingsFile).connectStr, "Data Source=" + database);

    // A second dialog reads the stored kind 2. Moving it and then cancelling leaves the file at 2.
    DbSetDialog cancelled(settingsFile, nullptr, services());
    cancelled.show();
    QTest::keyClick(control<QComboBox>(&cancelled, "ComboBox1"), Qt::Key_Down);
    click(control<QPushButton>(&cancelled, "BitBtn2"));
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(settings::readDbKind(settingsFile).dbType, 2);
    EXPECT_TRUE(said.entries.empty());
}

TEST_F(DbDialogsTest, TheDesktopDatabaseFileIsChosenWithAFileDialogAndTheTestConnects)
{
    // No connection string is stored, so the editor starts with no file and its OK button
    // disabled.
    writeSettings(settingsFile, "[DB]\nDbType=1\n");
    DbSetDialog d(settingsFile, nullptr, services());
    d.show();
    // The recorded desktop answers the next file dialog with the database path.
    desktop.answers = {QString::fromStdString(database)};
    OnModal<ConnectionStringDialog> editor([&](ConnectionStringDialog& e) {
        EXPECT_EQ(e.windowTitle(), q("数据链接属性"));
        EXPECT_FALSE(control<QPushButton>(&e, "ok")->isEnabled());
        click(control<QPushButton>(&e, "browse"));
        EXPECT_EQ(control<QLineEdit>(&e, "file")->text(), QString::fromStdString(database));
        click(control<QPushButton>(&e, "ok"));
    });
    // The button opens the editor modally; the handler browses, checks the chosen path and
    // accepts.
    click(control<QPushButton>(&d, "Button1"));
    ASSERT_TRUE(editor.seen);
    // A save dialog, so a new file can be named; it is made at the first connection.
    EXPECT_EQ(desktop.asked, QStringList{q("save|SQLite 数据库 (*.db *.db3 *.sqlite *.sqlite3 *.mdb);;所有文件 (*)")});
    const std::string expected = "Data Source=" + database;
    EXPECT_EQ(control<QLineEdit>(&d, "Edit1")->text(), QString::fromStdString(expected));
    EXPECT_TRUE(d.isVisible());

    // The connection test opens the chosen file and reports success as information.
    click(control<QPushButton>(&d, "Button2"));
    EXPECT_EQ(said.entries, (std::vector<Entry>{{Entry::Information, "测试连接成功！"}}));

    // Cancelling the editor keeps the script.
    OnModal<ConnectionStringDialog> cancelled(
        [](ConnectionStringDialog& e) { click(control<QPushButton>(&e, "cancel")); });
    click(control<QPushButton>(&d, "Button1"));
    ASSERT_TRUE(cancelled.seen);
    EXPECT_EQ(control<QLineEdit>(&d, "Edit1")->text(), QString::fromStdString(expected));
    // OK then stores the script the editor built.
    click(control<QPushButton>(&d, "BitBtn1"));
    EXPECT_EQ(settings::readDbKind(settingsFile).connectStr, expected);
}

TEST_F(DbDialogsTest, TheOdbcEditorListsSourcesAndDriversAndBuildsTheString)
{
    // The argument gives drivers first and sources second, but the list shows sources first, each
    // group under a heading that cannot be selected.
    ConnectionStringDialog e(output::kSqlServer, {{"SQLite3", "FreeTDS"}, {"books"}}, nullptr, services());
    e.show();
    auto* sources = control<QListWidget>(&e, "sources");
    EXPECT_EQ(itemTexts(sources), (QStringList{q("ODBC 数据源"), QStringLiteral("books"), q("ODBC 驱动程序"),
                                               QStringLiteral("SQLite3"), QStringLiteral("FreeTDS")}));
    EXPECT_FALSE(sources->item(0)->flags().testFlag(Qt::ItemIsSelectable));
    EXPECT_FALSE(sources->item(2)->flags().testFlag(Qt::ItemIsSelectable));
    // OK stays disabled until a source or a driver is picked.
    EXPECT_FALSE(control<QPushButton>(&e, "ok")->isEnabled());
    EXPECT_EQ(control<QLineEdit>(&e, "password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(captionOf(control<QLineEdit>(&e, "database")), q("数据库："));

    clickItem(sources, QStringLiteral("SQLite3"));
    // Picking a driver starts the string with DRIVER in braces. Typed fields then append DATABASE,
    // UID and PWD, in that order.
    EXPECT_EQ(e.connectionString(), "DRIVER={SQLite3};");
    QTest::keyClicks(control<QLineEdit>(&e, "database"), QStringLiteral("/data/a.db"));
    QTest::keyClicks(control<QLineEdit>(&e, "user"), QStringLiteral("sa"));
    QTest::keyClicks(control<QLineEdit>(&e, "password"), QStringLiteral("p;w"));
    // A password holding a semicolon is wrapped in braces, so it cannot split the string.
    EXPECT_EQ(e.connectionString(), "DRIVER={SQLite3};DATABASE=/data/a.db;UID=sa;PWD={p;w};");
    EXPECT_EQ(control<QLineEdit>(&e, "connectionString")->text(),
              q("DRIVER={SQLite3};DATABASE=/data/a.db;UID=sa;PWD={p;w};"));
    // Picking a named source swaps the DRIVER part for DSN and keeps the typed fields.
    clickItem(sources, QStringLiteral("books"));
    EXPECT_EQ(e.connectionString(), "DSN=books;DATABASE=/data/a.db;UID=sa;PWD={p;w};");
    EXPECT_TRUE(control<QPushButton>(&e, "ok")->isEnabled());

    // With no sources and no drivers, the list holds a single placeholder line.
    ConnectionStringDialog none(output::kDb2, {}, nullptr, services());
    EXPECT_EQ(itemTexts(control<QListWidget>(&none, "sources")), QStringList{q("（没有找到 ODBC 数据源或驱动程序）")});
    // With drivers only, the sources heading is still shown, followed by a placeholder that cannot
    // be selected.
    ConnectionStringDialog driversOnly(output::kSqlServer, {{"SQLite3"}, {}}, nullptr, services());
    auto* listed = control<QListWidget>(&driversOnly, "sources");
    EXPECT_EQ(itemTexts(listed),
              (QStringList{q("ODBC 数据源"), q("（无）"), q("ODBC 驱动程序"), QStringLiteral("SQLite3")}));
    EXPECT_FALSE(listed->item(1)->flags().testFlag(Qt::ItemIsSelectable));
}

TEST_F(DbDialogsTest, AnOdbcStringMadeInTheEditorConnectsThroughTheSqliteDriver)
{
    // The test depends on the drivers unixODBC reports, and skips when no SQLite3 driver is
    // registered.
    const auto drivers = output::listOdbcSources().drivers;
    if (std::find(drivers.begin(), drivers.end(), "SQLite3") == drivers.end())
        GTEST_SKIP() << "unixODBC has no SQLite3 driver here";
    // DbType 0 is the ODBC kind, so the "..." button opens the string editor.
    writeSettings(settingsFile, "[DB]\nDbType=0\n");
    DbSetDialog d(settingsFile, nullptr, services());
    d.show();
    OnModal<ConnectionStringDialog> editor([&](ConnectionStringDialog& e) {
        clickItem(control<QListWidget>(&e, "sources"), QStringLiteral("SQLite3"));
        QTest::keyClicks(control<QLineEdit>(&e, "database"), QString::fromStdString(database));
        click(control<QPushButton>(&e, "ok"));
    });
    click(control<QPushButton>(&d, "Button1"));
    ASSERT_TRUE(editor.seen);
    EXPECT_EQ(control<QLineEdit>(&d, "Edit1")->text(),
              QString::fromStdString("DRIVER={SQLite3};DATABASE=" + database + ";"));
    // The test connects through the driver to the fixture's SQLite file, using the string built in
    // the editor.
    click(control<QPushButton>(&d, "Button2"));
    EXPECT_EQ(said.entries, (std::vector<Entry>{{Entry::Information, "测试连接成功！"}}));
}

TEST_F(DbDialogsTest, OracleSavedFromTheConnectionDialogClosesBoth)
{
    // DbType 3 makes the "..." button open the Oracle dialog instead of the string editor.
    writeSettings(settingsFile, "[DB]\nDbType=3\n");
    DbSetDialog d(settingsFile, nullptr, services());
    d.show();
    OnModal<OracleDialog> oracle([](OracleDialog& o) {
        EXPECT_EQ(o.windowTitle(), q("设置数据库"));
        bool heading = false;
        for (QLabel* l : o.findChildren<QLabel*>())
            heading |= l->text() == q("数据库连接设置");
        EXPECT_TRUE(heading);
        auto* server = control<QLineEdit>(&o, "Edit1");
        auto* user = control<QLineEdit>(&o, "Edit2");
        auto* password = control<QLineEdit>(&o, "Edit3");
        EXPECT_EQ(captionOf(server), q("服务名:"));
        EXPECT_EQ(captionOf(user), q("用户名:"));
        EXPECT_EQ(captionOf(password), q("密码:"));
        // With no Oracle section stored, the fields start at server and system.
        EXPECT_EQ(server->text(), QStringLiteral("server"));
        EXPECT_EQ(user->text(), QStringLiteral("system"));
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_EQ(control<QPushButton>(&o, "Button1")->text(), q("测试连接..."));
        EXPECT_EQ(control<QPushButton>(&o, "Button3")->text(), q("关闭"));
        retype(server, "orcl");
        retype(user, "scott");
        retype(password, "tiger");
        // Saving through the Oracle dialog accepts it, which also accepts and hides the connection
        // dialog.
        click(control<QPushButton>(&o, "Button2"));
        EXPECT_EQ(o.result(), QDialog::Accepted);
    });
    click(control<QPushButton>(&d, "Button1"));
    ASSERT_TRUE(oracle.seen);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(settings::readDbKind(settingsFile).dbType, 3);
    const auto stored = settings::readOracleSettings(settingsFile);
    // The three typed values are stored exactly as entered.
    EXPECT_EQ(stored.serverName + "|" + stored.userName + "|" + stored.password, "orcl|scott|tiger");
    EXPECT_TRUE(said.entries.empty());
}

TEST_F(DbDialogsTest, TheMySqlDialogTestsAgainstTheTypedServerAndCloseSavesNothing)
{
    writeSettings(settingsFile, "[DB]\nDbType=4\n");
    DbSetDialog d(settingsFile, nullptr, services());
    d.show();
    // The closed port makes the connection attempt fail without a real server being involved.
    const std::string port = std::to_string(closedPort());
    OnModal<MySqlDialog> mysql([&](MySqlDialog& m) {
        EXPECT_EQ(m.windowTitle(), q("设置数据库"));
        QStringList captions, values;
        for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5"}) {
            captions << captionOf(control<QLineEdit>(&m, name));
            values << control<QLineEdit>(&m, name)->text();
        }
        EXPECT_EQ(captions, (QStringList{q("服务器:"), q("用户名:"), q("密码:"), q("数据库:"), q("端口:")}));
        EXPECT_EQ(values, (QStringList{QStringLiteral("localHost"), QStringLiteral("root"), QStringLiteral(""),
                                       QStringLiteral("mysql"), QStringLiteral("3306")}));
        EXPECT_EQ(control<QLineEdit>(&m, "Edit3")->echoMode(), QLineEdit::Password);
        retype(control<QLineEdit>(&m, "Edit1"), "127.0.0.1");
        retype(control<QLineEdit>(&m, "Edit5"), port.c_str());
        // The test button tries the typed server and port; the close button then rejects the
        // dialog.
        click(control<QPushButton>(&m, "Button1"));
        click(control<QPushButton>(&m, "Button3"));
        EXPECT_EQ(m.result(), QDialog::Rejected);
    });
    click(control<QPushButton>(&d, "Button1"));
    ASSERT_TRUE(mysql.seen);
    // The failed test gives a single warning, and the connection dialog stays open.
    EXPECT_EQ(said.entries, (std::vector<Entry>{{Entry::Warning, "连接测试失败"}}));
    EXPECT_TRUE(d.isVisible());
    // Closing saved nothing: the stored server still reads localHost, not the typed address.
    EXPECT_EQ(settings::readMySqlSettings(settingsFile).serverName, "localHost");
}

TEST_F(DbDialogsTest, TheMySqlDialogSavesWhatWasTyped)
{
    // No settings file is written first. Saving stores the MySQL values and also sets the kind to
    // 4.
    MySqlDialog m(settingsFile, nullptr, services());
    m.show();
    retype(control<QLineEdit>(&m, "Edit1"), "127.0.0.1");
    retype(control<QLineEdit>(&m, "Edit4"), "crm");
    retype(control<QLineEdit>(&m, "Edit5"), "3307");
    click(control<QPushButton>(&m, "Button2"));
    EXPECT_EQ(m.result(), QDialog::Accepted);
    const auto stored = settings::readMySqlSettings(settingsFile);
    EXPECT_EQ(stored.serverName + "|" + stored.database + "|" + stored.port, "127.0.0.1|crm|3307");
    EXPECT_EQ(settings::readDbKind(settingsFile).dbType, 4);
}
