/*
 * Writes a run's grid to a text file while a task runs and when it ends, and on request to the
 * default file or a stamped copy. Frame signals drive it: runStarted picks the file and starts the
 * timer, each timer tick saves, and runEnded stops the timer and saves once more. fileName_ is the
 * shared state: emptied at each start, and left empty for a task that does not save, which makes
 * save() a no-op. Every write goes through writeRows, which turns a file error into a frame
 * message and a failure value.
 */
#include "output/auto_save.h"

#include "base/files.h"
#include "base/text.h"
#include "output/grid_export.h"
#include "store/task_schema.h"

namespace tarvimo::output {

// Column 0 is left out; columns run from 1 to the last grid column.
std::string collectedRowsText(const run::ResultGrid& grid)
{
    GridRange range;
    range.colFrom = 1;
    range.colTo = grid.gridColumnCount() - 1;
    range.rowFrom = 1;
    range.rowTo = grid.dataRowCount();
    range.withTitles = true;
    // dataRowCount() of 0 leaves rowTo 0 below rowFrom 1.
    if (range.rowTo < range.rowFrom) {
        // No row: the title row alone, so a reader still learns the columns.
        range.rowFrom = range.rowTo = 0;
        range.withTitles = false;
    }
    return gridText(grid, range, "\t");
}

AutoSave::AutoSave(run::TFrameTaskData& frame, QObject* parent) : QObject(parent), frame_(frame)
{
    connect(&frame_, &run::TFrameTaskData::runStarted, this, &AutoSave::runStarted);
    connect(&frame_, &run::TFrameTaskData::runEnded, this, [this] {
        // The timer stops before the final save, so no tick fires after the run.
        timer_.stop();
        save();
    });
    connect(&timer_, &QTimer::timeout, this, [this] { save(); });
}

std::string AutoSave::defaultFileName() const
{
    const engine::TaskPtr task = frame_.task();
    const auto& env = frame_.environment();
    std::string name = task ? task->autoSave.name : std::string();
    // A name of only blanks counts as unset, like an empty one.
    if (text::trimView(name).empty())
        name = store::task::defaultAutoSaveName(env.home, text::utf8ToGbk(frame_.taskName()));
    return env.nativePath(name + ".txt");
}

void AutoSave::runStarted()
{
    timer_.stop();
    // Cleared first, so a task that does not save leaves save() doing nothing until the next
    // start.
    fileName_.clear();
    const engine::TaskPtr task = frame_.task();
    if (!task || !task->autoSave.on)
        return;
    periodMinutes_ = task->autoSave.periodMinutes;
    fileName_ = defaultFileName();
    // Any period below one minute becomes 10; for example, 5 minutes gives a 300000 ms interval.
    if (periodMinutes_ < 1)
        periodMinutes_ = 10;
    timer_.start(periodMinutes_ * 60 * 1000);
}

Expected<std::string> AutoSave::keep()
{
    // The name stays set afterwards, so the save at run end also writes here.
    if (fileName_.empty())
        fileName_ = defaultFileName();
    if (fileName_.empty())
        return fail("no automatic-save file");
    if (const Expected<void> written = writeRows(fileName_); !written)
        return written.failure();
    return fileName_;
}

Expected<std::string> AutoSave::keepCopy(const std::string& stamp)
{
    // fileName_ is not changed, so later saves keep going to the usual file.
    const std::string file = files::datedCopyPath(fileName_.empty() ? defaultFileName() : fileName_, stamp);
    if (const Expected<void> written = writeRows(file); !written)
        return written.failure();
    return file;
}

// False without writing when the run has no file.
bool AutoSave::save() { return !fileName_.empty() && writeRows(fileName_).ok(); }

Expected<void> AutoSave::writeRows(const std::string& file)
{
    try {
        files::writeAtomic(file, collectedRowsText(frame_.grid()));
        return {};
    } catch (const files::FileError& e) {
        frame_.addMessage(std::string("自动保存失败: ") + e.what());
        return fail(e.what());
    }
}

} // namespace tarvimo::output
