#include "net/charset.h"

#include <uchardet.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvimo::net {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// The page's encoding is not known yet, so letters are folded byte by byte: a GBK-aware
// search would take the byte after any high byte of a UTF-8 page as a trail byte.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::size_t findAscii(std::string_view hay, std::string_view needle, std::size_t from = 0)
{
    auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(std::min(from, hay.size())), hay.end(),
                          needle.begin(), needle.end(), [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
    return it == hay.end() ? npos : static_cast<std::size_t>(it - hay.begin());
}

bool startsAscii(std::string_view s, std::size_t at, std::string_view prefix)
{
    return at <= s.size() && s.size() - at >= prefix.size() && findAscii(s.substr(at, prefix.size()), prefix) == 0;
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool oneOf(std::string_view label, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), label) != names.end();
}

// How the bytes read as UTF-8: well-formed multi-byte sequences and bytes that start none.
// A sequence cut by the end of the text counts as neither (a page may be cut short).
struct Utf8Evidence {
    std::size_t multibyte = 0;
    std::size_t invalid = 0;
    bool ascii() const { return multibyte == 0 && invalid == 0; }
    // Clean enough to decode: a stray broken byte in a long UTF-8 page costs one '?'.
    bool mostlyUtf8() const { return multibyte > 0 && invalid * 16 < multibyte; }
    // A UTF-8 claim for these bytes would garble more than it decodes.
    bool refutesUtf8() const { return invalid > multibyte; }
    // Legacy double-byte text is well-formed UTF-8 by chance only for a character or two.
    bool refutesLegacy() const { return invalid == 0 && multibyte >= 4; }
};

Utf8Evidence utf8Evidence(std::string_view s)
{
    Utf8Evidence e;
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        const unsigned char c = at(i);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        unsigned char lo = 0x80, hi = 0xBF; // range of the first continuation byte
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            lo = c == 0xE0 ? 0xA0 : 0x80;
            hi = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            lo = c == 0xF0 ? 0x90 : 0x80;
            hi = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            ++e.invalid;
            ++i;
            continue;
        }
        bool ok = true;
        std::size_t k = 1;
        for (; k <= n && i + k < s.size(); ++k) {
            const unsigned char t = at(i + k);
            if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) {
                ok = false;
                break;
            }
        }
        if (!ok) {
            ++e.invalid;
            ++i;
        } else if (k <= n) {
            break; // cut at the end
        } else {
            ++e.multibyte;
            i += n + 1;
        }
    }
    return e;
}

// What the value after the first 'name' that an "=" follows (blanks around it allowed)
// says: a quoted value, or with 'quotedOnly' false one up to a blank or ";". Empty when
// there is no such name, or its value is missing or unterminated.
std::optional<std::string_view> namedValue(std::string_view s, std::string_view name, bool quotedOnly)
{
    std::size_t pos = 0;
    while ((pos = findAscii(s, name, pos)) != npos) {
        pos += name.size();
        std::size_t p = pos;
        while (p < s.size() && isSpace(s[p]))
            ++p;
        if (p >= s.size() || s[p] != '=')
            continue;
        ++p;
        while (p < s.size() && isSpace(s[p]))
            ++p;
        if (p >= s.size())
            return std::nullopt;
        if (s[p] == '"' || s[p] == '\'') {
            const std::size_t close = s.find(s[p], p + 1);
            if (close == npos)
                return std::nullopt;
            return s.substr(p + 1, close - p - 1);
        }
        if (quotedOnly)
            return std::nullopt;
        std::size_t e = p;
        while (e < s.size() && !isSpace(s[e]) && s[e] != ';')
            ++e;
        return s.substr(p, e - p);
    }
    return std::nullopt;
}

// The charset named in a meta tag's content or a header's parameters.
std::optional<std::string_view> charsetParameter(std::string_view s) { return namedValue(s, "charset", false); }

// A label in a page's own declaration: browsers read a declared UTF-16 as UTF-8, since a
// page whose markup they could read this far is not UTF-16.
PageCharset declaredLabel(std::string_view label)
{
    const std::string l = lowered(trimmed(label));
    if (oneOf(l, {"utf-16", "utf-16le", "utf-16be", "unicode", "unicodefeff", "unicodefffe", "ucs-2", "csunicode",
                  "iso-10646-ucs-2"}))
        return PageCharset::Utf8;
    return charsetFromLabel(l);
}

