// How every request of a task is made, whoever makes it (the page fetchers, the
// listing-page gatherer, the analysis page of an address-list task): the fixed user agent,
// redirects followed, the task's cookie, and from DefaultSet.ini the time-outs, the page
// limit, the protocol version and the proxy. A task that needs its cookie or its proxy to
// see a site needs them for its listing pages as much as for its detail pages.
//
// Threads: a value; apply() touches only the client it is given.
#pragma once

#include "engine/link_scanner.h"
#include "engine/task_config.h"
#include "store/settings.h"

#include <string>

#include <memory>
#include <string_view>

namespace tarvimo::net {
class BrowserClient;
class HttpClient;
struct HttpResult;
}

namespace tarvimo::engine {

struct TaskConnection {
    store::settings::FetcherSettings fetch; // time-outs, attempts, HTTP/1.0, page limit, proxy
    std::string cookie;                     // sent as the "cookie" header when not empty
    std::string referer;                    // empty: none
    bool browser = false;                   // pages are loaded in the browser engine
    std::string browserWaitText;            // GBK; a browser page is ready once it shows it
    bool browserImages = false;             // an article task keeps its pictures

    // Sets the client up for this task. A proxy that is off is cleared, so a client
    // reused after the settings changed goes direct again.
    void apply(net::HttpClient& client) const;
    // The task's browser page set up the same way (user agent, cookie, proxy), with the
    // time-out as the page's deadline. Nothing when the task reads plain pages.
    std::unique_ptr<net::BrowserClient> browserClient() const;
};

// A page as the task reads its pages: through 'browser' when there is one (a form POST
// always goes as a plain request), else through 'client'.
net::HttpResult getTaskPage(net::HttpClient& client, net::BrowserClient* browser, std::string_view url);

// The task's connection with DefaultSet.ini read now: a connection made later reads it
// again, so a change of the settings reaches the next connection of a running task.
TaskConnection taskConnection(const TaskConfig& config, const std::string& settingsPath, std::string referer = {});

// The crawler's set-up for a task that gathers with it: its gather and filter words
// (lower-cased, sorted) and the task's proxy and cookie. Depth, downloads and the results
// file are the caller's.
LinkScanner::Setup scannerSetup(const TaskConfig& config, const TaskConnection& connection);

} // namespace tarvimo::engine
