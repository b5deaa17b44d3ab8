/*
 * Gives the sort order of grid cells, the proxy that shows a ResultGrid sorted and filtered, and
 * the tab-separated text of chosen grid rows. The proxy's source rows are grid rows minus one,
 * because grid row 0 holds the titles. lessThan and filterAcceptsRow read the stored GBK cells
 * straight from the grid rather than through data(), so they compare and search bytes without any
 * conversion. setFilterText keeps a GBK copy of the filter and calls invalidate(), which reruns
 * both sorting and filtering.
 */
#include "run/grid_view_model.h"

#include "base/text.h"
#include "run/qt_text.h"

#include <algorithm>
#include <charconv>

namespace tarvimo::run {

namespace {

// A cell that is wholly a decimal number ("12", "-3.5"); no exponents or words, so
// "1e5" and "nan" stay text.
bool readNumber(std::string_view s, double& out)
{
    if (s.empty())
        return false;
    // A sign is skipped for the scan, so "-" or "+." alone has no digit and stays text; "1.2.3"
    // fails at its second point.
    std::size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    bool digit = false, point = false;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] >= '0' && s[k] <= '9')
            digit = true;
        else if (s[k] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (!digit)
        return false;
    // from_chars takes a leading '-' but not a '+', so only the plus is cut off.
    if (s[0] == '+')
        s.remove_prefix(1);
    return std::from_chars(s.data(), s.data() + s.size(), out).ec == std::errc();
}

unsigned char folded(char c)
{
    // Bytes are compared unsigned, so GBK bytes above 0x7F sort after all ASCII and are never
    // folded.
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u + 32) : u;
}

} // namespace

int compareCells(const std::string& a, const std::string& b)
{
    const std::string_view x = text::trimView(a), y = text::trimView(b);
    // After trimming, a blank cell sorts after any filled one: "" against "x" gives 1 - 0 = 1, and
    // two blanks are equal.
    if (x.empty() || y.empty())
        return static_cast<int>(x.empty()) - static_cast<int>(y.empty());
    double m = 0, n = 0;
    const bool xn = readNumber(x, m), yn = readNumber(y, n);
    if (xn && yn)
        return m < n ? -1 : (n < m ? 1 : 0);
    // Only one side is a number: the number comes first, so "7" sorts before "abc".
    if (xn != yn)
        return xn ? -1 : 1;
    const std::size_t len = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < len; ++i) {
        const unsigned char p = folded(x[i]), q = folded(y[i]);
        if (p != q)
            return p < q ? -1 : 1;
    }
    // With an equal common part, the shorter text comes first: "ab" before "abc".
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

GridViewModel::GridViewModel(ResultGrid& grid, QObject* parent) : QSortFilterProxyModel(parent), grid_(grid)
{
    setSourceModel(&grid);
}

void GridViewModel::setFilterText(const QString& text)
{
    if (text == filterText_)
        return;
    filterText_ = text;
    filterGbk_ = toGbk(text);
    invalidate();
}

int GridViewModel::gridRow(const QModelIndex& viewIndex) const
{
    const QModelIndex s = mapToSource(viewIndex);
    // An index the proxy cannot map gives an invalid source index and so -1.
    return s.isValid() ? s.row() + 1 : -1;
}

bool GridViewModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The empty append row stays at the bottom whichever way the rows are sorted; the
    // proxy asks the other way round for a descending sort.
    const bool descending = sortOrder() == Qt::DescendingOrder;
    // In an ascending sort, false keeps the append row from moving up. The proxy flips the
    // comparison for a descending sort, so true keeps it at the bottom there too.
    if (isAppendRow(left.row()))
        return descending;
    if (isAppendRow(right.row()))
        return !descending;
    return compareCells(grid_.cell(left.row() + 1, left.column()), grid_.cell(right.row() + 1, right.column())) < 0;
}

bool GridViewModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    // An empty filter accepts every row, the append row included.
    if (filterGbk_.empty())
        return true;
    // The append row holds nothing a filter could match.
    if (isAppendRow(sourceRow))
        return false;
    for (int c = 0; c < grid_.gridColumnCount(); ++c)
        if (text::findNoCase(grid_.cell(sourceRow + 1, c), filterGbk_) != std::string::npos)
            return true;
    return false;
}

QString rowsAsText(const ResultGrid& grid, const std::vector<int>& gridRows)
{
    std::string out;
    for (int r : gridRows) {
        for (int c = 0; c < grid.gridColumnCount(); ++c) {
            std::string cell = grid.cell(r, c);
            // appendRow stores an empty field as a single blank, so that blank is written as an
            // empty cell.
            if (cell == " ")
                cell.clear();
            std::replace_if(
                cell.begin(), cell.end(), [](char ch) { return ch == '\t' || ch == '\r' || ch == '\n'; }, ' ');
            if (c > 0)
                out += '\t';
            out += cell;
        }
        out += '\n';
    }
    return fromGbk(out);
}

} // namespace tarvimo::run