struct Attribute {
    std::string name;
    std::string_view value;
};

// One attribute of a tag from 'pos' on, the way browsers read it while looking for the
// charset; none at the tag's end ('pos' then stands at its ">" or the text's end).
std::optional<Attribute> nextAttribute(std::string_view s, std::size_t& pos)
{
    while (pos < s.size() && (isSpace(s[pos]) || s[pos] == '/'))
        ++pos;
    if (pos >= s.size() || s[pos] == '>')
        return std::nullopt;
    Attribute a;
    for (;; ++pos) {
        if (pos >= s.size())
            return a;
        const char c = s[pos];
        if (c == '=' && !a.name.empty())
            break;
        if (isSpace(c)) {
            while (pos < s.size() && isSpace(s[pos]))
                ++pos;
            if (pos >= s.size() || s[pos] != '=')
                return a;
            break;
        }
        if (c == '/' || c == '>')
            return a;
        a.name += lowerAscii(c);
    }
    ++pos; // the "="
    while (pos < s.size() && isSpace(s[pos]))
        ++pos;
    if (pos >= s.size())
        return a;
    if (s[pos] == '"' || s[pos] == '\'') {
        const char quote = s[pos];
        const std::size_t close = s.find(quote, pos + 1);
        const std::size_t end = close == npos ? s.size() : close;
        a.value = s.substr(pos + 1, end - pos - 1);
        pos = close == npos ? s.size() : close + 1;
        return a;
    }
    if (s[pos] == '>')
        return a;
    const std::size_t from = pos;
    while (pos < s.size() && !isSpace(s[pos]) && s[pos] != '>')
        ++pos;
    a.value = s.substr(from, pos - from);
    return a;
}

// The charset of one <meta> tag whose attributes start at 'pos'; 'pos' ends past the tag.
PageCharset metaCharset(std::string_view s, std::size_t& pos)
{
    std::vector<std::string> seen;
    bool gotPragma = false;
    std::optional<bool> needPragma;
    std::optional<std::string_view> label;
    while (auto a = nextAttribute(s, pos)) {
        if (std::find(seen.begin(), seen.end(), a->name) != seen.end())
            continue; // a repeated attribute counts once, the first time
        seen.push_back(a->name);
        if (a->name == "http-equiv") {
            gotPragma = gotPragma || lowered(trimmed(a->value)) == "content-type";
        } else if (a->name == "content" && !label) {
            if (auto c = charsetParameter(a->value)) {
                label = c;
                needPragma = true;
            }
        } else if (a->name == "charset" && !label) {
            label = a->value;
            needPragma = false;
        }
    }
    if (pos < s.size())
        ++pos; // the ">"
    if (!label || (*needPragma && !gotPragma))
        return PageCharset::Unknown;
    return declaredLabel(*label);
}

PageCharset xmlDeclaration(std::string_view s)
{
    if (!startsAscii(s, 0, "<?xml"))
        return PageCharset::Unknown;
    const auto label = namedValue(s.substr(0, s.find("?>")), "encoding", true);
    return label ? charsetFromLabel(*label) : PageCharset::Unknown;
}

PageCharset uchardetCharset(std::string_view bytes)
{
    const std::unique_ptr<uchardet, void (*)(uchardet_t)> ud(uchardet_new(), uchardet_delete);
    if (!ud || uchardet_handle_data(ud.get(), bytes.data(), bytes.size()) != 0)
        return PageCharset::Unknown;
    uchardet_data_end(ud.get());
    const char* name = uchardet_get_charset(ud.get());
    const std::string n = lowered(name ? name : "");
    // Its "UTF-8" is not taken: bytes that got this far are not well-formed UTF-8.
    if (n == "utf-8")
        return PageCharset::Unknown;
    return charsetFromLabel(n);
}

} // namespace

PageCharset charsetFromLabel(std::string_view label)
{
    const std::string l = lowered(trimmed(label));
    if (oneOf(l, {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "x-unicode20utf8"}))
        return PageCharset::Utf8;
    if (oneOf(l, {"gbk", "gb2312", "gb_2312", "gb_2312-80", "x-gbk", "chinese", "csgb2312", "csiso58gb231280",
                  "iso-ir-58", "gb18030"}))
        return PageCharset::Gbk;
    if (oneOf(l, {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}))
        return PageCharset::Big5;
    return PageCharset::Unknown;
}

