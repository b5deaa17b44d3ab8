// Pages as a browser builds them. A site that sends a near-empty page and builds its
// content with scripts is loaded in headless Chromium, driven over the DevTools protocol on
// a pair of pipes; its scripts run until the page settles and the serialised document is
// handed back in place of the HTTP body, so the rest of the engine is unchanged.
//
// One browser process serves the whole program (BrowserEngine), started on the first
// browser page and restarted when it dies or grows past its memory limit. Each page gets a
// browser context of its own (its cookies, its proxy) and one tab, closed when the page is
// read. At most kMaxPages pages are open at a time across the program; a task never has
// more open than it has fetchers, since each fetcher waits for its page.
//
// Threads: a BrowserClient is used by one thread at a time, like HttpClient; cancel() may
// be called from any thread. The engine's reader thread routes replies and events.
#pragma once

#include "net/http_client.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tarvimo::net {

struct BrowserOptions {
    std::string userAgent = kUserAgent;
    std::string cookie;      // a request header's value, "a=1; b=2"; set for the page's site
    std::string referer;     // empty: none
    ProxySettings proxy;     // host empty: direct
    long deadlineMs = 60000; // the page ends here, settled or not
    int quietMs = 500;       // no request in flight for this long: settled
    std::string waitText;    // UTF-8; when set, the page is ready once it shows it
    bool loadImages = false; // images, media and fonts are refused unless set
    std::size_t maxBytes = 32u << 20;
};

class BrowserClient {
public:
    BrowserClient() = default;
    explicit BrowserClient(BrowserOptions options) : options_(std::move(options)) {}

    BrowserOptions& options() { return options_; }

    // Loads the page and waits until it settles; the body is the document's HTML (UTF-8).
    // A page that did not settle by the deadline is returned as it stood, with a note; one
    // whose script would not give the document up is cut off (hopeless); a crashed page or
    // browser is a failure another attempt may cure. Only http and https are loaded.
    HttpResult get(std::string_view url);

    void cancel();
    void resetCancel() { cancelled_.store(false); }

private:
    BrowserOptions options_;
    std::atomic<bool> cancelled_{false};
};

class BrowserEngine {
public:
    // Pages open at once across the program.
    static constexpr int kMaxPages = 8;
    // Above this, the browser is restarted once its open pages are done.
    static constexpr std::uint64_t kMemoryLimitBytes = std::uint64_t(3) << 30;

    static BrowserEngine& instance();

    // The memory of the browser's processes now (proportional set size: pages they share
    // count once), and the most seen since start.
    std::uint64_t memoryBytes() const;
    std::uint64_t peakMemoryBytes() const;
    // Times the browser was started (a restart after a crash counts).
    int starts() const;
    // Ends the browser process (the next page starts it again).
    void shutdown();

    // The browser program found: TARVIMO_BROWSER, else Debian's chromium. Empty: none.
    static std::string executable();

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    BrowserEngine();
    ~BrowserEngine();
    std::unique_ptr<Impl> impl_;
};

} // namespace tarvimo::net
