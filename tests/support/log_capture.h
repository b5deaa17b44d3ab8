// Takes the program's log lines (logLine) for as long as it lives, for a test to look at.
#pragma once

#include "base/messages.h"

#include <string>
#include <vector>

namespace tarvimo::test {

class LogCapture {
public:
    LogCapture() : previous_(setLogSink([this](std::string_view line) { lines.emplace_back(line); })) {}
    ~LogCapture() { setLogSink(std::move(previous_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines;

private:
    LogSink previous_;
};

} // namespace tarvimo::test
