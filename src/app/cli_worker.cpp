// `tarvimo-cli worker`: one of any number of processes, on any number of machines, that
// share the runs seeded in a Redis frontier. It looks for runs, loads each run's task from
// the copy seeded with it (no shared folder is needed), and fetches, extracts and cleans its
// pages with the fetchers a local run would have; the rows go back through Redis to the
// process that seeded the run.
#include "app/cli.h"

#include "app/cli_headless.h"
#include "app/cli_parser.h"
#include "base/files.h"
#include "engine/shared_queue.h"
#include "engine/task_connection.h"
#include "engine/task_exec.h"
#include "engine/task_master.h"
#include "engine/task_thread.h"
#include "frontier/redis_frontier.h"

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <unistd.h>

namespace tarvimo::cli {

const CommandSpec& workerCommand()
{
    static const CommandSpec spec{
        "worker",
        "fetch the pages of the runs seeded in a shared frontier, on this machine",
        {},
        {{"frontier", OptionSpec::kText, "redis://HOST:PORT/DB", "the shared frontier (required)"},
         {"threads", OptionSpec::kPositiveNumber, "N", "fetch workers per run (default: the settings file's count)"},
         {"exit-when-idle", OptionSpec::kFlag, "", "end when no run is left to work on (default: wait for new runs)"},
         {"time", OptionSpec::kText, "TEXT", "the text of every time column, for reproducible output"}},
        {},
        "Runs are seeded by 'tarvimo-cli run TASK --frontier URL' (or search). A page a worker takes is\n"
        "leased: if the worker dies, the page goes back to the queue when the lease ends. Ctrl-C or\n"
        "SIGTERM ends the worker; its pages in the middle come back the same way.\n"};
    return spec;
}

namespace {

// Lines of every fetcher on standard error, one at a time.
class Lines {
public:
    explicit Lines(std::ostream& err) : err_(err) {}
    void say(const std::string& line)
    {
        std::lock_guard lk(mutex_);
        err_ << "tarvimo-cli: " << line << "\n";
        err_.flush();
    }

private:
    std::ostream& err_;
    std::mutex mutex_;
};

// The fetchers of one run on this machine.
class RunWork {
public:
    // 'file': the task's copy, removed with the run's work.
    RunWork(frontier::RedisFrontier& redis, const std::string& runId, engine::TaskPtr task, std::string file,
            const engine::Environment& env, int threads, Lines& lines)
        : task_(std::move(task)), file_(std::move(file))
    {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        const std::string referer = env.catalogue.baseUrl("D1");
        const std::string tag = "[" + runId.substr(0, 8) + "] ";
        queue_ = std::make_unique<engine::SharedQueue>(
            redis, runId, std::string(host) + ":" + std::to_string(::getpid()),
            engine::gatherSetupOf(task_->config, {}, engine::taskConnection(task_->config, env.settingsPath, referer)),
            engine::SharedQueue::Hooks{
                [&lines, tag](const std::string& line) { lines.say(tag + line); }, {}, [this] { live_.fetch_sub(1); }});
        shared_.charType.store(task_->config.charType);
        const int n = engine::fetcherCount(task_->config, threads, env.settingsPath);
        for (int i = 0; i < n; ++i) {
            live_.fetch_add(1);
            fetchers_.push_back(std::make_unique<engine::TtaskThread>(
                *queue_, engine::FetcherSetup{task_, &env, &shared_, referer}, i));
        }
    }
    ~RunWork()
    {
        // Pages in the middle stay leased and come back to the queue when their lease ends.
        queue_->abandon();
        for (auto& f : fetchers_)
            f->terminate();
        fetchers_.clear(); // joins
        files::removeFile(file_);
    }
    bool over() const { return live_.load() == 0; }

private:
    engine::TaskPtr task_;
    const std::string file_;
    engine::SharedRunValues shared_;
    std::unique_ptr<engine::SharedQueue> queue_;
    std::atomic<int> live_{0};
    std::vector<std::unique_ptr<engine::TtaskThread>> fetchers_;
};

} // namespace

int runWorker(const std::vector<std::string>& args, const std::string& home, std::ostream& out, std::ostream& err)
{
    int status = kOk;
    const auto line = parseOrReport(workerCommand(), args, out, err, status);
    if (!line)
        return status;
    if (!line->has("frontier"))
        return usageError(workerCommand(), "--frontier is required", err);
    auto address = frontier::parseRedisAddress(line->value("frontier"));
    if (!address)
        return usageError(workerCommand(), address.failure().reason, err);

    const engine::Environment env = commandEnvironment(home, line->value("time"));
    const std::string folder = files::joinPath(home, "Worker");
    frontier::ConnectionOptions connection;
    connection.stopping = [] { return InterruptGuard::requested(); };
    frontier::RedisFrontier redis(*address, "tarvimo", connection);
    Lines lines(err);
    InterruptGuard guard;
    std::map<std::string, std::unique_ptr<RunWork>> runs;
    std::set<std::string> refused, finished;
    bool troubled = false;
    const auto started = std::chrono::steady_clock::now();
    lines.say("worker for " + line->value("frontier") + " started");
    while (!InterruptGuard::requested()) {
        auto active = redis.activeRuns();
        if (!active) {
            if (!troubled)
                lines.say("Redis cannot be reached: " + active.failure().reason);
            troubled = true;
        } else {
            troubled = false;
            for (const auto& id : *active) {
                if (runs.contains(id) || refused.contains(id) || finished.contains(id))
                    continue;
                auto info = redis.runInfo(id);
                if (!info)
                    continue; // finished in the meantime
                // The task comes with the run: a copy of its file, loaded as a run loads it.
                const std::string file = files::joinPath(folder, id + "-" + files::baseName(info->fields["file"]));
                engine::TaskLoad load;
                try {
                    files::makeDirs(folder);
                    files::writeAtomic(file, info->taskBytes);
                    load = engine::loadTask(file);
                } catch (const std::exception& e) {
                    load.error = e.what();
                }
                if (!load.task) {
                    lines.say("run " + id + ": the task cannot be read (" + load.error + ")");
                    refused.insert(id);
                    continue;
                }
                lines.say("run " + id + ": working on " + files::baseName(info->fields["file"]));
                runs.emplace(id, std::make_unique<RunWork>(redis, id, std::move(load.task), file, env,
                                                           line->number("threads"), lines));
            }
        }
        for (auto it = runs.begin(); it != runs.end();) {
            if (it->second->over()) {
                lines.say("run " + it->first + ": no pages left");
                finished.insert(it->first);
                it = runs.erase(it);
            } else {
                ++it;
            }
        }
        // Idle: no run here and none active (after a short wait for a seed that is on its way).
        if (line->has("exit-when-idle") && runs.empty() && active && active->empty() &&
            std::chrono::steady_clock::now() - started > std::chrono::seconds(3))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    runs.clear();
    err << "tarvimo-cli: Redis round trips: " << redis.roundTrips() << "\n";
    return kOk;
}

} // namespace tarvimo::cli
