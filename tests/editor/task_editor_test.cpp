/*
 * Tests the task editor without its window. Each test writes a task file into a temporary
 * directory, builds a TtaskEditor on that file (or on the home directory alone for a new task),
 * changes its document, rule rows or category, calls save, and reads the result back through the
 * store or the engine. A save returns a result that converts to true on success and otherwise
 * carries a reason(). Together the tests check that a save without edits keeps every byte of the
 * input, that a refused save writes nothing, and that keys the editor does not know are kept.
 */
#include "editor/task_editor.h"

#include "base/text.h"
#include "store/encrypt_inifile.h"
#include "store/task_schema.h"
#include "support/task_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvimo::editor {
namespace {

namespace t = store::task;
using test::g;

// What the window does for every control when it saves: reads the value the control shows
// and sets it back.
void applyEveryField(TtaskEditor& e)
{
    store::TaskDocument& doc = e.document();
    // The control type picks the getter and setter pair that round-trips a field. A setter that
    // rewrites or reformats a value set to itself would show up as changed bytes in the test that
    // uses this.
    for (const Field& f : editorFields()) {
        switch (f.control) {
        case Control::Check:
            doc.setFlag(*f.key, doc.flag(*f.key));
            break;
        case Control::Number:
        case Control::Choice:
            doc.setInteger(*f.key, doc.integer(*f.key));
            break;
        case Control::Lines:
            setFieldItems(doc, f, fieldItems(doc, f));
            break;
        case Control::Marker:
            setFieldMarker(doc, f, fieldMarker(doc, f));
            break;
        default:
            doc.setText(*f.key, doc.text(*f.key));
            break;
        }
    }
    // The category goes through the editor rather than a field, so it is round-tripped separately.
    e.setCategory(e.category());
}

// Only .tak files are taken from the examples' tasks directory, but every entry of the templates
// directory is taken whatever its extension. The order follows directory_iterator and is
// unspecified.
std::vector<std::string> bundledTasks()
{
    std::vector<std::string> files;
    const std::string root = TARVIMO_SOURCE_DIR;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/examples/tasks"))
        if (entry.path().extension() == ".tak")
            files.push_back(entry.path().string());
    // The templates are plain INI in UTF-8; the library holds them as containers.
    for (const auto& entry : std::filesystem::directory_iterator(root + "/examples/demo_world/templates"))
        files.push_back(entry.path().string());
    return files;
}

TEST(TaskEditor, EveryBundledTaskSavedWithoutAnEditKeepsEveryByte)
{
    test::TempDir dir;
    std::size_t n = 0;
    for (const std::string& source : bundledTasks()) {
        std::string bytes = test::readFile(source);
        const std::string copy = dir.file("t" + std::to_string(n++) + ".tak");
        // Files ending in .utf8 are converted and then encrypted, so every file the editor opens
        // here is a container like a task file. The other files are copied as they are.
        test::writeFile(copy, source.ends_with(".utf8") ? text::utf8ToGbk(bytes) : bytes);
        if (source.ends_with(".utf8"))
            test::encryptInPlace(copy);
        // The expected bytes are read back from the copy after conversion, so the comparison is
        // against what the editor opened, not against the source.
        bytes = test::readFile(copy);
        TtaskEditor e(dir.path(), copy);
        // A file whose rule table has a problem fails here, before a save could rewrite it.
        ASSERT_TRUE(e.rules().problem.empty()) << source << ": " << e.rules().problem;
        applyEveryField(e);
        const auto r = e.save({});
        ASSERT_TRUE(r) << source << ": " << r.reason();
        EXPECT_TRUE(test::readFile(copy) == bytes) << source;
    }
    // Requiring at least 16 files makes an empty or moved examples directory fail, instead of
    // passing with no iterations.
    EXPECT_GE(n, 16u);
}

TEST(TaskEditor, AnEditChangesOnlyItsLineAndKeepsUnknownKeysAndTheContainer)
{
    test::TempDir dir;
    const std::string file = dir.file("t.tak");
    // The file has an unknown key and a key spelled URLBEGIN. The expected lines show both kept as
    // written, the edited value changed on its own line, and new keys appended at the end of their
    // section.
    test::writeFile(file, g("[master]\r\nTakType=1\r\nmyOwnKey=x y\r\n\r\n[url]\r\nURLBEGIN=http://a/\r\n"));
    test::encryptInPlace(file);
    TtaskEditor e(dir.path(), file);
    e.document().setText(t::urlbegin, "http://b/");
    e.document().setInteger(t::urlinc, 2);
    e.document().setInteger(t::taktype, 1); // the default of nothing: a missing key stays missing
    // The category is written as taskofclass, appended to [master] after the unknown key.
    e.setCategory("0005");
    ASSERT_TRUE(e.save({}));
    store::TEncryptInifile ini(file);
    // The save keeps the encrypted container rather than writing plain text.
    ASSERT_FALSE(ini.plainMode());
    const std::vector<std::string> want = {"[master]", "TakType=1", "myOwnKey=x y",       "taskofclass=0005",
                                           "",         "[url]",     "URLBEGIN=http://b/", "urlinc=2"};
    EXPECT_EQ(ini.lines(), want);
}

TEST(TaskEditor, RuleTableReadsWholeRowsAndWritesMarkersBack)
{
    test::TempDir dir;
    const std::string file = dir.file("t.tak");
    // Column 3 is two items short, so "传真" is no whole row; the begin marker " <b>" keeps
    // its blank.
    test::writeFile(file,
                    g("[rule]\r\nruledata0=中文名称^公司^电话^传真^\r\nruledata1=英文名称^Col^Col^Col^\r\n"
                      "ruledata2=前标识符^\" <b>\"^<tel>^<fax>^\r\nruledata3=后标识符^</b>^\r\n"
                      "ruledata4=信息类型^^^^\r\nruledata5=保留Html代码^是^^^\r\n[SuperSet]\r\nfilteritem=0,-1\r\n"));
    TtaskEditor e(dir.path(), file);
    ASSERT_EQ(e.rules().rows.size(), 2u);
    // A short list does not stop the file from opening. It is reported through rules().problem,
    // and the whole rows stay editable.
    EXPECT_NE(e.rules().problem.find("ruledata3 2 行"), std::string::npos) << e.rules().problem;
    // The stored begin marker is quoted to keep its leading blank, and it is read back without the
    // quotes.
    EXPECT_EQ(e.rules().rows[0].begin, " <b>");
    EXPECT_TRUE(e.rules().rows[0].keepHtml);
    // Row uniqueness comes from filteritem. With 0,-1, row 1 holds -1 and is unique.
    EXPECT_TRUE(e.rules().rows[1].unique);

    e.rules().rows[1].end = "</tel> "; // as typed in a box: written trimmed
    e.rules().rows[1].unique = false;
    e.rules().rows[0].unique = true;
    ASSERT_TRUE(e.save({}));
    TtaskEditor again(dir.path(), file);
    EXPECT_TRUE(again.rules().problem.empty());
    ASSERT_EQ(again.rules().rows.size(), 2u);
    EXPECT_EQ(again.rules().rows[0].begin, " <b>"); // untouched, not trimmed
    EXPECT_EQ(again.rules().rows[1].storedEnd, "</tel>");
    // After the edits row 0 is unique and row 1 is not, so the values swap: -1 for row 0, 0 for
    // row 1.
    EXPECT_EQ(again.document().text(t::filteritem), "-1,0");
    // With two rule rows, rowcount is stored as 3, one more than the rows.
    EXPECT_EQ(again.document().integer(t::rowcount), 3);
    // The last rule list is written for the two rows only, with its trailing separator. The third
    // item it had in the input is dropped.
    EXPECT_EQ(again.document().text(t::ruledata5), g("保留Html代码^是^^"));

    // A new delimiter re-joins the columns and the other lists it delimits.
    again.document().setText(t::Filter, g("<公司>[包含]有限^<电话>[不为空]"));
    ASSERT_TRUE(again.save({}));
    TtaskEditor split(dir.path(), file);
    // A fresh editor is used, so the re-join happens at save, not when the delimiter is set.
    split.document().setText(t::ruleSplit, "|");
    ASSERT_TRUE(split.save({}));
    EXPECT_EQ(split.document().text(t::ruledata5), g("保留Html代码|是||"));
    // Filter was written with ^ and now splits on | into its two conditions.
    EXPECT_EQ(split.document().list(t::Filter, '|').size(), 2u);
}

TEST(TaskEditor, ChecksRefuseWithAReasonAndWriteNothing)
{
    test::TempDir dir;
    // An existing task file makes the name taken a clash.
    std::filesystem::create_directories(dir.file("Task"));
    test::writeFile(dir.file("Task/taken.tak"), "[master]\r\n");
    struct Case {
        std::string name;
        std::function<void(TtaskEditor&)> edit;
        std::string message;
    };
    // Each case gives a name, an optional edit, and the prefix the refusal's reason must start
    // with. A single blank counts as no begin marker, and 25:00 is no valid time.
    const std::vector<Case> cases = {
        {"", {}, kNoName},
        {"a/b", {}, store::kUnusableTaskName},
        {"taken", {}, kNameTaken},
        {"p", [](TtaskEditor& e) { e.document().setText(t::urlpageend, "十"); }, kPagesNotNumbers},
        {"r", [](TtaskEditor& e) { e.rules().rows.emplace_back().begin = " "; }, kNoBeginMarker},
        {"l", [](TtaskEditor& e) { e.document().setFlag(t::ruleloop, true); }, kNoLoopWord},
        {"s",
         [](TtaskEditor& e) {
             e.document().setFlag(t::autotask, true);
             e.document().setText(t::autorunTime, "25:00");
         },
         kBadTime},
    };
    for (const Case& c : cases) {
        // Each case starts a new task from the home directory alone, so earlier cases leave
        // nothing behind.
        TtaskEditor e(dir.path());
        e.setName(g(c.name));
        if (c.edit)
            c.edit(e);
        const auto r = e.save({});
        ASSERT_FALSE(r) << c.name;
        // Only the prefix is compared, since a reason may go on with details.
        EXPECT_TRUE(r.reason().starts_with(c.message)) << c.name << ": " << r.reason();
    }
    // After all the refusals, the Task directory still holds only the clashing file.
    EXPECT_EQ(test::filesIn(dir.file("Task")), std::set<std::string>{"taken.tak"});
}

TEST(TaskEditor, NewTaskIsAContainerTheRunReadsAndARunningTaskIsNotSavedOver)
{
    test::TempDir dir;
    TtaskEditor e(dir.path());
    e.setName(g("黄页"));
    e.document().setText(t::urlbegin, "http://127.0.0.1:1/list.htm");
    e.setCategory("0007");
    const auto r = e.save({});
    ASSERT_TRUE(r) << r.reason();
    // A new task is saved as Task/<name>.tak under the home directory.
    const std::string file = dir.file("Task/黄页.tak");
    EXPECT_EQ(*r, kSaved + file);
    const engine::TaskLoad load = engine::loadTask(file);
    ASSERT_TRUE(load.task) << load.error;
    ASSERT_GE(load.task->rules.begins.size(), 2u); // the header, then the rules
    // A new task's rules start with a header rule and then a rule beginning at <title>.
    EXPECT_EQ(load.task->rules.begins[1], "<title>");
    EXPECT_EQ(store::TEncryptInifile(file).ReadString("master", "taskofclass", ""), "0007");

    // A daily run: the minute tick and the start-up scan read a missing `autorunsystem`
    // differently, so the file states it.
    TtaskEditor daily(dir.path(), file);
    daily.document().setFlag(t::autotask, true);
    daily.document().setText(t::autorunTime, "8:30");
    ASSERT_TRUE(daily.save({}));
    store::TEncryptInifile schedule(file);
    EXPECT_EQ(schedule.ReadString("schedule", "autorunsystem", ""), "0");
    EXPECT_EQ(schedule.ReadString("schedule", "autorunAttime", ""), "1");

    // A run's end and a drag write the file while it is open: the save keeps both.
    TtaskEditor stale(dir.path(), file);
    stale.document().setText(t::taskremark, "r");
    {
        store::TEncryptInifile ini(file);
        ini.WriteString("master", "NowNO", "7");
        ini.WriteString("master", "taskofclass", "0009");
        ini.UpdateFile();
    }
    // The save merges. Keys changed on disk since opening keep their new values, and the editor's
    // own edit is added.
    ASSERT_TRUE(stale.save({}));
    store::TEncryptInifile merged(file);
    EXPECT_EQ(merged.ReadString("master", "NowNO", ""), "7");
    EXPECT_EQ(merged.ReadString("master", "taskofclass", ""), "0009");
    EXPECT_EQ(merged.ReadString("master", "taskremark", ""), "r");

    const std::string before = test::readFile(file);
    TtaskEditor open(dir.path(), file);
    open.document().setText(t::taskremark, "x");
    // The callback is asked about the path being saved. Answering true marks that task as running,
    // so the save is refused and the file's bytes stay as they were.
    const auto refused = open.save([&](const std::string& p) { return p == file; });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.reason().starts_with(kTaskRunning));
    EXPECT_EQ(test::readFile(file), before);