PageCharset charsetFromContentType(std::string_view headerValue)
{
    // The parameters follow the media type; "charset" inside the type itself is no parameter.
    const std::size_t semicolon = headerValue.find(';');
    if (semicolon == npos)
        return PageCharset::Unknown;
    const auto label = charsetParameter(headerValue.substr(semicolon));
    return label ? charsetFromLabel(*label) : PageCharset::Unknown;
}

PageCharset declaredCharset(std::string_view page)
{
    if (page.starts_with("\xEF\xBB\xBF"))
        return PageCharset::Utf8;
    const std::string_view s = page.substr(0, std::min(page.size(), kDeclarationWindow));
    if (const PageCharset x = xmlDeclaration(s); x != PageCharset::Unknown)
        return x;
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (s.compare(pos, 4, "<!--") == 0) {
            const std::size_t end = s.find("-->", pos + 2);
            if (end == npos)
                break;
            pos = end + 3;
        } else if (startsAscii(s, pos, "<meta") && pos + 5 < s.size() && (isSpace(s[pos + 5]) || s[pos + 5] == '/')) {
            pos += 5;
            if (const PageCharset c = metaCharset(s, pos); c != PageCharset::Unknown)
                return c;
        } else if (s[pos] == '<' && pos + 1 < s.size() &&
                   (isAlpha(s[pos + 1]) || (s[pos + 1] == '/' && pos + 2 < s.size() && isAlpha(s[pos + 2])))) {
            // The body holds no declaration, but its text may well talk about charsets.
            if (startsAscii(s, pos, "<body") && (pos + 5 >= s.size() || !isAlpha(s[pos + 5])))
                break;
            pos += s[pos + 1] == '/' ? 2 : 1;
            while (pos < s.size() && !isSpace(s[pos]) && s[pos] != '>')
                ++pos;
            while (nextAttribute(s, pos)) {
            }
            ++pos;
        } else if (s.compare(pos, 2, "<!") == 0 || s.compare(pos, 2, "</") == 0 || s.compare(pos, 2, "<?") == 0) {
            const std::size_t end = s.find('>', pos + 2);
            if (end == npos)
                break;
            pos = end + 1;
        } else {
            ++pos;
        }
    }
    return PageCharset::Unknown;
}

namespace {

// The sniffed part of a page and how it reads as UTF-8, worked out once per page.
struct Sniffed {
    std::string_view bytes;
    Utf8Evidence utf8;
    explicit Sniffed(std::string_view page)
        : bytes(page.substr(0, std::min(page.size(), kSniffBytes))), utf8(utf8Evidence(bytes))
    {
    }
    PageCharset charset() const
    {
        if (utf8.ascii())
            return PageCharset::Unknown;
        if (utf8.mostlyUtf8())
            return PageCharset::Utf8;
        return uchardetCharset(bytes);
    }
};

} // namespace

PageCharset sniffCharset(std::string_view page) { return Sniffed(page).charset(); }

PageCharset detectCharset(std::string_view contentType, std::string_view page)
{
    const Sniffed sniffed(page);
    const Utf8Evidence& e = sniffed.utf8;
    const auto fits = [&](PageCharset c) {
        if (c == PageCharset::Unknown)
            return false;
        return c == PageCharset::Utf8 ? !e.refutesUtf8() : !e.refutesLegacy();
    };
    if (const PageCharset c = charsetFromContentType(contentType); fits(c))
        return c;
    if (const PageCharset c = declaredCharset(page); fits(c))
        return c;
    // Older pages and stored tasks rely on these two words wherever they stand.
    if (findAscii(page, "charset=utf-8") != npos)
        return PageCharset::Utf8;
    if (const PageCharset c = sniffed.charset(); c != PageCharset::Unknown)
        return c;
    if (findAscii(page, "big5") != npos)
        return PageCharset::Big5;
    // Most pages that got this far have shown a high byte to the evidence already.
    const bool ascii = e.ascii() && std::none_of(page.begin(), page.end(), [](char c) { return (c & 0x80) != 0; });
    return ascii ? PageCharset::Unknown : PageCharset::Gbk;
}

} // namespace tarvimo::net
