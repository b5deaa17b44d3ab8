/*
 * Connects the automatic-run engine to the main window: AutomaticRuns is made with the window's
 * environment and this object as its host, and calls back here to start tasks, report a task's
 * run, update the window's auto-run set and show skipped runs on the status line. Each start goes
 * through the window's startTaskByName, and the HostRun returned is then looked up through runOf.
 * A start-up scan that finds tasks to run at start queues the auto-run dialog rather than showing
 * it inside the scan.
 */
#include "app/ui/desktop_automation.h"

#include "app/ui/main_window.h"
#include "automation/ui/auto_task_form.h"
#include "automation/schedule.h"
#include "base/text.h"
#include "store/task_paths.h"

#include <QLabel>

#include <set>

namespace tarvimo::app::ui {

DesktopAutomation::DesktopAutomation(TmainForm& window, automation::AutomationOptions options,
                                     std::function<int(QDialog&)> execDialog)
    : QObject(&window), window_(window), execDialog_(std::move(execDialog))
{
    runs_ = std::make_unique<automation::AutomaticRuns>(window.environment(), *this, std::move(options));
    // A task made daily in the editor joins the minute tick at once, not at the next start.
    connect(&window, &TmainForm::librarySaved, this, [this](const QString& path) {
        const auto s = automation::readSchedule(path.toStdString(), true);
        // A task saved as automatic but not at start-up joins the tick by its name at once; other
        // schedules are left alone.
        if (s && s->autotask && !s->atStartup)
            runs_->autoTask().add(store::taskNameOf(path.toStdString()));
    });
}

DesktopAutomation::~DesktopAutomation() = default;

void DesktopAutomation::scanScheduledTasks()
{
    if (runs_->startup())
        QMetaObject::invokeMethod(this, &DesktopAutomation::showAutoRunDialog, Qt::QueuedConnection);
}

void DesktopAutomation::showAutoRunDialog()
{
    automation::ui::TautoTaskForm form(*runs_, window_.environment().home, &window_);
    if (execDialog_)
        execDialog_(form);
    else
        form.exec();
}

automation::HostRun DesktopAutomation::startTask(const std::string& nameGbk)
{
    window_.startTaskByName(nameGbk, {}, false);
    return runOf(nameGbk);
}

automation::HostRun DesktopAutomation::runOf(const std::string& nameGbk) const
{
    return {window_.frameOf(nameGbk), window_.autoSaveOf(nameGbk)};
}

void DesktopAutomation::autoRunListChanged(const std::vector<std::string>& namesGbk)
{
    // The window receives the names as a set, ordered and without repeats.
    window_.setAutoRunTasks(std::set<std::string>(namesGbk.begin(), namesGbk.end()));
}

void DesktopAutomation::autoRunSkipped(const std::string& nameGbk, const std::string& message)
{
    window_.statusPanel(0)->setText(QString::fromStdString("[" + text::gbkToUtf8(nameGbk) + "] " + message));
}

} // namespace tarvimo::app::ui
