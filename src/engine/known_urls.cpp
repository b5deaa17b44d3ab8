#include "engine/known_urls.h"

#include "base/files.h"
#include "base/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace tarvimo::engine {

namespace {

bool rememberable(std::string_view url)
{
    return !url.empty() && url.size() <= KnownUrls::kMaxUrlBytes && url.find_first_of("\r\n") == std::string_view::npos;
}

} // namespace

std::string KnownUrls::pathFor(const std::string& home, const std::string& taskFile)
{
    std::string name = files::baseName(taskFile);
    // A task's companion files share its base name: only the task itself drops its extension.
    if (text::endsWithNoCase(name, ".tak"))
        name.resize(name.size() - 4);
    return files::joinPath(files::joinPath(home, "Known"), name + ".txt");
}

KnownUrls::KnownUrls(std::string path) : path_(std::move(path))
{
    std::string bytes;
    if (!files::tryReadAll(path_, bytes))
        return;
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    for (std::size_t nl; (nl = bytes.find('\n', from)) != std::string::npos; from = nl + 1) {
        std::string_view line = text::trimView(std::string_view(bytes).substr(from, nl - from));
        if (line.empty())
            untidy_ = true;
        else
            lines.push_back(line);
    }
    untidy_ = untidy_ || from < bytes.size(); // a torn last line
    linesInFile_ = lines.size();
    // The newest kMaxUrls distinct addresses, a repeated one counting where it was last
    // written: walk from the end, then put them back in file order.
    UrlList newestFirst;
    for (auto it = lines.rbegin(); it != lines.rend() && newestFirst.size() < kMaxUrls; ++it)
        newestFirst.add(std::string(*it));
    untidy_ = untidy_ || newestFirst.size() < lines.size();
    before_.reserve(newestFirst.size());
    for (auto it = newestFirst.items().rbegin(); it != newestFirst.items().rend(); ++it)
        before_.append(*it);
}

bool KnownUrls::remember(const std::string& url, std::string& why)
{
    if (!rememberable(url) || !now_.add(url))
        return true;
    if (!before_.contains(url))
        ++newInNow_;
    if (!appendLine(url, why))
        return false;
    // A long run of a large directory compacts as it goes, so the file stays bounded
    // even when the run never ends normally.
    if (linesInFile_ > 2 * kMaxUrls)
        return compact(why);
    return true;
}

KnownUrls::~KnownUrls() { closeFile(); }

void KnownUrls::closeFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool KnownUrls::appendLine(const std::string& url, std::string& why)
{
    const std::string line = url + "\n";
    // Opened once and kept: an address comes with every page that delivers rows.
    if (fd_ < 0) {
        if (!files::makeDirs(files::dirName(path_))) {
            why = "cannot create the folder " + files::dirName(path_);
            return false;
        }
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            why = path_ + ": " + std::strerror(errno);
            return false;
        }
    }
    // One write for the whole line: with O_APPEND it lands whole at the end, or a crash
    // leaves a torn line that the next reading drops.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            why = path_ + ": " + std::strerror(n < 0 ? errno : EIO);
            closeFile();
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    ++linesInFile_;
    return true;
}

bool KnownUrls::compact(std::string& why)
{
    const std::size_t distinct = before_.size() + newInNow_;
    if (!untidy_ && linesInFile_ == distinct && distinct <= kMaxUrls)
        return true;
    // Earlier addresses not confirmed again first, then this run's in delivery order, so
    // the bound drops the addresses confirmed longest ago.
    std::vector<const std::string*> order;
    order.reserve(distinct);
    for (const auto& u : before_.items())
        if (!now_.contains(u))
            order.push_back(&u);
    for (const auto& u : now_.items())
        order.push_back(&u);
    const std::size_t skip = order.size() > kMaxUrls ? order.size() - kMaxUrls : 0;
    std::string bytes;
    for (std::size_t i = skip; i < order.size(); ++i) {
        bytes += *order[i];
        bytes += '\n';
    }
    try {
        files::writeAtomic(path_, bytes);
        closeFile(); // it names the file that was replaced
    } catch (const files::FileError& e) {
        why = e.what();
        return false;
    }
    linesInFile_ = order.size() - skip;
    if (skip > 0 && now_.size() > kMaxUrls) {
        // This run's memory stays bounded as well. before_ is not touched: other threads
        // read it without a lock.
        UrlList kept;
        for (std::size_t i = now_.size() - kMaxUrls; i < now_.size(); ++i)
            kept.append(now_[i]);
        now_ = std::move(kept);
        newInNow_ = static_cast<std::size_t>(std::count_if(now_.items().begin(), now_.items().end(),
                                                           [&](const std::string& u) { return !before_.contains(u); }));
    }
    // before_ may still hold addresses the bound cut from the file: the next compaction
    // writes the file again.
    untidy_ = skip > 0;
    return true;
}

} // namespace tarvimo::engine
