// What the desktop program does before its window shows: the single-instance lock, the
// copy of the system proxy into the settings, where its own files are, and the tool bar's
// state codes. Headless, so the rules are tested without a display.
#pragma once

#include "base/expected.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvimo::app {

// One program per home, the desktop or the daemon: an exclusive lock (flock) on
// "tarvimo.lock" in the home itself, so every way of naming one folder (a trailing slash,
// "./", a symlink, another runtime folder) finds the same lock. The kernel drops it when the
// process ends, however it ends, so a crash never leaves a stale lock behind. The holder
// writes its process id into the file for the one refused.
class SingleInstance {
public:
    static constexpr const char* kFileName = "tarvimo.lock";

    // Makes the home when it does not exist yet.
    explicit SingleInstance(const std::string& home);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process holds the lock. Otherwise anotherRunning() when another
    // process does, or error() says why the lock file could not be had (the program may
    // then run unguarded).
    bool acquired() const { return fd_ >= 0; }
    bool anotherRunning() const { return anotherRunning_; }
    // The home's canonical path and the lock file in it.
    const std::string& home() const { return home_; }
    const std::string& lockFile() const { return file_; }
    // The holder's process id as its lock file says; 0 when unknown.
    long holder() const { return holder_; }
    const std::string& error() const { return error_; }

private:
    std::string home_, file_, error_;
    int fd_ = -1;
    long holder_ = 0;
    bool anotherRunning_ = false;
};

// The system's proxy as the desktop states it: the first of http_proxy, HTTP_PROXY,
// https_proxy, HTTPS_PROXY that is set. 'getenv' reads a variable (null when unset).
struct SystemProxy {
    bool enabled = false;
    std::string server, port;
};
SystemProxy systemProxy(const std::function<const char*(const char*)>& getenv);

// Writes the system proxy, when one is set, into section proxy of the settings: UseProxy,
// servername and port. Without one the settings stay as they are. A failed write is
// returned for the caller to log; the user can still set a proxy in the options.
Expected<void> copySystemProxy(const std::string& settingsPath, const SystemProxy& proxy);

// The program's own files: the start page "files/tarvimo.htm" and the manual. The home's
// "files" folder wins, so a user can put their own start page there; otherwise the
// installed copy beside the program ('programDir'/../share/...). Empty when none exists.
std::string startPagePath(const std::string& home, const std::string& programDir);
std::string manualPath(const std::string& programDir);

// The tool bar's enabled buttons, changed by state codes: a string of digits applied
// left to right. "0" disables run, pause, stop, delete, properties and the exports; "1"
// enables pause and stop and disables run; "2" enables run and stop and disables pause;
// "3" enables run only; "4" enables delete and properties; "5" enables the exports.
struct ToolbarState {
    bool run = false, pause = false, stop = false, remove = false, properties = false, exports = false;
    bool operator==(const ToolbarState&) const = default;
};
ToolbarState applyToolbarCode(ToolbarState state, std::string_view code);

} // namespace tarvimo::app
