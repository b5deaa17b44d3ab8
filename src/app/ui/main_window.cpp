/*
 * Main window of the task collector. The constructor runs buildActions, buildWidgets, buildMenus
 * and buildToolBar in that order, and each step looks up actions by caption through action(). It
 * then loads the categories, fills the tree, reads the window settings and starts watching the
 * task folder. The category tree sets what the task list shows: task files from the library, or
 * one row per open tab in the running view. Each tab owns a run frame, its view and an automatic
 * save. The list selection and the current tab follow each other under the syncing_ guard, and
 * setToolbarState turns a code string into enabled commands.
 */
#include "app/ui/main_window.h"

#include "app/task_library.h"
#include "app/ui/about_dialog.h"
#include "app/ui/category_dialogs.h"
#include "app/ui/options_dialog.h"
#include "base/files.h"
#include "base/home.h"
#include "base/messages.h"
#include "base/text.h"
#include "directory/task_creator.h"
#include "directory/ui/search_dialog.h"
#include "editor/ui/task_editor_window.h"
#include "output/auto_save.h"
#include "output/export_form.h"
#include "output/rows_file.h"
#include "output/grid_export.h"
#include "output/ui/data_query_dialog.h"
#include "output/ui/db_dialogs.h"
#include "output/ui/desktop.h"
#include "output/ui/export_dialog.h"
#include "run/frame_task_data.h"
#include "run/qt_text.h"
#include "run/ui/frame_view.h"
#include "run/ui/message_boxes.h"
#include "store/encrypt_inifile.h"
#include "store/run_journal.h"
#include "store/settings.h"
#include "store/task_paths.h"
#include "store/task_schema.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDataStream>
#include <QDrag>
#include <QDragMoveEvent>
#include <QPainter>
#include <QMimeData>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHelpEvent>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QGuiApplication>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unordered_map>

namespace tarvimo::app::ui {

namespace {

// The images of the task list and the tree, by the numbers the rules name them with.
QIcon makeImage(int index)
{
    // Maps an image number to a standard icon of the current application style. It is only reached
    // through image(), which makes each icon once and caches it.
    QStyle* s = QApplication::style();
    switch (index) {
    case 0:
        return s->standardIcon(QStyle::SP_ComputerIcon);
    case 1:
        return s->standardIcon(QStyle::SP_DirHomeIcon);
    case 2:
        return s->standardIcon(QStyle::SP_DirIcon);
    case 4:
        return s->standardIcon(QStyle::SP_FileIcon);
    case 6:
        return s->standardIcon(QStyle::SP_MediaStop);
    case 7:
        return s->standardIcon(QStyle::SP_MediaPause);
    case 8:
        return s->standardIcon(QStyle::SP_MediaPlay);
    case 12:
        return s->standardIcon(QStyle::SP_BrowserReload);
    // Every other number, 3 among them (the number treeImage gives an ordinary category), gets the
    // closed folder.
    default:
        return s->standardIcon(QStyle::SP_DirClosedIcon);
    }
}

// Root node is 0, " 所有任务 " is 1, the running and removed branches share 2, and every other
// category is 3, which makeImage draws as a closed folder.
int treeImage(std::string_view id)
{
    if (id == kRootId)
        return 0;
    if (id == kAllTasksId)
        return 1;
    if (id == kRunningId || id == kRemovedId)
        return 2;
    return 3;
}

// Task names are GBK byte strings. Rows keep them as raw bytes in Qt::UserRole, so rowOf compares
// bytes exactly and never goes through a text conversion.
QByteArray bytes(const std::string& s) { return QByteArray::fromStdString(s); }

// The desktop's text editor and calculator, when one is installed.
QString firstProgram(std::initializer_list<const char*> names)
{
    // The names are tried in order, so the first one found on the search path wins. An empty
    // result makes buildMenus leave the menu item out.
    for (const char* n : names)
        if (QString p = QStandardPaths::findExecutable(QString::fromLatin1(n)); !p.isEmpty())
            return p;
    return {};
}

// Column indices of the task list. kColumns is their count, used for the table width and for the
// loops that fill every cell.
enum Column { kName, kClass, kType, kCount, kProgress, kElapsed, kRemark, kColumns };

// Tasks dragged from the list: their names (GBK), nothing of the cells, so no other view
// or program takes them for rows.
constexpr QLatin1String kTaskNamesMime("application/x-tarvimo-task-names");

// Reads back what TaskList::mimeData writes: a QDataStream holding a QList<QByteArray>. A null
// mime object or a missing format gives empty bytes, the stream reads nothing and the result is an
// empty vector.
std::vector<std::string> taskNames(const QMimeData* data)
{
    std::vector<std::string> out;
    QByteArray bytes = data ? data->data(kTaskNamesMime) : QByteArray();
    QDataStream in(&bytes, QIODevice::ReadOnly);
    QList<QByteArray> names;
    in >> names;
    for (const auto& n : names)
        out.push_back(n.toStdString());
    return out;
}

// The task list: its rows are dragged as task names, and only copied, so a drop never
// takes a row out of the list.
class TaskList : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

protected:
    // The list offers only its own format, so drops elsewhere see nothing but task names.
    QStringList mimeTypes() const override { return {kTaskNamesMime}; }
    // Copy is the only action, so the drag never removes the row from the list.
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    // Only cells of the name column add to the payload, and they add the GBK bytes kept in
    // UserRole, not the converted display text. The QMimeData is returned to the caller, which
    // hands it to the QDrag.
    QMimeData* mimeData(const QList<QTableWidgetItem*>& items) const override
    {
        QList<QByteArray> names;
        for (const QTableWidgetItem* item : items)
            if (item->column() == kName)
                names.push_back(item->data(Qt::UserRole).toByteArray());
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << names;
        auto* data = new QMimeData;
        data->setData(kTaskNamesMime, bytes);
        return data;
    }
    // Replaces the default drag so the picture can be built by hand. The allowed actions passed in
    // are ignored and the drag is always a copy.
    void startDrag(Qt::DropActions) override
    {
        QList<QTableWidgetItem*> items;
        QStringList names;
        // Rows are taken by their name column. The list allows a single selection, but the loop
        // handles any number of rows.
        for (const QModelIndex& row : selectionModel()->selectedRows(kName))
            if (QTableWidgetItem* item = this->item(row.row(), kName)) {
                items << item;
                names << item->text();
            }
        if (items.isEmpty())
            return;
        // The names alone, below and right of the pointer: a picture of the whole row
        // would hide the category it is dropped on.
        const QString text = names.join(QStringLiteral(", "));
        const QFontMetrics metrics(font());
        // Width is the text plus 28 px: a 2 px margin, a 16 px icon, a 4 px gap up to the text at
        // 22, and some room after it. A 100 px name gives 128 px. Height is the font height, at
        // least 16, plus 4, e.g. 14 → 20.
        const QSize size(metrics.horizontalAdvance(text) + 28, std::max(metrics.height(), 16) + 4);
        // The pixmap is made at device pixels and tagged with the ratio, so it stays sharp on
        // high-density screens while keeping the logical size.
        QPixmap picture(size * devicePixelRatioF());
        picture.setDevicePixelRatio(devicePixelRatioF());
        // Alpha 220 of 255 leaves the white slightly see-through, so the nodes below it still show
        // faintly.
        picture.fill(QColor(255, 255, 255, 220));
        QPainter painter(&picture);
        // Centres the 16 px icon vertically: with a 20 px picture the top is (20 − 16) / 2 = 2.
        items.front()->icon().paint(&painter, QRect(2, (size.height() - 16) / 2, 16, 16));
        painter.drawText(QRect(22, 0, size.width() - 22, size.height()), Qt::AlignVCenter, text);
        painter.end();
        auto* drag = new QDrag(this);
        drag->setMimeData(mimeData(items));
        drag->setPixmap(picture);
        // A negative hot spot puts the picture 14 px right of and 18 px below the pointer, clear
        // of the node under it.
        drag->setHotSpot(QPoint(-14, -18));
        // exec runs its own event loop until the drop or a cancel; the QDrag is parented to the
        // list, which frees it.
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    }
};

// The category tree takes tasks dropped onto the nodes whose items allow drops (the
// " 所有任务 " branch); it never takes items of its own.
class CategoryTree : public QTreeWidget {
public:
    // Called with the dropped names and the node they landed on. The window turns the node into a
    // category id, and dropTasks decides whether that category takes tasks.
    std::function<void(const std::vector<std::string>& names, QTreeWidgetItem* target)> dropped;
    // Dragged tasks are over a node (null: no node); 'takes' says whether it takes them.
    std::function<void(QTreeWidgetItem* node, bool takes)> hovered;

protected:
    QStringList mimeTypes() const override { return {kTaskNamesMime}; }
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
    // The base handler decides acceptance from the node's drop flags. Its verdict is then passed
    // on so the status bar can say the node refuses.
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        QTreeWidget::dragMoveEvent(event);
        if (hovered)
            hovered(itemAt(event->position().toPoint()), event->isAccepted());
    }
    void dragLeaveEvent(QDragLeaveEvent* event) override
    {
        // "No node, takes" is the signal that clears any refusal message the hover left.
        QTreeWidget::dragLeaveEvent(event);
        if (hovered)
            hovered(nullptr, true);
    }
    // A drop outside any node has no parent and is refused. Otherwise the names go to dropped and
    // true is returned whatever dropTasks makes of them. As a copy, the drop changes nothing in
    // the list.
    bool dropMimeData(QTreeWidgetItem* parent, int, const QMimeData* data, Qt::DropAction) override
    {
        if (!parent || !dropped)
            return false;
        dropped(taskNames(data), parent);
        return true;
    }
};

