// `tarvimo-cli search`: the keyword search without a display. What the search dialog's
// OK does (the checks, the primary task or the two mobile-number tasks), then what the
// main window does with them: a run frame for the task, with the companion tasks of the
// other directory sites joining it as they are made, and the whole table written at the
// end as `run` writes it.
#include "app/cli.h"

#include "app/cli_headless.h"
#include "app/cli_parser.h"
#include "app/cli_pipeline.h"
#include "base/home.h"
#include "base/text.h"
#include "directory/task_creator.h"
#include "directory/wizard.h"
#include "store/task_paths.h"

namespace tarvimo::cli {

const CommandSpec& searchCommand()
{
    static const CommandSpec spec = withPipelineOptions(
        {"search",
         "search every directory site for a keyword, collect the companies, write the rows",
         {{"KEYWORD", "what to search for (UTF-8)"}},
         {{"name", OptionSpec::kText, "TASK", "the task name (default: the keyword without its first inner blank)"},
          {"single", OptionSpec::kFlag, "", "the mobile-number search instead of the directory sites"},
          {"replace", OptionSpec::kFlag, "", "replace a task of that name and its companion files (default: refuse)"},
          {"out", OptionSpec::kText, "FILE", "write the rows to FILE (default: standard output)"},
          {"threads", OptionSpec::kPositiveNumber, "N",
           "fetch workers per task file (default: the settings file's count)"},
          {"utf8", OptionSpec::kFlag, "", "write UTF-8 instead of the program's GBK"},
          {"time", OptionSpec::kText, "TEXT", "the text of every time column, for reproducible output"}},
         {},
         "The task files are made in the home's Task folder (the task name, then .tak and the\n"
         "companions' .dll or .dtp). A task of that name is replaced only with --replace: its\n"
         "files go and its automatic save is kept in a dated copy beside it. Progress goes to\n"
         "standard error; Ctrl-C or SIGTERM (any number of them) stops the run and still writes\n"
         "the rows collected. A page range read from a site is capped at 1000 pages.\n"});
    return spec;
}

int runSearch(const std::vector<std::string>& args, const std::string& home, std::ostream& out, std::ostream& err)
{
    int status = kOk;
    const auto line = parseOrReport(searchCommand(), args, out, err, status);
    if (!line)
        return status;
    const std::string outFile = line->value("out");
    if (!outputWritable(outFile, err))
        return kFileError;

    auto app = ensureApplication();
    // A stop while the tasks are being made stops the run as soon as it starts.
    InterruptGuard guard;
    const engine::Environment env = commandEnvironment(home, line->value("time"));
    // The one question the search asks is whether to replace a task of the library.
    RecordedMessages said(line->has("replace"));
    directory::HeadlessRunTabs tabs;
    std::unique_ptr<directory::SearchWizard> wizard;
    if (line->has("single"))
        wizard = std::make_unique<directory::TnewscTaskSingle>(said, tabs, env);
    else
        wizard = std::make_unique<directory::TnewscTask>(said, tabs, env);
    wizard->keywordChanged(text::utf8ToGbk(line->arguments[0]));
    if (line->has("name"))
        wizard->setTaskName(text::utf8ToGbk(line->value("name")));

    err << "tarvimo-cli: creating the task " << text::gbkToUtf8(text::trim(wizard->taskName())) << "\n";
    const bool made = directory::pressOk(*wizard);
    for (const auto& d : wizard->details())
        err << "tarvimo-cli: " << d << "\n";
    for (const auto& e : said.entries) {
        if (e.kind != RecordedMessages::Entry::Question)
            err << "tarvimo-cli: " << e.text << "\n";
        else if (!line->has("replace"))
            err << "tarvimo-cli: the task " << text::gbkToUtf8(text::trim(wizard->taskName())) << " already exists in "
                << home::taskFolder(env.home) << "; --replace replaces it and its companion files\n";
    }
    if (!made)
        return kFileError;

    StderrMessages boxes;
    run::TFrameTaskData frame(boxes, env);
    auto options = pipelineRunOptions(*line);
    if (!options)
        return usageError(searchCommand(), options.failure().reason, err);
    frame.setRunOptions(*options);
    frame.setKeyword(tabs.keyword);
    frame.setTaskCreator(directory::TcreateTask::creator());
    const std::string task = store::taskPath(env.home, tabs.taskName);
    return drivePipelineRun(
        frame, *line, [&] { frame.startRun(task, tabs.withCompanions, ""); }, {outFile, line->has("utf8"), task}, out,
        err);
}

} // namespace tarvimo::cli
