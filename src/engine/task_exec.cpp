#include "engine/task_exec.h"

#include "base/text.h"
#include "engine/row_stages.h"
#include "engine/task_connection.h"
#include "net/http_client.h"
#include "engine/page_text.h"
#include "engine/patterns.h"
#include "store/marker_text.h"
#include "store/settings.h"

#include <cstdint>
#include <deque>
#include <unordered_map>

namespace tarvimo::engine {
namespace {

constexpr std::size_t npos = std::string::npos;

// The task of an engine without one: nothing is extracted.
const Task& noTask()
{
    static const Task task = [] {
        Task t;
        t.rules.columns.captions = {text::utf8ToGbk("序号")};
        t.rules.columns.outputCaptions = t.rules.columns.captions;
        t.rules.columns.infoTypes = infoTypesOf(t.rules.columns.types);
        t.rules.post = FieldPostProcessor(t.rules.settings, t.rules.columns);
        return t;
    }();
    return task;
}

const std::string& at(const std::vector<std::string>& v, std::size_t i)
{
    static const std::string empty;
    return i < v.size() ? v[i] : empty;
}

// The information type of rule 'i'; a rule beyond the type column has none.
InfoType typeAt(const Task& t, std::size_t i)
{
    const auto& types = t.rules.columns.infoTypes;
    return i < types.size() ? types[i] : InfoType::Plain;
}

bool holdsDoubleSlash(std::string_view s)
{
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s[i] == '/' && s[i - 1] == '/')
            return true;
    return false;
}

// "E-mail类型" values keep only the address around their first "@".
std::string cutToEmail(const std::string& value)
{
    auto atPos = value.find('@');
    if (atPos == npos)
        return value;
    auto inAddress = [](char c) {
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    };
    std::size_t b = atPos, e = atPos + 1;
    while (b > 0 && inAddress(value[b - 1]))
        --b;
    while (e < value.size() && inAddress(value[e]))
        ++e;
    return text::toLower(std::string_view(value).substr(b, e - b));
}

// A cut value cleaned and completed in place (finishValue), so a record's fields are not
// moved from step to step.
void finishInPlace(const Task& task, const LinkBase& pageBase, std::size_t rule, std::string& value)
{
    task.rules.post.cleanFieldInPlace(rule, value);
    // The clear list usually deletes ":", which would break every address.
    if (holdsDoubleSlash(value)) {
        text::replaceAllInPlace(value, "http//", "http://");
        text::replaceAllInPlace(value, "https//", "https://");
    }
    const InfoType type = typeAt(task, rule);
    if (type == InfoType::Url || type == InfoType::Media)
        value = FieldPostProcessor::completeLinkByInfoType(std::move(value), type, pageBase);
    if (type == InfoType::Email)
        value = cutToEmail(value);
    const std::string_view kept = text::trimView(value);
    if (kept.size() != value.size()) {
        const auto front = static_cast<std::size_t>(kept.data() - value.data());
        value.erase(front + kept.size());
        value.erase(0, front);
    }
}

} // namespace

// The working text: the page (lower-cased unless markers are case-sensitive) read from
// 'start' on. Cutting its front only moves 'start', so no field copies the rest of the page.
// Searches remember where each text was last found (or that it was absent): the loop asks
// for the same markers record after record, and without the memory a marker missing from
// the page would be searched for over the whole remaining page once per record.
// The texts searched for are the task's and the page's prepared markers: they must stay
// unchanged at their address while the Work lives, so an address names one text and equal
// texts under different addresses ("</td>" ending many rules) share one memory.
struct TtaskExec::Work {
    std::string text;
    std::size_t start = 0;

