/*
 * Runs the listing-page gatherer. gatherSetupOf turns a task into its setup, and the constructor
 * applies the connection and starts run() at once. run() fetches each listing page through
 * gatherListingPage and reports to the sink. terminate() sets a flag that run() checks before and
 * after every fetch, and cancels the fetch in flight. The destructor terminates and joins, so the
 * sink must outlive the gatherer.
 */
#include "engine/get_url_list.h"

#include "base/text.h"
#include "net/browser.h"
#include "engine/url_generation.h"
#include "engine/url_list.h"

namespace tarvimo::engine {

GatherSetup gatherSetupOf(const TaskConfig& config, std::vector<std::string> listingPages, TaskConnection connection)
{
    GatherSetup setup;
    setup.listingPages = std::move(listingPages);
    // Get words are copied only when urlgetall is set; otherwise they stay empty and every link
    // passes.
    if (config.urlgetall)
        setup.getWords = config.getWords;
    if (config.urlfilterword)
        setup.filterWords = config.filterWords;
    setup.autoBase = config.autogetmainURL;
    setup.fixedBase = config.getmainURL;
    setup.connection = std::move(connection);
    return setup;
}

TGetUrlList::TGetUrlList(GatherSink& sink, GatherSetup setup) : sink_(sink), setup_(std::move(setup))
{
    // Client and browser are set up before the thread starts, since run() uses both.
    setup_.connection.apply(client_);
    browser_ = setup_.connection.browserClient();
    thread_ = std::thread([this] { run(); });
}

TGetUrlList::~TGetUrlList()
{
    terminate();
    join();
}

void TGetUrlList::terminate()
{
    terminated_.store(true);
    client_.cancel();
    if (browser_)
        browser_->cancel();
}

void TGetUrlList::join()
{
    if (thread_.joinable())
        thread_.join();
}

Expected<std::vector<std::string>> gatherListingPage(net::HttpClient& client, const GatherSetup& setup,
                                                     const std::string& page, net::BrowserClient* browser)
{
    net::HttpResult r = getTaskPage(client, browser, page);
    if (!r.success())
        return fail(r.ok ? "HTTP " + std::to_string(r.status) : r.error);
    // Links resolve against the address that answered: a listing reached through a
    // redirect ("/list" to "/list/") has its links relative to where it ended up.
    const bool redirected = !r.effectiveUrl.empty() && r.effectiveUrl != net::HttpClient::encodeUrl(page);
    const LinkBase base = linkBaseOf(redirected ? r.effectiveUrl : page, setup.autoBase, setup.fixedBase);
    UrlList links;
    extractLinks(r.body, base, setup.getWords, links, setup.filterWords);
    return links.items();
}

void TGetUrlList::run()
{
    for (const auto& page : setup_.listingPages) {
        if (terminated_.load())
            break;
        auto links = gatherListingPage(client_, setup_, page, browser_.get());
        // Checked again after the fetch: a fetch cancelled by terminate() fails, and that must not
        // be reported as a listing failure.
        if (terminated_.load())
            break;
        if (!links) {
            // Skipped, but said: its detail pages are missing from the run.
            sink_.listingFailed(page, links.failure().reason);
            continue;
        }
        sink_.addDetailAddresses(page, *links);
    }
    // ended_ is set last, so running() turns false only after the final report has been made.
    if (!terminated_.load())
        sink_.gatheringDone();
    ended_.store(true);
}

} // namespace tarvimo::engine
