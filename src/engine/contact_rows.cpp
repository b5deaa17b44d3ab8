/*
 * Shapes extracted rows into the contact columns. The constructor builds one rule per directory
 * site, indexed by code, and looks up each rule's match token in the catalogue. siteCode picks a
 * code from a task's start address, and shape applies that code to each row. shape first cuts
 * every item and drops rows with no meaningful byte. It then either passes the row through with a
 * serial (no site) or applies the rule's minimum item count, non-blank key item, duplicate test,
 * decoration removals and output column order.
 */
#include "engine/contact_rows.h"

#include "base/text.h"

#include <algorithm>

namespace tarvimo::engine {

void cutItem(std::string& item)
{
    // Items below the limit are untouched; an item of exactly 200 bytes is kept whole when no
    // character crosses byte 200.
    if (item.size() < kMaxItemBytes)
        return;
    std::size_t end = 0;
    while (end < item.size()) {
        // A character that would end past the limit is left out whole: with 199 bytes kept and a
        // 2-byte character next, 201 exceeds 200, so the item is cut to 199.
        const std::size_t n = text::charLen(item, end);
        if (end + n > kMaxItemBytes)
            break;
        end += n;
    }
    item.resize(end);
}

namespace {

void removeFirst(std::string& item, const std::string& what)
{
    // Only the first occurrence is removed.
    const std::size_t p = text::findChar(item, what);
    if (p != std::string::npos)
        item.erase(p, what.size());
}

} // namespace

ContactShaper::ContactShaper(const SiteCatalogue& catalogue)
{
    // Rule fields in order are label, dupItem, dupColumn, minimum, key, removals, output and
    // removalFirst. For example, the first rule tests item 1 against column 1, needs 8 items and a
    // non-blank item 1, and outputs items 1, 2, 7, 3 and the last.
    const int L = kLastItem;
    // By code. The duplicate test compares item dupItem with grid column dupColumn.
    rules_ = {
        {"D1", 1, 1, 8, 1, {{3, text::utf8ToGbk("中国")}}, {1, 2, 7, 3, L}},
        {"D2", 0, 1, 5, 0, {}, {0, 3, 4, 2, L}},
        {"D5", 1, 1, 8, 1, {}, {1, 2, 5, 7, L}},
        {"D7", 0, 1, 4, 0, {{1, text::utf8ToGbk("留言询价")}}, {0, 1, 2, 3, L}},
        {"D8", 1, 1, 6, 1, {{2, text::utf8ToGbk("[离线]")}}, {1, 2, 3, 5, L}},
        {"D6", 0, 1, 7, 0, {}, {0, 1, 3, 6, L}},
        // No minimum of its own; its output needs four items.
        {"S2", 1, 1, 4, 1, {}, {1, 3, 2}},
        {"S1", 1, 1, 4, 1, {{1, text::utf8ToGbk("-58企业网站")}}, {1, 2, 3}, true},
        {"D4", 0, 1, 7, 1, {}, {1, 3, 6, 4, L}},
        {"D3", 1, 1, 8, 1, {{1, text::utf8ToGbk("生意旺铺")}, {4, text::utf8ToGbk("未填写")}}, {1, 2, 4, 7, 6}},
        {"D9", 1, 1, 8, 1, {{1, text::utf8ToGbk("- 搜企网")}, {7, text::utf8ToGbk("查看地图")}}, {1, 2, 4, 7, 6}},
        {"D10", 1, 1, 7, 1, {}, {1, 6, 7, 2, 5}},
        {"D11", 1, 2, 8, 2, {{2, text::utf8ToGbk("-书生商务网")}}, {2, 3, 6, 8, 7}},
        {"D12", 1, 1, 8, 1, {}, {1, 2, 5, 8, L}},
    };
    // The last site's pages end their titles with "-" and the site's host name.
    rules_[13].removals.push_back({1, "-" + catalogue.token("D12")});
    // Code 13 is tested before code 12, so a start address holding both tokens gets 13.
    testOrder_ = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12};
    // tokens_ follows the order of rules_, so a code indexes both.
    for (const auto& r : rules_)
        tokens_.push_back(catalogue.token(r.label));
}

int ContactShaper::siteCode(std::string_view urlbegin) const
{
    const std::string lower = text::toLower(urlbegin);
    for (int code : testOrder_) {
        const std::string& token = tokens_[static_cast<std::size_t>(code)];
        // An empty token is skipped, since find of an empty string would match every address.
        if (!token.empty() && lower.find(token) != std::string::npos)
            return code;
    }
    return kNoSite;
}

bool ContactShaper::shape(int code, Row& items, const Target& target, std::vector<std::string>& out) const
{
    out.clear();
    for (auto& item : items)
        cutItem(item);
    // A row of nothing but blanks, control bytes and rule separators is no row: the
    // joined items without separators would trim to nothing.
    const auto meaningful = [&](const std::string& item) {
        // Bytes above 0x20 count, including every byte of a double-byte character, since their
        // unsigned values are above 0x7F.
        for (char c : item)
            if (static_cast<unsigned char>(c) > 0x20 && c != target.delimiter)
                return true;
        return false;
    };
    if (std::none_of(items.begin(), items.end(), meaningful))
        return false;

    // Any code outside the table, kNoSite included, passes the row through: serial, every item,
    // then the time only when appendTime is set.
    if (code < 0 || static_cast<std::size_t>(code) >= rules_.size()) {
        out.push_back(std::to_string(target.serial));
        out.insert(out.end(), items.begin(), items.end());
        if (target.appendTime)
            out.push_back(target.time);
        return true;
    }

    const Rule& rule = rules_[static_cast<std::size_t>(code)];
    const auto n = static_cast<int>(items.size());
    // A dupItem beyond the row, or no columnHolds callback, never counts as a duplicate.
    const auto duplicate = [&] {
        return rule.dupItem < n && target.columnHolds &&
               target.columnHolds(rule.dupColumn, items[static_cast<std::size_t>(rule.dupItem)]);
    };
    const auto removeAll = [&] {
        for (const auto& r : rule.removals)
            if (r.item < n && !r.text.empty())
                removeFirst(items[static_cast<std::size_t>(r.item)], r.text);
    };
    const auto keyBlank = [&] {
        return rule.key >= n || text::trimView(items[static_cast<std::size_t>(rule.key)]).empty();
    };

    // With removalFirst, the decorations are removed before the key and duplicate tests, so those
    // tests see the cleaned value. Otherwise the duplicate test runs first, on the raw item and
    // even before the minimum count.
    if (rule.removalFirst) {
        if (n < rule.minimum)
            return false;
        removeAll();
        if (keyBlank() || duplicate())
            return false;
    } else {
        if (duplicate() || n < rule.minimum || keyBlank())
            return false;
        removeAll();
    }
    out.push_back(std::to_string(target.serial));
    for (int k : rule.output) {
        // kLastItem maps to the row's last item; an index at or beyond the row's size gives an
        // empty column.
        const int i = k == kLastItem ? n - 1 : k;
        out.push_back(i >= 0 && i < n ? items[static_cast<std::size_t>(i)] : std::string());
    }
    // Site rows always end with the time, unlike the pass-through path above.
    out.push_back(target.time);
    return true;
}

} // namespace tarvimo::engine
