/*
 * Edits a column mapping for one database table: a three-column grid shows the model's rows, a
 * check list picks the columns whose existing values make a row be skipped, and an edit holds the
 * table name. The model's first row supplies the grid headers, so grid row r is model row r + 1
 * throughout. When the model says the table is given, the field column is read-only and a combo
 * box laid over the current field cell chooses from the model's drop-down list; otherwise the
 * field cell is typed into. Every change goes into form_ first, and showRows and showChecks then
 * copy it back under signal blockers, so the copying never feeds itself back.
 */
#include "output/ui/db_interface_dialog.h"

#include "output/ui/form_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <functional>

namespace tarvimo::output::ui {

namespace {

// The typed field cell: every change of its text reaches the model at once, so the mark
// column follows the typing and "确定" sees the text without the edit being committed.
class TypedFieldDelegate : public QStyledItemDelegate {
public:
    // 'typed' is called with the grid row and the whole text after each user edit; every editor
    // this delegate makes shares it.
    TypedFieldDelegate(QObject* parent, std::function<void(int row, const QString& text)> typed)
        : QStyledItemDelegate(parent), typed_(std::move(typed))
    {
    }
    // The row is captured when the editor is made, so the callback reports the row the editing
    // began in. textEdited fires only for user edits and not for text set by the view, and the
    // editor as context ends the connection with the editor.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        const int row = index.row();
        QObject::connect(editor, &QLineEdit::textEdited, editor,
                         [this, row](const QString& text) { typed_(row, text); });
        return editor;
    }

private:
    std::function<void(int, const QString&)> typed_;
};

} // namespace