// Equal after lexical normalisation, or the same file on disk. The error_code overload of
// equivalent makes a missing file count as false instead of throwing.
bool samePath(const std::string& a, const std::string& b)
{
    std::error_code ec;
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal() ||
           std::filesystem::equivalent(a, b, ec);
}

} // namespace

// The first request for a number fills its entry in images_. Later calls return the same icon, so
// every row and node shares one set of pixmaps.
const QIcon& TmainForm::image(int index)
{
    // Made once and shared by every row and node: an icon made per row holds pixmaps of
    // its own, tens of KB each.
    auto& icon = images_[index];
    if (icon.isNull())
        icon = makeImage(index);
    return icon;
}

// A tool tip stays up for the time the settings give (hinthindPause), not Qt's default.
class ToolTipTime : public QObject {
public:
    explicit ToolTipTime(QObject* parent) : QObject(parent) {}
    // Overwritten in the constructor with the value from the settings, and again by the options
    // dialog.
    int displayMs = 20000;

protected:
    // Installed on the whole application, so it sees tool-tip events of every widget. Widgets
    // without tip text fall through to normal handling. A ToolTip event is a QHelpEvent, which
    // carries the global position, and returning true suppresses Qt's own tip.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* w = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::ToolTip || !w || w->toolTip().isEmpty())
            return false;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), w->toolTip(), w, {}, displayMs);
        return true;
    }
};

// One task tab: its page, the run frame and the frame's view and automatic save.
struct TmainForm::Tab {
    // The view goes before the frame it shows; the frame stops and joins its workers.
    ~Tab() { delete page.data(); }
    std::string caption;     // GBK
    std::string resultsFile; // a rows file shown for viewing (UTF-8); empty for a task's run
    // QPointer turns null if Qt deletes the page first. The destructor deletes it while the frame
    // still exists, so the view, a child of the page, never outlives its frame.
    QPointer<QWidget> page;
    // Owned by the page as its child; this raw pointer is only for access.
    run::ui::FrameView* view = nullptr;
    std::unique_ptr<run::TFrameTaskData> frame;
    // Declared after the frame, so it is destroyed before the frame it was built on.
    std::unique_ptr<output::AutoSave> autoSave;
};

// The category store reads DefaultCDB.cdb in the home folder. The build order matters: widgets use
// actions made in buildActions, the tool bar uses newBlankEntry_, and readWindowSettings needs
// both the view-menu actions and the tool bar.
TmainForm::TmainForm(engine::Environment env, Options options, Hooks hooks, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)), options_(std::move(options)), hooks_(std::move(hooks)),
      categories_((std::filesystem::path(env_.home) / "DefaultCDB.cdb").string(), options_.programName)
{
    setObjectName("TmainForm");
    // Messages go through the hook when one is given; otherwise the window makes and owns its own
    // message boxes.
    if (hooks_.messages) {
        messages_ = hooks_.messages;
    } else {
        boxes_ = std::make_unique<run::ui::MessageBoxes>(this);
        messages_ = boxes_.get();
    }
    buildActions();
    buildWidgets();
    buildMenus();
    buildToolBar();

    // Categories must be loaded before rebuildTree, which groups them by parent and selects " 所有任务
    // ".
    categories_.load();
    rebuildTree(std::string(kAllTasksId));
    pages_->setCurrentIndex(0);
    readWindowSettings();
    // Without a getenv hook the process environment is read through std::getenv.
    if (options_.copySystemProxy) {
        const Expected<void> copied =
            copySystemProxy(env_.settingsPath, systemProxy(options_.getenv ? options_.getenv : [](const char* n) {
                                return static_cast<const char*>(std::getenv(n));
                            }));
        // Not worth a message box at start: the user can still set a proxy in the options.
        if (!copied)
            logLine("the system proxy was not copied into the settings: " + copied.reason());
    }
    // The start page appears in the browser on tab 0, which is never a task tab.
    loadStartPage();

    setWindowTitle(q(kProductTitle));
    // Status panel 1 holds a fixed label and panel 2 the time the window was made; panel 0 is for
    // running messages.
    status_[1]->setText(q("登录时间"));
    status_[2]->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    // Where no window manager maximises, the window still fills the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(screen->availableGeometry());
    setWindowState(windowState() | Qt::WindowMaximized);

    // Built after readWindowSettings, which has set toolTipMs_ from the settings.
    toolTips_ = new ToolTipTime(this);
    toolTips_->displayMs = toolTipMs_;
    qApp->installEventFilter(toolTips_);

    // Only set up here. timer1Tick runs once a command starts, pauses or stops a task or opens a
    // results file.
    timer1_.setInterval(1000);
    connect(&timer1_, &QTimer::timeout, this, &TmainForm::timer1Tick);
    // Watching begins last, once the tree and list exist for libraryChanged to refresh.
    watchLibrary();
}

// Removing tabs changes the current page. With pages_ and every frame disconnected first,
// tabChanged and the runEnded handlers cannot run on a window that is half destroyed.
TmainForm::~TmainForm()
{
    // The tabs go while the window's own handlers can no longer hear them go.
    pages_->disconnect(this);
    for (const auto& t : tabs_)
        t->frame->disconnect(this);
    tabs_.clear();
}

// ---- Building -------------------------------------------------------------------------

void TmainForm::buildActions()
{
    // SP_CustomBase stands for "no icon". slot can be a member pointer or a lambda. Every action
    // goes into actions_ in creation order, which action() searches front to back.
    auto add = [this](const char* caption, auto slot, QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
        auto* a = new QAction(q(caption), this);
        if (icon != QStyle::SP_CustomBase)
            a->setIcon(style()->standardIcon(icon));
        connect(a, &QAction::triggered, this, slot);
        actions_.push_back(a);
        return a;
    };
    auto exportText = [this] { exportActive(output::kTextFile); };
    auto exportBook = [this] { exportActive(output::kWorkbook); };
    auto exportDb = [this] { exportActive(output::kDatabase); };
    auto wizard = [this] { openSearchWizard(false); };
    auto about = [this] { showAboutBox(this); };
    auto quit = [this] { close(); };

    // Tool bar.
    add(" 新建 ", wizard, QStyle::SP_FileDialogNewFolder);
    add(" 删除 ", &TmainForm::deleteTask, QStyle::SP_TrashIcon);
    add(" 运行 ", &TmainForm::runTask, QStyle::SP_MediaPlay);
    add(" 暂停 ", &TmainForm::pauseTask, QStyle::SP_MediaPause);
    add(" 停止 ", &TmainForm::stopTask, QStyle::SP_MediaStop);
    add(" 文本 ", exportText, QStyle::SP_FileIcon);
    add(" Excel ", exportBook, QStyle::SP_FileDialogDetailedView);
    add(" 数据库 ", exportDb, QStyle::SP_DriveHDIcon);
    add(" 关于 ", about, QStyle::SP_MessageBoxInformation);
    add(" 退出 ", quit, QStyle::SP_DialogCloseButton);
    // The drop-down of " 新建 ".
    add("搜索企业名录", wizard);
    add("搜索纯手机号", [this] { openSearchWizard(true); });
    // Menus.
    add("新建任务...", wizard);
    add(
        "打开结果文件...", [this] { openResultsFile(); }, QStyle::SP_DialogOpenButton);
    add("数据输出到文本", exportText);
    add("数据输出到Excel", exportBook);
    add("数据输出到Access", &TmainForm::exportToAccess);
    add("退出", quit);
    add("新建任务", wizard);
    add("删除任务", &TmainForm::deleteTask);
    add("运行任务", &TmainForm::runTask);
    add("暂停任务", &TmainForm::pauseTask);
    add("停止任务", &TmainForm::stopTask);
    add("关闭当前任务区", &TmainForm::closeActiveTab);
    add("配置连接", [this] {
        if (hooks_.dbSetDialog)
            hooks_.dbSetDialog();
        else
            output::ui::execDbSetDialog(this, env_.settingsPath);
    });
    add("导入数据库", exportDb);
    add("数据查询", [this] {
        if (hooks_.dataQueryDialog)
            hooks_.dataQueryDialog();
        else
            output::ui::execDataQueryDialog(this, env_.settingsPath);
    });
    add("选项", &TmainForm::openOptions);
    add("用户手册", &TmainForm::openManual);
    add("关于...", about);
    // Pop-ups.
    add("运行", &TmainForm::runTask);
    add("暂停", &TmainForm::pauseTask);
    add("停止", &TmainForm::stopTask);
    add("删除", &TmainForm::deleteTask);
    add("关闭(&E)", &TmainForm::closeActiveTab);
    add("编辑任务", &TmainForm::editTask);
    // The task menu's editor items, and the drop-down's third entry (after the menu's
    // "新建任务", which stays the wizard for a look-up by caption).
    add("新建空白任务...", &TmainForm::newBlankTask, QStyle::SP_FileIcon);
    add("编辑任务...", &TmainForm::editTask);
    // "新建任务" was already added for the wizard, so action("新建任务") finds that one. This second
    // action is kept by pointer for the drop-down.
    newBlankEntry_ = add("新建任务", &TmainForm::newBlankTask);
    // The tree's pop-up; its "删除" is found through treePopup(), action() finds the task list's.
    treeActions_ = {add("新建", &TmainForm::newCategory), add("删除", &TmainForm::deleteCategory),
                    add("转移到", &TmainForm::moveCategory), add("属性", &TmainForm::categoryProperties)};

    // The main commands' keys, shown beside them in the menus; the tool bar's buttons name
    // them in their tips.
    const std::pair<const char*, QList<QKeySequence>> keys[] = {
        {"新建任务...", {QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {"打开结果文件...", {QKeySequence(Qt::CTRL | Qt::Key_O)}},
        {"数据输出到文本", {QKeySequence(Qt::CTRL | Qt::Key_E)}},
        {"数据输出到Excel", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)}},
        {"数据输出到Access", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A)}},
        {"导入数据库", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D)}},
        {"退出", {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
        {"运行任务", {QKeySequence(Qt::Key_F5)}},
        {"暂停任务", {QKeySequence(Qt::Key_F6)}},
        {"停止任务", {QKeySequence(Qt::SHIFT | Qt::Key_F5), QKeySequence(Qt::Key_F7)}},
        {"删除任务", {QKeySequence(QKeySequence::Delete)}},
        {"关闭当前任务区", {QKeySequence(Qt::CTRL | Qt::Key_W)}},
        {"新建空白任务...", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)}},
        {"编辑任务...", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}},
        {"用户手册", {QKeySequence(Qt::Key_F1)}},
    };
    // Every caption here must name an added action. Where captions repeat, the first match gets
    // the keys.
    for (const auto& [caption, sequences] : keys)
        action(q(caption))->setShortcuts(sequences);
    const std::pair<const char*, const char*> buttons[] = {
        {" 新建 ", "新建任务..."},      {" 删除 ", "删除任务"},     {" 运行 ", "运行任务"},
        {" 暂停 ", "暂停任务"},         {" 停止 ", "停止任务"},     {" 文本 ", "数据输出到文本"},
        {" Excel ", "数据输出到Excel"}, {" 数据库 ", "导入数据库"}, {" 退出 ", "退出"},
    };
    // Builds tips such as " 运行 " → "运行 (F5)". For a command with two sequences only the first is
    // shown, e.g. "停止 (Shift+F5)".
    for (const auto& [button, item] : buttons)
        action(q(button))->setToolTip(q(button).trimmed() + QStringLiteral(" (") +
                                      action(q(item))->shortcut().toString(QKeySequence::NativeText) +
                                      QStringLiteral(")"));
    // Delete removes what has the focus: a task in the list, a category in the tree.
    action(q("删除任务"))->setShortcutContext(Qt::WidgetShortcut);
    treeActions_[1]->setShortcut(QKeySequence::Delete);
    treeActions_[1]->setShortcutContext(Qt::WidgetShortcut);
}

