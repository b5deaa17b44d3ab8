#include "engine/postprocess.h"

#include "base/text.h"
#include "engine/page_text.h"
#include "store/delimited.h"
#include "store/marker_text.h"

#include <utility>

namespace tarvimo::engine {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// A hostile begin/end pair must not keep a field busy forever.
constexpr int kMaxSpanRounds = 2000;
// A filter item may list many words; only this many are looked for.
constexpr std::size_t kMaxFilterWords = 500;

// The fixed words of formulas and filters, as the core's GBK bytes.
struct Words {
    std::string sourceFile = text::utf8ToGbk("[源文件]=");
    std::string replaceWith = text::utf8ToGbk("[替换为]");
    std::string notEmpty = text::utf8ToGbk("[不为空]");
    std::string notContaining = text::utf8ToGbk("[不包含]");
    std::string containing = text::utf8ToGbk("[包含]");
    std::string yes = text::utf8ToGbk("是");
};

const Words& words()
{
    static const Words w;
    return w;
}

// The information type words, in InfoType order after Plain.
const std::vector<std::pair<std::string, InfoType>>& typeWords()
{
    static const std::vector<std::pair<std::string, InfoType>> list = [] {
        std::vector<std::pair<std::string, InfoType>> l;
        const std::pair<const char*, InfoType> utf8[] = {
            {"E-mail类型", InfoType::Email}, {"URL类型", InfoType::Url},         {"多媒体类型", InfoType::Media},
            {"IP地址", InfoType::IpAddress}, {"附加类型", InfoType::PageLevel},  {"常量", InfoType::Constant},
            {"文章类型", InfoType::Article}, {"关联地址类型", InfoType::Linked}, {"运行次数", InfoType::RunNumber},
        };
        for (const auto& [word, type] : utf8)
            l.emplace_back(text::utf8ToGbk(word), type);
        return l;
    }();
    return list;
}

bool isAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Marks the ':' an address cannot lose: of a scheme's "://" and of a port after the host.
// Deleting them turns "http://127.0.0.1:8080/a.mp3" into no address at all.
std::vector<bool> addressColons(std::string_view v)
{
    std::vector<bool> keep;
    for (std::size_t p = v.find("://"); p != npos; p = v.find("://", p + 3)) {
        std::size_t s = p;
        while (s > 0 && (isAsciiAlnum(v[s - 1]) || v[s - 1] == '+' || v[s - 1] == '-' || v[s - 1] == '.'))
            --s;
        while (s < p && !(v[s] >= 'a' && v[s] <= 'z') && !(v[s] >= 'A' && v[s] <= 'Z'))
            ++s; // a scheme begins with a letter
        if (s == p)
            continue;
        if (keep.empty())
            keep.resize(v.size());
        keep[p] = true;
        std::size_t e = p + 3;
        if (e < v.size() && v[e] == '[') {
            const std::size_t close = v.find(']', e);
            if (close == npos)
                continue;
            for (; e < close; ++e)
                keep[e] = v[e] == ':'; // an IPv6 host is all colons
            ++e;
        } else {
            while (e < v.size() && (isAsciiAlnum(v[e]) || v[e] == '-' || v[e] == '.' || v[e] == '_'))
                ++e;
        }
        if (e > p + 3 && e + 1 < v.size() && v[e] == ':' && v[e + 1] >= '0' && v[e + 1] <= '9')
            keep[e] = true;
    }
    return keep;
}

// Deletes every occurrence of 'item' that covers no colon of an address.
void clearItem(std::string& value, std::string_view item)
{
    if (item.empty() || text::findChar(value, item) == npos)
        return;
    const std::vector<bool> keep = addressColons(value);
    if (keep.empty()) {
        text::replaceAllInPlace(value, item, "");
        return;
    }
    std::string out;
    out.reserve(value.size());
    std::size_t from = 0;
    for (std::size_t p = text::findChar(value, item); p != npos; p = text::findChar(value, item, p + item.size())) {
        bool covers = false;
        for (std::size_t i = p; i < p + item.size() && !covers; ++i)
            covers = keep[i];
        out.append(value, from, (covers ? p + item.size() : p) - from);
        from = p + item.size();
    }
    out.append(value, from);
    value = std::move(out);
}

// Index k >= 1 of 'name' in a caption list (index 0 is the header), npos when absent. An
// empty name never matches, or it would find the rule table's trailing empty row.
std::size_t captionIndex(const std::vector<std::string>& captions, std::string_view name)
{
    if (name.empty())
        return npos;
    for (std::size_t k = 1; k < captions.size(); ++k)
        if (captions[k] == name)
            return k;
    return npos;
}

// "[名称]" -> "名称": every bracket removed, trimmed. Character-aware, since a bracket byte
// can be the second byte of a GBK character.
std::string withoutBrackets(std::string_view s)
{
    return text::trim(text::replaceAll(text::replaceAll(s, "[", ""), "]", ""));
}

// The text without its first and last character.
std::string_view innerText(std::string_view s)
{
    if (s.empty())
        return {};
    const std::size_t first = text::charLen(s, 0);
    std::size_t last = first;
    for (std::size_t i = first; i < s.size(); i += text::charLen(s, i))
        last = i;
    return last > first ? s.substr(first, last - first) : std::string_view{};
}

// The words of a filter condition: "/"-separated, a leading "/" dropped and a trailing
// one ensured, so every word is the text before a "/".
std::vector<std::string> slashWords(std::string list, bool lowerCase)
{
    if (lowerCase)
        text::toLowerInPlace(list);
    if (list.starts_with('/'))
        list.erase(0, 1);
    if (!list.ends_with('/'))
        list += '/';
    std::vector<std::string> out;
    for (std::size_t from = 0; out.size() < kMaxFilterWords;) {
        const std::size_t slash = text::findChar(list, "/", from);
        if (slash == npos)
            break;
        out.push_back(list.substr(from, slash - from));
        from = slash + 1;
    }
    return out;
}

bool anyWordOccurs(const std::vector<std::string>& list, std::string_view field)
{
    for (const auto& w : list)
        if (!text::trimView(w).empty() && text::findChar(field, w) != npos)
            return true;
    return false;
}

// Replaces only the n-th (non-overlapping, exact) occurrence of 'old'.
void replaceNth(std::string& field, std::string_view old, std::string_view with, int n)
{
    if (old.empty())
        return;
    int seen = 0;
    for (std::size_t from = 0;;) {
        const std::size_t hit = text::findChar(field, old, from);
        if (hit == npos)
            return;
        if (++seen == n) {
            field.replace(hit, old.size(), with);
            return;
        }
        from = hit + old.size();
    }
}

// "head***tail": the span from the first head to the end of the first tail after it is
// what gets replaced, so one formula can remove a tag whatever its attributes.
void replaceSpan(std::string& field, std::string_view old, std::string_view with)
{
    const std::size_t star = text::findChar(old, "***");
    const std::string_view head = star == npos ? old : old.substr(0, star);
    const std::string_view tail = star == npos ? std::string_view{} : old.substr(star + 3);
    const std::size_t h = text::findNoCase(field, head);
    if (h == npos)
        return;
    const std::size_t t = text::findNoCase(field, tail, h + head.size());
    if (t == npos)
        return;
    const std::string span = field.substr(h, t + tail.size() - h);
    field = text::replaceAllNoCase(field, span, with);
}

} // namespace

