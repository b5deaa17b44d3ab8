/*
 * Tests the task-file layer: the key schema and its defaults, the names of task files, how Windows
 * and file: forms map onto native paths, and the run journal that keeps a run's addresses, rows
 * and endpoint queue. Each test builds its files in a TempDir that it owns. The journal test
 * follows one journal through two runs (open, commit, finish, reopen, accept, finish) and checks
 * what survives each step. It ends with the field encoding the journal uses for rows.
 */
#include "base/home.h"
#include "base/text.h"
#include "store/encrypt_inifile.h"
#include "store/run_journal.h"
#include "store/task_paths.h"
#include "store/task_schema.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <set>

using namespace tarvimo;
using test::TempDir;

TEST(TaskSchema, MinimalTaskReadsDefaultsForEverythingElse)
{
    TempDir dir;
    const std::string path = dir.file("min.tak");
    // The task holds only a name and a start address; every other read below returns its key's
    // default from the schema.
    test::writeFile(path, "[master]\r\ntaskname=min\r\n[url]\r\nurlbegin=http://127.0.0.1/\r\n");
    store::TEncryptInifile ini(path);
    namespace t = store::task;
    EXPECT_EQ(store::readInt(ini, t::tasktypes), 0);
    EXPECT_EQ(store::readString(ini, t::urlbegin), "http://127.0.0.1/");
    EXPECT_EQ(store::readInt(ini, t::urlinc), 1);
    EXPECT_TRUE(store::readBool(ini, t::urlgetall));
    EXPECT_EQ(store::readString(ini, t::ruleSplit), "^");
    EXPECT_EQ(store::readInt(ini, t::xzzf), 8000);
    // Texts with Chinese or full-width characters are compared after conversion to GBK, the
    // encoding the store returns.
    EXPECT_EQ(store::readString(ini, t::ClearChar), text::utf8ToGbk(":,：,“,*"));
    EXPECT_EQ(store::readString(ini, t::outClassdefaultName), text::utf8ToGbk("其他"));
    EXPECT_EQ(store::readString(ini, t::autorunTime), "10:00");
    EXPECT_TRUE(store::readBool(ini, t::autorunsystem));
    EXPECT_FALSE(store::readBool(ini, t::autorunsystemAtStartup)) << "the start-up scan's own default";
    EXPECT_EQ(store::readInt(ini, t::NOvalue), 1);
}

TEST(TaskSchema, TableIsCompleteAndUnambiguous)
{
    std::set<std::string> seen;
    // Each key is identified by its section and key name, both lower-cased, so two entries that
    // differ only in letter case count as the same key.
    for (const auto* k : store::task::allKeys()) {
        std::string id = text::toLower(k->section) + "/" + text::toLower(k->key);
        // This is the one duplicate allowed: schedule/autorunsystem appears a second time with
        // default 0.
        if (id == "schedule/autorunsystem" && k->def == "0")
            continue; // the start-up scan reads the same key with another default
        EXPECT_TRUE(seen.insert(id).second) << "twice: " << id;
    }
    // At least 130 distinct keys must exist, and data1 under both superset and schedule shows that
    // one key name in two sections is no clash.
    EXPECT_GE(seen.size(), 130u);
    EXPECT_TRUE(seen.count("superset/data1") && seen.count("schedule/data1"));
}

TEST(TaskPaths, NamesOfTaskFiles)
{
    TempDir dir;
    // taskPath turns the GBK name into the UTF-8 file name under Task, and taskNameOf turns a file
    // name back into GBK.
    EXPECT_EQ(store::taskPath(dir.path(), text::utf8ToGbk("电子")), dir.path() + "/Task/电子.tak");
    EXPECT_EQ(store::taskNameOf("/x/Task/" + std::string("电子") + ".tak"), text::utf8ToGbk("电子"));
}

