// Character references of HTML attribute values ("&amp;", "&#64;", "&#x40;"), decoded
// before a link is resolved, so "issue?&#64;action=x&amp;y=1" is the address a browser asks
// for rather than one cut at the "#" of "&#64;".
#pragma once

#include <string>
#include <string_view>

namespace tarvimo::text {

// What a decoded non-ASCII character becomes: GBK bytes for the engine's text, UTF-8 for
// the crawler, whose pages may be in any encoding and whose links are percent-encoded.
enum class RefOutput { Gbk, Utf8 };

// Decodes "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;" and decimal and hexadecimal
// numeric references. The ";" may be missing, as browsers allow, except after a name that
// "=" follows ("?a=1&lt=2" stays). An unknown name stays as written; NUL, surrogates and
// numbers past U+10FFFF become U+FFFD, as browsers do.
std::string decodeCharRefs(std::string_view value, RefOutput out);

} // namespace tarvimo::text
