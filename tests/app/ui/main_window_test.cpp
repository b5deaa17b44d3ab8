// The main window as a person uses it: the tree, the task list, the tool bar's states, the
// task tabs with real runs against a local server, the category dialogs, the exports and
// a keyword search from the wizard against the demo world.
#include "app/ui/main_window.h"

#include "app/task_library.h"

#include "app/ui/category_dialogs.h"
#include "app/ui/options_dialog.h"
#include "base/home.h"
#include "demo_world/demo_world.h"
#include "directory/ui/search_dialog.h"
#include "editor/ui/task_editor_window.h"
#include "output/ui/export_dialog.h"
#include "run/frame_task_data.h"
#include "run/ui/frame_view.h"
#include "store/encrypt_inifile.h"
#include "store/tinifile.h"
#include "support/local_http_server.h"
#include "support/master_support.h"
#include "support/task_file.h"
#include "support/temp_dir.h"

#include "store/run_journal.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDate>
#include <QDragMoveEvent>
#include <QMenu>
#include <QMimeData>
#include <QFileDialog>
#include <QSettings>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace tarvimo;
using namespace tarvimo::app;
using namespace tarvimo::app::ui;
using test::g;
using Entry = RecordedMessages::Entry;
using fixtures::LocalHttpServer;

namespace {

// Shorthand that turns a UTF-8 literal into a QString.
QString u(const char* utf8) { return QString::fromUtf8(utf8); }

class MainWindowTest : public ::testing::Test {
protected:
    MainWindowTest()
    {
        // The Task folder must exist before the window opens, since the library is listed at
        // start.
        std::filesystem::create_directories(home::taskFolder(home.path()));
        // Titled in letters: a mobile-number task takes digits out of its titles.
        server.on("GET", "/p/([a-z]+)", [](const httplib::Request& req, httplib::Response& res) {
            // Strips "/p/" (3 characters) from the path, so "/p/abc" answers with the title "page
            // abc".
            res.set_content("<title>page " + req.path.substr(3) + "</title>", "text/html");
        });
        // Held until the test lets go, so a run stays running.
        server.on("GET", "/slow/.*", [this](const httplib::Request&, httplib::Response& res) {
            // At most 2000 sleeps of 5 ms, about 10 seconds. The reply then comes anyway, so a
            // test that never releases still ends.
            for (int i = 0; i < 2000 && !release.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content("<title>slow</title>", "text/html");
        });
    }
    ~MainWindowTest() override
    {
        // `release` is set first so that slow handlers return. Then every tab's run is stopped,
        // all before the window is destroyed.
        release = true;
        if (window) {
            for (const auto& c : window->captions())
                if (auto* f = window->frameOf(c))
                    f->controlRun(engine::RunCommand::Stop);
        }
        window.reset();
    }

    // A task in the library collecting the titles of the given pages (UTF-8 name).
    std::string addTask(const std::string& name, const std::vector<std::string>& paths)
    {
        std::vector<std::string> addresses;
        for (const auto& p : paths)
            addresses.push_back(server.url(p));
        // Returns the path of the new task file, "Task/<name>.tak" inside the home.
        return test::listTask(home, addresses, {}, "Task/" + name + ".tak");
    }

    void open(std::function<void(MainWindowHooks&)> more = {})
    {
        MainWindowHooks h;
        h.messages = &boxes;
        // Every dialog goes through `onDialog`; when it is unset, the dialog is rejected without
        // being shown.
        h.execDialog = [this](QDialog& d) { return onDialog ? onDialog(d) : int(QDialog::Rejected); };
        // Each export is recorded as "task|kind|file|table", with the table name converted from
        // GBK.
        h.exportDialog = [this](run::TFrameTaskData& f, int kind, const std::string& file, const std::string& table) {
            exports.push_back(f.taskName() + "|" + std::to_string(kind) + "|" + file + "|" + text::gbkToUtf8(table));
        };
        if (more)
            more(h);
        MainWindowOptions o;
        o.programDir = home.file("bin");
        // Off, so proxy variables in the test environment never reach these settings.
        o.copySystemProxy = false;
        window = std::make_unique<TmainForm>(test::testEnvironment(home), o, h);
        window->show();
    }

    void clickTool(const char* caption)
    {
        QAction* a = window->action(u(caption));
        ASSERT_NE(a, nullptr) << caption;
        QWidget* button = window->toolBarMain()->widgetForAction(a);
        ASSERT_NE(button, nullptr) << caption;
        // The tool bar button is clicked rather than the action triggered, so a disabled button
        // does nothing, as it would for a user.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    bool toolEnabled(const char* caption) { return window->action(u(caption))->isEnabled(); }
    std::string runState() { return toolEnabled(" 运行 ") ? (toolEnabled(" 暂停 ") ? "?" : "run") : "-"; }

    QStringList listColumn(int column)
    {
        QStringList out;
        for (int r = 0; r < window->listViewtask()->rowCount(); ++r)
            out << window->listViewtask()->item(r, column)->text();
        return out;
    }
    QStringList tabCaptions()
    {
        QStringList out;
        for (int i = 0; i < window->pageControlTaskData()->count(); ++i)
            out << window->pageControlTaskData()->tabText(i);
        return out;
    }
    QStringList treeCaptions()
    {
        QStringList out;
        for (QTreeWidgetItemIterator it(window->treeClass()); *it; ++it) {
            int depth = 0;
            for (auto* p = (*it)->parent(); p; p = p->parent())
                ++depth;
            // Two spaces per level of depth go before each caption. So " 所有任务 " at depth one shows
            // as two indent spaces plus its own leading blank.
            out << QString(depth * 2, QLatin1Char(' ')) + (*it)->text(0);
        }
        return out;
    }

    test::TempDir home;
    LocalHttpServer server;
    std::atomic<bool> release{false};
    RecordedMessages boxes{true};
    std::function<int(QDialog&)> onDialog;
    std::vector<std::string> exports;
    std::unique_ptr<TmainForm> window;
};

} // namespace

TEST_F(MainWindowTest, AnEmptyLibraryShowsNoRowsAndNothingToRun)
{
    open();
    EXPECT_EQ(window->windowTitle(), u("Tarvimo"));
    EXPECT_EQ(tabCaptions(), QStringList{u("Tarvimo")});
    EXPECT_EQ(window->statusPanel(1)->text(), u("登录时间"));
    EXPECT_EQ(treeCaptions(), (QStringList{u("tarvimo"), u("   所有任务 "), u("   正在运行 ")}));
    // The all-tasks node, 0002, is selected at start.
    EXPECT_EQ(window->selectedCategoryId(), "0002");
    EXPECT_EQ(window->listViewtask()->rowCount(), 0);
    for (const char* c : {" 运行 ", " 暂停 ", " 停止 ", " 删除 ", " 文本 ", " Excel ", " 数据库 "})
        EXPECT_FALSE(toolEnabled(c)) << c;
    EXPECT_TRUE(toolEnabled(" 新建 "));

    window->runTask();
    window->pauseTask();
    window->stopTask();
    // With nothing selected, each command shows its information box instead of acting.
    EXPECT_EQ(boxes.entries, (std::vector<Entry>{{Entry::Information, kSelectToRun},
                                                 {Entry::Information, kSelectToPause},
                                                 {Entry::Information, kSelectToStop}}));
    EXPECT_FALSE(std::filesystem::exists(home.file("DefaultCDB.cdb"))) << "nothing is written at start";
}

TEST_F(MainWindowTest, TheLibraryListsEveryTaskWithItsTypeUnderTheSelectedCategory)
{
    addTask("机械", {"/p/a"});
    test::TaskFile company(home, {{"名称", "<b>", "</b>", ""}}, {{"master", "taktype", "0"}}, "Task/公司.tak");
    open();
    // Both tasks are listed under 0002, and the first row is selected.
    EXPECT_EQ(listColumn(0), (QStringList{u("公司"), u("机械")}));
    EXPECT_EQ(listColumn(1), (QStringList{u(" 所有任务 "), u(" 所有任务 ")}));
    // Column 2 shows the task type: taktype 0 for 公司, and the `listTask` type for 机械.
    EXPECT_EQ(listColumn(2), (QStringList{u("[企业名录]"), u("[手机号]")}));
    EXPECT_EQ(window->listViewtask()->horizontalHeaderItem(4)->text(), u("进度估算"));
    EXPECT_EQ(window->selectedTaskName(), g("公司"));
    // A library task without a tab: run, delete and properties.
    EXPECT_TRUE(toolEnabled(" 运行 "));
    EXPECT_TRUE(toolEnabled(" 删除 "));
    EXPECT_FALSE(toolEnabled(" 暂停 "));
    EXPECT_FALSE(toolEnabled(" 文本 "));

    // A task file added on disk shows up by itself; the selection stays.
    test::writeFile(home.file("Task/Abc.tak"), "[master]\r\ntaktype=1\r\n");
    // The window watches the Task folder; `spinUntil` polls for up to 5 seconds.
    EXPECT_TRUE(test::spinUntil([&] { return listColumn(0).size() == 3; }, 5000));
    EXPECT_EQ(window->selectedTaskName(), g("公司"));

    // A damaged file ends the listing with the warning; the rows before it stay.
    test::writeFile(home.file("Task/损坏.tak"), std::string("\x78\x9c\x01\x02", 4));
    // Reselecting the category lists again. The damaged file comes after 公司, so 机械 after it is
    // dropped and the warning is shown once.
    window->selectCategory("0002");
    EXPECT_EQ(listColumn(0), (QStringList{u("Abc"), u("公司")}));
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Warning, "加载任务时出现错误！"}));
    // A later change on disk lists again without a second warning of the same file.
    const auto said = boxes.entries.size();
    // A later change lists again and gives three rows, but the same damaged file is not warned
    // about a second time.
    test::writeFile(home.file("Task/B.tak"), "[master]\r\n");
    EXPECT_TRUE(test::spinUntil([&] { return listColumn(0).size() == 3; }, 5000));
    EXPECT_EQ(boxes.entries.size(), said);
}

