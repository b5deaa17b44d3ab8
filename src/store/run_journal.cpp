/*
 * Keeps a SQLite journal for each task file, so a run that stopped can be continued. It records
 * parts keyed by canonical task path, addresses with their state, result rows, sink positions and
 * an outbox of JSON waiting for a sink. Every public method takes mutex_ and uses statements
 * cached by prepareLocked. Writes go through stepLocked, which opens one transaction that stays
 * open until commit(), so a batch of pageDone, rowsDelivered and keep calls lands together. The
 * first failure is kept for lastError. An exclusive flock on a ".lock" file beside the journal
 * keeps two runs from opening the same journal.
 */
#include "store/run_journal.h"

#include "base/files.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace tarvimo::store {

namespace {

// WAL mode with synchronous NORMAL. The UNIQUE(part, kind, url) constraint on address is what the
// INSERT OR IGNORE and ON CONFLICT statements below rely on.
const char* const kSchema = "PRAGMA journal_mode=WAL;"
                            "PRAGMA synchronous=NORMAL;"
                            "CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value BLOB);"
                            "CREATE TABLE IF NOT EXISTS part(id INTEGER PRIMARY KEY, task BLOB UNIQUE);"
                            "CREATE TABLE IF NOT EXISTS address(id INTEGER PRIMARY KEY, part INTEGER, kind INTEGER,"
                            " url BLOB, state INTEGER, reason TEXT, UNIQUE(part, kind, url));"
                            "CREATE TABLE IF NOT EXISTS row(id INTEGER PRIMARY KEY, part INTEGER, cells BLOB);"
                            "CREATE TABLE IF NOT EXISTS sink(name TEXT PRIMARY KEY, position TEXT);"
                            "CREATE TABLE IF NOT EXISTS outbox(id INTEGER PRIMARY KEY, sink TEXT, json BLOB);";

// 64-bit FNV-1a: a name for a task file's journal that stays the same from build to build.
std::uint64_t stableHash(const std::string& text)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// One name for a task file however it was given (relative from the command line,
// absolute from the window), so every front end finds the same journal and part.
std::string canonical(const std::string& taskFile)
{
    std::error_code ec;
    // absolute then weakly_canonical resolves "." and ".." and the links of the part of the path
    // that exists; on any error the name is used as given.
    auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(taskFile, ec), ec);
    return ec ? taskFile : path.string();
}

