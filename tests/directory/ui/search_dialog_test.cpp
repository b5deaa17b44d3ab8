/*
 * Drives the search dialog with real Qt events against a FakeWorld, which serves the directory
 * sites and templates on one local server. A fake tab host records each task it is asked to start.
 * A message recorder collects the dialog's boxes, except in the overwrite test, which uses real
 * ones. The tests cover captions, the suggested task name, the empty-keyword warning, the busy
 * panel during creation, a template that cannot be loaded, and the question before an existing
 * task is replaced.
 */
#include "directory/ui/search_dialog.h"

#include "base/files.h"
#include "../fake_world.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace tarvimo;
using namespace tarvimo::directory;
using tarvimo::directory::ui::SearchDialog;

namespace {

class Tabs : public RunTabs {
public:
    // One page more than the open captions, so the count includes a fixed first page.
    int pageCount() const override { return 1 + static_cast<int>(open.size()); }
    std::vector<std::string> captions() const override { return open; }
    void startTaskByName(const std::string& name, const std::string& text, bool fromTemplate) override
    {
        // Each start is recorded in UTF-8 as "name|text|fromTemplate" so that a test can compare
        // it with a literal.
        started.push_back(text::gbkToUtf8(name) + "|" + text::gbkToUtf8(text) + "|" + (fromTemplate ? "1" : "0"));
    }
    std::vector<std::string> open;
    std::vector<std::string> started;
};

class SearchDialogTest : public ::testing::Test {
protected:
    // home is declared before world, so it is built first and outlives the FakeWorld that holds a
    // reference to it.
    SearchDialogTest() : world(home) {}
    test::TempDir home;
    test::FakeWorld world;
    RecordedMessages boxes;
    Tabs tabs;
};

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// Chinese reaches an edit through the input method, as a committed string.
void type(QWidget* w, const char* utf8)
{
    // A commit-only input method event puts the Chinese text in the edit, which key clicks cannot
    // do.
    QInputMethodEvent commit;
    commit.setCommitString(q(utf8));
    QApplication::sendEvent(w, &commit);
}

} // namespace

TEST_F(SearchDialogTest, CaptionsAndControlsAsTheUserSeesThem)
{
    SearchDialog multi(SearchDialog::Kind::MultiSite, tabs, world.environment(), nullptr, &boxes);
    EXPECT_EQ(multi.windowTitle(), q("新任务"));
    EXPECT_EQ(multi.bitBtn1()->text(), q("确定"));
    EXPECT_EQ(multi.bitBtn2()->text(), q("关闭"));
    EXPECT_EQ(multi.currentMsg()->text(), q("   正在创建任务......"));
    multi.show();
    // The busy message exists but stays hidden until OK starts the work.
    EXPECT_FALSE(multi.currentMsg()->isVisible());
    SearchDialog single(SearchDialog::Kind::MobileNumbers, tabs, world.environment(), nullptr, &boxes);
    EXPECT_EQ(single.windowTitle(), q("新任务(手机号专搜)"));
    EXPECT_EQ(single.currentMsg()->text(), q("正在创建任务，请稍后......"));
}

TEST_F(SearchDialogTest, TypingAKeywordSuggestsTheTaskNameWhichTheUserMayChange)
{
    SearchDialog d(SearchDialog::Kind::MultiSite, tabs, world.environment(), nullptr, &boxes);
    d.show();
    QTest::keyClicks(d.keyword(), QStringLiteral(" "));
    type(d.keyword(), "液压");
    QTest::keyClicks(d.keyword(), QStringLiteral(" "));
    type(d.keyword(), "泵");
    QTest::keyClicks(d.keyword(), QStringLiteral(" "));
    type(d.keyword(), "站");
    // The keyword typed is " 液压 泵 站"; the name suggested for it is "液压泵 站".
    EXPECT_EQ(d.taskname()->text(), q("液压泵 站"));
    d.taskname()->selectAll();
    QTest::keyClicks(d.taskname(), QStringLiteral("mine"));
    // Once the user edits the name, the wizard takes the typed name instead of the suggestion.
    EXPECT_EQ(d.wizard().taskName(), "mine");
}

