/*
 * Builds the site catalogue from a built-in table of section, key and value triples, optionally
 * overlaid by an INI file. shipped() copies the table into a two-level map keyed by lower-cased
 * section and key. load() starts from that map, writes the table as a new file when none exists,
 * then lets every key the file holds replace or add to it. value, token and matches read the map
 * without regard to letter case, and matches looks for a label's token anywhere in an address.
 * shippedText renders the same table as INI text, optionally adding a port to every location.
 */
#include "engine/site_catalogue.h"

#include "base/files.h"
#include "base/text.h"
#include "store/tinifile.h"

namespace tarvimo::engine {
namespace {

// One catalogue entry. Entries of one section must sit next to each other in kShipped: shippedText
// starts a new INI section only where the section name changes, so a section split across the
// table would be written twice.
struct Shipped {
    const char* section;
    const char* key;
    const char* value;
};

// Each demo site answers under its own name below demo.localhost.
const Shipped kShipped[] = {
    {"D1", "token", "d1.demo.localhost"},
    {"D1", "baseurl", "http://d1.demo.localhost"},
    {"D1", "companysuffix", "/company/index.html"},
    {"D2", "token", "d2.demo.localhost"},
    {"D2", "baseurl", "http://d2.demo.localhost"},
    {"D3", "token", "d3.demo.localhost"},
    {"D3", "baseurl", "http://d3.demo.localhost"},
    {"D4", "token", "d4.demo.localhost"},
    {"D4", "baseurl", "http://d4.demo.localhost"},
    {"D5", "token", "d5.demo.localhost"},
    {"D5", "baseurl", "http://d5.demo.localhost"},
    {"D6", "token", "d6.demo.localhost"},
    {"D6", "baseurl", "http://d6.demo.localhost"},
    {"D7", "token", "d7.demo.localhost"},
    {"D7", "baseurl", "http://d7.demo.localhost"},
    {"D7", "searchid", "00000000000000000001"},
    {"D8", "token", "d8.demo.localhost"},
    {"D8", "baseurl", "http://d8.demo.localhost"},
    {"D9", "token", "d9.demo.localhost"},
    {"D9", "baseurl", "http://d9.demo.localhost"},
    {"D10", "token", "d10.demo.localhost"},
    {"D10", "baseurl", "http://d10.demo.localhost"},
    {"D11", "token", "d11.demo.localhost"},
    {"D11", "baseurl", "http://d11.demo.localhost"},
    {"D12", "token", "d12.demo.localhost"},
    {"D12", "baseurl", "http://d12.demo.localhost"},
    {"D13", "token", "d13.demo.localhost"},
    {"D13", "baseurl", "http://d13.demo.localhost"},
    {"S1", "token", "search.demo.localhost"},
    {"S1", "baseurl", "http://search.demo.localhost"},
    // The directory whose pages the web search is restricted to: a host no other token is
    // part of, so the search address is told apart from the directory sites.
    {"S1", "domain", "city58.demo.localhost"},
    {"S2", "token", "s2.demo.localhost"},
    {"S2", "baseurl", "http://s2.demo.localhost"},
    {"HomePage", "token1", "d1.demo.localhost"},
    {"HomePage", "token2", "portal.demo.localhost"},
    {"SearchEngine", "host", "http://search.demo.localhost"},
    {"SearchEngine", "partner", "tarvimo"},
    {"TemplateServer", "primary", "http://templates.demo.localhost"},
    {"TemplateServer", "fallback", "http://mirror.demo.localhost"},
};

// The values that name a location: scheme and host, to which a port may be added.
bool isLocation(std::string_view key)
{
    return key == "baseurl" || key == "host" || key == "primary" || key == "fallback";
}

} // namespace

std::string SiteCatalogue::pathIn(const std::string& home) { return files::joinPath(home, kFileName); }

SiteCatalogue SiteCatalogue::shipped()
{
    SiteCatalogue c;
    // Names are lower-cased on the way in, and value() lower-cases its arguments too, so
    // value("D1", "BaseURL") finds the entry stored under "d1" and "baseurl".
    for (const auto& s : kShipped)
        c.values_[text::toLower(s.section)][text::toLower(s.key)] = s.value;
    return c;
}

std::string SiteCatalogue::shippedText(int port)
{
    // The header lines start with ';' so an INI reader skips them as comments, and every line ends
    // in CR LF.
    std::string out = "; Tarvimo site catalogue: the directory sites (D1 ... D13, S1, S2), the home-page\r\n"
                      "; tokens and the e-mail search engine. token = a fragment of the site's host name,\r\n"
                      "; baseurl = scheme and host, with an optional port. [TemplateServer] names the\r\n"
                      "; two locations task templates are fetched from, primary first. Edit to point the\r\n"
                      "; program at other hosts.\r\n";
    std::string section;
    for (const auto& s : kShipped) {
        // The section starts empty, so the first entry always opens a section. Each later header
        // is written once per run of equal section names and is preceded by a blank line.
        if (section != s.section) {
            section = s.section;
            out += "\r\n[" + section + "]\r\n";
        }
        std::string value = s.value;
        // A port of 0 or below, the default, leaves every value exactly as in the table.
        if (port > 0 && isLocation(s.key))
            value += ":" + std::to_string(port);
        out += std::string(s.key) + "=" + value + "\r\n";
    }
    return out;
}

SiteCatalogue SiteCatalogue::load(const std::string& path)
{
    // The file only overrides, so any key it lacks keeps its shipped value.
    SiteCatalogue c = shipped();
    // A missing file is created from shippedText() without a port. If that write throws FileError,
    // the shipped map is returned and no file is read.
    if (!files::exists(path)) {
        try {
            files::writeAtomic(path, shippedText());
        } catch (const files::FileError&) {
            return c; // the shipped values serve
        }
    }
    // Every key the file holds wins, including keys the table lacks. A key present with an empty
    // value becomes empty; for a token, that means the site is never matched.
    store::TIniFile ini(path);
    for (const auto& section : ini.ReadSections())
        for (const auto& key : ini.ReadSection(section))
            c.values_[text::toLower(section)][text::toLower(key)] = ini.ReadString(section, key, "");
    return c;
}

std::string SiteCatalogue::value(std::string_view section, std::string_view key) const
{
    // An unknown section or key yields an empty string, not an error, so callers treat "absent"
    // and "empty" alike.
    auto s = values_.find(text::toLower(section));
    if (s == values_.end())
        return {};
    auto k = s->second.find(text::toLower(key));
    return k == s->second.end() ? std::string() : k->second;
}

std::string SiteCatalogue::token(std::string_view label) const
{
    // The stored token is trimmed and lower-cased, so " D1.Demo.Localhost " becomes
    // "d1.demo.localhost".
    return text::toLower(text::trimView(value(label, "token")));
}

bool SiteCatalogue::matches(std::string_view label, std::string_view address) const
{
    const std::string t = token(label);
    // The empty token is rejected first, so an unknown label or a blank token matches no address.
    // Otherwise the token may appear anywhere in the address, host or path.
    return !t.empty() && text::findNoCase(address, t) != std::string_view::npos;
}

} // namespace tarvimo::engine