TEST_F(MainWindowTest, RunPauseResumeAndStopFromTheToolBarWithRowsArrivingInTheTab)
{
    // Three quick pages and one slow page, which keeps the run open until `release` is set.
    addTask("标题", {"/p/a", "/p/b", "/p/c", "/slow/1"});
    open();
    clickTool(" 运行 ");
    ASSERT_EQ(tabCaptions(), (QStringList{u("Tarvimo"), u("标题")}));
    EXPECT_EQ(window->pageControlTaskData()->currentIndex(), 1);
    // Starting a run switches the tree to the running node, 0003.
    EXPECT_EQ(window->selectedCategoryId(), "0003") << "the list shows the running tasks";
    EXPECT_EQ(window->selectedTaskName(), g("标题"));
    EXPECT_TRUE(toolEnabled(" 暂停 "));
    EXPECT_TRUE(toolEnabled(" 停止 "));
    EXPECT_FALSE(toolEnabled(" 运行 "));
    EXPECT_TRUE(toolEnabled(" Excel "));

    run::TFrameTaskData* frame = window->frameOf(g("标题"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->className(), g(" 所有任务 "));
    auto* grid = window->viewOf(g("标题"))->stringGridData();
    ASSERT_TRUE(test::spinUntil([&] { return frame->grid().dataRowCount() == 3; }));
    // The view model has one more row than the data.
    EXPECT_EQ(grid->model()->rowCount(), 4) << "three rows and the empty append row";
    QStringList titles;
    for (int r = 0; r < 3; ++r)
        titles << grid->model()->index(r, 1).data().toString();
    // Pages are fetched at the same time and arrive in any order, so the titles are sorted before
    // comparing.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("page a"), QStringLiteral("page b"), QStringLiteral("page c")}));

    clickTool(" 暂停 ");
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Paused);
    EXPECT_TRUE(toolEnabled(" 运行 "));
    EXPECT_FALSE(toolEnabled(" 暂停 "));
    EXPECT_TRUE(toolEnabled(" 停止 "));
    // The timer's handler is called directly rather than waiting for the timer, so the running
    // list is refreshed at once.
    window->timer1Tick();
    EXPECT_EQ(listColumn(0), QStringList{u("标题")});

    clickTool(" 运行 ");
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Running);
    EXPECT_TRUE(toolEnabled(" 暂停 "));
    EXPECT_EQ(tabCaptions().size(), 2) << "the tab is resumed, not opened again";

    // Closing is refused while a task runs.
    EXPECT_FALSE(window->close());
    // `close()` returns false while a run is live, and the warning is shown.
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Warning, kStopAllFirst}));

    clickTool(" 停止 ");
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Ended);
    EXPECT_TRUE(frame->finished());
    EXPECT_TRUE(toolEnabled(" 运行 "));
    EXPECT_FALSE(toolEnabled(" 停止 "));
    // The list follows the frame's counters on the window's timer.
    EXPECT_TRUE(test::spinUntil([&] { return listColumn(3) == QStringList{QStringLiteral("3")}; }, 5000));
    EXPECT_EQ(window->listViewtask()->item(0, 0)->data(Qt::UserRole + 1).toInt(), 6) << "the stopped image";

    // Running an ended task says so.
    clickTool(" 运行 ");
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Information, kAlreadyStopped}));
    // The slow page is let go and the threads are awaited before the tab is closed.
    release = true;
    ASSERT_TRUE(frame->waitForThreads(20000));
    // Closing the tab keeps its rows in the automatic save and says where.
    window->closeActiveTab();
    // Closing the tab saves its three rows to AutoSaveData under the task's name.
    ASSERT_TRUE(test::spinUntil([&] { return window->pageCount() == 1; }));
    const std::string kept = home.file("AutoSaveData/标题.txt");
    EXPECT_EQ(window->statusPanel(0)->text(), u("任务 标题 的 3 行数据保存在 ") + QString::fromStdString(kept));
    EXPECT_NE(test::readFile(kept).find("page c"), std::string::npos) << "the rows are in it";

    // Opened again, the stopped run goes on where it was when the user wants it: its rows
    // are back at once and only the page it had not finished is fetched.
    window->startTaskByName(g("标题"), "", false);
    // The question about the unfinished run is recorded. The resumed frame starts with the three
    // saved rows and fetches only the slow page.
    EXPECT_NE(std::find(boxes.entries.begin(), boxes.entries.end(),
                        Entry{Entry::Question, "上次运行未完成，是否继续？"}),
              boxes.entries.end());
    run::TFrameTaskData* again = window->frameOf(g("标题"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->grid().dataRowCount(), 3);
    ASSERT_TRUE(test::spinUntil([&] { return again->finished(); }, 20000));
    EXPECT_EQ(again->grid().dataRowCount(), 4);
    // The fourth row gets serial 4, continuing the numbering of the first run.
    EXPECT_EQ(again->grid().cell(4, 0), "4") << "the numbering goes on";
    // Once the run completes, the journal no longer marks the task unfinished.
    EXPECT_FALSE(store::RunJournal::unfinished(home.path(), home.file("Task/标题.tak")));
    EXPECT_TRUE(window->close());
}