TEST_F(SearchDialogTest, OkWithNothingTypedWarnsAndStays)
{
    SearchDialog d(SearchDialog::Kind::MultiSite, tabs, world.environment(), nullptr, &boxes);
    d.show();
    // With an empty keyword, OK only warns: no task is made and the button stays enabled.
    QTest::mouseClick(d.bitBtn1(), Qt::LeftButton);
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0], (RecordedMessages::Entry{RecordedMessages::Entry::Warning, "请输入关键词"}));
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.bitBtn1()->isEnabled());
}

TEST_F(SearchDialogTest, OkCreatesTheTaskWithThePanelUpThenClosesAndStartsIt)
{
    // The D1 page the fake site serves reports 48 results.
    world.setPage("D1", "共找到48条");
    SearchDialog d(SearchDialog::Kind::MultiSite, tabs, world.environment(), nullptr, &boxes);
    d.show();
    type(d.keyword(), "机械");
    QSignalSpy finished(&d, &QDialog::finished);
    QTest::mouseClick(d.bitBtn1(), Qt::LeftButton);
    // Both buttons are disabled while the task is built, and the busy message shows.
    EXPECT_FALSE(d.bitBtn1()->isEnabled());
    EXPECT_FALSE(d.bitBtn2()->isEnabled());
    EXPECT_TRUE(d.currentMsg()->isVisible());
    d.reject(); // the close button is off; closing now would leave the work behind
    EXPECT_TRUE(d.isVisible());
    // Creation runs off the click, so the test waits up to 20 seconds for the dialog to finish on
    // its own.
    ASSERT_TRUE(finished.wait(20000));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.isVisible());
    // The task is started under the keyword as its name and text, and it is marked as made from a
    // template.
    EXPECT_EQ(tabs.started, std::vector<std::string>{"机械|机械|1"});
    EXPECT_TRUE(files::exists(home.file("Task/机械.tak")));
}

TEST_F(SearchDialogTest, AFailedTemplateBringsTheButtonsBack)
{
    // Neither template location serves this file, so the mobile-number dialog cannot load its
    // template.
    world.noneHas({"single-baidu5858.dll"});
    SearchDialog d(SearchDialog::Kind::MobileNumbers, tabs, world.environment(), nullptr, &boxes);
    d.show();
    QTest::keyClicks(d.keyword(), QStringLiteral("k"));
    QTest::mouseClick(d.bitBtn1(), Qt::LeftButton);
    // After the failure, the dialog gives the buttons back instead of closing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.bitBtn1()->isEnabled(); }, 20000));
    EXPECT_FALSE(d.currentMsg()->isVisible());
    EXPECT_TRUE(d.isVisible());
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0].text, "搜索引擎加载失败，请检查网络连接是否正常");
    // The details label names the template that failed to load.
    EXPECT_TRUE(d.details()->isVisible());
    EXPECT_TRUE(d.details()->text().contains(q("single-baidu5858.dll 加载失败: ")))
        << d.details()->text().toStdString();
    EXPECT_TRUE(tabs.started.empty());
}

TEST_F(SearchDialogTest, ATaskOfThatNameIsReplacedOnlyAfterTheQuestionAndNoKeepsIt)
{
    files::makeDirs(home.file("Task"));
    for (const char* f : {"Task/机械.tak", "Task/机械.dll", "Task/机械3.dll"})
        test::writeFile(home.file(f), std::string("[master]\r\ntaktype=0\r\n") + f);
    // The dialog's own message boxes: the question is a real box on the dialog.
    SearchDialog d(SearchDialog::Kind::MobileNumbers, tabs, world.environment());
    d.show();
    type(d.keyword(), "机械");
    QString asked;
    // The zero timer is queued before the click. The click opens a modal box that runs its own
    // event loop, so the timer fires inside it, finds the box and presses Cancel.
    QTimer::singleShot(0, &d, [&] {
        ASSERT_TRUE(
            QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }, 5000));
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        asked = box->text();
        box->button(QMessageBox::Cancel)->click();
    });
    QTest::mouseClick(d.bitBtn1(), Qt::LeftButton);
    EXPECT_EQ(asked, q("任务已存在，是否覆盖？"));
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.bitBtn1()->isEnabled());
    for (const char* f : {"Task/机械.tak", "Task/机械.dll", "Task/机械3.dll"})
        EXPECT_EQ(test::readFile(home.file(f)), std::string("[master]\r\ntaktype=0\r\n") + f);
    // Cancelling stops before any site or template is asked, so the fake server has no requests.
    EXPECT_EQ(world.server.requestCount(), 0u);
}