    // createTask copies an existing task under a new name. A second call with the same name fails.
    EXPECT_TRUE(createTask(dir.path(), g("副本"), file));
    EXPECT_FALSE(createTask(dir.path(), g("副本")));
    store::TEncryptInifile copy(dir.file("Task/副本.tak"));
    EXPECT_FALSE(copy.plainMode());
    // The copy gets the new task name and keeps the source's start address.
    EXPECT_EQ(copy.ReadString("master", "taskname", ""), g("副本"));
    EXPECT_EQ(copy.ReadString("url", "urlbegin", ""), "http://127.0.0.1:1/list.htm");
}

TEST(TaskEditor, DamagedContainerIsRefusedAndNeverWritten)
{
    test::TempDir dir;
    const std::string file = dir.file("t.tak");
    test::writeFile(file, "[master]\r\ntaskname=t\r\n");
    test::encryptInPlace(file);
    std::string bytes = test::readFile(file);
    // Cutting the container to half its length makes it unreadable.
    bytes.resize(bytes.size() / 2);
    test::writeFile(file, bytes);
    EXPECT_THROW(TtaskEditor(dir.path(), file), store::ContainerError);
    // The refused open leaves the damaged bytes as they were.
    EXPECT_EQ(test::readFile(file), bytes);
}

} // namespace
} // namespace tarvimo::editor
