/*
 * Adds the options that stream a run's rows to JSONL, CSV or a POST endpoint, and that share a run
 * through Redis, and drives a run with those outputs. withPipelineOptions adds the options to a
 * command, and pipelineRunOptions checks how they combine and turns them into run options.
 * RunSinks makes one Slot per chosen output. The slots are attached to the frame before the run,
 * opened inside the start callback once the grid's titles exist, and finished after driveRun
 * returns. Each slot records its file position under its name in the run's journal, and POST rows
 * wait in that journal when the run has one.
 */
#include "app/cli_pipeline.h"

#include "base/text.h"
#include "frontier/redis_frontier.h"
#include "output/row_sinks.h"
#include "store/run_journal.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <deque>
#include <mutex>

namespace tarvimo::cli {

// The spec is taken by value, so the caller's spec is left unchanged; the command's own options
// come first in its help.
CommandSpec withPipelineOptions(CommandSpec spec)
{
    const OptionSpec options[] = {
        {"resume", OptionSpec::kFlag, "",
         "continue the task's last run where it stopped or was killed (pages done are not fetched again)"},
        {"no-journal", OptionSpec::kFlag, "", "keep no journal: the run cannot be continued after a stop or a crash"},
        {"jsonl", OptionSpec::kText, "FILE", "append each row as it arrives to FILE, one JSON object per line"},
        {"csv", OptionSpec::kText, "FILE", "append each row as it arrives to FILE as CSV (RFC 4180, UTF-8)"},
        {"csv-bom", OptionSpec::kFlag, "", "begin a new --csv file with a byte-order mark, for spreadsheets"},
        {"post", OptionSpec::kText, "URL", "POST the rows as JSON to URL in batches, retried until accepted"},
        {"frontier", OptionSpec::kText, "redis://HOST:PORT/DB",
         "share the run through Redis: workers anywhere fetch its pages, the rows come back here"},
        {"no-work", OptionSpec::kFlag, "", "with --frontier: leave the fetching to the workers"},
        {"lease", OptionSpec::kPositiveNumber, "SECONDS",
         "with --frontier: how long a worker holds a page before it goes to another (default 120)"},
    };
    spec.options.insert(spec.options.end(), std::begin(options), std::end(options));
    return spec;
}

// "threads" must be one of the command's own options; number() gives 0 for any option not given,
// so leaseSeconds is 0 without --lease.
Expected<engine::RunOptions> pipelineRunOptions(const ParsedCommand& line)
{
    engine::RunOptions o;
    o.threads = line.number("threads");
    o.resume = line.has("resume");
    o.journal = !line.has("no-journal");
    o.frontier = line.value("frontier");
    o.work = !line.has("no-work");
    o.leaseSeconds = line.number("lease");
    // The checks run in this order, and the first combination that fails is the one reported.
    if (o.resume && !o.journal)
        return fail("--resume needs the journal that --no-journal turns off");
    if (o.frontier.empty() && (line.has("no-work") || line.has("lease")))
        return fail("--no-work and --lease go with --frontier");
    if (line.has("csv-bom") && !line.has("csv"))
        return fail("--csv-bom goes with --csv");
    // A malformed frontier address is rejected here with the parser's own failure reason.
    if (!o.frontier.empty())
        if (auto address = frontier::parseRedisAddress(o.frontier); !address)
            return address.failure();
    return o;
}

namespace {

// The endpoint's rows wait in the run's journal, so neither a crash nor an endpoint that is
// down loses them; a run without a journal keeps them in memory.
class JournalOutbox final : public output::Outbox {
public:
    // Each call asks the frame for its journal at that moment; without one, rows live in a deque
    // guarded by the mutex, because the poster calls these methods from its own thread.
    JournalOutbox(run::TFrameTaskData& frame, std::string name) : frame_(frame), name_(std::move(name)) {}
    void keep(const std::string& rowJson) override
    {
        if (store::RunJournal* j = frame_.runJournal())
            return j->keep(name_, rowJson);
        std::lock_guard lk(mutex_);
        // In-memory ids start at 1 and rise by one per row, so the deque stays in arrival order.
        memory_.emplace_back(++lastId_, rowJson);
    }
    std::vector<std::pair<std::int64_t, std::string>> oldest(std::size_t n) override
    {
        if (store::RunJournal* j = frame_.runJournal())
            return j->oldest(name_, n);
        std::lock_guard lk(mutex_);
        // The rows are returned as copies and not removed: with 5 waiting and n = 3, ids 1 to 3
        // come back and stay until accepted() names them.
        return {memory_.begin(), memory_.begin() + static_cast<std::ptrdiff_t>(std::min(n, memory_.size()))};
    }
    void accepted(const std::vector<std::int64_t>& ids) override
    {
        if (store::RunJournal* j = frame_.runJournal())
            return j->accepted(ids);
        std::lock_guard lk(mutex_);
        // Ids that match no waiting row are ignored.
        std::erase_if(memory_,
                      [&](const auto& row) { return std::find(ids.begin(), ids.end(), row.first) != ids.end(); });
    }
    std::size_t waiting() override
    {
        if (store::RunJournal* j = frame_.runJournal())
            return j->waiting(name_);
        std::lock_guard lk(mutex_);
        return memory_.size();
    }

private:
    run::TFrameTaskData& frame_;
    const std::string name_;
    std::mutex mutex_;
    std::deque<std::pair<std::int64_t, std::string>> memory_;
    std::int64_t lastId_ = 0;
};

// Titles are converted from GBK to UTF-8, and only trailing empty titles are dropped: "a", "",
// "b", "", "" gives "a", "", "b".
std::vector<std::string> titlesOf(const run::ResultGrid& grid)
{
    std::vector<std::string> titles;
    for (int c = 0; c < grid.columnCount(); ++c)
        titles.push_back(text::gbkToUtf8(grid.title(c)));
    while (!titles.empty() && titles.back().empty())
        titles.pop_back();
    return titles;
}

} // namespace

// One sink as the masters see it: a name the journal records its position under, and the
// real sink once the run's titles are known.
class RunSinks::Slot final : public engine::RowSink {
public:
    enum class Kind { Jsonl, Csv, Post };
    // outbox_ is built with name(), which reads kind_ and target_; they are declared before
    // outbox_, so they are already set when it is built.
    Slot(Kind kind, std::string target, bool bom, run::TFrameTaskData& frame)
        : kind_(kind), target_(std::move(target)), bom_(bom), frame_(frame), outbox_(frame, name())
    {
    }