// Linear search on display text that returns the first match, or null when no action has that
// caption.
QAction* TmainForm::action(const QString& caption) const
{
    for (QAction* a : actions_)
        if (a->text() == caption)
            return a;
    return nullptr;
}

// Builds the tree, the task list and the tab pages, lays them out in splitters, makes the status
// panels and connects the selection signals.
void TmainForm::buildWidgets()
{
    auto* tree = new CategoryTree;
    tree_ = tree;
    tree_->setObjectName("TreeClass");
    // Tasks dragged from the list drop onto a category; the tree's own nodes do not move.
    tree_->setDragDropMode(QAbstractItemView::DropOnly);
    tree_->setDragDropOverwriteMode(true);
    tree_->setDropIndicatorShown(true);
    // The node becomes a category id here; whether that category can hold tasks is checked in
    // dropTasks.
    tree->dropped = [this](const std::vector<std::string>& names, QTreeWidgetItem* target) {
        dropTasks(names, categoryIdOf(target));
    };
    // A refusal is shown only while over a node that refuses. It is cleared only if the panel
    // still shows that exact text, so other status messages survive a hover.
    tree->hovered = [this](QTreeWidgetItem* node, bool takes) {
        if (node && !takes)
            status_[0]->setText(q(kDropRefused));
        else if (status_[0]->text() == q(kDropRefused))
            status_[0]->clear();
    };
    tree_->setHeaderHidden(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setMinimumWidth(180);

    // Starts with no rows; listLibrary and listRunning size it.
    list_ = new TaskList(0, kColumns);
    list_->setObjectName("ListViewtask");
    list_->setHorizontalHeaderLabels(
        {q("任务名称"), q("所属类别"), q("类型"), q("采集数量"), q("进度估算"), q("用时"), q("注释")});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The list only gives tasks away; it never takes drops.
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->setDefaultDropAction(Qt::CopyAction);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(22);
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setColumnWidth(kName, 200);
    list_->setColumnWidth(kClass, 110);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab goes on to the next part of the window; the arrows move within the list.
    list_->setTabKeyNavigation(false);
    // Widget-context shortcuts fire only for actions added to the widget, so without these two
    // lines Delete would do nothing.
    list_->addAction(action(q("删除任务")));
    tree_->addAction(treeActions_[1]);

    pages_ = new QTabWidget;
    pages_->setObjectName("PageControlTaskData");
    browser_ = new QTextBrowser;
    browser_->setObjectName("WBmain");
    browser_->setOpenExternalLinks(true);
    auto* startPage = new QWidget;
    startPage->setObjectName("netTabSheetIE");
    auto* startLayout = new QVBoxLayout(startPage);
    startLayout->setContentsMargins(0, 0, 0, 0);
    startLayout->addWidget(browser_);
    // The start page is index 0. tabAt, tabChanged and the tab pop-up all treat index 0 or below
    // as "no task tab".
    pages_->addTab(startPage, q(kProductTitle));
    pages_->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);

    // List above tabs in a 1 : 4 stretch, and the tree on the left keeps its width when the window
    // is resized.
    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(list_);
    right->addWidget(pages_);
    right->setStretchFactor(0, 1);
    right->setStretchFactor(1, 4);
    auto* main = new QSplitter(Qt::Horizontal);
    main->addWidget(tree_);
    main->addWidget(right);
    main->setStretchFactor(0, 0);
    main->setStretchFactor(1, 1);
    main->setSizes({200, 1000});
    right->setSizes({170, 600});
    setCentralWidget(main);

    // Three status panels: 0 stretches for messages, 1 and 2 are permanent at the right.
    for (auto*& panel : status_) {
        panel = new QLabel;
        panel->setMinimumWidth(120);
    }
    statusBar()->addWidget(status_[0], 1);
    statusBar()->addPermanentWidget(status_[1]);
    statusBar()->addPermanentWidget(status_[2]);

    connect(tree_, &QTreeWidget::currentItemChanged, this, &TmainForm::categoryChanged);
    connect(list_, &QTableWidget::itemSelectionChanged, this, &TmainForm::taskRowChanged);
    // A double click edits the task; editTask itself refuses a results file's row.
    connect(list_, &QTableWidget::cellDoubleClicked, this, [this] { editTask(); });
    connect(pages_, &QTabWidget::currentChanged, this, &TmainForm::tabChanged);
    // A click on the tab already shown re-selects its row too.
    connect(pages_, &QTabWidget::tabBarClicked, this, [this](int index) {
        if (index == pages_->currentIndex())
            tabChanged(index);
    });
    // Loading the start page, or following one of its links, resets panel 0 to "就绪".
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { status_[0]->setText(q("就绪")); });
}

