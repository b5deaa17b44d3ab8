/*
 * Implements the file choosers, the shell open and the base dialog for the output dialogs. Both
 * choosers start at startPath, and a chosen path is returned and its folder stored in a per-user
 * INI settings file under a key for its purpose, which lastFolder reads back for the next chooser.
 * openFile runs xdg-open and waits a bounded time for it. OutputDialog fills in the messages and
 * desktop a caller left null.
 */
#include "output/ui/desktop.h"

#include "run/qt_text.h"
#include "run/ui/message_boxes.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace tarvimo::output::ui {

namespace {

// How long opening a file may hold the window: long enough for xdg-open to hand the file
// over or say it cannot; a program it runs in front of it stays running past this.
constexpr int kOpenerWaitMs = 3000;

// A fresh QSettings each call; every one reads and writes the same per-user INI file.
QSettings dialogSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarvimo"), QStringLiteral("dialogs"));
}

QString folderKey(Desktop::Purpose purpose)
{
    return purpose == Desktop::Purpose::Open ? QStringLiteral("lastOpenFolder") : QStringLiteral("lastFolder");
}

std::optional<QString> chosen(const QString& path, Desktop::Purpose purpose)
{
    // An empty path means the chooser was cancelled: nothing is returned and no folder is stored.
    if (path.isEmpty())
        return std::nullopt;
    Desktop::rememberFolderOf(path, purpose);
    return path;
}

} // namespace

QString Desktop::lastFolder(Purpose purpose)
{
    const QString folder = dialogSettings().value(folderKey(purpose)).toString();
    // A stored folder that no longer exists counts as none.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void Desktop::rememberFolderOf(const QString& chosenFile, Purpose purpose)
{
    dialogSettings().setValue(folderKey(purpose), QFileInfo(chosenFile).absolutePath());
}

// Tracing it: "/data/out.csv" with no stored folder gives "/data/out.csv"; with a stored
// "/home/u/exports" it gives "/home/u/exports/out.csv"; "out.csv" with none gives out.csv in the
// home folder; an empty suggestion gives the folder alone.
QString Desktop::startPath(const QString& suggested, Purpose purpose)
{
    const QFileInfo info(suggested);
    const bool folderOnly = suggested.isEmpty() || info.isDir();
    QString folder = lastFolder(purpose);
    // A bare name has no folder of its own: never the process's working folder.
    if (folder.isEmpty() && !info.isRelative())
        folder = folderOnly ? info.absoluteFilePath() : info.absolutePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folderOnly ? folder : QDir(folder).filePath(info.fileName());
}

std::optional<QString> Desktop::saveFileName(QWidget* parent, const QString& filter, const QString& suggested,
                                             bool confirmOverwrite)
{
    // Qt asks before replacing by default; only confirmOverwrite false sets DontConfirmOverwrite.
    const QFileDialog::Options options = confirmOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
    return chosen(QFileDialog::getSaveFileName(parent, QString(), startPath(suggested), filter, nullptr, options),
                  Purpose::Save);
}

std::optional<QString> Desktop::openFileName(QWidget* parent, const QString& filter, const QString& suggested)
{
    return chosen(QFileDialog::getOpenFileName(parent, QString(), startPath(suggested, Purpose::Open), filter),
                  Purpose::Open);
}

// A start failure frees the process and reports Qt's error text. Not finishing within
// kOpenerWaitMs counts as success and leaves the process running; a normal exit with code 0
// succeeds, and any other end reports its trimmed stderr or, when that is empty, its exit code.
bool Desktop::openFile(const QString& path, QString* why)
{
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return fail(q("没有安装打开文件的程序 (xdg-open)"));
    // Freed when it ends, which may be after this returns.
    auto* process = new QProcess;
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(opener, {path});
    if (!process->waitForStarted()) {
        const QString reason = process->errorString();
        delete process;
        return fail(reason);
    }
    if (!process->waitForFinished(kOpenerWaitMs))
        return true;
    if (process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0)
        return true;
    const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    return fail(said.isEmpty() ? QStringLiteral("xdg-open: exit status %1").arg(process->exitCode()) : said);
}

Desktop& systemDesktop()
{
    // One instance, made on first use and shared by every caller.
    static Desktop desktop;
    return desktop;
}

QString qtFilter(std::string_view pipeFilter)
{
    // Parts are read as name and pattern pairs; a trailing name without patterns is dropped.
    // "Images|*.jpg;*.png" gives "Images (*.jpg *.png)", and "CSV (*.txt)|*.csv" loses the name's
    // own parentheses: "CSV (*.csv)".
    const QStringList parts = q(pipeFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        const QString patterns = parts[i + 1].trimmed().replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses of the name; a name without
        // them gets the pattern column's.
        const qsizetype open = name.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && name.endsWith(QLatin1Char(')')))
            name = name.left(open).trimmed() + QStringLiteral(" (") + patterns + QLatin1Char(')');
        else
            name += QStringLiteral(" (") + patterns + QLatin1Char(')');
        filters << name;
    }
    return filters.join(QStringLiteral(";;"));
}

OutputDialog::OutputDialog(QWidget* parent, Services services) : QDialog(parent)
{
    // Without given messages the dialog makes its own message boxes, owned by boxes_ and parented
    // to it; a null desktop falls back to systemDesktop.
    if (!services.messages) {
        boxes_ = std::make_unique<run::ui::MessageBoxes>(this);
        services.messages = boxes_.get();
    }
    messages_ = services.messages;
    desktop_ = services.desktop ? services.desktop : &systemDesktop();
    setModal(true);
}

OutputDialog::~OutputDialog() = default;

void OutputDialog::detachChildren()
{
    // Covers every descendant at any depth, and lambdas connected with this dialog as context too.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
}

} // namespace tarvimo::output::ui
