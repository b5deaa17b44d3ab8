/*
 * Encodes grid rows as JSON lines or CSV and delivers them to an append-only file or, through an
 * outbox, to an HTTP endpoint. Text is forced into well-formed UTF-8 by validUtf8, keys come from
 * the column titles through jsonKeys, and each cell is converted from GBK on its own. FileRowSink
 * keeps one O_APPEND descriptor, tracks the size it has written, and keeps the first failure so
 * that later rows are dropped; checkpoint and restoreTo let a journal record that size and return
 * the file to it. PostSink keeps each row in the outbox on the caller's thread, while a poster
 * thread sends batches, marks them accepted and retries with doubling pauses; drain waits until
 * the outbox is empty.
 */
#include "output/row_sinks.h"

#include "base/text.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimo::output {

namespace {

// Written in place of each single byte that starts no well-formed character.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Length of the well-formed UTF-8 character at s[i], 0 when none starts there.
std::size_t utf8Len(std::string_view s, std::size_t i)
{
    // at gives 0 past the end, and 0 passes neither the continuation test nor any lo..hi range, so
    // a cut-off sequence yields 0 instead of reading beyond s.
    const auto at = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const auto cont = [&](std::size_t k) { return (at(k) & 0xC0) == 0x80; };
    const unsigned c = at(i);
    if (c < 0x80)
        return 1;
    // C0 and C1 are left out: they could only begin overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // No overlong forms (E0 80..9F) and no surrogates (ED A0..BF).
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return at(i + 1) >= lo && at(i + 1) <= hi && cont(i + 2) ? 3 : 0;
    }
    // After F0 the next byte must be 90..BF (no overlong forms), and after F4 at most 8F (nothing
    // past U+10FFFF); F5..FF and stray continuation bytes all give 0.
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return at(i + 1) >= lo && at(i + 1) <= hi && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

void appendJsonString(std::string& out, std::string_view utf8)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : validUtf8(utf8)) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    out += '"';
}

// One-based: index 0 gives "column1".
std::string columnKey(std::size_t index) { return "column" + std::to_string(index + 1); }

std::string errnoText(int err) { return std::strerror(err); }

// A pause as the message says it: whole seconds, else milliseconds (tests pause briefly).
std::string pauseText(std::chrono::milliseconds pause)
{
    const auto ms = pause.count();
    // 2000 ms gives "2 秒"; 1500 ms gives "1500 毫秒".
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " 秒" : std::to_string(ms) + " 毫秒";
}

} // namespace

std::string validUtf8(std::string_view s)
{
    if (text::isValidUtf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (std::size_t i = 0; i < s.size();) {
        // Each bad byte is replaced on its own: "\xE4\xB8" at the end of s fails at its missing
        // third byte, then B8 fails as a lone continuation, giving two U+FFFD.
        if (const std::size_t n = utf8Len(s, i)) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            out += kReplacement;
            ++i;
        }
    }
    return out;
}

std::vector<std::string> jsonKeys(const std::vector<std::string>& titles)
{
    std::vector<std::string> keys;
    std::set<std::string> taken;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        std::string key = validUtf8(titles[i]);
        // A blank or repeated title takes its positional key: titles {"id", "", "id"} give {"id",
        // "column2", "column3"}.
        if (text::trimView(key).empty() || taken.count(key))
            key = columnKey(i);
        taken.insert(key);
        keys.push_back(std::move(key));
    }
    return keys;
}

std::string rowJson(const std::vector<std::string>& keys, const std::vector<std::string>& row)
{
    std::string out = "{";
    // Runs to the longer of keys and row: extra cells get positional keys and missing cells become
    // "", so 2 keys and 3 cells add a key "column3".
    for (std::size_t i = 0; i < std::max(keys.size(), row.size()); ++i) {
        if (i)
            out += ',';
        appendJsonString(out, i < keys.size() ? keys[i] : columnKey(i));
        out += ':';
        // Keys are already UTF-8 from jsonKeys; only the GBK cells are converted here.
        appendJsonString(out, i < row.size() ? text::gbkToUtf8(row[i]) : std::string());
    }
    out += '}';
    return out;
}

std::string csvLine(const std::vector<std::string>& fields)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        const std::string f = validUtf8(fields[i]);
        // A field is quoted only when it holds a comma, a quote, CR or LF, and inner quotes are
        // doubled: a"b becomes "a""b".
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            out += f;
            continue;
        }
        out += '"';
        for (char c : f) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
    return out;
}

// ---- FileRowSink

FileRowSink::FileRowSink(std::string path, std::string head) : path_(std::move(path)), head_(std::move(head)) {}

FileRowSink::~FileRowSink()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Expected<void> FileRowSink::open()
{
    // A second open keeps the descriptor and writes no second head.
    if (fd_ >= 0)
        return {};
    // O_APPEND puts every write at the current end of the file; a created file gets mode 0644.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return fail("Cannot open " + path_ + ": " + errnoText(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        return fail("Cannot open " + path_ + ": " + errnoText(err));
    }
    // size_ starts as the file's current length, the point a failed write is cut back to; the head
    // goes only into an empty file, so reopening an existing one does not repeat the titles.
    size_ = static_cast<std::uint64_t>(st.st_size);
    if (size_ == 0 && !head_.empty())
        return writeWhole(head_);
    return {};
}

