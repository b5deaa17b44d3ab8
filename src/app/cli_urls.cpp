// `tarvimo-cli urls`: prints the addresses a run of a task would visit, so a task author
// can check the navigation before a run. With --gather the listing pages are fetched and
// the detail links gathered from them are printed instead, in the order a run takes them
// (by the link-scanning crawler for a task that gathers with it). Addresses are printed
// as the fetchers ask for them, after the task's address rewriting.
#include "app/cli.h"

#include "app/cli_parser.h"
#include "base/files.h"
#include "base/text.h"
#include "engine/address_list.h"
#include "engine/get_url_list.h"
#include "net/internet_control.h"
#include "engine/task.h"
#include "engine/url_list.h"

#include "app/cli_headless.h"
#include "run/crawler_scanner.h"

#include <QEventLoop>

#include <condition_variable>
#include <mutex>

namespace tarvimo::cli {
namespace {

// Prints an address as a fetcher asks for it: trimmed and rewritten by the task's
// `urlReplace` rule.
class AddressPrinter {
public:
    AddressPrinter(std::ostream& out, const engine::TaskConfig& c, bool raw)
        : out_(out), rewrite_{c.urlreplace, c.urlKeywordOrinal, c.urlKeywordNow}, raw_(raw)
    {
    }
    void operator()(const std::string& address) const
    {
        const std::string u = engine::rewriteUrl(text::trim(address), rewrite_);
        out_ << (raw_ ? u : text::gbkToUtf8(u)) << "\n";
    }

private:
    std::ostream& out_;
    engine::UrlRewrite rewrite_;
    bool raw_;
};

// Prints each listing page's links as they arrive and remembers when gathering is over.
class PrintingSink : public engine::GatherSink {
public:
    PrintingSink(const AddressPrinter& print, std::ostream& err) : print_(print), err_(err) {}
    void addDetailAddresses(std::vector<std::string>& links) override
    {
        std::lock_guard lk(mu_);
        for (const auto& l : links)
            if (seen_.add(l))
                print_(l);
        links.clear();
    }
    void gatheringDone() override
    {
        std::lock_guard lk(mu_);
        done_ = true;
        cv_.notify_all();
    }
    void listingFailed(const std::string& page, const std::string& reason) override
    {
        std::lock_guard lk(mu_);
        err_ << "tarvimo-cli: listing page " << text::gbkToUtf8(page) << " skipped (" << reason << ")\n";
    }
    void wait()
    {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return done_; });
    }
    std::size_t count() const { return seen_.size(); }

private:
    const AddressPrinter& print_;
    std::ostream& err_;
    std::mutex mu_;
    std::condition_variable cv_;
    engine::UrlList seen_;  // a run keeps each detail address once
    bool done_ = false;
};

// Gathers as a task with `urlScan` does: the link-scanning crawler on one listing page
// after the other, depth 1, one download at a time; each page's new links are printed
// when the crawler stops working on it. No results file is written.
class ScanGatherer : public engine::ScanEvents {
public:
    ScanGatherer(const engine::Environment& env, const engine::TaskConfig& c, std::vector<std::string> pages,
                 std::size_t maxPageBytes, const AddressPrinter& print, std::ostream& err)
        : messages_(err), scanner_(env.home, messages_), pages_(std::move(pages)), print_(print)
    {
        scanner_.configure(engine::scannerSetup(c, engine::taskConnection(c, env.settingsPath)));
        scanner_.scan().setMaxPageBytes(maxPageBytes);
        scanner_.setEvents(this);
    }
    void run()
    {
        if (pages_.empty())
            return;
        scanner_.start(pages_[0]);
        if (!done_)
            loop_.exec();
    }
    std::size_t count() const { return seen_.size(); }

    void scanLinkFound(const std::string& url) override { pageLinks_.add(url); }
    void scanUpdatedStats(const engine::ScanStats& stats) override
    {
        if (stats.retries > 3)
            scanner_.stop();
    }
    void scanWorking(bool working) override
    {
        if (working)
            return;
        for (const auto& l : pageLinks_.items())
            if (seen_.add(l))
                print_(l);
        pageLinks_.clear();
        if (++page_ < pages_.size())
            scanner_.start(pages_[page_]);
        else
            done_ = true, loop_.quit();
    }

private:
    StreamMessages messages_;
    run::CrawlerScanner scanner_;
    std::vector<std::string> pages_;
    const AddressPrinter& print_;
    std::size_t page_ = 0;
    bool done_ = false;
    engine::UrlList pageLinks_;  // of the page being scanned, each once
    engine::UrlList seen_;
    QEventLoop loop_;
};

} // namespace

const CommandSpec& urlsCommand()
{
    static const CommandSpec spec{
        "urls",
        "print the addresses a run would visit",
        {kTaskArgument},
        {{"gather", OptionSpec::kFlag, "", "fetch the listing pages and print their detail links instead"},
         kRawOption},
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
    const engine::TaskConfig& config = load.task->config;
    const engine::Environment env = commandEnvironment(home);
    const engine::TaskConnection connection = engine::taskConnection(config, env.settingsPath, env.catalogue.baseUrl("D1"));
    net::TinternetControl internet([&](net::HttpClient& client) { connection.apply(client); });
    engine::UrlListResult r = engine::taskAddresses(config, env, internet);
    // What a run says about its ranges, as its message lines do.
    for (const auto& note : r.notes)
        err << "tarvimo-cli: " << note << "\n";
    if (!r.ok) {
        err << "tarvimo-cli: " << text::gbkToUtf8(r.error) << "; a run would fetch nothing\n";
        return kFileError;
    }
    const AddressPrinter print(out, config, raw);
    if (!gather || config.directMode) {
        if (gather)
            err << "tarvimo-cli: the task has no gather words; its addresses are its detail pages\n";
        for (const auto& u : r.urls)
            print(u);
        return kOk;
    }
    std::size_t found = 0;
    if (config.urlScan) {
        const auto app = ensureApplication();
        ScanGatherer gatherer(env, config, r.urls, connection.fetch.maxBodyBytes, print, err);
        gatherer.run();
        found = gatherer.count();
    } else {
        engine::GatherSetup setup = engine::gatherSetupOf(config, r.urls, connection);
        PrintingSink sink(print, err);
        {
            engine::TGetUrlList gatherer(sink, std::move(setup));
            sink.wait();
        }
        found = sink.count();
    }
    err << "tarvimo-cli: " << r.urls.size() << " listing pages, " << found << " detail addresses\n";
    return kOk;
}

} // namespace tarvimo::cli
