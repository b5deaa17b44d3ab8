/*
 * Maps each key of a task document to the string its editor control holds and back, choosing the
 * form from the field's control kind. applyShown renders the key with shownValue first and writes
 * only on a difference, routing Lines and Marker through the field helpers so that both directions
 * agree. The other functions are stateless helpers.
 */
#include "editor/editor_view_model.h"

#include "base/text.h"
#include "store/marker_text.h"

#include <algorithm>
#include <charconv>

namespace tarvimo::editor {

std::string shownValue(const Field& f, const store::TaskDocument& doc)
{
    const store::KeyDef& k = *f.key;
    switch (f.control) {
    case Control::Check:
        return doc.flag(k) ? "1" : "0";
    case Control::Number:
    case Control::Choice:
        // Choice also shows the stored integer, so a stored value is an item's position in the
        // field's list.
        return std::to_string(doc.integer(k));
    case Control::Lines: {
        std::string out;
        for (const std::string& item : fieldItems(doc, f)) {
            if (!out.empty())
                out += '\n';
            out += item;
        }
        return out;
    }
    case Control::Marker:
        return markerBox(fieldMarker(doc, f));
    case Control::Line:
    case Control::File:
    case Control::Folder:
        break;
    }
    return doc.text(k);
}

bool applyShown(const Field& f, store::TaskDocument& doc, const std::string& shown)
{
    // The comparison uses the shown form: a Check showing "1" over a set flag writes nothing and
    // returns false.
    if (shown == shownValue(f, doc))
        return false;
    const store::KeyDef& k = *f.key;
    switch (f.control) {
    case Control::Check:
        doc.setFlag(k, shown == "1");
        return true;
    case Control::Number:
    case Control::Choice: {
        int value = 0;
        // The parse result is ignored: text with no leading number stores 0, and "12a" stores 12.
        std::from_chars(shown.data(), shown.data() + shown.size(), value);
        doc.setInteger(k, value);
        return true;
    }
    case Control::Lines: {
        std::vector<std::string> items;
        // Each line is trimmed and blank ones are dropped: "a\n\n b " becomes {a, b}.
        for (const std::string& line : text::splitLines(shown))
            if (std::string item = text::trim(line); !item.empty())
                items.push_back(std::move(item));
        setFieldItems(doc, f, items);
        return true;
    }
    case Control::Marker:
        setFieldMarker(doc, f, markerFromBox(shown));
        return true;
    case Control::Line:
    case Control::File:
    case Control::Folder:
        break;
    }
    doc.setText(k, shown);
    return true;
}

std::string markerCell(std::string_view edited) { return text::replaceAll(edited, "\r\n", store::kLineBreakToken); }

std::string markerFromCell(std::string_view cell) { return store::markerToText(cell); }

std::string markerBox(std::string_view edited) { return text::replaceAll(edited, "\r\n", "\n"); }

std::string markerFromBox(std::string_view box)
{
    // CR LF is reduced to "\n" first so that existing pairs do not gain a second CR: "a\r\nb\nc"
    // becomes "a\r\nb\r\nc".
    return text::replaceAll(text::replaceAll(box, "\r\n", "\n"), "\n", "\r\n");
}

void moveRule(std::vector<RuleRow>& rows, int from, int to)
{
    const auto f = rows.begin() + from, t = rows.begin() + to;
    // Moving forward rotates the span left: A B C D with 0 to 2 gives B C A D. Moving back, 3 to 1
    // gives A D B C. Equal indexes change nothing.
    if (from < to)
        std::rotate(f, f + 1, t + 1);
    else if (to < from)
        std::rotate(t, f, f + 1);
}

std::vector<std::string> rowTitles(const std::vector<std::string>& gridTitles, std::size_t width)
{
    std::vector<std::string> titles = gridTitles;
    if (!titles.empty() && titles.front() == text::utf8ToGbk("序号"))
        titles.erase(titles.begin());
    // The list is padded to width but never shortened, and any empty title, padded or given, is
    // named by its 1-based position: {序号, 名称} at width 3 gives {名称, 列2, 列3}.
    titles.resize(std::max(titles.size(), width));
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i].empty())
            titles[i] = text::utf8ToGbk("列") + std::to_string(i + 1);
    return titles;
}

bool sectionFollows(std::string_view section, int navigationKind)
{
    if (section == "url")
        return navigationKind == 0;
    if (section == "script")
        return navigationKind == 1;
    if (section == "list")
        return navigationKind == 2;
    return true;
}

std::string editorCaption(const TtaskEditor& editor)
{
    if (editor.isNew())
        return "新建任务";
    return "任务编辑 - " + text::gbkToUtf8(editor.name());
}

} // namespace tarvimo::editor
