// The task editor's logic (TtaskEditor): a task file opened for editing (or a new one), its
// rule table as rows, the checks a task must pass before it is saved, and the save through
// the task store. The window (editor/ui) shows these values and calls these operations;
// everything a user can do in it is done here, headless.
#pragma once

#include "base/expected.h"
#include "engine/task.h"
#include "store/task_document.h"
#include "store/task_paths.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvimo::editor {

// The editor's messages (UTF-8).
inline constexpr const char* kNoName = "请输入任务名称。";
inline constexpr const char* kBadTime = "运行时间必须是 时:分，如 10:00：";
inline constexpr const char* kNameTaken = "任务已存在，请换一个名称：";
inline constexpr const char* kPagesNotNumbers = "采集页范围必须是整数：";
inline constexpr const char* kNoBeginMarker = "规则没有前标识符：";
inline constexpr const char* kNoLoopWord = "已选择“本页提取多行同类数据”，请填写“循环标识 ：”。";
inline constexpr const char* kTaskRunning = "任务正在运行，不能保存。请先停止任务：";
inline constexpr const char* kUnevenRules = "规则表的各列长度不一致，只读入了完整的规则行：";
inline constexpr const char* kSaved = "任务已保存：";

// One row of the rule table. Markers are as edited: a line break is CR LF.
struct RuleRow {
    std::string name, column, begin, end, infoType; // GBK
    bool keepHtml = false;
    bool unique = false; // `filteritem`: checked for uniqueness
    // The markers as stored when read: written back as they were while the edited text
    // still stands for them (writing from an edit field trims, and a marker's blanks count).
    std::string storedBegin, storedEnd;
};

// The rows of a document's rule table (without its trailing empty row). 'problem' says
// (UTF-8) why rows were left out when the columns have different lengths.
struct RuleTable {
    char delimiter = '^';
    std::vector<RuleRow> rows;
    std::string problem;
};
RuleTable readRuleTable(const store::TaskDocument& doc);
// Writes the rows (columns, `rowcount`, `filteritem`); a column whose items are unchanged
// keeps its stored text.
void writeRuleTable(store::TaskDocument& doc, const RuleTable& table);

// What the window shows for each key: its page, its control and, for codes, the captions
// of the values 0, 1, ...
enum class Page { Master, Addresses, Rules, Advanced, Schedule };
enum class Control {
    Check,  // a boolean
    Number, // an integer within the key's range
    Line,   // one line of text
    Lines,  // a delimited list, one item per line
    Marker, // marker text, several lines
    Choice, // an integer code chosen by caption
    File,   // a path, with a browse button
    Folder, // a folder, with a browse button
};
struct Field {
    const store::KeyDef* key;
    Page page;
    Control control;
    std::span<const std::string_view> choices = {}; // for Choice
    // For Lines: the list's fixed first item ("{合并公式}"), hidden from the user.
    std::string_view header = {};
    // For Lines: the item stored after a list of exactly one item, so that one is not taken
    // for a plain value; hidden from the user.
    std::string_view trailer = {};
};
// Every key the editor edits, in the order the pages show them. The rule table's keys
// (`rowcount`, `ruledata0` ... `ruledata5`, `filteritem`) are edited as rows instead.
std::span<const Field> editorFields();
// The caption of a page (UTF-8).
const char* pageCaption(Page p);
// The field of a key, or null.
const Field* fieldOf(const store::KeyDef& k);

// A Lines field's items as its box shows them (GBK; the header and trailer items left out)
// and back.
// The list's delimiter is a comma or, for rule lists, the task's `ruleSplit`.
std::vector<std::string> fieldItems(const store::TaskDocument& doc, const Field& f);
void setFieldItems(store::TaskDocument& doc, const Field& f, const std::vector<std::string>& items);
// A Marker field's text as edited (line breaks CR LF) and back; the stored text stays as
// it is while the edit still stands for it.
std::string fieldMarker(const store::TaskDocument& doc, const Field& f);
void setFieldMarker(store::TaskDocument& doc, const Field& f, std::string_view editGbk);

// Whether a task file is open in a running tab: its path (UTF-8).
using RunningCheck = std::function<bool(const std::string& path)>;

class TtaskEditor {
public:
    // A new task in the home's library: the smallest task a run takes (one rule "标题"
    // between "<title>" and "</title>"), to be written as an encrypted container.
    explicit TtaskEditor(std::string home);
    // Opens a library task (or any task file). Throws store::StoreError with the store's
    // message for a damaged or unreadable file; such a file is never written.
    TtaskEditor(std::string home, const std::string& path);

    bool isNew() const { return isNew_; }
    // The task name (GBK): the file name of an opened task, what the user typed for a new one.
    const std::string& name() const { return name_; }
    void setName(std::string gbk) { name_ = std::move(gbk); }
    // The file the task is (or will be) saved to (UTF-8).
    std::string path() const;

    store::TaskDocument& document() { return doc_; }
    const store::TaskDocument& document() const { return doc_; }
    RuleTable& rules() { return rules_; }
    const RuleTable& rules() const { return rules_; }

    // The task's category (`taskofclass`): a category ID of the library's tree.
    std::string category() const;
    void setCategory(std::string_view id);

    // The checks, in order; a failure gives the first one's message (UTF-8).
    Expected<void> check() const;
    // Checks, refuses a task open in a running tab, and writes the file atomically: an
    // opened container stays one, a new task becomes one, a plain file stays plain. The
    // value says where it went (UTF-8).
    Expected<std::string> save(const RunningCheck& running);

    // The lines a run would read now, the rule rows applied (for the previews).
    std::vector<std::string> currentLines() const;
    // The task a run would load from them, or why it cannot be made.
    Expected<engine::TaskPtr> currentTask() const;

private:
    std::string home_;
    std::string name_;
    std::string openedPath_;
    bool isNew_;
    store::TaskDocument doc_;
    RuleTable rules_;
};

// Whether 'nameGbk' can name a library task; a failure says why not (UTF-8).
Expected<void> checkTaskName(std::string_view nameGbk);

// `tarvimo-cli task new`: writes a new task NAME into the library, empty (the smallest
// task) or a copy of 'from' with the new name. Fails (message) when the name is taken or
// cannot be a file name.
Expected<std::string> createTask(const std::string& home, const std::string& nameGbk, const std::string& from = {});

} // namespace tarvimo::editor
