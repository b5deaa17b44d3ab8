/*
 * Exercises search task creation end to end against a FakeWorld that serves result pages and task
 * templates over a local server. CreationTest builds a temporary home, the fake world, its
 * environment and recorded message boxes, and gives every site a small result count. Tests start a
 * TFrameTaskData run from a primary task and spin the event loop until creation, and then the run,
 * are over. WizardTest adds fake run tabs and drives the two search dialogs, pressing OK and
 * waiting for them to stop being busy. Outcomes are read from the task files under the home, from
 * the run's masters and row estimate, and from the boxes shown.
 */
#include "directory/task_creator.h"
#include "directory/task_replacement.h"
#include "directory/wizard.h"

#include "base/files.h"
#include "store/encrypt_inifile.h"
#include "store/task_paths.h"
#include "support/log_capture.h"
#include "support/master_support.h"
#include "fake_world.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <map>

using namespace tarvimo;
using namespace tarvimo::directory;
using test::FakeWorld;

namespace {

// Keywords and names are stored in GBK, so the UTF-8 literals in this source are converted before
// use or comparison.
std::string g(std::string_view utf8) { return text::utf8ToGbk(utf8); }

std::string keyOf(const std::string& path, const char* section, const char* key)
{
    // The tests read both enciphered and plain task files through this reader; a missing key reads
    // as the empty default.
    store::TEncryptInifile ini(path);
    return ini.ReadString(section, key, "");
}

// Counts for every site, each readable by its row's rule, all small.
void answerEverySite(FakeWorld& world)
{
    // D1 is the primary's own site. D5, D7 and D13 get no page, and S1 and S2 serve the mobile
    // search.
    world.setPage("D1", "共找到48条");
    world.setPage("D2", "<i>共2页</i>");
    world.setPage("D3", "相关记录30条");
    world.setPage("D4", "共找到<span>40</span>家");
    world.setPage("D6", "共找到 <em id=\"resultCount\">12</em>");
    world.setPage("D8", "共12条/2页");
    world.setPage("D9", "搜索到<b>15</b>项结果");
    world.setPage("D10", "共<em>25</em>条");
    world.setPage("D11", "下一页 <a href=\"?kw=x&page=2&cid=0\">");
    world.setPage("D12", "下一页 gotoPage(2,'a')");
    world.setPage("S1", "results");
    world.setPage("S2", "共30条");
}

// D2 2, D3 30, D4 40, D6 12, D8 20, D9 15, D10 25, D11 20, D12 40 (D5, D7, D13: none).
constexpr int kTotalOfAnsweredCounts = 2 + 30 + 40 + 12 + 20 + 15 + 25 + 20 + 40;

class CreationTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so home exists before world uses it and world exists
    // before env is taken from it. Reordering the fields would break this.
    CreationTest() : world(home), env(world.environment()) { answerEverySite(world); }

    std::unique_ptr<run::TFrameTaskData> frameFor(const std::string& keyword)
    {
        // A zero finish delay lets each master end at once. The keyword is converted to GBK, and
        // the creator's time-outs of 2000 keep failing fetches short.
        auto frame = std::make_unique<run::TFrameTaskData>(boxes, env);
        frame->setMasterFinishDelayMs(0);
        frame->setKeyword(g(keyword));
        frame->setTaskCreator(TcreateTask::creatorWithTimeouts(2000));
        return frame;
    }
    // The primary task as the wizard leaves it.
    std::string primary(const std::string& name)
    {
        // Writes the primary where the library stores a task of that name for row D1. It is copied
        // from a freshly written task file with one field and taktype 0, and its folder must exist
        // before the write.
        const std::string path = storedTaskPath(home.path(), g(name), *findRow("D1"));
        test::TaskFile t(home, {{"名称", "<h1>", "</h1>", ""}}, {{"master", "taktype", "0"}}, "primary-source.ini");
        files::makeDirs(files::dirName(path));
        test::writeFile(path, test::readFile(t.path()));
        return path;
    }
    std::string companion(const std::string& name, const char* label)
    {
        // Where the companion for the given row label is stored under that task name.
        return storedTaskPath(home.path(), g(name), *findRow(label));
    }
    std::vector<std::string> masterNames(const run::TFrameTaskData& f)
    {
        std::vector<std::string> out;
        // Each master is named by the first element of its entry.
        for (const auto& m : f.masters())
            out.push_back(m.first);
        return out;
    }

