/*
 * Drives a link-scanning crawl on top of a download pool. Start seeds the visited set with the
 * starting address and queues it, and the timer calls tick every interval to advance the pool and
 * flush the results file. The pool reports back through the PoolEvents overrides, and each
 * finished page is scanned for marked values. foundLink resolves, filters and deduplicates each
 * value, reports it through OnLinkFound and the results file, and queues HTML links within the
 * scan and depth limits. visited_ and hosts_ are shared by every page of a scan and are emptied
 * when the pool reports it stopped working.
 */
#include "crawler/http_scan.h"

#include "base/files.h"
#include "base/messages.h"
#include "crawler/ascii.h"
#include "crawler/page_scan.h"

#include <algorithm>

namespace tarvimo::crawler {

namespace {

using ascii::lowerCase;

// A substring test, not a whole-word match: "stat" matches "statistics". An empty list gives
// false.
bool anyWordIn(const TMFStringList& words, const std::string& text)
{
    for (std::size_t i = 0; i < words.count(); ++i)
        if (text.find(words[i]) != std::string::npos)
            return true;
    return false;
}

// Sets a flag for its lifetime, so a handler that calls back in does not start over.
class ReentryGuard {
public:
    explicit ReentryGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~ReentryGuard() { flag_ = false; }
    ReentryGuard(const ReentryGuard&) = delete;
    ReentryGuard& operator=(const ReentryGuard&) = delete;

private:
    bool& flag_;
};

// Lower-cased here because foundLink searches a lower-cased link, which makes the keyword match
// case-blind.
void setWords(TMFStringList& list, const std::string& lines)
{
    list.setText(lowerCase(lines));
    list.Sort();
}

} // namespace

// pool_ gets *this as its event sink. setFileOfResults below reads home_, which the member order
// initialises before the body runs.
THttpScan::THttpScan(std::string home, UserMessages* messages, QObject* parent)
    : QObject(parent), home_(std::move(home)), messages_(messages), pool_(*this)
{
    PoolSettings& s = pool_.settings();
    s.agent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)";
    s.slotCount = 6;
    s.depthLimit = 3;
    s.htmlMode = true;
    // A bare name, so the default results file is home/Download/results.txt.
    setFileOfResults("results.txt");
    visited_.reserve(32000);
    hosts_.reserve(10000);
    // These words drop a link only while KeywordsFilterEnabled is set.
    setKeywordsFilter("track\nhitbox\nreferer\nstat\ncount");
    // With TypeFilterEnabled, OnLinkFound is called only for types found in this list.
    types_.add("gif");
    timer_.setInterval(200);
    connect(&timer_, &QTimer::timeout, this, &THttpScan::tick);
    // The timer runs from construction on, but tick returns at once until the pool is working.
    timer_.start();
}

THttpScan::~THttpScan()
{
    timer_.stop();
    closeResults();
}

// ---- Properties -----------------------------------------------------------------------

void THttpScan::setTimeOut(int seconds)
{
    if (seconds >= 10)
        pool_.settings().timeOutSeconds = seconds;
}

// Four cases. An empty value means no results file, and Start then opens none. A bare name goes
// under home/Download/. A slash path is kept if absolute and is otherwise joined onto home. A
// backslash path such as "C:\out\r.txt" becomes "C:/out/r.txt", then "/out/r.txt", then
// home/out/r.txt.
void THttpScan::setFileOfResults(const std::string& value)
{
    if (value.empty()) {
        fileOfResults_.clear();
        return;
    }
    if (value.find('/') == std::string::npos && value.find('\\') == std::string::npos) {
        fileOfResults_ = files::joinPath(files::joinPath(home_, "Download"), value);
        return;
    }
    if (value.find('\\') == std::string::npos) {
        fileOfResults_ = value[0] == '/' ? value : files::joinPath(home_, value);
        return;
    }
    // A Windows path: its separators turned and its drive dropped, taken from the home.
    std::string path = value;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.size() >= 2 && path[1] == ':')
        path.erase(0, 2);
    while (!path.empty() && path[0] == '/')
        path.erase(0, 1);
    fileOfResults_ = files::joinPath(home_, path);
}