// The base class is built first, so messages() is ready for the model, which works on 'target' by
// reference.
DbInterfaceDialog::DbInterfaceDialog(std::string table, std::vector<std::string> fields, ColumnMapping& target,
                                     const run::ResultGrid* grid, QWidget* parent, Services services)
    : OutputDialog(parent, services), form_(std::move(table), std::move(fields), target, messages(), grid)
{
    setObjectName("TDBinterfaceForm");
    setWindowTitle(q("数据列接口设置"));

    grid_ = new QTableWidget(this);
    grid_->setObjectName("StringGrid1");
    grid_->setColumnCount(3);
    grid_->verticalHeader()->hide();
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid_->horizontalHeader()->setStretchLastSection(true);
    grid_->setColumnWidth(TDBinterfaceForm::kCaption, 170);
    grid_->setColumnWidth(TDBinterfaceForm::kMark, 50);
    // With a given table the field is chosen from the drop-down and never typed, so no trigger
    // opens an editor.
    if (form_.tableGiven()) {
        grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    } else {
        grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                               QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
        // Only the field column gets the typing delegate; the model is told the model row, grid
        // row + 1, and the text converted to GBK.
        grid_->setItemDelegateForColumn(
            TDBinterfaceForm::kField, new TypedFieldDelegate(grid_, [this](int row, const QString& text) {
                form_.typeField(row + 1, toGbk(text));
                showChecks();
                // The cell keeps its editor; only the mark follows.
                if (QTableWidgetItem* mark = grid_->item(row, TDBinterfaceForm::kMark)) {
                    // The blocker keeps this setText from raising itemChanged, whose handler would
                    // call typeField again and rewrite the rows under the open editor.
                    const QSignalBlocker block(grid_);
                    mark->setText(fromGbk(form_.rows[static_cast<std::size_t>(row) + 1][TDBinterfaceForm::kMark]));
                }
            }));
    }

    // Parented to the viewport so that visualRect, which is in viewport coordinates, places it
    // straight over a cell; its entries follow the model's order, so a combo index is a drop-down
    // index.
    dropDown_ = new QComboBox(grid_->viewport());
    dropDown_->setObjectName("ComboBox1");
    for (const std::string& entry : form_.dropDown)
        dropDown_->addItem(fromGbk(entry));
    dropDown_->hide();

    checks_ = new QListWidget(this);
    checks_->setObjectName("CheckListBox1");
    auto* note = new QLabel(q("当选中列的值，在数据库中已经存在时，将被忽略，不再导入。"), this);
    note->setWordWrap(true);
    table_ = makeEdit(this, "Edit1");
    table_->setText(fromGbk(form_.tableBox));
    if (form_.tableGiven()) {
        table_->setReadOnly(true);
        table_->setEnabled(false);
    }

    auto* ok = makeButton(this, "BitBtn1", "确定");
    auto* saveTemplate = makeButton(this, "Button1", "保存模板");
    auto* loadTemplate = makeButton(this, "Button2", "导入模板");
    auto* close = makeButton(this, "BitBtn2", "关闭");

    auto* right = new QVBoxLayout;
    right->addWidget(captionFor(checks_, "设置不可重复数据列："));
    right->addWidget(checks_, 1);
    right->addWidget(note);
    auto* middle = new QHBoxLayout;
    middle->addWidget(grid_, 3);
    middle->addLayout(right, 2);
    auto* tableRow = new QHBoxLayout;
    tableRow->addWidget(captionFor(table_, "当前表名称："));
    tableRow->addWidget(table_, 1);
    tableRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(saveTemplate);
    buttons->addWidget(loadTemplate);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(middle, 1);
    layout->addLayout(tableRow);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    resize(680, 440);

    showRows();
    showChecks();

    // currentCellChanged reports row -1 when no cell is current, and cellClicked covers a click on
    // the cell that is already current, which changes nothing.
    auto cellEntered = [this](int row, int column) {
        if (form_.tableGiven() && column == TDBinterfaceForm::kField && row >= 0)
            placeDropDown(row);
        else
            dropDown_->hide();
    };
    connect(grid_, &QTableWidget::currentCellChanged, this,
            [cellEntered](int row, int column, int, int) { cellEntered(row, column); });
    connect(grid_, &QTableWidget::cellClicked, this, cellEntered);
    // A drop-down left over a cell that moved would choose for the wrong row.
    for (QScrollBar* bar : {grid_->verticalScrollBar(), grid_->horizontalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, dropDown_, &QWidget::hide);
    connect(grid_->horizontalHeader(), &QHeaderView::sectionResized, dropDown_, &QWidget::hide);
    // activated comes only from a user choice; the entry goes to the model for the row the
    // drop-down was last placed on, and showRows then shows the new field and mark.
    connect(dropDown_, &QComboBox::activated, this, [this](int entry) {
        form_.choose(dropDownRow_ + 1, entry);
        dropDown_->hide();
        showRows();
        grid_->setFocus();
    });
    // Reached when a typed field edit is committed: the model gets the final text, and showRows
    // rewrites the row under a signal blocker, so it does not come back here.
    connect(grid_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() == TDBinterfaceForm::kField && !form_.tableGiven()) {
            form_.typeField(item->row() + 1, toGbk(item->text()));
            showRows();
            showChecks();
        }
    });
    // A list row is an index into form_.checked; the bounds check drops changes for items the
    // model has no entry for.
    connect(checks_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int i = checks_->row(item);
        if (i >= 0 && i < static_cast<int>(form_.checked.size()))
            form_.checked[static_cast<std::size_t>(i)] = item->checkState() == Qt::Checked;
    });
    connect(table_, &QLineEdit::textEdited, this, [this](const QString& text) { form_.tableBox = toGbk(text); });
    connect(ok, &QPushButton::clicked, this, [this] {
        if (form_.confirm())
            accept();
    });
    // Tracing the name: a table box of " orders " trims to "orders" and suggests orders.tpl; an
    // empty box suggests nothing, so the chooser opens on a folder alone.
    connect(saveTemplate, &QPushButton::clicked, this, [this] {
        // Named after its table; the folder is the one last used.
        const QString table = fromGbk(form_.tableBox).trimmed();
        const QString suggested = table.isEmpty() ? QString() : table + QStringLiteral(".tpl");
        if (const auto path = desktop().saveFileName(this, q("接口模板 (*.tpl)"), suggested)) {
            form_.saveTemplate(path->toStdString());
            showRows();
            showChecks();
        }
    });
    connect(loadTemplate, &QPushButton::clicked, this, [this] {
        if (const auto path = desktop().openFileName(this, q("接口模板 (*.tpl)"))) {
            form_.loadTemplate(path->toStdString());
            showRows();
            showChecks();
        }
    });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// detachChildren comes first: form_ goes with the members, before QObject's destructor deletes the
