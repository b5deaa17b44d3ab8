// E-mail lookup for one company: asks a web search engine for the company name with the
// word email, or fetches the company's own page, and picks plausible addresses out of the
// answer with a small recogniser. One instance per extraction engine (one thread).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvimo::net {
class HttpClient;
}

namespace tarvimo::engine {

struct TaskConnection;

// One step of the recogniser over 'text' (GBK): the address it accepted (empty when the
// candidate was refused or there was none) and the text that remains after the candidate.
struct RecogniserStep {
    std::string address;
    std::string rest;
};
RecogniserStep recogniseEmail(std::string_view text);

// What the loop records of a task go through. They are company records (ninth field the
// web site, sixth the e-mail address) only in a company-directory task (`taktype` 0) and in
// a task whose file sets `getEmail` itself; any other task keeps its fields as extracted.
// The lookup follows the task's own `getEmail` when it has one, else the settings' switch.
struct EmailLookupPlan {
    bool homePageStep = false;
    bool lookup = false;
};
EmailLookupPlan emailLookupPlan(int taktype, std::optional<bool> taskGetEmail, bool settingsGetEmail);

class Txbemail {
public:
    // 'searchHost' is the search engine's base address (scheme and host, e.g.
    // "http://search.demo.localhost"), 'partnerCode' its partner code.
    Txbemail(std::string searchHost, std::string partnerCode);
    ~Txbemail();

    // The addresses found for a company name or a web address (containing "http://" or
    // "https://"), comma-delimited (quoted where needed), or empty text. Never throws.
    std::string Lookup(std::string_view query);

    // The address of the search request for a company name (the name percent-encoded).
    std::string searchUrl(std::string_view companyName) const;

    // Cancels a request in flight (for stop); thread-safe. Later lookups answer empty text.
    void cancel();

    // Connect and read time-out of the requests (5000 ms each unless changed).
    void setTimeoutMs(long ms);

    // Makes the requests as the task makes its own (its proxy and protocol), keeping the
    // lookup's time-outs and sending no cookie: a directory's session is no business of
    // the search engine.
    void useConnection(TaskConnection connection);

private:
    std::string searchHost_;
    std::string partnerCode_;
    std::unique_ptr<net::HttpClient> client_;
    long timeoutMs_ = 5000;
    std::vector<std::string> addresses_; // of the current lookup, in order found
};

} // namespace tarvimo::engine
