/*
 * Wraps a crawler::THttpScan owned by the scanner and forwards its callbacks to events_ when a
 * listener is set. configure copies a Setup into the scan before start. The callbacks capture
 * this, and they live only as long as scan_.
 */
#include "run/crawler_scanner.h"

#include <QTimer>

namespace tarvimo::run {

namespace {

// Each word is followed by a newline, so an empty list gives an empty string.
std::string lines(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& w : words)
        out += w + "\n";
    return out;
}

} // namespace

CrawlerScanner::CrawlerScanner(const std::string& home, UserMessages& messages)
    : scan_(std::make_unique<crawler::THttpScan>(home, &messages))
{
    scan_->LogEnabled = false;
    scan_->OnLinkFound = [this](crawler::THttpScan&, crawler::LinkFoundEvent& e) {
        if (events_)
            events_->scanLinkFound(e.UrlFound);
    };
    scan_->OnUpdatedStats = [this](crawler::THttpScan&, const crawler::PoolStatistics& s) {
        // Only the retry count is passed on.
        if (events_)
            events_->scanUpdatedStats(engine::ScanStats{s.retries});
    };
    scan_->OnWorking = [this](crawler::TMFDwnld&, bool working) {
        if (events_)
            events_->scanWorking(working);
    };
    // The status code and message are dropped; the listener hears only the address.
    scan_->OnError = [this](crawler::TMFDwnld&, const std::string& url, std::uint32_t, const std::string&) {
        if (events_)
            events_->scanError(url);
    };
}

CrawlerScanner::~CrawlerScanner() = default;

void CrawlerScanner::configure(const Setup& setup)
{
    scan_->setDepthSearchLevel(setup.depth);
    scan_->setConcurrentDownloads(setup.concurrentDownloads);
    scan_->setFileOfResults(setup.resultsFile);
    // The limiter is always on, while the filter follows the setup.
    scan_->KeywordsLimiterEnabled = true;
    scan_->setKeywordsLimiter(lines(setup.limiterWords));
    scan_->KeywordsFilterEnabled = setup.filterEnabled;
    scan_->setKeywordsFilter(lines(setup.filterWords));
    // An empty proxy host selects a direct connection.
    scan_->setProxyType(setup.proxyHost.empty() ? crawler::PROXY_DIRECT : crawler::PROXY_USEPROXY);
    scan_->setProxyAddress(setup.proxyHost);
    scan_->setProxyPort(setup.proxyPort);
    scan_->setProxyUser(setup.proxyUser);
    scan_->setProxyPassword(setup.proxyPassword);
    scan_->setCookie(setup.cookie);
}

void CrawlerScanner::start(const std::string& url)
{
    if (scan_->Start(url))
        return;
    // A failed start is reported from the event loop after start returns, and only if no scan is
    // working by then; the scan object is the timer's context, so the call is dropped if the scan
    // is destroyed first.
    QTimer::singleShot(0, scan_.get(), [this] {
        if (events_ && !scan_->Working())
            events_->scanWorking(false);
    });
}

} // namespace tarvimo::run
