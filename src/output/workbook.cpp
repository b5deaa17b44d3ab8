/*
 * Writes the rows of a grid range into one worksheet of an xlsx workbook through libxlsxwriter,
 * building it at a temporary path handed over by files::writeAtomicVia. The kept columns are
 * chosen first; the write lambda then streams rows in ascending order, as constant_memory mode
 * needs, with the title row first at sheet row 0. Cell text is converted from GBK to UTF-8 and cut
 * to kMaxWorkbookCell bytes. File and library failures surface as ExportError, and a cut cell is
 * reported once at the end through hooks.notice.
 */
#include "output/workbook.h"

#include "base/files.h"
#include "base/text.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

namespace tarvimo::output {

namespace {

struct WorkbookCloser {
    void operator()(lxw_workbook* wb) const { workbook_close(wb); }
};

// libxlsxwriter's words for a failure, and the system's when a call into it set errno (a
// full disk says so rather than only "error creating output xlsx file").
std::string workbookError(lxw_error e, int err)
{
    // The errno text is added only when the caller passes a non-zero value, which happens only
    // after workbook_close.
    std::string why = std::string("workbook: ") + lxw_strerror(e);
    if (err != 0)
        why += " (" + std::generic_category().message(err) + ")";
    return why;
}

// The UTF-8 text of a cell, cut to what a workbook cell holds.
std::string cellText(const std::string& gbk, bool& cut)
{
    std::string utf8 = text::gbkToUtf8(gbk);
    if (utf8.size() > kMaxWorkbookCell) {
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so no character is split; if the
        // byte at the limit continues a 3-byte character whose lead sits at limit-2, end moves to
        // limit-2 and the whole character is dropped.
        std::size_t end = kMaxWorkbookCell;
        while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80)
            --end;
        utf8.resize(end);
        cut = true;
    }
    return utf8;
}

} // namespace

void writeWorkbook(const run::ResultGrid& grid, const GridRange& range, const std::string& fileName,
                   const ExportHooks& hooks)
{
    std::vector<int> columns;
    // Columns past kMaxColumn are never written, however wide the grid is.
    const int lastColumn = std::min(grid.gridColumnCount() - 1, kMaxColumn);
    for (int c = 0; c <= lastColumn; ++c)
        if (range.takesPart(c))
            columns.push_back(c);

    bool cut = false;
    const auto write = [&](const std::string& tmp) {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        std::unique_ptr<lxw_workbook, WorkbookCloser> wb(workbook_new_opt(tmp.c_str(), &options));
        if (!wb)
            throw files::FileError("Unable to write to " + fileName);
        lxw_worksheet* sheet = workbook_add_worksheet(wb.get(), nullptr);
        const auto put = [&](int sheetRow, int gridRow) {
            for (int c : columns) {
                const std::string& value = grid.cell(gridRow, c);
                // Empty cells are skipped and stay blank in the sheet.
                if (value.empty())
                    continue;
                const lxw_error e = worksheet_write_string(sheet, static_cast<lxw_row_t>(sheetRow),
                                                           static_cast<lxw_col_t>(c), cellText(value, cut).c_str(),
                                                           nullptr);
                if (e != LXW_NO_ERROR)
                    throw files::FileError(workbookError(e, 0));
            }
        };
        bool first = true;
        forEachRowInRange(grid, range.rowFrom, range.rowTo, [&](int row) {
            if (hooks.progress)
                hooks.progress(clampToInt(static_cast<long long>(row) - range.rowFrom),
                               clampToInt(static_cast<long long>(range.rowTo) - range.rowFrom));
            // The titles go out once, just before the first row of the range.
            if (first && range.withTitles)
                put(0, 0);
            first = false;
            put(row, row);
        });
        // Cleared so a value left by earlier calls is not blamed on the close.
        errno = 0;
        // Released first because workbook_close frees the workbook, so the closer must not close
        // it again.
        const lxw_error e = workbook_close(wb.release());
        if (e != LXW_NO_ERROR)
            throw files::FileError(workbookError(e, errno));
    };
    try {
        files::writeAtomicVia(fileName, write);
    } catch (const files::FileError& e) {
        throw ExportError(e.what());
    }
    if (cut && hooks.notice)
        hooks.notice("单元格文字超过 " + std::to_string(kMaxWorkbookCell) + " 字节, 已截断");
}

} // namespace tarvimo::output
