#include "app/task_library.h"

#include "base/home.h"
#include "base/text.h"
#include "engine/known_urls.h"
#include "store/encrypt_inifile.h"
#include "store/schema.h"
#include "store/task_paths.h"
#include "store/task_schema.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace tarvimo::app {

namespace fs = std::filesystem;

TaskListing listTasks(const std::string& home)
{
    TaskListing out;
    for (const auto& path : store::libraryTaskFiles(home)) {
        LibraryTask t{store::taskNameOf(path), path, 0, {}};
        try {
            store::TEncryptInifile ini(path);
            t.taktype = store::readInt(ini, store::task::taktype);
            t.category = text::trim(store::readString(ini, store::task::taskofclass));
        } catch (const std::exception&) {
            out.failedFile = path;
            break;
        }
        out.tasks.push_back(std::move(t));
    }
    return out;
}

std::vector<std::string> deleteTaskFiles(const std::string& home, std::string_view taskNameGbk)
{
    std::vector<std::string> failed;
    for (const auto& path : store::taskFilesOfName(home, taskNameGbk)) {
        // The addresses an incremental run skips go with the task: a new task of the same
        // name must not skip pages it never collected.
        for (const auto& file : {path, engine::KnownUrls::pathFor(home, path)}) {
            std::error_code ec;
            if (!fs::remove(file, ec) && ec)
                failed.push_back(file);
        }
    }
    return failed;
}

// ---- Categories of tasks ---------------------------------------------------------------------

TaskCategories::TaskCategories(Groups byParent) : groups_(std::move(byParent))
{
    // The "0002" branch as the tree shows it: "0002" only when a line under the root holds
    // it, each ID once (a hand-made cycle ends), the same depth bound as the tree.
    const auto top = groups_.find(std::string(kRootParentId));
    if (top == groups_.end())
        return;
    for (const auto& root : top->second) {
        const auto all = groups_.find(root.id);
        if (all == groups_.end())
            continue;
        for (const auto& c : all->second)
            if (c.id == kAllTasksId && captions_.emplace(c.id, c.name).second) {
                std::vector<std::pair<std::string, int>> todo{{c.id, 0}};
                while (!todo.empty()) {
                    const auto [id, depth] = todo.back();
                    todo.pop_back();
                    const auto children = groups_.find(id);
                    if (children == groups_.end() || depth >= 64)
                        continue;
                    for (const auto& child : children->second)
                        if (captions_.emplace(child.id, child.name).second)
                            todo.emplace_back(child.id, depth + 1);
                }
            }
    }
}

std::string_view TaskCategories::of(std::string_view storedId) const
{
    const auto it = captions_.find(std::string(storedId));
    return it == captions_.end() ? kAllTasksId : std::string_view(it->first);
}

std::string TaskCategories::caption(std::string_view id) const
{
    const auto it = captions_.find(std::string(id));
    return it == captions_.end() ? std::string() : it->second;
}

std::vector<std::pair<std::string, std::string>> TaskCategories::list() const
{
    std::vector<std::pair<std::string, std::string>> out;
    if (!holdsTasks(kAllTasksId))
        return out;
    // Depth first in list order, as the tree shows them.
    std::unordered_set<std::string> seen;
    std::vector<std::string> todo{std::string(kAllTasksId)};
    while (!todo.empty()) {
        std::string id = std::move(todo.back());
        todo.pop_back();
        if (!holdsTasks(id) || !seen.insert(id).second)
            continue;
        out.emplace_back(id, caption(id));
        if (const auto children = groups_.find(id); children != groups_.end())
            for (auto c = children->second.rbegin(); c != children->second.rend(); ++c)
                todo.push_back(c->id);
    }
    return out;
}

std::unordered_set<std::string> TaskCategories::subtree(std::string_view id) const
{
    std::unordered_set<std::string> out{std::string(id)};
    std::vector<std::string> todo{std::string(id)};
    while (!todo.empty()) {
        const auto children = groups_.find(todo.back());
        todo.pop_back();
        if (children == groups_.end())
            continue;
        for (const auto& c : children->second)
            if (out.insert(c.id).second)
                todo.push_back(c.id);
    }
    return out;
}

std::vector<const LibraryTask*> TaskCategories::tasksIn(const TaskListing& listing, std::string_view id) const
{
    std::vector<const LibraryTask*> out;
    // The views that hold the whole branch need no look at the categories.
    const bool all = id == kAllTasksId || id == kRootId;
    const auto wanted = all ? std::unordered_set<std::string>{} : subtree(id);
    for (const auto& t : listing.tasks)
        if (all || wanted.count(std::string(of(t.category))))
            out.push_back(&t);
    return out;
}

CategoryRewrite setTaskCategory(const std::vector<std::string>& paths, std::string_view categoryId)
{
    CategoryRewrite out;
    for (const auto& path : paths) {
        try {
            // A task deleted meanwhile is not made again by its category.
            if (!fs::exists(path))
                throw std::runtime_error("文件不存在");
            store::TEncryptInifile ini(path);
            store::writeString(ini, store::task::taskofclass, categoryId);
            ini.UpdateFile();
            out.written.push_back(path);
        } catch (const std::exception& e) {
            out.failed.push_back(path + ": " + e.what());
        }
    }
    return out;
}

CategoryRewrite moveTasksToAllTasks(const std::string& home, const std::unordered_set<std::string>& ids)
{
    std::vector<std::string> members;
    for (const auto& path : store::libraryTaskFiles(home)) {
        try {
            store::TEncryptInifile ini(path);
            if (ids.count(text::trim(store::readString(ini, store::task::taskofclass))))
                members.push_back(path);
        } catch (const std::exception&) {
        }
    }
    return setTaskCategory(members, kAllTasksId);
}

} // namespace tarvimo::app
