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

} // namespace tarvimo::net
