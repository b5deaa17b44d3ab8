// The task editor's window (TtaskEditorForm): a top-level window over one TtaskEditor. Its
// pages show every key of editorFields() (the rule table as an editable grid with the
// selected rule's markers in two multi-line boxes), "保存" writes through TtaskEditor::save
// and "关闭" asks when there are unsaved changes. Beside the pages, the live previews: the
// addresses a run would visit ("地址预览") and the rows the rules cut from one page
// ("规则测试"), computed by a preview worker off the user-interface thread; the page text's
// selection becomes the current rule's begin or end marker.
//
// A control's value reaches the document only when the user changed it, and the document's
// setters leave a key alone when its meaning is unchanged, so a task opened and saved
// without an edit keeps every byte.
//
// Threads: main thread only. The preview worker's results are posted back to this window.
#pragma once

#include "editor/task_editor.h"
#include "engine/environment.h"

#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class QCloseEvent;

namespace tarvimo {
class UserMessages;
}

namespace tarvimo::editor {

struct FieldControl;

class TtaskEditorForm : public QWidget {
    Q_OBJECT
public:
    // A new task in category 'categoryId' (GBK ID such as "0002"). Messages go to boxes owned
    // by the window, or to 'messages' when given (tests).
    static TtaskEditorForm* openNew(const engine::Environment& env, const std::string& categoryId, RunningCheck running,
                                    QWidget* parent, UserMessages* messages = nullptr);
    // An existing task file (UTF-8 path); nullptr after telling the user why it cannot be
    // opened (a damaged container is never written).
    static TtaskEditorForm* openTask(const engine::Environment& env, const std::string& path, RunningCheck running,
                                     QWidget* parent, UserMessages* messages = nullptr);
    ~TtaskEditorForm() override;

    // The library's categories (ID, caption; GBK) the category chooser offers. Until called,
    // " 所有任务 " (0002) alone.
    void setCategories(std::vector<std::pair<std::string, std::string>> idAndCaptionGbk);

    TtaskEditor& editor() { return *editor_; }
    // "保存": the controls into the document, the checks, the write; true when saved.
    bool save();
    // Whether closing would lose edits.
    bool hasUnsavedChanges();

signals:
    void taskSaved(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct Controls;
    class Preview;

    TtaskEditorForm(const engine::Environment& env, std::unique_ptr<TtaskEditor> editor, RunningCheck running,
                    QWidget* parent, UserMessages* messages);

    void build();
    QWidget* buildPage(Page page);
    QWidget* buildRulesPage();
    void showDocument();
    void showRules();
    void showRuleRow(int row);
    void showCurrentMarkers();
    void updateGroups();
    void updateIdentity();
    // The controls the user changed, into the document; the rule rows are kept there as edited.
    void apply();
    void rememberSaved();
    // Something the previews depend on changed: the rule test runs again shortly.
    void rulesChanged();
    void watch(const FieldControl& fc);
    void addRule();
    void deleteRule();
    void moveCurrentRule(int by);
    void setMarkerFromSelection(bool begin);

    engine::Environment env_;
    std::unique_ptr<TtaskEditor> editor_;
    RunningCheck running_;
    std::unique_ptr<UserMessages> boxes_;
    UserMessages* said_ = nullptr;
    std::unique_ptr<Controls> c_;
    std::unique_ptr<Preview> preview_;
    std::vector<std::string> savedLines_;
    std::string savedName_;
    bool syncing_ = false;
};

} // namespace tarvimo::editor
