/*
 * A crawl frontier kept in Redis: each run is a hash plus keyed parts (queue, seen, leases,
 * holders, done, pending, rows, failed) under one prefix, and every change to them runs as a Lua
 * script so it is atomic on the server. A run is seeded, filled with items in chunks and only then
 * added to the runs set; workers lease items, renew leases and finish them, which appends an entry
 * to the run's rows stream, while readers follow that stream with XREAD. The pending counter rises
 * for each newly queued item and falls as each one is finished. Commands go through a small pool
 * of connections, and scripts are called by their SHA-1 digest with a fallback to the full body.
 */
#include "frontier/redis_frontier.h"

#include <array>
#include <cstring>
#include <random>

namespace tarvimo::frontier {

namespace {

// The SHA-1 of a script, as EVALSHA names it: the scripts are called by their digest from
// the first call on, and sent whole only when the server does not know them (NOSCRIPT).
std::string sha1Hex(std::string_view text)
{
    // Standard SHA-1: five 32-bit state words, padding, then 80 rounds over each 64-byte block.
    std::array<std::uint32_t, 5> h{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::string m(text);
    const std::uint64_t bits = static_cast<std::uint64_t>(text.size()) * 8;
    // Padding: one 0x80 byte, zeros until the length is 56 mod 64, then the bit length as 8
    // big-endian bytes. "abc" becomes 3+1+52+8 = 64 bytes (one block); a 56-byte text needs 57
    // bytes, so it is padded to 120 and ends at 128 bytes (two blocks).
    m += static_cast<char>(0x80);
    while (m.size() % 64 != 56)
        m += '\0';
    for (int i = 7; i >= 0; --i)
        m += static_cast<char>((bits >> (i * 8)) & 0xff);
    // n is only 1, 5 or 30 here, so the right shift by 32-n never reaches 32, which would be
    // undefined for a 32-bit value.
    const auto rotl = [](std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    for (std::size_t block = 0; block < m.size(); block += 64) {
        std::array<std::uint32_t, 80> w{};
        // Each block is read as 16 big-endian words; the remaining 64 words are expanded from
        // them.
        for (int i = 0; i < 16; ++i)
            for (int b = 0; b < 4; ++b)
                w[i] = (w[i] << 8) | static_cast<unsigned char>(m[block + i * 4 + b]);
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    // Each of the five state words gives 8 hex digits, most significant first: 40 lowercase hex
    // characters, the form EVALSHA takes.
    std::string out;
    constexpr char digits[] = "0123456789abcdef";
    for (std::uint32_t v : h)
        for (int i = 7; i >= 0; --i)
            out += digits[(v >> (i * 4)) & 0xf];
    return out;
}

// The server's clock in ms: leases expire by it, so the workers' clocks need not agree.
#define TARVIMO_NOW                                                                                                    \
    "local t = redis.call('TIME')\nlocal now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n"

// KEYS: run hash, pending. ARGV: name, task, lease, then field name and value pairs.
// A run that exists already is left alone (a seed sent again after a broken connection).
constexpr std::string_view kSeedLua = TARVIMO_NOW R"lua(
if redis.call('EXISTS', KEYS[1]) == 1 then return 0 end
redis.call('HSET', KEYS[1], 'name', ARGV[1], 'task', ARGV[2], 'lease', ARGV[3], 'created', now)
for i = 4, #ARGV, 2 do redis.call('HSET', KEYS[1], ARGV[i], ARGV[i + 1]) end
redis.call('SET', KEYS[2], 0)
return 1
)lua";

// KEYS: run hash, queue, seen, pending. ARGV: items. -1: no such run.
constexpr std::string_view kAddLua = R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return -1 end
local n = 0
for i = 1, #ARGV do
  if redis.call('SADD', KEYS[3], string.sub(ARGV[i], 3)) == 1 then
    redis.call('RPUSH', KEYS[2], ARGV[i])
    n = n + 1
  end
end
redis.call('INCRBY', KEYS[4], n)
return n
)lua";

// KEYS: run hash, queue, leases, holders, done. ARGV: worker. -1: no such run; nil: nothing
// waits. An item finished meanwhile by a worker whose lease had expired is passed over.
constexpr std::string_view kLeaseLua = TARVIMO_NOW R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return -1 end
local expired = redis.call('ZRANGEBYSCORE', KEYS[3], '-inf', now)
for i = #expired, 1, -1 do
  redis.call('ZREM', KEYS[3], expired[i])
  redis.call('HDEL', KEYS[4], expired[i])
  redis.call('LPUSH', KEYS[2], expired[i])
end
local item = redis.call('LPOP', KEYS[2])
while item and redis.call('SISMEMBER', KEYS[5], item) == 1 do item = redis.call('LPOP', KEYS[2]) end
if not item then return false end
redis.call('ZADD', KEYS[3], now + tonumber(redis.call('HGET', KEYS[1], 'lease')), item)
redis.call('HSET', KEYS[4], item, ARGV[1])
return item
)lua";

// KEYS: run hash, leases, holders, done, pending, rows, failed, queue, seen.
// ARGV: item, url, kind, mode (rows, failed or listing), rows or reason, worker, links...
// -1: no such run; 0: done already, nothing written; 1: finished now.
constexpr std::string_view kFinishItemLua = R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return -1 end
if redis.call('SADD', KEYS[4], ARGV[1]) == 0 then return 0 end
if ARGV[4] == 'listing' then
  local n = 0
  for i = 7, #ARGV do
    if redis.call('SADD', KEYS[9], ARGV[i]) == 1 then
      redis.call('RPUSH', KEYS[8], 'D\t' .. ARGV[i])
      n = n + 1
    end
  end
  redis.call('INCRBY', KEYS[5], n)
end
redis.call('ZREM', KEYS[2], ARGV[1])
redis.call('HDEL', KEYS[3], ARGV[1])
redis.call('DECR', KEYS[5])
if ARGV[4] == 'rows' then
  redis.call('XADD', KEYS[6], '*', 'url', ARGV[2], 'kind', ARGV[3], 'rows', ARGV[5], 'worker', ARGV[6])
elseif ARGV[4] == 'failed' then
  redis.call('INCR', KEYS[7])
  redis.call('XADD', KEYS[6], '*', 'url', ARGV[2], 'kind', ARGV[3], 'failed', ARGV[5], 'worker', ARGV[6])
else
  redis.call('XADD', KEYS[6], '*', 'url', ARGV[2], 'kind', ARGV[3], 'worker', ARGV[6])
end
return 1
)lua";

// KEYS: run hash, leases. ARGV: item. -1: no such run; 0: not held, or expired.
constexpr std::string_view kRenewLua = TARVIMO_NOW R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return -1 end
local expiry = redis.call('ZSCORE', KEYS[2], ARGV[1])
if not expiry or tonumber(expiry) <= now then return 0 end
redis.call('ZADD', KEYS[2], now + tonumber(redis.call('HGET', KEYS[1], 'lease')), ARGV[1])
return 1
)lua";

