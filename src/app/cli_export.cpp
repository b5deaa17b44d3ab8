// `tarvimo-cli export`: a rows file (as run, search and the automatic save write it)
// loaded into a grid and exported as the export dialog does, with the dialog's messages
// on standard error. The database is the one section DB of DefaultSet.ini configures.
#include "app/cli.h"

#include "app/cli_headless.h"
#include "app/cli_parser.h"
#include "base/files.h"
#include "base/home.h"
#include "base/text.h"
#include "output/db_interface.h"
#include "output/export_form.h"
#include "output/rows_file.h"

namespace tarvimo::cli {

namespace {

// "A-B" into its two texts; false when there is no "-" after the first character.
bool splitRange(const std::string& range, std::string& from, std::string& to)
{
    // The search starts at index 1, so a leading '-' is part of A. For example, "3-7" gives "3"
    // and "7", "-2-5" gives "-2" and "5", "3-" gives "3" and an empty B, and "5" fails.
    const std::size_t dash = range.find('-', 1);
    if (dash == std::string::npos)
        return false;
    from = range.substr(0, dash);
    to = range.substr(dash + 1);
    return true;
}

} // namespace

const CommandSpec& exportCommand()
{
    static const CommandSpec spec{
        "export",
        "export a rows file to a text file, a workbook or the configured database",
        {{"ROWS", "a rows file as run, search and the automatic save write it (GBK or UTF-8)"}},
        {{"text", OptionSpec::kText, "FILE", "write a text file (\".txt\" appended unless present)"},
         {"sep", OptionSpec::kText, "S", "the text file's field separator (default: one TAB)"},
         {"xlsx", OptionSpec::kText, "FILE", "write a workbook (\".xlsx\" appended unless present)"},
         {"db", OptionSpec::kText, "TABLE", "insert into TABLE of the database of DefaultSet.ini section DB"},
         {"new", OptionSpec::kFlag, "", "create TABLE first, one column per exported grid column"},
         {"map", OptionSpec::kText, "TPL", "insert through a column-mapping template (.tpl)"},
         {"rows", OptionSpec::kText, "A-B", "grid rows A to B (default: every collected row)"},
         {"cols", OptionSpec::kText, "A-B", "grid columns A to B (default: 1 to the last column)"},
         {"titles", OptionSpec::kFlag, "", "write the column titles first (text and workbook)"}},
        {},
        "Exactly one of --text, --xlsx and --db. Grid row 0 holds the titles, rows 1.. the\n"
        "collected rows; column 0 is the serial number, which text and workbook always carry.\n"
        "Exit status 0 when the export completed, 1 on any failure, 2 for wrong usage.\n"};
    return spec;
}

int runExport(const std::vector<std::string>& args, const std::string& home, std::ostream& out, std::ostream& err)
{
    int status = kOk;
    const auto line = parseOrReport(exportCommand(), args, out, err, status);
    if (!line)
        return status;
    // Each has() counts as 0 or 1, so the sum is the number of targets given.
    const int targets = line->has("text") + line->has("xlsx") + line->has("db");
    if (targets != 1)
        return usageError(exportCommand(), "give exactly one of --text, --xlsx and --db", err);
    // The option combinations are checked before anything is loaded, so wrong usage exits with 2
    // without touching files.
    if ((line->has("new") || line->has("map")) && !line->has("db"))
        return usageError(exportCommand(), "--new and --map go with --db", err);
    if (line->has("new") && line->has("map"))
        return usageError(exportCommand(), "--new and --map exclude each other", err);
    if (line->has("sep") && !line->has("text"))
        return usageError(exportCommand(), "--sep goes with --text", err);

    auto app = ensureApplication();
    run::ResultGrid grid;
    try {
        // A rows file that cannot be read exits with 1.
        output::loadRowsFile(line->arguments[0], grid);
    } catch (const files::FileError& e) {
        err << "tarvimo-cli: " << e.what() << "\n";
        return kFileError;
    }

    const int kind = line->has("text") ? output::kTextFile : line->has("xlsx") ? output::kWorkbook : output::kDatabase;
    StreamMessages messages(err);
    output::TexportForm::Hooks hooks;
    // The hook ignores the names the form proposes and always returns the file given on the
    // command line.
    const std::string file = line->has("text") ? line->value("text") : line->value("xlsx");
    hooks.saveFileName = [&](const std::string&, const std::string&) { return std::optional<std::string>(file); };
    // Nothing is opened from the command line; the export says where the file went.
    hooks.openFile = [](const std::string&) { return Expected<void>(); };
    // Starting at -10 makes the first call print: 0/10 is 0 and -10/10 is -1. After that a line
    // appears only when the tens digit changes, so 3% and 9% are silent and 12% prints.
    int lastPercent = -10;
    hooks.progress = [&](int position, int maximum) {
        // The 100LL keeps position*100 from overflowing int on large grids. A zero maximum counts
        // as done.
        const int percent = maximum > 0 ? static_cast<int>(100LL * position / maximum) : 100;
        if (percent / 10 != lastPercent / 10) {
            err << "tarvimo-cli: " << percent << "%\n";
            lastPercent = percent;
        }
    };
    output::TexportForm form(grid, kind, home::settingsPath(home), messages, nullptr, hooks);
    // By default the export ends at the last collected row. --rows replaces both ends of the
    // range.
    form.rowTo = std::to_string(grid.dataRowCount());
    if (line->has("rows") && !splitRange(line->value("rows"), form.rowFrom, form.rowTo))
        return usageError(exportCommand(), "--rows takes A-B", err);
    if (line->has("cols") && !splitRange(line->value("cols"), form.colFrom, form.colTo))
        return usageError(exportCommand(), "--cols takes A-B", err);
    form.withTitles = line->has("titles");
    if (line->has("sep"))
        form.separator = text::utf8ToGbk(line->value("sep"));

    if (kind == output::kDatabase) {
        const std::string table = text::utf8ToGbk(line->value("db"));
        form.useNewTable = line->has("new");
        form.newTableName = table;
        // With --new nothing is connected here, and the connection and the table creation are left
        // to save().
        if (!form.useNewTable) {
            try {
                // A false result from connect ends with status 1. A thrown DbError is shown as the
                // connection-failure warning.
                if (!form.connect())
                    return kFileError;
            } catch (const output::DbError& e) {
                messages.warning(std::string("连接失败！\r\n") + e.what());
                return kFileError;
            }
            // Table names match without regard to case. checkedTable() stays negative when nothing
            // matched.
            for (std::size_t i = 0; i < form.tableList.size(); ++i)
                if (text::equalsNoCase(form.tableList[i], table))
                    form.checkTable(static_cast<int>(i));
            if (form.checkedTable() < 0) {
                messages.warning("表 " + line->value("db") + " 在数据库中不存在");
                return kFileError;
            }
            if (line->has("map")) {
                // Every kind, MySQL too, maps onto the listed table's own fields, so the
                // template's no-duplicate marks find their fields.
                const std::string mapTable = form.tableList[static_cast<std::size_t>(form.checkedTable())];
                std::vector<std::string> fields;
                try {
                    fields = form.tableFields(mapTable);
                } catch (const output::DbError& e) {
                    messages.warning(e.what());
                    return kFileError;
                }
                // The mapping dialog works on form.mapping, loads the template, and ends the
                // export with 1 unless confirm() accepts it.
                output::TDBinterfaceForm mapping(mapTable, fields, form.mapping, messages, &grid);
                mapping.loadTemplate(line->value("map"));
                if (!mapping.confirm())
                    return kFileError;
            }
        }
    }
    form.save();
    // The status counts warnings, so any warning during the export makes the exit status 1.
    return messages.warnings == 0 ? kOk : kFileError;
}

} // namespace tarvimo::cli
