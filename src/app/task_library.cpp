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
#include <functional>
#include <stdexcept>

namespace tarvimo::app {

namespace fs = std::filesystem;

Expected<std::string> readTaskCategory(const std::string& path)
{
    try {
        store::TEncryptInifile ini(path);
        return text::trim(store::readString(ini, store::task::taskofclass));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

TaskListing listTasks(const std::string& home)
{
    TaskListing out;
    for (const auto& path : store::libraryTaskFiles(home)) {
        LibraryTask t{store::taskNameOf(path), path, 0, {}};
        try {
            store::TEncryptInifile ini(path);
            t.taktype = store::readInt(ini, store::task::taktype);
            t.category = text::trim(store::readString(ini, store::task::taskofclass));
        } catch (const std::exception& e) {
            out.failedFile = path;
            out.failure = e.what();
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

namespace {

// An ID is the four characters a category line starts with; 0 for anything else (no line
// has an empty ID, so 0 never names a category).
std::uint32_t packId(std::string_view id)
{
    if (id.size() != 4)
        return 0;
    std::uint32_t v = 0;
    for (char c : id)
        v = v << 8 | static_cast<unsigned char>(c);
    return v;
}

std::string unpackId(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xff), static_cast<char>(v >> 8 & 0xff),
            static_cast<char>(v & 0xff)};
}

const std::uint32_t kAllTasks = packId(kAllTasksId);

} // namespace

TaskCategories::TaskCategories(const Groups& byParent)
{
    // "0002" only when a line under the root holds it; each ID once, so a hand-made cycle
    // ends; the same depth bound as the tree.
    const auto top = byParent.find(std::string(kRootParentId));
    if (top == byParent.end())
        return;
    for (const auto& root : top->second) {
        const auto all = byParent.find(root.id);
        if (all == byParent.end())
            continue;
        for (const auto& c : all->second) {
            if (c.id != kAllTasksId || !nodes_.emplace(kAllTasks, Node{packId(root.id), c.name}).second)
                continue;
            std::vector<std::pair<std::string, int>> todo{{c.id, 0}};
            while (!todo.empty()) {
                const auto [id, depth] = todo.back();
                todo.pop_back();
                const auto children = byParent.find(id);
                if (children == byParent.end() || depth >= 64)
                    continue;
                for (const auto& child : children->second)
                    if (nodes_.emplace(packId(child.id), Node{packId(id), child.name}).second)
                        todo.emplace_back(child.id, depth + 1);
            }
        }
    }
}

bool TaskCategories::holdsTasks(std::string_view id) const
{
    const std::uint32_t v = packId(id);
    return v && nodes_.count(v);
}

std::string TaskCategories::of(std::string_view storedId) const
{
    return holdsTasks(storedId) ? std::string(storedId) : std::string(kAllTasksId);
}

std::string TaskCategories::caption(std::string_view id) const
{
    const auto it = nodes_.find(packId(id));
    return it == nodes_.end() ? std::string() : it->second.caption;
}

std::vector<std::pair<std::string, std::string>> TaskCategories::list() const
{
    // Children in ID order, which is the store's line order and so the tree's.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;
    for (const auto& [id, node] : nodes_)
        if (id != kAllTasks)
            children[node.parent].push_back(id);
    std::vector<std::pair<std::string, std::string>> out;
    // Each caption is indented by its depth below " 所有任务 ", so a flat chooser shows the tree.
    std::vector<std::pair<std::uint32_t, std::size_t>> todo;
    if (nodes_.count(kAllTasks))
        todo.emplace_back(kAllTasks, 0);
    const std::string indent = text::utf8ToGbk("　");
    while (!todo.empty()) {
        const auto [id, depth] = todo.back();
        todo.pop_back();
        std::string caption;
        for (std::size_t i = 0; i < depth; ++i)
            caption += indent;
        out.emplace_back(unpackId(id), caption + nodes_.at(id).caption);
        if (auto c = children.find(id); c != children.end()) {
            std::sort(c->second.begin(), c->second.end(), std::greater<>());
            for (std::uint32_t child : c->second)
                todo.emplace_back(child, depth + 1);
        }
    }
    return out;
}

std::vector<const LibraryTask*> TaskCategories::tasksIn(const TaskListing& listing, std::string_view id) const
{
    std::vector<const LibraryTask*> out;
    const bool all = id == kAllTasksId || id == kRootId;
    const std::uint32_t wanted = packId(id);
    if (!all && !holdsTasks(id))
        return out;
    for (const auto& t : listing.tasks) {
        // Up from the task's category: it is in the view when the walk meets the viewed one.
        std::uint32_t at = packId(of(t.category));
        for (int steps = 0; !all && at != wanted && at != kAllTasks && steps <= 64; ++steps)
            at = nodes_.at(at).parent;
        if (all || at == wanted)
            out.push_back(&t);
    }
    return out;
}

std::unordered_set<std::string> categorySubtree(const TaskCategories::Groups& byParent, std::string_view id)
{
    std::unordered_set<std::string> out{std::string(id)};
    std::vector<std::string> todo{std::string(id)};
    while (!todo.empty()) {
        const auto children = byParent.find(todo.back());
        todo.pop_back();
        if (children == byParent.end())
            continue;
        for (const auto& c : children->second)
            if (out.insert(c.id).second)
                todo.push_back(c.id);
    }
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
    std::vector<std::string> members, unreadable;
    for (const auto& path : store::libraryTaskFiles(home)) {
        const Expected<std::string> category = readTaskCategory(path);
        if (!category)
            // Its category cannot be read, so it may be one of them: named, left as it is.
            unreadable.push_back(category.reason());
        else if (ids.count(*category))
            members.push_back(path);
    }
    CategoryRewrite out = setTaskCategory(members, kAllTasksId);
    out.failed.insert(out.failed.end(), unreadable.begin(), unreadable.end());
    return out;
}

} // namespace tarvimo::app
