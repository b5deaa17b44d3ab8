/*
 * Builds the SQL text of the database export from GBK names. SqlDialect decides bracketing and
 * Access rules; columnTypeText turns a length-record entry into a size class and then into a type
 * for the kind; createTableText joins the created column names and types into one statement;
 * insertText writes numbered placeholders for one or more rows. The two checks walk a name one
 * character at a time and return a UTF-8 failure message before that name is placed in SQL text.
 * No function keeps any state.
 */
#include "output/sql_text.h"

#include "base/text.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <charconv>

namespace tarvimo::output {

SqlDialect SqlDialect::of(int dbType, std::string_view connectionString)
{
    SqlDialect d;
    d.kind = dbType;
    // Kind 1 always gets Access rules, and so do kinds 0 and 2 whose connection string contains
    // ".mdb" (the search is case-sensitive). Oracle and MySQL never do. For example, kind 0 with
    // "x.mdb" gives access true, and bracketsNames then answers false.
    d.access = dbType == kAccess || (dbType < kOracle && connectionString.find(".mdb") != std::string_view::npos);
    return d;
}

std::string SqlDialect::tableName(std::string_view name) const
{
    // The name is placed between the brackets exactly as given; nothing inside it is escaped.
    if (bracketsNames())
        return "[" + std::string(name) + "]";
    return std::string(name);
}

namespace {

// The length before the first "(" of an entry; 255 when there is none or it is no number.
long long entryLength(const std::string& entry)
{
    // An entry reads "length(row)". For example, "300(12)" gives 300, while "(12)", "abc(3)" or an
    // entry with no "(" gives 255.
    const auto open = entry.find('(');
    if (open == std::string::npos)
        return 255;
    const std::string_view digits = text::trimView(std::string_view(entry).substr(0, open));
    long long value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A trailing non-digit such as "12x", an empty prefix, or a number too large for long long all
    // fall back to 255. A negative number passes through and later lands in class 255.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return 255;
    return value;
}

long long sizeClass(long long length)
{
    // Each length is rounded up to the next bound. For example, 0 or less and 255 give 255, 300
    // gives 2000, 4001 gives 6000, and 9000 gives 10000.
    if (length <= 255)
        return 255;
    if (length <= 2000)
        return 2000;
    if (length <= 4000)
        return 4000;
    if (length <= 6000)
        return 6000;
    if (length <= 8000)
        return 8000;
    return 10000;
}

} // namespace

std::string columnTypeText(const SqlDialect& dialect, const std::string* entry, bool recordMissing)
{
    // With no length record at all, every column is varchar(255) whatever the dialect.
    if (recordMissing)
        return " varchar(255), ";
    // A column the record has no entry for counts as length 8000. That gives Ntext on Access, text
    // on MySQL, VARCHAR2(4000) on Oracle and varchar(8000) elsewhere.
    const long long length = entry ? entryLength(*entry) : 8000;
    // Access only tells 255 and below from anything longer; it never uses the size classes.
    if (dialect.access)
        return length <= 255 ? " varchar(255), " : " Ntext, ";
    const long long s = sizeClass(length);
    if (dialect.kind == kMySql) {
        // A MySQL row holds at most 64 KB of varchar, so longer columns are text columns.
        if (s <= 255)
            return " varchar(255), ";
        // Class 255 stays varchar, classes 2000 to 8000 become text, and class 10000 becomes
        // mediumtext.
        return s <= 8000 ? " text, " : " mediumtext, ";
    }
    // Class 10000 (a length over 8000) becomes Ntext for SQL Server, DB2 and Oracle alike.
    if (s > 8000)
        return " Ntext, ";
    if (dialect.kind == kOracle)
        return " VARCHAR2(" + std::to_string(std::min<long long>(s, 4000)) + "), ";
    return " varchar(" + std::to_string(s) + "), ";
}

// Index 9 gives "col09" and index 10 gives "col10", so names up to col99 sort in column order.
std::string createdColumnName(int index) { return (index <= 9 ? "col0" : "col") + std::to_string(index); }

std::vector<int> createdColumns(int lastCandidate, int colFrom, int colTo)
{
    std::vector<int> out;
    // The range starts at colFrom (raised to 0) and stops at the smallest of lastCandidate, colTo
    // and 255. For example, (300, -2, 1000) gives 0..255, which is 256 columns; colFrom greater
    // than colTo gives none.
    for (int n = std::max(0, colFrom); n <= lastCandidate && n <= colTo && n <= 255; ++n)
        out.push_back(n);
    return out;
}

std::string createTableText(const SqlDialect& dialect, std::string_view table, const std::vector<int>& columns,
                            const std::vector<std::string>* lengthRecord)
{
    std::string columnsText;
    for (int n : columns) {
        const std::string* entry = nullptr;
        // An index past the end of the record leaves entry null (size class 8000). A null record
        // instead sets recordMissing for every column.
        if (lengthRecord && n >= 0 && static_cast<std::size_t>(n) < lengthRecord->size())
            entry = &(*lengthRecord)[static_cast<std::size_t>(n)];
        columnsText += createdColumnName(n) + columnTypeText(dialect, entry, lengthRecord == nullptr);
    }
    // Every type text ends in ", ", so this removes the last separator. With no columns the list
    // stays empty.
    if (columnsText.size() >= 2)
        columnsText.resize(columnsText.size() - 2);
    std::string sql = "Create Table " + dialect.tableName(table) + "( " + columnsText + " )";
    // MySQL servers may default to a single-byte character set; the rows are Chinese.
    if (dialect.kind == kMySql)
        sql += " default charset=utf8mb4";
    return sql;
}

std::string insertText(std::string_view table, const std::vector<std::string>& fields, std::size_t rows)
{
    std::string names;
    // For fields {a, b}, "a , b , " is cut to "a , b ", which keeps a space before " )".
    for (const std::string& f : fields)
        names += f + " , ";
    if (names.size() >= 2)
        names.resize(names.size() - 2);
    std::string sql = "insert into " + std::string(table) + "( " + names + " ) values";
    // The placeholder number runs on across rows: two fields over two rows give :p1..:p4. With
    // rows 0 the text ends at "values".
    std::size_t number = 1;
    for (std::size_t r = 0; r < rows; ++r) {
        std::string params;
        for (std::size_t k = 0; k < fields.size(); ++k)
            params += ":p" + std::to_string(number++) + " , ";
        if (params.size() >= 2)
            params.resize(params.size() - 2);
        sql += (r ? ",(" : "(") + params + ")";
    }
    return sql;
}

Expected<void> checkSafeName(std::string_view name)
{
    // A name of only blanks is rejected before any character is tested.
    if (text::trimView(name).empty())
        return fail("名称不能为空");
    // Only the byte that starts each character, as text::charLen measures it, is tested; bytes of
    // 0x80 and above always pass.
    for (std::size_t i = 0; i < name.size(); i += text::charLen(name, i)) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '\'' || c == '"' || c == '[' || c == ']' || c == ';' || c == '`')
            return fail("名称 \"" + text::gbkToUtf8(name) +
                        "\" 含有引号、方括号、分号、反引号或控制字符，不能用于数据库");
    }
    return {};
}

