// DefaultSet.ini readers and writers against real files in a temporary folder.
#include "store/settings.h"

#include "base/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

namespace settings = tarvimo::store::settings;
using tarvimo::test::readFile;
using tarvimo::test::TempDir;
using tarvimo::test::writeFile;

// Each test gets its own temporary folder, and path names a DefaultSet.ini in it that no test has
// written yet; dir is declared before path because path is initialised from it.
class Settings : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("DefaultSet.ini");
};

// No file exists at path, so every value read here is the reader's built-in default.
TEST_F(Settings, WithoutAFileEveryReaderUsesItsOwnDefault)
{
    const auto f = settings::readFetcherSettings(path);
    EXPECT_EQ(f.timeoutMs, 60000);
    EXPECT_EQ(f.tryCount, 3);
    EXPECT_FALSE(f.http10);
    EXPECT_FALSE(f.proxy.use);
    const auto e = settings::readEmailLookupSettings(path);
    EXPECT_TRUE(e.getEmail && e.emailFromName);
    EXPECT_EQ(settings::readTaskMasterThreadCount(path), 1);
    EXPECT_EQ(settings::readDbKind(path).dbType, 0);
    const auto o = settings::readOracleSettings(path);
    // The Oracle server, user and password are joined with bars so one comparison checks all three
    // defaults at once.
    EXPECT_EQ(o.serverName + "|" + o.userName + "|" + o.password, "server|system|kelvora");
    const auto m = settings::readMySqlSettings(path);
    EXPECT_EQ(m.serverName + "|" + m.userName + "|" + m.password + "|" + m.database + "|" + m.port,
              "localHost|root||mysql|3306");
    EXPECT_FALSE(tarvimo::files::exists(path)); // reading never creates the file
}

TEST_F(Settings, FetcherReadsHandWrittenValuesWhateverTheirLetterCase)
{
    // Section and key names are in mixed case and lines end in CR LF, yet each is found; TimeOut=7
    // comes back as 7000, so the reader turns seconds into milliseconds, and TYPE=1 sets http10.
    writeFile(path, "[URLTYPE]\r\nTimeOut=7\r\ntrycount=5\r\n[Proxy]\r\nuseproxy=1\r\nSERVERNAME=127.0.0.1\r\n"
                    "Port=3128\r\nUserName=bob\r\nPassword=s3cret\r\nTYPE=1\r\n");
    auto f = settings::readFetcherSettings(path);
    EXPECT_EQ(f.timeoutMs, 7000);
    EXPECT_EQ(f.tryCount, 5);
    EXPECT_TRUE(f.http10);
    EXPECT_TRUE(f.proxy.use && f.proxy.basicAuth);
    EXPECT_EQ(f.proxy.host + ":" + std::to_string(f.proxy.port), "127.0.0.1:3128");
    EXPECT_EQ(f.proxy.user + "/" + f.proxy.password, "bob/s3cret");

    // No user name, or blanks only: a proxy without authentication.
    for (const char* user : {"", "username=\r\n", "username=  \t\r\n"}) {
        // The three cases are a missing username line, an empty value, and blanks with a tab;
        // password=x is present each time, yet user and password both read back empty.
        writeFile(path, std::string("[proxy]\r\nUseProxy=1\r\nservername=h\r\n") + user + "password=x\r\n");
        f = settings::readFetcherSettings(path);
        EXPECT_TRUE(f.proxy.use) << user;
        EXPECT_FALSE(f.proxy.basicAuth) << user;
        EXPECT_EQ(f.proxy.user + f.proxy.password, "") << user;
    }
}