    // The page, lower-cased when 'lower'. The text lives in a buffer the thread keeps
    // between pages (up to kKeptBuffer), so a page of megabytes is not allocated and
    // faulted in again for every page a fetcher reads.
    Work(std::string_view page, bool lower)
    {
        text.swap(spare());
        text.assign(page);
        if (lower)
            text::toLowerInPlace(text);
    }
    ~Work()
    {
        if (text.capacity() <= kKeptBuffer) {
            text.clear();
            spare().swap(text);
        }
    }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    std::string_view view() const { return std::string_view(text).substr(start); }

private:
    struct Found {
        std::size_t from = 0, at = 0;
        std::uint64_t generation = ~std::uint64_t{0}; // none yet
    };
    static constexpr std::size_t kRecent = 64;

public:
    // Position relative to 'start', or npos.
    // Most calls are answered from memory, so that path is kept small enough to inline.
    std::size_t find(const std::string& needle, std::size_t from = 0) const
    {
        const std::size_t s = start + from;
        const auto slot = (reinterpret_cast<std::uintptr_t>(&needle) >> 4) % kRecent;
        Found& known = recent[slot].first == &needle ? *recent[slot].second : remembered(needle, slot);
        if (known.generation == generation && known.from <= s) {
            if (known.at == npos)
                return npos;
            if (known.at >= s)
                return known.at - start;
        }
        return search(known, needle, from);
    }
    // Any change other than moving 'start' forward invalidates what the searches remember.
    void changed() { ++generation; }

private:
    [[gnu::noinline]] std::size_t search(Found& known, const std::string& needle, std::size_t from) const
    {
        const std::size_t s = start + from;
        const std::size_t p = text::findChar(view(), needle, from);
        known.from = s;
        known.at = p == npos ? npos : start + p;
        known.generation = generation;
        return p;
    }

    static constexpr std::size_t kKeptBuffer = 16u << 20;
    static std::string& spare()
    {
        thread_local std::string buffer;
        return buffer;
    }

    // A page usually asks for a few dozen addresses, which a short list finds fastest; a
    // task may hold many thousands of rules, so past that an index by address keeps each
    // lookup from growing with their number.
    static constexpr std::size_t kListedOnly = 32;

    // What is known of a needle the small table by address does not hold; it then does.
    [[gnu::noinline]] Found& remembered(const std::string& needle, std::size_t slot) const
    {
        Found& f = lookUp(needle);
        recent[slot] = {&needle, &f};
        return f;
    }

    Found& lookUp(const std::string& needle) const
    {
        if (index.empty()) {
            for (const auto& [address, f] : listed)
                if (address == &needle)
                    return found[f];
        } else if (auto it = index.find(&needle); it != index.end()) {
            return found[it->second];
        }
        auto [same, isNew] = byText.try_emplace(std::string_view(needle), found.size());
        if (isNew)
            found.emplace_back();
        const std::size_t f = same->second;
        listed.emplace_back(&needle, f);
        if (!index.empty()) {
            index.emplace(&needle, f);
        } else if (listed.size() > kListedOnly) {
            index.reserve(4 * kListedOnly);
            for (const auto& [address, i] : listed)
                index.emplace(address, i);
        }
        return found[f];
    }

    mutable std::pair<const std::string*, Found*> recent[kRecent] = {};
    mutable std::deque<Found> found; // stays in place as it grows
    mutable std::vector<std::pair<const std::string*, std::size_t>> listed;
    mutable std::unordered_map<const std::string*, std::size_t> index; // once listed is long
    mutable std::unordered_map<std::string_view, std::size_t> byText;
    std::uint64_t generation = 0;
};

// The prepared begin and end markers of a rule, one pair per alternative.
struct TtaskExec::Markers {
    std::vector<std::pair<std::string, std::string>> alts;
    std::vector<char> endInBegin; // per alternative: the end marker occurs in the begin marker
    std::string begin() const { return alts.empty() ? std::string() : alts[0].first; }
};

struct TtaskExec::Cut {
    bool found = false;
    std::string value;      // raw text between the markers
    std::size_t endAbs = 0; // index in Work::text of the end marker that closed the value
};

