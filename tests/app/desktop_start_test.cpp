// What the desktop program decides before its window shows: the single-instance lock, the
// system proxy copy, the tool bar's state codes, and the task library on disk.
#include "app/desktop_start.h"
#include "app/task_library.h"

#include "base/home.h"
#include "store/encrypt_inifile.h"
#include "store/tinifile.h"
#include "support/task_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include <unistd.h>

using namespace tarvimo;
using namespace tarvimo::app;

// Both the second instances and `otherHome` are made while `first` still holds the lock inside the
// inner block. Three spellings of one folder are tried: the canonical path, a trailing "/./" and a
// symlink to it. Each is refused, so the lock follows the resolved folder and not the string
// given.
TEST(SingleInstance, OneProgramPerHomeHoweverTheHomeIsNamedAndTheLockGoesWithIt)
{
    test::TempDir dir;
    // The temporary path may itself pass through symlinks, so the expected lock file is built from
    // the canonical form.
    const std::string home = std::filesystem::canonical(dir.path()).string();
    std::filesystem::create_directory_symlink(home, dir.file("again"));
    {
        // The trailing slash is given on purpose: `lockFile()` must still come out as `home +
        // "/tarvimo.lock"`, with no doubled separator.
        SingleInstance first(dir.path() + "/");
        ASSERT_TRUE(first.acquired());
        EXPECT_EQ(first.lockFile(), home + "/tarvimo.lock");
        for (const std::string& same : {home, dir.path() + "/./", dir.file("again")}) {
            SingleInstance second(same);
            EXPECT_FALSE(second.acquired()) << same;
            EXPECT_TRUE(second.anotherRunning()) << same;
            // Every instance lives in this one process, so `holder()` equal to `getpid()` shows
            // the lock records its holder's process id. A second instance in the same process is
            // refused all the same.
            EXPECT_EQ(second.holder(), ::getpid()) << same;
        }
        // The folder "other" does not exist before this line, yet the lock is taken.
        SingleInstance otherHome(dir.file("other"));
        EXPECT_TRUE(otherHome.acquired()) << "another home is another library";
    }
    // `first` was destroyed at the closing brace, and its lock with it, so the canonical home can
    // be locked again.
    SingleInstance after(home);
    EXPECT_TRUE(after.acquired()) << "the lock ends with its holder";
}

TEST(SingleInstance, AHomeThatCannotHoldTheLockSaysWhy)
{
    test::TempDir dir;
    test::writeFile(dir.file("file"), "x");
    // A plain file stands where a folder is needed, so no lock file can be made there. This is a
    // failure of its own kind: the lock is not taken, nobody else holds it, and `error()` carries
    // a message.
    SingleInstance s(dir.file("file") + "/below");
    EXPECT_FALSE(s.acquired());
    EXPECT_FALSE(s.anotherRunning());
    EXPECT_FALSE(s.error().empty());
}

TEST(SystemProxy, TheFirstProxyVariableGivesHostAndPort)
{
    std::map<std::string, std::string> env;
    // Stands in for `getenv`: a name missing from the map gives `nullptr`. The returned pointer
    // stays valid only while that map entry is left unchanged.
    auto get = [&](const char* n) { return env.count(n) ? env[n].c_str() : nullptr; };
    EXPECT_FALSE(systemProxy(get).enabled);

    // Both variables are set here, and the lowercase `http_proxy` wins over `HTTPS_PROXY`.
    env["HTTPS_PROXY"] = "http://secure.example:8443";
    env["http_proxy"] = "http://user:pa:ss@proxy.example:3128/";
    // The credentials before '@', with a second colon inside the password, do not spoil the split.
    // The server and port are taken after '@', and the trailing "/" is dropped.
    auto p = systemProxy(get);
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.server, "proxy.example");
    EXPECT_EQ(p.port, "3128");

    env.erase("http_proxy");
    // `http_proxy` is gone and `HTTP_PROXY` is empty, so the lookup passes over both and lands on
    // `HTTPS_PROXY`.
    env["HTTP_PROXY"] = "";
    p = systemProxy(get);
    EXPECT_EQ(p.server, "secure.example") << "an empty variable counts as unset";
    EXPECT_EQ(p.port, "8443");

    // A bare host with no scheme and no port gives the host as written and an empty port; no
    // default port is filled in.
    env["http_proxy"] = "cache.lan";
    p = systemProxy(get);
    EXPECT_EQ(p.server, "cache.lan");
    EXPECT_EQ(p.port, "");
}