TEST(LocalPaths, WindowsFormsMapOntoTheFileSystem)
{
    const std::string home = "/data/home";
    EXPECT_TRUE(home::isLocalPath("C:\\lists\\a.txt"));
    EXPECT_TRUE(home::isLocalPath("/tmp/a.txt"));
    EXPECT_TRUE(home::isLocalPath("file:///tmp/a.txt"));
    EXPECT_FALSE(home::isLocalPath("http://a/b"));
    // The drive letter is dropped and backslashes become slashes; a relative Windows path is
    // placed under home, and a GBK path becomes UTF-8.
    EXPECT_EQ(home::toNativePath("C:\\lists\\a.txt", home), "/lists/a.txt");
    EXPECT_EQ(home::toNativePath("file:///tmp/a.txt", home), "/tmp/a.txt");
    EXPECT_EQ(home::toNativePath("lists\\a.txt", home), "/data/home/lists/a.txt");
    EXPECT_EQ(home::toNativePath(text::utf8ToGbk("/tmp/名单.txt"), home), "/tmp/名单.txt");
    // A relative home (--home data) is taken from the working folder once, so paths built
    // from it and stored in files do not name the home twice.
    const std::string relative = home::resolve("data");
    EXPECT_EQ(relative, std::filesystem::current_path().string() + "/data");
    EXPECT_EQ(home::toNativePath(relative + "/AutoSaveData/t.txt", relative),
              std::filesystem::current_path().string() + "/data/AutoSaveData/t.txt");
    EXPECT_EQ(home::resolve(home), home) << "a chosen home comes before the process environment";
}

TEST(RunJournal, AnEndpointsRowsOutliveTheRunAndOnlyCommittedOnesAreSent)
{
    TempDir home;
    const std::string task = home.file("Task/t.tak");
    // The journal path comes from the home and the task path, and the next check shows that
    // Task/../Task resolves to the same journal.
    const std::string path = store::RunJournal::pathFor(home.path(), task);
    EXPECT_EQ(path, store::RunJournal::pathFor(home.path(), home.file("Task/../Task/t.tak")))
        << "one journal however the task's path is written";
    {
        // While the first open holds the journal, a second open of the same path fails.
        auto j = store::RunJournal::open(path, true);
        ASSERT_TRUE(j) << j.failure().reason;
        EXPECT_FALSE(store::RunJournal::open(path, false)) << "a second run may not take it";
        // part registers the task in the journal and returns the number that the following calls
        // use to name it.
        const int part = (*j)->part(task);
        (*j)->addAddresses(part, store::RunJournal::Kind::Work, {"u1", "u2"});
        (*j)->pageDone(part, "u1", {{"1", std::string("a\0:b", 5), ""}}, {{"jsonl:f", "12"}});
        (*j)->keep("post:e", "{1}");
        // Data kept for an endpoint is hidden from oldest until commit.
        EXPECT_TRUE((*j)->oldest("post:e", 10).empty()) << "not committed: a crash may still undo it";
        ASSERT_TRUE((*j)->commit());
        EXPECT_EQ((*j)->oldest("post:e", 10).size(), 1u);
        (*j)->unlock();
        // After unlock, the journal still reports an unfinished run for the task.
        EXPECT_TRUE(store::RunJournal::unfinished(home.path(), task));
        (*j)->finish();
    }
    // finish keeps the file while the endpoint queue holds entries, but the run no longer counts
    // as unfinished.
    EXPECT_TRUE(std::filesystem::exists(path)) << "an endpoint's rows keep the journal";
    EXPECT_FALSE(store::RunJournal::unfinished(home.path(), task)) << "but there is no run to continue";

    // Reopening starts a new run: earlier rows and sink positions are gone, and only the
    // endpoint's waiting entry remains.
    auto next = store::RunJournal::open(path, true);
    ASSERT_TRUE(next);
    EXPECT_TRUE((*next)->rows().empty());
    EXPECT_EQ((*next)->sinkPosition("jsonl:f"), "");
    const auto waiting = (*next)->oldest("post:e", 10);
    ASSERT_EQ(waiting.size(), 1u) << "a new run keeps what the endpoint has not taken";
    (*next)->accepted({waiting[0].first});
    (*next)->finish();
    // Once accepted has removed the last waiting entry, finish deletes both the journal and its
    // -wal file.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(path + "-wal"));

    // Any bytes in a field; a damaged text gives what could be read.
    const std::vector<std::string> fields{"", std::string("\0:", 2), "12:x", "\xb9\xab"};
    // Empty fields, NUL bytes, a colon after digits and non-UTF-8 bytes all survive a round trip,
    // so each field is stored with its length rather than ended by a delimiter.
    EXPECT_EQ(store::decodeFields(store::encodeFields(fields)), fields);
    // The length 3 is longer than the two bytes that follow, so nothing is decoded.
    EXPECT_EQ(store::decodeFields("3:ab"), std::vector<std::string>{});
    // "1:a" yields "a"; "9x" is no valid length, so decoding stops and keeps what it had.
    EXPECT_EQ(store::decodeFields("1:a9x:b"), std::vector<std::string>{"a"});
}