TEST_F(MainWindowTest, ThreeTaskTabsAtMostAndNamesCompareWithLetterCase)
{
    // Each task waits on a slow page, so every run stays live while the next one starts.
    for (const char* n : {"Abc", "abc", "third", "fourth"})
        addTask(n, {std::string("/slow/") + n});
    open();
    for (const char* n : {"Abc", "abc", "third"}) {
        window->selectCategory("0002");
        window->selectTask(n);
        window->runTask();
    }
    EXPECT_EQ(tabCaptions(), (QStringList{QStringLiteral("Tarvimo"), QStringLiteral("Abc"), QStringLiteral("abc"),
                                          QStringLiteral("third")}));
    EXPECT_NE(window->frameOf("Abc"), window->frameOf("abc"));

    window->selectCategory("0002");
    window->selectTask("fourth");
    window->runTask();
    // The fourth run is refused. `pageCount` of 4 is the start page plus three task tabs.
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Information, kTabLimit}));
    EXPECT_EQ(window->pageCount(), 4);

    // One of the three again: allowed, it is resumed.
    const auto said = boxes.entries.size();
    window->selectCategory("0002");
    window->selectTask("abc");
    window->runTask();
    EXPECT_EQ(boxes.entries.size(), said);
    EXPECT_EQ(window->pageCount(), 4);
    // Running "abc" again shows no box and switches to its existing tab at index 2.
    EXPECT_EQ(window->pageControlTaskData()->currentIndex(), 2);
    EXPECT_EQ(window->selectedTaskName(), "abc");
}

TEST_F(MainWindowTest, DeletingATaskWithAnOpenTabLeavesTheTabRunning)
{
    const std::string path = addTask("旧任务", {"/slow/a"});
    // Companions of the task: `.dll` and `3.dtp` are deleted with it, while `12.dll` is kept, as
    // the library test shows.
    test::writeFile(home.file("Task/旧任务.dll"), "[master]\r\n");
    test::writeFile(home.file("Task/旧任务3.dtp"), "[master]\r\n");
    test::writeFile(home.file("Task/旧任务12.dll"), "[master]\r\n");
    open();
    // Only one task exists, so the initial selection is the one that runs.
    window->runTask();
    window->selectCategory("0002");
    window->selectTask(g("旧任务"));
    clickTool(" 删除 ");
    // The confirming question is answered by the recorder, and the delete goes ahead.
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Question, kConfirmDeleteTask}));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(home.file("Task/旧任务.dll")));
    EXPECT_FALSE(std::filesystem::exists(home.file("Task/旧任务3.dtp")));
    EXPECT_TRUE(std::filesystem::exists(home.file("Task/旧任务12.dll")));
    EXPECT_EQ(window->listViewtask()->rowCount(), 0);
    EXPECT_FALSE(toolEnabled(" 删除 "));
    EXPECT_EQ(tabCaptions(), (QStringList{u("Tarvimo"), u("旧任务")}));
    EXPECT_EQ(window->frameOf(g("旧任务"))->runStatus(), engine::RunStatus::Running);

    // Deleting from the running view does nothing.
    window->selectRunningCategory();
    // The running view lists tabs, not library files, so deleting there shows nothing and does
    // nothing.
    const auto said = boxes.entries.size();
    window->deleteTask();
    EXPECT_EQ(boxes.entries.size(), said);
}

