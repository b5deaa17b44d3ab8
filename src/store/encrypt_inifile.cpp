#include "store/encrypt_inifile.h"

#include "base/files.h"
#include "base/messages.h"
#include "base/text.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

namespace tarvimo::store {
namespace {

constexpr std::size_t npos = std::string::npos;
// How much of a container file is read at a time.
constexpr std::size_t kReadChunk = 64u << 10;

int hexPair(std::string_view s, std::size_t i)
{
    if (i + 1 >= s.size())
        throw ConversionError("'" + std::string(s.substr(i)) + "' is not a valid integer value");
    int hi = text::hexDigitValue(s[i]), lo = text::hexDigitValue(s[i + 1]);
    if (hi < 0 || lo < 0)
        throw ConversionError("'" + std::string(s.substr(i, 2)) + "' is not a valid integer value");
    return hi * 16 + lo;
}

void appendHex(std::string& out, unsigned v)
{
    static const char digits[] = "0123456789abcdef";
    out += digits[(v >> 4) & 15];
    out += digits[v & 15];
}

std::string_view effectiveKey(std::string_view key) { return key.empty() ? std::string_view("Kolvar") : key; }

bool blankLine(std::string_view s) { return text::trimView(s).empty(); }

} // namespace

const std::string& storeKey()
{
    static const std::string key = text::utf8ToGbk("青柳");
    return key;
}

std::string EncryptLine(std::string_view plain, std::string_view key)
{
    key = effectiveKey(key);
    static thread_local std::mt19937 rng(
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count() ^ std::random_device{}()));
    unsigned v = std::uniform_int_distribution<unsigned>(0, 255)(rng);
    std::string out;
    out.reserve(2 + 2 * plain.size());
    appendHex(out, v);
    std::size_t j = 0;
    const std::size_t m = key.size();
    for (unsigned char b : plain) {
        v = (v + b) % 255;
        j = j < m ? j + 1 : 1;
        v ^= static_cast<unsigned char>(key[j - 1]);
        appendHex(out, v);
    }
    return out;
}

std::string DecryptLine(std::string_view cipher, std::string_view key)
{
    key = effectiveKey(key);
    const std::size_t m = key.size();
    int p = hexPair(cipher, 0);
    std::string out;
    out.reserve(cipher.size() / 2);
    std::size_t i = 2, j = 0;
    do {
        int c = hexPair(cipher, i);
        j = j < m ? j + 1 : 1;
        int a = c ^ static_cast<unsigned char>(key[j - 1]);
        int b = a > p ? a - p : a + 255 - p;
        out += static_cast<char>(b);
        p = c;
        i += 2;
    } while (i + 1 < cipher.size()); // a trailing single character is ignored
    return out;
}

std::string CompressLines(const std::vector<std::string>& lines)
{
    std::string plain;
    for (const auto& l : lines) {
        plain += l;
        plain += "\r\n";
    }
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    std::string packed(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
                       static_cast<uLong>(plain.size()), 9);
    if (rc != Z_OK)
        throw files::FileError("compression failed");
    packed.resize(size);
    return packed;
}

void SaveCompressedLines(const std::vector<std::string>& lines, const std::string& fileName)
{
    std::string packed;
    try {
        packed = CompressLines(lines);
    } catch (const files::FileError& e) {
        throw files::FileError("Unable to write to " + fileName + ": " + e.what());
    }
    files::writeAtomic(fileName, packed);
}

namespace {

// Inflates a container a piece at a time and splits its text into lines as it goes, so a
// small stream that would unpack into millions of lines or gigabytes is refused as soon
// as it passes a bound, having held no more than the bound in memory.
class LineInflater {
public:
    explicit LineInflater(std::vector<std::string>& lines) : lines_(lines)
    {
        lines_.clear();
        if (inflateInit(&zs_) != Z_OK)
            throw ContainerError("cannot start inflating");
    }
    ~LineInflater() { inflateEnd(&zs_); }
    LineInflater(const LineInflater&) = delete;
    LineInflater& operator=(const LineInflater&) = delete;

    // Feeds the next compressed bytes; true once the stream has ended (later bytes are
    // not part of it and are ignored).
    bool feed(std::string_view packed)
    {
        zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
        std::size_t inLeft = packed.size();
        for (;;) {
            if (zs_.avail_in == 0 && inLeft > 0) {
                zs_.avail_in = static_cast<uInt>(std::min<std::size_t>(inLeft, 1u << 30));
                inLeft -= zs_.avail_in;
            }
            zs_.next_out = reinterpret_cast<Bytef*>(buf_);
            zs_.avail_out = sizeof buf_;
            const int rc = inflate(&zs_, Z_NO_FLUSH);
            take(std::string_view(buf_, sizeof buf_ - zs_.avail_out));
            if (rc == Z_STREAM_END) {
                if (!pending_.empty())
                    addLine();
                return true;
            }
            const bool inputUsed = zs_.avail_in == 0 && inLeft == 0;
            if (rc == Z_BUF_ERROR && inputUsed)
                return false; // no progress without more input
            if (rc != Z_OK)
                throw ContainerError("damaged task container (the compressed data is corrupt" +
                                     std::string(zs_.msg ? std::string(": ") + zs_.msg : "") + ")");
            // A full output buffer may leave more to come from the input already taken.
            if (inputUsed && zs_.avail_out != 0)
                return false;
        }
    }

