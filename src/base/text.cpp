#include "base/text.h"

#include <iconv.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tarvimo::text {
namespace {

// One converter per thread and direction, opened on first use: opening one costs more
// than converting a short cell.
iconv_t converter(const char* from, const char* to)
{
    struct Cached {
        const char* from;
        const char* to;
        iconv_t cd;
    };
    struct Cache {
        std::vector<Cached> entries;
        ~Cache()
        {
            for (const Cached& c : entries)
                iconv_close(c.cd);
        }
    };
    thread_local Cache cache;
    for (const Cached& c : cache.entries)
        if (std::strcmp(c.from, from) == 0 && std::strcmp(c.to, to) == 0)
            return c.cd;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    cache.entries.push_back({from, to, cd});
    return cd;
}

// One conversion through iconv. 'onBad' decides what an invalid input byte becomes;
// the byte is then skipped and conversion goes on, so no input stops the conversion.
std::string convert(std::string_view in, const char* from, const char* to, std::string_view onBad)
{
    // Every encoding converted here keeps ASCII as it is.
    if (std::all_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(in);
    iconv_t cd = converter(from, to);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(in.size() + in.size() / 2 + 16);
    char buf[4096];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (rc != static_cast<size_t>(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ (invalid or unconvertible) or EINVAL (truncated at the end): replace one byte.
        out.append(onBad);
        ++src;
        --srcLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    return out;
}

inline bool isBlank(unsigned char c) { return c <= 0x20; }
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Compares needle with hay at i; double-byte characters of the needle compare exactly, so
// a trail byte is never folded.
bool matchAt(std::string_view hay, std::size_t i, std::string_view needle, bool noCase)
{
    for (std::size_t k = 0; k < needle.size();) {
        std::size_t n = charLen(needle, k);
        if (n > 1) {
            if (hay.substr(i + k, n) != needle.substr(k, n))
                return false;
        } else if (noCase ? lowerAscii(hay[i + k]) != lowerAscii(needle[k]) : hay[i + k] != needle[k]) {
            return false;
        }
        k += n;
    }
    return true;
}

// A byte that only ever starts a character: no trail byte of a double-byte character
// (0x40..0xFE but 0x7F) and no byte of a four-byte one (digits and lead bytes).
inline bool onlyStarts(unsigned char c) { return c < 0x30 || (c > 0x39 && c < 0x40) || c == 0x7F; }

// Whether 'at' is a character boundary. 'known' is a boundary at or before every position
// still to be asked about, with none between the last one asked and it; it moves to the
// first boundary at or after 'at', so the checks of one search read each byte at most twice.
// Walking back to a byte that only starts characters keeps the reading short on markup.
bool atBoundary(std::string_view s, std::size_t at, std::size_t& known)
{
    if (at < known)
        return false;
    std::size_t q = at;
    while (q > known && !onlyStarts(static_cast<unsigned char>(s[q])))
        --q;
    while (q < at)
        q += charLen(s, q);
    known = q;
    return q == at;
}

inline bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Markers are short: a loop compares them faster than a call to memcmp.
inline bool equalBytes(const char* at, std::string_view needle)
{
    for (std::size_t k = 0; k < needle.size(); ++k)
        if (at[k] != needle[k])
            return false;
    return true;
}

// One byte of the needle as the filter compares it: or-ing 0x20 maps both cases of a
// letter to one byte when folding (other bytes it may confuse are only candidates, which
// the full comparison rejects).
template <bool Fold>
struct Probe {
    std::size_t offset;
    char want, fuzz;
    Probe(std::string_view needle, std::size_t k)
        : offset(k), want(needle[k]), fuzz(Fold && isAsciiLetter(needle[k]) ? 0x20 : 0)
    {
        want = static_cast<char>(want | fuzz);
    }
    bool at(const char* h) const { return static_cast<char>(h[offset] | fuzz) == want; }
};

// The search: candidates are the positions where the needle's first, middle and last
// bytes all stand, sixteen positions tested at once, so long stretches without them are
// passed over quickly (three bytes rather than two keep markup such as "<td class=n>" from
// stopping at every tag); a candidate counts when the whole needle matches there at a
// character boundary. Most searches end within a record, so the setup is kept small.
template <bool Fold>
std::size_t findAt(std::string_view hay, std::string_view needle, std::size_t from)
{
    const std::size_t m = needle.size();
    const std::size_t last = hay.size() - m;
    const Probe<Fold> p0(needle, 0), p1(needle, m / 2), p2(needle, m - 1);
    const char* h = hay.data();
    std::size_t known = from;
    auto accept = [&](std::size_t c) {
        const bool same = Fold ? matchAt(hay, c, needle, true) : equalBytes(h + c, needle);
        return same && atBoundary(hay, c, known);
    };
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i w0 = _mm_set1_epi8(p0.want), w1 = _mm_set1_epi8(p1.want), w2 = _mm_set1_epi8(p2.want);
    const __m128i f0 = _mm_set1_epi8(p0.fuzz), f1 = _mm_set1_epi8(p1.fuzz), f2 = _mm_set1_epi8(p2.fuzz);
    auto load = [&](std::size_t i, const __m128i& fuzz) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        return Fold ? _mm_or_si128(b, fuzz) : b;
    };
    while (at + 16 <= last + 1) {
        const __m128i hit = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load(at, f0), w0),
                                                        _mm_cmpeq_epi8(load(at + p1.offset, f1), w1)),
                                          _mm_cmpeq_epi8(load(at + p2.offset, f2), w2));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        while (mask != 0) {
            const std::size_t c = at + static_cast<std::size_t>(__builtin_ctz(mask));
            if (c >= known && accept(c))
                return c;
            mask &= mask - 1;
        }
        at += 16;
    }
#endif
    for (; at <= last; ++at)
        if (p0.at(h + at) && p1.at(h + at) && p2.at(h + at) && at >= known && accept(at))
            return at;
    return std::string_view::npos;
}