// Fills the menu bar and the three pop-ups from the actions made in buildActions, adding the view
// menu's toggles and the tools.
void TmainForm::buildMenus()
{
    auto* file = menuBar()->addMenu(q("文件(&F)"));
    file->addAction(action(q("新建任务...")));
    file->addAction(action(q("打开结果文件...")));
    file->addSeparator();
    file->addAction(action(q("数据输出到文本")));
    file->addAction(action(q("数据输出到Excel")));
    file->addAction(action(q("数据输出到Access")));
    file->addSeparator();
    file->addAction(action(q("退出")));

    auto* view = menuBar()->addMenu(q("查看(&V)"));
    // The view toggles are added to actions_ so readWindowSettings can find them by caption.
    auto* showBar = view->addAction(q("工具栏"));
    showBar->setCheckable(true);
    showBar->setChecked(true);
    actions_.push_back(showBar);
    auto* showText = view->addAction(q("工具栏文字"));
    showText->setCheckable(true);
    actions_.push_back(showText);
    auto* grid = view->addAction(q("网格"));
    grid->setCheckable(true);
    actions_.push_back(grid);
    auto* styles = view->addMenu(q("窗口样式"));
    auto* group = new QActionGroup(this);
    // The group makes the three style items exclusive; readWindowSettings checks the one matching
    // the stored style.
    for (const char* caption : {"无", "XP式", "自定义..."}) {
        auto* a = styles->addAction(q(caption));
        a->setCheckable(true);
        group->addAction(a);
        actions_.push_back(a);
    }
    connect(showBar, &QAction::toggled, this, [this](bool on) { toolbar_widget_->setVisible(on); });
    connect(showText, &QAction::toggled, this, [this](bool on) {
        toolbar_widget_->setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    });
    connect(grid, &QAction::toggled, list_, &QTableWidget::setShowGrid);
    // Writing the style can throw; the failure becomes a warning instead of leaving the slot.
    auto writeStyle = [this](int formStyle, const QString& file) {
        try {
            store::settings::writeFormStyle(env_.settingsPath, formStyle, toGbk(file));
        } catch (const std::exception& e) {
            messages_->warning(std::string("无法保存窗口样式: ") + e.what());
        }
    };
    // Style 1 is the Fusion style and 2 the Windows style (see applyWindowStyle). The number is
    // applied first, then stored.
    connect(action(q("无")), &QAction::triggered, this, [writeStyle] {
        applyWindowStyle(1, {});
        writeStyle(1, {});
    });
    connect(action(q("XP式")), &QAction::triggered, this, [writeStyle] {
        applyWindowStyle(2, {});
        writeStyle(2, {});
    });
    // A chosen skin file is stored only if it could be read and applied, so an unreadable file
    // never becomes the saved style.
    connect(action(q("自定义...")), &QAction::triggered, this, [this, writeStyle] {
        const auto chosen = output::ui::systemDesktop().openFileName(this,
                                                                     output::ui::qtFilter("皮肤文件(*.Skn)|*.Skn"),
                                                                     QString::fromStdString(env_.home));
        if (!chosen)
            return;
        const QString& file = *chosen;
        if (!applyWindowStyle(0, file))
            messages_->warning("无法读取皮肤文件 " + file.toStdString());
        else
            writeStyle(0, file);
    });

    auto* tasks = menuBar()->addMenu(q("任务(&J)"));
    // "新建任务" here resolves to the first action with that caption, the wizard.
    for (const char* caption : {"新建任务", "新建空白任务...", "编辑任务...", "删除任务", "运行任务", "暂停任务",
                                "停止任务", "关闭当前任务区"})
        tasks->addAction(action(q(caption)));

    auto* db = menuBar()->addMenu(q("数据库(&D)"));
    for (const char* caption : {"配置连接", "导入数据库", "数据查询"})
        db->addAction(action(q(caption)));

    auto* tools = menuBar()->addMenu(q("工具(&T)"));
    tools->addAction(action(q("选项")));
    const QString editor = firstProgram(
        {"gnome-text-editor", "gedit", "mousepad", "kate", "kwrite", "xed", "pluma", "featherpad", "leafpad"});
    const QString calculator = firstProgram(
        {"gnome-calculator", "kcalc", "galculator", "mate-calc", "qalculate-gtk", "xcalc"});
    // The hook reports success as a bool, like startDetached, and either failure gives one warning
    // naming the program.
    auto start = [this](const QString& program) {
        if (hooks_.startProgram ? !hooks_.startProgram(program) : !QProcess::startDetached(program, {}))
            messages_->warning("无法启动 " + program.toStdString());
    };
    // The separator is added only if at least one tool was found.
    if (!editor.isEmpty() || !calculator.isEmpty())
        tools->addSeparator();
    if (!editor.isEmpty())
        actions_.push_back(tools->addAction(q("记事本"), this, [start, editor] { start(editor); }));
    if (!calculator.isEmpty())
        actions_.push_back(tools->addAction(q("计算器"), this, [start, calculator] { start(calculator); }));

    auto* help = menuBar()->addMenu(q("帮助(&H)"));
    help->addAction(action(q("用户手册")));
    help->addAction(action(q("关于...")));

    treePopup_ = new QMenu(this);
    treePopup_->addActions(treeActions_);
    listPopup_ = new QMenu(this);
    for (const char* caption : {"运行", "暂停", "停止", "删除"})
        listPopup_->addAction(action(q(caption)));
    listPopup_->addSeparator();
    listPopup_->addAction(action(q("编辑任务")));
    tabPopup_ = new QMenu(this);
    tabPopup_->addAction(action(q("关闭(&E)")));

    connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // A right click selects the node under the pointer first.
        if (auto* item = tree_->itemAt(pos))
            tree_->setCurrentItem(item);
        treePopup_->popup(tree_->viewport()->mapToGlobal(pos));
    });
    // These pop-up actions are separate from the tool bar's, so they follow the selection only,
    // not the run state. A tab opened from a results file also disables "编辑任务".
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const std::string name = selectedTaskName();
        const bool selected = !name.empty();
        for (QAction* a : listPopup_->actions())
            a->setEnabled(selected);
        // A results file's row is no task to edit.
        if (const Tab* t = tabOf(name); t && !t->resultsFile.empty())
            action(q("编辑任务"))->setEnabled(false);
        listPopup_->popup(list_->viewport()->mapToGlobal(pos));
    });
    // Index 0 (start page) and −1 (outside any tab) leave the current tab alone, and
    // closeActiveTab then finds no task tab to close.
    connect(pages_->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const int index = pages_->tabBar()->tabAt(pos);
        if (index > 0)
            pages_->setCurrentIndex(index);
        tabPopup_->popup(pages_->tabBar()->mapToGlobal(pos));
    });
}

// Adds the tool bar, giving " 新建 " a drop-down of the two searches and the blank task.
void TmainForm::buildToolBar()
{
    toolbar_widget_ = addToolBar(q("工具栏"));
    toolbar_widget_->setObjectName("ToolBarMain");
    toolbar_widget_->setMovable(false);
    toolbar_widget_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_widget_->setIconSize(QSize(24, 24));

    auto* dropDown = new QMenu(this);
    dropDown->addAction(action(q("搜索企业名录")));
    dropDown->addAction(action(q("搜索纯手机号")));
    dropDown->addAction(newBlankEntry_);
    QAction* newAction = action(q(" 新建 "));
    newAction->setMenu(dropDown);
    toolbar_widget_->addAction(newAction);
    // With MenuButtonPopup a click on the button runs the wizard and the arrow opens the
    // drop-down. widgetForAction can give null, hence the check.
    newButton_ = qobject_cast<QToolButton*>(toolbar_widget_->widgetForAction(newAction));
    if (newButton_)
        newButton_->setPopupMode(QToolButton::MenuButtonPopup);
    for (const char* caption : {" 删除 ", " 运行 ", " 暂停 ", " 停止 "})
        toolbar_widget_->addAction(action(q(caption)));
    toolbar_widget_->addSeparator();
    for (const char* caption : {" 文本 ", " Excel ", " 数据库 "})
        toolbar_widget_->addAction(action(q(caption)));
    toolbar_widget_->addSeparator();
    for (const char* caption : {" 关于 ", " 退出 "})
        toolbar_widget_->addAction(action(q(caption)));
    // Applies code "0" through setToolbarState, which turns on or off the tool bar's run, pause,
    // stop, delete and export commands before anything is selected.
    setToolbarState("0");
}

// Reads the display settings once at start. hinthindPause is stored in seconds, so 20 becomes
// 20000 ms.
void TmainForm::readWindowSettings()
{
    namespace k = store::settings::keys;
    auto ini = store::settings::open(env_.settingsPath);
    const bool showText = store::readBool(ini, k::showText);
    const bool showGrid = store::readBool(ini, k::showGrid);
    minHide_ = store::readBool(ini, k::minHide);
    toolTipMs_ = store::readInt(ini, k::hinthindPause) * 1000;
    // setChecked(false) on an unchecked action emits no toggled, so the next line sets the button
    // style itself instead of keeping buildToolBar's text-under-icon.
    action(q("工具栏文字"))->setChecked(showText);
    toolbar_widget_->setToolButtonStyle(showText ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    action(q("网格"))->setChecked(showGrid);
    list_->setShowGrid(showGrid);
    // Nothing is applied until a style was chosen once.
    const int formStyle = ini.ReadInteger(k::formStyle.section, k::formStyle.key, -1);
    applyWindowStyle(formStyle, fromGbk(store::readString(ini, k::formStyleFile)));
    if (QAction* a = formStyle == 1   ? action(q("无"))
                     : formStyle == 2 ? action(q("XP式"))
                     : formStyle == 0 ? action(q("自定义..."))
                                      : nullptr)
        a->setChecked(true);
}

// An empty path leaves the browser blank.
void TmainForm::loadStartPage()
{
    const std::string page = startPagePath(env_.home, options_.programDir);
    if (!page.empty())
        browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(page)));
}

// ---- Categories --------------------------------------------------------------------------

void TmainForm::rebuildTree(const std::string& selectId)
{
    // The blocker lasts the whole method, so neither filling the tree nor setCurrentItem reaches
    // categoryChanged. That is why categoryChanged is called once at the end.
    const QSignalBlocker block(tree_);
    const auto groups = categories_.byParent();
    // The lookup table is rebuilt from the same grouping as the tree, so captions and task
    // membership match what the tree shows.
    taskCategories_ = TaskCategories(groups);
    fillCategoryTree(*tree_, groups, [this](std::string_view id) { return image(treeImage(id)); });
    // Open editors offer the categories as they are now.
    std::erase_if(editors_, [](const auto& e) { return e.isNull(); });
    for (const auto& e : editors_)
        e->setCategories(taskCategories_.list());
    // Falls back to " 所有任务 " when the requested category no longer exists, e.g. after it was
    // deleted.
    QTreeWidgetItem* item = treeItem(selectId);
    if (!item)
        item = treeItem(kAllTasksId);
    tree_->setCurrentItem(item);
    if (item)
        categoryChanged();
}

QTreeWidgetItem* TmainForm::treeItem(std::string_view id) const { return findCategoryItem(*tree_, id); }

std::string TmainForm::selectedCategoryId() const { return categoryIdOf(tree_->currentItem()); }

// setCurrentItem on the item already current emits nothing, so in that case the list is refreshed
// directly.
void TmainForm::selectCategory(std::string_view id)
{
    if (QTreeWidgetItem* item = treeItem(id)) {
        if (tree_->currentItem() == item)
            categoryChanged();
        else
            tree_->setCurrentItem(item);
    }
}

// A failed save becomes a warning; the categories stay as they are in memory.
void TmainForm::saveCategories()
{
    try {
        categories_.save();
    } catch (const std::exception& e) {
        messages_->warning(std::string("类别无法保存: ") + e.what());
    }
}

// A hook can run the dialog in place of exec; both give the dialog's result code.
int TmainForm::execDialog(QDialog& dialog) { return hooks_.execDialog ? hooks_.execDialog(dialog) : dialog.exec(); }

// The optional allowed member is a check run on the selected category before the dialog opens; a
// refusal is shown and nothing opens. Only an accepted dialog rebuilds the tree, keeping that
// category selected, and saves.
void TmainForm::categoryDialog(const std::function<std::unique_ptr<QDialog>(const std::string& id)>& make,
                               CategoryResult (CategoryStore::*allowed)(std::string_view) const)
{
    const std::string id = selectedCategoryId();
    if (id.empty())
        return;
    if (allowed) {
        if (const auto r = (categories_.*allowed)(id); !r) {
            showCategoryResult(*messages_, r);
            return;
        }
    }
    const auto dialog = make(id);
    if (execDialog(*dialog) != QDialog::Accepted)
        return;
    rebuildTree(id);
    saveCategories();
}

