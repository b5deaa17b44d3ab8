/*
 * Parses the whole command line against one program spec, resolves the home folder once, and hands
 * the words after the command name to that command's run function, which parses them against its
 * own spec. The program spec starts from the commands list of taskCommand() and appends every
 * other command's spec. The same spec produces the text printed for "help" and the usage errors.
 * commandEnvironment builds the environment a command works in from the resolved home.
 */
#include "app/cli.h"

#include "app/cli_parser.h"
#include "base/home.h"
#include "base/text.h"

namespace tarvimo::cli {
namespace {

// tarvimo-cli itself: the global options, then a command; its help lists every command.
const CommandSpec& programCommand()
{
    // An immediately invoked lambda builds the spec on the first call, and the static local keeps
    // it for every later call. The appended commands follow the order of this list, after those
    // taken from taskCommand().
    static const CommandSpec spec = [] {
        CommandSpec s;
        s.arguments = {{"COMMAND", "the command to run"}};
        s.options = {{"home", OptionSpec::kText, "DIR", "the home folder (task library, DefaultSet.ini) for this run"}};
        s.commands = taskCommand().commands;
        for (const CommandSpec* c : {&extractCommand(), &urlsCommand(), &runCommand(), &searchCommand(),
                                     &exportCommand(), &daemonCommand(), &scanCommand(), &workerCommand()})
            s.commands.push_back(*c);
        s.notes = "Text is UTF-8 on the command line and in the output; --raw prints the stored GBK bytes.\n"
                  "A word after -- is an argument even when it starts with '-'.\n"
                  "'tarvimo-cli COMMAND --help' describes a command.\n";
        return s;
    }();
    return spec;
}

} // namespace

engine::Environment commandEnvironment(const std::string& home, const std::string& fixedTime)
{
    // The fixed time comes in as UTF-8 and is handed to fixClock as GBK.
    auto env = engine::Environment::forHome(home);
    env.fixClock(text::utf8ToGbk(fixedTime));
    return env;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    const CommandSpec& program = programCommand();
    int status = kOk;
    // An empty result means parsing stopped, either on an error or after printing help. 'status'
    // then holds the exit code to return.
    const auto line = parseOrReport(program, args, out, err, status);
    if (!line)
        return status;
    // The one place the home folder is chosen; everything below gets it passed in.
    const std::string home = home::resolve(line->has("home") ? line->value("home") : std::string());

    // The first argument is the command name. The remaining words pass on unparsed, so each
    // command checks its own options.
    const std::string command = line->arguments.front();
    const std::vector<std::string> rest(line->arguments.begin() + 1, line->arguments.end());
    if (command == "help") {
        out << usageText(program);
        return kOk;
    }
    if (command == "task")
        return runTask(rest, home, out, err);
    if (command == "extract")
        return runExtract(rest, home, out, err);
    if (command == "urls")
        return runUrls(rest, home, out, err);
    if (command == "run")
        return runRun(rest, home, out, err);
    if (command == "search")
        return runSearch(rest, home, out, err);
    if (command == "export")
        return runExport(rest, home, out, err);
    if (command == "daemon")
        return runDaemon(rest, home, out, err);
    if (command == "scan")
        return runScan(rest, home, out, err);
    if (command == "worker")
        return runWorker(rest, home, out, err);
    // Any name not matched above becomes a usage error against the program spec.
    return usageError(program, "unknown command '" + command + "'", err);
}

} // namespace tarvimo::cli