TEST(SystemProxy, TheCopyWritesTheProxySectionAndKeepsTheUsersWhenThereIsNone)
{
    test::TempDir home;
    const std::string ini = home.file("DefaultSet.ini");
    // The settings file does not exist yet; the copy creates it with a "proxy" section.
    EXPECT_TRUE(copySystemProxy(ini, {true, "proxy.example", "3128"}));
    {
        store::TIniFile f(ini);
        EXPECT_EQ(f.ReadString("proxy", "useproxy", ""), "1");
        EXPECT_EQ(f.ReadString("proxy", "servername", ""), "proxy.example");
        EXPECT_EQ(f.ReadString("proxy", "port", ""), "3128");
    }
    // An empty `ProxySettings` has `enabled` false. It still reports success but rewrites nothing,
    // so the server written above stays. The keys are read as "useproxy" above and "UseProxy"
    // below, and both give "1".
    EXPECT_TRUE(copySystemProxy(ini, {}));
    store::TIniFile f(ini);
    EXPECT_EQ(f.ReadString("proxy", "UseProxy", ""), "1") << "no proxy variable leaves the options dialog's proxy on";
    EXPECT_EQ(f.ReadString("proxy", "servername", ""), "proxy.example");

    // A settings path that cannot be written says so, naming the file.
    test::writeFile(home.file("plain"), "x");
    // The parent of the settings path is a regular file, so the write must fail. The result
    // converts to false and `reason()` names the full path.
    const auto failed = copySystemProxy(home.file("plain") + "/DefaultSet.ini", {true, "h", "1"});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.reason().find(home.file("plain") + "/DefaultSet.ini"), std::string::npos) << failed.reason();
}

TEST(ToolbarState, EachCodeUsedByTheWindowEnablesItsButtons)
{
    using S = ToolbarState;
    // Every flag starts true, so each code below shows what it clears as well as what it sets.
    const ToolbarState all{true, true, true, true, true, true};
    // run, pause, stop, delete, properties, exports
    EXPECT_EQ(applyToolbarCode(all, "0"), (S{false, false, false, false, false, false}));
    // From these rows: "0" clears all six flags, '1' sets pause and stop, '2' sets run and stop,
    // '3' sets run, '4' sets delete and properties, and '5' sets exports. For example "0145"
    // clears everything, then turns on pause, stop, delete, properties and exports, leaving only
    // run off.
    EXPECT_EQ(applyToolbarCode(all, "04"), (S{false, false, false, true, true, false}));
    EXPECT_EQ(applyToolbarCode(all, "034"), (S{true, false, false, true, true, false}));
    EXPECT_EQ(applyToolbarCode(all, "0145"), (S{false, true, true, true, true, true}));
    EXPECT_EQ(applyToolbarCode(all, "0245"), (S{true, false, true, true, true, true}));
    EXPECT_EQ(applyToolbarCode(all, "0345"), (S{true, false, false, true, true, true}));
    // Without a leading '0' the code only sets flags on top of the given state. Here that state is
    // all false, so "3" turns on run alone.
    EXPECT_EQ(applyToolbarCode({}, "3"), (S{true, false, false, false, false, false}));
    EXPECT_EQ(applyToolbarCode({}, "1x"), (S{false, true, true, false, false, false})) << "other characters do nothing";
}

TEST(DataFiles, TheHomesStartPageWinsOverTheInstalledOne)
{
    test::TempDir root;
    const std::string program = root.file("bin");
    std::filesystem::create_directories(program);
    // Neither the home's page nor the installed one exists yet, so both lookups give an empty
    // string.
    EXPECT_EQ(startPagePath(root.file("home"), program), "");
    EXPECT_EQ(manualPath(program), "");
    // The installed files are found through the program folder's parent: program `root/bin` leads
    // to `root/share/tarvimo/files` and `root/share/doc/tarvimo/manual`.
    for (const char* d : {"share/tarvimo/files", "share/doc/tarvimo/manual", "home/files"})
        std::filesystem::create_directories(root.file(d));
    test::writeFile(root.file("share/tarvimo/files/tarvimo.htm"), "<p>installed</p>");
    test::writeFile(root.file("share/doc/tarvimo/manual/index.html"), "<p>manual</p>");
    EXPECT_EQ(startPagePath(root.file("home"), program), root.file("share/tarvimo/files/tarvimo.htm"));
    EXPECT_EQ(manualPath(program), root.file("share/doc/tarvimo/manual/index.html"));
    test::writeFile(root.file("home/files/tarvimo.htm"), "<p>own</p>");
    // Once `home/files/tarvimo.htm` exists, it is chosen over the installed page.
    EXPECT_EQ(startPagePath(root.file("home"), program), root.file("home/files/tarvimo.htm"));
}