TtaskExec::TtaskExec(SharedRunValues& state, const Environment& env)
    : state_(state), env_(env), patterns_(std::make_unique<PatternSet>()),
      formulas_(std::make_unique<FormulaStage>([this](const std::string& line) {
          if (report_)
              report_(line);
      })),
      contacts_(std::make_unique<ContactStage>(env)), t_(&noTask())
{
    const auto lookup = store::settings::readEmailLookupSettings(env.settingsPath);
    setEmailLookup(lookup.getEmail, lookup.emailFromName);
}

TtaskExec::~TtaskExec() = default;

void TtaskExec::setEmailLookup(bool getEmail, bool fromName) { contacts_->setEmailLookup(getEmail, fromName); }

void TtaskExec::cancel()
{
    if (auto* c = activeConnection_.load())
        c->cancel();
    contacts_->cancel();
}

std::string TtaskExec::scanMobiles(std::string_view text) const { return patterns_->mobiles(text); }
std::string TtaskExec::scanEmails(std::string_view text) const { return patterns_->emails(text); }

void TtaskExec::setTask(TaskPtr task)
{
    task_ = std::move(task);
    t_ = task_ ? task_.get() : &noTask();
    formulas_->useRules(task_ ? &t_->rules.post : nullptr);
    if (task_)
        contacts_->useTask(t_->config, env_.settingsPath);
}

std::string TtaskExec::prepare(std::string_view marker, bool pageHasCrLf) const
{
    std::string m(marker);
    if (!t_->rules.settings.ruleCase)
        text::toLowerInPlace(m);
    if (m.find(store::kLineBreakToken) == npos)
        return text::trim(m);
    m = text::trim(text::replaceAll(m, store::kLineBreakToken, "\r\n"));
    if (m.starts_with("\r\n"))
        m.erase(0, 2);
    if (!pageHasCrLf)
        m = text::replaceAll(m, "\r\n", "\n");
    return m;
}

TtaskExec::Markers TtaskExec::markersOf(std::size_t rule, bool pageHasCrLf) const
{
    static const std::string sep = "%%%";
    Markers m;
    const std::string& b = at(t_->rules.begins, rule);
    const std::string& e = at(t_->rules.ends, rule);
    if (b.find(sep) != npos && e.find(sep) != npos) {
        auto bs = text::splitAt(b, sep), es = text::splitAt(e, sep);
        if (bs.size() == es.size()) {
            for (std::size_t i = 0; i < bs.size(); ++i)
                m.alts.emplace_back(prepare(bs[i], pageHasCrLf), prepare(es[i], pageHasCrLf));
        }
    }
    if (m.alts.empty())
        m.alts.emplace_back(prepare(b, pageHasCrLf), prepare(e, pageHasCrLf));
    for (const auto& [B, E] : m.alts)
        m.endInBegin.push_back(B.find(E) != npos);
    return m;
}

std::vector<TtaskExec::Markers> TtaskExec::pageMarkers(bool pageHasCrLf) const
{
    // Prepared once per page: preparing depends on the page (line ends) but not on the record.
    std::vector<Markers> marks(t_->rules.columns.captions.size());
    for (std::size_t s = 1; s + 1 < marks.size(); ++s)
        marks[s] = markersOf(s, pageHasCrLf);
    return marks;
}

