/*
 * Detects a page's encoding, converts the page into GBK, derives the base address that completes
 * relative links, and rejoins local page lines with CR LF. convertPage reads the shared atomic
 * encoding once, detects from it, stores the result and converts by that same value.
 */
#include "engine/page_text.h"

#include "base/text.h"
#include "net/charset.h"

namespace tarvimo::engine {

int pageCharType(std::string_view raw, std::string_view contentType, bool autoDetect, int current)
{
    if (!autoDetect)
        return current;
    switch (net::detectCharset(contentType, raw)) {
    case net::PageCharset::Utf8:
        return kCharUtf8;
    case net::PageCharset::Big5:
        return kCharBig5;
    case net::PageCharset::Gbk:
        return kCharGbk;
    // An undecided page falls through and keeps the current encoding.
    case net::PageCharset::Unknown:
        break;
    }
    return current;
}

std::string pageToGbk(std::string raw, int charType)
{
    switch (charType) {
    case kCharUtf8:
        return text::utf8ToGbk(raw);
    case kCharBig5:
        return text::big5ToGbk(raw);
    // GBK and any unrecognised value pass through unchanged.
    default:
        return raw;
    }
}

std::string convertPage(std::string raw, bool autoDetect, std::atomic<int>& charType, std::string_view contentType)
{
    // One load and at most one store: the fetchers share the value, and a page is converted
    // by what was decided for it even when another fetcher's page decides otherwise meanwhile.
    const int type = pageCharType(raw, contentType, autoDetect, charType.load());
    if (autoDetect)
        charType.store(type);
    return pageToGbk(std::move(raw), type);
}

bool hasWebScheme(std::string_view value)
{
    return text::findNoCase(value, "http://") != std::string_view::npos ||
           text::findNoCase(value, "https://") != std::string_view::npos;
}

std::string pageBaseUrl(std::string_view pageAddress, bool autoBase, std::string_view fixedBase)
{
    if (!autoBase && !text::trimView(fixedBase).empty())
        return text::trim(fixedBase);
    // An https page keeps its scheme; anything else is completed as http.
    std::string scheme = "http://";
    std::string rest(pageAddress);
    if (auto p = text::findNoCase(rest, "https://");
        p != std::string::npos && text::findNoCase(rest, "http://") == std::string::npos) {
        scheme = "https://";
        rest.erase(p, 8);
    } else if (auto q = text::findNoCase(rest, "http://"); q != std::string::npos) {
        rest.erase(q, 7);
    }
    if (auto slash = rest.rfind('/'); slash != std::string::npos)
        rest.resize(slash);
    return scheme + rest + "/";
}

std::string localPageLines(std::string_view raw)
{
    std::string page;
    // Extra room for the CR bytes added between lines.
    page.reserve(raw.size() + raw.size() / 16);
    bool first = true;
    for (auto& line : text::splitLines(raw)) {
        // The separator goes only between lines, so the page never ends in CR LF.
        if (!first)
            page += "\r\n";
        page += line;
        first = false;
    }
    return page;
}

} // namespace tarvimo::engine
