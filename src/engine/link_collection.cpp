/*
 * Finds links in page text. collectLinks rewrites several link openers to href= and takes each
 * href= up to the next '>', cleaning it with cleanLink. It resolves the link against the page
 * address, or joins it to the fixed base when there is none. It then drops non-web and media links
 * and adds those containing a keyword to the UrlList, which handles repeats.
 */
#include "engine/link_collection.h"

#include "base/char_refs.h"
#include "base/text.h"
#include "engine/page_text.h"
#include "store/delimited.h"

namespace tarvimo::engine {

namespace {
constexpr std::size_t npos = std::string::npos;

// Strips the href= prefix and quotes, then cuts at the first blank, e.g. href="a.html" title
// becomes a.html; a trailing ';' or ')' cuts the link at the first such character, so a;b; becomes
// a.
std::string cleanLink(std::string link)
{
    text::replaceAllInPlace(link, "href=\"", "");
    text::replaceAllInPlace(link, "href='", "");
    text::replaceAllInPlace(link, "href= ", "");
    for (char& c : link)
        if (c == '"' || c == '\'')
            c = ' ';
    if (auto blank = link.find(' '); blank != npos)
        link.resize(blank);
    if (link.ends_with(';'))
        link.resize(link.find(';'));
    if (link.ends_with(')'))
        link.resize(link.find(')'));
    text::replaceAllNoCaseInPlace(link, "href=", "");
    return link;
}

// base + link with doubled slashes folded; the scheme's own slashes are put back.
std::string complete(const std::string& base, const std::string& link)
{
    std::string s = base + link;
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (!(c == '/' && !out.empty() && out.back() == '/'))
            out += c;
    for (std::string_view scheme : {"http:/", "https:/"}) {
        if (text::startsWithNoCase(out, scheme) &&
            !text::startsWithNoCase(std::string_view(out).substr(scheme.size()), "/"))
            out.insert(scheme.size(), "/");
    }
    return out;
}
} // namespace

void collectLinks(std::string text, std::string base, std::string_view keywords, UrlList& found)
{
    // A plain base string is a fixed base with no page address, so links are joined to it rather
    // than resolved.
    collectLinks(std::move(text), LinkBase{{}, std::move(base)}, keywords, found);
}

void collectLinks(std::string text, const LinkBase& base, std::string_view keywords, UrlList& found)
{
    for (std::string_view opener : {"window.location=", "HREF=", "Href=", "open(", "openurl("})
        text::replaceAllInPlace(text, opener, "href=");
    if (text.find("href=") == npos)
        return;
    std::string fixed = base.fixed;
    if (!fixed.ends_with('/'))
        fixed += '/';
    const auto words = store::splitDelimited(keywords, ',');
    static const char* const kMedia[] = {".jpg", ".jpeg", ".bmp", ".gif", ".swf", ".rm", ".mp3"};
    const net::UrlResolver resolver(base.page);

    std::size_t pos = 0;
    // At most 50000 links are read per call, bounding the work on very large pages.
    for (int round = 0; round < 50000; ++round) {
        const std::size_t h = text.find("href=", pos);
        if (h == npos)
            break;
        // A ">" before the link belongs to an earlier tag: the link runs to the next one.
        const std::size_t g = text.find('>', h);
        if (g == npos)
            break;
        std::string link = cleanLink(text::trim(std::string_view(text).substr(h, g - h)));
        pos = g + 1;
        if (!base.page.empty()) {
            // "javascript:openurl('x.html')" reads as "javascript:x.html": the page is x.html.
            std::string_view rel = link;
            if (text::startsWithNoCase(rel, "javascript:"))
                rel.remove_prefix(11);
            // A link that cannot be resolved becomes empty and is dropped below.
            link = resolvePageLink(resolver, rel).value_or(std::string());
        } else if (!link.empty()) {
            link = text::decodeCharRefs(link, text::RefOutput::Gbk);
            if (!hasWebScheme(link))
                link = complete(fixed, link);
        }
        bool drop = link.empty() || !hasWebScheme(link);
        for (const char* ext : kMedia)
            drop = drop || link.find(ext) != npos;
        if (drop)
            continue;
        // A trailing comma is removed before the keyword test and before the link is stored.
        if (link.ends_with(','))
            link.pop_back();
        if (words.empty() || text::containsAnyWord(link, words))
            found.add(std::move(link));
    }
}

} // namespace tarvimo::engine