    // For example "csv:out.csv": the key for this slot's position and outbox rows in the journal.
    std::string name() const override
    {
        return (kind_ == Kind::Jsonl ? "jsonl:" : kind_ == Kind::Csv ? "csv:" : "post:") + target_;
    }
    // The file sink's checkpoint as decimal text; a POST slot has no position and gives "".
    std::string position() override { return file_ ? std::to_string(file_->checkpoint()) : std::string(); }
    // A row delivered before open() is dropped, since neither sink exists yet.
    void deliver(const std::vector<std::string>& row) override
    {
        if (file_)
            file_->deliver(row);
        else if (post_)
            post_->deliver(row);
    }

    // The titles are read from the grid, so this must run after the run has started.
    Expected<void> open()
    {
        const auto titles = titlesOf(frame_.grid());
        if (kind_ == Kind::Post) {
            post_ = std::make_unique<output::PostSink>(titles, target_, outbox_, [this](const std::string& line) {
                // The poster's thread: the line joins the run's messages on the main thread.
                QMetaObject::invokeMethod(
                    &frame_, [f = &frame_, line] { f->addMessage(line); }, Qt::QueuedConnection);
            });
            post_->start();
            return {};
        }
        if (kind_ == Kind::Jsonl)
            file_ = std::make_unique<output::JsonlSink>(titles, target_);
        else
            file_ = std::make_unique<output::CsvSink>(titles, target_, bom_);
        // On a resumed run, the file is cut back to the recorded checkpoint; stoull reads the
        // decimal text that position() wrote.
        store::RunJournal* journal = frame_.runJournal();
        // A continued run's file goes back to what the journal recorded: the lines written
        // after the last page it kept belong to pages fetched again.
        if (journal && frame_.resumedRun())
            if (const std::string at = journal->sinkPosition(name()); !at.empty())
                if (auto cut = file_->restoreTo(std::stoull(at)); !cut)
                    return cut.failure();
        if (auto opened = file_->open(); !opened)
            return opened.failure();
        // The fresh position is committed at once, so a later resume cuts back no further than
        // here.
        if (journal) {
            journal->setSinkPosition(name(), position());
            if (auto kept = journal->commit(); !kept)
                return kept.failure();
        }
        return {};
    }