    test::TempDir home;
    FakeWorld world;
    engine::Environment env;
    RecordedMessages boxes;
};

} // namespace

TEST_F(CreationTest, EveryCompanionIsMadeInOrderAndJoinsTheRun)
{
    auto frame = frameFor("泵 阀");
    frame->startRun(primary("泵阀"), true, "");
    // creating() is already true when startRun returns, so creation goes on in the background. The
    // masters then list the primary followed by twelve companions numbered from 1.
    EXPECT_TRUE(frame->creating());
    ASSERT_TRUE(test::spinUntil([&] { return !frame->creating(); }, 60000));
    EXPECT_EQ(masterNames(*frame),
              (std::vector<std::string>{"泵阀.tak", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
    EXPECT_EQ(frame->expectedRows(), kTotalOfAnsweredCounts);
    // The keyword's blank becomes "+" in the companions' addresses, and each address takes a page
    // range from its count, such as {1,2}.
    const std::string k = "%E6%B3%B5+%E9%98%80";
    const std::string port = std::to_string(world.server.port());
    EXPECT_EQ(keyOf(companion("泵阀", "D2"), "url", "urlbegin"),
              "http://d2.demo.localhost:" + port + "/search.html?kw=" + k + "&type=company&page={1,2}");
    EXPECT_EQ(keyOf(companion("泵阀", "D4"), "url", "urlbegin"),
              "http://d4.demo.localhost:" + port + "/gongsi_search/-" + "B1C320B7A7" + ".html?beginPage={1,2}");
    EXPECT_TRUE(keyOf(companion("泵阀", "D6"), "url", "urlbegin")
                    .starts_with("http://d6.demo.localhost:" + port + "/results_T2__-6CF5-0020-9600_{1,2}.html?"));
    EXPECT_EQ(keyOf(companion("泵阀", "D12"), "master", "taskname"), g("泵阀"));
    // D12's stored file still begins as a zlib stream, yet keyOf reads its task name through the
    // enciphered reader.
    EXPECT_TRUE(store::startsAsZlibStream(test::readFile(companion("泵阀", "D12"))))
        << "the container stays enciphered";
    // The run is allowed to finish and its threads are waited for before the fixture is torn down.
    ASSERT_TRUE(test::spinUntil([&] { return frame->finished(); }, 60000));
    EXPECT_TRUE(frame->waitForThreads(10000));
}

TEST_F(CreationTest, TemplatesComeFromTheFallbackAndFailedRowsAreSkipped)
{
    // Two templates are missing only from the first location, two are missing from both, and one
    // is served as garbage. D8's count gets a server error and D4's page is unreadable.
    world.primaryLacks({"huangye.dll", "toocle.dll"});
    world.noneHas({"toocle.dll", "qiyenet.dll"});
    world.garbage({"zhuohi.dll"});
    world.setAnswer("D8", FakeWorld::Answer::Status500);
    world.setAnswer("D4", FakeWorld::Answer::Garbage); // counts as a page without a count
    auto frame = frameFor("x");
    frame->startRun(primary("x"), true, "");
    ASSERT_TRUE(test::spinUntil([&] { return !frame->creating(); }, 60000));
    // D2's template came from the second location. D3 and D5 got none and D6 got an unusable file,
    // so none of those three is stored.
    EXPECT_TRUE(files::exists(companion("x", "D2"))) << "from the fallback";
    EXPECT_FALSE(files::exists(companion("x", "D3"))) << "neither location has it";
    EXPECT_FALSE(files::exists(companion("x", "D5")));
    EXPECT_FALSE(files::exists(companion("x", "D6"))) << "an error page is no template";
    // A site whose count fails keeps the template as published, and it is not run.
    EXPECT_EQ(keyOf(companion("x", "D8"), "master", "taskname"), "published");
    // 13 rows less one per skipped site (D3, D5, D6, D8).
    EXPECT_EQ(frame->masters().size(), 9u);
    // The skipped D8 is announced by a message line that begins with its label.
    const auto& lines = frame->messages();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.starts_with("网站 D8 未加入"); }),
              lines.end());
    // Each location of a template that failed is named with its reason.
    const std::string port = std::to_string(world.server.port()), notTask = ": not a task file (no [master] section)";
    // The expected line names both locations tried, each with its reason, joined by "; ".
    const std::string d6 = "网站 D6 未加入: 模板 zhuohi.dll 加载失败: http://templates.demo.localhost:" + port +
                           "/files/QovCompany/demo/zhuohi.dll" + notTask + "; http://mirror.demo.localhost:" + port +
                           "/downloads/files/QovCompany/zhuohi.dll" + notTask;
    EXPECT_NE(std::find(lines.begin(), lines.end(), d6), lines.end());
    // Worked sum: the total less D3's 30, D6's 12, D8's 20 and D4's 40, plus the 30 its garbage
    // page yields. D5 never had a count.
    EXPECT_EQ(frame->expectedRows(), kTotalOfAnsweredCounts - 30 - 12 - 20 - 40 + 30)
        << "D4's garbage page reports its no-match count of 30";
    ASSERT_TRUE(test::spinUntil([&] { return frame->finished(); }, 60000));
}

