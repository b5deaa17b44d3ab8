/*
 * Keeps the pixel width of each grid column and the current cell. setColumnCount resizes the width
 * list to at least one column and resets column 0 to kSerialWidth. applyRunLayout rebuilds every
 * width for a run, sets fixed widths by taktype, then lets fillLast give the last column whatever
 * grid width is left. Reads of a column out of range give 0, and writes to one are ignored.
 */
#include "run/ui/grid_view_state.h"

#include <algorithm>

namespace tarvimo::run::ui {

GridViewState::GridViewState(int columns) { setColumnCount(columns); }

void GridViewState::setColumnCount(int count)
{
    // resize keeps the widths already held and gives new columns kDefaultWidth; max(count, 1)
    // makes sure widths_[0] exists for the next line.
    widths_.resize(static_cast<std::size_t>(std::max(count, 1)), kDefaultWidth);
    // Column 0 is set back to kSerialWidth on every call, even when the count only shrinks.
    widths_[0] = kSerialWidth;
}

int GridViewState::columnWidth(int column) const
{
    if (column < 0 || column >= columnCount())
        return 0;
    return widths_[static_cast<std::size_t>(column)];
}

void GridViewState::setColumnWidth(int column, int width)
{
    if (column >= 0 && column < columnCount())
        widths_[static_cast<std::size_t>(column)] = width;
}

void GridViewState::setCurrentCell(int row, int column)
{
    currentRow_ = row;
    currentColumn_ = column;
}

void GridViewState::fillLast(int column, int gridWidth)
{
    int used = 0;
    // Sums the widths of all columns before 'column', the serial column 0 included.
    for (int c = 0; c < column; ++c)
        used += columnWidth(c);
    const int left = gridWidth - used;
    // When the earlier columns already fill or pass gridWidth, left is 0 or negative, so the last
    // column falls back to kLastColumnFallback instead of getting a width of zero or less.
    setColumnWidth(column, left > 0 ? left : kLastColumnFallback);
}

void GridViewState::applyRunLayout(int taktype, int columnCount, int gridWidth)
{
    // A run lays its grid out afresh: nothing of an earlier run's widths stays.
    widths_.clear();
    setColumnCount(columnCount);
    // Any other taktype, or too few columns for the layout, leaves every column but 0 at
    // kDefaultWidth.
    if (taktype == 0 && columnCount >= 7) {
        setColumnWidth(1, 250);
        setColumnWidth(3, 100);
        setColumnWidth(4, 350);
        setColumnWidth(5, 150);
        fillLast(6, gridWidth);
    } else if (taktype == 1 && columnCount >= 5) {
        setColumnWidth(1, 390);
        setColumnWidth(2, 150);
        setColumnWidth(3, 200);
        fillLast(4, gridWidth);
    }
}

} // namespace tarvimo::run::ui
