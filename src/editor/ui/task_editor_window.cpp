/*
 * Builds and runs the task editor window: form pages whose controls come from the editor's field
 * list, a rule grid with two marker boxes, and a preview pane with an address list and a rule
 * test. showDocument fills the controls with syncing_ set, so the change signals they fire are
 * ignored, and apply() later writes back only the controls whose text differs from what they last
 * showed. Each user edit reaches Preview through rulesChanged(); Preview's timers then post an
 * address preview or a rule test to a PreviewWorker. Results arrive on the worker's thread, are
 * queued to the window's thread, and are dropped unless they carry the latest job number. Saving
 * applies the controls, writes through the editor, shows the document again and records its lines
 * as the saved state that the close check compares against.
 */
#include "editor/ui/task_editor_window.h"

#include "editor/editor_view_model.h"
#include "editor/task_preview.h"
#include "run/qt_text.h"
#include "run/ui/message_boxes.h"
#include "store/task_schema.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace tarvimo::editor {
namespace {

namespace task = store::task;

// closeEvent asks this only when hasUnsavedChanges() is true; a refusal ignores the close event,
// so the window stays open with its edits.
constexpr const char* kUnsavedQuestion = "任务已修改，尚未保存。关闭窗口将放弃这些修改，确实要关闭吗？";
// setMarkerFromSelection shows these two messages instead of changing a marker: one when the rule
// grid has no current row, the other when nothing is selected in the page text.
constexpr const char* kNoRuleSelected = "请先在规则表中选择一条规则。";
constexpr const char* kNoSelection = "请先在网页文本中选中一段文字。";
// Header of the last grid column. The other headers come from task::kRuleColumnHeaders, and this
// one is appended after them.
constexpr const char* kUniqueCaption = "唯一";
// A Number key without a stated range.
constexpr int kOpenRange = 999999999;

// Column indexes of the rule grid. RuleColumns is the column count given to the table, and the
// itemChanged handler switches on the other values. The header labels are set in list order
// (kRuleColumnHeaders, then kUniqueCaption), so that order must match this enum.
enum RuleColumn { NameCol, ColumnCol, BeginCol, EndCol, TypeCol, HtmlCol, UniqueCol, RuleColumns };

// The information type cell: a drop-down of the vocabulary that also takes any other word,
// since a task may use words of the settings file's own vocabulary.
class InfoTypeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The box is editable, so setModelData stores any typed word, not only one of the listed
    // vocabulary words.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        for (std::string_view word : task::kInfoTypes)
            box->addItem(q(word));
        return box;
    }
    // The box shows the cell's text even when that text is not one of the listed words.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        static_cast<QComboBox*>(editor)->setCurrentText(index.data().toString());
    }
    // Writes the box text into the model; the grid's itemChanged handler then stores it as the
    // row's infoType.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText());
    }
};