// Cuts out the text from the first 'begin' through the first 'end', round after round,
// while both occur. An 'end' ahead of the first 'begin' closes a span that opened before the
// text: the text then starts after it, and within the rounds such a stray 'end' is deleted.
std::string RemoveSpans(std::string s, std::string_view begin, std::string_view end)
{
    // Without both marks there is no span; an empty mark would also never let the loops end.
    if (begin.empty() || end.empty())
        return s;
    std::size_t b = text::findChar(s, begin);
    std::size_t e = text::findChar(s, end);
    // An end mark before any begin mark closes a span opened before the text started.
    if (e != npos && (b == npos || e < b)) {
        s.erase(0, e + end.size());
        b = text::findChar(s, begin);
        e = text::findChar(s, end);
    }
    for (int round = 0; round < kMaxSpanRounds && b != npos && e != npos; ++round) {
        std::string next = s.substr(0, b);
        next.append(s, e + end.size());
        s = std::move(next);
        b = text::findChar(s, begin);
        e = text::findChar(s, end);
        // Stray end marks before the next span are dropped; with no begin left they stay.
        while (e != npos && b != npos && e < b) {
            s.erase(e, end.size());
            b = text::findChar(s, begin);
            e = text::findChar(s, end);
        }
    }
    return s;
}