TEST_F(MainWindowTest, ClosingATabGoesThroughItsFrameAndTheListFollows)
{
    addTask("关闭", {"/slow/c"});
    open();
    window->runTask();
    window->closeActiveTab();
    // A tab whose run is live cannot be closed.
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Warning, "请先停止该任务再关闭"}));
    EXPECT_EQ(window->pageCount(), 2);
    window->stopTask();
    release = true;
    ASSERT_TRUE(window->frameOf(g("关闭"))->waitForThreads(20000));
    // The menu item closes the tab the same way `closeActiveTab` does.
    window->action(u("关闭当前任务区"))->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return window->pageCount() == 1; }));
    // The tree is still on the running node, which lists only tasks with tabs.
    EXPECT_EQ(window->listViewtask()->rowCount(), 0) << "the running view lists no tab";
    EXPECT_EQ(window->frameOf(g("关闭")), nullptr);
    // Index 0 is the start page, which cannot be closed.
    window->closeActiveTab(); // the start page: nothing happens
    EXPECT_EQ(window->pageCount(), 1);
    EXPECT_TRUE(window->close());
}

TEST_F(MainWindowTest, CategoryDialogsChangeTheTreeAndTheStoredFile)
{
    open();
    // "新建" below a user category's parent, as the user fills the dialog in.
    onDialog = [](QDialog& d) {
        // Fills the dialog as a user would, presses OK and returns the dialog's result to the
        // window.
        auto* f = dynamic_cast<TnewClassForm*>(&d);
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(d.windowTitle(), u("新建类别"));
        EXPECT_EQ(categoryIdOf(f->tree()->currentItem()), "0002") << "the main tree's selection";
        f->nameEdit()->setText(u("机械"));
        f->remarkEdit()->setText(u("机械类"));
        QTest::mouseClick(f->okButton(), Qt::LeftButton);
        return d.result();
    };
    // A new category is a child of the selected tree node.
    window->newCategory();
    EXPECT_EQ(treeCaptions(), (QStringList{u("tarvimo"), u("   所有任务 "), u("    机械"), u("   正在运行 ")}));
    std::vector<std::string> lines;
    store::LoadCompressedLines(home.file("DefaultCDB.cdb"), lines);
    ASSERT_EQ(lines.size(), 4u);
    // The stored line is "id^%^!parent^%^!name^%^!remark", with the name and remark in GBK. The
    // new node took 0005.
    EXPECT_EQ(lines[3], "0005^%^!0002^%^!" + g("机械") + "^%^!" + g("机械类"));

    // Below the running tasks: refused, the dialog stays open, nothing changes.
    window->selectCategory("0003");
    // A refused OK leaves the dialog open, so the callback must reject it itself.
    onDialog = [](QDialog& d) {
        auto* f = dynamic_cast<TnewClassForm*>(&d);
        f->nameEdit()->setText(QStringLiteral("x"));
        QTest::mouseClick(f->okButton(), Qt::LeftButton);
        EXPECT_NE(d.result(), QDialog::Accepted);
        d.reject();
        return d.result();
    };
    window->newCategory();
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Warning, kCreateOutsideBranch}));
    // The store still has the same four lines.
    EXPECT_EQ(window->categories().lines().size(), 4u);

    // Properties of a reserved node: the note shows and the name is locked.
    window->selectCategory("0002");
    onDialog = [](QDialog& d) {
        auto* f = dynamic_cast<TtreeUpdate*>(&d);
        EXPECT_EQ(d.windowTitle(), u("类属性"));
        EXPECT_FALSE(f->note()->isHidden());
        EXPECT_FALSE(f->nameEdit()->isEnabled());
        d.reject();
        return d.result();
    };
    window->categoryProperties();
    // ... and of the user's category: renamed in the tree.
    window->selectCategory("0005");
    onDialog = [](QDialog& d) {
        auto* f = dynamic_cast<TtreeUpdate*>(&d);
        EXPECT_TRUE(f->note()->isHidden());
        f->nameEdit()->setText(u("重型机械"));
        QTest::mouseClick(f->okButton(), Qt::LeftButton);
        return d.result();
    };
    window->categoryProperties();
    EXPECT_EQ(treeCaptions()[2], u("    重型机械"));

    // Move: the boxes are locked and show the chosen node; below itself is refused.
    onDialog = [](QDialog& d) {
        // Choosing 0003 in the chooser fills the locked name box with that node's name; OK there
        // is refused.
        auto* f = dynamic_cast<TnewClassForm*>(&d);
        EXPECT_EQ(d.windowTitle(), u("转移到..."));
        EXPECT_FALSE(f->nameEdit()->isEnabled());
        f->tree()->setCurrentItem(findCategoryItem(*f->tree(), "0003"));
        EXPECT_EQ(f->nameEdit()->text(), u(" 正在运行 "));
        QTest::mouseClick(f->okButton(), Qt::LeftButton);
        EXPECT_NE(d.result(), QDialog::Accepted);
        d.reject();
        return d.result();
    };
    window->selectCategory("0005");
    window->moveCategory();
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Warning, kCannotMoveHere}));

    // Delete: the reserved node cannot go; the user's goes after the question.
    window->selectCategory("0002");
    window->deleteCategory();
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Warning, kCannotDelete}));
    window->selectCategory("0005");
    // The user's category is deleted after the question, and the selection goes back to 0002.
    window->deleteCategory();
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Question, kConfirmDelete}));
    EXPECT_EQ(treeCaptions(), (QStringList{u("tarvimo"), u("   所有任务 "), u("   正在运行 ")}));
    EXPECT_EQ(window->selectedCategoryId(), "0002");
}

