/*
 * Drives a gather task's gathering in one of two ways. One is the link-scanning crawler, restarted
 * page by page from scanWorking. The other is a TGetUrlList, whose Sink passes its reports on.
 * Each way passes a page's links to listingRead, adds them to the frontier and calls linksAdded,
 * and calls done after the last listing page. The crawler's links are filtered by scanLinkFound as
 * they come, the gatherer's by dropLeftOut in the Sink.
 */
#include "engine/gathering.h"

#include "engine/address_frontier.h"

#include <algorithm>

namespace tarvimo::engine {

Gathering::Gathering(AddressFrontier& frontier, std::unique_ptr<LinkScanner> scanner, ScanEvents& events, Hooks hooks)
    : frontier_(frontier), scanner_(std::move(scanner)), hooks_(std::move(hooks))
{
    if (scanner_)
        scanner_->setEvents(&events);
}

Gathering::~Gathering() { close(); }

void Gathering::start(const TaskConfig& config, TaskConnection connection, std::vector<std::string> pages)
{
    if (config.urlScan && scanner_) {
        pages_ = std::move(pages);
        scanPage_ = 0;
        // With no listing pages nothing would ever finish a page, so done is called at once.
        if (pages_.empty())
            hooks_.done();
        else
            scanner_->start(pages_[0]);
        return;
    }
    GatherSetup setup = gatherSetupOf(config, std::move(pages), std::move(connection));
    std::lock_guard lk(mutex_);
    gatherer_ = std::make_unique<TGetUrlList>(sink_, std::move(setup));
}

void Gathering::stop()
{
    if (scanner_ && scanner_->running()) {
        scanner_->stop();
        if (scanner_->running() && !scanner_->paused())
            scanner_->stop();
    }
    std::lock_guard lk(mutex_);
    if (gatherer_)
        gatherer_->terminate();
}

void Gathering::close()
{
    std::unique_ptr<TGetUrlList> gatherer;
    {
        std::lock_guard lk(mutex_);
        if (gatherer_)
            gatherer_->terminate();
        gatherer.swap(gatherer_);
    }
    gatherer.reset(); // joins, outside the lock: its last report may ask for it
    if (scanner_ && scanner_->running())
        scanner_->stop();
}

bool Gathering::running() const
{
    std::lock_guard lk(mutex_);
    return gatherer_ && gatherer_->running();
}

void Gathering::Sink::addDetailAddresses(const std::string& page, std::vector<std::string>& links)
{
    g_.frontier_.dropLeftOut(links);
    if (g_.hooks_.listingRead)
        g_.hooks_.listingRead(page, links);
    g_.frontier_.addDetailAddresses(links);
    g_.hooks_.linksAdded();
}

void Gathering::scanLinkFound(const std::string& url)
{
    // Links repeated within one listing page are ignored, and those the frontier leaves out are
    // never kept.
    if (std::find(pageLinks_.begin(), pageLinks_.end(), url) != pageLinks_.end())
        return;
    if (!frontier_.leftOut(url))
        pageLinks_.push_back(url);
}

void Gathering::scanUpdatedStats(const ScanStats& stats)
{
    if (stats.retries > 3 && scanner_)
        scanner_->stop();
}

void Gathering::scanWorking(bool working)
{
    // Only the crawler going idle finishes a page; after a stop nothing is added and no next page
    // is started.
    if (working || hooks_.stopping())
        return;
    const std::size_t pages = pages_.size();
    // The total is estimated as start addresses times this page's links, e.g. 20 start addresses
    // and 30 links give 600.
    if (!pageLinks_.empty())
        frontier_.estimateTotal(static_cast<int>(frontier_.startCount() * pageLinks_.size()));
    if (hooks_.listingRead && scanPage_ < pages)
        hooks_.listingRead(pages_[scanPage_], pageLinks_);
    frontier_.addGathered(pageLinks_);
    hooks_.linksAdded();
    // The index moves on before the next start, so the next idle report is taken for the next
    // page.
    ++scanPage_;
    if (scanPage_ < pages) {
        pageLinks_.clear();
        scanner_->start(pages_[scanPage_]);
    } else {
        hooks_.done();
    }
}

} // namespace tarvimo::engine
