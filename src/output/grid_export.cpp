/*
 * Turns a range of a result grid into the text target's bytes, and sends a write to the text or
 * the workbook writer by target kind. gridText picks the taking-part columns once, walks the rows
 * through forEachRowInRange, reports progress for each row, drops blank rows and puts the title
 * line before the first kept row. writeTextFile writes those bytes whole, and writeGridToFile
 * turns workbook failures into WorkbookSaveError and opens the finished file when asked.
 */
#include "output/grid_export.h"

#include "base/files.h"
#include "base/text.h"
#include "output/workbook.h"

#include <algorithm>
#include <limits>

namespace tarvimo::output {

std::string gridText(const run::ResultGrid& grid, const GridRange& range, const std::string& separator,
                     const ExportHooks* hooks)
{
    std::vector<int> columns;
    // Columns past 255 never take part, so the scan stops at the smaller bound; a 300-column grid
    // scans only 0..255.
    const int lastColumn = std::min(grid.gridColumnCount() - 1, kMaxColumn);
    for (int c = 0; c <= lastColumn; ++c)
        if (range.takesPart(c))
            columns.push_back(c);
    // The separator comes before every cell, so each line starts with it: columns {0, 2} with a
    // tab give "\t<c0>\t<c2>\r\n".
    const auto lineOf = [&](int row) {
        std::string line;
        for (int c : columns) {
            line += separator;
            line += grid.cell(row, c);
        }
        line += "\r\n";
        return line;
    };
    // With no taking-part columns, all_of is true for every row, so nothing at all is written.
    const auto blank = [&](int row) {
        return std::all_of(columns.begin(), columns.end(),
                           [&](int c) { return text::trimView(grid.cell(row, c)).empty(); });
    };

    std::string out;
    bool first = true;
    forEachRowInRange(grid, range.rowFrom, range.rowTo, [&](int row) {
        // Differences are taken in long long and clamped, so a typed range of
        // -2000000000..2000000000 gives a maximum of INT_MAX instead of overflowing.
        if (hooks && hooks->progress)
            hooks->progress(clampToInt(static_cast<long long>(row) - range.rowFrom),
                            clampToInt(static_cast<long long>(range.rowTo) - range.rowFrom));
        if (blank(row))
            return;
        // The titles come out only once, ahead of the first non-blank row, so a range holding only
        // blank rows writes no title line either.
        if (first && range.withTitles)
            out += lineOf(0);
        first = false;
        out += lineOf(row);
    });
    return out;
}

void writeGridToFile(const run::ResultGrid& grid, bool append, bool openAfter, int colTo, int colFrom, int rowTo,
                     int rowFrom, bool includeColumnZero, bool withTitles, const std::string& fileName,
                     const std::string& separator, int targetKind, const ExportHooks& hooks,
                     const std::function<void(const std::string&)>& refused)
{
    GridRange range{colTo, colFrom, rowTo, rowFrom, includeColumnZero, withTitles};
    if (targetKind == kWorkbook) {
        if (fileName.empty())
            throw WorkbookSaveError("no workbook file name");
        try {
            writeWorkbook(grid, range, fileName, hooks);
        } catch (const ExportError& e) {
            // Every ExportError from the workbook writer becomes WorkbookSaveError, so the caller
            // shows the file-name message for it.
            throw WorkbookSaveError(e.what());
        }
    } else if (targetKind != kTextFile) {
        throw ExportError("this export target is not written to a file");
    } else {
        writeTextFile(grid, range, append, fileName, separator, hooks);
    }
    // Opening happens only after a successful write; without hooks.openFile nothing is opened and
    // nothing is said.
    if (openAfter && hooks.openFile && !hooks.openFile(fileName) && refused)
        refused("文件名无效！请指定一个有效的文件名");
}

void writeTextFile(const run::ResultGrid& grid, const GridRange& range, bool append, const std::string& fileName,
                   const std::string& separator, const ExportHooks& hooks)
{
    std::string bytes = gridText(grid, range, separator, &hooks);
    try {
        if (append) {
            std::string old;
            // When tryReadAll gives nothing, the new bytes simply start the file.
            if (files::tryReadAll(fileName, old))
                bytes.insert(0, old);
        }
        // Old and new content together are written through writeAtomic, so appending rewrites the
        // whole file.
        files::writeAtomic(fileName, bytes);
    } catch (const files::FileError& e) {
        throw ExportError(e.what());
    }
}

} // namespace tarvimo::output
