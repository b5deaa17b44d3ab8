// Relative references made absolute the way a browser does (RFC 3986), for the links that
// pages carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvimo::net {

// The address 'ref' names on the page at 'base': "/d/2.html", "d/2.html", "../d/2.html",
// "?p=2", "#top" and "//host/x" each resolve as in a browser; an absolute 'ref' stands for
// itself. A base without a scheme is taken as http. Bytes outside printable ASCII (GBK text,
// blanks) come back as they went in, not percent-encoded, and so does every "%xx" escape.
// Empty when 'base' is no address, or 'ref' names no address libcurl can fetch
// ("javascript:...", "mailto:...").
std::optional<std::string> resolveUrl(std::string_view base, std::string_view ref);

// The same for many references on one page: the base is read once.
class UrlResolver {
public:
    explicit UrlResolver(std::string_view base);
    std::optional<std::string> resolve(std::string_view ref) const;

private:
    std::string base_;
    std::string origin_; // "scheme://host[:port]" when plain paths can be joined without libcurl
    std::string folder_; // origin_ and the base's path up to its last "/"
};

namespace detail {
// The same through libcurl alone, without the shortcut resolveUrl takes for plain
// relative paths; the fuzz target checks that the two agree.
std::optional<std::string> resolveWithCurl(std::string_view base, std::string_view ref);
} // namespace detail

} // namespace tarvimo::net