Expected<void> FileRowSink::writeWhole(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A write that returns 0 sets no errno, so ENOSPC is reported instead.
            const int err = n < 0 ? errno : ENOSPC;
            // Half a line would be read as a damaged row: cut it off again.
            if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(size_)) != 0)
                failure_ = "Unable to write to " + path_ + ": " + errnoText(err) + " (a part of a line is left)";
            else
                failure_ = "Unable to write to " + path_ + ": " + errnoText(err);
            // failure_ stays set, so deliver drops every later row until restoreTo clears it.
            return fail(failure_);
        }
    }
    size_ += bytes.size();
    return {};
}

// Returns nothing; a failed write shows only through status.
void FileRowSink::deliver(const std::vector<std::string>& row)
{
    if (!failure_.empty())
        return; // a later row after a lost one would leave a gap
    if (fd_ < 0) {
        failure_ = path_ + " was not opened";
        return;
    }
    (void)writeWhole(line(row));
}

Expected<void> FileRowSink::status() const
{
    if (failure_.empty())
        return {};
    return fail(failure_);
}

// Prefers the descriptor's real length, falls back to size_ when fstat fails, and without a
// descriptor asks the path, giving 0 when it cannot.
std::uint64_t FileRowSink::checkpoint()
{
    struct stat st {};
    if (fd_ >= 0) {
        // No sync to the disk: the journal that records the size keeps its own writes
        // through a crash of the program, not of the machine, and the two must agree.
        if (::fstat(fd_, &st) == 0)
            return static_cast<std::uint64_t>(st.st_size);
        return size_;
    }
    return ::stat(path_.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// A missing file counts as 0 bytes; a shorter file is refused, a longer one is cut back, so a
// checkpoint of 1200 with the file now at 1500 drops the last 300 bytes.
Expected<void> FileRowSink::restoreTo(std::uint64_t size)
{
    struct stat st {};
    std::uint64_t now = 0;
    if (::stat(path_.c_str(), &st) == 0)
        now = static_cast<std::uint64_t>(st.st_size);
    else if (errno != ENOENT)
        return fail("Cannot examine " + path_ + ": " + errnoText(errno));
    if (now < size)
        return fail(path_ + " holds " + std::to_string(now) + " bytes, fewer than the " + std::to_string(size) +
                    " recorded: it was changed or lost since");
    if (now > size) {
        const int rc = fd_ >= 0 ? ::ftruncate(fd_, static_cast<off_t>(size))
                                : ::truncate(path_.c_str(), static_cast<off_t>(size));
        if (rc != 0)
            return fail("Cannot cut " + path_ + " back to " + std::to_string(size) + " bytes: " + errnoText(errno));
    }
    // Clears a kept failure, so rows flow again after the restore.
    failure_.clear();
    size_ = size;
    if (fd_ >= 0 && size == 0 && !head_.empty())
        return writeWhole(head_);
    return {};
}

// ---- JsonlSink, CsvSink

JsonlSink::JsonlSink(const std::vector<std::string>& titles, std::string path)
    : FileRowSink(std::move(path), std::string()), keys_(jsonKeys(titles))
{
}

// One JSON object per LF-ended line and no head, since each object carries its keys.
std::string JsonlSink::line(const std::vector<std::string>& row) const { return rowJson(keys_, row) + '\n'; }

// The head is an optional byte order mark and the title line, written only when the file is empty.
CsvSink::CsvSink(const std::vector<std::string>& titles, std::string path, bool byteOrderMark)
    : FileRowSink(std::move(path), (byteOrderMark ? "\xEF\xBB\xBF" : "") + csvLine(titles)), columns_(titles.size())
{
}

// Three titles and a one-cell row "x" give "x,,\r\n".
std::string CsvSink::line(const std::vector<std::string>& row) const
{
    // Every line has at least the titles' fields, as a spreadsheet expects.
    std::vector<std::string> fields(std::max(columns_, row.size()));
    for (std::size_t i = 0; i < row.size(); ++i)
        fields[i] = text::gbkToUtf8(row[i]);
    return csvLine(fields);
}

// ---- PostSink

PostSink::PostSink(const std::vector<std::string>& titles, std::string url, Outbox& outbox, MessageFn onMessage,
                   PostOptions options)
    : keys_(jsonKeys(titles)), url_(std::move(url)), outbox_(outbox), onMessage_(std::move(onMessage)),
      options_(options)
{
    // A batchRows of 0 becomes 1, so oldest always asks for at least one row.
    options_.batchRows = std::max<std::size_t>(options_.batchRows, 1);
    // One timeout bounds connecting, reading and the whole request alike.
    const long timeoutMs = static_cast<long>(options_.timeout.count());
    client_.setConnectTimeoutMs(timeoutMs);
    client_.setReadTimeoutMs(timeoutMs);
    client_.setTotalTimeoutMs(timeoutMs);
    // A redirected POST would arrive as a GET whose 2xx accepts nothing.
    client_.setFollowRedirects(false);
}

PostSink::~PostSink()
{
    {
        // stopping_ is set under the lock before notifying, so a waiting poster cannot miss it;
        // join then waits for run to return.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    client_.cancel();
    if (poster_.joinable())
        poster_.join();
}

void PostSink::start()
{
    std::lock_guard lock(mutex_);
    // Calling start again does nothing, and no thread starts once stopping has begun.
    if (!poster_.joinable() && !stopping_)
        poster_ = std::thread(&PostSink::run, this);
}

void PostSink::deliver(const std::vector<std::string>& row)
{
    // The row is kept in the outbox before the poster is woken; deliver starts no thread, that
    // happens in start or drain.
    outbox_.keep(rowJson(keys_, row));
    {
        std::lock_guard lock(mutex_);
        newRows_ = true;
    }
    changed_.notify_all();
}

Expected<void> PostSink::drain(std::chrono::milliseconds limit)
{
    start();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        // accepted_ is read before the outbox is counted, so a batch accepted in between makes the
        // wait's test true at once instead of being missed.
        const std::uint64_t seen = accepted_;
        lock.unlock();
        const std::size_t left = outbox_.waiting();
        lock.lock();
        if (left == 0)
            return {};
        // The deadline is fixed for the whole drain; every accepted batch rechecks the count, and
        // only a wait with no acceptance until the deadline fails, naming the rows left and the
        // last failure.
        if (!changed_.wait_until(lock, deadline, [&] { return accepted_ != seen; }))
            return fail(std::to_string(left) + " 行尚未推送" + (lastFailure_.empty() ? "" : " (" + lastFailure_ + ")") +
                        ": " + url_);
    }
}

void PostSink::say(const std::string& message) const
{
    if (onMessage_)
        onMessage_(message);
}

std::string PostSink::send(const std::vector<std::pair<std::int64_t, std::string>>& batch)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    std::string rows;
    for (const auto& [id, json] : batch) {
        // The key is a SHA-256 over each id and its JSON, cut to 32 hex characters: resending the
        // same batch after a failure gives the same key and batch id.
        const std::string part = std::to_string(id) + '\n' + json + '\n';
        digest.addData(QByteArrayView(part.data(), static_cast<qsizetype>(part.size())));
        if (!rows.empty())
            rows += ',';
        rows += json;
    }
    const std::string id = digest.result().toHex().left(32).toStdString();
    client_.setExtraHeader("Idempotency-Key", id);
    const net::HttpResult r = client_.post(url_, {"{\"batch\":\"" + id + "\",\"rows\":[" + rows + "]}"},
                                           "application/json");
    // An empty result means accepted; a reply outside success gives "HTTP <status>", and no reply
    // gives the transport's reason or "no answer".
    if (r.success())
        return {};
    if (r.ok)
        return "HTTP " + std::to_string(r.status);
    return r.error.empty() ? std::string("no answer") : r.error;
}

void PostSink::run()
{
    // The batch is kept across failures, so a retry sends the very same rows and key instead of
    // reading the outbox again.
    std::vector<std::pair<std::int64_t, std::string>> batch; // kept whole until accepted
    std::chrono::milliseconds pause = options_.firstRetry;
    bool failing = false;
    for (;;) {
        std::string why;
        try {
            {
                std::unique_lock lock(mutex_);
                if (stopping_)
                    return;
                // newRows_ is cleared before the outbox is read, so a row delivered after the read
                // sets it again and the wait below does not sleep through it.
                newRows_ = false;
            }
            if (batch.empty())
                batch = outbox_.oldest(options_.batchRows);
            if (batch.empty()) {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stopping_ || newRows_; });
                continue;
            }
            why = send(batch);
            if (why.empty()) {
                std::vector<std::int64_t> ids;
                for (const auto& row : batch)
                    ids.push_back(row.first);
                outbox_.accepted(ids);
                batch.clear();
            }
        } catch (const std::exception& e) {
            // The outbox is the run's journal: a failed read or write is retried like a send.
            why = std::string("outbox: ") + e.what();
        }
        std::unique_lock lock(mutex_);
        if (stopping_)
            return;
        if (why.empty()) {
            // Success counts the batch for drain, wakes it, says a recovery once after a failing
            // run, and resets the pause.
            ++accepted_;
            lastFailure_.clear();
            lock.unlock();
            changed_.notify_all();
            if (failing)
                say("行推送已恢复: " + url_);
            failing = false;
            pause = options_.firstRetry;
            continue;
        }
        lastFailure_ = why;
        lock.unlock();
        // Only the first failure of a run is said; later ones just update lastFailure_, which
        // drain reports.
        if (!failing)
            say("行推送失败 (" + why + "), " + pauseText(pause) + "后重试: " + url_);
        failing = true;
        lock.lock();
        // Only stopping cuts the pause short, not new rows; pauses double up to longestRetry, so 1
        // s and 8 s give 1, 2, 4, 8, 8 s.
        changed_.wait_for(lock, pause, [&] { return stopping_; });
        pause = std::min(pause * 2, options_.longestRetry);
    }
}

} // namespace tarvimo::output