void TmainForm::newCategory()
{
    categoryDialog([this](const std::string& id) {
        return std::make_unique<TnewClassForm>(categories_, TnewClassForm::Mode::Create, id, *messages_, this);
    });
}

void TmainForm::moveCategory()
{
    categoryDialog(
        [this](const std::string& id) {
            return std::make_unique<TnewClassForm>(categories_, TnewClassForm::Mode::Move, id, *messages_, this);
        },
        &CategoryStore::canMove);
}

void TmainForm::categoryProperties()
{
    categoryDialog(
        [this](const std::string& id) { return std::make_unique<TtreeUpdate>(categories_, id, *messages_, this); });
}

// Checks that removal is allowed, asks, then removes the category and moves its tasks.
void TmainForm::deleteCategory()
{
    const std::string id = selectedCategoryId();
    if (id.empty())
        return;
    if (const auto r = categories_.canRemove(id); !r) {
        showCategoryResult(*messages_, r);
        return;
    }
    if (!messages_->question(kConfirmDelete))
        return;
    // Both are read before remove(): the category's own record, whose parentId is selected
    // afterwards, and the ids below it.
    const auto parent = categories_.find(id);
    // Its tasks and those of the categories below it go to " 所有任务 ", so a category
    // moved back out of the removed ones later does not take them with it.
    const auto gone = categorySubtree(categories_.byParent(), id);
    categories_.remove(id);
    const CategoryRewrite moved = moveTasksToAllTasks(env_.home, gone);
    rebuildTree(parent ? parent->parentId : std::string(kAllTasksId));
    // Written now too, so a removal is not undone by the next start.
    saveCategories();
    // The count of rewritten task files, e.g. "3 个任务移到了" plus the caption of " 所有任务 ".
    if (!moved.written.empty())
        status_[0]->setText(q(std::to_string(moved.written.size()) + " 个任务移到了" +
                              text::gbkToUtf8(taskCategories_.caption(kAllTasksId))));
    // Each file that kept its old category is listed on a line of its own.
    if (!moved.failed.empty()) {
        std::string list;
        for (const auto& f : moved.failed)
            list += "\n" + f;
        messages_->warning("以下任务文件无法移到" + text::gbkToUtf8(taskCategories_.caption(kAllTasksId)) +
                           ", 它们仍记着已删除的类别:" + list);
    }
}

// ---- The task list -------------------------------------------------------------------------

void TmainForm::categoryChanged()
{
    // The running branch lists open tabs; any other node lists task files from disk.
    if (selectedCategoryId() == kRunningId)
        listRunning();
    else
        listLibrary();
}

// Each change restarts the single-shot timer, so a burst of changes gives one refresh
// kLibraryRefreshMs after the last.
void TmainForm::watchLibrary()
{
    // The library has no index: task files a search, a copy or another program adds show
    // up by themselves. Without a task folder yet, the home is watched until one is made.
    libraryWatch_ = new QFileSystemWatcher(this);
    libraryRefresh_.setSingleShot(true);
    libraryRefresh_.setInterval(kLibraryRefreshMs);
    connect(libraryWatch_, &QFileSystemWatcher::directoryChanged, this, [this] { libraryRefresh_.start(); });
    connect(&libraryRefresh_, &QTimer::timeout, this, &TmainForm::libraryChanged);
    const QString folder = QString::fromStdString(home::taskFolder(env_.home));
    libraryWatch_->addPath(QFileInfo(folder).isDir() ? folder : QString::fromStdString(env_.home));
}

// Once the task folder exists, the watch moves from the home to it. The list is refreshed only
// while a library category is shown.
void TmainForm::libraryChanged()
{
    const QString folder = QString::fromStdString(home::taskFolder(env_.home));
    if (!libraryWatch_->directories().contains(folder) && QFileInfo(folder).isDir()) {
        libraryWatch_->removePaths(libraryWatch_->directories());
        libraryWatch_->addPath(folder);
    }
    const std::string category = selectedCategoryId();
    if (category.empty() || category == kRunningId)
        return;
    // watched=true keeps the selected task if it is still listed.
    listLibrary(selectedTaskName(), true);
}

// Signals are blocked while rows are rebuilt, so taskRowChanged runs at most once, explicitly at
// the end.
void TmainForm::listLibrary(const std::string& keep, bool watched)
{
    const QSignalBlocker block(list_);
    list_->setRowCount(0);
    list_->setDragEnabled(true);
    const TaskListing listing = listTasks(env_.home);
    // Only tasks in the selected category, as decided by the category table, are shown.
    const auto shown = taskCategories_.tasksIn(listing, selectedCategoryId());
    // Each row names the category its task is in; a caption is converted once.
    std::unordered_map<std::string, QString> captions;
    list_->setRowCount(static_cast<int>(shown.size()));
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        const LibraryTask& t = *shown[static_cast<std::size_t>(row)];
        // Display text is converted from GBK, while UserRole keeps the original bytes for lookups
        // and drags.
        auto* name = new QTableWidgetItem(image(4), fromGbk(t.name));
        name->setData(Qt::UserRole, bytes(t.name));
        list_->setItem(row, kName, name);
        const std::string category = taskCategories_.of(t.category);
        auto caption = captions.find(category);
        if (caption == captions.end())
            caption = captions.emplace(category, fromGbk(taskCategories_.caption(category))).first;
        list_->setItem(row, kClass, new QTableWidgetItem(caption->second));
        list_->setItem(row, kType, new QTableWidgetItem(q(run::taskTypeText(t.taktype))));
        // Empty cells stay empty for library rows; timer1Tick skips rows whose progress cell is
        // empty, so only running rows get counts.
        for (int c = kCount; c < kColumns; ++c)
            list_->setItem(row, c, new QTableWidgetItem);
    }
    // A refresh after a change on disk does not warn again of the same damaged file.
    if (!listing.failedFile.empty() && !(watched && listing.failedFile == failedFile_)) {
        messages_->warning(kTaskLoadError); // a fixed text: the log names the file and why
        logLine(listing.failure);
    }
    failedFile_ = listing.failedFile;
    // A refresh that finds the kept task again just reselects it with signals blocked, leaving the
    // tab and tool bar as they were.
    if (const int row = keep.empty() ? -1 : rowOf(keep); watched && row >= 0) {
        // The same task stays selected: its tab and the tool bar stay as they were.
        list_->selectRow(row);
        return;
    }
    // With rows, the first is selected under code "04"; with none the code becomes "0". The
    // explicit taskRowChanged returns at once when nothing is selected.
    setToolbarState("04");
    if (list_->rowCount() > 0)
        list_->selectRow(0);
    else
        setToolbarState("0");
    taskRowChanged();
}

// One row per tab in tabs_ order, results-file tabs included.
void TmainForm::listRunning()
{
    const QSignalBlocker block(list_);
    // The running view's rows are tabs; a task is put into a category from the library.
    list_->setDragEnabled(false);
    list_->setRowCount(static_cast<int>(tabs_.size()));
    for (int row = 0; row < static_cast<int>(tabs_.size()); ++row) {
        for (int c = 0; c < kColumns; ++c)
            list_->setItem(row, c, new QTableWidgetItem);
        fillRunningRow(row, *tabs_[static_cast<std::size_t>(row)]);
    }
    // The row of the current tab is selected, and the tool bar follows its run state.
    syncWithActiveTab();
}

// Progress is capped at 100. Icons: paused 7, ended or finished 6, an automatic-run task 12,
// otherwise 8. Paused is checked first, so a paused run shows 7 even if finished.
void TmainForm::fillRunningRow(int row, const Tab& tab)
{
    const run::TFrameTaskData& f = *tab.frame;
    list_->item(row, kName)->setText(fromGbk(tab.caption));
    list_->item(row, kName)->setData(Qt::UserRole, bytes(tab.caption));
    list_->item(row, kClass)->setText(fromGbk(f.className()));
    list_->item(row, kType)->setText(q(f.typeText()));
    list_->item(row, kCount)->setText(QString::number(f.dataRowCount()));
    list_->item(row, kProgress)->setText(QString::number(std::min(f.progressEstimate(), 100)));
    list_->item(row, kElapsed)->setText(q(run::elapsedText(f.elapsedSeconds())));
    list_->item(row, kRemark)->setText(fromGbk(f.remark()));
    int img = 8;
    if (f.runStatus() == engine::RunStatus::Paused)
        img = 7;
    else if (f.runStatus() == engine::RunStatus::Ended || f.finished())
        img = 6;
    else if (autoRunTasks_.count(tab.caption))
        img = 12;
    setRowIcon(row, img);
}

// The image number is kept in UserRole+1 next to the icon.
void TmainForm::setRowIcon(int row, int img)
{
    if (QTableWidgetItem* item = list_->item(row, kName)) {
        item->setIcon(image(img));
        item->setData(Qt::UserRole + 1, img);
    }
}

// Byte comparison against UserRole; −1 when no row holds that name.
int TmainForm::rowOf(const std::string& nameGbk) const
{
    for (int row = 0; row < list_->rowCount(); ++row)
        if (const auto* item = list_->item(row, kName);
            item && item->data(Qt::UserRole).toByteArray() == bytes(nameGbk))
            return row;
    return -1;
}

// The GBK name of the first selected row, or an empty string when nothing is selected.
std::string TmainForm::selectedTaskName() const
{
    const auto rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return {};
    const auto* item = list_->item(rows.first().row(), kName);
    return item ? item->data(Qt::UserRole).toByteArray().toStdString() : std::string();
}

void TmainForm::selectTask(const std::string& nameGbk)
{
    if (const int row = rowOf(nameGbk); row >= 0)
        list_->selectRow(row);
}

