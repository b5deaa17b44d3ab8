/*
 * Builds a task's connection values: the fetcher settings read from the settings file plus the
 * task's cookie, referer and browser options. taskConnection is the entry point. apply and
 * browserClient then configure each fetcher's clients from the same TaskConnection, scannerSetup
 * hands the proxy and word lists to the link scanner, and getTaskPage picks the browser when one
 * was made.
 */
#include "engine/task_connection.h"

#include "base/text.h"
#include "net/browser.h"
#include "net/http_client.h"
#include "store/delimited.h"

#include <algorithm>

namespace tarvimo::engine {

void TaskConnection::apply(net::HttpClient& client) const
{
    client.setUserAgent(net::kUserAgent);
    client.setFollowRedirects(true);
    client.setHttp10(fetch.http10);
    // One timeout serves both connecting and reading, and below also the browser's deadline.
    client.setConnectTimeoutMs(fetch.timeoutMs);
    client.setReadTimeoutMs(fetch.timeoutMs);
    client.setMaxBodyBytes(fetch.maxBodyBytes);
    // With no cookie, an empty name is passed along with the empty value rather than "cookie" with
    // an empty value.
    client.setExtraHeader(cookie.empty() ? std::string() : "cookie", cookie);
    if (fetch.proxy.use) {
        net::ProxySettings p;
        p.host = fetch.proxy.host;
        p.port = fetch.proxy.port;
        p.user = fetch.proxy.user;
        p.password = fetch.proxy.password;
        p.basicAuth = fetch.proxy.basicAuth;
        client.setProxy(p);
    } else {
        // The proxy is cleared explicitly when the settings do not use one, so this call does not
        // rely on the client's earlier proxy state.
        client.clearProxy();
    }
    client.setReferer(referer);
}

std::unique_ptr<net::BrowserClient> TaskConnection::browserClient() const
{
    // A task that does not use the browser gets null, and getTaskPage then fetches through the
    // HTTP client.
    if (!browser)
        return nullptr;
    net::BrowserOptions o;
    o.userAgent = net::kUserAgent;
    // Cookie and wait text are stored GBK and converted to UTF-8 for the browser. The HTTP client
    // and the scanner get the cookie as stored.
    o.cookie = text::gbkToUtf8(cookie);
    o.referer = referer;
    if (fetch.proxy.use) {
        o.proxy.host = fetch.proxy.host;
        o.proxy.port = fetch.proxy.port;
        o.proxy.user = fetch.proxy.user;
        o.proxy.password = fetch.proxy.password;
    }
    o.deadlineMs = fetch.timeoutMs;
    o.waitText = text::gbkToUtf8(browserWaitText);
    o.loadImages = browserImages;
    o.maxBytes = fetch.maxBodyBytes;
    return std::make_unique<net::BrowserClient>(std::move(o));
}

net::HttpResult getTaskPage(net::HttpClient& client, net::BrowserClient* browser, std::string_view url)
{
    return browser ? browser->get(url) : client.get(url);
}

TaskConnection taskConnection(const TaskConfig& config, const std::string& settingsPath, std::string referer)
{
    TaskConnection c;
    c.fetch = store::settings::readFetcherSettings(settingsPath);
    c.cookie = config.cookie;
    c.referer = std::move(referer);
    c.browser = config.useBrowser;
    c.browserWaitText = config.browserWaitText;
    c.browserImages = config.useGetNews; // an article's pictures are part of what it keeps
    return c;
}

LinkScanner::Setup scannerSetup(const TaskConfig& config, const TaskConnection& connection)
{
    auto words = [](const std::string& commaList) {
        std::vector<std::string> out;
        // Words are lower-cased and sorted, so "News,arts" becomes ["arts","news"].
        for (auto& w : store::splitDelimited(commaList, ','))
            out.push_back(text::toLower(w));
        std::sort(out.begin(), out.end());
        return out;
    };
    LinkScanner::Setup s;
    s.limiterWords = words(config.getWords);
    // The filter words are handed over whether or not filtering is on; the flag alone decides
    // whether they apply.
    s.filterEnabled = config.urlfilterword;
    s.filterWords = words(config.filterWords);
    if (connection.fetch.proxy.use) {
        s.proxyHost = connection.fetch.proxy.host;
        s.proxyPort = connection.fetch.proxy.port;
        s.proxyUser = connection.fetch.proxy.user;
        s.proxyPassword = connection.fetch.proxy.password;
    }
    s.cookie = connection.cookie;
    return s;
}

} // namespace tarvimo::engine