TEST_F(MainWindowTest, ExportsNeedATaskTabAndTheAccessExportAsksForFileAndTable)
{
    addTask("导出", {"/p/a"});
    std::vector<std::string> asked;
    open([&](MainWindowHooks& h) {
        // These hooks replace the file and table choosers so that no dialog shows; `asked` records
        // the order of the calls.
        h.chooseAccessFile = [&]() -> std::optional<QString> {
            asked.push_back("file");
            return QString::fromStdString(home.file("out.mdb"));
        };
        h.chooseAccessTable = [&]() -> std::optional<QString> {
            asked.push_back("table");
            return u("企业");
        };
    });
    for (const char* item : {"数据输出到文本", "数据输出到Excel", "数据输出到Access", "导入数据库"})
        window->action(u(item))->trigger();
    // With no task tab open, all four actions warn once and export nothing.
    EXPECT_EQ(boxes.entries, std::vector<Entry>(4, Entry{Entry::Warning, kNoCollectedData}));
    EXPECT_TRUE(exports.empty());
    EXPECT_TRUE(asked.empty());

    window->runTask();
    ASSERT_TRUE(test::spinUntil([&] { return window->activeFrame() && window->activeFrame()->finished(); }));
    clickTool(" 文本 ");
    clickTool(" Excel ");
    clickTool(" 数据库 ");
    window->action(u("数据输出到Access"))->trigger();
    QTest::mouseClick(window->viewOf(g("导出"))->speedButton2(), Qt::LeftButton);
    // Kind 0 is text, 1 is Excel and 3 is the database, each with an empty file and table. The
    // Access action asks for the file, then the table, and passes both on. The tab's own button
    // exports text again.
    EXPECT_EQ(exports, (std::vector<std::string>{"导出|0||", "导出|1||", "导出|3||",
                                                 "导出|3|" + home.file("out.mdb") + "|企业", "导出|0||"}));
    EXPECT_EQ(asked, (std::vector<std::string>{"file", "table"}));
}

TEST_F(MainWindowTest, TheRealExportAndOptionsDialogsOpenFromTheWindow)
{
    addTask("真", {"/p/a"});
    // The export hook is removed so the real dialog appears.
    open([](MainWindowHooks& h) { h.exportDialog = nullptr; });
    window->runTask();
    ASSERT_TRUE(test::spinUntil([&] { return window->activeFrame()->finished(); }));
    QString seen;
    QTimer watch;
    // Polls every 10 ms for the modal export dialog, records its title and rejects it, so the
    // click returns.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<output::ui::ExportDialog*>(QApplication::activeModalWidget())) {
            seen = d->windowTitle();
            d->reject();
        }
    });
    watch.start(10);
    clickTool(" 文本 ");
    watch.stop();
    EXPECT_FALSE(seen.isEmpty()) << "the export dialog was shown";

    onDialog = [&](QDialog& d) {
        // The options dialog still goes through the `execDialog` hook.
        seen = d.windowTitle();
        EXPECT_NE(dynamic_cast<OptionsDialog*>(&d), nullptr);
        return int(QDialog::Rejected);
    };
    window->action(u("选项"))->trigger();
    EXPECT_EQ(seen, u("选项"));
}

TEST_F(MainWindowTest, ManualAndDesktopProgramsOpenThroughTheShell)
{
    std::vector<QString> opened;
    test::TempDir bin;
    // A fake editor, executable by its owner, is put first on PATH only while the window opens;
    // the editor action is offered from that search.
    test::writeFile(bin.file("mousepad"), "#!/bin/sh\n");
    std::filesystem::permissions(bin.file("mousepad"), std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
    open([&](MainWindowHooks& h) {
        h.openUrl = [&](const QUrl& url) {
            opened.push_back(url.toLocalFile());
            return true;
        };
        h.startProgram = [&](const QString& p) {
            opened.push_back(p);
            return true;
        };
    });
    setenv("PATH", oldPath.c_str(), 1);

    // Before the manual exists, the action warns instead of opening anything.
    window->action(u("用户手册"))->trigger();
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Warning, "找不到用户手册"}));
    std::filesystem::create_directories(home.file("share/doc/tarvimo/manual"));
    test::writeFile(home.file("share/doc/tarvimo/manual/index.html"), "<p>manual</p>");
    window->action(u("用户手册"))->trigger();
    ASSERT_NE(window->action(u("记事本")), nullptr) << "an installed editor is offered";
    window->action(u("记事本"))->trigger();
    // `openUrl` received the manual as a local file, and `startProgram` received the fake editor's
    // path.
    EXPECT_EQ(opened, (std::vector<QString>{QString::fromStdString(home.file("share/doc/tarvimo/manual/index.html")),
                                            QString::fromStdString(bin.file("mousepad"))}));

    // Through the desktop's opener: its failure is said with the file and its reason.
    window.reset();
    // Opened without hooks, so the window uses the real opener. A fake `xdg-open` that writes to
    // stderr and exits 3 is placed first on PATH.
    open();
    setenv("PATH", (bin.path() + ":" + oldPath).c_str(), 1);
    // The warning must carry the manual's path and the opener's stderr text.
    test::writeFile(bin.file("xdg-open"), "#!/bin/sh\necho no method available >&2\nexit 3\n");
    std::filesystem::permissions(bin.file("xdg-open"), std::filesystem::perms::owner_all);
    window->action(u("用户手册"))->trigger();
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_EQ(boxes.entries.back(),
              (Entry{Entry::Warning, "无法打开用户手册 " + home.file("share/doc/tarvimo/manual/index.html") +
                                         ": no method available"}));
}

