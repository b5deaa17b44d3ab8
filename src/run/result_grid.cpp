/*
 * Keeps the grid as rows of GBK strings and serves them as a Qt table model whose row i is grid
 * row i + 1. setCell, appendRow, setTitles, setColumnCount and resetToTitles each emit the model
 * signals their change needs. They also keep two side records: lower-cased value sets per column
 * for columnHolds, and the longest value per column for lengthRecord. A value set is built on a
 * column's first test and is dropped whenever a cell of that column changes other than by an
 * append. Mobile marking reads the column whose title contains the mobile title text.
 */
#include "run/result_grid.h"

#include "base/text.h"
#include "run/qt_text.h"

#include <QByteArray>

#include <algorithm>

namespace tarvimo::run {

namespace {
// cell() returns a reference, so positions outside the grid need a lasting empty string.
const std::string kNoCell;
}

ResultGrid::ResultGrid(QObject* parent) : QAbstractTableModel(parent)
{
    // A title row and the empty append row: a new grid has 0 data rows, and one unbuilt value set
    // per column.
    rows_.assign(2, emptyRow());
    index_.resize(static_cast<std::size_t>(columns_));
}

const std::string& ResultGrid::cell(int row, int column) const
{
    if (row < 0 || row >= gridRowCount() || column < 0 || column >= columns_)
        return kNoCell;
    return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void ResultGrid::setCell(int row, int column, std::string value)
{
    if (row < 0 || row >= gridRowCount() || column < 0 || column >= columns_)
        return;
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = std::move(value);
    // The old value may still be in the column's set, so the set is dropped and the next
    // columnHolds rebuilds it.
    invalidateIndex(column);
    // Row 0 is the header; any other grid row is model row row - 1.
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, column, column);
    } else {
        const QModelIndex i = createIndex(row - 1, column);
        emit dataChanged(i, i);
    }
}

void ResultGrid::setColumnCount(int count)
{
    // At least one column is kept.
    count = std::max(count, 1);
    if (count == columns_)
        return;
    // A reset, because every row changes width. Every value set is dropped, since new empty cells
    // or removed columns would make it wrong.
    beginResetModel();
    columns_ = count;
    for (auto& r : rows_)
        r.resize(static_cast<std::size_t>(count));
    index_.assign(static_cast<std::size_t>(count), std::nullopt);
    // longest_ only shrinks here; noteLength grows it again for a column when it needs the slot.
    longest_.resize(std::min(longest_.size(), static_cast<std::size_t>(count)));
    endResetModel();
}

void ResultGrid::setTitles(const std::vector<std::string>& titles, int columnCount)
{
    // Row 0 must already have columns_ cells before the loop writes them. Titles beyond the count
    // are dropped, and missing ones become empty.
    setColumnCount(columnCount);
    for (int c = 0; c < columns_; ++c) {
        const auto k = static_cast<std::size_t>(c);
        rows_[0][k] = k < titles.size() ? titles[k] : std::string();
        invalidateIndex(c);
    }
    emit headerDataChanged(Qt::Horizontal, 0, columns_ - 1);
}

void ResultGrid::appendRow(const std::vector<std::string>& fields)
{
    // last is the current append row. With 2 data rows the grid has 4 rows and last is 3; model
    // row 3 is the new append row at grid row 4.
    const int last = gridRowCount() - 1;
    // The new append row comes first and the filled row is announced after it, so a view
    // that sorts or filters the rows weighs the filled row as a data row.
    beginInsertRows(QModelIndex(), last, last);
    rows_.push_back(emptyRow());
    endInsertRows();
    // The reference is taken after push_back, because push_back may move the rows.
    Row& row = rows_[static_cast<std::size_t>(last)];
    const std::size_t n = std::min(fields.size(), row.size());
    for (std::size_t c = 0; c < n; ++c) {
        // An empty field keeps its cell with a blank, so the next field does not take it.
        row[c] = fields[c].empty() ? std::string(" ") : fields[c];
        // Only a set already built is updated; an unbuilt one later reads every row.
        if (index_[c])
            index_[c]->insert(text::toLower(row[c]));
        // The length is that of the stored value, so an empty field counts as 1 for its blank.
        noteLength(static_cast<int>(c), row[c].size(), last);
    }
    anyAppended_ = true;
    // Model row last - 1 is the grid row just filled.
    emit dataChanged(createIndex(last - 1, 0), createIndex(last - 1, columns_ - 1));
}

void ResultGrid::resetToTitles()
{
    beginResetModel();
    // The titles stay, one fresh append row follows, and every side record starts over.
    rows_.resize(1);
    rows_.push_back(emptyRow());
    index_.assign(static_cast<std::size_t>(columns_), std::nullopt);
    longest_.clear();
    anyAppended_ = false;
    endResetModel();
}