void THttpScan::setRetries(int n)
{
    if (n >= 1)
        pool_.settings().retries = n;
}

void THttpScan::setDepthSearchLevel(int n)
{
    if (n >= 1)
        pool_.settings().depthLimit = n;
}

void THttpScan::setMaxQueueSize(int n)
{
    if (n >= 10)
        maxQueueSize_ = n;
}

void THttpScan::setConcurrentDownloads(int n)
{
    // Each slot holds one connection of its own, so n slots never open more than n
    // connections to one server: the connection limit follows from the slot count.
    if (n >= 1)
        pool_.settings().slotCount = n;
}

void THttpScan::setKeywordsFilter(const std::string& lines) { setWords(filter_, lines); }
void THttpScan::setKeywordsLimiter(const std::string& lines) { setWords(limiter_, lines); }

// ---- Start and stop ---------------------------------------------------------------------

void THttpScan::message(const std::string& text)
{
    if (messages_) {
        messages_->warning(text);
    } else {
        StderrMessages fallback;
        fallback.warning(text);
    }
}

// The folder is made first so a path into a new folder can open. "wb" empties any earlier file of
// that name.
bool THttpScan::openResults()
{
    const std::string dir = files::dirName(fileOfResults_);
    if (!dir.empty())
        files::makeDirs(dir);
    results_ = std::fopen(fileOfResults_.c_str(), "wb");
    return results_ != nullptr;
}

void THttpScan::closeResults()
{
    if (results_) {
        std::fclose(results_);
        results_ = nullptr;
    }
}

void THttpScan::writeResult(const std::string& line)
{
    if (!results_)
        return;
    std::fwrite(line.data(), 1, line.size(), results_);
    std::fputc('\n', results_);
}

// A nested call returns true without doing anything. A failing file open ends the start before the
// address is checked. Each call cracks start_ again, so foundLink's site and path limits follow
// the latest starting address. An address already in visited_ is not queued again, but the call
// still returns true.
bool THttpScan::Start(const std::string& url)
{
    if (inStart_)
        return true;
    const ReentryGuard guard(inStart_);

    if (!url.empty())
        StartingUrl = url;
    if (!pool_.stopping() && !results_ && !fileOfResults_.empty() && !openResults()) {
        message("unable to create file: " + fileOfResults_);
        return false;
    }
    if (StartingUrl.empty()) {
        message("no URL specified");
        return false;
    }
    if (!start_.Crack(StartingUrl)) {
        message("Invalid Url : " + StartingUrl);
        return false;
    }
    // Stored as 1, marking the start as a page.
    if (visited_.emplace(ascii::upperCase(StartingUrl), 1).second)
        pool_.add(StartingUrl, StartingUrl, 1, 0, ' ', true, 0);
    return true;
}

// Returns false when nothing runs or a stop is under way. The file is closed before the pool
// stops, so later writeResult calls write nothing.
bool THttpScan::Stop()
{
    if (!pool_.working() || pool_.stopping())
        return false;
    closeResults();
    pool_.stop();
    return true;
}

void THttpScan::tick()
{
    if (inTick_)
        return;
    const ReentryGuard guard(inTick_);
    if (!pool_.working())
        return;
    pool_.tick();
    if (results_)
        std::fflush(results_); // what was reported is on disk however the program ends
    // A false idle check ends the scan: the file is closed and the pool marked as not working.
    if (!pool_.idleCheck()) {
        closeResults();
        pool_.setWorking(false);
    }
}

// ---- Pool reports -----------------------------------------------------------------------

void THttpScan::workingChanged(TMFDwnld& pool, bool working)
{
    if (!working) {
        // Emptied first, so a handler that starts the next scan starts it afresh.
        visited_.clear();
        hosts_.clear();
    }
    if (OnWorking)
        OnWorking(pool, working);
}