TtaskExec::Cut TtaskExec::cutField(Work& w, const Markers& m, std::size_t /*rule*/, bool tryAlternatives,
                                   bool autoMid) const
{
    Cut c; // the one object returned, so it is built in place
    const std::size_t count = tryAlternatives ? m.alts.size() : std::min<std::size_t>(1, m.alts.size());
    for (std::size_t a = 0; a < count; ++a) {
        const std::string& B = m.alts[a].first;
        const std::string& E = m.alts[a].second;
        std::size_t from = 0; // without ruleAutoMid the field alone reads from a later point
        std::size_t b = w.find(B), e = w.find(E);
        if (b != npos && e != npos && e < b) {
            // B stands at b, so searching it again from there finds it there.
            if (autoMid) {
                w.start += b;
                b = 0;
            } else {
                from = b;
            }
            e = w.find(E, from);
        }
        if (b == npos || e == npos)
            continue;
        const std::size_t valueBegin = b + B.size();
        std::size_t valueEnd = e;
        // An end marker inside the begin marker would always be found at the begin marker.
        if (m.endInBegin[a]) {
            valueEnd = w.find(E, valueBegin);
            if (valueEnd == npos)
                continue;
        }
        c.found = true;
        if (valueEnd > valueBegin)
            c.value.assign(w.view().substr(valueBegin, valueEnd - valueBegin));
        c.endAbs = w.start + valueEnd;
        return c;
    }
    c.value = " ";
    c.endAbs = w.start;
    return c;
}

std::string TtaskExec::finishValue(std::size_t rule, std::string value) const
{
    finishInPlace(*t_, pageBase_, rule, value);
    return value;
}

std::string TtaskExec::runNumber(std::size_t rule)
{
    if (state_.restarted)
        return std::to_string(state_.runCounter.load());
    const std::string& t = at(t_->rules.begins, rule);
    int n = 1;
    if (!text::parseInt32(t, n, false))
        n = 1;
    state_.runCounter = n;
    return t;
}

std::string TtaskExec::timeText() const { return env_.now(); }

std::string TtaskExec::fetchLinked(const std::string& address, net::HttpClient* connection)
{
    activeConnection_ = connection;
    net::HttpResult r = connection->get(address);
    activeConnection_ = nullptr;
    if (!r.success()) {
        // A failed linked page is skipped; the hard close gives the next request a clean start.
        connection->disconnectSocket();
        return {};
    }
    std::string page = convertPage(std::move(r.body), t_->config.autogetCharType, state_.charType, r.contentType);
    if (!t_->rules.settings.ruleCase)
        text::toLowerInPlace(page);
    return page;
}

void TtaskExec::completeRow(Row& row, const std::string& pageAddress) const
{
    if (t_->rules.saveUrl)
        row.push_back(pageAddress);
    if (t_->rules.autoTime)
        row.push_back(timeText());
}

bool TtaskExec::onlyConstants(const Row& row, const std::string& constants) const
{
    std::string joined;
    for (const auto& f : row)
        for (char c : f)
            if (c != t_->rules.settings.delimiter && c != '"')
                joined += c;
    return text::trimView(joined) == constants;
}

// Order of the steps for one page:
//   1. page replacement ("[源文件]=" formulas) on the whole page;
//   2. the rows of the page's mode: the whole page, the split pieces, the single record,
//      or the loop records (each record completed with URL and time, filtered, and for
//      taktype 0 given the page's e-mail scan), then the trailing page-level values;
//   3. on every row the stages that follow the cut (row_pipeline.h): formulas and
//      classification, then for loop records the home-page step and the e-mail lookup;
//   4. every row is handed over, one hand-over per row, in page order.
std::vector<Row> TtaskExec::extractPage(std::string page, net::HttpClient* connection, const std::string& pageAddress)
{
    if (!task_)
        return {};
    pageBase_ = linkBaseOf(pageAddress, t_->config.autogetmainURL, t_->config.getmainURL);
    page = t_->rules.post.replaceInPage(std::move(page));

    std::vector<Row> rows;
    bool loopMode = false;
    if (t_->rules.wholePage) {
        rows = wholePage(page, pageAddress);
    } else if (!t_->rules.loop) {
        rows = singleRecord(page, connection, pageAddress);
    } else {
        rows = loopRecords(page, connection, pageAddress);
        loopMode = true;
    }
    // Stages 2 and 3 of the row pipeline (row_pipeline.h).
    runStages(rows, PageContext{pageAddress, connection, loopMode}, *formulas_, *contacts_);
    if (handOver_)
        for (const auto& r : rows)
            handOver_(r);
    return rows;
}