TEST(TaskLibrary, ListsTaskFilesByNameWithTheirTypeAndStopsAtOneItCannotRead)
{
    test::TempDir home;
    const std::string folder = home::taskFolder(home.path());
    std::filesystem::create_directories(folder);
    // An existing but empty task folder gives an empty listing.
    EXPECT_TRUE(listTasks(home.path()).tasks.empty());

    test::TempDir scratch;
    // Builds a task file in a scratch folder, with its type under `[master] taktype`. It is
    // encrypted in place when asked, then copied into the library under a UTF-8 file name. This
    // way both plain and encrypted files are read.
    auto task = [&](const std::string& nameUtf8, const std::string& taktype, bool encrypted) {
        test::TaskFile t(scratch, {{"标题", "<title>", "</title>", ""}}, {{"master", "taktype", taktype}});
        if (encrypted)
            test::encryptInPlace(t.path());
        std::filesystem::copy_file(t.path(), folder + "/" + nameUtf8 + ".tak",
                                   std::filesystem::copy_options::overwrite_existing);
    };
    task("机械", "0", true);
    task("Abc", "1", false);
    task("abc", "2", false);
    test::writeFile(folder + "/notes.txt", "not a task");
    // The ".TAK" extension in upper case is still a task; "notes.txt" is not.
    test::writeFile(folder + "/upper.TAK", "[master]\r\ntaktype=1\r\n");

    auto listing = listTasks(home.path());
    // Four tasks: 机械, Abc, abc and upper.
    ASSERT_EQ(listing.tasks.size(), 4u);
    EXPECT_TRUE(listing.failedFile.empty());
    std::vector<std::pair<std::string, int>> got;
    for (const auto& t : listing.tasks)
        got.emplace_back(text::gbkToUtf8(t.name), t.taktype);
    // The order is case-sensitive, with "Abc" before "abc", and the Chinese name comes after every
    // ASCII one. Names are returned in GBK, so they are converted before this comparison.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"Abc", 1}, {"abc", 2}, {"upper", 1}, {"机械", 0}}));

    // A damaged container: the rows before it stay, the listing ends there.
    test::writeFile(folder + "/b-damaged.tak", std::string("\x78\x9c\x01\x02\x03", 5));
    // The damaged file sorts between "abc" and "upper". The two rows before it, Abc and abc, are
    // kept; "upper" and 机械 after it are dropped, and `failedFile` names the damaged file.
    listing = listTasks(home.path());
    EXPECT_EQ(listing.failedFile, folder + "/b-damaged.tak");
    ASSERT_EQ(listing.tasks.size(), 2u);
    EXPECT_EQ(listing.tasks[1].name, "abc");
}

TEST(TaskLibrary, DeletingATaskTakesItsCompanionFilesAndNothingElse)
{
    test::TempDir home;
    const std::string folder = home::taskFolder(home.path());
    std::filesystem::create_directories(folder);
    // After the delete of "x", only `x12.dll`, `xy.tak` and `X.tak` remain. So `x.dll`, `x1.dll`,
    // `x10.dll`, `x11.dll`, `x3.dtp` and `x10.dtp` count as companions, but a number of 12 does
    // not. `X.tak` differs only in case and is another task; `xy.tak` merely starts with "x".
    for (const char* f :
         {"x.tak", "x.dll", "x1.dll", "x10.dll", "x3.dtp", "x10.dtp", "x11.dll", "x12.dll", "xy.tak", "X.tak"})
        test::writeFile(folder + "/" + f, "[master]\r\n");
    std::filesystem::create_directories(home.path() + "/Known");
    // The Known folder holds per-task address files. `x.txt` and `x1.dll.txt` belong to "x";
    // `xy.txt` belongs to another task.
    for (const char* f : {"x.txt", "x1.dll.txt", "xy.txt"})
        test::writeFile(home.path() + "/Known/" + f, "http://h/1.html\n");
    EXPECT_TRUE(deleteTaskFiles(home.path(), "x").empty());
    const auto namesIn = [](const std::string& dir) {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    };
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"x12.dll", "xy.tak", "X.tak"}));
    EXPECT_EQ(namesIn(home.path() + "/Known"), (std::set<std::string>{"xy.txt"})) << "the skipped addresses go too";
}

