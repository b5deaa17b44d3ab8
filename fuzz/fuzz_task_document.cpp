// Any bytes as a task file opened in the editor: the document and its rule table are read,
// an unchanged document gives back the bytes it was read from, the rule rows written back
// read the same, and a value set reads back from the saved file in both forms.
#include "base/files.h"
#include "editor/task_editor.h"
#include "store/encrypt_inifile.h"
#include "store/task_schema.h"

#include <cstdint>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace tarvimo;
    namespace t = store::task;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static const std::string path = "/tmp/tarvimo-fuzz-document-" + std::to_string(::getpid()) + ".tak";
    files::writeAtomic(path, input);
    try {
        store::TaskDocument doc = store::TaskDocument::open(path);
        if (doc.bytes() != input)
            __builtin_trap();
        const editor::RuleTable table = editor::readRuleTable(doc);
        editor::writeRuleTable(doc, table);
        const editor::RuleTable again = editor::readRuleTable(doc);
        if (table.problem.empty() && again.rows.size() != table.rows.size())
            __builtin_trap();
        for (std::size_t i = 0; table.problem.empty() && i < table.rows.size(); ++i)
            if (again.rows[i].storedBegin != table.rows[i].storedBegin || again.rows[i].name != table.rows[i].name)
                __builtin_trap();
        doc.setText(t::urlbegin, "http://a/");
        doc.save(path);
        store::TEncryptInifile reread(path);
        if (reread.ReadString("url", "urlbegin", "") != "http://a/")
            __builtin_trap();
    } catch (const store::StoreError&) {
    }
    ::unlink(path.c_str());
    return 0;
}
