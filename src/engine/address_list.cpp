/*
 * Builds the address list a task visits, chosen by its task type. Type 0 generates addresses from
 * the navigation settings through buildUrlList. Type 2 takes either the links extracted from an
 * analysis page (a local file, or a web page fetched through the internet control) or the
 * non-blank lines of an address file, then applies the keyword filter and replacement. Any other
 * type fails. Every failure comes back as a UrlListResult with ok false and a message.
 */
#include "engine/address_list.h"

#include "base/files.h"
#include "base/home.h"
#include "base/text.h"
#include "net/internet_control.h"
#include "engine/url_list.h"

#include <algorithm>

namespace tarvimo::engine {

namespace {

// The keyword filter and the replacement of an address list, whatever its source.
void filterAndReplace(const TaskConfig& c, std::vector<std::string>& urls)
{
    // Keywords are lower-cased and empty ones are skipped; an address stays when it holds any
    // remaining word.
    if (c.listUseKeyword) {
        std::vector<std::string> words;
        for (const auto& w : c.listKeyWord)
            if (!w.empty())
                words.push_back(text::toLower(w));
        std::erase_if(urls, [&](const std::string& u) { return !text::containsAnyWord(u, words); });
    }
    // Replacement runs after the filter, so the filter sees the addresses before replacement; an
    // empty old text disables it.
    if (c.listKeywordReplace && !c.listKeyWordOld.empty())
        for (auto& u : urls)
            text::replaceAllNoCaseInPlace(u, c.listKeyWordOld, c.listKeyWordNew);
}

UrlListResult failed(std::string why)
{
    UrlListResult r;
    r.ok = false;
    r.error = std::move(why);
    return r;
}

UrlListResult analysisPageLinks(const TaskConfig& c, const Environment& env, const net::TinternetControl& internet)
{
    const std::string& source = c.listAnalyfile;
    if (text::trimView(source).empty())
        return failed("the task names no analysis page (list/listAnalyfile is empty)");
    // A backslash anywhere marks the source as a local path, whatever isLocalPath says.
    const bool local = source.find('\\') != std::string::npos || home::isLocalPath(source);
    std::string page, base;
    if (local) {
        // The read result is not checked here: an unreadable file leaves 'page' empty, which the
        // next test reports.
        files::tryReadAll(env.nativePath(source), page);
    } else {
        page = internet.get(source);
        base = source; // a web page's own address is the base of its links
    }
    if (page.empty())
        return failed("the analysis page " + source + " cannot be read");
    UrlList links;
    // A local page gets an empty base for its links.
    extractLinks(page, LinkBase{text::trim(base), {}}, "", links);
    if (links.empty())
        return failed("the analysis page " + source + " holds no link");
    UrlListResult r;
    r.urls = links.items();
    return r;
}

UrlListResult listFile(const TaskConfig& c, const Environment& env)
{
    std::string raw;
    if (text::trimView(c.listfile).empty())
        return failed("the task names no address file (list/listfile is empty)");
    if (!files::tryReadAll(env.nativePath(c.listfile), raw))
        return failed("the address file " + c.listfile + " cannot be read");
    UrlListResult r;
    // Blank lines are dropped, but the lines that are kept are not trimmed.
    for (auto& line : text::splitLines(raw))
        if (!text::trimView(line).empty())
            r.urls.push_back(std::move(line));
    return r;
}

} // namespace

UrlListResult taskAddresses(const TaskConfig& c, const Environment& env, const net::TinternetControl& internet)
{
    switch (c.tasktypes) {
    case 0:
        return buildUrlList(
            UrlNavigation{c.urlbegin, c.urlkeyword, c.urlpagebegin, c.urlpageend, c.urlinc, c.extraUrls, env.home});
    case 2: {
        // When listanaly is set, the analysis page is used and the address file is not read.
        UrlListResult r = c.listanaly ? analysisPageLinks(c, env, internet) : listFile(c, env);
        filterAndReplace(c, r.urls);
        return r;
    }
    default:
        return failed("a script task visits no addresses");
    }
}

} // namespace tarvimo::engine
