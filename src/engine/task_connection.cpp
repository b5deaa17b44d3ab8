#include "engine/task_connection.h"

#include "net/http_client.h"

namespace tarvimo::engine {

void TaskConnection::apply(net::HttpClient& client) const
{
    client.setUserAgent(net::kUserAgent);
    client.setFollowRedirects(true);
    client.setHttp10(fetch.http10);
    client.setConnectTimeoutMs(fetch.timeoutMs);
    client.setReadTimeoutMs(fetch.timeoutMs);
    client.setMaxBodyBytes(fetch.maxBodyBytes);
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
        client.clearProxy();
    }
    client.setReferer(referer);
}

TaskConnection taskConnection(const TaskConfig& config, const std::string& settingsPath, std::string referer)
{
    TaskConnection c;
    c.fetch = store::settings::readFetcherSettings(settingsPath);
    c.cookie = config.cookie;
    c.referer = std::move(referer);
    return c;
}

} // namespace tarvimo::engine