    // The input ended without the end of the stream.
    [[noreturn]] static void endedEarly()
    {
        throw ContainerError("damaged task container (the compressed data ends early)");
    }

private:
    void take(std::string_view out)
    {
        inflated_ += out.size();
        if (inflated_ > kMaxTaskFileBytes)
            throw ContainerError("damaged task container (it inflates to more than " +
                                 std::to_string(kMaxTaskFileBytes >> 20) + " MB)");
        // CR, LF or CR LF end a line; the LF of a CR LF may come in the next piece.
        std::size_t i = 0;
        while (i < out.size()) {
            if (afterCR_ && out[i] == '\n') {
                afterCR_ = false;
                ++i;
                continue;
            }
            afterCR_ = false;
            const std::size_t end = out.find_first_of("\r\n", i);
            if (end == npos) {
                pending_.append(out.substr(i));
                return;
            }
            pending_.append(out.substr(i, end - i));
            addLine();
            afterCR_ = out[end] == '\r';
            i = end + 1;
        }
    }
    void addLine()
    {
        if (lines_.size() == kMaxTaskFileLines)
            throw ContainerError("damaged task container (it holds more than " + std::to_string(kMaxTaskFileLines) +
                                 " lines)");
        lines_.push_back(std::move(pending_));
        pending_.clear();
    }

    std::vector<std::string>& lines_;
    z_stream zs_{};
    char buf_[65536];
    std::string pending_;
    std::size_t inflated_ = 0;
    bool afterCR_ = false;
};

// Inflates an open file from its current position.
void inflateStream(std::FILE* f, std::vector<std::string>& lines)
{
    LineInflater inflater(lines);
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), f);
        if (n == 0) {
            if (std::ferror(f))
                throw ContainerError("cannot be read");
            LineInflater::endedEarly();
        }
        if (inflater.feed(std::string_view(chunk.data(), n)))
            return;
    }
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file's name in front of the error.
template <typename F>
void naming(const std::string& fileName, F&& inflate)
{
    try {
        inflate();
    } catch (const ContainerError& e) {
        throw ContainerError(fileName + ": " + e.what());
    }
}

} // namespace

void InflateLines(std::string_view packed, std::vector<std::string>& lines)
{
    if (packed.empty()) {
        lines.clear();
        return;
    }
    LineInflater inflater(lines);
    if (!inflater.feed(packed))
        LineInflater::endedEarly();
}

void LoadCompressedLines(const std::string& fileName, std::vector<std::string>& lines)
{
    File f(std::fopen(fileName.c_str(), "rb"));
    if (!f)
        throw ContainerError("Cannot open " + fileName);
    // A file of length 0 holds no lines.
    const int first = std::fgetc(f.get());
    if (first == EOF) {
        if (std::ferror(f.get()))
            throw ContainerError("Cannot open " + fileName);
        lines.clear();
        return;
    }
    std::ungetc(first, f.get());
    naming(fileName, [&] { inflateStream(f.get(), lines); });
}

bool startsAsZlibStream(std::string_view bytes)
{
    if (bytes.size() < 2)
        return false;
    const unsigned cmf = static_cast<unsigned char>(bytes[0]), flg = static_cast<unsigned char>(bytes[1]);
    const bool deflate = (cmf & 0x0F) == 8 && (cmf >> 4) <= 7;
    const bool presetDictionary = (flg & 0x20) != 0; // never written by the store
    return deflate && !presetDictionary && (cmf * 256 + flg) % 31 == 0;
}