TEST_F(MainWindowTest, AKeywordSearchFromTheWizardFillsATaskTab)
{
    demo::DemoWorld world;
    ASSERT_TRUE(world.start());
    test::writeFile(home.file("sites.ini"), world.sitesIni());
    open();
    // Types a keyword and starts the search from the wizard dialog.
    onDialog = [](QDialog& d) {
        auto* s = dynamic_cast<directory::ui::SearchDialog*>(&d);
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(d.windowTitle(), u("新任务"));
        d.show();
        s->keyword()->setText(u("机械"));
        QTest::mouseClick(s->bitBtn1(), Qt::LeftButton);
        // The dialog closes itself when the search is set up; this waits up to 60 seconds for
        // that.
        EXPECT_TRUE(test::spinUntil([&] { return !d.isVisible(); }, 60000));
        return d.result();
    };
    clickTool(" 新建 ");
    ASSERT_EQ(tabCaptions(), (QStringList{u("Tarvimo"), u("机械")}));
    run::TFrameTaskData* frame = window->frameOf(g("机械"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->keyword(), g("机械"));
    EXPECT_EQ(window->selectedCategoryId(), "0003");
    // Waits up to 120 seconds for at least five rows from the demo world.
    ASSERT_TRUE(test::spinUntil([&] { return frame->grid().dataRowCount() >= 5; }, 120000));
    auto* grid = window->viewOf(g("机械"))->stringGridData();
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), u("公司名称"));
    EXPECT_FALSE(grid->model()->index(0, 1).data().toString().isEmpty());
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("1")) << "serial numbers from 1";

    clickTool(" 停止 ");
    EXPECT_EQ(frame->runStatus(), engine::RunStatus::Ended);
    ASSERT_TRUE(frame->waitForThreads(60000));
    // After stopping, the list's column 3 shows the frame's final row count.
    EXPECT_TRUE(test::spinUntil(
        [&] { return listColumn(3) == QStringList{QString::number(frame->grid().dataRowCount())}; }, 5000));
    EXPECT_TRUE(window->close());
}

TEST_F(MainWindowTest, ViewMenuTogglesAndWindowStylesAreKeptInTheSettings)
{
    open();
    // Each view toggle changes its widget at once.
    QAction* showText = window->action(u("工具栏文字"));
    EXPECT_TRUE(showText->isChecked()) << "showText defaults to on";
    showText->trigger();
    EXPECT_EQ(window->toolBarMain()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    window->action(u("网格"))->trigger();
    EXPECT_FALSE(window->listViewtask()->showGrid());
    window->action(u("工具栏"))->trigger();
    EXPECT_TRUE(window->toolBarMain()->isHidden());

    window->action(u("XP式"))->trigger();
    // The choices switch the application style: one sets the "windows" style, the other "fusion".
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("windows"));
    window->action(u("无"))->trigger();
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    store::TIniFile ini(home.file("DefaultSet.ini"));
    // The last style choice is stored as "1" under userSet/formStyle.
    EXPECT_EQ(ini.ReadString("userSet", "formStyle", ""), "1");
}

TEST_F(MainWindowTest, AResultsFileOpensInATabToViewAndExportButNotToRun)
{
    // A tab-separated results file with a leading empty column, a header row and two rows, written
    // in GBK.
    test::writeFile(home.file("结果.txt"), g("\t序号\t公司名称\n\t1\t甲公司\n\t2\t乙公司\n"));
    open([&](MainWindowHooks& h) {
        h.chooseResultsFile = [&] { return std::optional(QString::fromStdString(home.file("结果.txt"))); };
    });
    window->action(u("打开结果文件..."))->trigger();
    ASSERT_EQ(tabCaptions(), (QStringList{u("Tarvimo"), u("结果.txt")}));
    auto* grid = window->viewOf(g("结果.txt"))->stringGridData();
    EXPECT_EQ(grid->model()->headerData(1, Qt::Horizontal).toString(), u("公司名称"));
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), u("乙公司"));
    EXPECT_FALSE(toolEnabled(" 运行 "));
    clickTool(" Excel ");
    // A results tab has no task, so the export's task name is empty.
    EXPECT_EQ(exports, std::vector<std::string>{"|1||"});
    window->runTask();
    EXPECT_EQ(boxes.entries.back(), (Entry{Entry::Information, kResultsNotRunnable}));
    // `pageCount` stays 1 with the results tab open, so such a tab takes none of the three run
    // places.
    EXPECT_EQ(window->pageCount(), 1) << "it takes no run's place";
}

TEST_F(MainWindowTest, TabReachesEveryPartOfTheWindowAndTheMainCommandsHaveKeys)
{
    addTask("键盘", {"/slow/k"});
    open();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // F5 on the list runs the selected task.
    QTest::keyClick(window->listViewtask(), Qt::Key_F5);
    ASSERT_EQ(tabCaptions(), (QStringList{u("Tarvimo"), u("键盘")}));
    window->treeClass()->setFocus();
    QStringList seen;
    // Presses Tab up to 30 times, until focus comes back to the tree. Each widget reached is
    // recorded by its object name, or by its class name when it has none.
    for (QWidget* w = window->treeClass(); seen.size() < 30 && (seen.isEmpty() || w != window->treeClass());
         w = QApplication::focusWidget()) {
        seen << (w->objectName().isEmpty() ? QString::fromUtf8(w->metaObject()->className()) : w->objectName());
        QTest::keyClick(w, Qt::Key_Tab);
    }
    EXPECT_EQ(QApplication::focusWidget(), window->treeClass()) << seen.join(QStringLiteral(" ")).toStdString();
    for (const char* part : {"TreeClass", "ListViewtask", "qt_tabwidget_tabbar", "StringGridData", "MemoDetail"})
        EXPECT_TRUE(seen.contains(QLatin1String(part))) << part << ": " << seen.join(QStringLiteral(" ")).toStdString();

    // Shift+F5 stops the selected run.
    QTest::keyClick(window->listViewtask(), Qt::Key_F5, Qt::ShiftModifier);
    EXPECT_EQ(window->frameOf(g("键盘"))->runStatus(), engine::RunStatus::Ended);
}

