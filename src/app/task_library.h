// The task library: the task files in the home's Task folder. There is no index; the list
// is read from the folder each time it is shown.
//
// Each task belongs to one category of the "0002" branch of the category tree: the ID its
// `master`/`taskofclass` names. A missing, empty or unknown ID, or one outside that branch
// (the root, the running tasks, a removed category), puts the task in "0002" itself. A
// category's view lists its own tasks and those of every category below it, so " 所有任务 "
// (and the root above it) lists them all.
//
// Main thread only.
#pragma once

#include "app/category_store.h"
#include "base/expected.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tarvimo::app {

inline constexpr const char* kTaskLoadError = "加载任务时出现错误！";
inline constexpr const char* kConfirmDeleteTask = "确实要删除该任务吗？";

struct LibraryTask {
    std::string name; // GBK: the file name without ".tak"
    std::string path; // UTF-8
    int taktype = 0;
    std::string category; // `taskofclass` as stored, trimmed (GBK)
};

struct TaskListing {
    std::vector<LibraryTask> tasks; // by name
    // The file that could not be read (the listing ends there) and the store's reason
    // (naming it); empty when all were read.
    std::string failedFile;
    std::string failure;
};

// A task file's `taskofclass` as stored, trimmed (GBK), or the store's reason it cannot
// be read.
Expected<std::string> readTaskCategory(const std::string& path);

// The task files of the library, by name, each with its type and category read from the
// file (one open of the store per file).
TaskListing listTasks(const std::string& home);

// Deletes the task file and its companions (name.dll, nameN.dll, nameN.dtp) with the
// addresses their incremental runs remembered; the files that could not be removed are
// returned.
std::vector<std::string> deleteTaskFiles(const std::string& home, std::string_view taskNameGbk);

// Which category a task is in, which categories take tasks, and what each view lists: the
// " 所有任务 " branch as the window's tree shows it, made once per rebuild of the tree from
// the store's children lists. It keeps only each category's parent and caption, under its
// four ID characters packed into a number, so a large store costs little more.
class TaskCategories {
public:
    using Groups = std::unordered_map<std::string, std::vector<Category>>;

    TaskCategories() = default;
    explicit TaskCategories(const Groups& byParent);

    // The category a task with this stored `taskofclass` is in.
    std::string of(std::string_view storedId) const;
    // A task can be put into the category: "0002" or a category shown below it.
    bool holdsTasks(std::string_view id) const;
    // The caption of a category that holds tasks (GBK); empty for any other.
    std::string caption(std::string_view id) const;
    // The categories that hold tasks, (ID, caption GBK), in the tree's order.
    std::vector<std::pair<std::string, std::string>> list() const;
    // The tasks a category's view lists: those in it or in a category below it; none for
    // a category outside the branch (the removed ones), all for the root.
    std::vector<const LibraryTask*> tasksIn(const TaskListing& listing, std::string_view id) const;

private:
    struct Node {
        std::uint32_t parent;
        std::string caption;
    };
    std::unordered_map<std::uint32_t, Node> nodes_;
};

// The category and every category shown below it, by the store's children lists.
std::unordered_set<std::string> categorySubtree(const TaskCategories::Groups& byParent, std::string_view id);

// What a rewrite of `taskofclass` came to: the files written, and those that could not be
// read or written, each as "path: reason" (UTF-8).
struct CategoryRewrite {
    std::vector<std::string> written;
    std::vector<std::string> failed;
};

// Puts the task files into a category: `taskofclass` is written through the store that
// matches each file, so a container stays a container. A run of the task meanwhile loses
// nothing: it read its file at its start, and the next serial number it writes at its end
// is written into the file as it is then.
CategoryRewrite setTaskCategory(const std::vector<std::string>& paths, std::string_view categoryId);

// After a category (and the categories below it, 'ids') went from the tree: every library
// task whose `taskofclass` names one of them is put into " 所有任务 " ("0002"). A file that
// cannot be read is left alone (the listing names it already).
CategoryRewrite moveTasksToAllTasks(const std::string& home, const std::unordered_set<std::string>& ids);

} // namespace tarvimo::app
