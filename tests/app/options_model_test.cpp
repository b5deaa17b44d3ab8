// The options dialog's logic on real settings files in a temporary folder.
#include "app/options_model.h"

#include "base/files.h"
#include "base/home.h"
#include "store/settings.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using tarvimo::RecordedMessages;
using tarvimo::app::ToptionsForm;
using tarvimo::test::readFile;
using tarvimo::test::TempDir;
using tarvimo::test::writeFile;
using Msg = RecordedMessages::Entry;

namespace {

// Each test gets a fresh temporary folder. `path` is not created until something writes it, and
// `messages` records every box instead of showing it.
class OptionsForm : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("DefaultSet.ini");
    RecordedMessages messages;
};

// The file a save writes when nothing was stored and nothing was changed.
std::string savedDefaults(const std::string& folder)
{
    // Byte-exact file: sections in the order default, urlType, other, proxy, CRLF endings, a blank
    // line between sections and none after the last. The password is sixteen zeros. `logFile` is
    // the only value that depends on the folder.
    return "[default]\r\nmaxTaskCount=3\r\npassProtect=0\r\npassword=0000000000000000\r\n"
           "hinthindPause=20\r\ngetEmail=1\r\nemailFromName=1\r\nautoall=1\r\n\r\n"
           "[urlType]\r\nsearchDep=1\r\ntimeout=10\r\nthreadCount=3\r\ntryCount=3\r\n\r\n"
           "[other]\r\nminHide=0\r\nbringtotop=0\r\nquitSaveLog=1\r\nlogFile=" +
           folder +
           "/log.txt\r\n"
           "XbMailDepth=1\r\nXBMailOne=1\r\nuseMusic=1\r\nmusicIndex=0\r\nmusicFile=\r\n\r\n"
           "[proxy]\r\nUseProxy=0\r\nservername=\r\nport=\r\nusername=\r\npassword=\r\n";
}

} // namespace

