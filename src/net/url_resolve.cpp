#include "net/url_resolve.h"

#include "base/text.h"

#include <curl/curl.h>

#include <memory>

namespace tarvimo::net {

namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct CurlString {
    char* p = nullptr;
    ~CurlString() { curl_free(p); }
};

constexpr char kHex[] = "0123456789ABCDEF";

// libcurl escapes (or rejects) blanks, control bytes and bytes above ASCII in what it
// resolves. Escaping them here first, together with every '%', makes the result one that
// unescapes to exactly the bytes given: GBK addresses stay GBK and "%20" stays "%20".
std::string protect(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 4);
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '%' || c <= 0x20 || c >= 0x7F) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string unprotect(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        int hi = 0, lo = 0;
        if (s[i] == '%' && i + 2 < s.size() && (hi = text::hexDigitValue(s[i + 1])) >= 0 && (lo = text::hexDigitValue(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

std::optional<std::string> resolveUrl(std::string_view base, std::string_view ref)
{
    // A scheme-less base is an http address, as everywhere in the engine (libcurl's own
    // default would be https).
    std::string fullBase;
    if (base.find("://") == std::string_view::npos) {
        while (base.starts_with('/'))
            base.remove_prefix(1);
        fullBase = "http://";
    }
    fullBase += protect(base);

    UrlHandle url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, fullBase.c_str(), CURLU_DEFAULT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    // The base's own fragment never carries over (libcurl would keep it before a "?q").
    if (curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
        return std::nullopt;
    // libcurl resolves "#top" and "" against the base's directory; both name the page itself.
    if (!ref.empty()) {
        const CURLUcode set = ref.front() == '#'
                                  ? curl_url_set(url.get(), CURLUPART_FRAGMENT, protect(ref.substr(1)).c_str(), 0)
                                  : curl_url_set(url.get(), CURLUPART_URL, protect(ref).c_str(), 0);
        if (set != CURLUE_OK)
            return std::nullopt;
    }
    CurlString out;
    if (curl_url_get(url.get(), CURLUPART_URL, &out.p, 0) != CURLUE_OK || !out.p)
        return std::nullopt;
    return unprotect(out.p);
}

} // namespace tarvimo::net
