/*
 * Reads and writes single values in a text INI file by indexing it into line ranges and rewriting
 * the whole file on each write. load() stats the file and re-reads it only when its size,
 * nanosecond modification time or inode differ from the last look, then splits text_ into Line
 * ranges at CR, LF or CR LF. A file past the byte or line bound is remembered in refused_. Readers
 * go through readable(), which turns a refusal into the caller's default, while WriteString goes
 * through check(), which throws. Lookups walk lines_ in order: findSection finds the header,
 * sectionEnd the next header, and findKey a key between them; store() resets size_ so the next
 * call re-reads.
 */
#include "store/tinifile.h"

#include "base/files.h"
#include "base/text.h"

#include <sys/stat.h>

namespace tarvimo::store {
namespace {

constexpr std::size_t npos = std::string::npos;

bool isHeader(std::string_view trimmed)
{
    // A trimmed line starting with '[' and holding a ']' anywhere is a header, so "[a]b" is one
    // named "a" and "[]" one with an empty name, while a lone "[" is not.
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.find(']') != npos;
}

std::string_view headerName(std::string_view trimmed)
{
    // The text between '[' and the first ']', trimmed: "[ Main ]" gives "Main".
    return text::trimView(trimmed.substr(1, trimmed.find(']') - 1));
}

// Splits "key = value" of a trimmed line; false for lines that hold no key.
bool splitKeyLine(std::string_view trimmed, std::string_view& key, std::string_view& value)
{
    // Comment lines starting with ';' and header lines are never keys, even when they hold '='.
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[')
        return false;
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c"; "=x" still counts, with
    // an empty key.
    auto eq = trimmed.find('=');
    if (eq == npos)
        return false;
    key = text::trimView(trimmed.substr(0, eq));
    value = text::trimView(trimmed.substr(eq + 1));
    return true;
}

} // namespace

TIniFile::TIniFile(std::string fileName, mode_t newFileMode) : fileName_(std::move(fileName)), newFileMode_(newFileMode)
{
}

Expected<void> TIniFile::load()
{
    struct stat st {};
    // A file that cannot be stat'ed resets to the empty state and succeeds, so it reads as empty
    // and a write creates it; size_ of -1 never matches a real size, so the next existing file is
    // read.
    if (::stat(fileName_.c_str(), &st) != 0) {
        text_.clear();
        lines_.clear();
        refused_.clear();
        size_ = -1;
        mtimeNs_ = -1;
        inode_ = 0;
        return {};
    }
    // In nanoseconds, so a file rewritten twice within one second still counts as changed.
    const std::int64_t mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    if (st.st_size == size_ && mtime == mtimeNs_ && st.st_ino == inode_) {
        // The same file again: a refusal stands without reading it once more.
        if (!refused_.empty())
            return fail(refused_);
        return {};
    }
    // Forget the previous text first: a refused file leaves nothing stale to read.
    text_.clear();
    lines_.clear();
    refused_.clear();
    // With size_ at -1 the identity cannot match until a complete index or a refusal records it
    // again.
    size_ = -1;
    // Records the identity along with the reason, so load() on the unchanged file fails again from
    // the early return without reading it; the emptied text_ and lines_ leave no part of the
    // refused file indexed.
    auto refuse = [&](const std::string& why) {
        text_.clear();
        lines_.clear();
        refused_ = fileName_ + ": " + why;
        size_ = st.st_size;
        mtimeNs_ = mtime;
        inode_ = st.st_ino;
        return fail(refused_);
    };
    const std::string tooLarge = "the file is larger than " + std::to_string(kMaxTaskFileBytes >> 20) + " MB";
    // Checked on the stat size first, so an oversized file is refused before it is read into
    // memory.
    if (static_cast<std::uint64_t>(st.st_size) > kMaxTaskFileBytes)
        return refuse(tooLarge);
    std::string bytes;
    if (!files::tryReadAll(fileName_, bytes))
        bytes.clear(); // an unreadable file reads as an empty one
    text_ = std::move(bytes);
    if (text_.size() > kMaxTaskFileBytes) // it grew since it was looked at
        return refuse(tooLarge);
    const std::string tooLong = "the file holds more than " + std::to_string(kMaxTaskFileLines) + " lines";
    // b is where the current line starts; a CR LF pair ends one line, not two: "a\r\nb" gives
    // ranges [0,1) and [3,4).
    std::size_t b = 0;
    for (std::size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == '\r' || text_[i] == '\n') {
            // Checked before push_back, so exactly kMaxTaskFileLines lines are allowed and one
            // more is refused.
            if (lines_.size() == kMaxTaskFileLines)
                return refuse(tooLong);
            lines_.push_back({b, i});
            if (text_[i] == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n')
                ++i;
            b = i + 1;
        }
    }
    // A last line without a line end is kept; text ending in a line end adds no empty last line.
    if (b < text_.size()) {
        if (lines_.size() == kMaxTaskFileLines)
            return refuse(tooLong);
        lines_.push_back({b, text_.size()});
    }
    size_ = st.st_size;
    mtimeNs_ = mtime;
    inode_ = st.st_ino;
    return {};
}

// Unlike readable(), a refusal becomes an exception here, so a write never rebuilds a refused file
// from an empty index.
void TIniFile::check()
{
    if (const Expected<void> loaded = load(); !loaded)
        throw StoreError(loaded.reason());
}

// Trimmed, case-insensitive, first match wins, so a later section of the same name is never read
// or written.
std::size_t TIniFile::findSection(std::string_view section) const
{
    const std::string_view want = text::trimView(section);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto t = text::trimView(line(i));
        if (isHeader(t) && text::equalsNoCase(headerName(t), want))
            return i;
    }
    return npos;
}

// The next header's index, or lines_.size() when the section runs to the end of the file.
std::size_t TIniFile::sectionEnd(std::size_t header) const
{
    std::size_t i = header + 1;
    while (i < lines_.size() && !isHeader(text::trimView(line(i))))
        ++i;
    return i;
}

std::size_t TIniFile::findKey(std::size_t header, std::string_view key) const
{
    const std::string_view want = text::trimView(key);
    const std::size_t end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (splitKeyLine(text::trimView(line(i)), k, v) && text::equalsNoCase(k, want))
            return i;
    }
    return npos;
}

