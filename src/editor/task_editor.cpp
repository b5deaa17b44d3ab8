#include "editor/task_editor.h"

#include "base/files.h"
#include "base/home.h"
#include "base/text.h"
#include "store/delimited.h"
#include "store/encrypt_inifile.h"
#include "store/marker_text.h"
#include "store/task_schema.h"

#include <algorithm>

namespace tarvimo::editor {
namespace {

namespace t = store::task;

const store::KeyDef* const kRuleColumns[] = {&t::ruledata0, &t::ruledata1, &t::ruledata2,
                                             &t::ruledata3, &t::ruledata4, &t::ruledata5};

bool blankRow(const RuleRow& r)
{
    return text::trimView(r.name).empty() && text::trimView(r.column).empty() && r.begin.empty() && r.end.empty() &&
           r.infoType.empty() && !r.keepHtml;
}

// A marker as written back: the stored text while the edit still stands for it.
std::string storedMarker(const std::string& edit, const std::string& stored)
{
    return store::markerToText(stored) == edit ? stored : store::markerFromEdit(edit);
}

bool isTime(std::string_view s)
{
    // "h:mm" or "hh:mm", 0:00 to 23:59.
    const std::size_t colon = s.find(':');
    int h = 0, m = 0;
    return colon != std::string_view::npos && colon >= 1 && colon <= 2 && s.size() - colon == 3 &&
           text::parseInt32(s.substr(0, colon), h, false) && text::parseInt32(s.substr(colon + 1), m, false) &&
           h >= 0 && h < 24 && m >= 0 && m < 60;
}

// The start-up scan reads `autorunsystem`; the file also states the opposite in
// `autorunAttime`, which no reader uses but which is kept in step when the choice changes.
void keepAttimeInStep(store::TaskDocument& doc)
{
    // The start-up scan and the minute tick read a missing `autorunsystem` with different
    // defaults (0 and 1), so a daily task the file leaves without one would never run: an
    // automatic task states it, as the box showed it.
    if (doc.flag(t::autotask) && !doc.stored("schedule", "autorunsystem"))
        doc.set(t::autorunsystem.section, t::autorunsystem.key, doc.flag(t::autorunsystemAtStartup) ? "1" : "0");
    if (doc.changed("schedule", "autorunsystem") && doc.stored("schedule", "autorunsystem"))
        doc.setFlag(t::autorunAttime, !doc.flag(t::autorunsystemAtStartup));
}

// A changed `ruleSplit` re-joins every list it delimits that was not written anew.
void rejoinRuleLists(store::TaskDocument& doc)
{
    if (doc.isNew())
        return;
    const char before = store::ruleDelimiter(doc.original("rule", "ruleSplit").value_or("^"));
    const char now = store::ruleDelimiter(doc.text(t::ruleSplit));
    if (before == now)
        return;
    for (const store::KeyDef* k : t::allKeys())
        if (k->type == store::ValueType::RuleList && !doc.changed(k->section, k->key) && doc.stored(k->section, k->key))
            doc.set(k->section, k->key, store::joinDelimited(doc.list(*k, before), now));
}

// What every save and preview does to the document before it is read: the rule rows, the
// lists a new delimiter delimits, the name of a new task, the schedule's twin key.
void finish(store::TaskDocument& doc, const RuleTable& rules, bool isNew, const std::string& name)
{
    rejoinRuleLists(doc);
    writeRuleTable(doc, rules);
    if (isNew)
        doc.setText(t::taskname, name);
    keepAttimeInStep(doc);
}

bool isWholeNumber(std::string_view s)
{
    s = text::trimView(s);
    int n = 0;
    return s.empty() || text::parseInt32(s, n, false);
}

} // namespace

RuleTable readRuleTable(const store::TaskDocument& doc)
{
    RuleTable table;
    table.delimiter = store::ruleDelimiter(doc.text(t::ruleSplit));
    std::vector<std::vector<std::string>> cols;
    std::size_t whole = std::string::npos, longest = 0;
    for (const auto* k : kRuleColumns) {
        cols.push_back(doc.list(*k, table.delimiter));
        // Item 0 is the header; a run pairs the columns' items by position, so do the rows.
        const std::size_t rows = cols.back().empty() ? 0 : cols.back().size() - 1;
        whole = std::min(whole, rows);
        longest = std::max(longest, rows);
    }
    const std::vector<std::string> unique = doc.list(t::filteritem);
    for (std::size_t r = 1; r <= whole; ++r) {
        RuleRow row{text::trim(cols[0][r]),
                    cols[1][r],
                    store::markerToText(cols[2][r]),
                    store::markerToText(cols[3][r]),
                    cols[4][r],
                    cols[5][r] == text::utf8ToGbk("是"),
                    r - 1 < unique.size() && unique[r - 1] == "-1",
                    cols[2][r],
                    cols[3][r]};
        table.rows.push_back(std::move(row));
    }
    // The table keeps one blank row at its end.
    while (!table.rows.empty() && blankRow(table.rows.back()))
        table.rows.pop_back();
    if (longest != whole) {
        table.problem = std::string(kUnevenRules);
        for (std::size_t k = 0; k < cols.size(); ++k)
            table.problem += (k ? "、" : "") + std::string(kRuleColumns[k]->key) + " " +
                             std::to_string(cols[k].empty() ? 0 : cols[k].size() - 1) + " 行";
        table.problem += "，读入 " + std::to_string(whole) + " 行。";
    }
    return table;
}

void writeRuleTable(store::TaskDocument& doc, const RuleTable& table)
{
    const char d = store::ruleDelimiter(doc.text(t::ruleSplit));
    bool written = false;
    for (std::size_t k = 0; k < std::size(kRuleColumns); ++k) {
        const store::KeyDef& key = *kRuleColumns[k];
        const std::vector<std::string> old = doc.list(key, d);
        std::vector<std::string> items{old.empty() ? text::utf8ToGbk(t::kRuleColumnHeaders[k]) : old.front()};
        for (const RuleRow& r : table.rows) {
            switch (k) {
            case 0:
                items.push_back(text::trim(r.name));
                break;
            case 1:
                items.push_back(r.column);
                break;
            case 2:
                items.push_back(storedMarker(r.begin, r.storedBegin));
                break;
            case 3:
                items.push_back(storedMarker(r.end, r.storedEnd));
                break;
            case 4:
                items.push_back(r.infoType);
                break;
            default:
                items.push_back(r.keepHtml ? text::utf8ToGbk("是") : std::string());
                break;
            }
        }
        // Only a change of the rows rewrites a column: a column the file lacks, or one
        // without its blank row, means the same as the one this would write.
        auto rowsOf = [](std::vector<std::string> v) {
            if (!v.empty())
                v.erase(v.begin());
            while (!v.empty() && v.back().empty())
                v.pop_back();
            return v;
        };
        items.emplace_back(); // the blank row at the end
        const bool same = rowsOf(items) == rowsOf(old) && old.size() <= items.size();
        if (!same || doc.isNew()) {
            doc.set(key.section, key.key, store::joinDelimited(items, d));
            written = true;
        }
    }
    // No run reads the count, so a file whose count was off keeps it until its rows change.
    if (written)
        doc.setInteger(t::rowcount, static_cast<int>(table.rows.size()) + 1);
    // The uniqueness marks: only a change of which rules are marked rewrites them.
    const std::vector<std::string> old = doc.list(t::filteritem);
    std::vector<std::string> marks;
    bool changed = false, any = false;
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        marks.push_back(table.rows[i].unique ? "-1" : "0");
        any = any || table.rows[i].unique;
        changed = changed || table.rows[i].unique != (i < old.size() && old[i] == "-1");
    }
    if (changed || (doc.isNew() && any))
        doc.set(t::filteritem.section, t::filteritem.key, store::joinDelimited(marks, ','));
}