// The object name lets a button be found by name. autoDefault is turned off so the button does not
// become the default button that Enter would press.
QPushButton* makeButton(QWidget* parent, const char* name, const char* utf8)
{
    auto* b = new QPushButton(q(utf8), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

// An edit's caption: a label whose buddy it is, so the caption's accelerator reaches it.
QLabel* captionFor(QWidget* buddy, const QString& text)
{
    // The label takes the buddy's parent, so the buddy should already be parented when its caption
    // is made.
    auto* l = new QLabel(text, buddy->parentWidget());
    l->setBuddy(buddy);
    return l;
}
// Same as above, for a caption given as UTF-8 bytes.
QLabel* captionFor(QWidget* buddy, const char* utf8) { return captionFor(buddy, q(utf8)); }

// The height is a whole number of text lines plus the frame and a small margin. For example, a
// line spacing of 16 and a frame of 1 give 16*3 + 2 + 8 = 58 pixels for 3 lines. Tab moves focus
// instead of inserting a tab character.
QPlainTextEdit* makeBox(QWidget* parent, const QString& name, int lines)
{
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(name);
    box->setTabChangesFocus(true);
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    const int line = box->fontMetrics().lineSpacing();
    box->setFixedHeight(line * lines + 2 * box->frameWidth() + 8);
    return box;
}

// Wraps a page so a form taller than the window scrolls. widgetResizable lets the inner widget
// widen with the area.
QScrollArea* scrolled(QWidget* inner)
{
    auto* area = new QScrollArea;
    area->setWidget(inner);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

// Returns "section/key" as the control's object name: section url and key x give "url/x". Both
// parts are read as Latin-1 bytes.
QString keyName(const store::KeyDef& k)
{
    return QString::fromLatin1(k.section.data(), k.section.size()) + QLatin1Char('/') +
           QString::fromLatin1(k.key.data(), k.key.size());
}

} // namespace

// One control of a key, and what it showed when last filled or applied (GBK): only a
// control that shows something else has been edited.
struct FieldControl {
    // The schema field behind the control. Its control kind decides which widget type the casts in
    // controlText, showControl and watch assume.
    const Field* field = nullptr;
    QWidget* widget = nullptr;
    std::string shown;
};

// The widgets that build() makes and that later methods read and write. groups maps each
// navigation section of the addresses page to its group box, and updateGroups shows or hides these
// boxes.
struct TtaskEditorForm::Controls {
    std::vector<FieldControl> fields;
    QLineEdit* name = nullptr;
    QComboBox* category = nullptr;
    // The GBK category id last shown or applied. apply() compares the combo box with it, so
    // setCategory is called only after a real change.
    std::string shownCategory;
    QComboBox* navigation = nullptr;
    std::map<std::string_view, QGroupBox*> groups;
    QTabWidget* pages = nullptr;
    QTableWidget* rules = nullptr;
    QPlainTextEdit* begin = nullptr;
    QPlainTextEdit* end = nullptr;
    QLabel* problem = nullptr;
    QPushButton* save = nullptr;
    QPushButton* close = nullptr;
    QStatusBar* status = nullptr;
};

// The previews beside the pages: the addresses a run would visit, and the rule test on one
// page. Each has its own worker, so a rule test started while addresses are being gathered
// does not cancel them; results come back on the worker's thread and are posted to the
// window, which drops those of a job it no longer waits for.
class TtaskEditorForm::Preview {
public:
    // kShownAddresses limits the address list. kChooserAddresses is how many of those addresses
    // also go into the rule test's address box.
    static constexpr std::size_t kShownAddresses = 300;
    static constexpr int kChooserAddresses = 20;
    static constexpr int kDebounceMs = 20; // gathers one burst of edits; short, so rows follow at once
    // Rows put into the result grid. The status line still gives the full count.
    static constexpr std::size_t kShownRows = 100;
    // Longer than kDebounceMs, so typing has to pause before addresses are generated again.
    static constexpr int kAddressDebounceMs = 300;

    // form_ supplies apply() and currentTask() for each request, and it is the context object for
    // the queued results. The two workers share one environment.
    Preview(TtaskEditorForm* form, const engine::Environment& env) : form_(form), addresses_(env), rules_(env) {}
    // The workers go first: after their destructors no result is posted any more.
    ~Preview() = default;

    // Must run before any other member, since every member uses the widgets, timers and
    // connections made here.
    QWidget* build();
    void refreshAddresses();
    void fetch(bool fromFile);
    // Each edit restarts the single-shot timers, so a burst of signals ends in one retest
    // kDebounceMs after the last of them.
    void rulesChanged()
    {
        debounce_->start();
        // Generating addresses is quick; gathering fetches pages, so it waits for "刷新".
        if (!gather_->isChecked())
            addressDebounce_->start();
    }
    void retest();
    // backwards searches toward the start of the page text.
    void find(bool backwards);
    // Returns the selected page text with real line breaks, the form in which
    // setMarkerFromSelection uses it.
    QString selection() const;

    // Public, because the form places tabs in its splitter through build() and reads the page
    // through selection().
    QTabWidget* tabs = nullptr;
    QPlainTextEdit* page = nullptr;

private:
    void showAddresses(const AddressPreview& p);
    void showRuleTest(const RuleTestResult& r);
    void say(QLabel* line, const QString& text, bool failure);
    void testRules(RuleTestRequest request);
    engine::TaskPtr task(QLabel* line);

    TtaskEditorForm* form_;
    QPushButton* refresh_ = nullptr;
    QCheckBox* gather_ = nullptr;
    QLabel* count_ = nullptr;
    QLabel* notes_ = nullptr;
    QListWidget* list_ = nullptr;
    QComboBox* address_ = nullptr;
    QPushButton* get_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* testLine_ = nullptr;
    QLineEdit* findBox_ = nullptr;
    QTableWidget* rows_ = nullptr;
    QTimer* debounce_ = nullptr;
    QTimer* addressDebounce_ = nullptr;
    // The page of the rule test: an address (GBK) or a saved file (UTF-8); none before one.
    std::string source_;
    // Decides whether retest() fills request.file or request.address from source_.
    bool sourceIsFile_ = false;
    // Set by the first successful rule test and never cleared. Until then retest() does nothing,
    // so rule edits made before any page was loaded start no test.
    bool havePage_ = false;
    // The numbers of the latest jobs asked for. showAddresses and showRuleTest drop any result
    // with another number, and the cancel button increments ruleJob_ so a late result matches
    // nothing.
    std::uint64_t addressJob_ = 0, ruleJob_ = 0;
    // Compared with each result's page text, so the same page does not reset the text box.
    std::string shownPage_; // GBK, as the rule test gave it
    // Declared last, so these are destroyed first of all members. Their threads end before the
    // widgets, timers and job numbers that their queued callbacks use are gone.
    PreviewWorker addresses_, rules_;
};

// Builds the address tab, the rule test tab, both timers and every connection. Each connection
// uses the form as its context, so the form's destructor can cut them all.
QWidget* TtaskEditorForm::Preview::build()
{
    tabs = new QTabWidget;
    tabs->setObjectName("preview");

    // 地址预览
    auto* addressPage = new QWidget;
    refresh_ = makeButton(addressPage, "refreshAddresses", "刷新(&R)");
    gather_ = new QCheckBox(q("包含采集网址(&G)"), addressPage);
    gather_->setObjectName("gather");
    gather_->setToolTip(q("先读取列表页，显示从中采集到的详细页网址"));
    count_ = new QLabel(addressPage);
    count_->setObjectName("addressCount");
    notes_ = new QLabel(addressPage);
    notes_->setObjectName("addressNotes");
    notes_->setWordWrap(true);
    notes_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until say() gives it text.
    notes_->hide();
    list_ = new QListWidget(addressPage);
    list_->setObjectName("addressList");
    auto* row = new QHBoxLayout;
    row->addWidget(refresh_);
    row->addWidget(gather_);
    row->addStretch();
    row->addWidget(count_);
    auto* a = new QVBoxLayout(addressPage);
    a->addLayout(row);
    a->addWidget(notes_);
    a->addWidget(list_, 1);
    tabs->addTab(addressPage, q("地址预览"));

    // 规则测试
    auto* testPage = new QWidget;
    // An editable box without insertion: a typed address is not added to the list. showAddresses
    // refills the list from each address preview.
    address_ = new QComboBox(testPage);
    address_->setObjectName("testAddress");
    address_->setEditable(true);
    address_->setInsertPolicy(QComboBox::NoInsert);
    address_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    get_ = makeButton(testPage, "fetchPage", "获取(&T)");
    open_ = makeButton(testPage, "openPage", "打开网页文件…(&O)");
    cancel_ = makeButton(testPage, "cancelFetch", "取消(&X)");
    // Enabled by testRules() while a job is outstanding, and disabled again by the result or by
    // the cancel click.
    cancel_->setEnabled(false);
    auto* source = new QHBoxLayout;
    source->addWidget(captionFor(address_, "网址(&L)："));
    source->addWidget(address_, 1);
    auto* sourceButtons = new QHBoxLayout;
    sourceButtons->addWidget(get_);
    sourceButtons->addWidget(open_);
    sourceButtons->addWidget(cancel_);
    sourceButtons->addStretch();
    testLine_ = new QLabel(testPage);
    testLine_->setObjectName("testStatus");
    testLine_->setWordWrap(true);
    testLine_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    findBox_ = new QLineEdit(testPage);
    findBox_->setObjectName("find");
    auto* next = makeButton(testPage, "findNext", "下一个");
    next->setToolTip(q("F3"));
    auto* previous = makeButton(testPage, "findPrevious", "上一个");
    previous->setToolTip(q("Shift+F3"));
    auto* setBegin = makeButton(testPage, "setBegin", "设为前标识符(&J)");
    auto* setEnd = makeButton(testPage, "setEnd", "设为后标识符(&K)");
    auto* findRow = new QHBoxLayout;
    findRow->addWidget(captionFor(findBox_, "查找(&F)："));
    findRow->addWidget(findBox_, 1);
    findRow->addWidget(next);
    findRow->addWidget(previous);
    auto* markRow = new QHBoxLayout;
    markRow->addWidget(new QLabel(q("选中的文字："), testPage));
    markRow->addWidget(setBegin);
    markRow->addWidget(setEnd);
    markRow->addStretch();

    // Read-only, but selectable with the mouse and the keyboard, so a marker can be taken from it.
    // The custom context menu adds the two marker actions.
    page = new QPlainTextEdit(testPage);
    page->setObjectName("pageText");
    page->setReadOnly(true);
    page->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    page->setLineWrapMode(QPlainTextEdit::NoWrap);
    page->setContextMenuPolicy(Qt::CustomContextMenu);
    page->setTabChangesFocus(true);
    rows_ = new QTableWidget(testPage);
    rows_->setObjectName("testRows");
    // The result grid is for display only; the rules are edited in the form's rule grid.
    rows_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Wide enough for a company name; measuring every cell would slow each refresh.
    rows_->horizontalHeader()->setDefaultSectionSize(160);
    rows_->setTabKeyNavigation(false);
    auto* textPane = new QWidget;
    auto* t = new QVBoxLayout(textPane);
    t->setContentsMargins(0, 0, 0, 0);
    t->addLayout(findRow);
    t->addWidget(page, 1);
    t->addLayout(markRow);
    // Page text above the result rows, sized 3:2. Neither pane can be collapsed to nothing.
    auto* split = new QSplitter(Qt::Vertical, testPage);
    split->setObjectName("testSplit");
    split->addWidget(textPane);
    split->addWidget(rows_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);
    auto* r = new QVBoxLayout(testPage);
    r->addLayout(source);
    r->addLayout(sourceButtons);
    r->addWidget(testLine_);
    r->addWidget(split, 1);
    tabs->addTab(testPage, q("规则测试"));

    // Single-shot timers, so start() on a running timer only pushes its timeout later. Parenting
    // them to tabs ties their lifetime to the widget tree.
    debounce_ = new QTimer(tabs);
    debounce_->setSingleShot(true);
    debounce_->setInterval(kDebounceMs);
    addressDebounce_ = new QTimer(tabs);
    addressDebounce_->setSingleShot(true);
    addressDebounce_->setInterval(kAddressDebounceMs);

    // The lambdas capture this (the Preview). The form's destructor deletes the Preview first and
    // then disconnects every child from the form, so none of these lambdas runs afterwards.
    TtaskEditorForm* f = form_;
    QObject::connect(addressDebounce_, &QTimer::timeout, f, [this] { refreshAddresses(); });
    QObject::connect(refresh_, &QPushButton::clicked, f, [this] { refreshAddresses(); });
    // Switching gathering on or off refreshes at once, without the debounce.
    QObject::connect(gather_, &QCheckBox::toggled, f, [this] { refreshAddresses(); });
    QObject::connect(get_, &QPushButton::clicked, f, [this] { fetch(false); });
    // Enter in the address box fetches, like the fetch button does.
    QObject::connect(address_->lineEdit(), &QLineEdit::returnPressed, f, [this] { fetch(false); });
    QObject::connect(open_, &QPushButton::clicked, f, [this] { fetch(true); });
    // Cancels the rule worker's job and stops waiting for it. The address worker is separate and
    // keeps running.
    QObject::connect(cancel_, &QPushButton::clicked, f, [this] {
        rules_.cancel();
        ++ruleJob_; // whatever still arrives is no longer waited for
        cancel_->setEnabled(false);
        say(testLine_, q("已取消。"), false);
    });
    QObject::connect(debounce_, &QTimer::timeout, f, [this] { retest(); });
    QObject::connect(findBox_, &QLineEdit::returnPressed, f, [this] { find(false); });
    QObject::connect(next, &QPushButton::clicked, f, [this] { find(false); });
    QObject::connect(previous, &QPushButton::clicked, f, [this] { find(true); });
    // Standard key sequences, so the find keys follow the platform.
    auto* f3 = new QShortcut(QKeySequence::FindNext, testPage);
    QObject::connect(f3, &QShortcut::activated, f, [this] { find(false); });
    auto* shiftF3 = new QShortcut(QKeySequence::FindPrevious, testPage);
    QObject::connect(shiftF3, &QShortcut::activated, f, [this] { find(true); });
    QObject::connect(setBegin, &QPushButton::clicked, f, [f] { f->setMarkerFromSelection(true); });
    QObject::connect(setEnd, &QPushButton::clicked, f, [f] { f->setMarkerFromSelection(false); });
    // The standard text menu plus two marker actions, enabled only when text is selected. The
    // unique_ptr deletes the menu after exec() returns.
    QObject::connect(page, &QPlainTextEdit::customContextMenuRequested, f, [this, f](const QPoint& at) {
        std::unique_ptr<QMenu> menu(page->createStandardContextMenu(at));
        menu->addSeparator();
        QAction* b = menu->addAction(q("设为前标识符"));
        QAction* e = menu->addAction(q("设为后标识符"));
        const bool any = page->textCursor().hasSelection();
        b->setEnabled(any);
        e->setEnabled(any);
        QAction* chosen = menu->exec(page->viewport()->mapToGlobal(at));
        // Any other choice, or closing the menu, leaves the markers unchanged.
        if (chosen == b || chosen == e)
            f->setMarkerFromSelection(chosen == b);
    });
    return tabs;
}

// Shows failures in red and hides the label when the text is empty. For example, notes_ stays
// hidden for a preview with no notes and no error.
void TtaskEditorForm::Preview::say(QLabel* line, const QString& text, bool failure)
{
    line->setText(text);
    line->setStyleSheet(failure ? QStringLiteral("color: #c00000;") : QString());
    line->setVisible(!text.isEmpty());
}

// Applies the controls first, so the task includes edits not yet saved. A task that cannot be
// built puts its reason in red on 'line' and returns null, and callers then do nothing.
engine::TaskPtr TtaskEditorForm::Preview::task(QLabel* line)
{
    form_->apply();
    Expected<engine::TaskPtr> t = form_->editor_->currentTask();
    if (!t) {
        say(line, q(t.reason()), true);
        return nullptr;
    }
    return std::move(t).value();
}

// Starts a new address job; the worker cancels the one before. The callback runs on the worker's
// thread, so it only queues showAddresses to the form's thread, where addressJob_ is checked.
void TtaskEditorForm::Preview::refreshAddresses()
{
    engine::TaskPtr t = task(notes_);
    if (!t)
        return;
    // Shown until the result replaces it.
    count_->setText(q("正在生成网址…"));
    AddressPreviewOptions options;
    options.gather = gather_->isChecked();
    options.maxShown = kShownAddresses;
    // The returned number is recorded, so results of earlier jobs are dropped.
    addressJob_ = addresses_.previewAddresses(std::move(t), options, [this](AddressPreview p) {
        QMetaObject::invokeMethod(
            form_, [this, p = std::move(p)] { showAddresses(p); }, Qt::QueuedConnection);
    });
}

// Ignores a result unless it is from the latest address job.
void TtaskEditorForm::Preview::showAddresses(const AddressPreview& p)
{
    if (p.job != addressJob_)
        return;
    list_->clear();
    QStringList shown;
    for (const std::string& a : p.shown)
        shown << fromGbk(a);
    list_->addItems(shown);
    // For example, 3 listing pages yielding 120 links give the gathered text with 3 and 120. A
    // check that follows replaces the text when an ok preview's shown list is all empty addresses;
    // all_of is also true for an empty list, so an ok preview with no addresses gets that message
    // too.
    QString count = p.gathered ? q("从 %1 个列表页采集到 %2 个网址").arg(p.listingPages).arg(p.total)
                               : q("共 %1 个网址").arg(p.total);
    // A task without a start address makes one empty address, which a run fails on.
    if (p.ok && std::ranges::all_of(p.shown, [](const std::string& a) { return a.empty(); }))
        count = q("没有网址：请填写“*起始地址：”");
    // For example, 500 addresses with 300 shown adds the "first 300" note.
    if (p.total > p.shown.size())
        count += q("，显示前 %1 个").arg(p.shown.size());
    // A cancelled job shows only the cancelled text instead of the counts.
    count_->setText(p.cancelled ? q("已取消") : count);
    QStringList notes;
    for (const std::string& n : p.notes)
        notes << q(n);
    // The error comes first, above the notes, and say() then shows the whole block in red.
    if (!p.ok)
        notes.prepend(q(p.error));
    say(notes_, notes.join(QLatin1Char('\n')), !p.ok);
    // The first addresses become the rule test's choices; what the user typed stays.
    const QString typed = address_->currentText();
    address_->clear();
    address_->addItems(shown.mid(0, kChooserAddresses));
    address_->setCurrentText(typed.isEmpty() && !shown.isEmpty() ? shown.front() : typed);
}

// A rule test the user asks for. refetch is set, so a page kept under the same address is fetched
// again. Cancelling the file dialog leaves the earlier source and starts nothing.
void TtaskEditorForm::Preview::fetch(bool fromFile)
{
    if (fromFile) {
        const QString file = QFileDialog::getOpenFileName(form_, q("打开网页文件"), {},
                                                          q("网页文件 (*.htm *.html *.txt);;所有文件 (*)"));
        if (file.isEmpty())
            return;
        // toStdString gives UTF-8, the form that RuleTestRequest::file expects.
        source_ = file.toStdString();
        sourceIsFile_ = true;
    } else {
        // Trimmed, then converted to GBK, the form of RuleTestRequest::address.
        source_ = toGbk(address_->currentText().trimmed());
        sourceIsFile_ = false;
    }
    // Only one of file and address is filled; the other stays empty.
    RuleTestRequest request;
    (sourceIsFile_ ? request.file : request.address) = source_;
    request.refetch = true;
    say(testLine_, q(sourceIsFile_ ? "正在读取页面文件…" : "正在获取页面…"), false);
    testRules(std::move(request));
}

// Runs the last source again without refetch, so a page the worker's KeptPages still holds is only
// extracted again, not fetched.
void TtaskEditorForm::Preview::retest()
{
    if (!havePage_)
        return;
    RuleTestRequest request;
    (sourceIsFile_ ? request.file : request.address) = source_;
    testRules(std::move(request));
}

// The task is built from the controls at the moment of the request, so a debounced retest sees
// every edit of the burst.
void TtaskEditorForm::Preview::testRules(RuleTestRequest request)
{
    request.task = task(testLine_);
    if (!request.task)
        return;
    cancel_->setEnabled(true);
    // As for addresses: the worker's thread only queues showRuleTest, and ruleJob_ decides whether
    // that result is still wanted.
    ruleJob_ = rules_.testRules(std::move(request), [this](RuleTestResult r) {
        QMetaObject::invokeMethod(
            form_, [this, r = std::move(r)] { showRuleTest(r); }, Qt::QueuedConnection);
    });
}

// A failure empties the result rows but leaves the page text and havePage_ as they were.
void TtaskEditorForm::Preview::showRuleTest(const RuleTestResult& r)
{
    if (r.job != ruleJob_)
        return;
    cancel_->setEnabled(false);
    if (!r.ok) {
        say(testLine_, q(r.error), true);
        rows_->setRowCount(0);
        return;
    }
    // From now on, rule edits retest this source.
    havePage_ = true;
    // The same page again keeps its scroll position and selection, and is not converted
    // again: a rule edit brings the same page back.
    if (r.pageText != shownPage_) {
        // CRLF becomes LF only for display. shownPage_ keeps the unconverted GBK text, and the
        // next result is compared with that.
        QString text = fromGbk(r.pageText);
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        page->setPlainText(text);
        shownPage_ = r.pageText;
    }
    // The column count is the widest row's size, since rows may differ. For example, rows of 3 and
    // 5 fields give 5 columns.
    std::size_t width = 0;
    for (const engine::Row& row : r.rows)
        width = std::max(width, row.size());
    // The header labels come from rowTitles, given the task's grid titles and the column count.
    QStringList titles;
    for (const std::string& t : rowTitles(r.titles, width))
        titles << fromGbk(t);
    // Removes the old items and headers before the new column count is set.
    rows_->clear();
    rows_->setColumnCount(static_cast<int>(width));
    rows_->setHorizontalHeaderLabels(titles);
    // The first rows show what the rules cut; a listing of hundreds would only slow the
    // refresh after each edit.
    const int shown = static_cast<int>(std::min(r.rows.size(), kShownRows));
    rows_->setRowCount(shown);
    // Each row fills only its own fields, so cells past a shorter row's end stay empty.
    for (int i = 0; i < shown; ++i)
        for (int k = 0; k < static_cast<int>(r.rows[i].size()); ++k)
            rows_->setItem(i, k, new QTableWidgetItem(fromGbk(r.rows[i][k])));
    // The wording depends on the page's source, checked in this order: a kept page, then a page a
    // browser built, else a fetched page.
    const QString how = r.keptPage ? q("页面已读入") : r.rendered ? q("页面已由浏览器生成") : q("页面已获取");
    QString said = q("%1，提取到 %2 行").arg(how).arg(r.rows.size());
    if (!r.note.empty())
        said += q("（%1）").arg(q(r.note));
    // For example, 250 rows show 100 in the grid, and the status line counts 250 and adds the
    // "first 100" note.
    if (static_cast<std::size_t>(shown) < r.rows.size())
        said += q("（显示前 %1 行）").arg(shown);
    say(testLine_, said, false);
}

// An empty search does nothing. A failed search moves the cursor to the start (to the end when
// searching backwards) and tries once more, and only a second failure is reported.
void TtaskEditorForm::Preview::find(bool backwards)
{
    const QString what = findBox_->text();
    if (what.isEmpty())
        return;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (page->find(what, flags))
        return;
    // From the other end once, as a search box does.
    QTextCursor c = page->textCursor();
    // The cursor stays at that end even when the second search also fails.
    c.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    page->setTextCursor(c);
    if (!page->find(what, flags))
        say(testLine_, q("找不到“%1”").arg(what), false);
}

QString TtaskEditorForm::Preview::selection() const
{
    // QTextCursor::selectedText gives line breaks as U+2029, so they are turned back into '\n'
    // before the text becomes a marker.
    QString s = page->textCursor().selectedText();
    s.replace(QChar(QChar::ParagraphSeparator), QLatin1Char('\n'));
    return s;
}

namespace {

// What a control shows, in the form shownValue gives (GBK).
std::string controlText(const FieldControl& fc)
{
    // Reads the control as a string in the form shownValue gives, so apply() can compare it with
    // fc.shown byte for byte. A check box gives "1" or "0", and a choice gives its item's data,
    // which is the choice's index or an added stored number.
    switch (fc.field->control) {
    case Control::Check:
        return static_cast<QCheckBox*>(fc.widget)->isChecked() ? "1" : "0";
    case Control::Number:
        return std::to_string(static_cast<QSpinBox*>(fc.widget)->value());
    case Control::Choice:
        return std::to_string(static_cast<QComboBox*>(fc.widget)->currentData().toInt());
    case Control::Lines:
    case Control::Marker:
        return toGbk(static_cast<QPlainTextEdit*>(fc.widget)->toPlainText());
    // These three controls fall through to the QLineEdit read after the switch.
    case Control::Line:
    case Control::File:
    case Control::Folder:
        break;
    }
    return toGbk(static_cast<QLineEdit*>(fc.widget)->text());
}

// Sets the widget from a stored GBK value, then records what the control now shows, read back
// through controlText. A value the control changes therefore counts as shown, not edited; for
// example, "abc" in a number control shows 0, and fc.shown becomes "0".
void showControl(FieldControl& fc, const std::string& value)
{
    switch (fc.field->control) {
    case Control::Check:
        static_cast<QCheckBox*>(fc.widget)->setChecked(value == "1");
        break;
    case Control::Number: {
        auto* spin = static_cast<QSpinBox*>(fc.widget);
        // atoi gives 0 for text that is not a number.
        const int v = std::atoi(value.c_str());
        // A stored value outside the range is shown as it is, not clamped into a change.
        if (v < spin->minimum() || v > spin->maximum())
            spin->setRange(std::min(v, spin->minimum()), std::max(v, spin->maximum()));
        // For example, a range of 1..10 with a stored 25 first widens to 1..25, so the value is
        // shown as 25.
        spin->setValue(v);
        break;
    }
    case Control::Choice: {
        auto* box = static_cast<QComboBox*>(fc.widget);
        const int v = std::atoi(value.c_str());
        // A number with no matching item is added with the number as its caption, so apply() gives
        // back the same number.
        int at = box->findData(v);
        if (at < 0) {
            box->addItem(QString::number(v), v);
            at = box->count() - 1;
        }
        box->setCurrentIndex(at);
        break;
    }
    case Control::Lines:
    case Control::Marker:
        static_cast<QPlainTextEdit*>(fc.widget)->setPlainText(fromGbk(value));
        break;
    case Control::Line:
    case Control::File:
    case Control::Folder:
        static_cast<QLineEdit*>(fc.widget)->setText(fromGbk(value));
        break;
    }
    // From here on, apply() treats this control as unedited until its text changes.
    fc.shown = controlText(fc);
}

} // namespace

// A new editor in env.home, preset to categoryId when one is given. The window deletes itself on
// close (WA_DeleteOnClose).
TtaskEditorForm* TtaskEditorForm::openNew(const engine::Environment& env, const std::string& categoryId,
                                          RunningCheck running, QWidget* parent, UserMessages* messages)
{
    auto editor = std::make_unique<TtaskEditor>(env.home);
    if (!categoryId.empty())
        editor->setCategory(categoryId);
    return new TtaskEditorForm(env, std::move(editor), std::move(running), parent, messages);
}

// When the task cannot be loaded, the exception text goes to 'messages', or to a message box when
// there is none, and no window is created (the result is null).
TtaskEditorForm* TtaskEditorForm::openTask(const engine::Environment& env, const std::string& path,
                                           RunningCheck running, QWidget* parent, UserMessages* messages)
{
    std::unique_ptr<TtaskEditor> editor;
    try {
        editor = std::make_unique<TtaskEditor>(env.home, path);
    } catch (const std::exception& e) {
        if (messages) {
            messages->warning(e.what());
        } else {
            run::ui::MessageBoxes boxes(parent);
            boxes.warning(e.what());
        }
        return nullptr;
    }
    return new TtaskEditorForm(env, std::move(editor), std::move(running), parent, messages);
}

// build() must come before showDocument(), which fills the controls it makes. rememberSaved()
// comes after, so the task as loaded counts as saved.
TtaskEditorForm::TtaskEditorForm(const engine::Environment& env, std::unique_ptr<TtaskEditor> editor,
                                 RunningCheck running, QWidget* parent, UserMessages* messages)
    : QWidget(parent, Qt::Window), env_(env), editor_(std::move(editor)), running_(std::move(running)),
      c_(std::make_unique<Controls>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("TtaskEditorForm");
    // Without a caller's message sink, the window owns a set of message boxes.
    if (!messages) {
        boxes_ = std::make_unique<run::ui::MessageBoxes>(this);
        messages = boxes_.get();
    }
    said_ = messages;
    build();
    showDocument();
    rememberSaved();
    // As large as the work needs, never larger than the screen.
    QSize size(1180, 760);
    // For example, an available area of 1280x720 bounds the size to 1216x684, which gives
    // 1180x684.
    if (const QScreen* s = screen())
        size = size.boundedTo(s->availableGeometry().size() * 0.95);
    resize(size);
    // Only a new task's name can be edited, so focus goes there. After this, the first address
    // preview is queued with a zero timer and runs once the event loop does.
    if (editor_->isNew())
        c_->name->setFocus();
    // The addresses of the task as opened, once the window is up.
    QTimer::singleShot(0, this, [this] { preview_->refreshAddresses(); });
}

// Cut the children's signals first: they outlive the editor and the preview.
TtaskEditorForm::~TtaskEditorForm()
{
    // Resetting the preview destroys both workers first, which ends their threads.
    preview_.reset();
    // Cuts every connection whose context is the form, including the preview's lambdas that
    // capture the deleted Preview.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

// The pages are built before preview_ exists. Their watch() connections can already fire, and
// rulesChanged() checks for a null preview_.
void TtaskEditorForm::build()
{
    c_->pages = new QTabWidget;
    c_->pages->setObjectName("pages");
    // Pages are built in this order, so the Master page's controls exist before any later page is
    // built.
    for (Page p : {Page::Master, Page::Addresses, Page::Rules, Page::Advanced, Page::Schedule})
        c_->pages->addTab(p == Page::Rules ? buildRulesPage() : buildPage(p), q(pageCaption(p)));

    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName("split");
    split->addWidget(c_->pages);
    // Created here, after the pages, and placed to their right in the splitter at 5:4.
    preview_ = std::make_unique<Preview>(this, env_);
    split->addWidget(preview_->build());
    split->setStretchFactor(0, 5);
    split->setStretchFactor(1, 4);
    split->setChildrenCollapsible(false);

    c_->save = makeButton(this, "save", "保存(&S)");
    c_->save->setToolTip(q("保存任务 (Ctrl+S)"));
    c_->close = makeButton(this, "close", "关闭(&C)");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(c_->save);
    buttons->addWidget(c_->close);
    c_->status = new QStatusBar(this);
    c_->status->setObjectName("status");
    c_->status->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    layout->addWidget(c_->status);

    // Ctrl+S anywhere in the window saves, as the button does.
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    connect(saveKey, &QShortcut::activated, this, [this] { save(); });
    connect(c_->save, &QPushButton::clicked, this, [this] { save(); });
    // Goes through closeEvent, so unsaved edits are asked about.
    connect(c_->close, &QPushButton::clicked, this, &QWidget::close);
}

// Builds one page's form from the editor fields of that page, in list order. Each control goes
// into c_->fields with its field, and showDocument and apply() walk that list.
QWidget* TtaskEditorForm::buildPage(Page page)
{
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    layout->addLayout(form);

    // The Master page starts with the name and the category. The category box holds one default
    // entry until setCategories or showDocument fills it.
    if (page == Page::Master) {
        c_->name = new QLineEdit(inner);
        c_->name->setObjectName("taskname");
        c_->category = new QComboBox(inner);
        c_->category->setObjectName("taskofclass");
        c_->category->addItem(q(" 所有任务 "), QStringLiteral("0002"));
        form->addRow(captionFor(c_->name, "任务名称(&N)："), c_->name);
        form->addRow(captionFor(c_->category, "所属类别："), c_->category);
    }

    // May be null. Group captions then fall back to section names, and updateGroups uses kind 0.
    const Field* navigation = fieldOf(task::tasktypes);
    std::string_view section;
    for (const Field& f : editorFields()) {
        if (f.page != page)
            continue;
        const store::KeyDef& k = *f.key;
        // The addresses page: one group per navigation kind, shown for its kind only; a key
        // of another section (the crawler's switch) stays in the group it is listed in.
        const bool kindSection = k.section == "url" || k.section == "script" || k.section == "list";
        // A new group starts each time the section changes to url, script or list. For example,
        // url keys followed by script keys make two groups. A key of another section joins the
        // current form.
        if (page == Page::Addresses && kindSection && k.section != section) {
            section = k.section;
            // url, script and list map to 0, 1 and 2, the navigation choice whose text becomes the
            // group's caption.
            const int kind = section == "url" ? 0 : section == "script" ? 1 : 2;
            auto* group = new QGroupBox(navigation && kind < static_cast<int>(navigation->choices.size())
                                            ? q(navigation->choices[kind])
                                            : q(section),
                                        inner);
            group->setObjectName(QString::fromLatin1(section.data(), section.size()));
            form = new QFormLayout(group);
            form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
            layout->addWidget(group);
            c_->groups[section] = group;
        }
        // The group box for a group's form; otherwise the page widget.
        QWidget* parent = form->parentWidget() ? form->parentWidget() : inner;
        // A key without a caption is labelled with its key name.
        const QString caption = k.caption.empty() ? q(k.key) : q(k.caption);
        FieldControl fc{&f, nullptr, {}};
        switch (f.control) {
        // The check box carries its own caption and fills a row alone, so it gets no separate
        // label below.
        case Control::Check: {
            auto* box = new QCheckBox(caption, parent);
            fc.widget = box;
            form->addRow(box);
            break;
        }
        case Control::Number: {
            auto* spin = new QSpinBox(parent);
            // A min and max of both zero means no range was stated, so the spin box takes
            // ±kOpenRange.
            if (k.min != 0 || k.max != 0)
                spin->setRange(k.min, k.max);
            else
                spin->setRange(-kOpenRange, kOpenRange);
            spin->setMaximumWidth(160);
            fc.widget = spin;
            break;
        }
        case Control::Choice: {
            auto* box = new QComboBox(parent);
            // Each item's data is the choice's index, the number that controlText stores.
            for (std::size_t i = 0; i < f.choices.size(); ++i)
                box->addItem(q(f.choices[i]), static_cast<int>(i));
            box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            fc.widget = box;
            // Remembered so updateGroups can read the chosen navigation kind.
            if (&f == navigation)
                c_->navigation = box;
            break;
        }
        case Control::Lines:
            fc.widget = makeBox(parent, {}, 3);
            break;
        case Control::Marker:
            fc.widget = makeBox(parent, {}, 2);
            break;
        case Control::Line:
        case Control::File:
        case Control::Folder:
            fc.widget = new QLineEdit(parent);
            break;
        }
        // The "section/key" name; see keyName.
        fc.widget->setObjectName(keyName(k));
        // Connected before the control is filled, so showDocument relies on syncing_ to silence
        // it.
        watch(fc);
        // File and Folder fields get a browse button. The dialog starts from the current text, and
        // a cancelled dialog leaves the text unchanged.
        if (f.control == Control::File || f.control == Control::Folder) {
            auto* edit = static_cast<QLineEdit*>(fc.widget);
            auto* browse = new QPushButton(q("浏览…"), parent);
            browse->setAutoDefault(false);
            auto* row = new QHBoxLayout;
            row->addWidget(edit, 1);
            row->addWidget(browse);
            const bool folder = f.control == Control::Folder;
            connect(browse, &QPushButton::clicked, this, [this, edit, folder, caption] {
                const QString chosen = folder ? QFileDialog::getExistingDirectory(this, caption, edit->text())
                                              : QFileDialog::getOpenFileName(this, caption, edit->text());
                if (!chosen.isEmpty())
                    edit->setText(chosen);
            });
            form->addRow(captionFor(edit, caption), row);
        } else if (f.control != Control::Check) {
            form->addRow(captionFor(fc.widget, caption), fc.widget);
        }
        c_->fields.push_back(std::move(fc));
    }
    // Connected once, when the Master page is finished, and only if the navigation box exists by
    // then.
    if (c_->navigation && page == Page::Master)
        connect(c_->navigation, &QComboBox::currentIndexChanged, this, [this] { updateGroups(); });
    // The stretch keeps the fields at the top of a tall page.
    layout->addStretch();
    return scrolled(inner);
}

// The rule grid and the two marker boxes above the Rules page's own key fields. Grid cells and
// boxes write into editor_->rules().rows, and each write calls rulesChanged().
QWidget* TtaskEditorForm::buildRulesPage()
{
    auto* top = new QWidget;
    // Hidden until showRules finds a problem text.
    c_->problem = new QLabel(top);
    c_->problem->setObjectName("ruleProblem");
    c_->problem->setWordWrap(true);
    c_->problem->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    c_->problem->hide();

    c_->rules = new QTableWidget(0, RuleColumns, top);
    c_->rules->setObjectName("ruleGrid");
    QStringList headers;
    for (std::string_view h : task::kRuleColumnHeaders)
        headers << q(h);
    headers << q(kUniqueCaption);
    c_->rules->setHorizontalHeaderLabels(headers);
    // The check column's tooltip is the filter key's caption.
    c_->rules->horizontalHeaderItem(UniqueCol)->setToolTip(q(task::filteritem.caption));
    c_->rules->setSelectionBehavior(QAbstractItemView::SelectRows);
    c_->rules->setSelectionMode(QAbstractItemView::SingleSelection);
    c_->rules->setTabKeyNavigation(false);
    // Only the type column gets the editable drop-down.
    c_->rules->setItemDelegateForColumn(TypeCol, new InfoTypeDelegate(c_->rules));
    // The row height is the font height plus 8 pixels.
    c_->rules->verticalHeader()->setDefaultSectionSize(c_->rules->fontMetrics().height() + 8);
    // Widths that fit the page of a full-size window; a narrow one scrolls rather than
    // squeezing the markers. The check columns are as wide as their captions.
    QHeaderView* header = c_->rules->horizontalHeader();
    header->setStretchLastSection(false);
    c_->rules->setColumnWidth(NameCol, 96);
    c_->rules->setColumnWidth(ColumnCol, 64);
    c_->rules->setColumnWidth(BeginCol, 150);
    c_->rules->setColumnWidth(EndCol, 150);
    c_->rules->setColumnWidth(TypeCol, 90);
    // The two check columns size to their captions.
    for (int col : {HtmlCol, UniqueCol})
        header->setSectionResizeMode(col, QHeaderView::ResizeToContents);

    auto* add = makeButton(top, "addRule", "添加规则(&I)");
    auto* del = makeButton(top, "deleteRule", "删除规则(&D)");
    auto* up = makeButton(top, "ruleUp", "上移(&U)");
    auto* down = makeButton(top, "ruleDown", "下移(&W)");
    auto* buttons = new QHBoxLayout;
    for (auto* b : {add, del, up, down})
        buttons->addWidget(b);
    buttons->addStretch();

    // The boxes show the current row's markers in box form, so a multi-line marker can be edited
    // in full.
    c_->begin = makeBox(top, QStringLiteral("beginMarker"), 3);
    c_->end = makeBox(top, QStringLiteral("endMarker"), 3);
    auto* markers = new QGridLayout;
    markers->addWidget(captionFor(c_->begin, "前标识符(&B)："), 0, 0);
    markers->addWidget(captionFor(c_->end, "后标识符(&E)："), 0, 1);
    markers->addWidget(c_->begin, 1, 0);
    markers->addWidget(c_->end, 1, 1);

    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(c_->problem);
    topLayout->addWidget(c_->rules, 1);
    topLayout->addLayout(buttons);
    topLayout->addLayout(markers);

    auto* split = new QSplitter(Qt::Vertical);
    split->setObjectName("rulesSplit");
    split->addWidget(top);
    // Below the grid are the Rules page's own key fields, built like any other page.
    split->addWidget(buildPage(Page::Rules));
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setChildrenCollapsible(false);

    // Writes an edited cell into its row in GBK. Changes made while syncing_ is set (programmatic
    // fills) and rows outside the table are ignored. Marker cells go through markerFromCell, and
    // the boxes use markerFromBox.
    connect(c_->rules, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (syncing_)
            return;
        auto& rows = editor_->rules().rows;
        const int r = item->row();
        if (r < 0 || r >= static_cast<int>(rows.size()))
            return;
        RuleRow& row = rows[r];
        const std::string text = toGbk(item->text());
        switch (item->column()) {
        case NameCol:
            row.name = text;
            break;
        case ColumnCol:
            row.column = text;
            break;
        case BeginCol:
            row.begin = markerFromCell(text);
            break;
        case EndCol:
            row.end = markerFromCell(text);
            break;
        case TypeCol:
            row.infoType = text;
            break;
        case HtmlCol:
            row.keepHtml = item->checkState() == Qt::Checked;
            break;
        case UniqueCol:
            row.unique = item->checkState() == Qt::Checked;
            break;
        default:
            break;
        }
        // A marker edited in the grid's current row is shown again in the boxes.
        if (r == c_->rules->currentRow() && (item->column() == BeginCol || item->column() == EndCol))
            showCurrentMarkers();
        rulesChanged();
    });
    // Moving to another row shows that row's markers in the boxes.
    connect(c_->rules, &QTableWidget::currentCellChanged, this, [this] { showCurrentMarkers(); });
    // Stores the box text as the current row's marker, then rewrites that row's cell in cell form.
    // syncing_ is set around the rewrite, so itemChanged does not parse the cell back into the
    // marker.
    auto markerEdited = [this](bool begin) {
        if (syncing_)
            return;
        const int r = c_->rules->currentRow();
        auto& rows = editor_->rules().rows;
        if (r < 0 || r >= static_cast<int>(rows.size()))
            return;
        std::string& marker = begin ? rows[r].begin : rows[r].end;
        marker = markerFromBox(toGbk((begin ? c_->begin : c_->end)->toPlainText()));
        syncing_ = true;
        c_->rules->item(r, begin ? BeginCol : EndCol)->setText(fromGbk(markerCell(marker)));
        syncing_ = false;
        rulesChanged();
    };
    connect(c_->begin, &QPlainTextEdit::textChanged, this, [markerEdited] { markerEdited(true); });
    connect(c_->end, &QPlainTextEdit::textChanged, this, [markerEdited] { markerEdited(false); });
    connect(add, &QPushButton::clicked, this, &TtaskEditorForm::addRule);
    connect(del, &QPushButton::clicked, this, &TtaskEditorForm::deleteRule);
    connect(up, &QPushButton::clicked, this, [this] { moveCurrentRule(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveCurrentRule(1); });
    return split;
}

// Fills every control with syncing_ set, so no retest starts for each one. An unknown category is
// then added with its id as caption.
void TtaskEditorForm::showDocument()
{
    syncing_ = true;
    const store::TaskDocument& doc = editor_->document();
    for (FieldControl& fc : c_->fields)
        showControl(fc, shownValue(*fc.field, doc));
    syncing_ = false;
    const std::string id = editor_->category();
    int at = c_->category->findData(fromGbk(id));
    if (at < 0) {
        // A category the library does not show stays the task's until the user picks one.
        c_->category->addItem(fromGbk(id), fromGbk(id));
        at = c_->category->count() - 1;
    }
    c_->category->setCurrentIndex(at);
    c_->shownCategory = id;
    // The rules, the window title with the name, and the group visibility follow the fields.
    showRules();
    updateIdentity();
    updateGroups();
}

// Fills the grid with syncing_ set, shows the table's problem text if there is one, and gives the
// boxes a current row.
void TtaskEditorForm::showRules()
{
    syncing_ = true;
    const RuleTable& table = editor_->rules();
    c_->rules->setRowCount(static_cast<int>(table.rows.size()));
    for (int r = 0; r < static_cast<int>(table.rows.size()); ++r)
        showRuleRow(r);
    syncing_ = false;
    c_->problem->setText(q(table.problem));
    c_->problem->setVisible(!table.problem.empty());
    // The first row becomes current when none is, so the boxes have markers to show.
    if (!table.rows.empty() && c_->rules->currentRow() < 0)
        c_->rules->setCurrentCell(0, NameCol);
    showCurrentMarkers();
}

// Reuses a row's items, or creates them for a new row. Callers set syncing_, since setText raises
// itemChanged.
void TtaskEditorForm::showRuleRow(int r)
{
    const RuleRow& row = editor_->rules().rows[r];
    auto cell = [&](int col, const QString& text) {
        QTableWidgetItem* item = c_->rules->item(r, col);
        if (!item) {
            item = new QTableWidgetItem;
            c_->rules->setItem(r, col, item);
        }
        item->setText(text);
        return item;
    };
    cell(NameCol, fromGbk(row.name));
    cell(ColumnCol, fromGbk(row.column));
    cell(BeginCol, fromGbk(markerCell(row.begin)));
    cell(EndCol, fromGbk(markerCell(row.end)));
    cell(TypeCol, fromGbk(row.infoType));
    // The check columns have no text; their cells are user-checkable and carry only the check
    // state.
    for (auto [col, on] : {std::pair{HtmlCol, row.keepHtml}, std::pair{UniqueCol, row.unique}}) {
        QTableWidgetItem* item = cell(col, {});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

// Without a current row the boxes are emptied and disabled.
void TtaskEditorForm::showCurrentMarkers()
{
    const int r = c_->rules->currentRow();
    const auto& rows = editor_->rules().rows;
    const bool any = r >= 0 && r < static_cast<int>(rows.size());
    syncing_ = true;
    const QString begin = any ? fromGbk(markerBox(rows[r].begin)) : QString();
    const QString end = any ? fromGbk(markerBox(rows[r].end)) : QString();
    // Only a different text is set, so the cursor of a box being typed in stays.
    if (c_->begin->toPlainText() != begin)
        c_->begin->setPlainText(begin);
    if (c_->end->toPlainText() != end)
        c_->end->setPlainText(end);
    // The boxes are disabled so nothing can be typed into them without a row to receive it.
    c_->begin->setEnabled(any);
    c_->end->setEnabled(any);
    syncing_ = false;
}

void TtaskEditorForm::updateGroups()
{
    // With no navigation box, kind 0 is used; sectionFollows decides each group's visibility.
    const int kind = c_->navigation ? c_->navigation->currentData().toInt() : 0;
    for (auto [section, group] : c_->groups)
        group->setVisible(sectionFollows(section, kind));
}

void TtaskEditorForm::updateIdentity()
{
    setWindowTitle(q(editorCaption(*editor_)));
    c_->name->setText(fromGbk(editor_->name()));
    // A saved task's name is read-only. The title comes from editorCaption.
    c_->name->setReadOnly(!editor_->isNew());
}

// Replaces the category list and keeps the selected id. An empty list gets the default entry, and
// an id missing from the new list is added back with the id as caption.
void TtaskEditorForm::setCategories(std::vector<std::pair<std::string, std::string>> idAndCaptionGbk)
{
    const QString current = c_->category->currentData().toString();
    c_->category->clear();
    if (idAndCaptionGbk.empty())
        idAndCaptionGbk.emplace_back("0002", text::utf8ToGbk(" 所有任务 "));
    for (const auto& [id, caption] : idAndCaptionGbk)
        c_->category->addItem(fromGbk(caption), fromGbk(id));
    int at = c_->category->findData(current);
    if (at < 0) {
        c_->category->addItem(current, current);
        at = c_->category->count() - 1;
    }
    c_->category->setCurrentIndex(at);
}

// Writes back only the controls whose text changed since they were filled or last applied, so a
// value shown differently from how it is stored is not rewritten unless the user changed it. The
// name is applied only for a new task.
void TtaskEditorForm::apply()
{
    store::TaskDocument& doc = editor_->document();
    for (FieldControl& fc : c_->fields) {
        std::string now = controlText(fc);
        if (now == fc.shown)
            continue;
        applyShown(*fc.field, doc, now);
        fc.shown = std::move(now);
    }
    const std::string id = toGbk(c_->category->currentData().toString());
    if (id != c_->shownCategory) {
        editor_->setCategory(id);
        c_->shownCategory = id;
    }
    if (editor_->isNew())
        editor_->setName(toGbk(c_->name->text()));
}

// The lines and name that hasUnsavedChanges compares against.
void TtaskEditorForm::rememberSaved()
{
    savedLines_ = editor_->currentLines();
    savedName_ = editor_->name();
}

// Applies first, so edits not yet applied count as changes.
bool TtaskEditorForm::hasUnsavedChanges()
{
    apply();
    return editor_->currentLines() != savedLines_ || editor_->name() != savedName_;
}

// A failed save shows the editor's reason and keeps the window's state. On success the window
// shows the written document, records it as saved, shows the returned message, and emits the
// task's path.
bool TtaskEditorForm::save()
{
    apply();
    const Expected<std::string> saved = editor_->save(running_);
    if (!saved) {
        said_->warning(saved.reason());
        return false;
    }
    // The document was read back from what was written: show it as it is now.
    showDocument();
    rememberSaved();
    c_->status->showMessage(q(*saved));
    // Emitted after the saved state is recorded, so a listener sees the window without unsaved
    // changes.
    emit taskSaved(q(editor_->path()));
    return true;
}

// Closes at once when nothing is unsaved; otherwise closes only when the question is answered yes.
void TtaskEditorForm::closeEvent(QCloseEvent* event)
{
    if (hasUnsavedChanges() && !said_->question(kUnsavedQuestion)) {
        event->ignore();
        return;
    }
    event->accept();
}

// Each field's change signal starts the preview timers, unless the form is filling controls.
void TtaskEditorForm::watch(const FieldControl& fc)
{
    auto edited = [this] {
        if (!syncing_)
            rulesChanged();
    };
    switch (fc.field->control) {
    case Control::Check:
        connect(static_cast<QCheckBox*>(fc.widget), &QCheckBox::toggled, this, edited);
        break;
    case Control::Number:
        connect(static_cast<QSpinBox*>(fc.widget), &QSpinBox::valueChanged, this, edited);
        break;
    case Control::Choice:
        connect(static_cast<QComboBox*>(fc.widget), &QComboBox::currentIndexChanged, this, edited);
        break;
    case Control::Lines:
    case Control::Marker:
        connect(static_cast<QPlainTextEdit*>(fc.widget), &QPlainTextEdit::textChanged, this, edited);
        break;
    case Control::Line:
    case Control::File:
    case Control::Folder:
        connect(static_cast<QLineEdit*>(fc.widget), &QLineEdit::textChanged, this, edited);
        break;
    }
}

// Also called while build() creates fields, before preview_ exists.
void TtaskEditorForm::rulesChanged()
{
    if (preview_)
        preview_->rulesChanged();
}

// Inserts a rule after the current row, or at the end when there is none, with "Col" as its
// column. The new row is filled with syncing_ set, then its name cell opens for editing.
void TtaskEditorForm::addRule()
{
    auto& rows = editor_->rules().rows;
    const int at = c_->rules->currentRow() < 0 ? static_cast<int>(rows.size()) : c_->rules->currentRow() + 1;
    RuleRow row;
    row.column = "Col";
    rows.insert(rows.begin() + at, std::move(row));
    syncing_ = true;
    c_->rules->insertRow(at);
    showRuleRow(at);
    syncing_ = false;
    c_->rules->setCurrentCell(at, NameCol);
    c_->rules->setFocus();
    c_->rules->editItem(c_->rules->item(at, NameCol));
    rulesChanged();
}

// Removes the current rule from the rows and the grid. The boxes then show whichever row became
// current.
void TtaskEditorForm::deleteRule()
{
    auto& rows = editor_->rules().rows;
    const int r = c_->rules->currentRow();
    if (r < 0 || r >= static_cast<int>(rows.size()))
        return;
    rows.erase(rows.begin() + r);
    syncing_ = true;
    c_->rules->removeRow(r);
    syncing_ = false;
    showCurrentMarkers();
    rulesChanged();
}

// Callers move by ±1, so only rows r and 'to' are shown again. For example, r = 0 with by = -1
// gives to = -1, and nothing moves.
void TtaskEditorForm::moveCurrentRule(int by)
{
    auto& rows = editor_->rules().rows;
    const int r = c_->rules->currentRow(), to = r + by;
    if (r < 0 || to < 0 || to >= static_cast<int>(rows.size()))
        return;
    moveRule(rows, r, to);
    syncing_ = true;
    showRuleRow(r);
    showRuleRow(to);
    syncing_ = false;
    // The current cell follows the moved rule and keeps its column.
    c_->rules->setCurrentCell(to, c_->rules->currentColumn());
    rulesChanged();
}

// Sets the current rule's marker from the page selection, converted by markerFromBox as if typed
// into the box. It then refreshes the row and the boxes and reports the row number, counted from
// one.
void TtaskEditorForm::setMarkerFromSelection(bool begin)
{
    const int r = c_->rules->currentRow();
    auto& rows = editor_->rules().rows;
    if (r < 0 || r >= static_cast<int>(rows.size())) {
        said_->information(kNoRuleSelected);
        return;
    }
    // Checked after the row, so a missing row is reported first.
    const QString selected = preview_->selection();
    if (selected.isEmpty()) {
        said_->information(kNoSelection);
        return;
    }
    (begin ? rows[r].begin : rows[r].end) = markerFromBox(toGbk(selected));
    syncing_ = true;
    showRuleRow(r);
    syncing_ = false;
    showCurrentMarkers();
    c_->status->showMessage(q(begin ? "已设为第 %1 条规则的前标识符" : "已设为第 %1 条规则的后标识符").arg(r + 1));
    rulesChanged();
}

} // namespace tarvimo::editor
