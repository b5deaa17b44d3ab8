// `tarvimo-cli urls`: prints the addresses a run of a task would visit, so a task author
// can check the navigation before a run. With --gather the listing pages are fetched and
// the detail links gathered from them are printed instead, in the order a run takes them
// (by the link-scanning crawler for a task that gathers with it). Addresses are printed
// as the fetchers ask for them, after the task's address rewriting.
#include "app/cli.h"

#include "app/cli_headless.h"
#include "app/cli_parser.h"
#include "base/text.h"
#include "editor/task_preview.h"
#include "engine/task.h"

namespace tarvimo::cli {

const CommandSpec& urlsCommand()
{
    static const CommandSpec spec{
        "urls",
        "print the addresses a run would visit",
        {kTaskArgument},
        {{"gather", OptionSpec::kFlag, "", "fetch the listing pages and print their detail links instead"}, kRawOption},
        {},
        {}};
    return spec;
}

int runUrls(const std::vector<std::string>& args, const std::string& home, std::ostream& out, std::ostream& err)
{
    int status = kOk;
    const auto o = parseOrReport(urlsCommand(), args, out, err, status);
    if (!o)
        return status;
    const std::vector<std::string>& positional = o->arguments;
    const bool gather = o->has("gather"), raw = o->has("raw");
    const std::string& taskFile = positional[0];
    const engine::TaskLoad load = engine::loadTask(taskFile);
    if (!load.task) {
        err << "tarvimo-cli: " << load.error << "\n";
        return kFileError;
    }
    const engine::Environment env = commandEnvironment(home);
    // The crawler of a task that gathers with it needs an application object.
    const auto app = gather && load.task->config.urlScan ? ensureApplication() : nullptr;
    editor::AddressEvents events;
    events.address = [&](const std::string& u) { out << (raw ? u : text::gbkToUtf8(u)) << "\n"; };
    events.note = [&](const std::string& note) { err << "tarvimo-cli: " << note << "\n"; };
    editor::AddressPreviewOptions options;
    options.gather = gather;
    options.maxShown = 0; // printed as they come
    const editor::AddressPreview r = editor::previewAddresses(*load.task, env, options, events);
    if (!r.ok) {
        err << "tarvimo-cli: " << r.error << "; a run would fetch nothing\n";
        return kFileError;
    }
    if (r.gathered)
        err << "tarvimo-cli: " << r.listingPages << " listing pages, " << r.total << " detail addresses\n";
    return kOk;
}

} // namespace tarvimo::cli
