// Where task files live and which files belong to a task.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvimo::store {

// The path of a task: home + "/Task/" + name + ".tak" (name is GBK; the path is UTF-8).
std::string taskPath(const std::string& home, std::string_view taskNameGbk);
// The task name of a task file: its file name without the four-character extension (GBK).
std::string taskNameOf(const std::string& path);

// The task files of the library: every regular file in home/Task whose name ends in
// ".tak" in any letter case, sorted by name (UTF-8 paths).
std::vector<std::string> libraryTaskFiles(const std::string& home);

// The highest number of a task's sibling files (nameN.dll, nameN.dtp). Eleven, not ten: the
// keyword search makes twelve companions, the last for the directory whose pages a
// browser builds.
inline constexpr int kLastSibling = 11;

// The files that belong to a task of that name and go when it is deleted: name.tak,
// name.dll, and for N = 1 ... kLastSibling nameN.dll and nameN.dtp (UTF-8 paths in home/Task).
std::vector<std::string> taskFilesOfName(const std::string& home, std::string_view taskNameGbk);

// A task name is used as a file name: one holding '/', '\' or a control character, or that
// is "." or "..", would name a file outside the task folder. True when it is usable.
bool isUsableTaskName(std::string_view taskNameGbk);
// What the user is told when it is not.
inline constexpr const char* kUnusableTaskName = "任务名称不能含有 / \\ 或控制字符, 也不能是 . 或 .., 请换一个任务名";

} // namespace tarvimo::store
