// What the task editor's window shows and takes back, without a window: the text each
// control shows for a key of the document, the write of a control's text back into the
// document (only when it differs from what the document shows, so a task opened and saved
// without an edit keeps every byte), the rule table's cell and marker-box forms, and the
// rule moves. Values are GBK; multi-line values use "\n" between lines, as edit boxes do.
#pragma once

#include "editor/task_editor.h"

#include <string>
#include <string_view>
#include <vector>

namespace tarvimo::editor {

// The text a field's control shows: Check "1" or "0"; Number and Choice the decimal value;
// Lines one item per line (as fieldItems gives them); Marker the marker text; the others the stored text.
std::string shownValue(const Field& f, const store::TaskDocument& doc);

// Writes what a control shows into the document when it differs from shownValue; true when
// something was written. A Lines control's blank lines are no items.
bool applyShown(const Field& f, store::TaskDocument& doc, const std::string& shown);

// A marker as the rule grid's one-line cell shows it (a line break as "[#13+#10]"), and
// back to the edited form (CR LF).
std::string markerCell(std::string_view edited);
std::string markerFromCell(std::string_view cell);
// A marker as a multi-line box shows it ("\n"), and back (CR LF).
std::string markerBox(std::string_view edited);
std::string markerFromBox(std::string_view box);

// Moves the rule at 'from' to 'to' (both valid indexes).
void moveRule(std::vector<RuleRow>& rows, int from, int to);

// The header of a rule test's rows 'width' fields wide from the task's grid titles (GBK):
// without the serial number the grid adds ("序号"), numbered "列N" past the titles.
std::vector<std::string> rowTitles(const std::vector<std::string>& gridTitles, std::size_t width);

// Whether the addresses page shows a section's group for a navigation kind (`tasktypes`):
// "url" for 0, "script" for 1, "list" for 2.
bool sectionFollows(std::string_view section, int navigationKind);

// The window caption (UTF-8): "新建任务" for a new task, else "任务编辑 - " + name.
std::string editorCaption(const TtaskEditor& editor);

} // namespace tarvimo::editor