TEST_F(MainWindowTest, ALargeStoreAndLibraryShowAtOnceWithOneNodePerLine)
{
    // Root, all-tasks and running nodes, plus a line whose parent is its own id.
    std::vector<std::string> lines{"0001^%^!0000^%^!t^%^!", "0002^%^!0001^%^!a^%^!", "0003^%^!0001^%^!r^%^!",
                                   "0005^%^!0005^%^!loop^%^!"}; // a cycle, by a repeated ID
    auto id = [](int n) { return QString::asprintf("%04d", n).toStdString(); };
    // Ids 0005 to 9004, 9000 nodes. Each id with `i % 100 == 5` hangs under 0002, and the rest
    // hang under the head of their hundred. For example, for 0107, (107 - 5) % 100 = 2, so its
    // parent is 0105.
    for (int i = 5; i < 9005; ++i) // groups of 100 below "0002"
        lines.push_back(id(i) + "^%^!" + (i % 100 == 5 ? "0002" : id(i - (i - 5) % 100)) + "^%^!c^%^!");
    // The store is written before the window opens, so everything is loaded at start.
    store::SaveCompressedLines(lines, home.file("DefaultCDB.cdb"));
    for (int t = 0; t < 300; ++t)
        test::writeFile(home.file("Task/t" + std::to_string(t) + ".tak"), "[master]\r\ntaktype=1\r\n");
    open(); // the old tree took minutes for this; bench/gui_bench says how long it takes now
    int nodes = 0;
    for (QTreeWidgetItemIterator it(window->treeClass()); *it; ++it)
        ++nodes;
    // 4 + 9000 = 9004 lines give 9004 nodes, so both lines with id 0005 appear and the cycle
    // neither hangs the tree nor drops a line.
    EXPECT_EQ(nodes, 9004);
    // One icon shared by every row, not pixmaps of its own each.
    EXPECT_EQ(window->listViewtask()->item(0, 0)->icon().cacheKey(),
              window->listViewtask()->item(299, 0)->icon().cacheKey());
}

TEST_F(MainWindowTest, TheAccessFileDialogStartsInTheOutputFolderAndThenWhereItWasLeft)
{
    test::TempDir config;
    // QSettings is pointed at a temporary folder, so the remembered folder never reaches the
    // user's own settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(config.path()));
    addTask("导出", {"/p/a"});
    open([](MainWindowHooks& h) { h.chooseAccessTable = [] { return std::optional(QStringLiteral("t")); }; });
    window->runTask();
    ASSERT_TRUE(test::spinUntil([&] { return window->activeFrame()->finished(); }));
    std::filesystem::create_directories(home.file("elsewhere"));
    QStringList started;
    QTimer watch;
    // The first file dialog is accepted with "elsewhere/a.mdb" and the second is rejected; each
    // one's starting selection is recorded.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            started << d->selectedFiles().value(0);
            d->selectFile(QString::fromStdString(home.file("elsewhere/a.mdb")));
            started.size() == 1 ? static_cast<QDialog*>(d)->accept() : d->reject();
        }
    });
    watch.start(10);
    window->exportToAccess();
    window->exportToAccess();
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    // The first dialog starts in Output with "<task>_<yyyyMMdd>.mdb". The second starts in the
    // folder chosen last, with the same default name.
    EXPECT_EQ(started,
              (QStringList{QString::fromStdString(home.file("Output/导出_")) + day + QStringLiteral(".mdb"),
                           QString::fromStdString(home.file("elsewhere/导出_")) + day + QStringLiteral(".mdb")}));
}

