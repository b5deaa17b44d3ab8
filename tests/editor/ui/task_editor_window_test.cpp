// The task editor's window, driven as a user drives it, against pages on 127.0.0.1.
#include "editor/ui/task_editor_window.h"

#include "base/messages.h"
#include "base/text.h"
#include "engine/task.h"
#include "run/qt_text.h"
#include "store/task_document.h"
#include "store/task_schema.h"
#include "support/local_http_server.h"
#include "support/task_file.h"
#include "support/temp_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace tarvimo::editor {
namespace {

namespace t = store::task;
using test::g;

template <class W>
W* child(QWidget* form, const char* name)
{
    // A missing widget is recorded as a test failure that names it, and a null pointer is still
    // returned.
    W* w = form->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

void click(QWidget* form, const char* name) { child<QPushButton>(form, name)->click(); }

// The cell of a grid's row under the column titled 'title'.
QString cell(QTableWidget* grid, int row, const char* title)
{
    // Columns are found by header title, so the test does not depend on the grid's column order.
    for (int c = 0; c < grid->columnCount(); ++c)
        if (grid->horizontalHeaderItem(c) && grid->horizontalHeaderItem(c)->text() == q(title))
            return grid->item(row, c) ? grid->item(row, c)->text() : QString();
    // The placeholder text names the missing column, so a failed comparison says which column was
    // absent, instead of matching an empty cell.
    return QStringLiteral("<no column %1>").arg(q(title));
}

TEST(TaskEditorWindow, NewDirectoryTaskMadeFromScratchPreviewedAndSaved)
{
    fixtures::LocalHttpServer server;
    // Three listing pages each link one company, and only company 1 is served as a GBK page to
    // preview.
    for (int p = 1; p <= 3; ++p)
        server.setPage("/list?page=" + std::to_string(p), "<a href=\"/company/" + std::to_string(p) + "\">x</a>");
    server.setPage("/company/1", g("<html><h1>华东液压</h1><ul><li>联系人：张三</li></ul></html>"),
                   "text/html; charset=gbk");
    test::TempDir home;
    RecordedMessages said(false);
    std::unique_ptr<TtaskEditorForm> form(
        TtaskEditorForm::openNew(engine::Environment::forHome(home.path()), "0002", {}, nullptr, &said));
    // With delete-on-close off, the unique_ptr keeps ownership and close() does not free the form.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->setCategories({{"0002", g(" 所有任务 ")}, {"0005", g("机械")}});
    form->show();
    EXPECT_EQ(form->windowTitle(), q("新建任务"));

    child<QLineEdit>(form.get(), "taskname")->setText(q("演示目录"));
    auto* category = child<QComboBox>(form.get(), "taskofclass");
    category->setCurrentIndex(category->findData(QStringLiteral("0005")));
    child<QLineEdit>(form.get(), "url/urlbegin")->setText(q(server.url("/list?page=1")));
    // The keyword plus page numbers 1 to 3 gives three addresses, the count that addressCount must
    // show.
    child<QLineEdit>(form.get(), "url/urlkeyword")->setText(q(server.url("/list?page=")));
    child<QLineEdit>(form.get(), "url/urlpagebegin")->setText(QStringLiteral("1"));
    child<QLineEdit>(form.get(), "url/urlpageend")->setText(QStringLiteral("3"));
    click(form.get(), "refreshAddresses");
    auto* count = child<QLabel>(form.get(), "addressCount");
    // The address preview runs off the GUI thread, so the label is polled for up to 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return count->text() == q("共 3 个网址"); }, 5000))
        << count->text().toStdString();

    // The new task's one rule becomes the company name; a second rule takes its begin
    // marker from a selection in the page text.
    auto* rules = child<QTableWidget>(form.get(), "ruleGrid");
    // A new task starts with exactly one rule row. Columns 0, 2 and 3 hold its name, begin marker
    // and end marker.
    ASSERT_EQ(rules->rowCount(), 1);
    rules->item(0, 0)->setText(q("公司名称"));
    rules->item(0, 2)->setText(QStringLiteral("<h1>"));
    rules->item(0, 3)->setText(QStringLiteral("</h1>"));
    click(form.get(), "addRule");
    ASSERT_EQ(rules->rowCount(), 2);
    rules->item(1, 0)->setText(q("联系人"));

    child<QComboBox>(form.get(), "testAddress")->setCurrentText(q(server.url("/company/1")));
    click(form.get(), "fetchPage");
    auto* rows = child<QTableWidget>(form.get(), "testRows");
    // The test rows fill in asynchronously after fetchPage, so the wait allows 10 seconds.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return rows->rowCount() == 1 && cell(rows, 0, "公司名称") == q("华东液压"); }, 10000))
        << child<QLabel>(form.get(), "testStatus")->text().toStdString();
    auto* page = child<QPlainTextEdit>(form.get(), "pageText");
    page->setTextCursor(page->document()->find(q("联系人：")));
    rules->setCurrentCell(1, 0);
    // setBegin copies the page text's selection into the current rule row's begin cell and into
    // the beginMarker box.
    click(form.get(), "setBegin");
    EXPECT_EQ(rules->item(1, 2)->text(), q("联系人："));
    EXPECT_EQ(child<QPlainTextEdit>(form.get(), "beginMarker")->toPlainText(), q("联系人："));
    // Typing in the endMarker box writes through to the grid cell, and the preview re-runs with no
    // further click, so the contact row appears.
    child<QPlainTextEdit>(form.get(), "endMarker")->setPlainText(QStringLiteral("<"));
    EXPECT_EQ(rules->item(1, 3)->text(), QStringLiteral("<"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows->rowCount() == 1 && cell(rows, 0, "联系人") == q("张三"); }, 10000))
        << cell(rows, 0, "联系人").toStdString();

    child<QCheckBox>(form.get(), "schedule/autotask")->setChecked(true);
    child<QCheckBox>(form.get(), "schedule/autorunsystem")->setChecked(false);
    child<QLineEdit>(form.get(), "schedule/autorunTime")->setText(QStringLiteral("08:30"));
    child<QPlainTextEdit>(form.get(), "url/lb_urlUnionUrlWord")->setPlainText(QStringLiteral("detail\n"));

    // A rule without a begin marker is refused and nothing is written.
    const std::string path = home.file("Task/演示目录.tak");
    // A third, empty rule has no begin marker, so the save below must be refused.
    click(form.get(), "addRule");
    QSignalSpy saved(form.get(), &TtaskEditorForm::taskSaved);
    EXPECT_FALSE(form->save());
    ASSERT_EQ(said.entries.size(), 1u);
    EXPECT_EQ(said.entries[0].kind, RecordedMessages::Entry::Warning);
    EXPECT_EQ(said.entries[0].text.rfind(kNoBeginMarker, 0), 0u) << said.entries[0].text;
    EXPECT_FALSE(std::filesystem::exists(path));
    // The save that follows succeeds, so the empty rule is the one removed.
    click(form.get(), "deleteRule");

    click(form.get(), "save");
    ASSERT_EQ(saved.count(), 1) << (said.entries.empty() ? "" : said.entries.back().text);
    EXPECT_EQ(saved.at(0).at(0).toString().toStdString(), path);
    // The status bar shows kSaved followed by the path, the same text save returns in the editor's
    // result.
    EXPECT_EQ(child<QStatusBar>(form.get(), "status")->currentMessage(), q(kSaved + path));
    EXPECT_EQ(form->windowTitle(), q("任务编辑 - 演示目录"));
    // Once saved, the name field is locked and the title shows the task's name.
    EXPECT_TRUE(child<QLineEdit>(form.get(), "taskname")->isReadOnly());
    EXPECT_EQ(test::readFile(path).substr(0, 1), "\x78"); // an encrypted container

    const engine::TaskLoad load = engine::loadTask(path);
    ASSERT_TRUE(load.task) << load.error;
    EXPECT_EQ(load.task->config.urlbegin, server.url("/list?page=1"));
    EXPECT_EQ(load.task->config.urlpagebegin + "-" + load.task->config.urlpageend, "1-3");
    const auto& titles = load.task->layout.titles;
    EXPECT_NE(std::find(titles.begin(), titles.end(), g("公司名称")), titles.end());
    EXPECT_NE(std::find(titles.begin(), titles.end(), g("联系人")), titles.end());
    const auto doc = store::TaskDocument::open(path);
    EXPECT_EQ(doc.text(t::taskofclass), "0005");
    EXPECT_TRUE(doc.flag(t::autotask));
    // The unchecked autorunsystem box is stored as autorunsystemAtStartup false.
    EXPECT_FALSE(doc.flag(t::autorunsystemAtStartup));
    EXPECT_EQ(doc.text(t::autorunTime), "08:30");
    // Both rows' begin markers are stored in one list, after the title item and followed by a
    // trailing separator.
    EXPECT_EQ(doc.text(t::ruledata2), g("前标识符^<h1>^联系人：^"));
    // A single association keyword is stored with the item that marks it as a list.
    EXPECT_EQ(doc.list(t::lb_urlUnionUrlWord), (std::vector<std::string>{"detail", g("[以上为关联网址关键字]")}));

    // Closing with an edit asks; "Cancel" keeps the window.
    child<QLineEdit>(form.get(), "master/taskremark")->setText(QStringLiteral("x"));
    // close() returns false because the question was answered with Cancel, and the window stays
    // open.
    EXPECT_FALSE(form->close());
    EXPECT_EQ(said.entries.back().kind, RecordedMessages::Entry::Question);
}

// Every bundled task and every template of the demo world, as a container and as plain
// text: opened in the window and saved without an edit, the file keeps every byte.
TEST(TaskEditorWindow, BundledTasksSavedWithoutAnEditKeepEveryByte)
{
    test::TempDir home;
    const auto env = engine::Environment::forHome(home.path());
    std::filesystem::create_directories(home.file("Task"));
    std::vector<std::string> files;
    const std::string source = TARVIMO_SOURCE_DIR;
    for (const auto& e : std::filesystem::directory_iterator(source + "/examples/tasks"))
        if (e.path().extension() == ".tak") {
            // Bundled tasks are copied unchanged into the home's Task directory.
            files.push_back(home.file("Task/" + e.path().filename().string()));
            test::writeFile(files.back(), test::readFile(e.path().string()));
        }
    for (const auto& e : std::filesystem::directory_iterator(source + "/examples/demo_world/templates")) {
        std::string ini;
        // Templates are converted and re-joined with CRLF after every line, so each test file has
        // uniform line endings.
        for (const std::string& line : text::splitLines(g(test::readFile(e.path().string()))))
            ini += line + "\r\n";
        // Two stems strip two extensions. For a name such as a.b.c, the first stem gives a.b and
        // the second gives a.
        const std::string stem = e.path().stem().stem().string();
        // Each template is written twice: as plain text, and encrypted under a name ending in -c.
        for (bool container : {false, true}) {
            files.push_back(home.file("Task/" + stem + (container ? "-c" : "") + ".tak"));
            test::writeFile(files.back(), ini);
            if (container)
                test::encryptInPlace(files.back());
        }
    }
    ASSERT_GE(files.size(), 30u);
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::string before = test::readFile(file);
        RecordedMessages said;
        std::unique_ptr<TtaskEditorForm> form(TtaskEditorForm::openTask(env, file, {}, nullptr, &said));
        ASSERT_NE(form, nullptr);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        // A freshly opened form must report no unsaved changes, or closing it would ask a
        // question.
        EXPECT_FALSE(form->hasUnsavedChanges());
        EXPECT_TRUE(form->save()) << (said.entries.empty() ? "" : said.entries[0].text);
        EXPECT_EQ(test::readFile(file), before);
    }
}

