// The options of `run` and `search` that reach past the table: the journal that lets a run
// go on after a crash, the row sinks beside the grid, and the shared frontier.
#pragma once

#include "app/cli_headless.h"
#include "app/cli_parser.h"
#include "base/expected.h"
#include "engine/master_owner.h"
#include "run/frame_task_data.h"

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace tarvimo::cli {

// The description of run or search with these options appended.
CommandSpec withPipelineOptions(CommandSpec spec);
// The run options those ask for ('threads' included); a Failure says what is wrong.
Expected<engine::RunOptions> pipelineRunOptions(const ParsedCommand& line);

// The row sinks a command line asked for (--jsonl, --csv, --post). They are given to the
// frame before its run starts, opened once it has started (the table's titles are known
// then; a continued run's files are cut back to what its journal recorded, so no line is
// doubled), and at the end the endpoint is given its last rows.
class RunSinks {
public:
    RunSinks(run::TFrameTaskData& frame, const ParsedCommand& line);
    ~RunSinks();
    RunSinks(const RunSinks&) = delete;
    RunSinks& operator=(const RunSinks&) = delete;

    bool empty() const { return slots_.empty(); }
    // Before the run starts.
    void attach();
    // Right after the run started; a Failure names the sink that cannot be used.
    Expected<void> open();
    // After the run: waits up to 'limit' for the endpoint to take every row. A Failure says
    // how many wait; they stay in the journal and go with the next run to the same address.
    Expected<void> finish(std::chrono::milliseconds limit);

    class Slot;

private:
    run::TFrameTaskData& frame_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

// driveRun with the command line's sinks: their files are checked before anything is
// fetched, opened when the run has started, and the endpoint gets its last rows (up to a
// minute) before the command ends.
int drivePipelineRun(run::TFrameTaskData& frame, const ParsedCommand& line, const std::function<void()>& start,
                     const HeadlessOutput& output, std::ostream& out, std::ostream& err);

} // namespace tarvimo::cli