// syncing_ breaks the loop between list and tabs: switching the tab here would otherwise run
// tabChanged, which selects the row and calls back here. A task without a tab gets "034" instead
// of a tab's state.
void TmainForm::taskRowChanged()
{
    if (syncing_)
        return;
    const std::string name = selectedTaskName();
    if (name.empty())
        return;
    setToolbarState("04");
    if (Tab* tab = tabOf(name)) {
        syncing_ = true;
        pages_->setCurrentWidget(tab->page);
        syncing_ = false;
        applyTabState(*tab);
    } else {
        setToolbarState("034");
    }
}

// A results tab gets "05" whatever its frame says. A run status outside the three cases leaves the
// tool bar unchanged.
void TmainForm::applyTabState(const Tab& tab)
{
    if (!tab.resultsFile.empty()) {
        setToolbarState("05");
        return;
    }
    switch (tab.frame->runStatus()) {
    case engine::RunStatus::Running:
        setToolbarState("0145");
        break;
    case engine::RunStatus::Paused:
        setToolbarState("0245");
        break;
    case engine::RunStatus::Ended:
        setToolbarState("0345");
        break;
    }
}

// Index 0 is the start page and −1 means no page, so both give code "0".
void TmainForm::tabChanged(int index)
{
    if (syncing_)
        return;
    if (index <= 0) {
        setToolbarState("0");
        return;
    }
    syncWithActiveTab();
}

// The row is selected only when the current tab's caption is listed, which is always so in the
// running view.
void TmainForm::syncWithActiveTab()
{
    Tab* tab = tabAt(pages_->currentIndex());
    if (!tab)
        return;
    syncing_ = true;
    if (const int row = rowOf(tab->caption); row >= 0)
        list_->selectRow(row);
    syncing_ = false;
    applyTabState(*tab);
}

void TmainForm::selectRunningCategory()
{
    selectCategory(kRunningId);
    syncWithActiveTab();
}

// Which digit enables which command is decided by applyToolbarCode from the previous state. This
// method copies the resulting flags onto both the tool-bar button and the menu item of each
// command.
void TmainForm::setToolbarState(std::string_view code)
{
    toolbar_ = applyToolbarCode(toolbar_, code);
    for (const char* c : {" 运行 ", "运行任务"})
        action(q(c))->setEnabled(toolbar_.run);
    for (const char* c : {" 暂停 ", "暂停任务"})
        action(q(c))->setEnabled(toolbar_.pause);
    for (const char* c : {" 停止 ", "停止任务"})
        action(q(c))->setEnabled(toolbar_.stop);
    for (const char* c : {" 删除 ", "删除任务"})
        action(q(c))->setEnabled(toolbar_.remove);
    for (const char* c : {" 文本 ", " Excel ", " 数据库 "})
        action(q(c))->setEnabled(toolbar_.exports);
}

void TmainForm::setAutoRunTasks(std::set<std::string> namesGbk) { autoRunTasks_ = std::move(namesGbk); }

// Runs every second once started, since nothing here stops it. It updates only rows whose progress
// cell has text, which rules out library rows sharing a tab's name.
void TmainForm::timer1Tick()
{
    for (const auto& tab : tabs_) {
        const int row = rowOf(tab->caption);
        if (row < 0 || list_->columnCount() <= 3 || !list_->item(row, kProgress) ||
            list_->item(row, kProgress)->text().isEmpty())
            continue;
        const run::TFrameTaskData& f = *tab->frame;
        list_->item(row, kCount)->setText(QString::number(f.dataRowCount()));
        if (!f.finished())
            list_->item(row, kElapsed)->setText(q(run::elapsedText(f.elapsedSeconds())));
        else
            setRowIcon(row, 6);
        list_->item(row, kProgress)->setText(QString::number(std::min(f.progressEstimate(), 100)));
    }
}

// ---- Task tabs -----------------------------------------------------------------------------

// The start page and the task tabs: a results file's tab does not take a run's place.
int TmainForm::pageCount() const { return 1 + taskTabCount(); }

// Counts only run tabs; results tabs are left out of the three-tab limit.
int TmainForm::taskTabCount() const
{
    return static_cast<int>(
        std::count_if(tabs_.begin(), tabs_.end(), [](const auto& t) { return t->resultsFile.empty(); }));
}

std::vector<std::string> TmainForm::captions() const
{
    std::vector<std::string> out;
    for (const auto& t : tabs_)
        out.push_back(t->caption);
    return out;
}

// The first tab with the caption. openResultsFile adds " (n)" to keep captions apart, and runTask
// reuses an existing tab instead of opening a second.
TmainForm::Tab* TmainForm::tabOf(const std::string& captionGbk) const
{
    for (const auto& t : tabs_)
        if (t->caption == captionGbk)
            return t.get();
    return nullptr;
}

// Start page or no page gives null; otherwise the tab is matched by its page widget.
TmainForm::Tab* TmainForm::tabAt(int pageIndex) const
{
    if (pageIndex <= 0)
        return nullptr;
    QWidget* page = pages_->widget(pageIndex);
    for (const auto& t : tabs_)
        if (t->page == page)
            return t.get();
    return nullptr;
}

run::TFrameTaskData* TmainForm::frameOf(const std::string& captionGbk) const
{
    const Tab* t = tabOf(captionGbk);
    return t ? t->frame.get() : nullptr;
}

output::AutoSave* TmainForm::autoSaveOf(const std::string& captionGbk) const
{
    const Tab* t = tabOf(captionGbk);
    return t ? t->autoSave.get() : nullptr;
}

run::ui::FrameView* TmainForm::viewOf(const std::string& captionGbk) const
{
    const Tab* t = tabOf(captionGbk);
    return t ? t->view : nullptr;
}

run::TFrameTaskData* TmainForm::activeFrame() const
{
    const Tab* t = tabAt(pages_->currentIndex());
    return t ? t->frame.get() : nullptr;
}

// A failure building the frame or its automatic save gives a warning and null, and the unique_ptr
// frees the partial tab. The run starts only after the page exists, so a failed page starts no
// run.
TmainForm::Tab* TmainForm::openTab(const std::string& nameGbk, const std::string& text, bool fromTemplate)
{
    auto tab = std::make_unique<Tab>();
    tab->caption = nameGbk;
    try {
        tab->frame = std::make_unique<run::TFrameTaskData>(*messages_, env_);
        tab->frame->setTaskCreator(directory::TcreateTask::creator());
        tab->frame->setKeyword(text);
        tab->autoSave = std::make_unique<output::AutoSave>(*tab->frame);
    } catch (const std::exception& e) {
        messages_->warning(std::string("无法打开任务: ") + e.what());
        return nullptr;
    }
    Tab* raw = addTabPage(std::move(tab));
    if (!raw)
        return nullptr;
    // The frame shows the category the task is in, wherever it was started from.
    const std::string path = store::taskPath(env_.home, nameGbk);
    // A run that was stopped, or lost with the program, goes on where it was if the user
    // wants it; otherwise this run starts anew and the old journal goes.
    engine::RunOptions options;
    // The question is asked only when the journal says the last run is unfinished; "no" starts
    // anew.
    options.resume = store::RunJournal::unfinished(env_.home, path) &&
                     messages_->question("上次运行未完成，是否继续？");
    options.frontier = store::settings::readSharedFrontier(env_.settingsPath);
    raw->frame->setRunOptions(options);
    // The category caption comes from the task file itself, wherever the run was started from.
    raw->frame->startRun(path, fromTemplate, taskCategories_.caption(categoryOf(path)));
    return raw;
}

// tabSerial_ grows once per call. The third tab's page is "TabSheet3" and its frame "TabSheet32".
TmainForm::Tab* TmainForm::addTabPage(std::unique_ptr<Tab> tab)
{
    try {
        tab->frame->setObjectName(QStringLiteral("TabSheet%1").arg(++tabSerial_) + QStringLiteral("2"));
        tab->page = new QWidget;
        tab->page->setObjectName(QStringLiteral("TabSheet%1").arg(tabSerial_));
        auto* layout = new QVBoxLayout(tab->page);
        layout->setContentsMargins(0, 0, 0, 0);
        tab->view = new run::ui::FrameView(*tab->frame, tab->page, messages_);
        layout->addWidget(tab->view);
        // Tab leaves the grid for the rest of the tab; the arrows move within it.
        tab->view->stringGridData()->setTabKeyNavigation(false);
    } catch (const std::exception& e) {
        // The view, if made, is a child of the page and goes with it; the returned unique_ptr then
        // frees the frame.
        delete tab->page;
        messages_->warning(std::string("无法打开任务: ") + e.what());
        return nullptr;
    }
    Tab* raw = tab.get();
    // raw is captured while tabs_ owns the tab. The connections end when the view or frame is
    // destroyed.
    connect(raw->view, &run::ui::FrameView::exportAllRequested, this,
            [this, raw] { openExport(*raw->frame, output::kTextFile); });
    connect(raw->view, &run::ui::FrameView::closeAccepted, this, [this, raw] { tabClosing(raw); });
    // A run that ends updates the tool bar only while its tab is the one shown.
    connect(raw->frame.get(), &run::TFrameTaskData::runEnded, this, [this, raw] {
        if (pages_->currentWidget() == raw->page)
            applyTabState(*raw);
    });
    // Pushed before addTab: adding the first task tab makes it current, and tabChanged then looks
    // the tab up in tabs_.
    tabs_.push_back(std::move(tab));
    pages_->addTab(raw->page, fromGbk(raw->caption));
    // The tip shows the full path of a results file.
    if (!raw->resultsFile.empty())
        pages_->setTabToolTip(pages_->indexOf(raw->page), QString::fromStdString(raw->resultsFile));
    pages_->setCurrentWidget(raw->page);
    return raw;
}

