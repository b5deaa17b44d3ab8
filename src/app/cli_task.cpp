// `tarvimo-cli task ...`: read, write and inspect task files exactly as the program does,
// through the encrypted store with its plain fallback.
#include "app/cli.h"

#include "app/cli_parser.h"
#include "base/files.h"
#include "base/text.h"
#include "editor/task_editor.h"
#include "store/delimited.h"
#include "store/encrypt_inifile.h"
#include "store/task_paths.h"
#include "store/task_document.h"
#include "store/task_schema.h"

#include <algorithm>
#include <memory>

namespace tarvimo::cli {
namespace {

using store::TEncryptInifile;

// GBK text as it goes to the terminal.
std::string shown(std::string_view gbk, bool raw) { return raw ? std::string(gbk) : text::gbkToUtf8(gbk); }

// Opens a task file that must exist and be readable; null (with a message) otherwise.
std::unique_ptr<TEncryptInifile> openExisting(const std::string& path, std::ostream& err)
{
    // This read only separates a missing or unreadable file from one the store rejects; the bytes
    // read are thrown away.
    std::string probe;
    if (!files::tryReadAll(path, probe)) {
        err << "tarvimo-cli: cannot read " << path << "\n";
        return nullptr;
    }
    // A StoreError prints its own message. Any other exception is put down to this path not being
    // a task file. The StoreError handler comes first so its specific message is the one used.
    try {
        return std::make_unique<TEncryptInifile>(path);
    } catch (const store::StoreError& e) {
        err << "tarvimo-cli: " << e.what() << "\n"; // names the file and what is wrong
    } catch (const std::exception& e) {
        err << "tarvimo-cli: " << path << " is not a valid task file: " << e.what() << "\n";
    }
    return nullptr;
}

int decrypt(const ParsedCommand& o, std::ostream& out, std::ostream& err)
{
    auto ini = openExisting(o.arguments[0], err);
    if (!ini)
        return kFileError;
    std::string textGbk;
    // A plain-mode file is printed byte for byte. A container is rebuilt from its decoded lines,
    // each ending in CRLF, so its output always ends with a line break.
    if (ini->plainMode()) {
        textGbk = files::readAll(o.arguments[0]);
    } else {
        for (const auto& l : ini->lines())
            textGbk += l + "\r\n";
    }
    // Without --raw, CRLF becomes LF before the GBK text is turned into UTF-8. CR and LF are
    // single bytes in GBK, so doing it in this order is sound.
    if (!o.has("raw"))
        textGbk = text::replaceAll(textGbk, "\r\n", "\n");
    out << shown(textGbk, o.has("raw"));
    return kOk;
}

int encrypt(const ParsedCommand& o, std::ostream& out, std::ostream& err)
{
    std::string plain;
    if (!files::tryReadAll(o.arguments[0], plain)) {
        err << "tarvimo-cli: cannot read " << o.arguments[0] << "\n";
        return kFileError;
    }
    // The input is INI text; a file the store takes for a container is refused, not
    // enciphered a second time.
    if (store::startsAsZlibStream(plain)) {
        err << "tarvimo-cli: " << o.arguments[0] << " already is an encrypted task file\n";
        return kFileError;
    }
    // Each line is enciphered on its own with the store key. Lines that are blank after trimming
    // are kept as they are, so blank lines stay blank. The count reported afterwards includes
    // them.
    std::vector<std::string> lines = text::splitLines(plain);
    for (auto& l : lines)
        if (!text::trimView(l).empty())
            l = store::EncryptLine(l, store::storeKey());
    try {
        store::SaveCompressedLines(lines, o.arguments[1]);
    } catch (const std::exception& e) {
        err << "tarvimo-cli: " << e.what() << "\n";
        return kFileError;
    }
    out << "wrote " << o.arguments[1] << " (" << lines.size() << " lines)\n";
    return kOk;
}

int get(const ParsedCommand& o, std::ostream& out, std::ostream& err)
{
    auto ini = openExisting(o.arguments[0], err);
    if (!ini)
        return kFileError;
    // The section and key are turned into GBK so they match the file's names. A missing key reads
    // as the "" default and prints an empty line.
    out << shown(ini->ReadString(text::utf8ToGbk(o.arguments[1]), text::utf8ToGbk(o.arguments[2]), ""), o.has("raw"))
        << "\n";
    return kOk;
}

int set(const ParsedCommand& o, std::ostream& out, std::ostream& err)
{
    // Unlike the other commands, this one does not go through openExisting. What happens with a
    // missing or unreadable file is up to TEncryptInifile's constructor; any exception becomes
    // kFileError.
    try {
        TEncryptInifile ini(o.arguments[0]);
        ini.WriteString(text::utf8ToGbk(o.arguments[1]), text::utf8ToGbk(o.arguments[2]),
                        text::utf8ToGbk(o.arguments[3]));
        ini.UpdateFile();
    } catch (const std::exception& e) {
        err << "tarvimo-cli: " << e.what() << "\n";
        return kFileError;
    }
    (void)out;
    return kOk;
}

// tasktypes 0 to 2 each has its own label, and every other value gives "unknown". show treats 2 as
// the list-file kind.
const char* navigationKind(int t)
{
    switch (t) {
    case 0:
        return "URL导航";
    case 1:
        return "脚本导航";
    case 2:
        return "地址列表";
    default:
        return "unknown";
    }
}

// taktype 0 and 1 each has its own label. Every other value, negative ones included, gets the last
// label.
const char* productKind(int t)
{
    switch (t) {
    case 0:
        return "企业名录";
    case 1:
        return "手机号";
    default:
        return "搜索";
    }
}

// Every section and key the editor knows, with the file's value (or the default a run
// uses, marked so) and the caption of its control; then the keys of the file no control
// edits, which the editor keeps as they are.
void listKeys(const std::string& path, std::ostream& out)
{
    // Two passes over one parsed document: first the schema's keys in allKeys order, then the
    // file's own lines, skipping any section/key the first pass named.
    const store::TaskDocument doc = store::TaskDocument::open(path);
    out << "Keys:\n";
    std::string section;
    std::vector<std::string> known;
    for (const store::KeyDef* k : store::task::allKeys()) {
        // Because of this skip, autorunsystem is also left out of 'known'. If the file stores it,
        // it is listed under the other keys.
        if (k == &store::task::autorunsystem)
            continue; // listed once, with the default the start-up scan reads
        // A section header is printed each time the section changes. If a section appeared twice
        // in allKeys with other sections between, it would get two headers.
        if (k->section != section) {
            section = k->section;
            out << "[" << section << "]\n";
        }
        // Stored lowercased, so the match in the second pass ignores case: "[Task] URLList"
        // matches "task/urllist".
        known.push_back(text::toLower(std::string(k->section) + "/" + std::string(k->key)));
        const auto stored = doc.stored(k->section, k->key);
        out << "  " << k->key << "=" << text::gbkToUtf8(stored ? *stored : k->defText())
            << (stored ? "" : "  (default)");
        if (!k->caption.empty())
            out << "  # " << k->caption;
        out << "\n";
    }
    std::string current;
    bool header = false;
    // Bracketed lines set the current section, and lines without '=' are skipped. A key before any
    // section is compared as "/key".
    for (const std::string& line : doc.lines()) {
        const std::string_view t = text::trimView(line);
        if (t.starts_with('[') && t.ends_with(']')) {
            current = std::string(t.substr(1, t.size() - 2));
            continue;
        }
        const std::size_t eq = t.find('=');
        if (eq == std::string_view::npos)
            continue;
        const std::string key(text::trimView(t.substr(0, eq)));
        if (std::ranges::find(known, text::toLower(current + "/" + key)) != known.end())
            continue;
        // The comma operator prints the heading and sets the flag in one statement, so the heading
        // appears once, before the first unknown key.
        if (!header)
            out << "Other keys (kept as they are):\n", header = true;
        // The whole trimmed line is printed, value included, with the section it was found under.
        out << "  [" << text::gbkToUtf8(current) << "] " << text::gbkToUtf8(std::string(t)) << "\n";
    }
}

int show(const ParsedCommand& o, std::ostream& out, std::ostream& err)
{
    const std::string& path = o.arguments[0];
    auto ini = openExisting(path, err);
    if (!ini)
        return kFileError;
    namespace t = store::task;
    auto str = [&](const store::KeyDef& k) { return text::gbkToUtf8(store::readString(*ini, k)); };

    out << "File:      " << path << (ini->plainMode() ? " (plain INI)" : " (encrypted container)") << "\n";
    out << "Name:      " << text::gbkToUtf8(store::taskNameOf(path));
    // The stored taskname is shown only when it is non-empty and differs from the name taken from
    // the path.
    if (auto n = str(t::taskname); !n.empty() && n != text::gbkToUtf8(store::taskNameOf(path)))
        out << " (taskname " << n << ")";
    out << "\n";
    const int nav = store::readInt(*ini, t::tasktypes);
    const int kind = store::readInt(*ini, t::taktype);
    out << "Kinds:     tasktypes " << nav << " (" << navigationKind(nav) << "), taktype " << kind << " ("
        << productKind(kind) << ")\n";
    if (auto v = str(t::taskmainurl); !v.empty())
        out << "Home page: " << v << "\n";

    out << "Addresses:\n";
    // Kind 2 shows the list file, and the analysis file when listanaly is set. Every other kind
    // shows the start address, the page range, the added addresses and the gather words.
    if (nav == 2) {
        out << "  list file:    " << str(t::listfile) << "\n";
        if (store::readBool(*ini, t::listanaly))
            out << "  analyse:      " << str(t::listAnalyfile) << "\n";
    } else {
        out << "  start:        " << str(t::urlbegin) << "\n";
        auto from = str(t::urlpagebegin), to = str(t::urlpageend);
        // Printed when either bound is set. From 1 to 5 with urlinc 1 prints "1 .. 5 step 1".
        if (!from.empty() || !to.empty())
            out << "  pages:        " << from << " .. " << to << " step " << store::readInt(*ini, t::urlinc)
                << " (keyword " << str(t::urlkeyword) << ")\n";
        auto more = store::splitDelimited(store::readString(*ini, t::URLlist), ',');
        for (const auto& u : more)
            out << "  added:        " << text::gbkToUtf8(u) << "\n";
        auto gather = store::splitDelimited(store::readString(*ini, t::lb_urlgetword), ',');
        if (!gather.empty()) {
            out << "  gather words:";
            for (const auto& w : gather)
                out << " " << text::gbkToUtf8(w);
            out << "\n";
        }
    }

    // The one delimiter taken from ruleSplit splits all six ruledata columns.
    const char d = store::ruleDelimiter(store::readString(*ini, t::ruleSplit));
    const store::KeyDef* cols[] = {&t::ruledata0, &t::ruledata1, &t::ruledata2,
                                   &t::ruledata3, &t::ruledata4, &t::ruledata5};
    std::vector<std::vector<std::string>> table;
    std::size_t rows = 0;
    for (const auto* c : cols) {
        table.push_back(store::splitDelimited(store::readString(*ini, *c), d));
        // 'rows' is the longest column's length. Shorter columns print empty cells in the rows
        // they lack.
        rows = std::max(rows, table.back().size());
    }
    out << "Rules (delimiter " << d << ", rowcount " << store::readInt(*ini, t::rowcount) << "):\n";
    for (std::size_t r = 0; r < rows; ++r) {
        bool empty = true;
        for (const auto& col : table)
            if (r < col.size() && !col[r].empty())
                empty = false;
        // A row whose cells are all empty is skipped, but the numbering keeps its index, so the
        // printed numbers can have gaps.
        if (empty)
            continue;
        // Row 0 is labelled "#"; every later row shows its index.
        out << "  " << (r == 0 ? std::string("#") : std::to_string(r));
        for (const auto& col : table)
            out << " | " << (r < col.size() ? text::gbkToUtf8(col[r]) : std::string());
        out << "\n";
    }
    listKeys(path, out);
    return kOk;
}

int create(const ParsedCommand& o, const std::string& home, std::ostream& out, std::ostream& err)
{
    // Only the name is turned into GBK; the --from path is passed on as given. On success the
    // string returned is printed.
    const Expected<std::string> r = editor::createTask(home, text::utf8ToGbk(o.arguments[0]), o.value("from"));
    if (!r) {
        err << "tarvimo-cli: " << r.reason() << "\n";
        return kFileError;
    }
    out << *r << "\n";
    return kOk;
}

} // namespace

const CommandSpec& taskCommand()
{
    // Built once by an immediately called lambda, so the sub-command specs exist for both listing
    // and parsing.
    static const CommandSpec spec = [] {
        const OptionSpec& raw = kRawOption;
        const ArgumentSpec file{"FILE", "the task file"};
        const ArgumentSpec section{"SECTION", "the section's name"}, key{"KEY", "the key's name"};
        CommandSpec s;
        s.name = "task";
        s.summary = "read, write and inspect task files as the program does";
        s.arguments = {{"COMMAND", "the task command"}};
        // Each sub-command's name carries the "task " prefix, and runTask looks commands up by
        // that full name.
        s.commands = {
            {"task decrypt", "print a task file's INI text", {file}, {raw}, {}, {}},
            {"task encrypt",
             "turn a plain INI file into an encrypted task file",
             {{"IN", "the plain INI file"}, {"OUT", "the task file to write"}},
             {},
             {},
             {}},
            {"task get", "print one value", {file, section, key}, {raw}, {}, "A missing key prints an empty line.\n"},
            {"task set", "write one value", {file, section, key, {"VALUE", "the new value"}}, {}, {}, {}},
            {"task show", "print a readable summary of a task, then every key with its caption", {file}, {}, {}, {}},
            {"task new",
             "make a task in the library: the smallest task, or a copy of another",
             {{"NAME", "the new task's name"}},
             {{"from", OptionSpec::kText, "FILE", "the task file to copy"}},
             {},
             "The task is written to the home's Task folder as an encrypted task file.\n"},
        };
        s.notes = "'tarvimo-cli task COMMAND --help' describes a command.\n";
        return s;
    }();
    return spec;
}

int runTask(const std::vector<std::string>& args, const std::string& home, std::ostream& out, std::ostream& err)
{
    const CommandSpec& group = taskCommand();
    int status = kOk;
    const auto line = parseOrReport(group, args, out, err, status);
    if (!line)
        return status;
    const std::string sub = line->arguments.front();
    // The lookup joins "task " to the first argument, so "show" finds the spec named "task show".
    const auto spec = std::ranges::find(group.commands, "task " + sub, &CommandSpec::name);
    if (spec == group.commands.end())
        return usageError(group, "unknown task command '" + sub + "'", err);
    // The remaining arguments are parsed again against the sub-command's own spec. The handlers
    // index o.arguments directly and rely on this parse having matched that spec's arguments.
    const auto o = parseOrReport(*spec, {line->arguments.begin() + 1, line->arguments.end()}, out, err, status);
    if (!o)
        return status;
    // Any exception that escapes a handler is reported and turned into kFileError.
    try {
        if (sub == "decrypt")
            return decrypt(*o, out, err);
        if (sub == "encrypt")
            return encrypt(*o, out, err);
        if (sub == "get")
            return get(*o, out, err);
        if (sub == "set")
            return set(*o, out, err);
        if (sub == "show")
            return show(*o, out, err);
        if (sub == "new")
            return create(*o, home, out, err);
    } catch (const std::exception& e) {
        err << "tarvimo-cli: " << e.what() << "\n";
        return kFileError;
    }
    // Reached only by a sub-command that has a spec but no branch above.
    return usageError(group, "unknown task command '" + sub + "'", err);
}

} // namespace tarvimo::cli