TEST(TaskLibrary, ATaskIsInItsCategoryWhoseViewListsTheCategoriesBelowItAndLeavingOnesGoToAllTasks)
{
    test::TempDir home;
    const std::string folder = home::taskFolder(home.path());
    std::filesystem::create_directories(folder);
    // The store file does not exist; `load()` starts it with the reserved nodes. Each `create`
    // below takes the next free id, as the trailing notes show.
    CategoryStore store(home.file("DefaultCDB.cdb"), "t");
    store.load();
    ASSERT_TRUE(store.create("0002", "a", "")); // 0005
    ASSERT_TRUE(store.create("0005", "b", "")); // 0006, below 0005
    ASSERT_TRUE(store.create("0002", "c", "")); // 0007, then removed
    ASSERT_TRUE(store.remove("0007"));
    // One task per case: its own category (0005), an id padded with spaces (" 0006 "), a removed
    // category (0007), an id never created (0042), no id at all, and the running node (0003).
    for (const auto& [name, id] : std::vector<std::pair<std::string, std::string>>{
             {"a1", "0005"}, {"b1", " 0006 "}, {"gone", "0007"}, {"lost", "0042"}, {"none", ""}, {"run", "0003"}})
        test::writeFile(folder + "/" + name + ".tak", "[master]\r\ntaskofclass=" + id + "\r\n");
    // `b1` is encrypted, so the category is read from an encrypted container as well.
    test::encryptInPlace(folder + "/b1.tak");
    const TaskCategories categories(store.byParent());
    const TaskListing listing = listTasks(home.path());
    const auto shown = [&](std::string_view id) {
        std::vector<std::string> out;
        for (const LibraryTask* t : categories.tasksIn(listing, id))
            out.push_back(t->name + ":" + categories.of(t->category));
        return out;
    };
    using Names = std::vector<std::string>;
    // A category lists its own tasks and those of every category below it, so 0005 shows a1 and
    // also b1 from 0006. The padded " 0006 " is read as 0006.
    EXPECT_EQ(shown("0005"), (Names{"a1:0005", "b1:0006"}));
    EXPECT_EQ(shown("0006"), Names{"b1:0006"});
    // Every task whose id is not a live user category is filed under 0002: the removed one, the
    // unknown one, the empty one and the running node's. So 0002 lists all six.
    EXPECT_EQ(shown("0002"), (Names{"a1:0005", "b1:0006", "gone:0002", "lost:0002", "none:0002", "run:0002"}));
    EXPECT_EQ(shown("0004"), Names{}) << "removed categories hold no tasks";
    // The root, running and removed nodes are left out. Each level of depth adds one ideographic
    // space before the name, giving one for "a" at depth one and two for "b" at depth two.
    EXPECT_EQ(categories.list(),
              (std::vector<std::pair<std::string, std::string>>{{"0002", text::utf8ToGbk(" 所有任务 ")},
                                                                {"0005", text::utf8ToGbk("　a")},
                                                                {"0006", text::utf8ToGbk("　　b")}}))
        << "indented by depth, for the editor's flat chooser";

    // "a" goes: its tasks and those of "b" below it go to "0002"; a container stays one.
    const CategoryRewrite moved = moveTasksToAllTasks(home.path(), categorySubtree(store.byParent(), "0005"));
    // The subtree of 0005 is {0005, 0006}, so only a1 and b1 are rewritten. `gone` in 0007 is not
    // in that set and keeps its id.
    EXPECT_EQ(moved.written, (Names{folder + "/a1.tak", folder + "/b1.tak"}));
    store::TEncryptInifile b1(folder + "/b1.tak");
    // The rewritten `b1` stays an encrypted container rather than being saved as plain text.
    EXPECT_FALSE(b1.plainMode());
    EXPECT_EQ(b1.ReadString("master", "taskofclass", ""), "0002");
    EXPECT_EQ(store::TIniFile(folder + "/a1.tak").ReadString("master", "taskofclass", ""), "0002");
    EXPECT_EQ(store::TIniFile(folder + "/gone.tak").ReadString("master", "taskofclass", ""), "0007");
    // A task deleted before its category was written is named, not made again.
    EXPECT_EQ(setTaskCategory({folder + "/x.tak"}, "0006").failed, Names{folder + "/x.tak: 文件不存在"});
    // A missing file is reported as its path followed by a message, and setting its category does
    // not create it.
    EXPECT_FALSE(std::filesystem::exists(folder + "/x.tak"));
}
