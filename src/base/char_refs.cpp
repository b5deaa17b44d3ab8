/*
 * Decodes HTML character references in one pass. decodeCharRefs copies bytes through until it
 * meets '&' and asks readRef for the reference's length and code point. A length of 0 keeps the
 * '&' as ordinary text. appendChar writes a decoded code point as UTF-8, or, for the GBK target,
 * converts it from UTF-8 when it is not ASCII. The name table is the whole set recognised; any
 * other name is left as written.
 */
#include "base/char_refs.h"

#include "base/text.h"

#include <array>
#include <cstdint>

namespace tarvimo::text {
namespace {

struct NamedRef {
    std::string_view name;
    char32_t code;
};

constexpr std::array<NamedRef, 6> kNamed{{
    {"amp", U'&'},
    {"lt", U'<'},
    {"gt", U'>'},
    {"quot", U'"'},
    {"apos", U'\''},
    {"nbsp", 0xA0},
}};

void appendUtf8(std::string& out, char32_t c)
{
    // UTF-8 lengths by code point range: one byte below 0x80, two below 0x800, three below
    // 0x10000, four above. Example: U+00A0 gives 0xC2 0xA0.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendChar(std::string& out, char32_t c, RefOutput target)
{
    // ASCII is the same in GBK and UTF-8, so only wider characters go through the conversion.
    if (c < 0x80 || target == RefOutput::Utf8) {
        appendUtf8(out, c);
        return;
    }
    std::string utf8;
    appendUtf8(utf8, c);
    out += utf8ToGbk(utf8);
}

bool isAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Reads the reference that starts at value[at] == '&'; on success returns its length and
// sets 'code'.
std::size_t readRef(std::string_view value, std::size_t at, char32_t& code)
{
    std::size_t i = at + 1;
    if (i < value.size() && value[i] == '#') {
        ++i;
        const bool hex = i < value.size() && (value[i] == 'x' || value[i] == 'X');
        if (hex)
            ++i;
        const std::size_t digits = i;
        std::uint32_t n = 0;
        bool tooBig = false;
        for (; i < value.size(); ++i) {
            const int d = hex ? hexDigitValue(value[i]) : (value[i] >= '0' && value[i] <= '9' ? value[i] - '0' : -1);
            if (d < 0)
                break;
            // Once the value passes U+10FFFF, further digits are consumed but not added, so a long
            // run of digits cannot wrap the 32-bit value back into range.
            if (n > 0x10FFFF)
                tooBig = true;
            else
                n = n * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        }
        // "&#;" or "&#x" with no digits is not a reference; returning 0 keeps it as text.
        if (i == digits)
            return 0;
        // The ";" is optional; without it the reference ends at the first non-digit. Example:
        // "&#64;" returns length 5 with code 64.
        if (i < value.size() && value[i] == ';')
            ++i;
        const bool invalid = tooBig || n == 0 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF);
        code = invalid ? char32_t{0xFFFD} : static_cast<char32_t>(n);
        return i - at;
    }
    std::size_t end = i;
    // The name is the whole run of letters and digits, so "&ampx;" matches no entry and stays as
    // written.
    while (end < value.size() && isAlnum(value[end]))
        ++end;
    const std::string_view name = value.substr(i, end - i);
    for (const NamedRef& ref : kNamed) {
        if (name != ref.name)
            continue;
        if (end < value.size() && value[end] == ';') {
            code = ref.code;
            return end - at + 1;
        }
        // Without its ";" a name is text when "=" follows, as in "?a=1&lt=2": an address
        // keeps its query.
        if (end < value.size() && value[end] == '=')
            return 0;
        code = ref.code;
        // Example: "&amp b" decodes to '&' with length 4, leaving " b" to be copied.
        return end - at;
    }
    return 0;
}

} // namespace

std::string decodeCharRefs(std::string_view value, RefOutput out)
{
    // Text without '&' is returned as an unchanged copy without the scan.
    if (value.find('&') == std::string_view::npos)
        return std::string(value);
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        char32_t code = 0;
        const std::size_t len = value[i] == '&' ? readRef(value, i, code) : 0;
        if (len == 0) {
            result += value[i++];
            continue;
        }
        appendChar(result, code, out);
        i += len;
    }
    return result;
}

} // namespace tarvimo::text
