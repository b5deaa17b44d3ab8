// `tarvimo-cli extract`: runs a task's rules on a saved page and prints every row the
// engine hands over, so a task author can try rules without a run.
#include "app/cli.h"

#include "app/cli_parser.h"
#include "base/files.h"
#include "base/messages.h"
#include "base/text.h"
#include "editor/task_preview.h"
#include "engine/task.h"
#include "net/http_client.h"

#include <memory>
#include <optional>

namespace tarvimo::cli {

// The spec requires two positional words, the task file and then the page, and no more (repeatLast
// is left unset), so once parsing succeeds positional[0] and positional[1] both exist.
const CommandSpec& extractCommand()
{
    static const CommandSpec spec{"extract",
                                  "run a task's rules on a saved page, print each row",
                                  {kTaskArgument, {"PAGE", "the saved page"}},
                                  {{"url", OptionSpec::kText, "URL",
                                    "the page's address, for the URL column and relative links; linked pages need it"},
                                   {"time", OptionSpec::kText, "TEXT", "the text of every time column"},
                                   {"run", OptionSpec::kNumber, "N", "the run number, as after a restart of the run"},
                                   {"cut", OptionSpec::kFlag, "", "cut each field to 200 bytes, as a run's grid does"},
                                   kRawOption},
                                  {},
                                  "Each row is one line, its fields joined by the task's rule delimiter.\n"};
    return spec;
}

int runExtract(const std::vector<std::string>& args, const std::string& home, std::ostream& out, std::ostream& err)
{
    // parseOrReport sets this when it returns nothing: kOk after printing --help, or the
    // usage-error status after reporting a wrong command line.
    int status = kOk;
    const auto o = parseOrReport(extractCommand(), args, out, err, status);
    if (!o)
        return status;
    const std::vector<std::string>& positional = o->arguments;
    const std::string url = o->value("url"), timeText = o->value("time");
    const bool raw = o->has("raw"), cut = o->has("cut");
    const std::string& taskFile = positional[0];
    std::string page;
    if (!files::tryReadAll(positional[1], page)) {
        err << "tarvimo-cli: cannot read " << positional[1] << "\n";
        return kFileError;
    }
    // The task file is read here only to check that it can be read, so an unreadable task gets the
    // same message and kFileError as an unreadable page, before loadTask parses it.
    std::string probe;
    if (!files::tryReadAll(taskFile, probe)) {
        err << "tarvimo-cli: cannot read " << taskFile << "\n";
        return kFileError;
    }

    // number() gives 0 when --run is absent, so has() is checked first; this keeps "--run 0" apart
    // from no option, which leaves runNumber empty.
    std::optional<int> runNumber;
    if (o->has("run"))
        runNumber = o->number("run");
    const engine::TaskLoad load = engine::loadTask(taskFile);
    if (!load.task) {
        // A failed load prints two lines: this fixed line, then the loader's own reason.
        err << "tarvimo-cli: 在创建任务规则时出现异常！程序终止\n";
        err << "tarvimo-cli: " << load.error << "\n";
        return kFileError;
    }
    const engine::Environment env = commandEnvironment(home, timeText);
    // The adjusted values are reported on one line of standard error, but extraction still goes
    // ahead with them.
    if (const auto& changed = load.task->adjustments; !changed.empty()) {
        err << "tarvimo-cli: out of range, used instead:";
        for (const auto& c : changed)
            err << " " << c;
        err << "\n";
    }
    // Linked pages and lookups are fetched only for a page with a known address.
    std::unique_ptr<net::HttpClient> connection;
    // Without --url the connection stays null and extractRows receives nullptr.
    if (!url.empty()) {
        connection = std::make_unique<net::HttpClient>();
        connection->setUserAgent(net::kUserAgent);
    }
    editor::ExtractOptions options;
    // The address is converted to GBK, the encoding the row fields come back in (they are
    // converted back to UTF-8 below unless --raw is given).
    options.pageAddress = text::utf8ToGbk(url);
    options.runNumber = runNumber;
    options.cut = cut;
    options.keepText = false;
    const editor::Extraction x = editor::extractRows(load.task, env, {std::move(page), {}}, options, connection.get());
    // The delimiter is a single byte. With --raw it is written as is; otherwise it is converted to
    // UTF-8 on its own, like each field.
    const std::string delimiter = raw ? std::string(1, x.delimiter) : text::gbkToUtf8(std::string(1, x.delimiter));
    for (const auto& row : x.rows) {
        // Each field is converted by itself: a field ending in a lead byte would otherwise
        // take a delimiter of the trail range (such as '^') into one character.
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i)
                line += delimiter;
            line += raw ? row[i] : text::gbkToUtf8(row[i]);
        }
        out << line << "\n";
    }
    // The result is kOk even when the rules produce no rows.
    return kOk;
}

} // namespace tarvimo::cli
