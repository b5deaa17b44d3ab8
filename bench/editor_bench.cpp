// The task editor's speed where a user waits on it. Prints the median of several runs of:
// - one rule-test refresh after a rule edit on a kept 1 MB page with 50 rules (the task
//   built again from the editor's lines, the page converted and the rules run), against
//   the 100 ms anchor, as a detail page (one record) and as a listing (loop records), GBK
//   and UTF-8 (detected and converted);
// - opening a task of 1000 rules in the editor (the file read and its rule table), against
//   the 300 ms anchor;
// - opening the editor's window on that task (every page built, the rule grid filled, the
//   window shown offscreen), against the same 300 ms anchor;
// - in that window, on a 1 MB page with 50 rules: from a rule edited in the grid to its
//   rows shown in the rule test's grid (the window's pause for typing included), against
//   the 100 ms anchor.
#include "base/files.h"
#include "base/text.h"
#include "editor/task_editor.h"
#include "editor/task_preview.h"
#include "editor/ui/task_editor_window.h"
#include "store/delimited.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace tarvimo;

namespace {

std::string g(const std::string& s) { return text::utf8ToGbk(s); }

constexpr int kRuns = 9;

double medianMs(const std::function<void()>& step)
{
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        step();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// A task file (GBK) of 'rules' rules, rule i cutting between "字段i：" and "</td>"; a loop task
// takes a record per "<tr".
std::string taskText(int rules, bool loop, bool detect = false)
{
    std::vector<std::string> caps{g("中文名称")}, cols{g("英文名称")}, begins{g("前标识符")}, ends{g("后标识符")},
        types{g("信息类型")}, html{g("保留Html代码")};
    for (int i = 0; i < rules; ++i) {
        types.emplace_back();
        html.emplace_back();
        caps.push_back(g("字段" + std::to_string(i)));
        cols.push_back("F" + std::to_string(i));
        begins.push_back(g("字段" + std::to_string(i) + "："));
        ends.push_back("</td>");
    }
    for (auto* v : {&caps, &cols, &begins, &ends, &types, &html})
        v->emplace_back();
    std::string t = "[master]\r\ntaktype=2\r\ntasktypes=0\r\n[rule]\r\nruleSplit=^\r\nrowcount=" +
                    std::to_string(rules + 1) + "\r\n";
    t += "ruledata0=" + store::joinDelimited(caps, '^') + "\r\nruledata1=" + store::joinDelimited(cols, '^') +
         "\r\nruledata2=" + store::joinDelimited(begins, '^') + "\r\nruledata3=" + store::joinDelimited(ends, '^') +
         "\r\nruledata4=" + store::joinDelimited(types, '^') + "\r\nruledata5=" + store::joinDelimited(html, '^') +
         "\r\n";
    if (loop)
        t += "ruleloop=1\r\nruleloopword=<tr\r\n";
    return t + "[SuperSet]\r\nautogettime=0\r\nautogetCharType=" + (detect ? "1" : "0") + "\r\n";
}

// About 1 MB of GBK: records of 50 labelled cells, then filler text.
std::string page(int rules)
{
    std::string p = g("<html><head><title>企业名录</title></head><body><table>\r\n");
    for (int r = 0; p.size() < (1u << 20); ++r) {
        p += "<tr>";
        for (int i = 0; i < rules; ++i)
            p += g("<td>字段" + std::to_string(i) + "：杭州" + std::to_string(r) + "机械有限公司</td>");
        p += "</tr>\r\n";
    }
    return p + "</table></body></html>\r\n";
}

void ruleRefresh(const std::string& home, bool loop, bool utf8 = false)
{
    const std::string path = home + "/Task/bench.tak";
    files::writeAtomic(path, taskText(50, loop, utf8));
    editor::TtaskEditor ed(home, path);
    if (ed.rules().rows.size() != 50) {
        std::fprintf(stderr, "the rule table reads %zu rules: %s\n", ed.rules().rows.size(),
                     ed.rules().problem.c_str());
        std::exit(1);
    }
    const engine::Environment env = engine::Environment::forHome(home);
    editor::KeptPages kept;
    const std::string address = "http://127.0.0.1:9/list.html";
    if (utf8)
        kept.keep(address, {text::gbkToUtf8(page(50)), "text/html; charset=utf-8"});
    else
        kept.keep(address, {page(50), "text/html; charset=gbk"});
    std::size_t rows = 0, fields = 0;
    int edit = 0;
    const double ms = medianMs([&] {
        // A rule edit: the last rule's end marker changes back and forth.
        ed.rules().rows.back().end = ++edit % 2 ? "</td>" : "<";
        const auto task = ed.currentTask();
        editor::RuleTestRequest req{task.valueOr(nullptr), address};
        const auto r = editor::ruleTest(req, env, &kept);
        if (!r.ok || !r.keptPage) {
            std::fprintf(stderr, "rule test failed: %s %s\n", r.error.c_str(), task ? "" : task.reason().c_str());
            std::exit(1);
        }
        rows = r.rows.size();
        fields = rows ? r.rows[0].size() : 0;
    });
    std::printf("rule test, 1 MB page, 50 rules, %-13s %7.1f ms   (anchor 100 ms; %zu rows of %zu fields)\n",
                loop ? (utf8 ? "listing UTF-8" : "listing") : "detail", ms, rows, fields);
}

// ---- open editor, 1000 rules ------------------------------------------------------------
// The editor's logic: the task file read and its rule table. The window helper adds the
// widgets' part (the rule grid filled) to this case.
void openEditor(const std::string& home)
{
    const std::string path = home + "/Task/large.tak";
    files::writeAtomic(path, taskText(1000, false));
    std::size_t rules = 0;
    const double ms = medianMs([&] {
        editor::TtaskEditor ed(home, path);
        rules = editor::readRuleTable(ed.document()).rows.size();
    });
    std::printf("%-45s %7.1f ms   (anchor 300 ms; %zu rule rows)\n", "open editor, 1000 rules", ms, rules);
}

void editToRowsInWindow(const std::string& home);

// The window over the same task: what a user waits for after "编辑任务...".
void openEditorWindow(const std::string& home)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "editor_bench";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    const std::string path = home + "/Task/large.tak";
    const engine::Environment env = engine::Environment::forHome(home);
    int rows = 0;
    const double ms = medianMs([&] {
        editor::TtaskEditorForm* form = editor::TtaskEditorForm::openTask(env, path, {}, nullptr);
        if (!form) {
            std::fprintf(stderr, "the editor did not open %s\n", path.c_str());
            std::exit(1);
        }
        form->show();
        QApplication::processEvents();
        rows = form->findChild<QTableWidget*>(QStringLiteral("ruleGrid"))->rowCount();
        delete form;
    });
    std::printf("%-45s %7.1f ms   (anchor 300 ms; %d rows in the grid)\n", "open editor window, 1000 rules", ms, rows);
    editToRowsInWindow(home);
}

// In the window: a rule's end marker edited in the grid, until the rule test's grid shows
// the new value. The page is the saved 1 MB listing, read once by "获取".
void editToRowsInWindow(const std::string& home)
{
    const std::string path = home + "/Task/bench.tak", pageFile = home + "/list.html";
    files::writeAtomic(path, taskText(50, true));
    files::writeAtomic(pageFile, page(50));
    const engine::Environment env = engine::Environment::forHome(home);
    editor::TtaskEditorForm* form = editor::TtaskEditorForm::openTask(env, path, {}, nullptr);
    form->show();
    auto* grid = form->findChild<QTableWidget*>(QStringLiteral("ruleGrid"));
    auto* rows = form->findChild<QTableWidget*>(QStringLiteral("testRows"));
    form->findChild<QComboBox*>(QStringLiteral("testAddress"))->setEditText(QString::fromStdString(pageFile));
    form->findChild<QPushButton*>(QStringLiteral("fetchPage"))->click();
    const auto waitFor = [&](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
        return done();
    };
    const auto lastCell = [&] {
        return rows->rowCount() > 0 && rows->columnCount() >= 50 && rows->item(0, 49) ? rows->item(0, 49)->text()
                                                                                      : QString();
    };
    if (!waitFor([&] { return !lastCell().isEmpty(); })) {
        std::fprintf(stderr, "the rule test showed no rows\n");
        std::exit(1);
    }
    int edit = 0;
    const double ms = medianMs([&] {
        const QString before = lastCell();
        // The last rule's end marker ("后标识符", column 3), alternately cutting before "公司".
        grid->item(49, 3)->setText(++edit % 2 ? QString::fromUtf8("公司") : QStringLiteral("</td>"));
        if (!waitFor([&] { return lastCell() != before; })) {
            std::fprintf(stderr, "the rule test did not follow the edit\n");
            std::exit(1);
        }
    });
    std::printf("%-45s %7.1f ms   (anchor 100 ms; %d rows shown)\n", "window: rule edit to rows shown", ms,
                rows->rowCount());
    delete form;
}

} // namespace

int main()
{
    const std::string home = (std::filesystem::temp_directory_path() / "editor-bench").string();
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home + "/Task");
    files::writeAtomic(home + "/DefaultSet.ini", "[default]\r\ngetEmail=0\r\n");
    ruleRefresh(home, false);
    ruleRefresh(home, true);
    ruleRefresh(home, true, true);
    openEditor(home);
    openEditorWindow(home);
    std::filesystem::remove_all(home);
    return 0;
}