int ResultGrid::lastSerialNumber() const
{
    // The empty append row and a title that is not a number are skipped. With serials 1 to 5 above
    // the append row the result is 5, and 0 when none reads as a positive integer.
    for (int r = gridRowCount() - 1; r >= 0; --r) {
        int n = 0;
        if (text::parseInt32(text::trimView(cell(r, 0)), n, false) && n > 0)
            return n;
    }
    return 0;
}

// 3 data rows make 5 grid rows: 5 - 2 + 0 = 3. If the last row's first cell is filled, for example
// by an edit, that row counts as well.
int ResultGrid::dataRowCount() const { return gridRowCount() - 2 + (isEmptyAppendRow(gridRowCount() - 1) ? 0 : 1); }

bool ResultGrid::columnHolds(int column, const std::string& value) const
{
    if (column < 0 || column >= columns_)
        return false;
    auto& slot = index_[static_cast<std::size_t>(column)];
    // The set is built from every row, the title row and the append row included. index_ is
    // mutable so this const query can build it.
    if (!slot) {
        slot.emplace();
        slot->reserve(rows_.size());
        for (const auto& r : rows_)
            slot->insert(text::toLower(r[static_cast<std::size_t>(column)]));
    }
    return slot->count(text::toLower(value)) > 0;
}

int ResultGrid::firstColumnTitled(std::string_view part) const
{
    for (int c = 0; c < columns_; ++c)
        if (text::findChar(title(c), part) != std::string::npos)
            return c;
    return -1;
}

std::vector<std::string> ResultGrid::lengthRecord() const
{
    std::vector<std::string> record;
    // Empty until the first append, even when cells have been edited.
    if (!anyAppended_)
        return record;
    for (int c = 0; c < columns_; ++c) {
        // A column with no entry reads "0(0)". "12(4)" means the longest value had 12 bytes and
        // first appeared in grid row 4; the strict > in noteLength keeps the earliest row on ties.
        const Longest l = static_cast<std::size_t>(c) < longest_.size() ? longest_[static_cast<std::size_t>(c)]
                                                                        : Longest{};
        record.push_back(std::to_string(l.length) + "(" + std::to_string(l.row) + ")");
    }
    return record;
}

void ResultGrid::noteLength(int column, std::size_t length, int row)
{
    if (longest_.size() <= static_cast<std::size_t>(column))
        longest_.resize(static_cast<std::size_t>(column) + 1);
    Longest& l = longest_[static_cast<std::size_t>(column)];
    if (length > l.length) {
        l.length = length;
        l.row = row;
    }
}

void ResultGrid::invalidateIndex(int column) const
{
    if (column >= 0 && static_cast<std::size_t>(column) < index_.size())
        index_[static_cast<std::size_t>(column)].reset();
}

void ResultGrid::setMarkMobiles(bool on)
{
    if (markMobiles_ == on)
        return;
    markMobiles_ = on;
    // Only the role changes, over column 3 of every model row, and only when there is a data row
    // and a column 3.
    if (gridRowCount() > 2 && columns_ > 3)
        emit dataChanged(createIndex(0, 3), createIndex(gridRowCount() - 2, 3), {InvalidMobileRole});
}

bool ResultGrid::invalidMobile(int row, int column) const
{
    // Only column 3 of a data row is marked, but the value tested is the one in the mobile column
    // of the same row.
    if (!markMobiles_ || column != 3 || row < 1 || row >= gridRowCount())
        return false;
    const int mobileColumn = firstColumnTitled(text::utf8ToGbk("手机"));
    if (mobileColumn < 0)
        return false;
    const std::string& value = cell(row, mobileColumn);
    if (text::trimView(value).empty() || value.find('*') != std::string::npos)
        return false; // blank or a masked number
    // Marked when the pattern set finds no mobile number in the value.
    return patterns_.mobiles(value).empty();
}

std::string ResultGrid::linkAt(int row, int column) const
{
    // The title row and the serial column never give a link.
    if (row < 1 || column < 1)
        return {};
    const std::string& c = cell(row, column);
    if (text::findNoCase(c, "http://") == std::string::npos && text::findNoCase(c, "https://") == std::string::npos)
        return {};
    return text::trim(c);
}

// ---- Item model ---------------------------------------------------------------------------

int ResultGrid::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : gridRowCount() - 1; }

int ResultGrid::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant ResultGrid::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row() + 1;
    const std::string& c = cell(row, index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return fromGbk(c);
    case RawTextRole:
        // The stored bytes, with no conversion from GBK.
        return QByteArray(c.data(), static_cast<qsizetype>(c.size()));
    case InvalidMobileRole:
        return invalidMobile(row, index.column());
    default:
        return {};
    }
}

QVariant ResultGrid::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return fromGbk(title(section));
    // The vertical header numbers the rows from 1, the same as grid row numbers.
    return section + 1;
}

Qt::ItemFlags ResultGrid::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool ResultGrid::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    // The edit goes back to GBK. Out of range, setCell does nothing, yet this call still reports
    // true.
    setCell(index.row() + 1, index.column(), toGbk(value.toString()));
    return true;
}

} // namespace tarvimo::run