// KEYS: run hash, queue, leases, done, pending, seen, failed. One snapshot of the counts.
constexpr std::string_view kProgressLua = R"lua(
if redis.call('EXISTS', KEYS[1]) == 0 then return -1 end
return {redis.call('LLEN', KEYS[2]), redis.call('ZCARD', KEYS[3]), redis.call('SCARD', KEYS[4]),
        tonumber(redis.call('GET', KEYS[5]) or '0'), redis.call('SCARD', KEYS[6]),
        tonumber(redis.call('GET', KEYS[7]) or '0')}
)lua";

// KEYS: the runs set, then every key of the run. ARGV: run id.
constexpr std::string_view kFinishRunLua = R"lua(
redis.call('SREM', KEYS[1], ARGV[1])
for i = 2, #KEYS do redis.call('DEL', KEYS[i]) end
return 1
)lua";

#undef TARVIMO_NOW

} // namespace

// A script and its digest, made once at start-up.
struct LuaScript {
    // Points at one of the string literals above, which have static storage, so the view never
    // dangles.
    std::string_view body;
    std::string sha;
    explicit LuaScript(std::string_view b) : body(b), sha(sha1Hex(b)) {}
};

namespace {

// Each digest is worked out once, during static initialisation, before any call can use it.
const LuaScript kSeed(kSeedLua), kAdd(kAddLua), kLease(kLeaseLua), kFinishItem(kFinishItemLua), kRenew(kRenewLua),
    kProgress(kProgressLua), kFinishRun(kFinishRunLua);

// The parts of a run's keys, in the order the scripts name them.
const std::vector<std::string> kRunParts{"queue", "seen", "leases", "holders", "done", "pending", "rows", "failed"};

// These names are written by the seed script itself and read back into RunInfo's own members, so
// seed refuses them as extra fields.
const std::vector<std::string> kReservedFields{"name", "task", "lease", "created"};

std::string itemText(ItemKind kind, std::string_view url)
{
    std::string s(1, static_cast<char>(kind));
    s += '\t';
    s += url;
    return s;
}

// Only "L" or "D" followed by a tab is accepted; anything else gives nullopt, which lease reports
// as an unexpected reply.
std::optional<Item> parseItem(const std::string& runId, std::string_view text)
{
    if (text.size() < 2 || text[1] != '\t' || (text[0] != 'L' && text[0] != 'D'))
        return std::nullopt;
    return Item{runId, static_cast<ItemKind>(text[0]), std::string(text.substr(2))};
}

std::string noRun(const std::string& runId)
{
    return "Redis 中没有这次运行 (no run \"" + runId + "\" in Redis: it was finished or never seeded)";
}

std::string unexpected(std::string_view what)
{
    return "Redis 的回答不合预期 (an unexpected reply from Redis to " + std::string(what) + ")";
}

// A netstring is the decimal length, a colon, the bytes and a comma: "ab" becomes "2:ab," and ""
// becomes "0:,".
void appendNetstring(std::string& out, std::string_view bytes)
{
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
    out += ',';
}

// One netstring from the front of 'in', which is moved past it.
std::optional<std::string_view> takeNetstring(std::string_view& in)
{
    // At most 19 digits keeps the length below 10^19, which fits in a uint64_t, so the parse
    // cannot overflow. An empty length (colon at 0) is rejected.
    const std::size_t colon = in.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 19)
        return std::nullopt;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < colon; ++i) {
        if (in[i] < '0' || in[i] > '9')
            return std::nullopt;
        length = length * 10 + static_cast<std::uint64_t>(in[i] - '0');
    }
    // The body must fit after the colon, and one more byte, a comma, must follow it. For "3:abc,"
    // colon is 1, 6-1-1 = 4 ≥ 3, 4-3 = 1 byte is left and in[5] is ','; remove_prefix then drops
    // 1+2+3 = 6 bytes.
    if (length > in.size() - colon - 1 || in.size() - colon - 1 - length < 1 || in[colon + 1 + length] != ',')
        return std::nullopt;
    const std::string_view body = in.substr(colon + 1, length);
    in.remove_prefix(colon + 2 + length);
    return body;
}

} // namespace