TEST_F(MainWindowTest, TasksDroppedOnACategoryMoveIntoItAndComeBackToAllTasksWhenItGoes)
{
    // A store with 0005 below 0002 and 0006 below 0005.
    store::SaveCompressedLines({"0001^%^!0000^%^!t^%^!", "0002^%^!0001^%^!" + g(" 所有任务 ") + "^%^!",
                                "0003^%^!0001^%^!" + g(" 正在运行 ") + "^%^!", "0005^%^!0002^%^!" + g("机械") + "^%^!",
                                "0006^%^!0005^%^!" + g("重型") + "^%^!"},
                               home.file("DefaultCDB.cdb"));
    // 甲 runs while it moves; its run keeps its numbering at its end.
    const std::string path = test::listTask(home, {server.url("/slow/a")}, {{"master", "autoSaveNo", "1"}},
                                            "Task/甲.tak");
    // The task is encrypted, so the category written by the drop must go into an encrypted
    // container.
    test::encryptInPlace(path);
    addTask("乙", {"/p/b"});
    open();
    window->selectTask(g("甲"));
    window->runTask();
    window->selectCategory("0002");
    window->selectTask(g("甲"));
    auto* tree = window->treeClass();
    // The events a drag of the selected row from the list brings to the tree.
    const auto drag = [&](std::string_view id, QEvent::Type type) {
        // Drops at the centre of the target item, carrying the list's data for the selected rows.
        // The return value is whether the tree accepted the event.
        const QPoint at = tree->visualItemRect(findCategoryItem(*tree, id)).center();
        std::unique_ptr<QMimeData> data(
            window->listViewtask()->model()->mimeData(window->listViewtask()->selectionModel()->selectedRows()));
        std::unique_ptr<QDropEvent> e;
        if (type == QEvent::DragEnter)
            e = std::make_unique<QDragEnterEvent>(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        else if (type == QEvent::DragMove)
            e = std::make_unique<QDragMoveEvent>(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        else
            e = std::make_unique<QDropEvent>(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), e.get());
        return e->isAccepted();
    };
    const auto stored = [&] { return store::TEncryptInifile(path).ReadString("master", "taskofclass", ""); };
    drag("0003", QEvent::DragEnter);
    // The running node refuses a move and says why in the status bar.
    EXPECT_FALSE(drag("0003", QEvent::DragMove)) << "the running tasks take none";
    EXPECT_EQ(window->statusPanel(0)->text(), u(kDropRefused));
    // The root 0001 refuses a drop too, and the file keeps an empty category.
    EXPECT_FALSE(window->dropTasks({g("甲")}, "0001"));
    EXPECT_EQ(stored(), "");
    EXPECT_TRUE(drag("0006", QEvent::DragMove));
    EXPECT_TRUE(drag("0006", QEvent::Drop));
    EXPECT_EQ(stored(), "0006");
    // The rewritten file stays encrypted.
    EXPECT_FALSE(store::TEncryptInifile(path).plainMode());
    EXPECT_EQ(window->statusPanel(0)->text(), u("任务 甲 移到了类别 重型"));
    // The rows are 乙 and then 甲, each showing its own category's name.
    EXPECT_EQ(listColumn(1), (QStringList{u(" 所有任务 "), u("重型")})) << "乙, 甲: each names its own category";
    window->selectCategory("0005");
    EXPECT_EQ(listColumn(0), QStringList{u("甲")}) << "a category lists those below it too";
    release = true;
    ASSERT_TRUE(test::spinUntil([&] { return window->frameOf(g("甲"))->finished(); }));
    // The run ends and writes NowNO "2" into the same file, yet the moved category stays 0006:
    // neither write undoes the other.
    EXPECT_EQ(store::TEncryptInifile(path).ReadString("master", "NowNO", ""), "2");
    EXPECT_EQ(stored(), "0006");

    // The category goes (under the removed ones): its tasks and its children's go back.
    window->deleteCategory();
    // 0005 is still selected, so deleting it sends 甲, from 0006 below it, back to 0002, and the
    // file stays encrypted.
    EXPECT_EQ(stored(), "0002");
    EXPECT_FALSE(store::TEncryptInifile(path).plainMode());
    EXPECT_EQ(listColumn(1), (QStringList{u(" 所有任务 "), u(" 所有任务 ")}));
}

TEST_F(MainWindowTest, TheEditorOpensFromMenusDropDownAndDoubleClickAndASavedTaskRunsWithF5)
{
    store::SaveCompressedLines({"0001^%^!0000^%^!t^%^!", "0002^%^!0001^%^!a^%^!", "0003^%^!0001^%^!r^%^!",
                                "0005^%^!0002^%^!" + g("机械") + "^%^!"},
                               home.file("DefaultCDB.cdb"));
    addTask("旧", {"/p/a"});
    open();
    const auto editors = [] {
        std::vector<editor::TtaskEditorForm*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* f = qobject_cast<editor::TtaskEditorForm*>(w); f && f->isVisible())
                out.push_back(f);
        return out;
    };
    // Opens the editor for the selected task, titled with its name.
    window->action(u("编辑任务..."))->trigger();
    ASSERT_EQ(editors().size(), 1u);
    EXPECT_EQ(editors()[0]->windowTitle(), u("任务编辑 - 旧"));
    editors()[0]->close();
    const QRect cell = window->listViewtask()->visualItemRect(window->listViewtask()->item(0, 0));
    // The second press of a double click, as the window system sends it.
    QTest::mousePress(window->listViewtask()->viewport(), Qt::LeftButton, {}, cell.center());
    // A double click on the row opens exactly one editor for that task.
    QTest::mouseDClick(window->listViewtask()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(window->listViewtask()->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(editors().size(), 1u);
    EXPECT_EQ(editors()[0]->windowTitle(), u("任务编辑 - 旧"));
    editors()[0]->close();
    window->selectCategory("0003");
    // The third item of the New menu opens a blank editor. With the running node selected, the
    // category given is 0002.
    window->action(u(" 新建 "))->menu()->actions().at(2)->trigger();
    ASSERT_EQ(editors().size(), 1u);
    EXPECT_EQ(editors()[0]->windowTitle(), u("新建任务"));
    EXPECT_EQ(editors()[0]->editor().category(), "0002") << "outside the task branch";
    editors()[0]->close();
    window->selectCategory("0005");
    window->action(u("新建空白任务..."))->trigger();
    ASSERT_EQ(editors().size(), 1u);
    editor::TtaskEditorForm* form = editors()[0];
    EXPECT_EQ(form->editor().category(), "0005");

    // Saved, it shows selected in its category; F5 runs it.
    form->findChild<QLineEdit*>(QStringLiteral("taskname"))->setText(u("新"));
    form->findChild<QLineEdit*>(QStringLiteral("url/urlbegin"))->setText(QString::fromStdString(server.url("/p/new")));
    // Closing the window with unsaved edits asks first; a "no" answer keeps both the window and
    // the editor open.
    boxes.answerWith(false);
    EXPECT_FALSE(window->close()) << "the editor's unsaved edits are asked about, and kept on no";
    EXPECT_TRUE(form->isVisible());
    boxes.answerWith(true);
    ASSERT_TRUE(form->save());
    form->close();
    // After the save, the window selects the new task in its category.
    EXPECT_EQ(window->selectedCategoryId(), "0005");
    EXPECT_EQ(window->selectedTaskName(), g("新"));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window->listViewtask(), Qt::Key_F5);
    run::TFrameTaskData* frame = window->frameOf(g("新"));
    ASSERT_NE(frame, nullptr);
    // The frame takes the name of the task's category, 机械.
    EXPECT_EQ(frame->className(), g("机械"));
    ASSERT_TRUE(test::spinUntil([&] { return frame->grid().dataRowCount() == 1; }));
    EXPECT_EQ(window->viewOf(g("新"))->stringGridData()->model()->index(0, 1).data().toString(),
              QStringLiteral("page new"));
}
