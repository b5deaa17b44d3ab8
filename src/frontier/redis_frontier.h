// The shared frontier of a run in Redis: the queue of addresses several worker processes
// share, the duplicate filter, leases so the items of a worker that dies are taken again,
// and the stream that carries each page's rows back to the process that collects them.
// It speaks in addresses and bytes only.
//
// Keys of one run (one seeded task), under <prefix>:run:<id>:
//   <prefix>:runs        SET     the active run ids (workers look here for work)
//   <prefix>:run:<id>    HASH    name, task (the task file's bytes), lease (ms), created
//                                (server ms), and the seeder's own fields
//   ...:queue            LIST    items "L\t<url>" (a listing page) or "D\t<url>" (a detail page)
//   ...:seen             SET     every address ever added (without the kind)
//   ...:leases           ZSET    leased item -> expiry, in the server's clock (ms)
//   ...:holders          HASH    leased item -> the worker that holds it
//   ...:done             SET     items completed or failed
//   ...:pending          STRING  items queued or leased and not done
//   ...:failed           STRING  items that failed
//   ...:rows             STREAM  one entry per finished page: url, kind, rows or failed, worker
//
// Thread rules: every member may be called from any thread at once. Each call takes a
// connection of its own from a pool, so a collector blocked in read() holds up no fetcher.
#pragma once

#include "base/expected.h"
#include "frontier/redis_connection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvimo::frontier {

struct LuaScript;

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

// Rows as bytes: each row a netstring ("<length>:<bytes>,") of its fields' netstrings, so a
// field may hold any byte. decodeRows fails on text encodeRows cannot have written.
std::string encodeRows(const Rows& rows);
Expected<Rows> decodeRows(std::string_view bytes);

enum class ItemKind : char { Listing = 'L', Detail = 'D' };

struct Item {
    std::string runId;
    ItemKind kind = ItemKind::Detail;
    std::string url;
};

struct RunSeed {
    std::string name;      // the task's name (bytes)
    std::string taskBytes; // the task file as it is on disk
    std::int64_t leaseMs = 0;
    std::map<std::string, std::string> fields; // more fields of the run's hash
    std::vector<std::pair<ItemKind, std::string>> items;
};

struct RunInfo {
    std::string name;
    std::string taskBytes;
    std::int64_t leaseMs = 0;
    std::int64_t created = 0; // server time, ms
    std::map<std::string, std::string> fields;
};

struct Progress {
    std::int64_t queued = 0, leased = 0, done = 0, pending = 0, seen = 0, failed = 0;
};

struct StreamEntry {
    std::string id; // the stream's entry id, to read on after
    std::string url;
    ItemKind kind = ItemKind::Detail;
    Rows rows;
    std::optional<std::string> failed; // the reason, for a page that failed
    std::string worker;
};

// The lease a seed gets when it names none.
inline constexpr std::int64_t kDefaultLeaseMs = 120000;
// Connections kept open for reuse; more are opened while more calls run at once.
inline constexpr std::size_t kIdleConnections = 8;
// Items a seed sends per command.
inline constexpr std::size_t kSeedChunk = 1000;

class RedisFrontier {
public:
    explicit RedisFrontier(RedisAddress address, std::string prefix = "tarvimo", ConnectionOptions options = {});
    ~RedisFrontier();
    RedisFrontier(const RedisFrontier&) = delete;
    RedisFrontier& operator=(const RedisFrontier&) = delete;

    // A new run: its hash, its items through the duplicate filter, then its id in the runs
    // set (so no worker sees it half seeded). Answers the run id (32 hex digits).
    Expected<std::string> seed(const RunSeed& seed);
    Expected<std::vector<std::string>> activeRuns();
    Expected<RunInfo> runInfo(const std::string& runId);

    // Expired leases back to the front of the queue, then the next item leased to 'worker'
    // for the run's lease time; empty when nothing waits.
    Expected<std::optional<Item>> lease(const std::string& runId, const std::string& worker);
    // Appends the addresses not seen before; answers how many were new.
    Expected<int> add(const std::string& runId, ItemKind kind, const std::vector<std::string>& urls);
    // Each finishes an item once: false when it was done already (its lease had expired and
    // another worker finished it), and then nothing is written.
    Expected<bool> complete(const Item& item, const Rows& rows, const std::string& worker);
    Expected<bool> completeListing(const Item& item, const std::vector<std::string>& links, const std::string& worker);
    Expected<bool> fail(const Item& item, const std::string& reason, const std::string& worker);
    // Extends a lease that is still held and not expired; false when it is not.
    Expected<bool> renew(const Item& item);
    Expected<Progress> progress(const std::string& runId);
    // The stream's entries after 'afterId' ("0": from the start), waiting up to 'block' for
    // the first (0: not at all), at most 'max' (0: all there are).
    Expected<std::vector<StreamEntry>> read(const std::string& runId, const std::string& afterId,
                                            std::chrono::milliseconds block, std::size_t max);
    // The run leaves the runs set and its keys are deleted.
    Expected<void> finish(const std::string& runId);

    // Commands sent to the server, retries included.
    std::uint64_t roundTrips() const { return roundTrips_.load(); }
    const std::string& prefix() const { return prefix_; }

    // The name of one of a run's keys ("queue", "seen" ...; empty: the run's hash).
    std::string runKey(const std::string& runId, const std::string& part = {}) const;

private:
    Expected<Reply> call(const std::vector<std::string>& argv, std::chrono::milliseconds blocksFor = {});
    Expected<Reply> eval(const LuaScript& script, const std::vector<std::string>& keys,
                         const std::vector<std::string>& args);
    Expected<bool> finishItem(const Item& item, const std::string& mode, const std::string& payload,
                              const std::vector<std::string>& links, const std::string& worker);
    std::unique_ptr<RedisConnection> take();
    void give(std::unique_ptr<RedisConnection> c);

    RedisAddress address_;
    std::string prefix_;
    ConnectionOptions options_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<RedisConnection>> idle_;
    std::atomic<bool> reached_{false};
    std::atomic<std::uint64_t> roundTrips_{0};
};

} // namespace tarvimo::frontier