TEncryptInifile::TEncryptInifile(std::string fileName) : fileName_(std::move(fileName))
{
    // Only the first two bytes decide the store; the rest is read as it is inflated.
    File f(std::fopen(fileName_.c_str(), "rb"));
    char head[2];
    const std::size_t got = f ? std::fread(head, 1, sizeof head, f.get()) : 0;
    // A file that is missing, unreadable or not a zlib stream is plain INI text.
    if (!f || std::ferror(f.get()) || (got > 0 && !startsAsZlibStream(std::string_view(head, got)))) {
        f.reset();
        plain_ = std::make_unique<TIniFile>(fileName_);
        // Read now, so a file past the bounds is refused at opening like a container.
        plain_->check();
        return;
    }
    // One that starts as a stream is a container; if it is damaged it is refused here, so
    // nothing can write plain text over what is left of it. An empty file is an empty one.
    if (got > 0) {
        std::rewind(f.get());
        naming(fileName_, [&] { inflateStream(f.get(), lines_); });
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (blankLine(lines_[i]))
            continue;
        try {
            lines_[i] = DecryptLine(lines_[i], storeKey());
        } catch (const ConversionError& e) {
            throw ConversionError(fileName_ + ": line " + std::to_string(i + 1) + " is not valid cipher text (" +
                                  e.what() + ")");
        }
    }
}

TEncryptInifile::TEncryptInifile(std::string fileName, std::vector<std::string> lines)
    : fileName_(std::move(fileName)), lines_(std::move(lines)), inMemory_(true)
{
}

TEncryptInifile::~TEncryptInifile()
{
    // A destructor cannot throw. A writer whose own UpdateFile failed has been told
    // already; a save left to here has no one else to tell.
    const bool told = saveFailed_;
    try {
        UpdateFile();
    } catch (const std::exception& e) {
        if (!told)
            logLine(std::string("changes not saved: ") + e.what());
    } catch (...) {
        if (!told)
            logLine("changes not saved: " + fileName_);
    }
}

std::size_t TEncryptInifile::findKey(std::string_view section, std::string_view key, std::size_t& header) const
{
    const std::string s = text::toLower(text::trimView(section));
    const std::string k = text::toLower(text::trimView(key)) + "=";
    const std::string wanted = "[" + s + "]";
    header = npos;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (text::equalsNoCase(lines_[i], wanted)) {
            header = i;
            break;
        }
    if (header == npos)
        return npos;
    // The search runs on to the end of the list, past later section headers.
    for (std::size_t i = header + 1; i < lines_.size(); ++i)
        if (text::startsWithNoCase(text::trimView(lines_[i]), k))
            return i;
    return npos;
}

std::string TEncryptInifile::valueAt(std::size_t index, std::string_view key) const
{
    std::string_view t = text::trimView(lines_[index]);
    return std::string(t.substr(text::trimView(key).size() + 1));
}

std::string TEncryptInifile::ReadString(std::string_view section, std::string_view key, std::string_view def)
{
    if (plain_)
        return plain_->ReadString(section, key, def);
    std::size_t h;
    std::size_t i = findKey(section, key, h);
    return i == npos ? std::string(def) : valueAt(i, key);
}

int TEncryptInifile::ReadInteger(std::string_view section, std::string_view key, int def)
{
    if (plain_)
        return plain_->ReadInteger(section, key, def);
    std::size_t h;
    std::size_t i = findKey(section, key, h);
    if (i == npos)
        return def;
    int v;
    return text::parseInt32(text::toLower(valueAt(i, key)), v, false) ? v : def;
}

bool TEncryptInifile::ReadBool(std::string_view section, std::string_view key, bool def)
{
    if (plain_)
        return plain_->ReadBool(section, key, def);
    std::size_t h;
    std::size_t i = findKey(section, key, h);
    if (i == npos)
        return def;
    const std::string v = text::toLower(valueAt(i, key));
    int n;
    if (text::parseInt32(v, n, false))
        return n != 0;
    if (v == "true")
        return true;
    if (v == "false")
        return false;
    return def;
}

void TEncryptInifile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    if (plain_) {
        plain_->WriteString(section, key, value);
        return;
    }
    dirty_ = true;
    // A value never holds a line end: one would split the line and corrupt the file.
    const std::string v = text::oneLine(value);
    std::size_t h;
    std::size_t i = findKey(section, key, h);
    if (h == npos) {
        const std::string s = text::toLower(text::trimView(section));
        lines_.insert(lines_.begin(), std::string(key) + "=" + v);
        lines_.insert(lines_.begin(), "[" + s + "]");
    } else if (i != npos) {
        lines_[i] = text::toLower(text::trimView(key)) + "=" + v;
    } else {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(h) + 1, std::string(key) + "=" + v);
    }
}

void TEncryptInifile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void TEncryptInifile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void TEncryptInifile::UpdateFile()
{
    if (plain_ || inMemory_ || lines_.empty() || !dirty_)
        return;
    std::vector<std::string> cipher;
    cipher.reserve(lines_.size());
    for (const auto& l : lines_)
        cipher.push_back(blankLine(l) ? l : EncryptLine(l, storeKey()));
    try {
        SaveCompressedLines(cipher, fileName_);
    } catch (...) {
        saveFailed_ = true;
        throw;
    }
    saveFailed_ = false;
    dirty_ = false;
}

} // namespace tarvimo::store
