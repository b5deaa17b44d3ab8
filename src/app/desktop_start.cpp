/*
 * Prepares what the desktop program needs before its window opens: a per-home exclusive lock that
 * records its holder's process id, a proxy read from environment variables and copied into the
 * settings, the lookup of the start page and manual, and the folding of tool bar codes into a
 * button state. The lock lasts as long as its SingleInstance object, because the kept descriptor
 * is what holds the flock. The other functions keep no state, and systemProxy takes its variable
 * reader as a parameter so a caller can pass any lookup.
 */
#include "app/desktop_start.h"

#include "store/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarvimo::app {

namespace fs = std::filesystem;

SingleInstance::SingleInstance(const std::string& home)
{
    std::error_code ec;
    fs::create_directories(home, ec);
    // If the folder could not be made or resolved, ec is set and the home stays as given, so the
    // lock is still tried at that path.
    const fs::path canonical = fs::canonical(home, ec);
    home_ = ec ? home : canonical.string();
    file_ = (fs::path(home_) / kFileName).string();
    // O_CREAT lets the first program make the file. O_CLOEXEC keeps started child programs from
    // inheriting the descriptor and with it the lock.
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting. Any other errno
    // is an error, and anotherRunning stays false.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        anotherRunning_ = errno == EWOULDBLOCK;
        if (!anotherRunning_)
            error_ = std::strerror(errno);
        // At most 23 bytes are read, so the zeroed buffer stays terminated. strtol stops at the
        // newline: "4711\n" gives 4711.
        char pid[24] = {};
        if (::pread(fd, pid, sizeof pid - 1, 0) > 0)
            holder_ = std::strtol(pid, nullptr, 10);
        ::close(fd);
        return;
    }
    // Without the note the lock still holds; a refused program then names no process.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // The file is truncated first so that a shorter id leaves none of the last holder's digits
    // after it.
    [[maybe_unused]] const bool noted = ::ftruncate(fd, 0) == 0 &&
                                        ::pwrite(fd, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
    fd_ = fd;
}

SingleInstance::~SingleInstance()
{
    // A refused or failed instance has no descriptor and nothing to clear.
    if (fd_ < 0)
        return;
    // No stale process id for the next holder's refusals to show.
    [[maybe_unused]] const int cleared = ::ftruncate(fd_, 0);
    ::close(fd_);
}

SystemProxy systemProxy(const std::function<const char*(const char*)>& getenv)
{
    SystemProxy out;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY"}) {
        const char* value = getenv(name);
        if (!value || !*value)
            continue;
        std::string_view v = value;
        if (const auto scheme = v.find("://"); scheme != std::string_view::npos)
            v.remove_prefix(scheme + 3);
        if (const auto at = v.rfind('@'); at != std::string_view::npos)
            v.remove_prefix(at + 1);
        if (const auto slash = v.find('/'); slash != std::string_view::npos)
            v = v.substr(0, slash);
        // A value that reduces to nothing is skipped, and the next name is tried.
        if (v.empty())
            continue;
        // The host is the text before the first ":", the port the text after it.
        const auto colon = v.find(':');
        out.enabled = true;
        out.server = std::string(v.substr(0, colon));
        // A value without ':' leaves the port empty.
        out.port = colon == std::string_view::npos ? std::string() : std::string(v.substr(colon + 1));
        break;
    }
    return out;
}

Expected<void> copySystemProxy(const std::string& settingsPath, const SystemProxy& proxy)
{
    // No proxy variable says nothing about the user's choice: the one set in the options
    // dialog stays.
    if (!proxy.enabled)
        return {};
    try {
        store::settings::writeSystemProxy(settingsPath, proxy.enabled, proxy.server, proxy.port);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return {};
}

namespace {

std::string existing(const fs::path& p)
{
    // Normalised first: "bin/../share" must not need a "bin" folder.
    const fs::path normal = p.lexically_normal();
    std::error_code ec;
    // A directory, a missing file or an error (reported through ec, not thrown) gives the empty
    // string.
    return fs::is_regular_file(normal, ec) ? normal.string() : std::string();
}

} // namespace

std::string startPagePath(const std::string& home, const std::string& programDir)
{
    if (auto own = existing(fs::path(home) / "files" / "tarvimo.htm"); !own.empty())
        return own;
    return existing(fs::path(programDir) / ".." / "share" / "tarvimo" / "files" / "tarvimo.htm");
}

std::string manualPath(const std::string& programDir)
{
    return existing(fs::path(programDir) / ".." / "share" / "doc" / "tarvimo" / "manual" / "index.html");
}

ToolbarState applyToolbarCode(ToolbarState s, std::string_view code)
{
    // Example: "21" sets run and stop, then turns on pause and turns off run, which leaves pause
    // and stop. Codes 3 to 5 only switch buttons on, and unknown characters change nothing.
    for (char c : code) {
        switch (c) {
        case '0':
            s = ToolbarState{};
            break;
        case '1':
            s.pause = s.stop = true;
            s.run = false;
            break;
        case '2':
            s.run = s.stop = true;
            s.pause = false;
            break;
        case '3':
            s.run = true;
            break;
        case '4':
            s.remove = s.properties = true;
            break;
        case '5':
            s.exports = true;
            break;
        default:
            break;
        }
    }
    return s;
}

} // namespace tarvimo::app