std::vector<Row> TtaskExec::wholePage(const std::string& page, const std::string& pageAddress)
{
    Row row{page};
    completeRow(row, pageAddress);
    return {row};
}

std::vector<Row> TtaskExec::singleRecord(const std::string& page, net::HttpClient* connection,
                                         const std::string& pageAddress)
{
    const bool crlf = page.find("\r\n") != npos;
    Work w(page, !t_->rules.settings.ruleCase);
    if (t_->rules.midCut && !t_->rules.midMarker.empty())
        if (auto p = w.find(t_->rules.midMarker); p != npos)
            w.start += p;

    Row fields;
    std::string constants;
    const std::size_t n = t_->rules.columns.captions.size();
    const std::vector<Markers> marks = pageMarkers(crlf);
    for (std::size_t s = 1; s + 1 < n; ++s) {
        const InfoType type = typeAt(*t_, s);
        if (type == InfoType::Constant) {
            std::string v = prepare(at(t_->rules.begins, s), crlf);
            constants += v;
            fields.push_back(std::move(v));
            continue;
        }
        if (type == InfoType::RunNumber) {
            fields.push_back(runNumber(s));
            continue;
        }
        Cut c = cutField(w, marks[s], s, true, t_->rules.autoMid);
        fields.push_back(c.found ? finishValue(s, std::move(c.value)) : std::string(" "));
        if (t_->rules.autoMid && c.found)
            w.start = c.endAbs;
        if (type == InfoType::Linked && c.found && !text::trimView(fields.back()).empty()) {
            std::string address = FieldPostProcessor::completeLinkByInfoType(fields.back(), InfoType::Url, pageBase_);
            if (hasWebScheme(address) && connection) {
                fields.back() = address;
                t_->rules.post.applyFormulas(fields);
                w.text += fetchLinked(address, connection);
                w.changed();
            }
        }
    }
    completeRow(fields, pageAddress);
    if (onlyConstants(fields, constants) || !t_->rules.post.passesFilter(fields))
        return {};
    if (t_->config.taktype == 0)
        fields.push_back(scanEmails(page));
    return {fields};
}

std::string TtaskExec::completeLinkedAddress(std::string value) const
{
    if (!hasWebScheme(value)) {
        if (env_.catalogue.matches("D1", t_->config.urlbegin))
            value = "http://" + value + env_.catalogue.value("D1", "companysuffix");
        else if (env_.catalogue.matches("D5", t_->config.urlbegin))
            value = env_.catalogue.baseUrl("D5") + value;
    }
    if (env_.catalogue.matches("D4", value))
        if (auto p = value.find("winport/"); p != npos)
            value.replace(p, 8, "winport/company/");
    if (env_.catalogue.matches("D10", value))
        value += "contact";
    return value;
}

