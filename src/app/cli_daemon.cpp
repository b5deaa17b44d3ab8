/*
 * Runs the automatic tasks without a display. The Daemon is the host that AutomaticRuns calls back
 * through startTask, runOf and autoRunSkipped. It keeps one Run per GBK task name in runs_, and
 * each Run owns its message sink, its task frame and the headless frame that prints progress and
 * holds the automatic save. exec starts the startup tasks, then spins a Qt event loop until the
 * stop callback fires. It then stops every run, waits for its threads and keeps the collected
 * rows. runDaemon parses the command, installs the interrupt guard, takes the home's lock and runs
 * exec.
 */
#include "app/daemon.h"

#include "app/cli.h"
#include "app/cli_headless.h"
#include "app/cli_parser.h"
#include "app/desktop_start.h"
#include "automation/schedule.h"
#include "base/messages.h"
#include "base/text.h"
#include "run/frame_task_data.h"
#include "store/settings.h"
#include "store/task_paths.h"

#include <QEventLoop>
#include <QTimer>

namespace tarvimo::cli {

namespace {

// The message boxes of a daemon's run: lines on standard error; questions answered no.
class LineMessages : public UserMessages {
public:
    explicit LineMessages(std::function<void(const std::string&)> line) : line_(std::move(line)) {}
    void warning(std::string_view text) override { line_("warning: " + std::string(text)); }
    void information(std::string_view text) override { line_(std::string(text)); }
    // Every question is logged with "[no]" and answered false, so a run never waits for input.
    bool question(std::string_view text) override
    {
        line_(std::string(text) + " [no]");
        return false;
    }

private:
    std::function<void(const std::string&)> line_;
};

} // namespace

// The frame is built on *messages and the headless frame on *frame. Members are destroyed in
// reverse order, so each one goes before whatever it refers to.
struct Daemon::Run {
    std::unique_ptr<LineMessages> messages;
    std::unique_ptr<run::TFrameTaskData> frame;
    std::unique_ptr<HeadlessFrame> headless;
    // A default HostRun is what callers get for no run. This one dereferences 'headless', so it
    // needs a fully built Run.
    automation::HostRun host() const { return {frame.get(), &headless->autoSave()}; }
};

Daemon::Daemon(engine::Environment env, std::ostream& err, automation::AutomationOptions options)
    : env_(std::move(env)), err_(err)
{
    // The automation receives *this as its host, so it calls back into this Daemon.
    automation_ = std::make_unique<automation::AutomaticRuns>(env_, *this, std::move(options));
}

Daemon::~Daemon()
{
    // The frames go before the automation that watches them.
    runs_.clear();
}

std::string Daemon::stamp() const
{
    // The time comes from the automation's now() rather than straight from the system clock.
    return automation_->now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

void Daemon::line(const std::string& taskUtf8, const std::string& text)
{
    // The " [task]" part appears only when a task name is given, so daemon-wide lines carry just
    // the prefix and the stamp.
    err_ << "tarvimo-cli: " << stamp() << (taskUtf8.empty() ? "" : " [" + taskUtf8 + "]") << " " << text << "\n";
    err_.flush();
}

automation::HostRun Daemon::runOf(const std::string& nameGbk) const
{
    const auto it = runs_.find(nameGbk);
    // An unknown name gives a default HostRun.
    return it == runs_.end() ? automation::HostRun{} : it->second->host();
}

void Daemon::autoRunSkipped(const std::string& nameGbk, const std::string& message)
{
    line(text::gbkToUtf8(nameGbk), message);
}

automation::HostRun Daemon::startTask(const std::string& nameGbk)
{
    // Blank names start nothing and get a default HostRun.
    if (text::trim(nameGbk).empty())
        return {};
    const std::string nameUtf8 = text::gbkToUtf8(nameGbk);
    // operator[] inserts an empty slot on first use. A second start of the same task reuses the
    // existing Run: a finished run starts over, any other is resumed.
    auto& slot = runs_[nameGbk];
    if (slot) {
        run::TFrameTaskData& frame = *slot->frame;
        if (frame.finished()) {
            line(nameUtf8, "starting again");
            frame.restartRun();
        } else {
            frame.controlRun(engine::RunCommand::Resume);
        }
        return slot->host();
    }
    auto r = std::make_unique<Run>();
    r->messages = std::make_unique<LineMessages>([this, nameUtf8](const std::string& text) { line(nameUtf8, text); });
    r->frame = std::make_unique<run::TFrameTaskData>(*r->messages, env_);
    r->headless = std::make_unique<HeadlessFrame>(*r->frame, err_, [this, nameUtf8] {
        return "tarvimo-cli: " + stamp() + " [" + nameUtf8 + "] ";
    });
    ProgressPrinter* printer = &r->headless->printer();
    // When a run ends, the counters are printed once more with 'true'.
    QObject::connect(r->frame.get(), &run::TFrameTaskData::runEnded, [printer] { printer->counters(true); });
    // A shared frontier in the settings spreads the daemon's runs over the workers there.
    engine::RunOptions options;
    // The shared frontier is read again for each new run, so a settings change reaches runs
    // created later.
    options.frontier = store::settings::readSharedFrontier(env_.settingsPath);
    r->frame->setRunOptions(options);
    // The Run goes into the map before its run starts. A task file that fails to load leaves the
    // slot filled, so a later start takes the reuse branch above.
    slot = std::move(r);
    line(nameUtf8, "starting");
    slot->frame->startRun(store::taskPath(env_.home, nameGbk), false, "");
    // A null task() means the file could not be read. The failure is logged, but the host is still
    // returned.
    if (!slot->frame->task()) {
        const std::string& why = slot->frame->loadError();
        line(nameUtf8, "cannot read the task file" + (why.empty() ? std::string() : " (" + why + ")"));
    }
    return slot->host();
}

int Daemon::exec(const std::function<bool()>& stopRequested)
{
    // startup() decides whether the start-time tasks run now.
    const bool atStart = automation_->startup();
    std::string daily;
    for (const auto& n : automation_->autoTask().tasks()) {
        const auto s = automation::readSchedule(store::taskPath(env_.home, n));
        // Each daily task is listed with its run time when its schedule can be read, and by name
        // alone otherwise.
        daily += (daily.empty() ? "" : ", ") + text::gbkToUtf8(n) + (s ? " " + text::gbkToUtf8(s->runTime) : "");
    }
    if (!daily.empty())
        line({}, "daily tasks: " + daily);
    if (atStart) {
        // What the auto-run dialog would list, started as its "确定" starts them.
        std::vector<std::string> names;
        std::string list;
        for (const auto& t : automation::startupTasks(env_.home)) {
            names.push_back(t.name);
            list += (list.empty() ? "" : ", ") + text::gbkToUtf8(t.name);
        }
        line({}, "tasks that run at start: " + list);
        // The start-time tasks start in list order, spaced by the interval that "1" gives.
        automation_->startInOrder(names, automation::intervalSeconds("1"));
    } else if (daily.empty()) {
        line({}, "no task is set to run automatically (section schedule, autotask=1); waiting");
    }

    QEventLoop loop;
    QTimer watch;
    // Stopping is a flag checked every 100 ms, not an event that wakes the loop.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (stopRequested())
            loop.quit();
    });
    QTimer progress;
    // Once a second, the counters are printed for each run that has not finished.
    QObject::connect(&progress, &QTimer::timeout, [&] {
        for (auto& [name, r] : runs_)
            if (!r->frame->finished())
                r->headless->printer().counters(false);
    });
    watch.start(100);
    progress.start(1000);
    loop.exec();
    watch.stop();
    progress.stop();