Expected<void> checkTaskName(std::string_view nameGbk)
{
    if (text::trimView(nameGbk).empty())
        return fail(kNoName);
    if (!store::isUsableTaskName(nameGbk) || nameGbk.front() == '.' || nameGbk != text::trimView(nameGbk))
        return fail(store::kUnusableTaskName);
    return {};
}

TtaskEditor::TtaskEditor(std::string home) : home_(std::move(home)), isNew_(true)
{
    // The smallest task a run takes: one rule "标题" between "<title>" and "</title>".
    auto set = [&](const store::KeyDef& k, std::string_view utf8) {
        doc_.set(k.section, k.key, text::utf8ToGbk(utf8));
    };
    set(t::taskofclass, "0002");
    set(t::tasktypes, "0");
    set(t::tasktips, "");
    set(t::urlbegin, "");
    set(t::ruleSplit, "^");
    set(t::rowcount, "2");
    set(t::ruledata0, "中文名称^标题^");
    set(t::ruledata1, "英文名称^Col^");
    set(t::ruledata2, "前标识符^<title>^");
    set(t::ruledata3, "后标识符^</title>^");
    set(t::ruledata4, "信息类型^^");
    set(t::ruledata5, "保留Html代码^^");
    set(t::rulesaveurl, "1");
    set(t::ruleAutoMid, "1");
    rules_ = readRuleTable(doc_);
}

TtaskEditor::TtaskEditor(std::string home, const std::string& path)
    : home_(std::move(home)), name_(store::taskNameOf(path)), openedPath_(path), isNew_(false),
      doc_(store::TaskDocument::open(path))
{
    rules_ = readRuleTable(doc_);
}