std::size_t findImpl(std::string_view hay, std::string_view needle, std::size_t from, bool noCase)
{
    if (from > hay.size())
        return std::string_view::npos;
    if (needle.empty())
        return from;
    if (needle.size() > hay.size())
        return std::string_view::npos;
    return noCase ? findAt<true>(hay, needle, from) : findAt<false>(hay, needle, from);
}

template <typename Finder>
std::string replaceImpl(std::string_view s, std::string_view from, std::string_view to, Finder find)
{
    if (from.empty())
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = find(s, from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

} // namespace

std::string utf8ToGbk(std::string_view utf8) { return convert(utf8, "UTF-8", "GB18030", "?"); }

std::string gbkToUtf8(std::string_view gbk) { return convert(gbk, "GB18030", "UTF-8", "\xEF\xBF\xBD"); }

std::string big5ToGbk(std::string_view big5) { return convert(big5, "BIG5", "GB18030", ""); }

std::string fileTextToGbk(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return utf8ToGbk(bytes.substr(3));
    if (isValidUtf8(bytes))
        return utf8ToGbk(bytes);
    return std::string(bytes);
}

std::string_view trimLeftView(std::string_view s)
{
    std::size_t b = 0;
    while (b < s.size() && isBlank(static_cast<unsigned char>(s[b])))
        ++b;
    return s.substr(b);
}

std::string_view trimRightView(std::string_view s)
{
    std::size_t e = s.size();
    while (e > 0 && isBlank(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(0, e);
}

std::string_view trimView(std::string_view s) { return trimRightView(trimLeftView(s)); }

std::string trim(std::string_view s) { return std::string(trimView(s)); }

void toLowerInPlace(std::string& s)
{
    // A letter is a character of its own unless it is the trail byte of a double-byte
    // character, which needs a lead byte (>= 0x81) right before it. So only a capital after
    // such a byte is checked against the character boundaries; every other capital is
    // folded at once, sixteen bytes at a time where SSE2 is there.
    const std::string_view v(s);
    char* p = s.data();
    const std::size_t n = s.size();
    std::size_t known = 0; // a character boundary at or before the next capital checked
    auto foldAt = [&](std::size_t j) {
        if (j > 0 && static_cast<unsigned char>(p[j - 1]) >= 0x81 && !atBoundary(v, j, known))
            return;
        p[j] = static_cast<char>(p[j] + 32);
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i beforeA = _mm_set1_epi8('A' - 1), afterZ = _mm_set1_epi8('Z' + 1), gap = _mm_set1_epi8(32);
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        // Signed compares: bytes >= 0x80 are negative, so never capitals.
        const __m128i capital = _mm_and_si128(_mm_cmpgt_epi8(b, beforeA), _mm_cmplt_epi8(b, afterZ));
        if (_mm_movemask_epi8(capital) == 0)
            continue;
        // The byte before each one, the first one's from the previous block.
        const __m128i prev = _mm_or_si128(_mm_slli_si128(b, 1),
                                          _mm_cvtsi32_si128(i > 0 ? static_cast<unsigned char>(p[i - 1]) : 0));
        const __m128i afterHigh = _mm_cmplt_epi8(prev, _mm_setzero_si128());
        const __m128i sure = _mm_andnot_si128(afterHigh, capital);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_add_epi8(b, _mm_and_si128(sure, gap)));
        int doubtful = _mm_movemask_epi8(_mm_and_si128(afterHigh, capital));
        while (doubtful != 0) {
            foldAt(i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(doubtful))));
            doubtful &= doubtful - 1;
        }
    }
#endif
    for (; i < n; ++i)
        if (p[i] >= 'A' && p[i] <= 'Z')
            foldAt(i);
}

