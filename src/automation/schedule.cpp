/*
 * Reads the schedule section of task files and turns its texts into values. readSchedule opens a
 * file through TEncryptInifile and turns any store exception into a Failure. The two library scans
 * call it once per task file and pass over a file that fails or is not marked autotask.
 * scanScheduledTasks reads with startupScan set, so a file lacking autorunsystem lands in
 * dailyTasks, while startupTasks uses the ordinary read of that key.
 */
#include "automation/schedule.h"

#include "base/files.h"
#include "base/text.h"
#include "store/delimited.h"
#include "store/schema.h"
#include "store/task_paths.h"
#include "store/task_schema.h"
#include "store/encrypt_inifile.h"

#include <algorithm>

namespace tarvimo::automation {

namespace key = store::task;

std::optional<RunTime> parseRunTime(std::string_view text)
{
    // Only the ends are trimmed; a blank beside a colon, as in "12: 30", makes that part fail the
    // digit test.
    const std::string_view t = text::trimView(text);
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (std::size_t colon; (colon = t.find(':', from)) != std::string_view::npos; from = colon + 1)
        parts.push_back(t.substr(from, colon - from));
    parts.push_back(t.substr(from));
    // Example: "7:05" splits into "7" and "05" and gives hour 7, minute 5; "7" alone or "1:2:3:4"
    // is refused.
    if (parts.size() < 2 || parts.size() > 3)
        return std::nullopt;
    int values[3] = {0, 0, 0};
    const int limits[3] = {23, 59, 59};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view p = parts[i];
        if (p.empty() || p.size() > 2 || !std::all_of(p.begin(), p.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        values[i] = p.size() == 1 ? p[0] - '0' : (p[0] - '0') * 10 + (p[1] - '0');
        // Every part is range-checked, seconds included though they are dropped, so "24:00" and
        // "12:30:75" are both refused.
        if (values[i] > limits[i])
            return std::nullopt;
    }
    return RunTime{values[0], values[1]};
}

Expected<Schedule> readSchedule(const std::string& taskFile, bool startupScan)
{
    // Checked first so a missing file gets its own reason rather than the store's.
    if (!files::exists(taskFile))
        return fail(taskFile + ": the task file does not exist");
    try {
        store::TEncryptInifile ini(taskFile);
        Schedule s;
        s.autotask = store::readBool(ini, key::autotask);
        s.atStartup = store::readBool(ini, startupScan ? key::autorunsystemAtStartup : key::autorunsystem);
        s.runTime = store::readString(ini, key::autorunTime);
        s.runCount = store::readInt(ini, key::autoruncount);
        s.pauseMinutes = store::readInt(ini, key::autorunPauseTime);
        s.tableName = text::trim(store::readString(ini, key::autorunTableName));
        s.noDuplicate = store::splitDelimited(store::readString(ini, key::schedule_data0), ',');
        s.columnTitles = store::splitDelimited(store::readString(ini, key::schedule_data1), ',');
        s.tableFields = store::splitDelimited(store::readString(ini, key::schedule_data2), ',');
        return s;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

ScanResult scanScheduledTasks(const std::string& home)
{
    ScanResult out;
    for (const std::string& path : store::libraryTaskFiles(home)) {
        const auto s = readSchedule(path, true);
        // A file that cannot be read is treated like one with autotask off.
        if (!s || !s->autotask)
            continue;
        if (s->atStartup)
            out.dialogWanted = true;
        else
            out.dailyTasks.push_back(store::taskNameOf(path));
    }
    return out;
}

std::vector<StartupTask> startupTasks(const std::string& home)
{
    std::vector<StartupTask> out;
    for (const std::string& path : store::libraryTaskFiles(home)) {
        const auto s = readSchedule(path);
        if (s && s->autotask && s->atStartup)
            out.push_back({store::taskNameOf(path), s->runCount, s->pauseMinutes});
    }
    return out;
}

int intervalSeconds(std::string_view text)
{
    int seconds = 1;
    // On a parse failure the result is 1 whatever parseInt32 left in 'seconds'. Examples: "-5"
    // clamps to 0, "100000" to 86400, one day.
    if (!text::parseInt32(text::trimView(text), seconds, false))
        return 1;
    return std::clamp(seconds, 0, 24 * 60 * 60);
}

} // namespace tarvimo::automation
