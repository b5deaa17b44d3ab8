#include "store/task_document.h"

#include "base/files.h"
#include "base/text.h"
#include "store/delimited.h"
#include "store/encrypt_inifile.h"
#include "store/tinifile.h"

#include <algorithm>

namespace tarvimo::store {
namespace {

constexpr std::size_t npos = std::string::npos;

// A section header as the plain store reads one: a line that starts with "[" and holds a
// "]"; its name is what lies between them.
bool isSectionHeader(std::string_view line)
{
    const std::string_view t = text::trimView(line);
    return t.size() >= 2 && t.front() == '[' && t.find(']') != std::string_view::npos;
}

// The header of 'section' as the store of the form finds it: the container's reader wants
// the line to be exactly "[name]" (letter case aside), the plain one reads the name.
bool isSection(std::string_view line, std::string_view section, bool container)
{
    if (container)
        return text::equalsNoCase(line, "[" + std::string(text::trimView(section)) + "]");
    if (!isSectionHeader(line))
        return false;
    const std::string_view t = text::trimView(line);
    return text::equalsNoCase(text::trimView(t.substr(1, t.find(']') - 1)), text::trimView(section));
}

// The key of a "key=value" line, trimmed; empty for any other line.
std::string_view keyOf(std::string_view line)
{
    const std::string_view t = text::trimView(line);
    const std::size_t eq = t.find('=');
    return eq == npos ? std::string_view() : text::trimView(t.substr(0, eq));
}

} // namespace

TaskDocument::TaskDocument(Form form) : form_(form), originalForm_(form) {}

TaskDocument TaskDocument::open(const std::string& path)
{
    std::string bytes;
    if (!files::tryReadAll(path, bytes))
        throw StoreError(path + ": cannot read the file");
    if (bytes.size() > kMaxTaskFileBytes)
        throw StoreError(path + ": larger than " + std::to_string(kMaxTaskFileBytes >> 20) + " MB, not a task file");
    // As the store reads it: an empty file or a zlib stream is a container, anything else
    // plain INI text.
    TaskDocument d(bytes.empty() || startsAsZlibStream(bytes) ? Form::Container : Form::Plain);
    if (d.form_ == Form::Container) {
        try {
            InflateLines(bytes, d.lines_);
        } catch (const StoreError& e) {
            throw ContainerError(path + ": " + e.what());
        }
        for (std::size_t i = 0; i < d.lines_.size(); ++i) {
            if (text::trimView(d.lines_[i]).empty())
                continue;
            try {
                d.lines_[i] = DecryptLine(d.lines_[i], storeKey());
            } catch (const ConversionError& e) {
                throw ConversionError(path + ": line " + std::to_string(i + 1) + " is not valid cipher text (" +
                                      e.what() + ")");
            }
        }
    } else {
        d.lines_ = text::splitLines(bytes);
        if (d.lines_.size() > kMaxTaskFileLines)
            throw StoreError(path + ": more than " + std::to_string(kMaxTaskFileLines) + " lines, not a task file");
    }
    d.isNew_ = false;
    d.original_ = d.lines_;
    d.originalBytes_ = std::move(bytes);
    return d;
}

bool TaskDocument::modified() const { return isNew_ || form_ != originalForm_ || lines_ != original_; }

namespace {

std::size_t sectionIn(const std::vector<std::string>& lines, std::string_view section, bool container)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (isSection(lines[i], section, container))
            return i;
    return npos;
}

// The first line of the key after the first header of its section, found as the store of
// the document's form finds it, so the editor shows and changes the value a run reads: the
// container's reader takes a line that starts with "key=" anywhere after the header (past
// later headers too); the plain reader a "key = value" line within the section, comments
// skipped.
std::size_t keyIn(const std::vector<std::string>& lines, std::string_view section, std::string_view key, bool container)
{
    const std::size_t header = sectionIn(lines, section, container);
    if (header == npos)
        return npos;
    const std::string prefix = std::string(text::trimView(key)) + "=";
    for (std::size_t i = header + 1; i < lines.size(); ++i) {
        const std::string_view t = text::trimView(lines[i]);
        if (container ? text::startsWithNoCase(t, prefix)
                      : !t.starts_with(';') && !t.starts_with('[') && text::equalsNoCase(keyOf(t), text::trimView(key)))
            return i;
        if (!container && isSectionHeader(t))
            break;
    }
    return npos;
}

} // namespace

std::size_t TaskDocument::findSection(std::string_view section) const
{
    return sectionIn(lines_, section, form_ == Form::Container);
}

std::size_t TaskDocument::findKey(std::string_view section, std::string_view key) const
{
    return keyIn(lines_, section, key, form_ == Form::Container);
}

std::optional<std::string> TaskDocument::storedIn(const std::vector<std::string>& lines, std::string_view section,
                                                  std::string_view key, bool pastHeaders)
{
    const std::size_t i = keyIn(lines, section, key, pastHeaders);
    if (i == npos)
        return std::nullopt;
    const std::string_view t = text::trimView(lines[i]);
    const std::string_view value = t.substr(t.find('=') + 1);
    return std::string(pastHeaders ? value : text::trimView(value));
}