void THttpScan::statistics(const PoolStatistics& stats)
{
    if (OnUpdatedStats)
        OnUpdatedStats(*this, stats);
}

void THttpScan::downloadError(TMFDwnld& pool, const std::string& urlText, std::uint32_t code, const std::string& msg)
{
    if (OnError)
        OnError(pool, urlText, code, msg);
}

void THttpScan::log(const std::string& line)
{
    if (LogEnabled && OnLog)
        OnLog(*this, line);
}

void THttpScan::logLine(const std::string& line) { log(line); }

void THttpScan::headerComplete(const std::string& url, long status, const std::string&)
{
    log("html head complete (" + std::to_string(status) + "):" + url);
}

// OnMetaTag is tested here so the head is read only when someone listens.
void THttpScan::pageDone(const DownloadedPage& page)
{
    if (OnPageReceived)
        OnPageReceived(*this, page.split.HostName(), page.url, page.header, page.body);
    if (OnMetaTag)
        metaTags(page);
    log("page received, processing:" + page.url);

    // A copy of the page's split, so a base address changes the context for this page's later
    // links only.
    PageContext ctx{page.split, page.url, page.object.depth};
    std::string lowerUrl = lowerCase(page.url);
    // A robots.txt address is queued by foundLink without a visited_ entry, so passing it here
    // records and reports it like any found link.
    if (lowerUrl.ends_with("robots.txt"))
        foundLink(ctx, page.url, ' ');
    // Returning false ends scanPage early once a stop is seen.
    scanPage(page.body, [&](const FoundValue& v) {
        if (stopSeen())
            return false;
        if (v.kind == kBaseAddress) {
            // Later relative links resolve against the base, and name it as their page.
            TCrackUrl base;
            if (base.Crack(v.value)) {
                ctx.split = base;
                ctx.url = v.value;
            }
        }
        // The base address itself is also passed on as a link.
        foundLink(ctx, v.value, v.kind);
        return true;
    });
}

// Stop is called once; from then on pool_.stopping() is true and StopRequested is not asked again.
bool THttpScan::stopSeen()
{
    if (!pool_.stopping() && StopRequested && StopRequested())
        Stop();
    return pool_.stopping();
}