InfoType infoTypeOf(std::string_view gbkWord)
{
    for (const auto& [word, type] : typeWords())
        if (gbkWord == word)
            return type;
    return InfoType::Plain;
}

std::vector<InfoType> infoTypesOf(const std::vector<std::string>& gbkWords)
{
    std::vector<InfoType> types;
    types.reserve(gbkWords.size());
    for (const auto& w : gbkWords)
        types.push_back(infoTypeOf(w));
    return types;
}

FieldPostProcessor::FieldPostProcessor(PostSettings settings, RuleColumns columns)
    : settings_(std::move(settings)), columns_(std::move(columns))
{
    // Everything a field or row step would otherwise read from words, read once here.
    if (columns_.infoTypes.size() != columns_.types.size())
        columns_.infoTypes = infoTypesOf(columns_.types);
    for (const auto& k : columns_.keepHtml)
        keepHtml_.push_back(k == words().yes);
    for (const auto& item : settings_.clearList) {
        if (item == "#13")
            clear_.push_back({ClearStep::Cr, {}});
        else if (item == "#13#10")
            clear_.push_back({ClearStep::CrLf, {}});
        else if (!item.empty())
            clear_.push_back({ClearStep::Text, item});
        if (!item.empty())
            byteKinds_[static_cast<unsigned char>(clear_.back().kind == ClearStep::Text ? item[0] : '\r')] |= clearBit(
                clear_.size() - 1);
    }
    for (unsigned char c : {'&', '\t', '\n', '\r'})
        byteKinds_[c] |= kWhite;
    byteKinds_['<'] |= kAngle;
    byteKinds_['>'] |= kAngle;
    byteKinds_[' '] |= kBlank;
    byteKinds_['\t'] |= kTab;
    const Words& w = words();
    const bool lower = !settings_.ruleCase;
    for (const auto& item : settings_.filter) {
        const std::size_t open = text::findChar(item, "<");
        const std::size_t close = text::findChar(item, ">");
        if (open == npos || close == npos || close < open)
            continue;
        FilterTest test;
        test.caption = captionIndex(columns_.captions, std::string_view(item).substr(open + 1, close - open - 1));
        if (test.caption == npos)
            continue;
        const std::string_view condition = text::trimView(std::string_view(item).substr(close + 1));
        if (text::findChar(condition, w.notEmpty) != npos) {
            test.kind = FilterTest::NotEmpty;
        } else if (text::findChar(condition, w.notContaining) != npos) {
            test.kind = FilterTest::NotContaining;
            test.words = slashWords(text::replaceAll(condition, w.notContaining, ""), lower);
        } else {
            test.kind = FilterTest::Containing;
            std::string list(condition);
            if (const std::size_t at = text::findNoCase(list, w.containing); at != npos)
                list.erase(at, w.containing.size());
            test.words = slashWords(std::move(list), lower);
        }
        // A blank word never matches.
        std::erase_if(test.words, [](const std::string& word) { return text::trimView(word).empty(); });
        filter_.push_back(std::move(test));
    }
}