// Closing goes ahead after the rows are kept in the automatic save. If keeping them fails, the
// user chooses; "no" returns and the tab stays open.
void TmainForm::tabClosing(Tab* tab)
{
    const run::TFrameTaskData& frame = *tab->frame;
    const int rows = frame.grid().dataRowCount();
    // The grid goes with the tab: a run's rows are kept in its automatic save first. A
    // results file's rows are in that file already.
    if (tab->resultsFile.empty() && rows > 0 && tab->autoSave) {
        const std::string name = text::gbkToUtf8(tab->caption);
        const Expected<std::string> kept = tab->autoSave->keep();
        if (!kept) {
            // The frame's last message, if any, is given as the reason.
            const std::string why = frame.messages().empty() ? std::string() : "\n" + frame.messages().back();
            if (!messages_->question("任务 " + name + " 的 " + std::to_string(rows) + " 行数据无法保存" + why +
                                     "\n关闭后这些数据将丢失, 仍然关闭吗？"))
                return;
            status_[0]->setText(q("任务 " + name + " 已关闭, 它的数据没有保存"));
        } else {
            status_[0]->setText(q("任务 " + name + " 的 " + std::to_string(rows) + " 行数据保存在 " + *kept));
        }
    }
    freeTab(tab);
}

// The tab leaves tabs_ and the tab bar at once, but is destroyed on the next event-loop pass. A
// shared_ptr lets the timer's lambda hold it.
void TmainForm::freeTab(Tab* tab)
{
    const auto it = std::find_if(tabs_.begin(), tabs_.end(), [tab](const auto& t) { return t.get() == tab; });
    if (it == tabs_.end())
        return;
    std::shared_ptr<Tab> gone(std::move(*it));
    tabs_.erase(it);
    pages_->removeTab(pages_->indexOf(gone->page));
    gone->page->hide();
    // Freed once the signal that asked for it has returned.
    QTimer::singleShot(0, this, [gone]() mutable { gone.reset(); });
    // The running view is rebuilt without the tab; otherwise the tool bar follows the selected row
    // again.
    if (selectedCategoryId() == kRunningId)
        listRunning();
    else
        taskRowChanged();
}

// Refused with a message when nothing is selected, when the row is a results file, or when three
// run tabs are open and this task has none. An existing tab resumes its run, unless the run has
// finished.
void TmainForm::runTask()
{
    const std::string name = selectedTaskName();
    if (name.empty()) {
        messages_->information(kSelectToRun);
        return;
    }
    Tab* tab = tabOf(name);
    if (tab && !tab->resultsFile.empty()) {
        messages_->information(kResultsNotRunnable);
        return;
    }
    if (!tab && taskTabCount() >= 3) {
        // Three task tabs, whatever the settings' maxTaskCount says.
        messages_->information(kTabLimit);
        return;
    }
    if (tab) {
        // The tab's clock is restarted even when its run has finished.
        tab->frame->timermain().start();
        if (tab->frame->finished())
            messages_->information(kAlreadyStopped);
        else
            tab->frame->controlRun(engine::RunCommand::Resume);
    } else if (!openTab(name, {}, false)) {
        return;
    }
    // A failed openTab returns above, so the timer starts and the view switches only for a run.
    timer1_.start();
    selectRunningCategory();
}

// Used by callers outside the list. Unlike runTask it has no three-tab limit, and a finished run
// is restarted instead of refused.
void TmainForm::startTaskByName(const std::string& taskNameGbk, const std::string& text, bool fromTemplate)
{
    if (text::trim(taskNameGbk).empty())
        return;
    if (Tab* tab = tabOf(taskNameGbk)) {
        if (!tab->resultsFile.empty()) {
            messages_->information(kResultsNotRunnable);
            return;
        }
        if (tab->frame->finished())
            tab->frame->restartRun();
        else
            tab->frame->controlRun(engine::RunCommand::Resume);
    } else if (!openTab(taskNameGbk, text, fromTemplate)) {
        return;
    }
    timer1_.start();
    selectRunningCategory();
}

void TmainForm::pauseTask() { controlSelected(engine::RunCommand::Pause, kSelectToPause); }

void TmainForm::stopTask() { controlSelected(engine::RunCommand::Stop, kSelectToStop); }

// A task with no tab, or a results tab, gets no command, but the timer still starts and the
// running view is still shown.
void TmainForm::controlSelected(engine::RunCommand command, const char* noSelection)
{
    const std::string name = selectedTaskName();
    if (name.empty()) {
        messages_->information(noSelection);
        return;
    }
    if (Tab* tab = tabOf(name); tab && tab->resultsFile.empty()) {
        tab->frame->controlRun(command);
        // A paused run's clock stands still.
        if (command == engine::RunCommand::Pause)
            tab->frame->timermain().stop();
    }
    timer1_.start();
    selectRunningCategory();
}

// Nothing is deleted from the running view. The row is removed at once; the folder watcher lists
// the library again too.
void TmainForm::deleteTask()
{
    const std::string name = selectedTaskName();
    const std::string category = selectedCategoryId();
    if (name.empty() || category.empty() || category == kRunningId)
        return;
    if (!messages_->question(kConfirmDeleteTask))
        return;
    const auto failed = deleteTaskFiles(env_.home, name);
    // Only the first file that could not be deleted is named.
    if (!failed.empty())
        messages_->warning("无法删除文件 " + failed.front());
    if (const int row = rowOf(name); row >= 0)
        list_->removeRow(row);
    setToolbarState(list_->rowCount() > 0 ? "04" : "0");
}

// The view decides whether to close; its closeAccepted signal leads to tabClosing.
void TmainForm::closeActiveTab()
{
    if (Tab* tab = tabAt(pages_->currentIndex()))
        tab->view->closeTab();
}

// ---- Dialogs -------------------------------------------------------------------------------

void TmainForm::openSearchWizard(bool mobileNumbers)
{
    using Kind = directory::ui::SearchDialog::Kind;
    // Runs as a modal dialog, or through the execDialog hook.
    directory::ui::SearchDialog dialog(mobileNumbers ? Kind::MobileNumbers : Kind::MultiSite, *this, env_, this,
                                       hooks_.messages);
    execDialog(dialog);
}

// A category that cannot hold tasks falls back to " 所有任务 ". The editor is told which task files
// are running through runningTaskFile.
void TmainForm::newBlankTask()
{
    std::string category = selectedCategoryId();
    if (!taskCategories_.holdsTasks(category))
        category = kAllTasksId;
    editorOpened(editor::TtaskEditorForm::openNew(
        env_, category, [this](const std::string& path) { return runningTaskFile(path); }, this, hooks_.messages));
}

void TmainForm::editTask()
{
    const std::string name = selectedTaskName();
    if (name.empty()) {
        messages_->information(kSelectToEdit);
        return;
    }
    if (const Tab* t = tabOf(name); t && !t->resultsFile.empty()) {
        messages_->information(kResultsNotEditable);
        return;
    }
    editorOpened(editor::TtaskEditorForm::openTask(
        env_, store::taskPath(env_.home, name), [this](const std::string& path) { return runningTaskFile(path); }, this,
        hooks_.messages));
}

// A null form means the editor could not open; nothing is tracked. Open editors are kept so
// category changes reach them and closing the window can close them.
void TmainForm::editorOpened(editor::TtaskEditorForm* form)
{
    if (!form)
        return;
    form->setCategories(taskCategories_.list());
    connect(form, &editor::TtaskEditorForm::taskSaved, this, &TmainForm::taskSaved);
    std::erase_if(editors_, [](const auto& e) { return e.isNull(); });
    editors_.emplace_back(form);
    form->show();
    form->raise();
    form->activateWindow();
}

// True when a run tab whose run has not ended uses the same file, by path or by identity on disk.
bool TmainForm::runningTaskFile(const std::string& path) const
{
    for (const auto& t : tabs_)
        if (t->resultsFile.empty() && t->frame->runStatus() != engine::RunStatus::Ended &&
            samePath(store::taskPath(env_.home, t->caption), path))
            return true;
    return false;
}

// Selects the saved task's category and row and reports where it went, then passes the path on
// through librarySaved.
void TmainForm::taskSaved(const QString& path)
{
    // The folder watcher lists it again too; the user sees it now, where it belongs.
    const std::string file = path.toStdString();
    const std::string name = store::taskNameOf(file);
    const std::string category = categoryOf(file);
    selectCategory(category);
    status_[0]->setText(
        q("任务 " + text::gbkToUtf8(name) + " 已保存, 类别 " + text::gbkToUtf8(taskCategories_.caption(category))));
    if (const int row = rowOf(name); row >= 0) {
        list_->selectRow(row);
        list_->scrollToItem(list_->item(row, kName));
    }
    emit librarySaved(path);
}

// An unreadable file is logged and mapped from an empty category, which taskCategories_.of turns
// into a known one.
std::string TmainForm::categoryOf(const std::string& taskFile) const
{
    const Expected<std::string> stored = readTaskCategory(taskFile);
    // A file that cannot be read shows under " 所有任务 "; the library's listing warns the
    // user of it, the log says why.
    if (!stored)
        logLine(stored.reason());
    return taskCategories_.of(stored.valueOr(std::string()));
}