void THttpScan::foundLink(PageContext& page, const std::string& value, char kind)
{
    const ResolvedLink resolved = ResolveLink(page.split, value);
    std::string link = resolved.link;
    if (link.empty())
        return;
    const std::string lower = lowerCase(link);
    // The filter drops a link that contains any keyword; the limiter keeps only links containing
    // one. An empty list switches its test off.
    if (KeywordsFilterEnabled && !filter_.empty() && anyWordIn(filter_, lower))
        return;
    if (KeywordsLimiterEnabled && !limiter_.empty() && !anyWordIn(limiter_, lower))
        return;

    std::string type = resolved.type;
    bool http = false;
    TCrackUrl split;
    // A mail link skips classification and leaves http false, so it can be reported but never
    // queued.
    if (type != "mail") {
        const LinkClass cls = ClassifyLink(link);
        type = cls.type;
        if (type == "unknown")
            return;
        if (cls.scheme.starts_with("http")) {
            // A closing bracket is the address's own: the scanner has cut script calls
            // already ("wiki/C11_(C_standard_revision)").
            if (!split.Crack(link))
                return;
            // "tel:1.2" classifies with the default scheme but is no web address.
            http = split.Scheme().starts_with("http");
        }
    }
    // The host is recorded even when the link itself turns out to be a duplicate below.
    const bool newHost = http && hosts_.insert(ascii::upperCase(split.HostName())).second;
    // The entry is made before any report, with 0 until the link proves to be a page. A duplicate
    // ends here unreported.
    const auto [visit, added] = visited_.emplace(ascii::upperCase(link), 0);
    if (!added)
        return;

    const bool sameSiteStart = http && split.SiteDomain() == start_.SiteDomain();
    const bool sameSitePage = http && split.SiteDomain() == page.split.SiteDomain();
    const bool insideStartPath = sameSiteStart && link.find(start_.DirectoryPath()) != std::string::npos;
    const bool insidePagePath = sameSitePage && link.find(page.split.DirectoryPath()) != std::string::npos;
    const bool mayScan = LinkScan == scanAllLinks || (LinkScan == scanInitialSite && sameSiteStart) ||
                         (LinkScan == scanInitialPath && insideStartPath);
    const bool report = LinkReport == reportAllLinks || (LinkReport == reportCurrentSiteLinks && sameSitePage) ||
                        (LinkReport == reportCurrentPathLinks && insidePagePath);

    // The marker kind as the event and the queue name it.
    const char linkKind = kind == kLinkAttribute ? 'H' : kind == kEmbedAttribute ? 'S' : ' ';
    // Left at its defaults when nothing is reported, so an unreported link can still be followed.
    LinkFoundEvent e;
    if (report) {
        e.WriteToFile = "x";
        e.HrefOrSrc = linkKind;
        // When the type filter rejects a type, the handler is skipped but WriteToFile stays "x",
        // so the standard line is still written.
        if (!TypeFilterEnabled || types_.FindOrAdd(type, false).found) {
            e.UrlFound = link;
            e.TypeLink = type;
            e.FromUrl = page.url;
            if (http) {
                e.HostName = split.HostName();
                e.UrlPath = split.DirectoryPath();
                e.UrlPathWithFile = split.UrlPath();
                e.ExtraInfos = split.ExtraInfo();
            }
            if (OnLinkFound)
                OnLinkFound(*this, e);
        }
        if (e.WriteToFile == "x")
            writeResult("\"" + type + "\";\"" + link + "\"");
        else if (!e.WriteToFile.empty())
            writeResult(e.WriteToFile);
    }

    // The handler can keep a link out of the queue. Only http links that get past this point have
    // their visited value updated.
    if (!e.FollowIfHtmlLink || !http)
        return;
    visit->second = type == "htm" ? 1 : 0;
    if (type != "htm")
        return;
    if (!mayScan)
        return;
    if (newHost && SeekRobotsTxt) {
        std::string robots = split.Scheme() + "://" + split.HostName();
        if (split.Port() != TCrackUrl::defaultPort(split.Scheme()))
            robots += ":" + std::to_string(split.Port());
        pool_.add(robots + "/robots.txt", "", page.depth + 1, pool_.settings().retries, linkKind, true, 0);
    }
    // The start is depth 1, so the default limit of 3 queues links found on pages of depth 1 and 2
    // only.
    if (static_cast<int>(pool_.queueLength()) < maxQueueSize_ && page.depth < pool_.settings().depthLimit &&
        !pool_.stopping())
        pool_.add(link, page.url, page.depth + 1, 0, linkKind, true, 0);
}

// Each head tag becomes one event carrying up to three attribute and value pairs. Refresh targets
// are marked as pages and queued at the page's own depth, not one deeper.
void THttpScan::metaTags(const DownloadedPage& page)
{
    const HeadInfo head = readHead(page.body);
    for (const MetaTag& m : head.tags) {
        MetaTagEvent e{page.url,    page.object.referrer, m.type,      m.attrib[0], m.value[0],
                       m.attrib[1], m.value[1],           m.attrib[2], m.value[2]};
        if (OnMetaTag)
            OnMetaTag(*this, e);
    }
    for (const std::string& target : head.refresh) {
        // Resolved like any link of the page, so a path is not glued onto a file name.
        const std::string link = ResolveLink(page.split, target).link;
        if (link.empty() || !visited_.emplace(ascii::upperCase(link), 1).second)
            continue;
        pool_.add(link, page.url, page.object.depth, 0, 'H', true, 0);
    }
}

} // namespace tarvimo::crawler
