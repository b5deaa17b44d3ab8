// The category store read from any lines (a damaged or hand-edited DefaultCDB.cdb): every
// query and change the window makes answers without reading past a line, and the tree the
// window builds from it holds each shown line once at most.
#include "app/category_store.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarvimo;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at <= in.size();) {
        const std::size_t end = std::min(in.find('\n', at), in.size());
        lines.emplace_back(in.substr(at, end - at));
        at = end + 1;
    }
    app::CategoryStore store("/nonexistent/DefaultCDB.cdb", "Tarvimo");
    store.setLines(lines);
    std::size_t grouped = 0;
    for (const auto& [parent, children] : store.byParent()) {
        grouped += children.size();
        for (const app::Category& c : children) {
            store.find(c.id);
            store.level(c.id);
            store.inBranch(c.id, app::kAllTasksId);
            store.canRemove(c.id);
        }
    }
    if (grouped > store.lines().size())
        std::abort();
    for (const std::string& line : lines) {
        const std::string_view id = std::string_view(line).substr(0, 4);
        store.children(id);
        store.create(id, "n", "r");
    }
    if (!lines.empty())
        store.remove(std::string_view(lines.front()).substr(0, 4));
    return 0;
}
