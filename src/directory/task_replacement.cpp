/*
 * Clears a task name for a new task by moving every existing file of that task into a hidden
 * folder under the Task folder, first noting the old automatic saves. commit deletes the moved
 * files and their known-URL records and copies each save with a stamp; restore deletes the new
 * files of that name and renames the old ones back. Both set done_, so the destructor restores
 * only when neither ran.
 */
#include "directory/task_replacement.h"

#include "base/files.h"
#include "base/home.h"
#include "base/messages.h"
#include "base/text.h"
#include "engine/known_urls.h"
#include "store/encrypt_inifile.h"
#include "store/schema.h"
#include "store/task_paths.h"
#include "store/task_schema.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvimo::directory {

namespace fs = std::filesystem;

std::vector<std::string> existingTaskFiles(const std::string& home, std::string_view taskNameGbk)
{
    std::vector<std::string> out;
    // Only the candidate names that exist on disk are kept.
    for (auto& path : store::taskFilesOfName(home, taskNameGbk))
        if (files::exists(path))
            out.push_back(std::move(path));
    return out;
}

std::string copyStamp(const engine::Environment& env)
{
    // Only what a file name holds anywhere: a fixed clock's text may be any text.
    std::string stamp;
    // Spaces become '-' and every other non-alphanumeric character is dropped, so "1234-56-78
    // 12:34:56" gives "12345678-123456".
    for (const char c : env.now()) {
        if (c == ' ')
            stamp += '-';
        else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            stamp += c;
    }
    return stamp;
}

TaskReplacement::TaskReplacement(const engine::Environment& env, std::string taskNameGbk)
    : env_(env), name_(std::move(taskNameGbk))
{
    // Where the old task saved its rows, read before its file moves; a damaged file saved
    // under the default name.
    std::string configured;
    // This must be read before the loop below moves the task file away.
    try {
        store::TEncryptInifile ini(store::taskPath(env_.home, name_));
        configured = text::trim(store::readString(ini, store::task::taskAutoSaveName));
    } catch (const std::exception& e) {
        // The file is replaced anyway; its rows are looked for under the default name.
        logLine("the automatic save of the replaced task is looked for under its default name: " +
                std::string(e.what()));
    }
    // The configured name is tried first, then the default. An empty name is skipped, and a save
    // that both names reach is listed once.
    for (const std::string& name : {configured, store::task::defaultAutoSaveName(env_.home, name_)}) {
        if (name.empty())
            continue;
        const std::string file = env_.nativePath(name + ".txt");
        if (files::exists(file) && std::find(saves_.begin(), saves_.end(), file) == saves_.end())
            saves_.push_back(file);
    }

    // A folder of this replacement alone: two programs may replace tasks of one home.
    static std::atomic<int> serial{0};
    const std::string folder = home::taskFolder(env_.home);
    // The name joins the process id with a process-wide serial. On EEXIST the next serial is
    // tried, and the constructor throws after about a hundred tries or on any other error.
    for (int tries = 0; aside_.empty(); ++tries) {
        const std::string candidate = files::joinPath(folder, ".replacing-" + std::to_string(::getpid()) + "-" +
                                                                  std::to_string(serial.fetch_add(1)));
        if (::mkdir(candidate.c_str(), 0700) == 0)
            aside_ = candidate;
        else if (errno != EEXIST || tries > 100)
            throw files::FileError("Cannot make the folder " + candidate + ": " + std::strerror(errno));
    }
    for (const auto& path : existingTaskFiles(env_.home, name_)) {
        const std::string to = files::joinPath(aside_, files::baseName(path));
        // errno is kept before putBack, which may change it. putBack returns the files already
        // moved before the throw.
        if (std::rename(path.c_str(), to.c_str()) != 0) {
            const std::string why = std::strerror(errno);
            putBack();
            throw files::FileError("Cannot move " + path + " to " + to + ": " + why);
        }
        moved_.emplace_back(path, to);
    }
}

TaskReplacement::~TaskReplacement()
{
    if (!done_)
        restore();
}

std::vector<std::string> TaskReplacement::commit(std::string_view stamp)
{
    done_ = true;
    std::vector<std::string> copies;
    for (const auto& save : saves_) {
        const std::string copy = files::datedCopyPath(save, stamp);
        std::error_code ec;
        // With an error_code this does not throw. An existing copy makes it fail, and that copy is
        // then not returned.
        if (fs::copy_file(save, copy, ec))
            copies.push_back(copy);
    }
    for (const auto& [path, aside] : moved_) {
        files::removeFile(aside);
        // A new task of this name must not skip pages the old one collected.
        files::removeFile(engine::KnownUrls::pathFor(env_.home, path));
    }
    ::rmdir(aside_.c_str());
    return copies;
}

bool TaskReplacement::restore()
{
    // Every file now under this name goes, including ones the old task never had.
    for (const auto& path : existingTaskFiles(env_.home, name_))
        files::removeFile(path);
    return putBack();
}

bool TaskReplacement::putBack()
{
    done_ = true;
    bool all = true;
    for (const auto& [path, aside] : moved_)
        all = std::rename(aside.c_str(), path.c_str()) == 0 && all;
    // The folder stays when a file could not come back, so that file is not lost.
    if (all)
        ::rmdir(aside_.c_str());
    return all;
}

} // namespace tarvimo::directory