    line({}, "stopping; the rows collected so far are kept");
    // Every run is told to stop before any is waited on, so all runs wind down together and the
    // waits do not add up.
    for (auto& [name, r] : runs_)
        r->frame->controlRun(engine::RunCommand::Stop);
    for (auto& [name, r] : runs_) {
        const std::string nameUtf8 = text::gbkToUtf8(name);
        // Each run gets up to 60 seconds for its threads. A timeout is logged, and the rows are
        // kept anyway.
        if (!r->frame->waitForThreads(60000))
            line(nameUtf8, "a worker did not end in time");
        // Only runs with collected rows are saved. A failed keep() prints nothing here.
        if (r->frame->grid().dataRowCount() > 0) {
            if (const Expected<std::string> kept = r->headless->autoSave().keep(); kept)
                line(nameUtf8, std::to_string(r->frame->grid().dataRowCount()) + " rows kept in " + *kept);
        }
    }
    // The daemon exits with 0 however its runs ended.
    return kOk;
}

const CommandSpec& daemonCommand()
{
    static const CommandSpec spec{
        "daemon",
        "run the automatic tasks without a display until stopped",
        {},
        {},
        {},
        "Starts the tasks set to run at start, then the daily ones at their time, with the\n"
        "import and repeats of each. Lines go to standard error. SIGTERM, SIGHUP or Ctrl-C (any\n"
        "number of them) stops every run, keeps the collected rows in the automatic save and\n"
        "exits 0. One program runs on a home: it holds the home's tarvimo.lock.\n"};
    return spec;
}

int runDaemon(const std::vector<std::string>& args, const std::string& home, std::ostream& out, std::ostream& err)
{
    int status = kOk;
    if (!parseOrReport(daemonCommand(), args, out, err, status))
        return status;
    // The guard is installed before anything starts, so an interrupt during startup still ends the
    // loop.
    InterruptGuard guard;
    auto app = ensureApplication();
    // One program per home runs its automatic tasks, however the home is named: two would
    // import every row twice.
    const app::SingleInstance instance(home);
    if (!instance.acquired()) {
        // Two failures are told apart: the lock file could not be used at all, or another process
        // holds it. The other process's ID is shown only when it is positive.
        if (!instance.anotherRunning())
            err << "tarvimo-cli: cannot lock " << instance.lockFile() << ": " << instance.error() << "\n";
        else
            err << "tarvimo-cli: another Tarvimo program"
                << (instance.holder() > 0 ? " (process " + std::to_string(instance.holder()) + ")" : std::string())
                << " is running on " << instance.home() << "; it holds " << instance.lockFile() << "\n";
        return kFileError;
    }
    Daemon daemon(commandEnvironment(home), err);
    return daemon.exec([] { return InterruptGuard::requested(); });
}

} // namespace tarvimo::cli