TEST_F(CreationTest, TheFourthSiteFallsBackToFiftyPagesWhenItsCountFails)
{
    // With D4's count failing, its range falls back to {1,50} and it still runs. All 13 masters
    // are present, while the estimate loses D4's 40.
    world.setAnswer("D4", FakeWorld::Answer::Status500);
    auto frame = frameFor("ab");
    frame->startRun(primary("ab"), true, "");
    ASSERT_TRUE(test::spinUntil([&] { return !frame->creating(); }, 60000));
    EXPECT_TRUE(keyOf(companion("ab", "D4"), "url", "urlbegin").ends_with("/gongsi_search/-ab.html?beginPage={1,50}"));
    EXPECT_EQ(frame->masters().size(), 13u);
    EXPECT_EQ(frame->expectedRows(), kTotalOfAnsweredCounts - 40);
}

TEST_F(CreationTest, AnUnreachableTemplateServerLeavesThePrimaryAloneWithNoEstimate)
{
    // Every companion template is missing from both locations.
    world.noneHas({"huangye.dll", "toocle.dll", "m1688.dll", "qiyenet.dll", "zhuohi.dll", "qy6.dll", "56ye.dll",
                   "soqi.dll", "qiyegu.dll", "shusheng.dll", "258.dll", "aiqicha.dll"});
    auto frame = frameFor("k");
    frame->startRun(primary("k"), true, "");
    ASSERT_TRUE(test::spinUntil([&] { return frame->finished(); }, 60000));
    // Only the primary runs and the estimate stays at zero; with no template there is no search
    // request to D2's host.
    EXPECT_EQ(frame->masters().size(), 1u);
    EXPECT_EQ(frame->expectedRows(), 0);
    EXPECT_EQ(world.requestsTo("d2.demo.localhost"), 0) << "no template, no search";
}