std::string FieldPostProcessor::replaceInPage(std::string page) const
{
    const Words& w = words();
    for (const auto& item : settings_.replaceItems) {
        const std::size_t at = text::findChar(item, w.sourceFile);
        if (at == npos)
            continue;
        const std::string_view body = std::string_view(item).substr(at + w.sourceFile.size());
        const std::size_t cut = text::findChar(body, w.replaceWith);
        if (cut == npos)
            continue;
        // Trimmed before the line-break token is converted, so a formula can name a line break.
        const std::string old = store::markerToText(text::trimView(body.substr(0, cut)));
        const std::string with = store::markerToText(text::trimView(body.substr(cut + w.replaceWith.size())));
        page = text::replaceAllNoCase(page, old, with);
    }
    return page;
}

unsigned FieldPostProcessor::clearBit(std::size_t step)
{
    return step < kOwnBits - 5 ? kFirstOwn << step : kClearStart;
}

unsigned FieldPostProcessor::kindsOf(std::string_view value) const
{
    // Four lanes, so the lookups do not wait for each other.
    const auto* p = reinterpret_cast<const unsigned char*>(value.data());
    const std::size_t n = value.size();
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        a |= byteKinds_[p[i]];
        b |= byteKinds_[p[i + 1]];
        c |= byteKinds_[p[i + 2]];
        d |= byteKinds_[p[i + 3]];
    }
    for (; i < n; ++i)
        a |= byteKinds_[p[i]];
    return a | b | c | d;
}

std::string FieldPostProcessor::cleanField(std::size_t ruleIndex, std::string value) const
{
    cleanFieldInPlace(ruleIndex, value);
    return value;
}

void FieldPostProcessor::cleanFieldInPlace(std::size_t ruleIndex, std::string& value) const
{
    // This runs for every field: each step first checks for a byte it needs and is skipped
    // without one, and changes the value in place.
    const bool keepHtml = ruleIndex < keepHtml_.size() && keepHtml_[ruleIndex];
    if (!keepHtml) {
        // The later steps only delete or turn text into blanks, so the kinds of bytes read
        // here (again after the first step) still tell which steps may change something.
        unsigned kinds = kindsOf(value);
        if (kinds & kWhite) {
            for (std::string_view white : {"&nbsp;", "\t", "\n", "\r"})
                text::replaceAllNoCaseInPlace(value, white, " ");
            kinds = kindsOf(value);
        }
        // Every run of two or more blanks holds a double blank; without one nothing changes.
        if ((kinds & kBlank) && value.find("  ") != npos) {
            static const std::string blanks(10, ' ');
            for (std::size_t n = 10; n >= 2; --n)
                text::replaceAllInPlace(value, std::string_view(blanks).substr(0, n), " ");
        }
        for (std::size_t i = 0; i < clear_.size(); ++i) {
            const ClearStep& step = clear_[i];
            if (!(kinds & clearBit(i)))
                continue; // its first byte is not in the value
            if (step.kind == ClearStep::Cr)
                text::replaceAllInPlace(value, "\r", "");
            else if (step.kind == ClearStep::CrLf)
                text::replaceAllInPlace(value, "\r\n", "");
            else
                clearItem(value, step.text);
        }
        if (kinds & kTab)
            text::replaceAllInPlace(value, "\t", ""); // every clear list also holds TAB
        if (settings_.useSect)
            text::replaceAllNoCaseInPlace(value, "<p>", "\r\n");
        // Both span pairs need a '<' or a '>' ("/script>") to change anything.
        if (kinds & kAngle) {
            value = RemoveSpans(std::move(value), "<script", "/script>");
            value = RemoveSpans(std::move(value), "<", ">");
        }
    }
    // Article pages keep their HTML, but never their scripts.
    if (settings_.getNews && settings_.clearJavascript && value.find('>') != npos) {
        value = RemoveSpans(std::move(value), "<script", "/script>");
        value = RemoveSpans(std::move(value), "<Script", "/Script>");
        value = RemoveSpans(std::move(value), "<SCRIPT", "/SCRIPT>");
    }
}

