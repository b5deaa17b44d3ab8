/*
 * Builds the Qt dialogs of the database settings. DbSetDialog shows a TDBsetForm model and hands
 * it hooks that open ConnectionStringDialog, OracleDialog or MySqlDialog, so the form can call
 * back into the UI. The Oracle and MySQL dialogs share buildConnectForm, which binds line edits to
 * string fields of their form and copies the typed text back as GBK before the form's test or save
 * runs. ConnectionStringDialog rebuilds its string on every edit or selection and enables 确定 only
 * when one results.
 */
#include "output/ui/db_dialogs.h"

#include "output/ui/form_parts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

#include <array>

namespace tarvimo::output::ui {

namespace {

// An item's ODBC name and whether it is a data source (a driver otherwise); headings have
// neither.
constexpr int kNameRole = Qt::UserRole;
// update() tells a heading or a "（无）" line from a real entry by kNameRole holding no data.
constexpr int kIsDataSourceRole = Qt::UserRole + 1;

// The stretch sits between the two groups, so with an empty left list the right buttons are pushed
// to the right edge.
QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> left, std::initializer_list<QPushButton*> right)
{
    auto* row = new QHBoxLayout;
    for (QPushButton* b : left)
        row->addWidget(b);
    row->addStretch();
    for (QPushButton* b : right)
        row->addWidget(b);
    return row;
}

// The Oracle and MySQL dialogs' frame: caption, heading, the boxes, the three buttons.
QVBoxLayout* connectDialogFrame(QDialog* dialog, QFormLayout* boxes, QPushButton*& test, QPushButton*& save,
                                QPushButton*& close)
{
    dialog->setWindowTitle(q("设置数据库"));
    // The three buttons are handed back through the references for the caller to connect; the
    // QVBoxLayout installs itself on the dialog.
    test = makeButton(dialog, "Button1", "测试连接...");
    save = makeButton(dialog, "Button2", "保存");
    save->setDefault(true);
    close = makeButton(dialog, "Button3", "关闭");
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(makeHeading(dialog, q("数据库连接设置")));
    layout->addSpacing(6);
    layout->addLayout(boxes);
    layout->addSpacing(6);
    layout->addLayout(buttonRow({test}, {save, close}));
    dialog->setMinimumWidth(340);
    return layout;
}

} // namespace

// ---- DbSetDialog ---------------------------------------------------------------------