TEST_F(CreationTest, ASecondSearchUnderTheSameNameReplacesWhatItFetches)
{
    {
        // The first run lives in its own block, so its frame is destroyed before the second run
        // starts.
        auto frame = frameFor("first");
        frame->startRun(primary("same"), true, "");
        ASSERT_TRUE(test::spinUntil([&] { return frame->finished(); }, 60000));
    }
    // D3's file is kept for comparison, because in the second search D3's template cannot be
    // fetched.
    const std::string keptD3 = test::readFile(companion("same", "D3"));
    world.noneHas({"toocle.dll"});
    auto frame = frameFor("second");
    frame->startRun(primary("same"), true, "");
    ASSERT_TRUE(test::spinUntil([&] { return frame->finished(); }, 60000));
    // D2's address now carries the second keyword, so its file was rewritten.
    EXPECT_NE(keyOf(companion("same", "D2"), "url", "urlbegin").find("kw=second"), std::string::npos);
    EXPECT_EQ(test::readFile(companion("same", "D3")), keptD3) << "not fetched again: kept from the first search";
    // A later run from the library finds every companion by name.
    run::TFrameTaskData again(boxes, env);
    again.setMasterFinishDelayMs(0);
    again.startRun(storedTaskPath(home.path(), "same", *findRow("D1")), false, "");
    EXPECT_EQ(masterNames(again),
              (std::vector<std::string>{"same.tak", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
    ASSERT_TRUE(test::spinUntil([&] { return again.finished(); }, 60000));
}

TEST_F(CreationTest, FreeingTheFrameStopsTheCreationAtOnce)
{
    // D2 never answers, so creation stays stuck in its request.
    world.setAnswer("D2", FakeWorld::Answer::Hang);
    auto frame = std::make_unique<run::TFrameTaskData>(boxes, env);
    frame->setKeyword("k");
    // Time-outs far longer than the site's silence (a minute): only a cancel ends the request.
    frame->setTaskCreator(TcreateTask::creatorWithTimeouts(600000));
    frame->startRun(primary("k"), true, "");
    // Makes sure the hanging request is in flight before the frame is freed.
    ASSERT_TRUE(world.server.waitForRequest("/search.html"));
    frame.reset();
    QCoreApplication::processEvents(); // a queued hand-over to the freed frame must not run
    // Neither a request to D3's host nor a D3 file may appear once the frame is gone.
    EXPECT_EQ(world.requestsTo("d3.demo.localhost"), 0) << "the creation went on after its frame";
    EXPECT_FALSE(files::exists(companion("k", "D3")));
}

// ---- The wizards ---------------------------------------------------------------------------

namespace {

class FakeTabs : public RunTabs {
public:
    // Counts one page besides the listed tabs, so three captions make four pages.
    int pageCount() const override { return 1 + static_cast<int>(tabs.size()); }
    std::vector<std::string> captions() const override { return tabs; }
    void startTaskByName(const std::string& name, const std::string& text, bool fromTemplate) override
    {
        // Records each start, with a word for whether it came from a template.
        started.push_back({name, text, fromTemplate ? "template" : "plain"});
    }
    std::vector<std::string> tabs;
    std::vector<std::vector<std::string>> started;
};

class WizardTest : public CreationTest {
protected:
    // Presses OK and waits for the outcome: closed, or the buttons back.
    bool press(SearchWizard& w)
    {
        bool closed = false;
        // closed is set only if closeRequested fires while this call waits; a press that fails
        // leaves the dialog open and returns false.
        QObject::connect(&w, &SearchWizard::closeRequested, [&] { closed = true; });
        w.ok();
        EXPECT_TRUE(test::spinUntil([&] { return !w.busy(); }, 60000));
        return closed;
    }
    std::vector<std::string> warnings() const
    {
        std::vector<std::string> out;
        // The texts of all boxes recorded so far, in order.
        for (const auto& e : boxes.entries)
            out.push_back(e.text);
        return out;
    }
    FakeTabs tabs;
};

} // namespace

TEST(WizardName, TheTaskNameLosesOnlyTheFirstInnerBlank)
{
    // Outer blanks are trimmed and only the first inner blank is removed, so the later double
    // blank stays; an all-blank keyword gives an empty name.
    EXPECT_EQ(taskNameFromKeyword("  pump valve  seal "), "pumpvalve  seal");
    EXPECT_EQ(taskNameFromKeyword(g("液压 泵")), g("液压泵"));
    EXPECT_EQ(taskNameFromKeyword("   "), "");
}

TEST_F(WizardTest, EveryRefusalComesBeforeAnythingIsAskedOrWritten)
{
    TnewscTask w(boxes, tabs, env);
    // Each ok() below is refused with one box, in order: no keyword, an empty name, six unusable
    // names, a name already on a tab, and too many tabs.
    w.ok();
    w.keywordChanged(g("  机械 "));
    // Changing the keyword also sets the task name from it.
    EXPECT_EQ(w.taskName(), g("机械"));
    w.setTaskName("  ");
    w.ok();
    for (const char* bad : {"../etc", "a/b", "a\\b", "..", ".", "tab\there"}) {
        w.setTaskName(bad);
        w.ok();
    }
    w.setTaskName(g("表格")); // a GBK character whose second byte is a backslash is fine
    // The name now matches an open tab's caption.
    tabs.tabs = {g("表格")};
    w.ok();
    // Three captions make four pages, and that press is refused with kTooManyTabs.
    tabs.tabs = {"a", "b", "c"};
    w.ok();
    const std::string unusable = store::kUnusableTaskName;
    EXPECT_EQ(warnings(), (std::vector<std::string>{kNoKeyword, kNoTaskName, unusable, unusable, unusable, unusable,
                                                    unusable, unusable, kDuplicateName, kTooManyTabs}));
    // None of the refusals reached the server or made the Task folder, and the dialog is back to
    // its idle state.
    EXPECT_EQ(world.server.requestCount(), 0u);
    EXPECT_FALSE(files::exists(home.file("Task")));
    EXPECT_TRUE(w.buttonsEnabled());
    EXPECT_FALSE(w.panelVisible());
}

TEST_F(WizardTest, TheMultiSiteSearchMakesThePrimaryTaskAndStartsItWithItsCompanions)
{
    TnewscTask w(boxes, tabs, env);
    w.keywordChanged(g("液压 泵"));
    std::vector<std::pair<bool, bool>> states;
    // Records the buttons and panel state at each change, so the first change can be checked.
    QObject::connect(&w, &SearchWizard::stateChanged, [&] {
        states.push_back({w.buttonsEnabled(), w.panelVisible()});
    });
    EXPECT_TRUE(press(w));
    EXPECT_EQ(states.front(), std::make_pair(false, true)) << "buttons off and the panel up while creating";
    // One tab starts, with the task name, the keyword as typed and the template flag.
    EXPECT_EQ(tabs.started, (std::vector<std::vector<std::string>>{{g("液压泵"), g("液压 泵"), "template"}}));
    const std::string task = companion("液压泵", "D1");
    EXPECT_EQ(keyOf(task, "master", "taskname"), g("液压泵"));
    // The primary's address carries the keyword GBK-encoded with "%20" for the blank, followed by
    // the page range taken from D1's count.
    EXPECT_EQ(keyOf(task, "url", "urlbegin"), "http://d1.demo.localhost:" + std::to_string(world.server.port()) +
                                                  "/?w=%D2%BA%D1%B9%20%B1%C3&mc=enterprise&ee={1,2}");
    // The successful multi-site search shows no box at all.
    EXPECT_TRUE(boxes.entries.empty());
    EXPECT_EQ(world.requestsTo("d2.demo.localhost"), 0) << "the companions are the run's business";
}

TEST_F(WizardTest, ThePrimaryTaskKeepsItsFirstPageWhenTheCountFails)
{
    world.setAnswer("D1", FakeWorld::Answer::Status500);
    TnewscTask w(boxes, tabs, env);
    w.keywordChanged("abc");
    // LogCapture collects the log lines written while it lives.
    test::LogCapture log;
    EXPECT_TRUE(press(w));
    ASSERT_EQ(log.lines.size(), 1u) << "why the count failed is kept";
    EXPECT_EQ(log.lines[0].rfind("the result count of D1 failed: ", 0), 0u) << log.lines[0];
    // Without a count, the address keeps only the first page, "ee=1".
    EXPECT_EQ(keyOf(companion("abc", "D1"), "url", "urlbegin"),
              "http://d1.demo.localhost:" + std::to_string(world.server.port()) + "/?w=abc&mc=enterprise&ee=1");
}

TEST_F(WizardTest, AMissingTemplateKeepsTheDialogOpen)
{
    // The multi-site dialog's template is missing from both locations.
    world.noneHas({"hc360.dll"});
    TnewscTask w(boxes, tabs, env);
    w.keywordChanged("abc");
    EXPECT_FALSE(press(w));
    EXPECT_EQ(warnings(), std::vector<std::string>{kTemplateFailed});
    const std::string port = std::to_string(world.server.port());
    // details lists each location tried with its HTTP 404, joined by "; ".
    EXPECT_EQ(w.details(), std::vector<std::string>{"模板 hc360.dll 加载失败: http://templates.demo.localhost:" + port +
                                                    "/files/QovCompany/demo/hc360.dll: HTTP 404; "
                                                    "http://mirror.demo.localhost:" +
                                                    port + "/downloads/files/QovCompany/hc360.dll: HTTP 404"});
    // The dialog returns to idle and no tab starts.
    EXPECT_TRUE(w.buttonsEnabled());
    EXPECT_FALSE(w.panelVisible());
    EXPECT_TRUE(tabs.started.empty());
    EXPECT_TRUE(files::exists(home.file("Task"))) << "the folder is made before the fetch";
}

TEST_F(WizardTest, TheMobileSearchMakesTwoTasksOfTypeOne)
{
    // The mobile dialog makes tasks S1 and S2 and starts one tab without the template flag.
    TnewscTaskSingle w(boxes, tabs, env);
    w.keywordChanged("a b");
    EXPECT_TRUE(press(w));
    EXPECT_EQ(tabs.started, (std::vector<std::vector<std::string>>{{"ab", "a b", "plain"}}));
    const std::string port = std::to_string(world.server.port());
    const std::string first = companion("ab", "S1"), second = companion("ab", "S2");
    EXPECT_EQ(keyOf(first, "master", "taktype"), "1");
    // S1 goes through a search address with page range {0,500,10}; the keyword's blank becomes "+"
    // here and in S2's address.
    EXPECT_EQ(keyOf(first, "url", "urlbegin"),
              "http://search.demo.localhost:" + port +
                  "/s?wd=site%3A(city58.demo.localhost)%20a+b&tn=baiduadv&ie=utf-8&pn={0,500,10}");
    EXPECT_EQ(keyOf(second, "master", "taktype"), "1");
    EXPECT_EQ(keyOf(second, "url", "urlbegin"), "http://s2.demo.localhost:" + port + "/nf/c/G1C0R1/a+b/{1,2}/");
}

TEST_F(WizardTest, TheSecondMobileTaskIsABonus)
{
    // With S2's template missing, the warning is shown but the dialog still closes and starts its
    // one tab.
    world.noneHas({"single-edeng.dll"});
    TnewscTaskSingle w(boxes, tabs, env);
    w.keywordChanged("k");
    EXPECT_TRUE(press(w)) << "the first task still runs";
    EXPECT_EQ(warnings(), std::vector<std::string>{kTemplateFailed});
    EXPECT_EQ(tabs.started.size(), 1u);
    EXPECT_FALSE(files::exists(companion("k", "S2")));

    // S2 whose count fails keeps the template's own values.
    boxes.entries.clear();
    world.noneHas({});
    // On the second search S2's template is back but its count fails; no box is shown, and S2
    // keeps the template's taskname.
    world.setAnswer("S2", FakeWorld::Answer::Status500);
    TnewscTaskSingle again(boxes, tabs, env);
    again.keywordChanged("m");
    EXPECT_TRUE(press(again));
    EXPECT_TRUE(boxes.entries.empty());
    EXPECT_EQ(keyOf(companion("m", "S2"), "master", "taskname"), "published");
}

TEST_F(WizardTest, AMobileSearchWhoseSearchFailsOpensNothing)
{
    // When S1's search fails, kSearchFailed is shown, nothing starts and no S1 file is left.
    world.setAnswer("S1", FakeWorld::Answer::Status500);
    TnewscTaskSingle w(boxes, tabs, env);
    w.keywordChanged("k");
    EXPECT_FALSE(press(w));
    EXPECT_EQ(warnings(), std::vector<std::string>{kSearchFailed});
    EXPECT_TRUE(tabs.started.empty());
    EXPECT_FALSE(files::exists(companion("k", "S1"))) << "no half-made task is left in the library";
}

TEST_F(WizardTest, EveryTemplateFailureIsNamedBehindTheSameDialogText)
{
    // Each call makes a fresh multi-site dialog with the given task name, expects the template
    // failure box, and returns the first detail line or an empty string.
    auto detailsOf = [&](const std::string& taskName) {
        boxes.entries.clear();
        TnewscTask w(boxes, tabs, env);
        w.keywordChanged("abc");
        w.setTaskName(taskName);
        EXPECT_FALSE(press(w));
        EXPECT_EQ(warnings(), std::vector<std::string>{kTemplateFailed});
        return w.details().empty() ? std::string() : w.details().front();
    };
    // A plain file of more lines than any task holds is no template.
    world.serve("hc360.dll", std::string(store::kMaxTaskFileLines + 1, '\n'));
    const std::string tooMany = detailsOf("abc");
    EXPECT_NE(tooMany.find("/demo/hc360.dll: damaged task file (it holds more than 1000000 lines); http://mirror"),
              std::string::npos)
        << tooMany;

    // A name the file system cannot hold is said so, and nothing is asked of the server.
    const std::size_t asked = world.server.requestCount();
    // A 240-byte name is reported as 244 bytes against a limit of 242. The check comes before any
    // request, so the server's count is unchanged.
    EXPECT_EQ(detailsOf(std::string(240, 'n')),
              "模板 hc360.dll 加载失败: task name too long for a file name (244 bytes, at most 242)");
    EXPECT_EQ(world.server.requestCount(), asked);
}

TEST_F(WizardTest, ADownloadedTemplateNamesNoPlaceOutsideTheHome)
{
    // Every key that names a file or folder; the enciphered store would also find one in a
    // later section when its own section lacks it.
    std::vector<test::Key> hostile{{"master", "taskAutoSaveName", "/tmp/stolen"},
                                   {"master", "AdditionalTask", "/etc/passwd"},
                                   {"list", "listfile", "/etc/passwd"},
                                   {"SuperSet", "NewsToDir", "C:\\..\\..\\evil"},
                                   {"SuperSet", "NewsTemplete", "/etc/shadow"},
                                   {"zzz", "taskAutoSaveName", "../outside"},
                                   {"url", "URLlist", "http://a.demo.localhost/,/etc/passwd"},
                                   {"url", "urlkeywordNow", "C:\\etc\\passwd"},
                                   {"list", "listKeyWordNew", "file:///etc/passwd"},
                                   {"list", "listAnalyfile", "../../etc/hosts"}};
    // S1's template is served enciphered with every hostile key, and S2's is served plain with the
    // last key changed to a web address.
    test::TempDir scratch;
    test::TaskFile container(scratch, {{"名称", "<h1>", "</h1>", ""}}, hostile, "c.tak");
    test::encryptInPlace(container.path());
    world.serve("single-baidu5858.dll", test::readFile(container.path()));
    hostile.back().value = "http://list.demo.localhost/{1,3}.htm"; // a web page is no place on disk
    test::TaskFile plain(scratch, {{"名称", "<h1>", "</h1>", ""}}, hostile, "p.tak");
    world.serve("single-edeng.dll", test::readFile(plain.path()));

    TnewscTaskSingle w(boxes, tabs, env);
    w.keywordChanged("k");
    EXPECT_TRUE(press(w));
    // For both tasks the path keys come back empty, the output folder is reduced to "Down/evil",
    // and autogettime keeps "0".
    for (const char* label : {"S1", "S2"}) {
        const std::string path = companion("k", label);
        EXPECT_EQ(keyOf(path, "master", "taskAutoSaveName"), "") << label;
        EXPECT_EQ(keyOf(path, "master", "AdditionalTask"), "") << label;
        EXPECT_EQ(keyOf(path, "list", "listfile"), "") << label;
        EXPECT_EQ(keyOf(path, "url", "URLlist"), "") << "a fetcher reads a local address as a file";
        EXPECT_EQ(keyOf(path, "SuperSet", "NewsTemplete"), "") << label;
        EXPECT_EQ(keyOf(path, "url", "urlkeywordNow") + keyOf(path, "list", "listKeyWordNew"), "")
            << "no rewrite turns a web address into a local file";
        EXPECT_EQ(keyOf(path, "SuperSet", "NewsToDir"), "Down/evil") << label;
        EXPECT_EQ(keyOf(path, "SuperSet", "autogettime"), "0") << "the rest stays as published";
    }
    // listAnalyfile is cleared when it names a local path but kept when it is a web address.
    EXPECT_EQ(keyOf(companion("k", "S1"), "list", "listAnalyfile"), "");
    EXPECT_EQ(keyOf(companion("k", "S2"), "list", "listAnalyfile"), "http://list.demo.localhost/{1,3}.htm");
    // S1 remains enciphered, and S2's plain text holds no "/etc/" anywhere.
    EXPECT_TRUE(store::startsAsZlibStream(test::readFile(companion("k", "S1")))) << "each stays in its own form";
    EXPECT_EQ(test::readFile(companion("k", "S2")).find("/etc/"), std::string::npos);
}

TEST_F(WizardTest, AnExistingTaskIsReplacedWholeOnlyWhenTheUserSaysYes)
{
    // A company search of that name: its task, eleven companions, its remembered
    // addresses and its automatic save.
    std::map<std::string, std::string> before;
    // Lays out an existing search of that name: every task file of the name except the .dtp ones,
    // plus a remembered-address file and an automatic save. Each file holds its own path, so their
    // contents differ.
    for (const char* folder : {"Task", "Known", "AutoSaveData"})
        files::makeDirs(home.file(folder));
    const std::string known = home.file("Known/机械.txt"), save = home.file("AutoSaveData/机械.txt");
    auto old = store::taskFilesOfName(home.path(), g("机械"));
    std::erase_if(old, [](const std::string& f) { return f.ends_with("dtp"); });
    for (const auto& f : {known, save})
        old.push_back(f);
    for (const auto& f : old)
        test::writeFile(f, before[f] = "[master]\r\ntaktype=0\r\n" + f);
    // After each search, every old file must be unchanged when nothing was made; when a search
    // succeeds, every file but the automatic save must have changed or gone.
    const auto search = [&](RecordedMessages& said) {
        TnewscTaskSingle w(said, tabs, env);
        w.keywordChanged(g("机械"));
        const bool made = press(w);
        for (const auto& [f, bytes] : before)
            EXPECT_EQ(test::readFile(f) == bytes, !made || f == save) << f;
        return made;
    };
    using E = RecordedMessages::Entry;
    // The default boxes answer no: one question is asked, no request is made and nothing is
    // touched.
    EXPECT_FALSE(search(boxes)) << "no";
    EXPECT_EQ(boxes.entries, (std::vector<E>{{E::Question, kReplaceTask}}));
    EXPECT_EQ(world.server.requestCount(), 0u);
    // Yes, but the new task cannot be made: the old one is back whole.
    RecordedMessages yes(true);
    world.noneHas({"single-baidu5858.dll"});
    EXPECT_FALSE(search(yes));
    world.noneHas({});
    yes.entries.clear();
    // With the template back, the replacement succeeds: the automatic save is copied aside under a
    // stamped name, and an information box names the copy.
    EXPECT_TRUE(search(yes));
    const std::string copy = home.file("AutoSaveData/机械-20260101-000000.txt");
    EXPECT_EQ(yes.entries,
              (std::vector<E>{{E::Question, kReplaceTask}, {E::Information, "原任务自动保存的数据已另存为 " + copy}}));
    EXPECT_EQ(test::readFile(copy), before[save]);
    EXPECT_EQ(keyOf(companion("机械", "S1"), "master", "taktype"), "1");
    // The remembered-address file is gone, and the Task folder holds only the new task and its
    // .dtp file.
    EXPECT_FALSE(files::exists(known));
    EXPECT_EQ(test::filesIn(home.file("Task")), (std::set<std::string>{"机械.tak", "机械1.dtp"}))
        << "no file of the old search is left to run, nothing set aside is left";
}