// Each row is one netstring whose body is its fields' netstrings: the row {"ab", ""} becomes
// "8:2:ab,0:,,". No rows gives an empty string, and a row with no fields gives "0:,".
std::string encodeRows(const Rows& rows)
{
    std::string out;
    for (const Row& row : rows) {
        std::string fields;
        for (const std::string& f : row)
            appendNetstring(fields, f);
        appendNetstring(out, fields);
    }
    return out;
}

// Empty bytes decode to no rows. Any malformed row or field fails the whole decode, so a damaged
// value is never returned in part.
Expected<Rows> decodeRows(std::string_view bytes)
{
    Rows rows;
    while (!bytes.empty()) {
        auto row = takeNetstring(bytes);
        if (!row)
            return tarvimo::fail("行数据已损坏 (the rows' bytes are damaged: a row is not a netstring)");
        Row fields;
        while (!row->empty()) {
            auto field = takeNetstring(*row);
            if (!field)
                return tarvimo::fail("行数据已损坏 (the rows' bytes are damaged: a field is not a netstring)");
            fields.emplace_back(*field);
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

RedisFrontier::RedisFrontier(RedisAddress address, std::string prefix, ConnectionOptions options)
    : address_(std::move(address)), prefix_(std::move(prefix)), options_(options)
{
}

RedisFrontier::~RedisFrontier() = default;

// With prefix "p", run "abc" and part "queue" this gives "p:run:abc:queue"; an empty part names
// the run hash "p:run:abc".
std::string RedisFrontier::runKey(const std::string& runId, const std::string& part) const
{
    std::string key = prefix_ + ":run:" + runId;
    if (!part.empty())
        key += ":" + part;
    return key;
}

// The pool lock is held only while popping, so a new connection is built without blocking other
// threads.
std::unique_ptr<RedisConnection> RedisFrontier::take()
{
    {
        std::lock_guard lock(poolMutex_);
        if (!idle_.empty()) {
            auto c = std::move(idle_.back());
            idle_.pop_back();
            return c;
        }
    }
    // reached_ is set after any command that leaves its connection open, so later connections also
    // retry their first connect through a server restart.
    ConnectionOptions o = options_;
    // Once the server has answered, a new connection rides out a restart like the others.
    o.retryFirstConnect = o.retryFirstConnect || reached_.load();
    return std::make_unique<RedisConnection>(address_, o);
}

// The pool keeps at most kIdleConnections; any extra connection is destroyed here when the
// unique_ptr goes out of scope.
void RedisFrontier::give(std::unique_ptr<RedisConnection> c)
{
    std::lock_guard lock(poolMutex_);
    if (idle_.size() < kIdleConnections)
        idle_.push_back(std::move(c));
}

// Takes a connection for just one command and returns it to the pool even when the command failed.
Expected<Reply> RedisFrontier::call(const std::vector<std::string>& argv, std::chrono::milliseconds blocksFor)
{
    auto c = take();
    const std::uint64_t before = c->commandsSent();
    auto reply = c->command(argv, blocksFor);
    // commandsSent counts resends after broken connections, so roundTrips_ grows by every write,
    // not by one per call.
    roundTrips_ += c->commandsSent() - before;
    if (c->connected())
        reached_ = true;
    give(std::move(c));
    return reply;
}

// EVALSHA sha numkeys keys... args...; the key count sits at argv[2], so the later swap to EVAL
// keeps the layout.
Expected<Reply> RedisFrontier::eval(const LuaScript& s, const std::vector<std::string>& keys,
                                    const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"EVALSHA", s.sha, std::to_string(keys.size())};
    argv.insert(argv.end(), keys.begin(), keys.end());
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = call(argv);
    // Only a server error reply beginning with NOSCRIPT triggers the resend; any other failure,
    // including a dropped connection, is returned as it is.
    if (!r && r.reason().starts_with(std::string(kRedisErrorLead) + "NOSCRIPT")) {
        // The server has not seen the script since it started: sent whole, it is cached.
        argv[0] = "EVAL";
        argv[1] = std::string(s.body);
        r = call(argv);
    }
    return r;
}

Expected<std::string> RedisFrontier::seed(const RunSeed& seed)
{
    // Checked before anything is written, so a refused seed leaves nothing behind in Redis.
    for (const auto& [name, value] : seed.fields)
        for (const auto& reserved : kReservedFields)
            if (name == reserved)
                return tarvimo::fail("运行的字段名已被占用 (the run field \"" + name + "\" is reserved)");
    std::random_device random;
    std::string id;
    // Four random 32-bit values, each printed as 8 hex digits, give a 32-character run id.
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(random()));
        id += part;
    }
    // A lease of zero or less is replaced by kDefaultLeaseMs; the value is stored in the run hash
    // and read by the lease and renew scripts.
    std::vector<std::string> args{seed.name, seed.taskBytes,
                                  std::to_string(seed.leaseMs > 0 ? seed.leaseMs : kDefaultLeaseMs)};
    for (const auto& [name, value] : seed.fields) {
        args.push_back(name);
        args.push_back(value);
    }
    // The seed script sets pending to 0; the add calls below raise it by each item that is newly
    // queued.
    auto r = eval(kSeed, {runKey(id), runKey(id, "pending")}, args);
    if (!r)
        return r.failure();
    // The items go in parts before the run is announced: a worker never sees a run whose
    // pending count could still reach 0 before all its items are in.
    std::vector<std::string> items;
    const std::vector<std::string> keys{runKey(id), runKey(id, "queue"), runKey(id, "seen"), runKey(id, "pending")};
    // Items go in batches of kSeedChunk, with one final partial batch. With no items at all, no
    // add runs and the run is announced with pending still 0.
    for (std::size_t i = 0; i < seed.items.size(); ++i) {
        items.push_back(itemText(seed.items[i].first, seed.items[i].second));
        if (items.size() == kSeedChunk || i + 1 == seed.items.size()) {
            auto added = eval(kAdd, keys, items);
            if (!added)
                return added.failure();
            items.clear();
        }
    }
    // Announcing last means activeRuns only lists runs whose items are all queued.
    auto announced = call({"SADD", prefix_ + ":runs", id});
    if (!announced)
        return announced.failure();
    return id;
}