void bindText(sqlite3_stmt* s, int index, const std::string& value)
{
    // Bound as a blob, so the bytes are stored exactly as given with no text encoding check.
    // SQLITE_TRANSIENT makes SQLite copy them, so temporaries such as the result of encodeFields
    // can be passed.
    sqlite3_bind_blob(s, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

std::string columnText(sqlite3_stmt* s, int index)
{
    const void* p = sqlite3_column_blob(s, index);
    const int n = sqlite3_column_bytes(s, index);
    // A NULL column, such as the reason of an address never given one, reads as an empty string.
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// Resets a prepared statement when the caller is done with it, whatever happened.
struct Statement {
    // The statement is owned by the journal's cache and is not finalized here. It is only reset
    // and its bindings cleared, so the next user of the same SQL starts fresh.
    sqlite3_stmt* s;
    ~Statement()
    {
        if (s) {
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
    }
    operator sqlite3_stmt*() const { return s; }
    explicit operator bool() const { return s != nullptr; }
};

} // namespace

std::string encodeFields(const std::vector<std::string>& fields)
{
    // Each field as its length (decimal) and ':' before its bytes.
    std::string out;
    for (const auto& f : fields) {
        // For example, {"ab", ""} encodes as "2:ab0:".
        out += std::to_string(f.size());
        out += ':';
        out += f;
    }
    return out;
}

std::vector<std::string> decodeFields(std::string_view bytes)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t colon = bytes.find(':', at);
        // Decoding stops at the first malformed field and keeps the fields read so far. A field is
        // malformed when it has no colon, an empty length, a length of more than 12 digits, a
        // non-digit in the length, or a length longer than the bytes left.
        if (colon == std::string_view::npos || colon == at || colon - at > 12)
            break;
        std::size_t n = 0;
        for (std::size_t i = at; i < colon; ++i) {
            if (bytes[i] < '0' || bytes[i] > '9')
                return fields;
            n = n * 10 + static_cast<std::size_t>(bytes[i] - '0');
        }
        // colon is below bytes.size(), so the subtraction cannot wrap. For example, "2:a" is cut
        // off here, since 2 exceeds the 1 byte left, and gives no fields.
        if (n > bytes.size() - colon - 1)
            break;
        fields.emplace_back(bytes.substr(colon + 1, n));
        at = colon + 1 + n;
    }
    return fields;
}

std::string RunJournal::pathFor(const std::string& home, const std::string& taskFile)
{
    char hash[17];
    // 16 hex digits plus the terminating zero.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(stableHash(canonical(taskFile))));
    const std::string stem = std::filesystem::path(taskFile).stem().string();
    // The stem comes from the name as given, but the hash comes from the canonical path, so
    // "shop.ini" and its absolute path both map to Journal/shop-<hash>.journal under home.
    return files::joinPath(files::joinPath(home, "Journal"), stem + "-" + hash + ".journal");
}

bool RunJournal::unfinished(const std::string& home, const std::string& taskFile)
{
    // Opening the journal only to read it. The returned pointer is dropped on return, which closes
    // the database and releases the lock.
    const std::string path = pathFor(home, taskFile);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return false;
    // A journal in use belongs to a run that is going on, not to one that stopped.
    auto journal = open(path, false);
    // Only a journal that recorded some address has a run to continue; a finished one
    // only holds rows for an endpoint.
    if (!journal || (*journal)->value("finished") == "1")
        return false;
    // "started" is written by part() when it first inserts a part row.
    return (*journal)->value("started") == "1";
}

RunJournal::RunJournal(std::string path) : path_(std::move(path)) {}

Expected<std::unique_ptr<RunJournal>> RunJournal::open(const std::string& path, bool fresh)
{
    std::unique_ptr<RunJournal> journal(new RunJournal(path));
    // On failure the half-opened journal is destroyed here, and its destructor closes any database
    // handle and lock descriptor.
    if (auto opened = journal->openFile(fresh); !opened)
        return opened.failure();
    return journal;
}

void RunJournal::unlock()
{
    std::lock_guard lk(mutex_);
    // Closing the descriptor releases the flock. Setting it to -1 keeps the destructor from
    // closing it twice, and the database stays open.
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
}

bool RunJournal::lockFile()
{
    // O_CLOEXEC keeps child processes from inheriting the descriptor and so holding the lock.
    lock_ = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ < 0)
        return true; // a folder that takes no lock file still takes the journal
    // LOCK_NB makes a journal locked by another run fail at once instead of waiting.
    return ::flock(lock_, LOCK_EX | LOCK_NB) == 0;
}

Expected<void> RunJournal::openFile(bool fresh)
{
    try {
        files::makeDirs(files::dirName(path_));
    } catch (const std::exception& e) {
        return fail("无法创建运行记录的文件夹: " + std::string(e.what()));
    }
    if (!lockFile())
        return fail("另一个运行正在使用运行记录 " + path_);
    // NOMUTEX turns off SQLite's own locking of the connection; mutex_ is what keeps two threads
    // from using it at once.
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open can still set db_, and the destructor closes it.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        return fail("无法打开运行记录 " + path_ + ": " + why);
    }
    // Waits up to 5000 ms for another connection's database lock instead of failing at once.
    sqlite3_busy_timeout(db_, 5000);
    char* message = nullptr;
    std::string statements = kSchema;
    if (fresh)
        statements += "DELETE FROM meta; DELETE FROM part; DELETE FROM address; DELETE FROM row; DELETE FROM sink;";
    if (sqlite3_exec(db_, statements.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string why = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return fail("运行记录无法读取 " + path_ + ": " + why);
    }
    // Starts committedOutbox_ at the highest outbox id already on disk, so oldest() can hand out
    // rows kept by an earlier run.
    Statement s{prepareLocked("SELECT COALESCE(MAX(id), 0) FROM outbox")};
    if (s && sqlite3_step(s) == SQLITE_ROW)
        committedOutbox_ = sqlite3_column_int64(s, 0);
    return {};
}

RunJournal::~RunJournal()
{
    std::lock_guard lk(mutex_);
    // An open transaction is committed rather than lost when the journal is destroyed.
    if (db_ && inTransaction_)
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    // Cached statements are finalized first, because SQLite does not close a connection that still
    // has unfinalized statements.
    for (auto& [sql, s] : statements_)
        sqlite3_finalize(s);
    if (db_)
        sqlite3_close(db_);
    if (lock_ >= 0)
        ::close(lock_);
}

