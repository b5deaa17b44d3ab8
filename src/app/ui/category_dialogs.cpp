/*
 * Builds the category tree widget from the store's children lists and runs the two category
 * dialogs on it. fillCategoryTree makes every node off the tree through addChildren, marks only
 * "0002" and the nodes below it as drop targets, then adds the top level in one call. categoryIdOf
 * and findCategoryItem read back the ID kept under kCategoryIdRole. TnewClassForm fills its own
 * copy of the tree and, on "确定", calls the store's create or move with the current node as target.
 * TtreeUpdate edits one category's name and remark through update; both dialogs stay open and show
 * the message when the store refuses.
 */
#include "app/ui/category_dialogs.h"

#include "output/ui/form_parts.h"
#include "run/qt_text.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unordered_set>

namespace tarvimo::app::ui {

using output::ui::makeButton;
using output::ui::makeEdit;

namespace {

using Groups = std::unordered_map<std::string, std::vector<Category>>;

// Made outside the tree and added in one step: a node added to a shown tree costs a model
// update each, which is what made a large store slow to show.
void addChildren(const Groups& groups, std::unordered_set<std::string>& expanded,
                 const std::function<QIcon(std::string_view)>& icon, QList<QTreeWidgetItem*>& out, std::string_view id,
                 int depth, bool holdsTasks)
{
    // A hand-made cycle in the parent IDs must not recurse for ever.
    if (depth > 64 || !expanded.emplace(id).second)
        return;
    // An ID with no entry in the map is a leaf: its node is added with no children. Because
    // 'expanded' already holds the ID, a repeated ID gets its node again but never a second set of
    // children.
    const auto group = groups.find(std::string(id));
    if (group == groups.end())
        return;
    for (const auto& c : group->second) {
        auto* item = new QTreeWidgetItem;
        // Tasks are dropped only onto "0002" and the categories below it.
        const bool takesTasks = holdsTasks || c.id == kAllTasksId;
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled |
                       (takesTasks ? Qt::ItemIsDropEnabled : Qt::NoItemFlags));
        item->setText(0, fromGbk(c.name));
        // ID and remark are kept as the stored GBK bytes, so categoryIdOf hands the store the
        // exact ID it wrote; only the shown text and tooltip are decoded.
        item->setData(0, kCategoryIdRole, QByteArray::fromStdString(c.id));
        item->setData(0, kCategoryRemarkRole, QByteArray::fromStdString(c.remark));
        item->setToolTip(0, fromGbk(c.remark));
        if (icon)
            item->setIcon(0, icon(c.id));
        QList<QTreeWidgetItem*> children;
        // takesTasks is passed down, so once a branch reaches "0002" every node below it takes
        // drops, while the siblings of "0002" do not; the children are attached while the item is
        // still off the tree.
        addChildren(groups, expanded, icon, children, c.id, depth + 1, takesTasks);
        item->addChildren(children);
        out.push_back(item);
    }
}

// Only cancel is wired here, to reject; each dialog connects ok to its own confirm, so accept
// happens only after the store agrees.
QDialogButtonBox* okCancel(QDialog* dialog, QPushButton*& ok, QPushButton*& cancel)
{
    auto* box = new QDialogButtonBox(dialog);
    ok = makeButton(dialog, "BitBtn1", "确定");
    cancel = makeButton(dialog, "BitBtn2", "取消");
    ok->setDefault(true);
    box->addButton(ok, QDialogButtonBox::AcceptRole);
    box->addButton(cancel, QDialogButtonBox::RejectRole);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return box;
}

} // namespace

void fillCategoryTree(QTreeWidget& tree, const CategoryStore& store, const std::function<QIcon(std::string_view)>& icon)
{
    fillCategoryTree(tree, store.byParent(), icon);
}

void fillCategoryTree(QTreeWidget& tree, const std::unordered_map<std::string, std::vector<Category>>& byParent,
                      const std::function<QIcon(std::string_view)>& icon)
{
    tree.clear();
    // The invisible root is made to refuse drops, so a task dropped on empty space outside any
    // node is not accepted.
    tree.invisibleRootItem()->setFlags(tree.invisibleRootItem()->flags() & ~Qt::ItemIsDropEnabled);
    // A fresh set for each fill, so a refill places every ID's children again.
    std::unordered_set<std::string> expanded;
    QList<QTreeWidgetItem*> top;
    addChildren(byParent, expanded, icon, top, kRootParentId, 0, false);
    tree.addTopLevelItems(top);
    tree.expandAll();
}

std::string categoryIdOf(const QTreeWidgetItem* item)
{
    // Empty for a null item, so a dialog with no current node passes an empty ID to the store.
    return item ? item->data(0, kCategoryIdRole).toByteArray().toStdString() : std::string();
}

