#include "net/url_resolve.h"

#include "base/text.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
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
        if (s[i] == '%' && i + 2 < s.size() && (hi = text::hexDigitValue(s[i + 1])) >= 0 &&
            (lo = text::hexDigitValue(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Bytes a path or query may hold as they are, with nothing for a resolver to change:
// RFC 3986's unreserved and sub-delimiter characters, ":", "@", "/", "?", "%", and bytes
// above ASCII (GBK text, which the slow path hands back as written too).
constexpr std::array<bool, 256> kPlainBytes = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    for (char c : std::string_view("-._~!$&'()*+,;=:@/?%"))
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

bool plainByte(char ch) { return kPlainBytes[static_cast<unsigned char>(ch)]; }

// Whether a path holds a "." or ".." segment, which resolution would remove.
bool hasDotSegment(std::string_view path)
{
    for (std::size_t b = 0; b <= path.size();) {
        const std::size_t e = std::min(path.find('/', b), path.size());
        const std::string_view seg = path.substr(b, e - b);
        if (seg == "." || seg == "..")
            return true;
        b = e + 1;
    }
    return false;
}

// A host name libcurl hands back as it is: no empty label, and when every label reads as a
// number ("114", "0x7f.1", "127.1"), which libcurl turns into a dotted quad, already a
// dotted quad of plain decimals.
bool plainHostName(std::string_view name)
{
    int labels = 0;
    bool allNumbers = true, canonical = true;
    for (std::size_t b = 0; b <= name.size(); ++labels) {
        const std::size_t e = std::min(name.find('.', b), name.size());
        const std::string_view label = name.substr(b, e - b);
        if (label.empty())
            return false;
        const bool decimal = label.find_first_not_of("0123456789") == std::string_view::npos;
        const bool hex = label.size() >= 2 && label[0] == '0' && label[1] == 'x' &&
                         label.find_first_not_of("0123456789abcdef", 2) == std::string_view::npos;
        allNumbers = allNumbers && (decimal || hex);
        canonical = canonical && decimal && label.size() <= 3 && (label.size() == 1 || label[0] != '0') &&
                    std::stoi(std::string(label)) <= 255;
        b = e + 1;
    }
    return !allNumbers || (canonical && labels == 4);
}

// Whether 'ref' is a relative path that the shortcut resolves: plain bytes, no scheme, no
// dot segment, no "//", no fragment and no empty query.
bool commonReference(std::string_view ref)
{
    if (ref.empty() || ref.starts_with("//") || ref.front() == '?')
        return false;
    const std::size_t refPathEnd = std::min(ref.find('?'), ref.size());
    const std::string_view refPath = ref.substr(0, refPathEnd);
    // An empty query ("a.html?") is dropped by libcurl; leave that to it.
    if (refPath.empty() || refPathEnd + 1 == ref.size() || refPath.find(':') != std::string_view::npos ||
        refPath.find("//") != std::string_view::npos || hasDotSegment(refPath))
        return false;
    for (char c : ref)
        if (!plainByte(c))
            return false;
    return true;
}

} // namespace

// The shortcut needs a lower-case http(s) base of plain bytes whose host libcurl hands back
// as written; its origin and folder are kept, so each link costs one copy. A listing page's
// links are nearly all plain relative paths, and a gatherer may meet millions; anything
// else is left to libcurl (the fuzz target checks that both agree).
UrlResolver::UrlResolver(std::string_view base) : base_(base)
{
    std::size_t origin = 0;
    if (base.starts_with("http://"))
        origin = 7;
    else if (base.starts_with("https://"))
        origin = 8;
    else
        return;
    if (const std::size_t hash = base.find('#'); hash != std::string_view::npos)
        base = base.substr(0, hash);
    const std::size_t pathAt = std::min(base.find_first_of("/?", origin), base.size());
    const std::string_view host = base.substr(origin, pathAt - origin);
    // A lower-case name and an optional port of digits: anything else libcurl may rewrite.
    const std::size_t colon = std::min(host.find(':'), host.size());
    for (std::size_t i = 0; i < host.size(); ++i) {
        const char c = host[i];
        const bool ok = i < colon ? (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '.' || c == '-'
                                  : i > colon && c >= '0' && c <= '9';
        if (!ok)
            return;
    }
    if (host.empty() || colon == 0 || colon + 1 == host.size() || !plainHostName(host.substr(0, colon)))
        return;
    std::string_view path = base.substr(pathAt);
    path = path.substr(0, std::min(path.find('?'), path.size()));
    if ((!path.empty() && path.front() != '/') || path.find("//") != std::string_view::npos || hasDotSegment(path))
        return;
    for (char c : path)
        if (!plainByte(c))
            return;
    origin_ = std::string(base.substr(0, pathAt));
    const std::size_t slash = path.rfind('/');
    folder_ = origin_ +
              std::string(slash == std::string_view::npos ? std::string_view("/") : path.substr(0, slash + 1));
}

std::optional<std::string> UrlResolver::resolve(std::string_view ref) const
{
    if (!origin_.empty() && commonReference(ref)) {
        const std::string& front = ref.front() == '/' ? origin_ : folder_;
        std::string out;
        out.reserve(front.size() + ref.size());
        out += front;
        out += ref;
        return out;
    }
    return detail::resolveWithCurl(base_, ref);
}

std::optional<std::string> resolveUrl(std::string_view base, std::string_view ref)
{
    return UrlResolver(base).resolve(ref);
}

std::optional<std::string> detail::resolveWithCurl(std::string_view base, std::string_view ref)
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