Expected<std::vector<std::string>> RedisFrontier::activeRuns()
{
    auto r = call({"SMEMBERS", prefix_ + ":runs"});
    if (!r)
        return r.failure();
    std::vector<std::string> ids;
    for (const Reply& e : r->items)
        ids.push_back(e.text);
    return ids;
}

Expected<RunInfo> RedisFrontier::runInfo(const std::string& runId)
{
    auto r = call({"HGETALL", runKey(runId)});
    if (!r)
        return r.failure();
    // HGETALL on a missing key returns an empty array, and a seeded run always has at least the
    // reserved fields.
    if (r->items.empty())
        return tarvimo::fail(noRun(runId));
    RunInfo info;
    // Walks name/value pairs; an unpaired last item is skipped. atoll turns a non-numeric lease or
    // created value into 0.
    for (std::size_t i = 0; i + 1 < r->items.size(); i += 2) {
        const std::string& name = r->items[i].text;
        const std::string& value = r->items[i + 1].text;
        if (name == "name")
            info.name = value;
        else if (name == "task")
            info.taskBytes = value;
        else if (name == "lease")
            info.leaseMs = std::atoll(value.c_str());
        else if (name == "created")
            info.created = std::atoll(value.c_str());
        else
            info.fields[name] = value;
    }
    return info;
}