sqlite3_stmt* RunJournal::prepareLocked(const char* sql) const
{
    if (!db_)
        return nullptr;
    // Each SQL text is prepared once and then reused from statements_. A failed prepare records
    // the error and returns null, and every caller then does nothing.
    if (auto it = statements_.find(sql); it != statements_.end())
        return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        failLocked(sqlite3_errmsg(db_));
        return nullptr;
    }
    statements_.emplace(sql, s);
    return s;
}

void RunJournal::failLocked(const std::string& what) const
{
    // Only the first failure is kept, so lastError reports the earliest cause and not a later one
    // it led to.
    if (error_.empty())
        error_ = "运行记录无法写入 " + path_ + ": " + what;
}

std::string RunJournal::lastError() const
{
    std::lock_guard lk(mutex_);
    return error_;
}

bool RunJournal::beginLocked()
{
    // Writes share one open transaction until commit(); BEGIN runs only for the first write after
    // a commit.
    if (inTransaction_)
        return true;
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failLocked(sqlite3_errmsg(db_));
        return false;
    }
    inTransaction_ = true;
    return true;
}

bool RunJournal::stepLocked(sqlite3_stmt* s)
{
    // Only writes step through here, so reads never open a transaction.
    if (!s || !beginLocked())
        return false;
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        failLocked(sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

Expected<void> RunJournal::commit()
{
    std::lock_guard lk(mutex_);
    if (!inTransaction_)
        return {};
    // Cleared before COMMIT, so the flag is also down after a failure and the next write starts a
    // new transaction.
    inTransaction_ = false;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const std::string why = sqlite3_errmsg(db_);
        failLocked(why);
        // The rollback drops every write since BEGIN. pendingOutbox_ goes back as well, so outbox
        // rows that were lost never become visible to oldest().
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        pendingOutbox_ = committedOutbox_;
        return fail(error_);
    }
    // For example, committed 10 and a keep() that wrote id 11 give 11. With no keep() since the
    // last commit, pendingOutbox_ is not higher, and max keeps the value.
    committedOutbox_ = std::max(committedOutbox_, pendingOutbox_);
    return {};
}

void RunJournal::finish()
{
    bool remove = false;
    {
        std::lock_guard lk(mutex_);
        setValueLocked("finished", "1");
    }
    // When the commit fails, the journal is left in place and stays open.
    if (!commit())
        return;
    {
        std::lock_guard lk(mutex_);
        {
            // Reset before the statements are finalized below.
            Statement s{prepareLocked("SELECT COUNT(*) FROM outbox")};
            remove = s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int64(s, 0) == 0;
        }
        // Outbox rows still waiting keep the journal so they can be delivered later; "finished"
        // already makes unfinished() false for it.
        if (remove) {
            for (auto& [sql, st] : statements_)
                sqlite3_finalize(st);
            statements_.clear();
            sqlite3_close(db_);
            // With db_ null, prepareLocked returns null, so later calls do nothing and the
            // destructor does not close the database again.
            db_ = nullptr;
        }
    }
    if (remove) {
        std::error_code ec;
        // The WAL, shared-memory and lock files go with the journal; errors are ignored through
        // ec.
        for (const char* suffix : {"", "-wal", "-shm", ".lock"})
            std::filesystem::remove(path_ + suffix, ec);
    }
}

void RunJournal::setValueLocked(const std::string& key, const std::string& value)
{
    // Inserts the key or replaces its value.
    Statement s{prepareLocked("INSERT INTO meta(key, value) VALUES(?1, ?2)"
                              " ON CONFLICT(key) DO UPDATE SET value = excluded.value")};
    if (!s)
        return;
    bindText(s, 1, key);
    bindText(s, 2, value);
    stepLocked(s);
}

void RunJournal::setValue(const std::string& key, const std::string& value)
{
    std::lock_guard lk(mutex_);
    setValueLocked(key, value);
}

std::string RunJournal::value(const std::string& key) const
{
    std::lock_guard lk(mutex_);
    Statement s{prepareLocked("SELECT value FROM meta WHERE key = ?1")};
    if (!s)
        return {};
    bindText(s, 1, key);
    return sqlite3_step(s) == SQLITE_ROW ? columnText(s, 0) : std::string();
}

int RunJournal::part(const std::string& taskFile)
{
    // The canonical name makes a relative and an absolute path to one task file share one part id.
    const std::string name = canonical(taskFile);
    std::lock_guard lk(mutex_);
    {
        Statement s{prepareLocked("SELECT id FROM part WHERE task = ?1")};
        if (!s)
            return 0;
        bindText(s, 1, name);
        // An existing part is returned without marking the journal started again.
        if (sqlite3_step(s) == SQLITE_ROW)
            return sqlite3_column_int(s, 0);
    }
    Statement s{prepareLocked("INSERT INTO part(task) VALUES(?1)")};
    if (!s)
        return 0;
    bindText(s, 1, name);
    if (!stepLocked(s))
        return 0;
    setValueLocked("started", "1");
    // The new row's id is read while the lock is still held, right after the insert. On any
    // failure the method returns 0.
    return static_cast<int>(sqlite3_last_insert_rowid(db_));
}

bool RunJournal::hasAddresses(int part) const
{
    std::lock_guard lk(mutex_);
    Statement s{prepareLocked("SELECT 1 FROM address WHERE part = ?1 LIMIT 1")};
    if (!s)
        return false;
    sqlite3_bind_int(s, 1, part);
    return sqlite3_step(s) == SQLITE_ROW;
}

void RunJournal::addAddresses(int part, Kind kind, const std::vector<std::string>& urls)
{
    std::lock_guard lk(mutex_);
    // With OR IGNORE on the unique key, adding an address again keeps its state and reason; only
    // new addresses get state 0.
    Statement s{prepareLocked("INSERT OR IGNORE INTO address(part, kind, url, state) VALUES(?1, ?2, ?3, 0)")};
    if (!s)
        return;
    for (const auto& url : urls) {
        sqlite3_bind_int(s, 1, part);
        sqlite3_bind_int(s, 2, static_cast<int>(kind));
        bindText(s, 3, url);
        // Stops at the first failure; rows inserted before it stay in the open transaction.
        if (!stepLocked(s))
            return;
        sqlite3_reset(s);
    }
}

std::vector<RunJournal::Address> RunJournal::addresses(int part) const
{
    std::lock_guard lk(mutex_);
    std::vector<Address> out;
    // Ordered by id, which is insertion order; kind and state come back as the integers they were
    // stored as.
    Statement s{prepareLocked("SELECT url, kind, state, reason FROM address WHERE part = ?1 ORDER BY id")};
    if (!s)
        return out;
    sqlite3_bind_int(s, 1, part);
    while (sqlite3_step(s) == SQLITE_ROW) {
        Address a;
        a.url = columnText(s, 0);
        a.kind = static_cast<Kind>(sqlite3_column_int(s, 1));
        a.state = static_cast<State>(sqlite3_column_int(s, 2));
        a.reason = columnText(s, 3);
        out.push_back(std::move(a));
    }
    return out;
}

void RunJournal::setStateLocked(int part, Kind kind, const std::string& url, State state, const std::string& reason)
{
    // Creates the address when it is not yet there, otherwise replaces its state and reason.
    Statement s{prepareLocked("INSERT INTO address(part, kind, url, state, reason) VALUES(?1, ?2, ?3, ?4, ?5)"
                              " ON CONFLICT(part, kind, url) DO UPDATE SET state = excluded.state,"
                              " reason = excluded.reason")};
    if (!s)
        return;
    sqlite3_bind_int(s, 1, part);
    sqlite3_bind_int(s, 2, static_cast<int>(kind));
    bindText(s, 3, url);
    sqlite3_bind_int(s, 4, static_cast<int>(state));
    bindText(s, 5, reason);
    stepLocked(s);
}

void RunJournal::setState(int part, Kind kind, const std::string& url, State state, const std::string& reason)
{
    std::lock_guard lk(mutex_);
    setStateLocked(part, kind, url, state, reason);
}

void RunJournal::insertRowsLocked(int part, const std::vector<std::vector<std::string>>& rows)
{
    Statement s{prepareLocked("INSERT INTO row(part, cells) VALUES(?1, ?2)")};
    if (!s)
        return;
    for (const auto& row : rows) {
        sqlite3_bind_int(s, 1, part);
        bindText(s, 2, encodeFields(row));
        if (!stepLocked(s))
            return;
        sqlite3_reset(s);
    }
}

void RunJournal::sinkPositionsLocked(const std::vector<std::pair<std::string, std::string>>& positions)
{
    for (const auto& [name, position] : positions) {
        // An empty position is skipped so it does not overwrite a stored one.
        if (position.empty())
            continue;
        Statement s{prepareLocked("INSERT INTO sink(name, position) VALUES(?1, ?2)"
                                  " ON CONFLICT(name) DO UPDATE SET position = excluded.position")};
        if (!s)
            return;
        bindText(s, 1, name);
        bindText(s, 2, position);
        stepLocked(s);
    }
}

void RunJournal::pageDone(int part, const std::string& url, const std::vector<std::vector<std::string>>& rows,
                          const std::vector<std::pair<std::string, std::string>>& sinkPositions)
{
    std::lock_guard lk(mutex_);
    // The rows, the page marked Done and the sink positions go into the same open transaction. A
    // commit keeps all three, and a stop before it loses all three together, so the page is
    // fetched again without leaving rows behind.
    insertRowsLocked(part, rows);
    setStateLocked(part, Kind::Work, url, State::Done, {});
    sinkPositionsLocked(sinkPositions);
}

void RunJournal::rowsDelivered(int part, const std::vector<std::vector<std::string>>& rows, const std::string& key,
                               const std::string& value,
                               const std::vector<std::pair<std::string, std::string>>& sinkPositions)
{
    std::lock_guard lk(mutex_);
    // Like pageDone, but a meta key and value record progress instead of an address state.
    insertRowsLocked(part, rows);
    setValueLocked(key, value);
    sinkPositionsLocked(sinkPositions);
}

std::vector<std::vector<std::string>> RunJournal::rows() const
{
    std::lock_guard lk(mutex_);
    std::vector<std::vector<std::string>> out;
    // Rows of every part, in insertion order, each decoded by decodeFields.
    Statement s{prepareLocked("SELECT cells FROM row ORDER BY id")};
    if (!s)
        return out;
    while (sqlite3_step(s) == SQLITE_ROW)
        out.push_back(decodeFields(columnText(s, 0)));
    return out;
}

std::string RunJournal::sinkPosition(const std::string& sink) const
{
    std::lock_guard lk(mutex_);
    Statement s{prepareLocked("SELECT position FROM sink WHERE name = ?1")};
    if (!s)
        return {};
    bindText(s, 1, sink);
    return sqlite3_step(s) == SQLITE_ROW ? columnText(s, 0) : std::string();
}

void RunJournal::setSinkPosition(const std::string& sink, const std::string& position)
{
    std::lock_guard lk(mutex_);
    sinkPositionsLocked({{sink, position}});
}

void RunJournal::keep(const std::string& sink, const std::string& json)
{
    std::lock_guard lk(mutex_);
    // Queued for the sink. Its id becomes pendingOutbox_ and is handed out by oldest() only once
    // commit() has moved committedOutbox_ past it.
    Statement s{prepareLocked("INSERT INTO outbox(sink, json) VALUES(?1, ?2)")};
    if (!s)
        return;
    bindText(s, 1, sink);
    bindText(s, 2, json);
    if (stepLocked(s))
        pendingOutbox_ = sqlite3_last_insert_rowid(db_);
}

std::vector<std::pair<std::int64_t, std::string>> RunJournal::oldest(const std::string& sink, std::size_t n)
{
    std::lock_guard lk(mutex_);
    std::vector<std::pair<std::int64_t, std::string>> out;
    // The id bound stops rows of a transaction not yet committed, which this connection can
    // already see, from being handed out. At most n rows are returned, oldest first.
    Statement s{prepareLocked("SELECT id, json FROM outbox WHERE sink = ?1 AND id <= ?2 ORDER BY id LIMIT ?3")};
    if (!s)
        return out;
    bindText(s, 1, sink);
    sqlite3_bind_int64(s, 2, committedOutbox_);
    sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(n));
    while (sqlite3_step(s) == SQLITE_ROW)
        out.emplace_back(sqlite3_column_int64(s, 0), columnText(s, 1));
    return out;
}

void RunJournal::accepted(const std::vector<std::int64_t>& ids)
{
    std::lock_guard lk(mutex_);
    // Deletions run in the open transaction and last only once it is committed.
    Statement s{prepareLocked("DELETE FROM outbox WHERE id = ?1")};
    if (!s)
        return;
    for (auto id : ids) {
        sqlite3_bind_int64(s, 1, id);
        if (!stepLocked(s))
            return;
        sqlite3_reset(s);
    }
}

std::size_t RunJournal::waiting(const std::string& sink)
{
    std::lock_guard lk(mutex_);
    // Counts every row for the sink, including rows this connection has written but not yet
    // committed.
    Statement s{prepareLocked("SELECT COUNT(*) FROM outbox WHERE sink = ?1")};
    if (!s)
        return 0;
    bindText(s, 1, sink);
    return sqlite3_step(s) == SQLITE_ROW ? static_cast<std::size_t>(sqlite3_column_int64(s, 0)) : 0;
}

} // namespace tarvimo::store