std::string FieldPostProcessor::completeByType(std::string value, std::string_view type, std::string_view pageBase)
{
    return completeByInfoType(std::move(value), infoTypeOf(type), pageBase);
}

std::string FieldPostProcessor::completeByInfoType(std::string value, InfoType type, std::string_view pageBase)
{
    if (type != InfoType::Url && type != InfoType::Media)
        return value;
    const std::string lower = text::toLower(value);
    if (lower.find("http://") != npos || lower.find("https://") != npos)
        return value;
    if (text::trimView(pageBase).empty())
        return value;
    std::string base(pageBase);
    const bool baseSlash = base.ends_with('/');
    const bool valueSlash = value.starts_with('/');
    if (!baseSlash && !valueSlash)
        base += '/';
    else if (baseSlash && valueSlash)
        base.pop_back();
    return base + value;
}

std::string FieldPostProcessor::completeLink(std::string value, std::string_view type, const LinkBase& base)
{
    return completeLinkByInfoType(std::move(value), infoTypeOf(type), base);
}

std::string FieldPostProcessor::completeLinkByInfoType(std::string value, InfoType type, const LinkBase& base)
{
    if (base.page.empty())
        return completeByInfoType(std::move(value), type, base.fixed);
    if ((type != InfoType::Url && type != InfoType::Media) || hasWebScheme(value))
        return value;
    auto url = resolvePageLink(base.page, text::trimView(value));
    return url ? std::move(*url) : value;
}

bool FieldPostProcessor::passesFilter(const std::vector<std::string>& fields) const
{
    for (const auto& f : fields)
        if (static_cast<long long>(f.size()) > settings_.maxFieldLength)
            return false;
    for (const FilterTest& test : filter_) {
        // A row cut short has no text in the missing fields.
        const std::size_t k = test.caption;
        const std::string_view field = k - 1 < fields.size() ? std::string_view(fields[k - 1]) : std::string_view{};
        bool holds = false;
        if (test.kind == FilterTest::NotEmpty)
            holds = !text::trimView(field).empty();
        else
            holds = anyWordOccurs(test.words, field) == (test.kind == FilterTest::Containing);
        if (!holds)
            return false;
    }
    return true;
}

std::size_t FieldPostProcessor::formulaTarget(const std::string& item, std::size_t fieldCount, std::size_t& eq) const
{
    // "[caption]=..." names an output caption at index k >= 1, which is field k - 1.
    eq = text::findChar(item, "=");
    if (eq == npos)
        return npos;
    const std::size_t k = captionIndex(columns_.outputCaptions, withoutBrackets(std::string_view(item).substr(0, eq)));
    if (k == npos || k == 0 || k > fieldCount)
        return npos;
    return k - 1;
}

void FieldPostProcessor::applyReplace(std::string_view rawItem, std::vector<std::string>& fields) const
{
    const Words& w = words();
    // A page replacement, done on the whole page before extraction.
    if (text::trimLeftView(rawItem).starts_with(w.sourceFile))
        return;
    const std::string item = store::markerToText(rawItem);
    std::size_t eq = 0;
    const std::size_t f = formulaTarget(item, fields.size(), eq);
    if (f == npos)
        return;
    std::string& field = fields[f];
    const std::string_view r = std::string_view(item).substr(eq + 1);
    const std::size_t cut = text::findChar(r, w.replaceWith);
    if (cut == npos) {
        field = std::string(r);
        return;
    }
    std::string_view old = r.substr(0, cut);
    const std::string_view with = r.substr(cut + w.replaceWith.size());
    const std::size_t open = text::findChar(old, "{");
    const std::size_t close = open == npos ? npos : text::findChar(old, "}", open + 1);
    int n = 0;
    if (close != npos && text::parseInt32(old.substr(open + 1, close - open - 1), n, false) && n >= 1) {
        replaceNth(field, old.substr(0, open), with, n);
    } else if (text::findChar(r, "***") != npos) {
        replaceSpan(field, old, with);
    } else {
        field = text::replaceAllNoCase(field, old, with);
    }
}