    // A file slot only reports its status. A POST slot drains in 200 ms steps, pumping events
    // between steps so queued messages reach the frame, and returns the last drain result once the
    // deadline passes.
    Expected<void> finish(std::chrono::milliseconds limit)
    {
        if (file_)
            return file_->status();
        if (!post_)
            return {};
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto drained = post_->drain(std::chrono::milliseconds(200));
            QCoreApplication::processEvents();
            if (drained || std::chrono::steady_clock::now() >= deadline)
                return drained;
        }
    }

private:
    const Kind kind_;
    const std::string target_;
    const bool bom_;
    run::TFrameTaskData& frame_;
    JournalOutbox outbox_;
    std::unique_ptr<output::FileRowSink> file_;
    std::unique_ptr<output::PostSink> post_;
};

// Slots are made in the order JSONL, CSV, POST, and are opened and finished in that order.
RunSinks::RunSinks(run::TFrameTaskData& frame, const ParsedCommand& line) : frame_(frame)
{
    if (line.has("jsonl"))
        slots_.push_back(std::make_unique<Slot>(Slot::Kind::Jsonl, line.value("jsonl"), false, frame));
    if (line.has("csv"))
        slots_.push_back(std::make_unique<Slot>(Slot::Kind::Csv, line.value("csv"), line.has("csv-bom"), frame));
    if (line.has("post"))
        slots_.push_back(std::make_unique<Slot>(Slot::Kind::Post, line.value("post"), false, frame));
}

RunSinks::~RunSinks() = default;

void RunSinks::attach()
{
    for (auto& slot : slots_)
        frame_.addSink(slot.get());
}

// Opening stops at the first failure, which leaves the later slots unopened.
Expected<void> RunSinks::open()
{
    for (auto& slot : slots_)
        if (auto opened = slot->open(); !opened)
            return opened.failure();
    return {};
}

// Every slot is finished even after one fails; the first failure is the one returned.
Expected<void> RunSinks::finish(std::chrono::milliseconds limit)
{
    Expected<void> result;
    for (auto& slot : slots_)
        if (auto done = slot->finish(limit); !done && result)
            result = done.failure();
    // What the endpoint took is recorded; a run that ended by itself leaves no journal once
    // nothing waits in it.
    if (store::RunJournal* journal = frame_.runJournal()) {
        if (journal->value("finished") == "1")
            journal->finish();
        else
            (void)journal->commit(); // a failure was said by the run's own writes
    }
    return result;
}

int drivePipelineRun(run::TFrameTaskData& frame, const ParsedCommand& line, const std::function<void()>& start,
                     const HeadlessOutput& output, std::ostream& out, std::ostream& err)
{
    for (const char* file : {"jsonl", "csv"})
        if (line.has(file) && !outputWritable(line.value(file), err))
            return kFileError;
    // A frontier that cannot be reached is said before anything starts, not after a run
    // that seeded nothing.
    if (const std::string url = line.value("frontier"); !url.empty()) {
        // The client is made only to ask for the active runs, which tells whether Redis can be
        // reached; it goes out of scope before the sinks are made.
        frontier::RedisFrontier redis(*frontier::parseRedisAddress(url));
        if (auto reached = redis.activeRuns(); !reached) {
            err << "tarvimo-cli: " << reached.failure().reason << "\n";
            return kFileError;
        }
    }
    // The sinks are declared before driveRun, so they outlive it and can still be finished
    // afterwards.
    RunSinks sinks(frame, line);
    sinks.attach();
    bool sinkFailed = false;
    int status = driveRun(
        frame,
        [&] {
            start();
            // If an output cannot be opened, the run is stopped; driveRun still writes the rows
            // collected so far.
            if (auto opened = sinks.open(); !opened) {
                err << "tarvimo-cli: " << opened.failure().reason << "\n";
                sinkFailed = true;
                frame.controlRun(engine::RunCommand::Stop);
            }
        },
        output, out, err);
    if (!line.value("frontier").empty())
        err << "tarvimo-cli: Redis round trips: " << frame.sharedRoundTrips() << "\n";
    // The slots get one minute to deliver what is still waiting for the POST endpoint.
    if (auto done = sinks.finish(std::chrono::minutes(1)); !done) {
        err << "tarvimo-cli: " << done.failure().reason
            << "; they stay in the journal and go with the next run to the same address\n";
        status = kFileError;
    }
    // A sink that failed to open makes the result kFileError even when driveRun returned kOk.
    return sinkFailed ? kFileError : status;
}

} // namespace tarvimo::cli