TEST_F(OptionsForm, WithoutAFileShowsTheDialogDefaults)
{
    // The log file sits in the Tarvimo home, the folder of DefaultSet.ini.
    ToptionsForm form(tarvimo::home::settingsPath(dir.path()), messages);
    // The log file default is derived from the folder of the given settings path.
    EXPECT_EQ(form.other.logFile, dir.path() + "/log.txt");
    const auto& f = form.fetching;
    // These are the defaults used with no file: timeout 10, threads 3, tries 3, search depth 1 and
    // maximum tasks 3, matching `savedDefaults`.
    EXPECT_EQ(std::vector<int>({f.timeout, f.threadCount, f.tryCount, f.searchDep, form.general.maxTaskCount}),
              std::vector<int>({10, 3, 3, 1, 3}));
    EXPECT_EQ(form.other.mailDepth, "1");
    EXPECT_FALSE(form.proxyBoxesEnabled());
    // Building the form only reads; no file appears until a save.
    EXPECT_FALSE(tarvimo::files::exists(form.settingsPath()));
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(OptionsForm, SavingWritesEveryKeyInOrderAsGbkWithCrLfForTheOwnerOnly)
{
    // With umask 022 a new file would get mode 0644. Getting 0600 below shows the save sets the
    // owner-only mode itself. The umask is restored so later tests are not affected.
    const mode_t old = ::umask(022);
    ToptionsForm form(path, messages);
    ASSERT_TRUE(form.save());
    ::umask(old);
    EXPECT_EQ(readFile(path), savedDefaults(dir.path()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 07777 drops the file-type bits from `st_mode`.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Saving again with Chinese text changes only the values, in GBK; a new dialog shows
    // them as they were typed.
    form.other.logFile = "D:\\日志\\log.txt";
    form.sound.musicIndex = 4;
    form.sound.musicFile = "选项.wav";
    ASSERT_TRUE(form.save());
    std::string expected = savedDefaults(dir.path());
    // The replacement starts just after "logFile=" (8 characters) and covers the folder plus
    // "/log.txt", 8 more. For a folder "/tmp/a" that is 6 + 8 = 14 characters.
    expected.replace(expected.find("logFile=") + 8, dir.path().size() + 8, "D:\\\xC8\xD5\xD6\xBE\\log.txt");
    // "musicIndex=0" is 12 characters long.
    expected.replace(expected.find("musicIndex=0"), 12, "musicIndex=4");
    // "musicFile=" is 10 characters and had an empty value, so the GBK name simply follows it.
    expected.replace(expected.find("musicFile="), 10, "musicFile=\xD1\xA1\xCF\xEE.wav");
    EXPECT_EQ(readFile(path), expected);
    ToptionsForm again(path, messages);
    // A new form reads the GBK values back and shows them in UTF-8, exactly as typed.
    EXPECT_EQ(again.other.logFile + "|" + again.sound.musicFile, "D:\\日志\\log.txt|选项.wav");
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(OptionsForm, FillsEveryControlFromTheFileAndClampsSpinBoxes)
{
    // The section is spelled "[urltype]" here but "[urlType]" in a saved file, and it is still
    // read.
    writeFile(path, "[default]\r\nmaxTaskCount=9\r\npassProtect=1\r\npassword=ABCDEF\r\nhinthindPause=99\r\n"
                    "getEmail=0\r\nemailFromName=0\r\nautoall=0\r\n"
                    "[urltype]\r\nsearchDep=4\r\ntimeout=500\r\nthreadCount=0\r\ntryCount=7\r\n"
                    "[other]\r\nminHide=1\r\nbringtotop=1\r\nquitSaveLog=0\r\nlogFile=/var/log/t.log\r\n"
                    "XbMailDepth=7\r\nXBMailOne=0\r\nuseMusic=0\r\nmusicIndex=9\r\nmusicFile=a.wav\r\n");
    ToptionsForm form(path, messages);
    const auto& g = form.general;
    const auto& f = form.fetching;
    const auto& o = form.other;
    // Read values come out as follows: max tasks 9 becomes 3, pause 99 becomes 60, depth 4 becomes
    // 1, timeout 500 becomes 180, threads 0 becomes 1, tries 7 stays, and music index 9 becomes
    // -1.
    EXPECT_EQ(std::vector<int>({g.maxTaskCount, g.hinthindPause, f.searchDep, f.timeout, f.threadCount, f.tryCount,
                                form.sound.musicIndex}),
              std::vector<int>({3, 60, 1, 180, 1, 7, -1}));
    EXPECT_EQ(std::vector<bool>({g.passProtect, g.getEmail, g.emailFromName, g.autoAll, o.minHide, o.bringToTop,
                                 o.quitSaveLog, o.mailOne, form.sound.useMusic}),
              std::vector<bool>({true, false, false, false, true, true, false, false, false}));
    EXPECT_EQ(g.password, ""); // never filled from the file
    // The e-mail depth is a text field, so "7" is shown unchanged here; its 1 to 3 range is
    // checked only when saving.
    EXPECT_EQ(o.logFile + "|" + o.mailDepth + "|" + form.sound.musicFile, "/var/log/t.log|7|a.wav");
}

TEST_F(OptionsForm, ProxyBoxesAreFilledOnlyWhenTheProxyIsUsed)
{
    // With `UseProxy=0` the stored server, port, user and password are not loaded into the boxes.
    writeFile(path, "[proxy]\r\nUseProxy=0\r\nservername=px\r\nport=3128\r\nusername=u\r\npassword=p\r\n");
    ToptionsForm off(path, messages);
    EXPECT_FALSE(off.proxyBoxesEnabled());
    EXPECT_EQ(off.proxy.server + off.proxy.port + off.proxy.user + off.proxy.password, "");
    // Switching the proxy on enables the boxes but fills nothing.
    off.setUseProxy(true);
    EXPECT_TRUE(off.proxyBoxesEnabled());

    // The key is spelled in lower case here and there is no port key; the port box then shows
    // 8080.
    writeFile(path, "[proxy]\r\nuseproxy=1\r\nservername=px\r\nusername=u\r\npassword=p\r\n");
    ToptionsForm on(path, messages);
    EXPECT_TRUE(on.proxyBoxesEnabled());
    EXPECT_EQ(on.proxy.server + "|" + on.proxy.port + "|" + on.proxy.user + "|" + on.proxy.password, "px|8080|u|p");
}

TEST_F(OptionsForm, EachRefusedSaveShowsItsWarningAndLeavesTheFileUntouched)
{
    // Each case changes the timeout as well as the bad field, so an unchanged file proves nothing
    // was written.
    const std::string original = "[urltype]\r\ntimeout=33\r\n[other]\r\nXbMailDepth=2\r\n";
    struct Case {
        bool useProxy;
        const char* server;
        const char* port;
        const char* mailDepth;
        const char* warning;
    } cases[] = {
        {true, "", "8080", "1", "代理设置不完整"},
        {true, "127.0.0.1", "", "1", "代理设置不完整"},
        {true, "  ", "8080", "1", "代理设置不完整"},
        {true, "127.0.0.1", "80a", "1", "端口请输入数字"},
        // The proxy is checked before the e-mail threads.
        {true, "127.0.0.1", "80a", "0", "端口请输入数字"},
        {false, "", "", "0", "修补Email的搜索线程在1和3之间"},
        {false, "", "", "4", "修补Email的搜索线程在1和3之间"},
        {true, "127.0.0.1", "3128", "-1", "修补Email的搜索线程在1和3之间"},
        {false, "", "", "", "修补Email的搜索线程应该为1-3之间的数字"},
        {false, "", "", "2a", "修补Email的搜索线程应该为1-3之间的数字"},
    };
    // Cases, in order: an empty server, an empty port, a server of blanks only (counted as empty),
    // a port that is not a number, a bad port checked before a bad depth, depths 0, 4 and -1
    // outside 1 to 3, and depths that are not numbers at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.port) + "/" + c.mailDepth);
        writeFile(path, original);
        messages.entries.clear();
        ToptionsForm form(path, messages);
        form.fetching.timeout = 99;
        form.setUseProxy(c.useProxy);
        form.proxy.server = c.server;
        form.proxy.port = c.port;
        form.other.mailDepth = c.mailDepth;
        EXPECT_FALSE(form.ok());
        EXPECT_FALSE(form.closed());
        EXPECT_FALSE(form.apply());
        // `ok()` and `apply()` each show the warning once, hence two identical entries, and the
        // dialog stays open.
        EXPECT_EQ(messages.entries, (std::vector<Msg>{{Msg::Warning, c.warning}, {Msg::Warning, c.warning}}));
        EXPECT_EQ(readFile(path), original);
    }
}

TEST_F(OptionsForm, ProxySettingsAreCheckedOnlyWhenTheProxyIsUsedAndReachTheFetcher)
{
    ToptionsForm form(path, messages);
    // With the proxy off, the port is not checked, so "80a" does not stop the save.
    form.proxy.port = "80a";
    ASSERT_TRUE(form.save());
    form.setUseProxy(true);
    form.proxy.server = "127.0.0.1";
    form.proxy.port = "3128";
    form.proxy.user = "  "; // blanks only: no authentication for the fetcher
    ASSERT_TRUE(form.save());
    const auto f = tarvimo::store::settings::readFetcherSettings(path);
    EXPECT_TRUE(f.proxy.use);
    EXPECT_EQ(f.proxy.host + ":" + std::to_string(f.proxy.port), "127.0.0.1:3128");
    EXPECT_FALSE(f.proxy.basicAuth);
    // The stored timeout of 10 seconds reaches the fetcher as 10000 ms.
    EXPECT_EQ(f.timeoutMs, 10000);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(OptionsForm, ButtonsSaveCloseAndReport)
{
    ToptionsForm form(path, messages);
    form.general.hinthindPause = 7;
    // Before any apply there is no tool-tip time. After one, it is the pause in seconds times
    // 1000: 7 gives 7000.
    EXPECT_FALSE(form.appliedToolTipDisplayMs());
    EXPECT_TRUE(form.apply());
    EXPECT_FALSE(form.closed());
    EXPECT_EQ(form.appliedToolTipDisplayMs(), 7000);
    EXPECT_EQ(messages.entries, (std::vector<Msg>{{Msg::Information, "保存完毕"}}));
    auto stored = tarvimo::store::settings::open(path);
    // The stored pause is kept in seconds; multiplied by 1000 it gives the same 7000.
    EXPECT_EQ(tarvimo::store::readInt(stored, tarvimo::store::settings::keys::hinthindPause) * 1000, 7000);

    messages.entries.clear();
    form.fetching.threadCount = 12;
    EXPECT_TRUE(form.ok());
    EXPECT_TRUE(form.closed());
    // `ok()` saves and closes, and the task master then reads the new thread count of 12.
    EXPECT_EQ(tarvimo::store::settings::readTaskMasterThreadCount(path), 12);

    const std::string before = readFile(path);
    ToptionsForm cancelled(path, messages);
    cancelled.fetching.threadCount = 50;
    // `cancel()` closes without writing: the file bytes stay the same and no box is shown.
    cancelled.cancel();
    EXPECT_TRUE(cancelled.closed());
    EXPECT_EQ(readFile(path), before);
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(OptionsForm, AWriteErrorIsAFailedSave)
{
    writeFile(dir.file("plain"), "x");
    // Two targets that cannot be written: a path below a plain file, and a path that is itself a
    // folder.
    for (const std::string& bad : {dir.file("plain/DefaultSet.ini"), dir.path()}) {
        SCOPED_TRACE(bad);
        messages.entries.clear();
        ToptionsForm form(bad, messages);
        EXPECT_FALSE(form.apply());
        EXPECT_FALSE(form.ok());
        EXPECT_FALSE(form.closed());
        EXPECT_FALSE(form.appliedToolTipDisplayMs());
        // `apply()` and `ok()` each warn once, the form stays open, and no tool-tip time is set.
        EXPECT_EQ(messages.entries, (std::vector<Msg>{{Msg::Warning, "保存失败！"}, {Msg::Warning, "保存失败！"}}));
    }
    EXPECT_EQ(readFile(dir.file("plain")), "x");
}
