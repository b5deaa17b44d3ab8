// The detail addresses of a task whose pages delivered rows, kept between runs, so that an
// incremental run ("增量采集", `getType` 0) fetches only the pages it has not collected yet
// and a daily run of a directory brings only its new companies.
//
// File: <home>/Known/<task>.txt ("<task>.dll.txt" for a companion file, which shares the
// base name of its task), one address per line as the work list holds it (GBK), each line
// ended by "\n". An address is appended with one write as soon as its rows are delivered,
// so a stop or a crash loses at most the line being written; a last line without its "\n"
// is such a torn write and is not read. The file is rewritten whole through
// files::writeAtomic when it is compacted: at the end of the master's part of the run, on
// stop, and whenever it holds many more lines than the bound. It keeps the kMaxUrls
// addresses confirmed most recently, so a directory collected daily for years does not
// grow it for ever; an address whose page delivered rows again moves to the end.
//
// Threads: knownBefore() reads only what the earlier runs left, fixed after loading, and
// may be called from any thread; everything else belongs to the main thread.
#pragma once

#include "engine/url_list.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvimo::engine {

class KnownUrls {
public:
    // At most this many addresses are kept; the ones confirmed longest ago go first.
    static constexpr std::size_t kMaxUrls = 200000;
    // Longer addresses are not remembered (they are no directory's detail pages).
    static constexpr std::size_t kMaxUrlBytes = 2048;

    // Reads the file; a missing or unreadable one is an empty memory.
    explicit KnownUrls(std::string path);
    ~KnownUrls();
    KnownUrls(const KnownUrls&) = delete;
    KnownUrls& operator=(const KnownUrls&) = delete;

    // The memory of a task file under the home.
    static std::string pathFor(const std::string& home, const std::string& taskFile);

    const std::string& path() const { return path_; }
    // Whether an earlier run delivered rows from this address (letter case ignored).
    bool knownBefore(std::string_view url) const { return before_.contains(url); }
    std::size_t sizeBefore() const { return before_.size(); }

    // Remembers an address whose page delivered rows in this run and appends it to the
    // file at once. False, with the reason in 'why' (UTF-8), when it could not be written.
    bool remember(const std::string& url, std::string& why);
    // Rewrites the file in its compact form when it holds repeated lines, a torn line or
    // more than the bound; false with the reason when that failed.
    bool compact(std::string& why);

private:
    bool appendLine(const std::string& url, std::string& why);
    void closeFile();

    std::string path_;
    UrlList before_;              // what earlier runs left, oldest first
    UrlList now_;                 // delivered in this run, in order
    std::size_t newInNow_ = 0;    // entries of now_ that before_ does not hold
    std::size_t linesInFile_ = 0; // complete lines, repeats included
    bool untidy_ = false;         // a torn or blank line, or more than the bound, was read
    int fd_ = -1;                 // the file, open for appending once the first line came
};

} // namespace tarvimo::engine