Expected<std::optional<Item>> RedisFrontier::lease(const std::string& runId, const std::string& worker)
{
    // The script first re-queues every item whose lease expired by the server clock at the front
    // of the queue, then pops items until one that is not done.
    auto r = eval(kLease,
                  {runKey(runId), runKey(runId, "queue"), runKey(runId, "leases"), runKey(runId, "holders"),
                   runKey(runId, "done")},
                  {worker});
    if (!r)
        return r.failure();
    // The only integer the script returns is -1 for a missing run; a leased item arrives as a
    // string.
    if (r->type == Reply::Type::Integer)
        return tarvimo::fail(noRun(runId));
    // Lua false becomes a nil reply, meaning nothing is waiting now, which is not the same as a
    // missing run.
    if (r->isNil())
        return std::optional<Item>();
    auto item = parseItem(runId, r->text);
    if (!item)
        return tarvimo::fail(unexpected("LEASE") + ": " + r->text);
    return item;
}

// Returns how many URLs were new to the run's seen set; duplicates, within the list or from
// earlier, are dropped and counted as 0.
Expected<int> RedisFrontier::add(const std::string& runId, ItemKind kind, const std::vector<std::string>& urls)
{
    std::vector<std::string> items;
    for (const auto& url : urls)
        items.push_back(itemText(kind, url));
    auto r = eval(kAdd, {runKey(runId), runKey(runId, "queue"), runKey(runId, "seen"), runKey(runId, "pending")},
                  items);
    if (!r)
        return r.failure();
    if (r->integer < 0)
        return tarvimo::fail(noRun(runId));
    return static_cast<int>(r->integer);
}

Expected<bool> RedisFrontier::finishItem(const Item& item, const std::string& mode, const std::string& payload,
                                         const std::vector<std::string>& links, const std::string& worker)
{
    const std::string& id = item.runId;
    // The order must match the script's ARGV: item text, url, kind byte, mode, payload, worker,
    // then links from index 7.
    std::vector<std::string> args{
        itemText(item.kind, item.url), item.url, std::string(1, static_cast<char>(item.kind)), mode, payload, worker};
    args.insert(args.end(), links.begin(), links.end());
    auto r = eval(kFinishItem,
                  {runKey(id), runKey(id, "leases"), runKey(id, "holders"), runKey(id, "done"), runKey(id, "pending"),
                   runKey(id, "rows"), runKey(id, "failed"), runKey(id, "queue"), runKey(id, "seen")},
                  args);
    if (!r)
        return r.failure();
    if (r->integer < 0)
        return tarvimo::fail(noRun(id));
    // false means the item was already in done (another worker, or a resend after a broken
    // connection), and nothing was written or counted twice.
    return r->integer == 1;
}

Expected<bool> RedisFrontier::complete(const Item& item, const Rows& rows, const std::string& worker)
{
    // Rows travel as one nested-netstring field of the stream entry; read decodes it again with
    // decodeRows.
    return finishItem(item, "rows", encodeRows(rows), {}, worker);
}

Expected<bool> RedisFrontier::completeListing(const Item& item, const std::vector<std::string>& links,
                                              const std::string& worker)
{
    // Listing mode uses no payload; each link not yet seen is queued as a Detail item and added to
    // pending before the listing's own decrement.
    return finishItem(item, "listing", {}, links, worker);
}

