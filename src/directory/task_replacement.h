// A search under the name of a task the library already holds replaces that task whole:
// the task file and every companion (name.dll, nameN.dll, nameN.dtp), so no file of the
// old search is left to run beside the new one. The old files are moved aside while the
// new task is made and come back when it cannot be made; once it is made they go, with
// the addresses their incremental runs remembered, and the old task's automatic save is
// kept in a dated copy beside it, since the new task's first save replaces that file.
//
// Threads: any one thread at a time (the wizard's worker).
#pragma once

#include "engine/environment.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvimo::directory {

// The files of the task of that name that exist in the library (UTF-8 paths).
std::vector<std::string> existingTaskFiles(const std::string& home, std::string_view taskNameGbk);

class TaskReplacement {
public:
    // Moves the task's files into a hidden folder of the Task folder. Throws files::FileError
    // (the files moved so far back in place) when one cannot be moved.
    TaskReplacement(const engine::Environment& env, std::string taskNameGbk);
    // Puts the old files back unless commit() came.
    ~TaskReplacement();
    TaskReplacement(const TaskReplacement&) = delete;
    TaskReplacement& operator=(const TaskReplacement&) = delete;

    // The new task is made: the old files go, and each automatic save of the old task is
    // copied beside itself, its name followed by "-" + 'stamp'. The copies made.
    std::vector<std::string> commit(std::string_view stamp);
    // The new task could not be made: the new files of that name go and the old ones come
    // back. False when one could not be put back (it stays in the hidden folder).
    bool restore();

    const std::string& asideFolder() const { return aside_; }

private:
    bool putBack();

    const engine::Environment& env_;
    std::string name_;
    std::string aside_;
    std::vector<std::pair<std::string, std::string>> moved_; // original path, aside path
    std::vector<std::string> saves_;                         // the old automatic saves
    bool done_ = false;
};

// The stamp of a dated copy, "yyyymmdd-hhnnss", from the environment's clock text
// "yyyy-mm-dd hh:nn:ss".
std::string copyStamp(const engine::Environment& env);

// The question asked before a search replaces a task of the library.
inline constexpr const char* kReplaceTask = "任务已存在，是否覆盖？";

} // namespace tarvimo::directory