bool TIniFile::readable()
{
    // A refused file reads as its defaults, so a reader of values never fails; the reason
    // stays in refused_ for check(), which callers that must tell the two apart use.
    return load().ok();
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def)
{
    if (!readable())
        return std::string(def);
    // A missing section and a missing key both give def; a key present with an empty value gives
    // "".
    std::size_t h = findSection(section);
    std::size_t k = h == npos ? npos : findKey(h, key);
    if (k == npos)
        return std::string(def);
    std::string_view name, value;
    splitKeyLine(text::trimView(line(k)), name, value);
    return std::string(value);
}

int TIniFile::ReadInteger(std::string_view section, std::string_view key, int def)
{
    int v = def;
    // A missing key reads as "", which is no integer, so def comes back.
    if (!text::parseInt32(ReadString(section, key, ""), v, true))
        return def;
    return v;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def)
{
    // def passes through as 1 or 0, so a missing key gives def, while "2" or "-1" read as true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TIniFile::store(std::string newText)
{
    try {
        files::writeAtomic(fileName_, newText, newFileMode_);
    } catch (const files::FileError&) {
        // The library's error is replaced by one that names the file.
        throw files::FileError("Unable to write to " + fileName_);
    }
    size_ = -1; // re-read (and re-stat) on the next access
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    check();
    const std::string v = text::oneLine(value);
    const std::string keyName = text::oneLine(text::trimView(key));
    const std::string secName = text::oneLine(text::trimView(section));
    std::string out;
    out.reserve(text_.size() + keyName.size() + v.size() + secName.size() + 8);
    // Every copied line is ended with CR LF, so a file with LF or lone CR ends comes out with CR
    // LF throughout.
    auto appendLines = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            out.append(line(i));
            out.append("\r\n");
        }
    };
    std::size_t h = findSection(section);
    if (h == npos) {
        appendLines(0, lines_.size());
        // A blank line separates the new section from the last line unless that one is already
        // blank; an empty file gets none.
        if (!lines_.empty() && !text::trimView(line(lines_.size() - 1)).empty())
            out.append("\r\n");
        out.append("[" + secName + "]\r\n" + keyName + "=" + v + "\r\n");
    } else if (std::size_t k = findKey(h, key); k != npos) {
        // Keep the key as it is spelled in the file; only the value changes.
        std::string_view name, old;
        splitKeyLine(text::trimView(line(k)), name, old);
        appendLines(0, k);
        // The rewritten line loses its leading blanks and those around '='; every other line keeps
        // its own.
        out.append(std::string(name) + "=" + v + "\r\n");
        appendLines(k + 1, lines_.size());
    } else {
        // After the section's last non-blank line, so blank separators stay where they are.
        std::size_t end = sectionEnd(h);
        std::size_t at = end;
        // For "[s]", "a=1", "", "[t]" the end is 3 and at backs up to 2, so the key follows "a=1";
        // it stops at h + 1, so an all-blank section gets the key right after its header.
        while (at > h + 1 && text::trimView(line(at - 1)).empty())
            --at;
        appendLines(0, at);
        out.append(keyName + "=" + v + "\r\n");
        appendLines(at, lines_.size());
    }
    store(std::move(out));
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> TIniFile::ReadSections()
{
    std::vector<std::string> out;
    if (!readable())
        return out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto t = text::trimView(line(i));
        // Every header counts, duplicates included.
        if (isHeader(t))
            out.emplace_back(headerName(t));
    }
    return out;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section)
{
    std::vector<std::string> out;
    if (!readable())
        return out;
    std::size_t h = findSection(section);
    if (h == npos)
        return out;
    // The key names of the first matching section only, without their values.
    for (std::size_t i = h + 1, end = sectionEnd(h); i < end; ++i) {
        std::string_view k, v;
        if (splitKeyLine(text::trimView(line(i)), k, v))
            out.emplace_back(k);
    }
    return out;
}

} // namespace tarvimo::store