std::string toLower(std::string_view s)
{
    std::string out(s);
    toLowerInPlace(out);
    return out;
}

std::string toUpper(std::string_view s)
{
    std::string out(s);
    for (std::size_t i = 0; i < out.size();) {
        std::size_t n = charLen(out, i);
        if (n == 1)
            out[i] = upperAscii(out[i]);
        i += n;
    }
    return out;
}

bool containsAnyWord(std::string_view s, const std::vector<std::string>& words)
{
    for (const auto& w : words)
        if (!trimView(w).empty() && s.find(w) != std::string_view::npos)
            return true;
    return false;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && matchAt(a, 0, b, true); }

bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

bool endsWithNoCase(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && equalsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

std::size_t findNoCase(std::string_view hay, std::string_view needle, std::size_t from)
{
    return findImpl(hay, needle, from, true);
}

std::size_t findChar(std::string_view hay, std::string_view needle, std::size_t from)
{
    return findImpl(hay, needle, from, false);
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to)
{
    return replaceImpl(s, from, to,
                       [](std::string_view h, std::string_view n, std::size_t p) { return findChar(h, n, p); });
}

std::string replaceAllNoCase(std::string_view s, std::string_view from, std::string_view to)
{
    return replaceImpl(s, from, to,
                       [](std::string_view h, std::string_view n, std::size_t p) { return findNoCase(h, n, p); });
}

std::string oneLine(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n')
            c = ' ';
    return out;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isValidUtf8(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = 0;
        unsigned long cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (std::size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size())
                return false;
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += n + 1;
    }
    return true;
}

std::vector<std::string> splitAt(std::string_view s, std::string_view sep)
{
    std::vector<std::string> parts;
    std::size_t b = 0;
    for (std::size_t p = findChar(s, sep); p != std::string_view::npos; p = findChar(s, sep, b)) {
        parts.emplace_back(s.substr(b, p - b));
        b = p + sep.size();
    }
    parts.emplace_back(s.substr(b));
    return parts;
}

std::vector<std::string> splitLines(std::string_view s)
{
    std::vector<std::string> lines;
    std::size_t b = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') {
            lines.emplace_back(s.substr(b, i - b));
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
            b = i + 1;
        }
    }
    if (b < s.size())
        lines.emplace_back(s.substr(b));
    return lines;
}

bool replaceAllInPlace(std::string& s, std::string_view from, std::string_view to)
{
    if (from.empty() || findChar(s, from) == std::string::npos)
        return false;
    s = replaceAll(s, from, to);
    return true;
}

bool replaceAllNoCaseInPlace(std::string& s, std::string_view from, std::string_view to)
{
    if (from.empty() || findNoCase(s, from) == std::string::npos)
        return false;
    s = replaceAllNoCase(s, from, to);
    return true;
}

bool parseInt32(std::string_view s, int& out, bool allowHex)
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (allowHex && i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size())
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        const int d = hexDigitValue(s[i]);
        if (d < 0 || d >= base)
            return false;
        v = v * base + d;
        // Hexadecimal texts may spell the full 32-bit pattern (0xFFFFFFFF is -1).
        if (v > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1))
            return false;
    }
    if (base == 16) {
        if (neg)
            v = -v;
        out = static_cast<int>(static_cast<unsigned int>(static_cast<long long>(v) & 0xFFFFFFFFLL));
        return true;
    }
    if (neg)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace tarvimo::text