std::string TtaskEditor::path() const { return isNew_ ? store::taskPath(home_, name_) : openedPath_; }

std::string TtaskEditor::category() const
{
    const std::string id = text::trim(doc_.text(t::taskofclass));
    return id.empty() ? std::string(text::utf8ToGbk("0002")) : id;
}

void TtaskEditor::setCategory(std::string_view id)
{
    if (category() != id)
        doc_.set(t::taskofclass.section, t::taskofclass.key, id);
}

Expected<void> TtaskEditor::check() const
{
    if (Expected<void> name = checkTaskName(name_); !name)
        return name;
    if (isNew_ && files::exists(path()))
        return fail(kNameTaken + text::gbkToUtf8(name_));
    const std::string from = doc_.text(t::urlpagebegin), to = doc_.text(t::urlpageend);
    if (doc_.integer(t::tasktypes) == 0 && (!isWholeNumber(from) || !isWholeNumber(to)))
        return fail(kPagesNotNumbers + text::gbkToUtf8(from) + " – " + text::gbkToUtf8(to));
    for (std::size_t i = 0; i < rules_.rows.size(); ++i) {
        const RuleRow& r = rules_.rows[i];
        // A run-number rule may leave its start empty (the count then starts at 1).
        if (text::trimView(r.begin).empty() && r.infoType != text::utf8ToGbk("运行次数"))
            return fail(kNoBeginMarker + std::string("第 ") + std::to_string(i + 1) + " 条“" + text::gbkToUtf8(r.name) +
                        "”");
    }
    if (doc_.flag(t::ruleloop) && text::trimView(doc_.text(t::ruleloopword)).empty())
        return fail(kNoLoopWord);
    if (doc_.flag(t::autotask) && !isTime(text::trimView(doc_.text(t::autorunTime))))
        return fail(kBadTime + text::gbkToUtf8(doc_.text(t::autorunTime)));
    return {};
}

std::vector<std::string> TtaskEditor::currentLines() const
{
    store::TaskDocument doc = doc_;
    finish(doc, rules_, isNew_, name_);
    return doc.lines();
}

Expected<engine::TaskPtr> TtaskEditor::currentTask() const
{
    engine::TaskLoad load = engine::taskFromLines(currentLines(), path());
    if (!load.task)
        return fail(std::move(load.error));
    return std::move(load.task);
}

Expected<std::string> TtaskEditor::save(const RunningCheck& running)
{
    if (Expected<void> checked = check(); !checked)
        return checked.failure();
    const std::string file = path();
    if (!isNew_ && running && running(file))
        return fail(kTaskRunning + text::gbkToUtf8(name_));
    store::TaskDocument doc = doc_;
    finish(doc, rules_, isNew_, name_);
    if (isNew_)
        doc.setForm(store::TaskDocument::Form::Container);
    try {
        files::makeDirs(files::dirName(file));
        // A new task never replaces a file that appeared since the check.
        if (isNew_ && files::exists(file))
            return fail(kNameTaken + text::gbkToUtf8(name_));
        // The file changed since it was opened (a run's next serial number, a category
        // given by a drag): the edits go onto the file as it is now, so neither is lost.
        std::string onDisk;
        if (!isNew_ && files::tryReadAll(file, onDisk) && onDisk != doc.readBytes()) {
            store::TaskDocument now = store::TaskDocument::open(file);
            for (const auto& e : doc.edits())
                now.set(e.section, e.key, e.value);
            doc = std::move(now);
        }
        doc.save(file);
    } catch (const std::exception& e) {
        return fail(std::string("保存任务失败：") + file + "\n" + e.what());
    }
    doc.markSaved();
    doc_ = std::move(doc);
    rules_ = readRuleTable(doc_);
    isNew_ = false;
    openedPath_ = file;
    return kSaved + file;
}

Expected<std::string> createTask(const std::string& home, const std::string& nameGbk, const std::string& from)
{
    if (Expected<void> name = checkTaskName(nameGbk); !name)
        return name.failure();
    const std::string file = store::taskPath(home, nameGbk);
    if (files::exists(file))
        return fail(kNameTaken + text::gbkToUtf8(nameGbk));
    if (from.empty()) {
        TtaskEditor editor(home);
        editor.setName(nameGbk);
        return editor.save({});
    }
    try {
        store::TaskDocument doc = store::TaskDocument::open(from);
        doc.setForm(store::TaskDocument::Form::Container);
        doc.markNew();
        doc.setText(t::taskname, nameGbk);
        files::makeDirs(files::dirName(file));
        doc.save(file);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return kSaved + file;
}

} // namespace tarvimo::editor
