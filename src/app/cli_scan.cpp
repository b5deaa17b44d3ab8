// `tarvimo-cli scan`: the link-scanning crawler on its own. It crawls from the given
// addresses and prints each reported link with its kind and the page it stood on; the
// results file is written as the desktop's crawler writes it.
#include "app/cli.h"

#include "app/cli_headless.h"
#include "app/cli_parser.h"
#include "base/home.h"
#include "crawler/http_scan.h"
#include "store/settings.h"

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace tarvimo::cli {

namespace {

// "a,b" as one word per line.
std::string wordLines(std::string words)
{
    // Each comma is replaced in place, so "gif,zip" becomes "gif\nzip". An empty word, as in
    // "a,,b", stays as an empty line.
    for (char& c : words)
        if (c == ',')
            c = '\n';
    return words;
}

} // namespace

const CommandSpec& scanCommand()
{
    // Static and built on the first call; the parse and every usage error below use the same
    // object.
    static const CommandSpec spec{
        "scan",
        "crawl from web addresses and print the links found",
        {{"URL...", "the starting addresses (http:// or https://)"}},
        {{"depth", OptionSpec::kPositiveNumber, "N",
          "download pages down to this depth, the starting pages being depth 1 (default 3)"},
         {"downloads", OptionSpec::kPositiveNumber, "N", "downloads at a time (default 6)"},
         {"queue", OptionSpec::kPositiveNumber, "N",
          "found links wait in a queue of at most N addresses, at least 10; links found while it is full are not "
          "followed (default 5000)"},
         {"scan", OptionSpec::kText, "all|site|path",
          "which links are followed: all, those of the first address's site, or those under its folder (default all)"},
         {"report", OptionSpec::kText, "all|site|path",
          "which links are printed: all, those of the page's own site, or those under the page's folder (default all)"},
         {"results", OptionSpec::kText, "FILE", "the results file (default Download/results.txt in the home folder)"},
         {"robots", OptionSpec::kFlag, "", "also ask every new host for /robots.txt"},
         {"filter", OptionSpec::kText, "WORDS", "comma-separated words: links containing one are left out"},
         {"limit", OptionSpec::kText, "WORDS", "comma-separated words: only links containing one are kept"}},
        {},
        "Each reported link is one line: the link, its kind (htm, a file type such as gif, or mail)\n"
        "and the page it was found on, separated by tabs. A summary goes to standard error.\n"
        "Ctrl-C stops the crawl; what was reported is kept.",
        true};
    return spec;
}

int runScan(const std::vector<std::string>& args, const std::string& home, std::ostream& out, std::ostream& err)
{
    int status = kOk;
    const auto o = parseOrReport(scanCommand(), args, out, err, status);
    if (!o)
        return status;
    // When the option is absent, 'value' keeps its default of 0. Otherwise all, site and path map
    // to 0, 1 and 2. Any other text, such as --scan=folder, stores -1 and returns false. The
    // numbers are later cast to TLinkScan and TLinkReport, so their order has to follow those
    // types.
    auto choice = [&](const char* option, int& value) {
        if (!o->has(option))
            return true;
        const std::string v = o->value(option);
        value = v == "all" ? 0 : v == "site" ? 1 : v == "path" ? 2 : -1;
        return value >= 0;
    };
    int scanMode = 0, reportMode = 0;
    if (!choice("scan", scanMode))
        return usageError(scanCommand(), "--scan takes all, site or path", err);
    if (!choice("report", reportMode))
        return usageError(scanCommand(), "--report takes all, site or path", err);
    // Every address is checked before anything is fetched, so a typing mistake in the
    // second one does not leave a half-started crawl.
    for (const std::string& url : o->arguments) {
        crawler::TCrackUrl split;
        // An address that does not split is reported with kFileError, not with a usage error, and
        // the command stops there.
        if (!split.Crack(url)) {
            err << "tarvimo-cli: Invalid Url : " << url << "\n";
            return kFileError;
        }
    }

    // Declared before everything else in this scope, so the application is destroyed after the
    // scan and the event loop.
    const auto app = ensureApplication();
    StreamMessages messages(err);
    crawler::THttpScan scan(home, &messages);
    // The page-size cap is read from the fetcher settings in the home's settings file; no option
    // overrides it.
    scan.setMaxPageBytes(store::settings::readFetcherSettings(home::settingsPath(home)).maxBodyBytes);
    if (o->has("depth"))
        scan.setDepthSearchLevel(o->number("depth"));
    if (o->has("downloads"))
        scan.setConcurrentDownloads(o->number("downloads"));
    if (o->has("queue")) {
        // This minimum is checked only after the scanner has been built, but still before any
        // address is started.
        if (o->number("queue") < 10)
            return usageError(scanCommand(), "--queue takes at least 10", err);
        scan.setMaxQueueSize(o->number("queue"));
    }
    // The -1 case cannot reach this cast; both choices were validated above.
    scan.LinkScan = static_cast<crawler::TLinkScan>(scanMode);
    scan.LinkReport = static_cast<crawler::TLinkReport>(reportMode);
    if (o->has("results"))
        scan.setFileOfResults(o->value("results"));
    scan.SeekRobotsTxt = o->has("robots");
    if (o->has("filter")) {
        scan.KeywordsFilterEnabled = true;
        scan.setKeywordsFilter(wordLines(o->value("filter")));
    }
    if (o->has("limit")) {
        scan.KeywordsLimiterEnabled = true;
        scan.setKeywordsLimiter(wordLines(o->value("limit")));
    }

    // 'links' counts each OnLinkFound call. 'failed' counts each OnError call, separately from the
    // pool's statistics.
    long long links = 0, failed = 0;
    crawler::PoolStatistics stats;
    QEventLoop loop;
    scan.OnLinkFound = [&](crawler::THttpScan&, crawler::LinkFoundEvent& e) {
        ++links;
        // Flushed after every line, so a pipe reading the output sees each link as soon as it is
        // reported, and the lines are already written if the crawl is stopped.
        out << e.UrlFound << '\t' << e.TypeLink << '\t' << e.FromUrl << '\n' << std::flush;
    };
    // Only the latest snapshot is kept. The summary's page and retry counts are those of the last
    // update, and they stay at their defaults if no update ever arrives.
    scan.OnUpdatedStats = [&](crawler::THttpScan&, const crawler::PoolStatistics& s) { stats = s; };
    // Every address that was not downloaded is one error of the summary: a time-out, one
    // given up after its retries, and one that answered an error status such as 404,
    // which the pool's own count leaves out.
    scan.OnError = [&](crawler::TMFDwnld&, const std::string& url, std::uint32_t code, const std::string& message) {
        ++failed;
        err << "tarvimo-cli: not downloaded: " << url;
        if (code != 0)
            err << " (HTTP " << code << ")";
        if (!message.empty())
            err << " " << message;
        err << "\n";
    };
    // The event loop ends when the scanner says it is no longer working, whether the crawl ran out
    // of links or Stop() was called.
    scan.OnWorking = [&](crawler::TMFDwnld&, bool working) {
        if (!working)
            loop.quit();
    };

    // Timed from before the first Start, so the figure covers the start-up of every address.
    const auto started = std::chrono::steady_clock::now();
    bool stopped = false;
    {
        // The guard lives only in this block, so the interrupt handling covers the starts and the
        // event loop, not the summary.
        InterruptGuard guard;
        // Seen while a long page is read too, when the event loop does not run.
        scan.StopRequested = [] { return InterruptGuard::requested(); };
        // Returns kFileError at the first address that Start refuses, before the event loop is
        // entered.
        for (const std::string& url : o->arguments)
            if (!scan.Start(url))
                return kFileError;
        QTimer watch;
        // Polled every 100 ms. 'stopped' makes sure the message and Stop() happen once, even
        // though the interrupt stays requested on later ticks.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (InterruptGuard::requested() && !stopped) {
                stopped = true;
                err << "tarvimo-cli: stopping; the links reported so far are kept\n";
                scan.Stop();
            }
        });
        watch.start(100);
        // A quit issued before exec() does not end a later exec(). Checking Working() avoids
        // entering a loop whose OnWorking(false) has already come.
        if (scan.Working())
            loop.exec();
    }
    // Printed with two decimals, so 3.14159 s appears as "3.14". snprintf truncates a longer text
    // to fit the 32-byte buffer.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char time[32];
    std::snprintf(time, sizeof time, "%.2f", seconds);
    // Shown only when the scanner has a results file name, either its own default or the one given
    // with --results.
    if (!scan.FileOfResults().empty())
        err << "tarvimo-cli: results file " << scan.FileOfResults() << "\n";
    // The command returns kOk whether the crawl ended or was stopped, whatever the number of
    // errors.
    err << "tarvimo-cli: scan " << (stopped ? "stopped" : "ended") << ": " << stats.done << " pages, " << links
        << " links, " << stats.retries << " retries, " << failed << " errors, " << time << " s\n";
    return kOk;
}

} // namespace tarvimo::cli