// The reason is stored in the stream entry's failed field, and the run's failed counter goes up by
// one.
Expected<bool> RedisFrontier::fail(const Item& item, const std::string& reason, const std::string& worker)
{
    return finishItem(item, "failed", reason, {}, worker);
}

// Extends from the server's now, not from the old expiry. false means the item holds no live
// lease, so it may already be leased to another worker.
Expected<bool> RedisFrontier::renew(const Item& item)
{
    auto r = eval(kRenew, {runKey(item.runId), runKey(item.runId, "leases")}, {itemText(item.kind, item.url)});
    if (!r)
        return r.failure();
    if (r->integer < 0)
        return tarvimo::fail(noRun(item.runId));
    return r->integer == 1;
}

Expected<Progress> RedisFrontier::progress(const std::string& runId)
{
    auto r = eval(kProgress,
                  {runKey(runId), runKey(runId, "queue"), runKey(runId, "leases"), runKey(runId, "done"),
                   runKey(runId, "pending"), runKey(runId, "seen"), runKey(runId, "failed")},
                  {});
    if (!r)
        return r.failure();
    // A missing run returns -1, an integer, instead of the six-count array.
    if (r->type != Reply::Type::Array)
        return tarvimo::fail(noRun(runId));
    if (r->items.size() != 6)
        return tarvimo::fail(unexpected("PROGRESS"));
    // The counts come in the script's order: queue length, live and expired leases, done, pending,
    // seen URLs, failed.
    return Progress{r->items[0].integer, r->items[1].integer, r->items[2].integer,
                    r->items[3].integer, r->items[4].integer, r->items[5].integer};
}

Expected<std::vector<StreamEntry>> RedisFrontier::read(const std::string& runId, const std::string& afterId,
                                                       std::chrono::milliseconds block, std::size_t max)
{
    // Builds XREAD [COUNT max] [BLOCK ms] STREAMS key afterId; max 0 or block 0 leaves that option
    // out, and with no BLOCK the call returns at once.
    std::vector<std::string> argv{"XREAD"};
    if (max > 0)
        argv.insert(argv.end(), {"COUNT", std::to_string(max)});
    if (block.count() > 0) {
        argv.push_back("BLOCK");
        argv.push_back(std::to_string(block.count()));
    }
    argv.insert(argv.end(), {"STREAMS", runKey(runId, "rows"), afterId});
    // Passing block lets the connection lengthen its read time-out, so a long BLOCK is not taken
    // for a broken link.
    auto r = call(argv, block);
    if (!r)
        return r.failure();
    std::vector<StreamEntry> entries;
    // XREAD answers nil when nothing newer than afterId arrived before the block ran out; that is
    // an empty list, not an error.
    if (r->isNil())
        return entries;
    // [[key, [[id, [field, value, ...]], ...]]]
    if (r->items.size() != 1 || r->items[0].items.size() != 2)
        return tarvimo::fail(unexpected("XREAD"));
    for (const Reply& e : r->items[0].items[1].items) {
        if (e.items.size() != 2)
            return tarvimo::fail(unexpected("XREAD"));
        StreamEntry entry;
        entry.id = e.items[0].text;
        const auto& fields = e.items[1].items;
        for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
            const std::string& name = fields[i].text;
            const std::string& value = fields[i + 1].text;
            if (name == "url") {
                entry.url = value;
            } else if (name == "kind") {
                // Any kind other than "L" is read as Detail.
                entry.kind = value == "L" ? ItemKind::Listing : ItemKind::Detail;
            } else if (name == "worker") {
                entry.worker = value;
            } else if (name == "failed") {
                entry.failed = value;
            } else if (name == "rows") {
                // A rows field that does not decode fails the whole read, with the entry id added
                // to the reason.
                auto rows = decodeRows(value);
                if (!rows)
                    return tarvimo::fail(rows.reason() + ": " + entry.id);
                entry.rows = std::move(*rows);
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

Expected<void> RedisFrontier::finish(const std::string& runId)
{
    // The runs set comes first, as the script expects, then the run hash and all eight parts; the
    // script removes the id and deletes each key.
    std::vector<std::string> keys{prefix_ + ":runs", runKey(runId)};
    for (const auto& part : kRunParts)
        keys.push_back(runKey(runId, part));
    auto r = eval(kFinishRun, keys, {runId});
    if (!r)
        return r.failure();
    return {};
}

} // namespace tarvimo::frontier
