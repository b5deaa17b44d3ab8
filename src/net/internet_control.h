// The small page getter used outside the fetchers: a GET with the fixed user agent that
// follows redirects and answers the body of a 2xx answer, or why there is none. On the main thread the request runs on a helper thread while events are
// processed, so the user interface stays alive.
#pragma once

#include "base/expected.h"

#include <functional>
#include <string>
#include <string_view>

namespace tarvimo::net {

class HttpClient;

class TinternetControl {
public:
    explicit TinternetControl(long timeoutMs = 60000) : timeoutMs_(timeoutMs) {}
    // A getter whose requests are set up by 'setUp' (called for each request, after the
    // defaults above): a caller that works for a task gives it the task's connection.
    explicit TinternetControl(std::function<void(HttpClient&)> setUp) : setUp_(std::move(setUp)) {}
    // 'track' is told the client of each request before it starts and null once it has
    // ended, before the client goes, so another thread may cancel() it in between.
    void setTracker(std::function<void(HttpClient*)> track) { track_ = std::move(track); }
    Expected<std::string> fetch(std::string_view url) const;
    // The body, or empty text when the request fails for any reason.
    std::string get(std::string_view url) const;

private:
    long timeoutMs_ = 60000;
    std::function<void(HttpClient&)> setUp_;
    std::function<void(HttpClient*)> track_;
};

} // namespace tarvimo::net