// Returns true if at least one task file was rewritten. One task names the task in the status bar,
// several give a count.
bool TmainForm::dropTasks(const std::vector<std::string>& namesGbk, std::string_view categoryId)
{
    if (!taskCategories_.holdsTasks(categoryId)) {
        status_[0]->setText(q(kDropRefused));
        return false;
    }
    std::vector<std::string> paths;
    for (const auto& n : namesGbk)
        paths.push_back(store::taskPath(env_.home, n));
    const CategoryRewrite r = setTaskCategory(paths, categoryId);
    const std::string caption = text::gbkToUtf8(taskCategories_.caption(categoryId));
    if (r.written.size() == 1)
        status_[0]->setText(
            q("任务 " + text::gbkToUtf8(store::taskNameOf(r.written.front())) + " 移到了类别 " + caption));
    else if (!r.written.empty())
        status_[0]->setText(q(std::to_string(r.written.size()) + " 个任务移到了类别 " + caption));
    if (!r.failed.empty()) {
        std::string list;
        for (const auto& f : r.failed)
            list += "\n" + f;
        messages_->warning("以下任务无法移到类别 " + caption + ":" + list);
    }
    // The view shows what is in its category now; a task that stays keeps its selection.
    if (const std::string shown = selectedCategoryId(); !r.written.empty() && !shown.empty() && shown != kRunningId)
        listLibrary(selectedTaskName(), true);
    return !r.written.empty();
}

// The frame of the current tab; the start page has none, which gives the warning.
void TmainForm::exportActive(int kind)
{
    run::TFrameTaskData* frame = activeFrame();
    if (!frame) {
        messages_->warning(kNoCollectedData);
        return;
    }
    openExport(*frame, kind);
}

// An export hook takes the place of the dialog and gets the same arguments.
void TmainForm::openExport(run::TFrameTaskData& frame, int kind, const std::string& accessFile,
                           const std::string& accessTable)
{
    if (hooks_.exportDialog)
        hooks_.exportDialog(frame, kind, accessFile, accessTable);
    else
        output::ui::execExportDialog(this, frame.grid(), kind, env_.settingsPath, frame.task(), accessFile, accessTable,
                                     exportName(frame));
}

// A results tab exports under the rows file's stem, e.g. "/data/a.txt" → "a"; a run exports under
// its task name.
std::string TmainForm::exportName(const run::TFrameTaskData& frame) const
{
    // A results tab's files are named after the rows file, a task's after the task.
    for (const auto& t : tabs_)
        if (t->frame.get() == &frame && !t->resultsFile.empty())
            return std::filesystem::path(t->resultsFile).stem().string();
    return frame.taskName();
}

// Asks for a file, then a table name; a cancel at either step exports nothing.
void TmainForm::exportToAccess()
{
    run::TFrameTaskData* frame = activeFrame();
    if (!frame) {
        messages_->warning(kNoCollectedData);
        return;
    }
    const auto file = hooks_.chooseAccessFile ? hooks_.chooseAccessFile() : [this, frame] {
        // In the home's export folder, named after the task and the day; an existing file
        // is opened, not replaced.
        std::string folder = output::exportFolder(env_.home);
        // If the export folder cannot be made, the home is suggested instead.
        if (!files::makeDirs(folder))
            folder = env_.home;
        const std::string suggested = files::joinPath(folder, output::exportFileName(exportName(*frame), ".mdb"));
        return output::ui::systemDesktop().saveFileName(this, q("数据库文件 (*.mdb *.db *.sqlite);;所有文件 (*)"),
                                                        QString::fromStdString(suggested), false);
    }();
    if (!file)
        return;
    const auto table = hooks_.chooseAccessTable ? hooks_.chooseAccessTable()
                                                : [this, frame]() -> std::optional<QString> {
        bool ok = false;
        const QString t = QInputDialog::getText(this, q("数据输出到Access"), q("表名称："), QLineEdit::Normal,
                                                q(frame->taskName()), &ok);
        // A blank or cancelled name gives nullopt; the name is trimmed and later converted to GBK.
        return ok && !t.trimmed().isEmpty() ? std::optional(t.trimmed()) : std::nullopt;
    }();
    if (!table)
        return;
    openExport(*frame, output::kDatabase, file->toStdString(), toGbk(*table));
}

void TmainForm::openResultsFile()
{
    // The file dialog opens in AutoSaveData under the home, where kept rows go, or the home if
    // that folder is missing.
    const auto file = hooks_.chooseResultsFile ? hooks_.chooseResultsFile() : [this] {
        // Where the automatic saves are.
        const std::string folder = files::joinPath(env_.home, "AutoSaveData");
        return output::ui::systemDesktop().openFileName(this, q("结果文件 (*.txt);;所有文件 (*)"),
                                                        QString::fromStdString(files::exists(folder) ? folder
                                                                                                     : env_.home));
    }();
    if (file)
        openResultsFile(file->toStdString());
}

// Loads a rows file into a new tab shown as an ended run. Returns false on a file too large, a
// load error or a page that cannot be made.
bool TmainForm::openResultsFile(const std::string& path)
{
    std::error_code ec;
    // A size that cannot be read skips the limit, and the load below reports the problem. >> 20
    // turns the byte limit into whole MiB for the message.
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && size > static_cast<std::uintmax_t>(kMaxResultsFileBytes)) {
        messages_->warning("结果文件 " + path + " 太大 (超过 " + std::to_string(kMaxResultsFileBytes >> 20) +
                           " MB), 没有打开");
        return false;
    }
    auto tab = std::make_unique<Tab>();
    tab->resultsFile = path;
    try {
        tab->frame = std::make_unique<run::TFrameTaskData>(*messages_, env_);
        output::loadRowsFile(path, tab->frame->grid());
    } catch (const std::exception& e) {
        messages_->warning("无法读取结果文件 " + path + ": " + e.what());
        return false;
    }
    // Shown as a run that has ended: it cannot be run, paused or stopped, and it closes.
    tab->frame->setRemark(text::utf8ToGbk(path));
    // Stopping and one tick leave the frame in its ended state, so it cannot be run and does not
    // block closing.
    tab->frame->controlRun(engine::RunCommand::Stop);
    tab->frame->timermainTick();
    // The same file again shows it as it is now, in place of the older tab.
    for (const auto& t : tabs_)
        if (t->resultsFile == path) {
            freeTab(t.get());
            break;
        }
    const std::string base = text::utf8ToGbk(std::filesystem::path(path).filename().string());
    tab->caption = base;
    // Any tab with that caption, run or results, forces a suffix: "a.txt", then "a.txt (2)",
    // "a.txt (3)".
    for (int n = 2; tabOf(tab->caption); ++n)
        tab->caption = base + " (" + std::to_string(n) + ")";
    if (!addTabPage(std::move(tab)))
        return false;
    timer1_.start();
    selectRunningCategory();
    return true;
}

// A tip time applied in the dialog takes effect at once, without a restart.
void TmainForm::openOptions()
{
    OptionsDialog dialog(env_.settingsPath, this, hooks_.messages);
    execDialog(dialog);
    if (const auto ms = dialog.appliedToolTipDisplayMs())
        toolTips_->displayMs = *ms;
}

void TmainForm::openManual()
{
    const std::string manual = manualPath(options_.programDir);
    if (manual.empty()) {
        messages_->warning("找不到用户手册");
        return;
    }
    const QString file = QString::fromStdString(manual);
    // The desktop's opener may be missing or fail without a word: its reason is said.
    QString why;
    // Either opener returns false on failure; only the desktop opener gives a reason to show.
    if (hooks_.openUrl ? !hooks_.openUrl(QUrl::fromLocalFile(file)) : !output::ui::systemDesktop().openFile(file, &why))
        messages_->warning("无法打开用户手册 " + manual + (why.isEmpty() ? std::string() : ": " + why.toStdString()));
}

// ---- Window events ---------------------------------------------------------------------------

void TmainForm::closeEvent(QCloseEvent* event)
{
    // Any run not ended blocks closing. Results tabs were stopped when opened, so they never
    // block.
    for (const auto& t : tabs_) {
        if (t->frame->runStatus() != engine::RunStatus::Ended) {
            messages_->warning(kStopAllFirst);
            event->ignore();
            return;
        }
    }
    // An open editor with unsaved edits asks first; "no" keeps both windows open.
    std::erase_if(editors_, [](const auto& e) { return e.isNull(); });
    // Editors close one by one. The first refusal keeps the window open, but editors closed before
    // it stay closed.
    for (const auto& e : editors_)
        if (!e->close()) {
            event->ignore();
            return;
        }
    event->accept();
}

void TmainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // hooks_.shown runs once, on the first show, after the event has returned.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    if (hooks_.shown)
        QTimer::singleShot(0, this, [this] { hooks_.shown(); });
}

void TmainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // With minHide a minimised window leaves the task bar for an icon in the tray (where
    // the desktop has one), which brings it back.
    if (event->type() != QEvent::WindowStateChange || !minHide_ || !isMinimized() ||
        !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    // The tray icon is made once and reused. Activating it hides the icon and brings the window
    // back maximised.
    if (!tray_) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(q(kProductTitle));
        connect(tray_, &QSystemTrayIcon::activated, this, [this] {
            tray_->hide();
            showMaximized();
            activateWindow();
        });
    }
    tray_->show();
    // Hidden on the next pass, after the state change has been handled.
    QTimer::singleShot(0, this, &QWidget::hide);
}

// 1 uses the Fusion style and 2 the Windows style, both clearing any style sheet. 0 reads the file
// as a UTF-8 style sheet and fails on an empty or unreadable path. Any other number changes
// nothing and gives false.
bool applyWindowStyle(int formStyle, const QString& styleFile)
{
    switch (formStyle) {
    case 1:
        qApp->setStyleSheet({});
        qApp->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        return true;
    case 2:
        qApp->setStyleSheet({});
        qApp->setStyle(QStyleFactory::create(QStringLiteral("Windows")));
        return true;
    case 0: {
        // A skin here is a Qt style sheet.
        QFile f(styleFile);
        if (styleFile.isEmpty() || !f.open(QIODevice::ReadOnly))
            return false;
        qApp->setStyleSheet(QString::fromUtf8(f.readAll()));
        return true;
    }
    default:
        return false;
    }
}

} // namespace tarvimo::app::ui
