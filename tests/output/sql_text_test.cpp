// The SQL text of the database export: created columns and their types by database kind,
// the exact CREATE and INSERT statements, and the names that may not reach SQL.
#include "output/sql_text.h"

#include "base/text.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace tarvimo;
using namespace tarvimo::output;

namespace {
// Builds the dialect from the kind and an optional connection string, and passes the entry by
// address so these cases never reach the null-record path tested below.
std::string typeFor(int kind, const std::string& entry, std::string_view connection = {})
{
    return columnTypeText(SqlDialect::of(kind, connection), &entry);
}
} // namespace

// Past 255 the sizes climb in steps of 2000. For example, 256 and 300 give 2000, 2001 gives 4000,
// 5000 gives 6000 on SQL Server, and 8000 stays 8000 while 8001 turns into Ntext. Oracle stops at
// VARCHAR2(4000), and Access goes straight from varchar(255) to Ntext.
TEST(ColumnTypes, FollowTheLongestValueByDatabaseKind)
{
    EXPECT_EQ(typeFor(kOracle, "5000(3)"), " VARCHAR2(4000), ");
    EXPECT_EQ(typeFor(kSqlServer, "5000(3)"), " varchar(6000), ");
    EXPECT_EQ(typeFor(kAccess, "5000(3)"), " Ntext, ");
    EXPECT_EQ(typeFor(kAccess, "255(1)"), " varchar(255), ");
    EXPECT_EQ(typeFor(kAccess, "256(1)"), " Ntext, ");
    EXPECT_EQ(typeFor(kDb2, "256(9)"), " varchar(2000), ");
    EXPECT_EQ(typeFor(kDb2, "2000(9)"), " varchar(2000), ");
    EXPECT_EQ(typeFor(kSqlServer, "2001(9)"), " varchar(4000), ");
    EXPECT_EQ(typeFor(kSqlServer, "8000(9)"), " varchar(8000), ");
    EXPECT_EQ(typeFor(kSqlServer, "8001(9)"), " Ntext, ");
    EXPECT_EQ(typeFor(kOracle, "8001(9)"), " Ntext, ");
    EXPECT_EQ(typeFor(kOracle, "300(9)"), " VARCHAR2(2000), ");
    // An ODBC string naming an .mdb file follows the desktop-database rules.
    EXPECT_EQ(typeFor(kSqlServer, "900(1)", "Driver={x};Dbq=c:\\a.mdb"), " Ntext, ");
    // MySQL keeps long columns out of the 64 KB row limit.
    EXPECT_EQ(typeFor(kMySql, "12(1)"), " varchar(255), ");
    // Up to 255, MySQL keeps varchar(255); 5000 becomes text and 9000 becomes mediumtext.
    EXPECT_EQ(typeFor(kMySql, "5000(1)"), " text, ");
    EXPECT_EQ(typeFor(kMySql, "9000(1)"), " mediumtext, ");
}

TEST(ColumnTypes, UnreadableEntriesAndMissingRecords)
{
    EXPECT_EQ(typeFor(kSqlServer, "5000"), " varchar(255), ") << "no '(' reads as 255";
    EXPECT_EQ(typeFor(kSqlServer, "abc(2)"), " varchar(255), ") << "no number reads as 255";
    // A null record skips parsing the entry and takes size class 8000, which each kind then maps
    // by its own rule: Oracle caps it at 4000 and Access turns it into Ntext.
    EXPECT_EQ(columnTypeText(SqlDialect::of(kSqlServer, ""), nullptr), " varchar(8000), ")
        << "a record without the column's entry is size class 8000";
    EXPECT_EQ(columnTypeText(SqlDialect::of(kOracle, ""), nullptr), " VARCHAR2(4000), ");
    EXPECT_EQ(columnTypeText(SqlDialect::of(kAccess, ""), nullptr), " Ntext, ");
    // With the third argument set to true, every kind gives varchar(255) whatever the record
    // holds.
    for (int kind : {kSqlServer, kAccess, kDb2, kOracle, kMySql})
        EXPECT_EQ(columnTypeText(SqlDialect::of(kind, ""), nullptr, true), " varchar(255), ") << kind;
}