QTreeWidgetItem* findCategoryItem(const QTreeWidget& tree, std::string_view id)
{
    // Walks every node in the same depth-first order addChildren made them, so with a repeated ID
    // the first match is the node that carries the children. The const_cast is there because the
    // iterator takes a non-const tree.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(&tree)); *it; ++it)
        if (categoryIdOf(*it) == id)
            return *it;
    return nullptr;
}

void showCategoryResult(UserMessages& messages, const CategoryResult& result)
{
    if (!result)
        messages.warning(result.message);
}

TnewClassForm::TnewClassForm(CategoryStore& store, Mode mode, std::string selectedId, UserMessages& messages,
                             QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), store_(store), mode_(mode),
      movedId_(mode == Mode::Move ? selectedId : std::string()), messages_(messages)
{
    setObjectName("TnewClassForm");
    setWindowTitle(q(mode == Mode::Create ? "新建类别" : "转移到..."));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName("TreeView1");
    tree_->setHeaderHidden(true);
    name_ = makeEdit(this, "Edit1");
    remark_ = makeEdit(this, "Edit2");
    // In Move mode the edits only show the chosen node's name and remark, filled by nodeSelected.
    name_->setEnabled(mode == Mode::Create);
    remark_->setEnabled(mode == Mode::Create);

    auto* form = new QFormLayout;
    form->addRow(q("类别名称："), name_);
    form->addRow(q("类别注释："), remark_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addLayout(form);
    layout->addWidget(okCancel(this, ok_, cancel_));
    resize(360, 420);

    // The preselection is set before currentItemChanged is connected, so it does not fill the
    // edits in Move mode.
    fillCategoryTree(*tree_, store_);
    if (auto* item = findCategoryItem(*tree_, selectedId))
        tree_->setCurrentItem(item);
    connect(tree_, &QTreeWidget::currentItemChanged, this, &TnewClassForm::nodeSelected);
    connect(ok_, &QPushButton::clicked, this, &TnewClassForm::confirm);
}

void TnewClassForm::nodeSelected()
{
    if (mode_ != Mode::Move)
        return;
    // A node whose ID the store does not find leaves the edits as they were.
    if (const auto c = store_.find(categoryIdOf(tree_->currentItem()))) {
        name_->setText(fromGbk(c->name));
        remark_->setText(fromGbk(c->remark));
    }
}

void TnewClassForm::confirm()
{
    const std::string target = categoryIdOf(tree_->currentItem());
    // In Create the current node is the parent of the new category; in Move it is the new parent
    // of movedId_.
    CategoryResult r = mode_ == Mode::Create ? store_.create(target, toGbk(name_->text()), toGbk(remark_->text()))
                                             : store_.move(movedId_, target);
    if (!r) {
        showCategoryResult(messages_, r);
        return;
    }
    // Read through createdId() after a create.
    createdId_ = r.id;
    accept();
}

TtreeUpdate::TtreeUpdate(CategoryStore& store, std::string id, UserMessages& messages, QWidget* parent)
    : QDialog(parent), store_(store), id_(std::move(id)), messages_(messages)
{
    setObjectName("TtreeUpdate");
    setWindowTitle(q("类属性"));
    name_ = makeEdit(this, "Edit1");
    remark_ = makeEdit(this, "Edit2");
    note_ = new QLabel(q(kReservedNote), this);
    note_->setObjectName("Label3");
    note_->setStyleSheet(QStringLiteral("color: #a00000"));
    // An ID the store does not know leaves both edits empty.
    const auto c = store_.find(id_);
    if (c) {
        name_->setText(fromGbk(c->name));
        remark_->setText(fromGbk(c->remark));
    }
    // Where the store does not allow a name change, only the name edit is disabled and the note is
    // shown; the remark stays editable.
    const bool editable = store_.nameEditable(id_);
    name_->setEnabled(editable);
    note_->setVisible(!editable);

    // Cancel is not kept as a member: okCancel wires it to reject.
    QPushButton* cancel = nullptr;
    auto* form = new QFormLayout;
    form->addRow(q("名称："), name_);
    form->addRow(q("注释："), remark_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note_);
    layout->addWidget(okCancel(this, ok_, cancel));
    resize(360, 160);
    connect(ok_, &QPushButton::clicked, this, &TtreeUpdate::confirm);
}

void TtreeUpdate::confirm()
{
    // The name goes back even when its edit was disabled, so the store gets the unchanged name
    // with the new remark.
    const CategoryResult r = store_.update(id_, toGbk(name_->text()), toGbk(remark_->text()));
    if (!r) {
        showCategoryResult(messages_, r);
        return;
    }
    accept();
}

} // namespace tarvimo::app::ui
