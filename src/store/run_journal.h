// The journal of one run: a SQLite file in the home's "Journal" folder that lets a run
// stopped, killed or lost with its machine go on where it was. It holds, for each task file
// of the run (a "part": the task and its companions, or the tasks of a keyword search),
// every address with its state, and, for the whole run, every delivered row in the order
// the grid took it, what each row sink had written, and the rows a web endpoint has not
// accepted yet.
//
// A page's completion is one write: its delivered rows, its address marked done and the
// sinks' positions go into the same transaction, so after a crash a page is either fully
// delivered or fetched again. Writes join one open transaction that commit() ends; the
// run commits after each page and on its timer.
//
// Threads: every member may be called from any thread; one mutex guards the connection.
// The run writes from its main thread only, so a transaction never holds half a page; the
// endpoint's poster reads and removes outbox rows from its own thread, and sees only rows
// already committed.
#pragma once

#include "base/expected.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvimo::store {

class RunJournal {
public:
    enum class Kind { Work = 0, Listing = 1 };
    enum class State { Waiting = 0, Leased = 1, Done = 2, Failed = 3 };
    struct Address {
        std::string url;
        Kind kind = Kind::Work;
        State state = State::Waiting;
        std::string reason; // why it failed (UTF-8)
    };

    // Where the journal of a run of 'taskFile' lives under 'home'.
    static std::string pathFor(const std::string& home, const std::string& taskFile);
    // Whether a run of 'taskFile' left a journal that can be continued.
    static bool unfinished(const std::string& home, const std::string& taskFile);

    // Opens (creating it when missing) the journal at 'path' for a run of this process. 'fresh':
    // a new run, so what an earlier one left is cleared, except the rows an endpoint has not
    // accepted yet. A journal another run is using (a lock beside it) is a Failure: two runs
    // of one task in one home would clear each other's.
    static Expected<std::unique_ptr<RunJournal>> open(const std::string& path, bool fresh);
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    const std::string& path() const { return path_; }
    // Ends the open transaction; a failure is also said by lastError() afterwards.
    Expected<void> commit();
    // The reason of the last write that failed since the journal opened (empty: none). A
    // journal that cannot write does not stop the run; the run says so once.
    std::string lastError() const;
    // The run ended by itself: it has nothing to continue. The file is removed unless an
    // endpoint still has rows to take (then it stays, marked finished, for the next run).
    void finish();

    // The run is over in this process: another may take the journal up now, though this
    // one stays open for the endpoint's last rows.
    void unlock();

    // Run values ("serial:<part>", "elapsed", "redis:<part>" ...).
    void setValue(const std::string& key, const std::string& value);
    std::string value(const std::string& key) const;

    // The part of a task file (made when missing) and whether a run already recorded its
    // addresses.
    int part(const std::string& taskFile);
    bool hasAddresses(int part) const;
    // Addresses join in order; one already there keeps its state.
    void addAddresses(int part, Kind kind, const std::vector<std::string>& urls);
    std::vector<Address> addresses(int part) const;
    // The address's state (added when missing).
    void setState(int part, Kind kind, const std::string& url, State state, const std::string& reason = {});

    // A page delivered: its rows as the grid took them (serial first), its address done,
    // the sinks' positions ("" keeps a sink's), in one write.
    void pageDone(int part, const std::string& url, const std::vector<std::vector<std::string>>& rows,
                  const std::vector<std::pair<std::string, std::string>>& sinkPositions = {});
    // Rows delivered that did not come from one address of this journal (a shared run's
    // stream); 'key'/'value' is stored in the same write (the stream position).
    void rowsDelivered(int part, const std::vector<std::vector<std::string>>& rows, const std::string& key,
                       const std::string& value,
                       const std::vector<std::pair<std::string, std::string>>& sinkPositions = {});
    // Every delivered row, in delivery order.
    std::vector<std::vector<std::string>> rows() const;
    // A sink's position as last recorded ("" when none), and a new one.
    std::string sinkPosition(const std::string& sink) const;
    void setSinkPosition(const std::string& sink, const std::string& position);

    // Rows a web endpoint has not accepted (JSON text each). keep() joins the open
    // transaction; oldest() answers only committed rows, so what a crash undoes is never sent.
    void keep(const std::string& sink, const std::string& json);
    std::vector<std::pair<std::int64_t, std::string>> oldest(const std::string& sink, std::size_t n);
    void accepted(const std::vector<std::int64_t>& ids);
    std::size_t waiting(const std::string& sink);

private:
    explicit RunJournal(std::string path);
    Expected<void> openFile(bool fresh);
    // The lock beside the file, held while the journal is open; false when another run has it.
    bool lockFile();
    // Runs a statement in the open transaction (begun when none is); false on failure,
    // remembered in error_.
    bool beginLocked();
    bool stepLocked(sqlite3_stmt* s);
    sqlite3_stmt* prepareLocked(const char* sql) const;
    void failLocked(const std::string& what) const;
    void insertRowsLocked(int part, const std::vector<std::vector<std::string>>& rows);
    void sinkPositionsLocked(const std::vector<std::pair<std::string, std::string>>& positions);
    void setValueLocked(const std::string& key, const std::string& value);
    void setStateLocked(int part, Kind kind, const std::string& url, State state, const std::string& reason);

    const std::string path_;
    int lock_ = -1;
    mutable std::mutex mutex_;
    sqlite3* db_ = nullptr;
    bool inTransaction_ = false;
    std::int64_t committedOutbox_ = 0; // the highest outbox id known committed
    std::int64_t pendingOutbox_ = 0;   // the highest outbox id written in the open transaction
    mutable std::string error_;
    mutable std::map<const char*, sqlite3_stmt*> statements_; // prepared once, by their text
};

// A row's fields as one byte string and back (any bytes in a field); decoding a damaged
// text gives what could be read.
std::string encodeFields(const std::vector<std::string>& fields);
std::vector<std::string> decodeFields(std::string_view bytes);

} // namespace tarvimo::store
