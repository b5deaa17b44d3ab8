/*
 * Turns GBK task names into UTF-8 paths in the home folder's task folder and back, lists the task
 * files found there, and lists every file a task owns. It also checks that a name can serve as a
 * file name. Conversion between GBK and UTF-8 happens only here, so callers work with GBK names
 * and UTF-8 paths.
 */
#include "store/task_paths.h"

#include "base/files.h"
#include "base/home.h"
#include "base/text.h"

#include <algorithm>
#include <filesystem>

namespace tarvimo::store {

std::string taskPath(const std::string& home, std::string_view taskNameGbk)
{
    return files::joinPath(home::taskFolder(home), text::gbkToUtf8(taskNameGbk) + ".tak");
}

std::string taskNameOf(const std::string& path)
{
    std::string name = files::baseName(path);
    // Drops the last four characters whatever they are: "a.tak" gives "a". A base name shorter
    // than four characters is kept whole.
    if (name.size() >= 4)
        name.resize(name.size() - 4);
    return text::utf8ToGbk(name);
}

std::vector<std::string> libraryTaskFiles(const std::string& home)
{
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    std::error_code ec;
    // An error opening or advancing the folder ends the walk quietly with the paths found so far;
    // a missing folder yields an empty list.
    for (fs::directory_iterator it(home::taskFolder(home), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // A separate error code lets an entry whose type cannot be read count as not a regular
        // file without ending the walk.
        if (it->is_regular_file(typeEc) && text::endsWithNoCase(it->path().filename().string(), ".tak"))
            paths.push_back(it->path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> taskFilesOfName(const std::string& home, std::string_view taskNameGbk)
{
    const std::string base = files::joinPath(home::taskFolder(home), text::gbkToUtf8(taskNameGbk));
    // With kLastSibling at 11 this always gives 2 + 22 = 24 paths, whether or not the files exist.
    std::vector<std::string> out{base + ".tak", base + ".dll"};
    for (int n = 1; n <= kLastSibling; ++n) {
        out.push_back(base + std::to_string(n) + ".dll");
        out.push_back(base + std::to_string(n) + ".dtp");
    }
    return out;
}

bool isUsableTaskName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Characters, not bytes: '\\' is the second byte of some GBK characters (表), which
    // are harmless in a file name.
    for (std::size_t i = 0; i < name.size(); i += text::charLen(name, i)) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        // Only each character's first byte is tested, and bytes from 0x80 up pass.
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

} // namespace tarvimo::store