std::vector<Row> TtaskExec::loopRecords(const std::string& page, net::HttpClient* connection,
                                        const std::string& pageAddress)
{
    const bool crlf = page.find("\r\n") != npos;
    const std::size_t n = t_->rules.columns.captions.size();
    const std::size_t last = n >= 2 ? n - 2 : 0; // rules proper are 1 .. n - 2
    auto typeOf = [&](std::size_t s) { return typeAt(*t_, s); };

    // The blocks: leading page-level rules, the loop block, trailing page-level rules.
    std::size_t firstPageLevel = 0;
    for (std::size_t s = 1; s <= last; ++s)
        if (typeOf(s) == InfoType::PageLevel) {
            firstPageLevel = s;
            break;
        }
    std::size_t leadEnd = 1, loopBegin = 1, loopEnd = last, trailBegin = last + 1;
    if (firstPageLevel >= 2) {
        loopEnd = firstPageLevel - 1;
        trailBegin = firstPageLevel;
    } else {
        while (leadEnd <= last && typeOf(leadEnd) == InfoType::PageLevel)
            ++leadEnd;
        loopBegin = leadEnd;
        for (std::size_t s = loopBegin; s <= last; ++s)
            if (typeOf(s) == InfoType::PageLevel) {
                loopEnd = s - 1;
                trailBegin = s + 1; // the page-level rule that ends the block is skipped
                break;
            }
    }

    Work w(page, !t_->rules.settings.ruleCase);
    if (t_->rules.midCut && !t_->rules.midMarker.empty())
        if (auto p = w.find(t_->rules.midMarker); p != npos)
            w.start += p;

    const std::vector<Markers> marks = pageMarkers(crlf);
    auto pageLevelValue = [&](std::size_t s) {
        const Markers& m = marks[s];
        const auto& [B, E] = m.alts[0];
        if (B == E && !B.empty()) {
            // Same text for both markers: the value lies between its first and last occurrence.
            auto first = w.find(B);
            if (first == npos)
                return std::string(" ");
            const std::string_view v = w.view();
            std::size_t lastAt = first;
            for (auto p = w.find(B, first + B.size()); p != npos; p = w.find(B, p + B.size()))
                lastAt = p;
            if (lastAt == first)
                return std::string(" ");
            std::string value = finishValue(s, std::string(v.substr(first + B.size(), lastAt - first - B.size())));
            if (t_->rules.autoMid)
                w.start += lastAt;
            return value;
        }
        Cut c = cutField(w, m, s, false, t_->rules.autoMid);
        if (!c.found)
            return std::string(" ");
        if (t_->rules.autoMid)
            w.start = c.endAbs;
        return finishValue(s, std::move(c.value));
    };

    // Leading page-level rules form a prefix of every record.
    Row prefix;
    for (std::size_t s = 1; s < leadEnd && s <= last; ++s)
        prefix.push_back(pageLevelValue(s));

    const bool splitMode = last >= 1 && !t_->rules.loopWord.empty() &&
                           at(t_->rules.begins, 1) == at(t_->rules.ends, 1) &&
                           at(t_->rules.begins, 1) == t_->rules.loopWordStored;

    // The loop area.
    if (!text::trimView(t_->rules.loopFront).empty()) {
        // The area begins right after the front marker, where the first loop word often
        // stands (starting a character later loses that first record); without the marker
        // no text is lost.
        const auto p = w.find(t_->rules.loopFront);
        const std::size_t skip = p == npos ? 0 : p + t_->rules.loopFront.size();
        w.start += std::min(skip, w.view().size());
    }
    if (!text::trimView(t_->rules.loopHind).empty()) {
        auto p = w.find(t_->rules.loopHind);
        w.text.resize(p == npos ? w.start : w.start + p);
        w.changed();
    }

    std::vector<Row> rows;

    // Split mode: every piece between loop words is a row of one field.
    // The pieces are cut at the loop word itself, so a "^" or rule delimiter in the text
    // stays inside its piece; a blank piece (before a leading loop word, between two in a
    // row) holds nothing and makes no row.
    if (splitMode) {
        const std::string_view area = text::trimView(w.view());
        const std::string& word = t_->rules.loopWord;
        for (std::size_t b = 0;;) {
            const std::size_t p = text::findNoCase(area, word, b);
            const std::string_view piece = area.substr(b, p == npos ? npos : p - b);
            if (!text::trimView(piece).empty()) {
                Row row{std::string(piece)};
                completeRow(row, pageAddress);
                rows.push_back(std::move(row));
            }
            if (p == npos)
                break;
            b = p + word.size();
        }
    } else if (!t_->rules.loopWord.empty() && loopBegin <= loopEnd) {
        // Words the engine looks for in a constant's marker; converted once.
        static const std::string mobileWord = text::utf8ToGbk("手机");
        static const std::string emailWord = text::utf8ToGbk("邮箱");
        const bool firstIsConstant = typeOf(loopBegin) == InfoType::Constant;
        // The page's e-mail scan (or the last linked page's) is the same for every record
        // until another linked page arrives, so it is scanned once per source.
        const std::string* emailSource = &page;
        std::string linkedSource, emailScan;
        bool emailScanned = false;
        std::size_t prevStart = npos, prevSize = npos;
        // A record's fields: the prefix, the loop block, URL, time, e-mail and the trailing
        // page-level values; reserved at once, so the row grows without moving its fields.
        const std::size_t recordSize = prefix.size() + (loopEnd - loopBegin + 1) +
                                       (trailBegin <= last ? last - trailBegin + 1 : 0) + 3;
        while (w.find(t_->rules.loopWord) != npos) {
            Row record;
            record.reserve(recordSize);
            record = prefix;
            if (!firstIsConstant) {
                const auto& [B, E] = marks[loopBegin].alts[0];
                std::size_t L = w.find(t_->rules.loopWord), b = w.find(B);
                if (b == npos && w.find(E) == npos)
                    break;
                for (int i = 0; i < 500 && L != npos && (b == npos || b <= L) && L > 0; ++i) {
                    w.start += L;
                    L = w.find(t_->rules.loopWord);
                    b = w.find(B);
                }
                for (int i = 0; i < 500 && L != npos && b != npos && L < b; ++i) {
                    w.start += b;
                    L = w.find(t_->rules.loopWord);
                    b = w.find(B);
                }
            }
            for (std::size_t s = loopBegin; s <= loopEnd; ++s) {
                const InfoType type = typeOf(s);
                if (type == InfoType::Constant) {
                    const std::string& marker = at(t_->rules.begins, s);
                    if (marker.find(mobileWord) != npos)
                        record.push_back(scanMobiles(w.view()));
                    if (marker.find(emailWord) != npos)
                        record.push_back(scanEmails(w.view()));
                    continue;
                }
                if (type == InfoType::RunNumber) {
                    record.push_back(runNumber(s));
                    continue;
                }
                const Markers& m = marks[s];
                const auto& [B, E] = m.alts[0];
                const std::size_t L = w.find(t_->rules.loopWord);
                const std::size_t b = w.find(B), e = w.find(E);
                const bool inside = L == npos || (b < L && e < L);
                if (b == npos || e == npos || !inside) {
                    record.emplace_back(" ");
                    continue;
                }
                Cut c = cutField(w, m, s, false, t_->rules.autoMid);
                if (c.found)
                    finishInPlace(*t_, pageBase_, s, c.value);
                record.push_back(std::move(c.value)); // " " when not found
                if (c.found)
                    w.start = c.endAbs;
                if (type == InfoType::Linked && c.found) {
                    std::string address = completeLinkedAddress(record.back());
                    record.back() = address;
                    if (hasWebScheme(address) && connection) {
                        std::string linked = fetchLinked(address, connection);
                        if (!linked.empty()) {
                            const std::size_t next = w.find(t_->rules.loopWord);
                            w.text.insert(next == npos ? w.text.size() : w.start + next, linked);
                            w.changed();
                            linkedSource = std::move(linked);
                            emailSource = &linkedSource;
                            emailScanned = false;
                        }
                    }
                }
            }
            // Article and media downloads of the record follow in its fetcher, per record.
            completeRow(record, pageAddress);
            // A record that moved the working text no further would repeat forever.
            if (w.start == prevStart && w.text.size() == prevSize)
                break;
            prevStart = w.start;
            prevSize = w.text.size();
            if (!t_->rules.post.passesFilter(record))
                continue;
            if (t_->config.taktype == 0) {
                if (!emailScanned)
                    emailScan = scanEmails(*emailSource);
                emailScanned = true;
                record.push_back(emailScan);
            }
            rows.push_back(std::move(record));
        }
    }

    // Trailing page-level rules: one value each, appended to every row.
    for (std::size_t s = trailBegin; s <= last; ++s) {
        std::string v = pageLevelValue(s);
        if (text::trimView(v).empty())
            v = " ";
        for (auto& r : rows)
            r.push_back(v);
    }
    return rows;
}

} // namespace tarvimo::engine