std::optional<std::string> TaskDocument::stored(std::string_view section, std::string_view key) const
{
    return storedIn(lines_, section, key, form_ == Form::Container);
}

std::vector<TaskDocument::Edit> TaskDocument::edits() const
{
    std::vector<Edit> out;
    std::string section;
    for (const std::string& line : lines_) {
        const std::string_view t = text::trimView(line);
        if (isSectionHeader(t)) {
            section = std::string(text::trimView(t.substr(1, t.find(']') - 1)));
            continue;
        }
        const std::string_view key = keyOf(t);
        if (key.empty() || t.starts_with(';') || !changed(section, key))
            continue;
        const auto value = stored(section, key);
        if (value && std::ranges::none_of(out, [&](const Edit& e) {
                return text::equalsNoCase(e.section, section) && text::equalsNoCase(e.key, key);
            }))
            out.push_back({section, std::string(key), *value});
    }
    return out;
}

std::optional<std::string> TaskDocument::original(std::string_view section, std::string_view key) const
{
    return storedIn(original_, section, key, originalForm_ == Form::Container);
}

bool TaskDocument::changed(std::string_view section, std::string_view key) const
{
    const bool past = form_ == Form::Container;
    return isNew_ || storedIn(lines_, section, key, past) != storedIn(original_, section, key, past);
}

std::string TaskDocument::text(const KeyDef& k) const
{
    std::string v = stored(k.section, k.key).value_or(k.defText());
    return k.type == ValueType::Trimmed ? text::trim(v) : v;
}

int TaskDocument::integer(const KeyDef& k) const
{
    const auto v = stored(k.section, k.key);
    int n = 0;
    return v && text::parseInt32(text::toLower(*v), n, false) ? n : k.defInt();
}

bool TaskDocument::flag(const KeyDef& k) const
{
    const auto v = stored(k.section, k.key);
    if (!v)
        return k.defBool();
    const std::string s = text::toLower(*v);
    int n = 0;
    if (text::parseInt32(s, n, false))
        return n != 0;
    return s == "true" ? true : s == "false" ? false : k.defBool();
}

std::vector<std::string> TaskDocument::list(const KeyDef& k, char delimiter) const
{
    return splitDelimited(text(k), delimiter);
}

void TaskDocument::setText(const KeyDef& k, std::string_view gbk)
{
    if (!isNew_) {
        const auto v = stored(k.section, k.key);
        const bool same = v ? (k.type == ValueType::Trimmed ? text::trim(*v) == text::trim(gbk) : *v == gbk)
                            : gbk == k.defText();
        if (same)
            return;
    }
    set(k.section, k.key, gbk);
}

void TaskDocument::setInteger(const KeyDef& k, int value)
{
    if (!isNew_ && integer(k) == value)
        return;
    set(k.section, k.key, std::to_string(value));
}

void TaskDocument::setFlag(const KeyDef& k, bool value)
{
    if (!isNew_ && flag(k) == value)
        return;
    set(k.section, k.key, value ? "1" : "0");
}

void TaskDocument::setList(const KeyDef& k, const std::vector<std::string>& items, char delimiter)
{
    if (!isNew_ && list(k, delimiter) == items)
        return;
    set(k.section, k.key, joinDelimited(items, delimiter));
}

void TaskDocument::set(std::string_view section, std::string_view key, std::string_view value)
{
    // A value never holds a line end: one would split the line and corrupt the file.
    const std::string v = text::oneLine(value);
    if (const std::size_t i = findKey(section, key); i != npos) {
        if (stored(section, key) == v)
            return;
        // The key keeps its spelling and the line its indentation.
        const std::string& line = lines_[i];
        lines_[i] = line.substr(0, line.find('=') + 1) + v;
        return;
    }
    const std::size_t header = findSection(section);
    if (header == npos) {
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::string(key) + "=" + v);
        return;
    }
    // At the end of the section, before the blank lines that part it from the next.
    std::size_t end = header + 1;
    while (end < lines_.size() && !isSectionHeader(lines_[end]))
        ++end;
    while (end > header + 1 && text::trimView(lines_[end - 1]).empty())
        --end;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), std::string(key) + "=" + v);
}

std::string TaskDocument::bytes() const
{
    if (!modified())
        return originalBytes_;
    if (form_ == Form::Plain) {
        std::string out;
        for (const auto& l : lines_)
            out += l + "\r\n";
        return out;
    }
    std::vector<std::string> cipher;
    cipher.reserve(lines_.size());
    for (const auto& l : lines_)
        cipher.push_back(text::trimView(l).empty() ? l : EncryptLine(l, storeKey()));
    return CompressLines(cipher);
}

void TaskDocument::save(const std::string& path) const { files::writeAtomic(path, bytes()); }

void TaskDocument::markSaved()
{
    originalBytes_ = bytes();
    original_ = lines_;
    originalForm_ = form_;
    isNew_ = false;
}

} // namespace tarvimo::store