Expected<void> checkIdentifier(std::string_view name, int dbKind)
{
    if (text::trimView(name).empty())
        return fail("名称不能为空");
    // Decoding to UCS-4 tests whole code points, including those beyond the basic plane.
    const QString wide = QString::fromUtf8(text::gbkToUtf8(name));
    // Oracle and DB2 also refuse a leading underscore.
    const bool letterFirst = dbKind == kOracle || dbKind == kDb2;
    bool first = true, ok = true;
    for (const char32_t c : wide.toUcs4()) {
        const bool asciiLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Non-ASCII decimal digits, such as full-width ones, count as digits, so they too may not
        // begin a name.
        const bool digit = c < 0x80 ? (c >= '0' && c <= '9') : QChar::isDigit(c);
        bool allowed = asciiLetter || digit || c == '_';
        if (c >= 0x80) {
            if (dbKind == kAccess)
                allowed = true;
            else if (dbKind == kMySql)
                allowed = c <= 0xFFFF;
            else
                allowed = QChar::isLetterOrNumber(c);
        }
        // The first-character rule overrides the kind rule. For example, "1abc" fails for every
        // kind, and "_a" fails only for Oracle and DB2.
        if (first && (digit || (letterFirst && c == '_')))
            allowed = false;
        // Every character is still visited after a failure; only the combined result is used.
        ok = ok && allowed;
        first = false;
    }
    if (ok)
        return {};
    return fail("名称 \"" + text::gbkToUtf8(name) +
                "\" 不能用于数据库: 只能含字母、数字、下划线和汉字, 且不以数字开头");
}

} // namespace tarvimo::output
