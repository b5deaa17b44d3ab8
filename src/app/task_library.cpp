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

namespace tarvimo::app {

namespace fs = std::filesystem;

TaskListing listTasks(const std::string& home)
{
    TaskListing out;
    for (const auto& path : store::libraryTaskFiles(home)) {
        LibraryTask t{store::taskNameOf(path), path, 0};
        try {
            store::TEncryptInifile ini(path);
            t.taktype = store::readInt(ini, store::task::taktype);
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

} // namespace tarvimo::app