TEST_F(Settings, ValuesThatAreNoNumbersReadAsTheReadersDefault)
{
    // Every number here is a word, has trailing letters or is empty, so each falls back to its
    // default; only UseProxy=-1 parses, and port=80a gives 8080.
    writeFile(path, "[urltype]\r\ntimeout=ten\r\nthreadCount=many\r\ntryCount=3x\r\n"
                    "[proxy]\r\nUseProxy=-1\r\nservername=h\r\nport=80a\r\ntype=high\r\n"
                    "[default]\r\nmaxTaskCount=\r\nhinthindPause=0x\r\n");
    const auto f = settings::readFetcherSettings(path);
    EXPECT_EQ(f.timeoutMs, 60000);
    EXPECT_EQ(f.tryCount, 3);
    EXPECT_FALSE(f.http10);
    EXPECT_TRUE(f.proxy.use); // any non-zero number is true
    EXPECT_EQ(f.proxy.port, 8080);
    EXPECT_EQ(settings::readTaskMasterThreadCount(path), 1);
}

TEST_F(Settings, DatabaseDialogsWriteDBTypeThatReadersFindAsDbType)
{
    // Writing to a missing file creates it with one [DB] section, the keys spelt DBType and
    // DBConnectStr.
    settings::writeDbKind(path, {2, "DSN=x;UID=u"});
    EXPECT_EQ(readFile(path), "[DB]\r\nDBType=2\r\nDBConnectStr=DSN=x;UID=u\r\n");
    EXPECT_EQ(settings::readDbKind(path).dbType, 2);
    EXPECT_EQ(settings::readDbKind(path).connectStr, "DSN=x;UID=u");

    // A Chinese password is stored as GBK ("日志" is C8 D5 D6 BE); MySQL readers of the
    // same file see the shared keys and their own defaults for the rest.
    settings::writeOracleSettings(path, {"orcl", "scott", "\xC8\xD5\xD6\xBE"});
    // The Oracle writer sets DBType to 3 and adds its three keys in lower case to the same [DB]
    // section, leaving DBConnectStr in place.
    EXPECT_EQ(readFile(path), "[DB]\r\nDBType=3\r\nDBConnectStr=DSN=x;UID=u\r\nservername=orcl\r\n"
                              "username=scott\r\npassword=\xC8\xD5\xD6\xBE\r\n");
    EXPECT_EQ(settings::readDbKind(path).dbType, 3);
    const auto m = settings::readMySqlSettings(path);
    EXPECT_EQ(m.serverName + "|" + m.database + "|" + m.port, "orcl|mysql|3306");

    // The MySQL writer sets DBType to 4 and overwrites the shared server, user and password keys,
    // so the empty password replaces the Oracle one.
    settings::writeMySqlSettings(path, {"127.0.0.1", "root", "", "crm", "3307"});
    EXPECT_EQ(settings::readDbKind(path).dbType, 4);
    EXPECT_EQ(settings::readOracleSettings(path).password, ""); // stored empty, not the default
    EXPECT_EQ(settings::readMySqlSettings(path).database, "crm");
}

TEST_F(Settings, WindowStyleAndSystemProxyWriters)
{
    // Later writes overwrite these keys, so the final file holds only the style 0 values and the
    // proxy turned off.
    settings::writeFormStyle(path, 2, "ignored.Skn");
    settings::writeSystemProxy(path, true, "127.0.0.1", "3128");
    EXPECT_EQ(settings::readFetcherSettings(path).proxy.port, 3128);
    settings::writeFormStyle(path, 0, "C:\\skins\\blue.Skn");
    // Turning the system proxy off writes UseProxy=0 but leaves the server and port written
    // earlier.
    settings::writeSystemProxy(path, false);
    // A blank line separates [userSet] from the [proxy] section that was added after it.
    EXPECT_EQ(readFile(path), "[userSet]\r\nformStyle=0\r\nformStyleFile=C:\\skins\\blue.Skn\r\n\r\n"
                              "[proxy]\r\nUseProxy=0\r\nservername=127.0.0.1\r\nport=3128\r\n");
    EXPECT_FALSE(settings::readFetcherSettings(path).proxy.use);
}

TEST_F(Settings, WriteFailureIsReportedNotSwallowed)
{
    // Because a regular file named plain exists, plain/DefaultSet.ini cannot be created, and the
    // writer must throw FileError.
    writeFile(dir.file("plain"), "x"); // the parent of the settings file is a regular file
    EXPECT_THROW(settings::writeDbKind(dir.file("plain/DefaultSet.ini"), {0, ""}), tarvimo::files::FileError);
}
