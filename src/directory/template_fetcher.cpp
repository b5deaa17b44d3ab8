#include "directory/template_fetcher.h"

#include "base/files.h"
#include "base/text.h"
#include "engine/news_media_down.h"
#include "store/delimited.h"
#include "store/encrypt_inifile.h"
#include "store/task_schema.h"

#include <algorithm>
#include <optional>

namespace tarvimo::directory {
namespace {

constexpr long kTimeoutMs = 10000;
// Templates are a few kilobytes; a location that sends far more is sending something else.
constexpr std::size_t kMaxTemplateBytes = 16u << 20;
// The longest stored file name (bytes): the file system's 255, less the ".tmp" and nine
// digits of the temporary file it is written through.
constexpr std::size_t kMaxStoredNameBytes = 255 - 13;

bool isMasterSection(std::string_view line) { return text::equalsNoCase(text::trimView(line), "[master]"); }

std::string location(const engine::SiteCatalogue& c, std::string_view key)
{
    std::string v(text::trimView(c.value("TemplateServer", key)));
    while (v.ends_with('/'))
        v.pop_back();
    return v;
}

// Calls 'each' with every line of plain text (CR, LF or CR LF end a line) until it answers
// false; nothing is copied.
template <typename F>
void forEachLine(std::string_view text, F&& each)
{
    std::size_t b = 0;
    while (b < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", b);
        if (end == std::string_view::npos) {
            each(text.substr(b));
            return;
        }
        if (!each(text.substr(b, end - b)))
            return;
        b = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
}

// What a downloaded template may say about places on disk. A template comes from a
// server, so it never chooses where the program reads or writes: each key that names a
// file or folder is dropped, or kept only in a form that stays inside the home.
enum class PathRule {
    Drop,         // the program's own choice (or nothing) serves instead
    WebAddress,   // kept when it is a web address (a fetcher reads a local path as a
                  // file), dropped otherwise
    WebAddresses, // the same for each address of a comma-separated list
    HomeFolder,   // only its last part is kept, as a folder under the home's Down/
    NoLocalPath,  // a replacement that could turn a web address into a local path is dropped
};

struct PathKey {
    const store::KeyDef& key;
    PathRule rule;
};

const PathKey kPathKeys[] = {
    {store::task::taskAutoSaveName, PathRule::Drop}, // the home's AutoSaveData/<task name>
    {store::task::AdditionalTask, PathRule::Drop},   // companions are found by their names
    {store::task::listfile, PathRule::Drop},
    {store::task::listAnalyfile, PathRule::WebAddress},
    {store::task::urlbegin, PathRule::WebAddress},
    {store::task::URLlist, PathRule::WebAddresses},
    {store::task::taskmainurl, PathRule::WebAddress},
    {store::task::getmainURL, PathRule::WebAddress}, // the base that links are resolved against
    {store::task::NewsTemplete, PathRule::Drop},
    {store::task::NewsToDir, PathRule::HomeFolder},
    {store::task::urlkeywordNow, PathRule::NoLocalPath},
    {store::task::listKeyWordNew, PathRule::NoLocalPath},
};

const PathKey* pathKeyOf(std::string_view keyName)
{
    for (const auto& p : kPathKeys)
        if (text::equalsNoCase(keyName, p.key.key))
            return &p;
    return nullptr;
}

// The line that replaces a template's line naming a path: none to keep it as it is, an
// empty one to drop it.
std::optional<std::string> confined(const PathKey& p, std::string_view value)
{
    switch (p.rule) {
    case PathRule::Drop:
        return std::string();
    case PathRule::WebAddress:
    case PathRule::WebAddresses:
        // A single address may hold commas of its own, in a brace range.
        for (const auto& item : p.rule == PathRule::WebAddress ? std::vector<std::string>{std::string(value)}
                                                               : store::splitDelimited(value, ',')) {
            const std::string_view a = text::trimView(item);
            const bool web = text::startsWithNoCase(a, "http://") || text::startsWithNoCase(a, "https://");
            if (!a.empty() && (!web || a.find('\\') != std::string_view::npos))
                return std::string();
        }
        return std::nullopt;
    case PathRule::NoLocalPath: {
        const std::string_view v = text::trimView(value);
        if (v.starts_with('/') || v.find(":\\") != std::string_view::npos ||
            text::findNoCase(v, "file:") != std::string_view::npos)
            return std::string();
        return std::nullopt;
    }
    case PathRule::HomeFolder: {
        // Backslashes are separators too, but not the second byte of a GBK character.
        std::string v(value);
        for (std::size_t i = 0; i < v.size(); i += text::charLen(v, i))
            if (v[i] == '\\')
                v[i] = '/';
        std::string last;
        for (std::size_t b = 0; b <= v.size();) {
            const std::size_t end = std::min(v.find('/', b), v.size());
            if (const std::string_view part = text::trimView(std::string_view(v).substr(b, end - b));
                !part.empty() && part != "." && part != "..")
                last = std::string(part);
            b = end + 1;
        }
        last = engine::SafeFileName(last);
        if (last.empty() || last == "." || last == "..")
            return std::string();
        return std::string(p.key.key) + "=Down/" + last;
    }
    }
    return std::string();
}

// The template as it is stored: its path keys dropped or confined (in every section, as
// the enciphered store's lookup runs past section headers); byte for byte when none is set.
std::string storableTemplate(std::string_view bytes)
{
    const bool container = store::startsAsZlibStream(bytes);
    std::vector<std::string> lines;
    if (container) {
        store::InflateLines(bytes, lines);
        for (auto& l : lines)
            if (!text::trimView(l).empty())
                l = store::DecryptLine(l, store::storeKey());
    } else {
        lines = text::splitLines(bytes);
    }
    bool changed = false;
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    for (auto& line : lines) {
        const std::string_view t = text::trimView(line);
        const std::size_t eq = t.find('=');
        const PathKey* p = t.starts_with('[') || eq == std::string_view::npos
                               ? nullptr
                               : pathKeyOf(text::trimView(t.substr(0, eq)));
        const auto replacement = p ? confined(*p, text::trimView(t.substr(eq + 1))) : std::nullopt;
        if (!replacement) {
            kept.push_back(std::move(line));
            continue;
        }
        changed = true;
        if (!replacement->empty())
            kept.push_back(*replacement);
    }
    if (!changed)
        return std::string(bytes);
    if (!container) {
        std::string out;
        for (const auto& l : kept)
            out += l + "\r\n";
        return out;
    }
    for (auto& l : kept)
        if (!text::trimView(l).empty())
            l = store::EncryptLine(l, store::storeKey());
    return store::CompressLines(kept);
}

} // namespace

Expected<void> checkTaskFileBytes(std::string_view bytes)
{
    if (store::startsAsZlibStream(bytes)) {
        std::vector<std::string> lines;
        try {
            store::InflateLines(bytes, lines);
            for (const auto& line : lines)
                if (!text::trimView(line).empty() && isMasterSection(store::DecryptLine(line, store::storeKey())))
                    return {};
        } catch (const store::StoreError& e) {
            return fail(e.what());
        }
        return fail("not a task file (no [master] section)");
    }
    if (bytes.find('\0') != std::string_view::npos)
        return fail("not a task file");
    std::size_t count = 0;
    bool master = false;
    forEachLine(bytes, [&](std::string_view line) {
        master = master || isMasterSection(line);
        return ++count <= store::kMaxTaskFileLines;
    });
    if (count > store::kMaxTaskFileLines)
        return fail("damaged task file (it holds more than " + std::to_string(store::kMaxTaskFileLines) + " lines)");
    if (!master)
        return fail("not a task file (no [master] section)");
    return {};
}

void instantiateTemplate(const std::string& path, std::string_view taskNameGbk, std::string_view startUrl,
                         bool mobileSearch)
{
    namespace t = store::task;
    store::TEncryptInifile ini(path);
    ini.WriteString(t::taskname.section, t::taskname.key, taskNameGbk);
    if (mobileSearch)
        ini.WriteInteger(t::taktype.section, t::taktype.key, 1);
    ini.WriteString(t::urlbegin.section, t::urlbegin.key, startUrl);
    ini.UpdateFile();
}

Tgetmw::Tgetmw(const engine::SiteCatalogue& catalogue)
    : primary_(location(catalogue, "primary")), fallback_(location(catalogue, "fallback"))
{
    http_.setUserAgent(net::kUserAgent);
    http_.setFollowRedirects(true);
    http_.setMaxBodyBytes(kMaxTemplateBytes);
    setTimeoutsMs(kTimeoutMs);
}

void Tgetmw::setTimeoutsMs(long ms)
{
    http_.setConnectTimeoutMs(ms);
    http_.setReadTimeoutMs(ms);
}

Expected<void> Tgetmw::FetchTemplate(std::string_view templateName, const std::string& targetPath)
{
    if (const std::size_t n = files::baseName(targetPath).size(); n > kMaxStoredNameBytes)
        return fail("task name too long for a file name (" + std::to_string(n) + " bytes, at most " +
                    std::to_string(kMaxStoredNameBytes) + ")");
    std::string failures;
    for (const auto& [base, path] : {std::pair{primary_, kPrimaryPath}, std::pair{fallback_, kFallbackPath}}) {
        if (base.empty())
            continue;
        const std::string url = base + std::string(path) + std::string(templateName);
        const net::HttpResult r = http_.get(url);
        std::string why;
        if (!r.success())
            why = r.ok ? "HTTP " + std::to_string(r.status) : r.error;
        else if (const Expected<void> taskFile = checkTaskFileBytes(r.body); !taskFile)
            why = taskFile.reason();
        if (why.empty()) {
            try {
                files::makeDirs(files::dirName(targetPath));
                files::writeAtomic(targetPath, storableTemplate(r.body));
                return {};
            } catch (const std::exception& e) {
                why = e.what();
            }
        }
        failures += (failures.empty() ? "" : "; ") + url + ": " + why;
    }
    return fail(failures);
}

} // namespace tarvimo::directory