TEST(TaskEditorWindow, DamagedContainerRefusedAndUnevenRuleTableSaidOnTheRulesPage)
{
    test::TempDir home;
    const auto env = engine::Environment::forHome(home.path());
    const std::string damaged = home.file("damaged.tak");
    test::writeFile(damaged, std::string("\x78\x9c", 2) + "not a zlib stream at all");
    RecordedMessages said;
    // openTask returns null for the damaged file and reports one warning that names it, and the
    // bytes stay untouched.
    EXPECT_EQ(TtaskEditorForm::openTask(env, damaged, {}, nullptr, &said), nullptr);
    ASSERT_EQ(said.entries.size(), 1u);
    EXPECT_EQ(said.entries[0].kind, RecordedMessages::Entry::Warning);
    EXPECT_NE(said.entries[0].text.find("damaged.tak"), std::string::npos) << said.entries[0].text;
    EXPECT_EQ(test::readFile(damaged), std::string("\x78\x9c", 2) + "not a zlib stream at all");

    const std::string uneven = home.file("uneven.tak");
    // The rule lists have uneven lengths. The file still opens, the grid shows 2 rows, and the
    // problem is shown on the rules page instead of refusing the file.
    test::writeFile(uneven, g("[rule]\r\nruledata0=中文名称^甲^乙^\r\nruledata1=英文名称^Col^\r\n"
                              "ruledata2=前标识符^<b>^\r\nruledata3=后标识符^</b>^\r\nruledata4=信息类型^^\r\n"
                              "ruledata5=保留Html代码^^\r\n"));
    std::unique_ptr<TtaskEditorForm> form(TtaskEditorForm::openTask(env, uneven, {}, nullptr, &said));
    ASSERT_NE(form, nullptr);
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* problem = child<QLabel>(form.get(), "ruleProblem");
    EXPECT_FALSE(problem->isHidden());
    EXPECT_TRUE(problem->text().startsWith(q(kUnevenRules))) << problem->text().toStdString();
    EXPECT_EQ(child<QTableWidget>(form.get(), "ruleGrid")->rowCount(), 2);
}

} // namespace
} // namespace tarvimo::editor