void FieldPostProcessor::applyUnion(std::string_view rawItem, std::vector<std::string>& fields) const
{
    std::string item = store::markerToText(rawItem);
    std::size_t eq = 0;
    const std::size_t f = formulaTarget(item, fields.size(), eq);
    if (f == npos)
        return;
    item += '+';
    std::string joined;
    for (std::size_t from = eq + 1;;) {
        const std::size_t plus = text::findChar(item, "+", from);
        if (plus == npos)
            break;
        const std::string_view part = std::string_view(item).substr(from, plus - from);
        from = plus + 1;
        if (text::findChar(part, "[") == npos || text::findChar(part, "]") == npos) {
            joined += part;
            continue;
        }
        // A linked address is a fetched page's address, never part of a composed value.
        const std::size_t c = captionIndex(columns_.outputCaptions, withoutBrackets(part));
        if (c != npos && c <= fields.size() &&
            !(c < columns_.infoTypes.size() && columns_.infoTypes[c] == InfoType::Linked))
            joined += fields[c - 1];
    }
    fields[f] = std::move(joined);
}

void FieldPostProcessor::applyFormulas(std::vector<std::string>& fields) const
{
    for (const auto& item : settings_.replaceItems)
        applyReplace(item, fields);
    for (const auto& item : settings_.unionItems)
        applyUnion(item, fields);
}

void FieldPostProcessor::applyFormulasToRows(std::vector<std::string>& rows) const
{
    if (settings_.replaceItems.empty() && settings_.unionItems.empty())
        return;
    forEachRow(rows, &FieldPostProcessor::applyFormulas);
}

void FieldPostProcessor::classifyRow(std::vector<std::string>& fields) const
{
    for (const auto& item : settings_.classItems) {
        const std::size_t eq = text::findChar(item, "=");
        if (eq == npos)
            continue;
        const std::size_t target = captionIndex(columns_.captions,
                                                innerText(text::trimView(std::string_view(item).substr(0, eq))));
        const std::string_view rest = text::trimLeftView(std::string_view(item).substr(eq + 1));
        if (target == npos || !rest.starts_with('['))
            continue;
        const std::size_t close = text::findChar(rest, "]", 1);
        if (close == npos)
            continue;
        const std::size_t origin = captionIndex(columns_.captions, rest.substr(1, close - 1));
        if (origin == npos || origin > fields.size() || target > fields.size())
            continue;
        const auto keywords = store::splitDelimited(store::markerToText(text::trimView(rest.substr(close + 1))), ',');
        std::string value = settings_.defaultClass;
        for (const auto& word : keywords) {
            if (!word.empty() && text::findChar(fields[origin - 1], word) != npos) {
                value = word;
                break;
            }
        }
        fields[target - 1] = std::move(value);
    }
}

void FieldPostProcessor::classifyRows(std::vector<std::string>& rows) const
{
    if (settings_.classItems.empty())
        return;
    forEachRow(rows, &FieldPostProcessor::classifyRow);
}

void FieldPostProcessor::forEachRow(std::vector<std::string>& rows, RowStep step) const
{
    for (auto& row : rows) {
        auto fields = store::splitDelimited(row, settings_.delimiter);
        const auto before = fields;
        (this->*step)(fields);
        // An untouched row keeps its exact text.
        if (fields != before)
            row = store::joinDelimited(fields, settings_.delimiter);
    }
}

} // namespace tarvimo::engine
