/*
 * Keeps the category tree as a list of text lines, each a four-byte ID, its parent's ID, a name
 * and a remark joined by the separator, loaded from and saved to a compressed file. load fills the
 * list, or puts three default categories in it, and setLines replaces it; both sort it so lines
 * stand in ID order, which create relies on to hand out the next ID. Queries parse shown lines on
 * demand and walk parent IDs upward with a bounded number of steps, so no cached tree has to be
 * kept in step with edits. Removal first moves a category under the removed branch. A second
 * removal there leaves only its ID with the deleted mark, so the ID stays taken.
 */
#include "app/category_store.h"

#include "base/messages.h"
#include "base/text.h"
#include "store/encrypt_inifile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

namespace tarvimo::app {

namespace {

// Gives at most len bytes from pos, fewer at the line's end; a pos past the end gives an empty
// view instead of letting substr throw.
std::string_view field(std::string_view line, std::size_t pos, std::size_t len)
{
    return pos < line.size() ? line.substr(pos, len) : std::string_view{};
}

// A line break inside a name or remark would split the stored line in two.
std::string oneLine(std::string s)
{
    // Replacing CR LF pairs first turns each pair into one blank; the two replaces after it catch
    // lone CR and LF bytes.
    text::replaceAllInPlace(s, "\r\n", " ");
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

CategoryResult warning(const char* message) { return {CategoryResult::Warning, message, {}}; }

// A shown line: a four-byte ID and the separator. A deleted line keeps its ID but no
// separator follows it.
bool shown(std::string_view line)
{
    // The separator must sit right after the ID, at byte 4, which is where parse reads the parent
    // ID from.
    return line.size() >= 4 + kCategorySeparator.size() &&
           line.substr(4, kCategorySeparator.size()) == kCategorySeparator;
}

// Only an exact ID plus deleted mark counts; dropDamagedLines keeps these lines, so their IDs stay
// in the sorted list and are not handed out again.
bool deleted(std::string_view line) { return line.size() == 4 + kDeletedMark.size() && line.substr(4) == kDeletedMark; }

} // namespace

CategoryStore::CategoryStore(std::string file, std::string programName)
    : file_(std::move(file)), programName_(std::move(programName))
{
}

Category CategoryStore::parse(std::string_view line)
{
    // ID and parent ID are read at fixed places (bytes 0 to 3, then four bytes after the separator
    // at byte 4); the remark is all after the last separator, the name what lies between the
    // second and last. With the separator written S, "0005S0001SWorkSnotes" gives 0005, 0001,
    // Work, notes; with only two separators the name stays empty.
    Category c;
    c.id = std::string(field(line, 0, 4));
    c.parentId = std::string(field(line, 4 + kCategorySeparator.size(), 4));
    const std::size_t first = line.find(kCategorySeparator);
    const std::size_t second = first == std::string_view::npos ? first : line.find(kCategorySeparator, first + 1);
    const std::size_t last = line.rfind(kCategorySeparator);
    if (last != std::string_view::npos)
        c.remark = std::string(line.substr(last + kCategorySeparator.size()));
    if (second != std::string_view::npos && last > second)
        c.name = std::string(
            line.substr(second + kCategorySeparator.size(), last - second - kCategorySeparator.size()));
    return c;
}

std::string CategoryStore::join(const Category& c)
{
    const std::string sep(kCategorySeparator);
    // Writes the parts in the order parse reads them; create and update refuse separators in name
    // and remark so parse finds the same parts again.
    return c.id + sep + c.parentId + sep + c.name + sep + c.remark;
}

bool CategoryStore::load()
{
    bool read = false;
    lines_.clear();
    std::error_code ec;
    // Without a regular file, or when reading fails or leaves no line, read stays false and the
    // defaults below are used.
    if (std::filesystem::is_regular_file(file_, ec)) {
        try {
            store::LoadCompressedLines(file_, lines_);
            dropDamagedLines();
            // A file with no category left in it is as good as missing.
            read = !lines_.empty();
        } catch (const std::exception& e) {
            // A damaged store must not keep the program from starting: the default
            // categories stand in for it, and the log says what was wrong.
            lines_.clear();
            logLine("the categories in " + file_ + " cannot be read, the default ones are used: " + e.what());
        }
    }
    if (!read) {
        Category root{std::string(kRootId), std::string(kRootParentId), programName_, "Tarvimo"};
        Category all{std::string(kAllTasksId), std::string(kRootId), text::utf8ToGbk(" 所有任务 "),
                     text::utf8ToGbk("存放任务类")};
        Category running{std::string(kRunningId), std::string(kRootId), text::utf8ToGbk(" 正在运行 "),
                         text::utf8ToGbk("正在运行的任务")};
        lines_ = {join(root), join(all), join(running)};
    }
    for (auto& line : lines_)
        text::replaceAllInPlace(line, "Kolvar", "Tarvimo");
    // Sorting last, after the text replacement, gives the ID order that create depends on.
    sort();
    return read;
}

void CategoryStore::dropDamagedLines()
{
    // A hand-edited or cut file may hold lines too short for an ID and its separator; they
    // name no category, so they are left out rather than read past their end.
    std::erase_if(lines_, [](const std::string& line) { return !shown(line) && !deleted(line); });
}

void CategoryStore::save() const { store::SaveCompressedLines(lines_, file_); }

void CategoryStore::setLines(std::vector<std::string> lines)
{
    lines_ = std::move(lines);
    sort();
}

// Whole lines in byte order fall in ID order because each starts with its four-digit ID, and zero
// padding makes that order numeric, so "0010" follows "0009".
void CategoryStore::sort() { std::stable_sort(lines_.begin(), lines_.end()); }

int CategoryStore::indexOf(std::string_view id) const
{
    // Anything but four bytes is never found; among lines sharing an ID the first shown one wins,
    // so deleted lines are passed over.
    if (id.size() != 4)
        return -1;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (std::string_view(lines_[i]).substr(0, 4) == id && shown(lines_[i]))
            return static_cast<int>(i);
    return -1;
}

std::vector<Category> CategoryStore::children(std::string_view id) const
{
    std::vector<Category> out;
    for (const auto& line : lines_) {
        if (!shown(line))
            continue;
        Category c = parse(line);
        if (c.parentId == id)
            out.push_back(std::move(c));
    }
    return out;
}

std::unordered_map<std::string, std::vector<Category>> CategoryStore::byParent() const
{
    std::unordered_map<std::string, std::vector<Category>> out;
    for (const auto& line : lines_) {
        if (!shown(line))
            continue;
        Category c = parse(line);
        // operator[] makes the group the first time a parent ID is seen, also for a parent that is
        // not stored itself.
        auto& group = out[c.parentId];
        group.push_back(std::move(c));
    }
    return out;
}

std::optional<Category> CategoryStore::find(std::string_view id) const
{
    const int i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return parse(lines_[static_cast<std::size_t>(i)]);
}

int CategoryStore::level(std::string_view id) const
{
    // Walks up to the top; a cycle in a hand-edited file ends at the list's length.
    int depth = 0;
    std::string current(id);
    // Each step goes one parent up, so a chain reaching the top needs at most one step per line.
    // The root counts 0, the all-tasks branch under it 1, a category in that branch 2; a missing
    // ID on the way gives -1.
    for (std::size_t steps = 0; steps <= lines_.size(); ++steps) {
        const auto c = find(current);
        if (!c)
            return -1;
        if (c->parentId == kRootParentId)
            return depth;
        current = c->parentId;
        ++depth;
    }
    return -1;
}

bool CategoryStore::inBranch(std::string_view id, std::string_view branch) const
{
    std::string current(id);
    for (std::size_t steps = 0; steps <= lines_.size(); ++steps) {
        // Checked before the lookup, so a category lies in its own branch, and a branch ID that is
        // not stored can still match.
        if (current == branch)
            return true;
        const auto c = find(current);
        if (!c)
            return false;
        current = c->parentId;
    }
    return false;
}

CategoryResult CategoryStore::create(std::string_view parentId, std::string name, std::string remark)
{
    // The parent must be a shown category inside the all-tasks branch, that branch's own ID
    // included.
    if (parentId.empty() || !find(parentId))
        return warning(kNoParent);
    if (!inBranch(parentId, kAllTasksId))
        return warning(kCreateOutsideBranch);
    // Line breaks are flattened before the separator check, so the checked name is the stored one.
    name = oneLine(std::move(name));
    remark = oneLine(std::move(remark));
    if (name.find(kCategorySeparator) != std::string::npos || remark.find(kCategorySeparator) != std::string::npos)
        return warning(kReservedWord);
    if (text::trim(name).empty())
        return warning(kNoCategoryName);
    if (lines_.size() < 2)
        return {CategoryResult::Error, kCreateFailed, {}};
    // The list is sorted, so the last line holds the greatest ID.
    const std::string_view lastId = std::string_view(lines_.back()).substr(0, 4);
    int value = 0;
    // from_chars must take all four bytes. A greatest line starting "0012" gives 12 and the new ID
    // "0013"; 9999 leaves no room.
    const auto [end, ec] = std::from_chars(lastId.data(), lastId.data() + lastId.size(), value);
    if (ec != std::errc() || end != lastId.data() + lastId.size() || lastId.size() != 4 || value >= 9999)
        return {CategoryResult::Error, kCreateFailed, {}};
    // The reserved IDs up to "0004" are never handed out, also when the list does not hold
    // them yet: a user category numbered "0004" would become the removed branch.
    char id[16];
    // A greatest ID of 0002 gives max(3, 5), so the new ID is "0005".
    std::snprintf(id, sizeof id, "%04d", std::max(value + 1, 5));
    lines_.push_back(join({id, std::string(parentId), std::move(name), std::move(remark)}));
    sort();
    return {CategoryResult::Done, {}, id};
}

CategoryResult CategoryStore::canRemove(std::string_view id) const
{
    // Only level 2 or deeper: the root (0) and its direct children such as the all-tasks branch
    // (1) are never removed.
    return level(id) >= 2 ? CategoryResult{} : warning(kCannotDelete);
}

CategoryResult CategoryStore::remove(std::string_view id)
{
    if (auto r = canRemove(id); !r)
        return r;
    // canRemove found the ID, so i is not -1 here.
    const int i = indexOf(id);
    auto& line = lines_[static_cast<std::size_t>(i)];
    // In the all-tasks branch only this line is re-parented, so its children move with it under
    // the removed branch. Already under the removed branch, the line becomes ID plus deleted mark,
    // hidden from every lookup while its ID stays taken.
    if (inBranch(id, kAllTasksId)) {
        Category c = parse(line);
        c.parentId = std::string(kRemovedId);
        line = join(c);
    } else if (inBranch(id, kRemovedId)) {
        line = std::string(id) + std::string(kDeletedMark);
    }
    return {};
}

CategoryResult CategoryStore::canMove(std::string_view id) const
{
    // The two branch tops stay put, and only shown categories inside one of those two branches may
    // move.
    if (id == kAllTasksId || id == kRemovedId || !find(id) || !(inBranch(id, kAllTasksId) || inBranch(id, kRemovedId)))
        return warning(kCannotMove);
    return {};
}

CategoryResult CategoryStore::move(std::string_view id, std::string_view targetId)
{
    if (auto r = canMove(id); !r)
        return r;
    // A target in the moved category's own subtree, the category itself included, is refused,
    // since the parent chain would then form a cycle.
    if (!find(targetId) || !(inBranch(targetId, kAllTasksId) || inBranch(targetId, kRemovedId)) ||
        inBranch(targetId, id))
        return warning(kCannotMoveHere);
    // canMove found the ID, so indexOf gives a valid index.
    auto& line = lines_[static_cast<std::size_t>(indexOf(id))];
    Category c = parse(line);
    c.parentId = std::string(targetId);
    line = join(c);
    return {};
}

CategoryResult CategoryStore::update(std::string_view id, std::string name, std::string remark)
{
    const int i = indexOf(id);
    if (i < 0)
        return {}; // nothing left to rename
    auto& line = lines_[static_cast<std::size_t>(i)];
    Category c = parse(line);
    // When nameEditable refuses, the stored name is kept and the given one ignored; the remark is
    // always replaced.
    name = nameEditable(id) ? oneLine(std::move(name)) : c.name;
    remark = oneLine(std::move(remark));
    if (name.find(kCategorySeparator) != std::string::npos || remark.find(kCategorySeparator) != std::string::npos)
        return warning(kReservedWord);
    c.name = std::move(name);
    c.remark = std::move(remark);
    line = join(c);
    return {};
}

} // namespace tarvimo::app