DbSetDialog::DbSetDialog(std::string settingsPath, QWidget* parent, Services services)
    : OutputDialog(parent, services), settingsPath_(std::move(settingsPath))
{
    // Each hook runs a modal sub-dialog on this dialog and reports its outcome. They capture this,
    // which is safe because form_ is a member and is destroyed with the dialog.
    TDBsetForm::Hooks hooks;
    hooks.editConnectionString = [this](int kind) {
        return ConnectionStringDialog::edit(this, kind, this->services());
    };
    hooks.openOracle = [this] {
        OracleDialog d(settingsPath_, this, this->services());
        return d.exec() == QDialog::Accepted;
    };
    hooks.openMySql = [this] {
        MySqlDialog d(settingsPath_, this, this->services());
        return d.exec() == QDialog::Accepted;
    };
    form_ = std::make_unique<TDBsetForm>(settingsPath_, messages(), std::move(hooks));

    setObjectName("TDBsetForm");
    setWindowTitle(q("配置数据库连接"));
    kinds_ = new QComboBox(this);
    kinds_->setObjectName("ComboBox1");
    // The combo index is used as the kind number in both directions, so kDbKindNames must list the
    // kinds in DbKind order.
    for (const char* name : kDbKindNames)
        kinds_->addItem(q(name));
    script_ = makeEdit(this, "Edit1");
    script_->setReadOnly(true);
    auto* browse = makeButton(this, "Button1", "...");
    // The browse button is sized from the font's width of "...." plus 24 pixels.
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 24);
    auto* test = makeButton(this, "Button2", "连接测试");
    auto* ok = makeButton(this, "BitBtn1", "确定");
    ok->setDefault(true);
    auto* cancel = makeButton(this, "BitBtn2", "取消");
    auto* asDefault = new QCheckBox(q("设置为默认连接"), this);
    asDefault->setObjectName("CheckBox1");
    asDefault->setChecked(true);

    auto* scriptRow = new QHBoxLayout;
    scriptRow->addWidget(script_, 1);
    scriptRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(captionFor(kinds_, "数据库类型："), kinds_);
    form->addRow(captionFor(script_, "连接脚本 ："), scriptRow);
    form->addRow(QString(), asDefault);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(6);
    layout->addLayout(buttonRow({test}, {ok, cancel}));
    setMinimumWidth(520);

    // The combo is filled and set before the index signal is connected. Otherwise the first
    // addItem, which selects index 0, would overwrite the form's loaded kind.
    showForm();
    connect(kinds_, &QComboBox::currentIndexChanged, this, [this](int index) { form_->kind = index; });
    connect(browse, &QPushButton::clicked, this, [this] {
        // A successful browse closes the dialog as accepted; otherwise the boxes are reloaded from
        // the form.
        if (form_->browse())
            accept();
        else
            showForm();
    });
    connect(test, &QPushButton::clicked, this, [this] {
        // Only a successful test closes the dialog; a failed one leaves it open.
        if (form_->test())
            accept();
    });
    connect(ok, &QPushButton::clicked, this, [this] {
        // The form's ok() is run and the dialog is then accepted without any check.
        form_->ok();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

DbSetDialog::~DbSetDialog() { detachChildren(); }

void DbSetDialog::showForm()
{
    // A kind outside the combo's range, such as kNotConnected, leaves the combo as it is.
    if (form_->kind >= 0 && form_->kind < kinds_->count())
        kinds_->setCurrentIndex(form_->kind);
    showText(script_, fromGbk(form_->connectionString));
    // This shows the start of a long connection string rather than its end.
    script_->setCursorPosition(0);
}

// ---- Oracle and MySQL ----------------------------------------------------------------

namespace {

// The Oracle and MySQL dialogs: one box per value of the form (the third masked), and
// "测试连接..." / "保存" / "关闭" working on what was typed.
template <typename Form, std::size_t N>
void buildConnectForm(QDialog* dialog, Form& form, const char* const (&captions)[N],
                      const std::array<std::string*, N>& values, QLineEdit* (&edits)[N])
{
    // N must be at least 3, because edits[2] is masked as the password; the callers pass 3 and 5.
    auto* boxes = new QFormLayout;
    for (std::size_t i = 0; i < N; ++i) {
        // The boxes are named Edit1 to EditN in caption order.
        edits[i] = makeEdit(dialog, ("Edit" + std::to_string(i + 1)).c_str());
        edits[i]->setText(fromGbk(*values[i]));
        boxes->addRow(captionFor(edits[i], captions[i]), edits[i]);
    }
    edits[2]->setEchoMode(QLineEdit::Password);
    // The value pointers are copied into the lambda, while edits is the dialog's own member array,
    // so the reference stays valid as long as the dialog's connections do.
    const auto take = [values, &edits] {
        for (std::size_t i = 0; i < N; ++i)
            *values[i] = toGbk(edits[i]->text());
    };
    QPushButton *test, *save, *close;
    connectDialogFrame(dialog, boxes, test, save, close);
    // Test copies the typed values into the form first, and its result leaves the dialog open
    // either way.
    QObject::connect(test, &QPushButton::clicked, dialog, [take, &form] {
        take();
        form.test();
    });
    QObject::connect(save, &QPushButton::clicked, dialog, [take, &form, dialog] {
        take();
        // Only a successful save closes the dialog as accepted.
        if (form.save())
            dialog->accept();
    });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
}

} // namespace

OracleDialog::OracleDialog(std::string settingsPath, QWidget* parent, Services services)
    : OutputDialog(parent, services), form_(std::move(settingsPath), messages())
{
    setObjectName("TDBconnectFormOracle");
    const char* const captions[] = {"服务名:", "用户名:", "密码:"};
    // The braces build the std::array of three pointers into form_, paired in order with the
    // captions, so the third box, the password, is the masked one.
    buildConnectForm(this, form_, captions, {&form_.serverName, &form_.userName, &form_.password}, edits_);
}

OracleDialog::~OracleDialog() { detachChildren(); }

MySqlDialog::MySqlDialog(std::string settingsPath, QWidget* parent, Services services)
    : OutputDialog(parent, services), form_(std::move(settingsPath), messages())
{
    setObjectName("TDBconnectForm");
    const char* const captions[] = {"服务器:", "用户名:", "密码:", "数据库:", "端口:"};
    // All five values, the port included, are bound as strings.
    buildConnectForm(this, form_, captions,
                     {&form_.serverName, &form_.userName, &form_.password, &form_.database, &form_.port}, edits_);
}

MySqlDialog::~MySqlDialog() { detachChildren(); }

// ---- ConnectionStringDialog ----------------------------------------------------------

ConnectionStringDialog::ConnectionStringDialog(int kind, OdbcSources sources, QWidget* parent, Services services)
    : OutputDialog(parent, services), kind_(kind)
{
    setObjectName("ConnectionStringDialog");
    setWindowTitle(q("数据链接属性"));
    shown_ = makeEdit(this, "connectionString");
    shown_->setReadOnly(true);
    ok_ = makeButton(this, "ok", "确定");
    ok_->setDefault(true);
    auto* cancel = makeButton(this, "cancel", "取消");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;

    // Access kinds get a file box, and every other kind gets the ODBC list and three boxes. Only
    // that branch's member pointers are set, and update() branches on kind_ the same way.
    if (kind_ == kAccess) {
        file_ = makeEdit(this, "file");
        auto* browse = makeButton(this, "browse", "浏览...");
        auto* fileRow = new QHBoxLayout;
        fileRow->addWidget(file_, 1);
        fileRow->addWidget(browse);
        form->addRow(captionFor(file_, "数据库文件："), fileRow);
        // A save dialog that does not ask before "replacing": the file chosen is opened, or
        // made when it is new.
        connect(browse, &QPushButton::clicked, this, [this] {
            // The picker starts at the trimmed text already in the box; closing it without a
            // choice leaves the box unchanged.
            const auto chosen =
                desktop().saveFileName(this, q("SQLite 数据库 (*.db *.db3 *.sqlite *.sqlite3 *.mdb);;所有文件 (*)"),
                                       file_->text().trimmed(), false);
            if (chosen)
                file_->setText(*chosen);
        });
        connect(file_, &QLineEdit::textChanged, this, &ConnectionStringDialog::update);
    } else {
        sources_ = new QListWidget(this);
        sources_->setObjectName("sources");
        auto heading = [this](const char* utf8) {
            auto* item = new QListWidgetItem(q(utf8), sources_);
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
            // A heading gets no flags, so it can be neither selected nor focused.
            item->setFlags(Qt::NoItemFlags);
        };
        auto entries = [this](const std::vector<std::string>& names, bool dataSource) {
            // An empty group still shows an unselectable "（无）" line under its heading.
            if (names.empty())
                (new QListWidgetItem(q("    （无）"), sources_))->setFlags(Qt::NoItemFlags);
            for (const std::string& name : names) {
                // The list shows the name indented by four spaces, while kNameRole keeps it
                // without the indent.
                auto* item = new QListWidgetItem(QStringLiteral("    ") + q(name), sources_);
                item->setData(kNameRole, q(name));
                item->setData(kIsDataSourceRole, dataSource);
            }
        };
        // When neither list holds anything, a single heading is shown and nothing can be chosen.
        if (sources.dataSources.empty() && sources.drivers.empty()) {
            heading("（没有找到 ODBC 数据源或驱动程序）");
        } else {
            heading("ODBC 数据源");
            entries(sources.dataSources, true);
            heading("ODBC 驱动程序");
            entries(sources.drivers, false);
        }
        database_ = makeEdit(this, "database");
        user_ = makeEdit(this, "user");
        password_ = makeEdit(this, "password");
        password_->setEchoMode(QLineEdit::Password);
        layout->addWidget(captionFor(sources_, "选择数据源或驱动程序："));
        layout->addWidget(sources_, 1);
        form->addRow(captionFor(database_, "数据库："), database_);
        form->addRow(captionFor(user_, "用户名："), user_);
        form->addRow(captionFor(password_, "密码："), password_);
        connect(sources_, &QListWidget::currentItemChanged, this, &ConnectionStringDialog::update);
        for (QLineEdit* e : {database_, user_, password_})
            connect(e, &QLineEdit::textChanged, this, &ConnectionStringDialog::update);
    }
    form->addRow(captionFor(shown_, "连接字符串："), shown_);
    layout->addLayout(form);
    layout->addSpacing(6);
    layout->addLayout(buttonRow({}, {ok_, cancel}));
    setMinimumWidth(480);
    // One call at the end sets the shown string and the 确定 button to match the starting state,
    // which disables 确定 when nothing is chosen yet.
    update();
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ConnectionStringDialog::update()
{
    // It is cleared first so that a blank file box, or a heading as the current item, leaves no
    // string.
    result_.clear();
    if (kind_ == kAccess) {
        const QString file = file_->text().trimmed();
        if (!file.isEmpty())
            result_ = accessConnectionString(toGbk(file));
    } else if (const QListWidgetItem* item = sources_->currentItem(); item && item->data(kNameRole).isValid()) {
        // unixODBC's names and the typed values are UTF-8; the models keep the string in GBK.
        result_ = text::utf8ToGbk(odbcConnectionString(item->data(kNameRole).toString().toStdString(),
                                                       item->data(kIsDataSourceRole).toBool(),
                                                       database_->text().toStdString(), user_->text().toStdString(),
                                                       password_->text().toStdString()));
    }
    showText(shown_, fromGbk(result_));
    shown_->setCursorPosition(0);
    // 确定 is enabled only when a connection string could be built.
    ok_->setEnabled(!result_.empty());
}

std::optional<std::string> ConnectionStringDialog::edit(QWidget* parent, int kind, Services services)
{
    // The ODBC sources are listed only for kinds other than Access; the Access form never reads
    // them.
    ConnectionStringDialog d(kind, kind == kAccess ? OdbcSources{} : listOdbcSources(), parent, services);
    // A rejected or closed dialog answers nullopt.
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return d.connectionString();
}

int execDbSetDialog(QWidget* parent, const std::string& settingsPath)
{
    // The dialog is built with default Services, and the QDialog result code (Accepted or
    // Rejected) is returned.
    DbSetDialog d(settingsPath, parent);
    return d.exec();
}

} // namespace tarvimo::output::ui
