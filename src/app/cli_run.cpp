// `tarvimo-cli run`: a whole collection without a display. The task and its sibling
// tasks run in a run frame on a QCoreApplication; progress goes to standard error; when
// the run ends (or Ctrl-C stops it) the collected rows are written with the text writer.
#include "app/cli.h"

#include "app/cli_headless.h"
#include "app/cli_parser.h"
#include "app/cli_pipeline.h"
#include "base/messages.h"
#include "run/frame_task_data.h"
#include "store/run_journal.h"

namespace tarvimo::cli {

const CommandSpec& runCommand()
{
    // Built once, on the first call, and shared by the parse below and by every usage error of
    // `run`, so the pipeline options that withPipelineOptions appends are always part of it.
    static const CommandSpec spec = withPipelineOptions(
        {"run",
         "run a task and its sibling tasks, write the rows",
         {kTaskArgument},
         {{"out", OptionSpec::kText, "FILE", "write the rows to FILE (default: standard output)"},
          {"threads", OptionSpec::kPositiveNumber, "N",
           "fetch workers per task file (default: the settings file's count)"},
          {"utf8", OptionSpec::kFlag, "", "write UTF-8 instead of the program's GBK"},
          {"time", OptionSpec::kText, "TEXT", "the text of every time column, for reproducible output"}},
         {},
         "Progress goes to standard error; Ctrl-C stops the run and still writes the rows collected.\n"
         "Every run keeps a journal in the home's Journal folder until it ends by itself; after a stop,\n"
         "a crash or kill -9, --resume continues it with the rows, serial numbers and counters it had.\n"});
    return spec;
}

// The checks that need no application come first: the parse, whether the output file can be
// written, and the run options. Only then are the Qt application and the frame made. The result is
// the parser's status, kFileError, a usage error, or what drivePipelineRun returns.
int runRun(const std::vector<std::string>& args, const std::string& home, std::ostream& out, std::ostream& err)
{
    int status = kOk;
    const auto line = parseOrReport(runCommand(), args, out, err, status);
    if (!line)
        return status;
    const std::string& task = line->arguments[0];
    const std::string outFile = line->value("out");
    if (!outputWritable(outFile, err))
        return kFileError;
    auto options = pipelineRunOptions(*line);
    if (!options)
        return usageError(runCommand(), options.failure().reason, err);

    auto app = ensureApplication();
    StderrMessages boxes;
    run::TFrameTaskData frame(boxes, commandEnvironment(home, line->value("time")));
    // The journal check only decides which note goes to standard error. Either mismatch still lets
    // the run go ahead.
    const bool unfinished = store::RunJournal::unfinished(home, task);
    if (line->has("resume") && !unfinished)
        err << "tarvimo-cli: no unfinished run of this task; starting from the beginning\n";
    else if (!line->has("resume") && unfinished)
        err << "tarvimo-cli: the task's last run did not finish; this run starts anew (--resume continues it)\n";
    // This must come before drivePipelineRun, because the start callback begins the run with
    // whatever options the frame holds by then.
    frame.setRunOptions(*options);
    // The run is started through a callback, so drivePipelineRun can check the sinks' files before
    // anything is fetched.
    return drivePipelineRun(
        frame, *line, [&] { frame.startRun(task, false, ""); }, {outFile, line->has("utf8"), task}, out, err);
}

} // namespace tarvimo::cli
