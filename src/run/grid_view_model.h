// What the user's view of the result grid shows: the grid's rows sorted by a column and
// narrowed by a filter text, as a proxy over the ResultGrid. Sorting and filtering are the
// view's alone: the grid keeps its rows in the order they came, with their serial numbers,
// and the exports and the automatic save read the grid, never this.
//
// Only the main thread touches it, as it does the grid.
#pragma once

#include "run/result_grid.h"

#include <QSortFilterProxyModel>

#include <string>
#include <vector>

namespace tarvimo::run {

// Sort order of two cells: both numbers compare as numbers, numbers come before text,
// text compares by its GBK bytes with ASCII letters folded (GBK orders the common Chinese
// characters by their reading), and blank cells come last. <0, 0, >0.
int compareCells(const std::string& a, const std::string& b);

class GridViewModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit GridViewModel(ResultGrid& grid, QObject* parent = nullptr);

    ResultGrid& grid() const { return grid_; }

    // Shows only the data rows where some cell holds the text (ASCII letters without
    // regard to case, never inside a double-byte character); empty shows every row.
    void setFilterText(const QString& text);
    const QString& filterText() const { return filterText_; }

    // The grid row (1 = the first data row) a view index stands for; -1 for none.
    int gridRow(const QModelIndex& viewIndex) const;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    // Model rows are grid rows without the title row.
    bool isAppendRow(int sourceRow) const { return grid_.isEmptyAppendRow(sourceRow + 1); }

    ResultGrid& grid_;
    QString filterText_;
    std::string filterGbk_;
};

// The grid rows as text a spreadsheet pastes: the cells of a row separated by TABs, one
// line per row, each ended by a line feed. A TAB or line break inside a cell becomes a
// space, so every row stays one line of the same cells; the blank of an empty field is
// written as nothing.
QString rowsAsText(const ResultGrid& grid, const std::vector<int>& gridRows);

} // namespace tarvimo::run