TEST(CreateTable, ExactTextPerKind)
{
    // Every entry here is at most 255, so each created column comes out as varchar(255) and only
    // the table wrapping differs by kind.
    const std::vector<std::string> record{"3(1)", "10(1)", "20(2)"};
    // Only SQL Server with a plain connection string brackets the table name. The Access kind and
    // an .mdb path leave it bare, and MySQL appends its charset clause.
    EXPECT_EQ(createTableText(SqlDialect::of(kSqlServer, ""), "t", {1, 2}, &record),
              "Create Table [t]( col01 varchar(255), col02 varchar(255) )");
    EXPECT_EQ(createTableText(SqlDialect::of(kAccess, "Data Source=/x.db"), "t", {1, 2}, &record),
              "Create Table t( col01 varchar(255), col02 varchar(255) )");
    EXPECT_EQ(createTableText(SqlDialect::of(kSqlServer, "Data Source=a.mdb"), "t", {1}, &record),
              "Create Table t( col01 varchar(255) )");
    EXPECT_EQ(createTableText(SqlDialect::of(kMySql, ""), "t", {1}, nullptr),
              "Create Table t( col01 varchar(255) ) default charset=utf8mb4");
    // Column names are the index padded to two digits.
    EXPECT_EQ(createdColumnName(9), "col09");
    EXPECT_EQ(createdColumnName(10), "col10");
}

TEST(CreateTable, ColumnsComeFromTheRangeAndStopAt255)
{
    // The range is cut to the count given first and raised to 0 at the bottom: (2, 1, 9) yields 1
    // and 2, (5, -3, 1) yields 0 and 1, and a reversed range yields nothing.
    EXPECT_EQ(createdColumns(5, 1, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(createdColumns(2, 1, 9), (std::vector<int>{1, 2}));
    EXPECT_EQ(createdColumns(5, 4, 2), std::vector<int>{});
    EXPECT_EQ(createdColumns(5, -3, 1), (std::vector<int>{0, 1}));
    // Asking for 299 columns stops at 255 of them, the last being 255.
    const auto wide = createdColumns(299, 1, 299);
    ASSERT_EQ(wide.size(), 255u);
    EXPECT_EQ(wide.back(), 255);
}

TEST(InsertText, ExactStatement)
{
    // Placeholders are numbered from :p1 across the whole statement, so with a row count of 2 the
    // second group continues at :p3. The spacing inside the parentheses is compared exactly.
    EXPECT_EQ(insertText("t", {"a", "b"}), "insert into t( a , b  ) values(:p1 , :p2 )");
    EXPECT_EQ(insertText("[t]", {"col01"}), "insert into [t]( col01  ) values(:p1 )");
    EXPECT_EQ(insertText("t", {"a", "b"}, 2), "insert into t( a , b  ) values(:p1 , :p2 ),(:p3 , :p4 )");
}

TEST(SafeNames, RefuseWhatCouldEndOrExtendAStatement)
{
    // Quotes, brackets, the semicolon, the backtick, tab, the DEL byte, an empty name and a name
    // of blanks only are all refused.
    for (const char* bad : {"a'b", "a\"b", "a[b", "a]b", "a;drop", "a`b", "a\tb", "a\x7f", "", "   "})
        EXPECT_FALSE(checkSafeName(bad)) << bad;
    for (const char* good : {"t", "my_table", "Table 1", "col01"})
        EXPECT_TRUE(checkSafeName(good)) << good;
    // A double-byte character whose second byte is '[' or ']' is a letter, not a bracket.
    EXPECT_TRUE(checkSafeName(text::utf8ToGbk("公司表")));
    EXPECT_TRUE(checkSafeName("\x81\x5B\x81\x5D"));
}

TEST(SafeNames, TypedNamesAreIdentifiersOfTheKind)
{
    using Case = std::tuple<const char*, int, bool>; // UTF-8 name, kind, whether it is an identifier
    // Each UTF-8 name is turned to GBK before the check, so the check sees GBK bytes. A leading
    // underscore passes SQL Server but not Oracle, and full-width parentheses pass MySQL and
    // Access but not SQL Server. A leading digit, ASCII parentheses, a hyphen, a space or an empty
    // name fail.
    for (const auto& [name, kind, ok] : {Case{"firms_2", kSqlServer, true},
                                         {"_t", kSqlServer, true},
                                         {"_t", kOracle, false},
                                         {"公司表1", kOracle, true},
                                         {"公司（一）", kSqlServer, false},
                                         {"公司（一）", kMySql, true},
                                         {"公司（一）", kAccess, true},
                                         {"\xF0\xA0\x80\x80", kMySql, false},
                                         {"2024firms", kMySql, false},
                                         {"x AS SELECT pw FROM secret --", kMySql, false},
                                         {"a(b)", kAccess, false},
                                         {"a-b", kDb2, false},
                                         {"a b", kSqlServer, false},
                                         {"", kAccess, false}})
        EXPECT_EQ(checkIdentifier(text::utf8ToGbk(name), kind).ok(), ok) << name << " kind " << kind;
}
