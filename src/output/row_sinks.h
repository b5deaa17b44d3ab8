// Row sinks beside the grid: delivered rows written, as they arrive, to a JSON-lines file, a
// CSV file, or POSTed in batches to a web address, for users who feed a pipeline.
//
// Every sink is built with the column titles (UTF-8, the serial column first, as the grid's
// row 0 holds them) and gets the shaped rows (GBK, serial number first) through
// engine::RowSink::deliver on the main thread. Fields are written in UTF-8.
//
// A row as JSON: {"<title>":"<value>",...} in column order. A column without a title, past
// the titles, or whose title an earlier column already took gets the key "column<N>"
// (1-based), so no value is lost to a repeated key; a row shorter than the titles has ""
// for the missing fields. Control characters are written \u00XX, and bytes that are not
// UTF-8 become U+FFFD, so a line is always valid JSON.
//
// Threads: the file sinks are main-thread objects. PostSink's deliver and drain run on the
// main thread; its own poster thread sends, and calls the message callback and the outbox's
// oldest, accepted and waiting (waiting also from drain).
#pragma once

#include "base/expected.h"
#include "engine/row_pipeline.h"
#include "net/http_client.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarvimo::output {

// The text as valid UTF-8: each byte that starts no well-formed character becomes U+FFFD.
std::string validUtf8(std::string_view s);
// The JSON keys of the columns: the titles, "column<N>" for a blank or repeated one.
std::vector<std::string> jsonKeys(const std::vector<std::string>& titles);
// One row (GBK fields) as a JSON object, without a line end; 'keys' as jsonKeys gives them.
std::string rowJson(const std::vector<std::string>& keys, const std::vector<std::string>& row);
// One CSV line of UTF-8 fields, CR LF at its end (RFC 4180).
std::string csvLine(const std::vector<std::string>& fields);

// The part the two file sinks share: a file opened for appending (made when missing), the
// head line written only when the file is empty, one write per row, and the file's size
// recorded and restored so a resumed run neither doubles a line nor leaves half of one.
class FileRowSink : public engine::RowSink {
public:
    ~FileRowSink() override;
    FileRowSink(const FileRowSink&) = delete;
    FileRowSink& operator=(const FileRowSink&) = delete;

    const std::string& path() const { return path_; }
    // Opens the file; the failure names the file and says why (a missing folder, no right).
    Expected<void> open();
    void deliver(const std::vector<std::string>& row) override;
    // The first write that failed, naming the file. A failed write is cut off again, and no
    // later row is written, so the file never holds a gap or half a line.
    Expected<void> status() const;
    // The file's size with every row written so far (what a crash of the program keeps).
    std::uint64_t checkpoint();
    // Cuts the file back to a size checkpoint() answered (before or after open()); a file
    // shorter than that is a Failure. A file cut to nothing gets its head line again once
    // open. Clears a failed write.
    Expected<void> restoreTo(std::uint64_t size);

protected:
    FileRowSink(std::string path, std::string head);
    virtual std::string line(const std::vector<std::string>& row) const = 0;

private:
    Expected<void> writeWhole(const std::string& bytes);

    std::string path_;
    std::string head_; // written into an empty file first
    int fd_ = -1;
    std::uint64_t size_ = 0; // the file's size after the last whole line
    std::string failure_;    // the first failed write; empty: none
};

// One JSON object per line, LF at its end, no head line.
class JsonlSink : public FileRowSink {
public:
    JsonlSink(const std::vector<std::string>& titles, std::string path);

protected:
    std::string line(const std::vector<std::string>& row) const override;

private:
    std::vector<std::string> keys_;
};

// RFC 4180 CSV in UTF-8: the titles line first, CR LF line ends, a field quoted when it
// holds a comma, a quote, CR or LF (quotes doubled). With 'byteOrderMark' a new file starts
// with EF BB BF, which spreadsheets need to read it as UTF-8.
class CsvSink : public FileRowSink {
public:
    CsvSink(const std::vector<std::string>& titles, std::string path, bool byteOrderMark = false);

protected:
    std::string line(const std::vector<std::string>& row) const override;

private:
    std::size_t columns_; // a shorter row gets empty fields up to this
};

// Where PostSink keeps the rows the endpoint has not yet accepted, so they survive a crash
// and are sent by the next run. Called from the main thread (keep) and the poster thread.
class Outbox {
public:
    virtual ~Outbox() = default;
    virtual void keep(const std::string& rowJson) = 0; // main thread
    // the oldest rows not yet accepted, at most n: (id, json)
    virtual std::vector<std::pair<std::int64_t, std::string>> oldest(std::size_t n) = 0;
    virtual void accepted(const std::vector<std::int64_t>& ids) = 0;
    virtual std::size_t waiting() = 0;
};

struct PostOptions {
    std::size_t batchRows = 100;
    std::chrono::milliseconds timeout{30000};      // one request in all
    std::chrono::milliseconds firstRetry{1000};    // the pause after a failure ...
    std::chrono::milliseconds longestRetry{60000}; // ... doubled after each one, up to this
};

// Rows POSTed as JSON to a web address in batches:
//   {"batch":"<id>","rows":[<row as JSON>,...]}
// with Content-Type: application/json and Idempotency-Key: <id>. The id is a digest of the
// rows' outbox ids and texts, so a batch sent again (a retry, or a resumed run after a crash
// between the endpoint's answer and the outbox's record) carries the same key and the
// endpoint can drop it. A 2xx answer accepts the batch; anything else (redirects are not
// followed) is retried, the same batch, after 1 s doubling to 60 s.
class PostSink : public engine::RowSink {
public:
    using MessageFn = std::function<void(const std::string&)>;

    // 'outbox' must outlive the sink. 'onMessage' (UTF-8, may be empty) hears of the first
    // failure of a streak and of the recovery after it, on the poster thread.
    PostSink(const std::vector<std::string>& titles, std::string url, Outbox& outbox, MessageFn onMessage,
             PostOptions options = {});
    // Stops the poster at once: a request in flight is cancelled, a retry pause cut short.
    ~PostSink() override;
    PostSink(const PostSink&) = delete;
    PostSink& operator=(const PostSink&) = delete;

    // Starts the poster thread, which first sends what the outbox holds from before.
    void start();
    // Keeps the row in the outbox and wakes the poster; never waits for the network.
    void deliver(const std::vector<std::string>& row) override;
    // Waits (starting the poster if need be) until the outbox is empty or 'limit' passed;
    // the Failure says how many rows still wait and the last reason a batch failed.
    Expected<void> drain(std::chrono::milliseconds limit);

private:
    void run();
    // The reason the batch failed; empty when the endpoint accepted it.
    std::string send(const std::vector<std::pair<std::int64_t, std::string>>& batch);
    void say(const std::string& message) const;

    std::vector<std::string> keys_;
    std::string url_;
    Outbox& outbox_;
    MessageFn onMessage_;
    PostOptions options_;
    net::HttpClient client_; // the poster thread's; cancel() from the destructor

    std::mutex mutex_;
    std::condition_variable changed_; // new rows, a stop, or a batch accepted
    bool stopping_ = false;
    bool newRows_ = false;
    std::uint64_t accepted_ = 0; // batches accepted, for drain to see progress
    std::string lastFailure_;
    std::thread poster_;
};

} // namespace tarvimo::output