// child widgets, whose last signals must not reach it.
DbInterfaceDialog::~DbInterfaceDialog() { detachChildren(); }

// Items are made once, the field editable only when the table is not given and the mark centred;
// after that only text that differs is set, so unchanged cells are left alone. A change of row
// count hides the drop-down, since its row may be gone. An empty model leaves the grid as it is.
void DbInterfaceDialog::showRows()
{
    const QSignalBlocker block(grid_);
    const auto& rows = form_.rows;
    if (rows.empty())
        return;
    QStringList titles;
    for (const std::string& title : rows.front())
        titles << fromGbk(title);
    grid_->setHorizontalHeaderLabels(titles);
    const int count = static_cast<int>(rows.size()) - 1;
    if (grid_->rowCount() != count) {
        dropDown_->hide();
        grid_->setRowCount(count);
    }
    for (int r = 0; r < count; ++r) {
        for (int c = 0; c < 3; ++c) {
            const QString text = fromGbk(rows[static_cast<std::size_t>(r) + 1][static_cast<std::size_t>(c)]);
            QTableWidgetItem* item = grid_->item(r, c);
            if (!item) {
                item = new QTableWidgetItem;
                Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
                if (c == TDBinterfaceForm::kField && !form_.tableGiven())
                    flags |= Qt::ItemIsEditable;
                item->setFlags(flags);
                if (c == TDBinterfaceForm::kMark)
                    item->setTextAlignment(Qt::AlignCenter);
                grid_->setItem(r, c, item);
            }
            if (item->text() != text)
                item->setText(text);
        }
    }
}

// The list is rebuilt only when its texts differ from form_.checkList in order or number, so an
// unchanged list keeps its scroll and selection; each item's check state is then set from
// form_.checked by position, with signals blocked so nothing writes back.
void DbInterfaceDialog::showChecks()
{
    const QSignalBlocker block(checks_);
    bool same = checks_->count() == static_cast<int>(form_.checkList.size());
    for (int i = 0; same && i < checks_->count(); ++i)
        same = checks_->item(i)->text() == fromGbk(form_.checkList[static_cast<std::size_t>(i)]);
    if (!same) {
        checks_->clear();
        for (const std::string& field : form_.checkList) {
            auto* item = new QListWidgetItem(fromGbk(field), checks_);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        }
    }
    for (int i = 0; i < checks_->count(); ++i)
        checks_->item(i)->setCheckState(form_.checked[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);
}

// The current entry is the last drop-down entry equal to the row's field, else entry 0; for
// entries ["id", "name", "code"] and field "name", entry is 1. Signals are blocked while the index
// is set, so placing it reports no change.
void DbInterfaceDialog::placeDropDown(int tableRow)
{
    dropDownRow_ = tableRow;
    const std::string& field = form_.rows[static_cast<std::size_t>(tableRow) + 1][TDBinterfaceForm::kField];
    int entry = 0;
    for (std::size_t i = 0; i < form_.dropDown.size(); ++i)
        if (form_.dropDown[i] == field)
            entry = static_cast<int>(i);
    {
        const QSignalBlocker block(dropDown_);
        dropDown_->setCurrentIndex(entry);
    }
    dropDown_->setGeometry(grid_->visualRect(grid_->model()->index(tableRow, TDBinterfaceForm::kField)));
    dropDown_->show();
    dropDown_->raise();
    dropDown_->setFocus();
}

} // namespace tarvimo::output::ui
