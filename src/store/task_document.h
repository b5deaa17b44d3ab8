// A task file held for editing: its INI lines in file order exactly as read, so the keys
// no control edits, and any line the store does not understand, stay as they were. A value
// is changed in place; a key the file lacks is added at the end of its section (a missing
// section at the end of the file). Setting a key to what it already means leaves its line
// untouched, so a file opened and saved without an edit keeps every byte.
#pragma once

#include "store/schema.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvimo::store {

class TaskDocument {
public:
    enum class Form { Container, Plain };

    // An empty document, as for a new task (every typed set writes its key).
    explicit TaskDocument(Form form = Form::Container);
    // Reads a task file. Throws ContainerError or ConversionError for a damaged container
    // (which must never be written over) and StoreError for a file that cannot be read.
    static TaskDocument open(const std::string& path);

    Form form() const { return form_; }
    void setForm(Form f) { form_ = f; }
    // The INI lines (GBK) in file order.
    const std::vector<std::string>& lines() const { return lines_; }
    // The lines differ from those read (or the document is new).
    bool modified() const;
    bool isNew() const { return isNew_; }
    // From now on the document is written as a new file: every typed set writes.
    void markNew() { isNew_ = true; }

    // The value after "key=" as stored (GBK); nullopt for a key the file lacks.
    std::optional<std::string> stored(std::string_view section, std::string_view key) const;
    // The key's stored text differs from the one read (always true for a new document).
    bool changed(std::string_view section, std::string_view key) const;
    // Every key whose stored text differs from the one read: section, key, value (GBK).
    struct Edit {
        std::string section, key, value;
    };
    std::vector<Edit> edits() const;
    // The bytes the document was read from (empty for a new one).
    const std::string& readBytes() const { return originalBytes_; }
    // The key's stored text as read; nullopt when the file lacked it.
    std::optional<std::string> original(std::string_view section, std::string_view key) const;
    // Reads with the key's default, as every reader of a task does.
    std::string text(const KeyDef& k) const;
    int integer(const KeyDef& k) const;
    bool flag(const KeyDef& k) const;
    std::vector<std::string> list(const KeyDef& k, char delimiter = ',') const;

    // Typed writes. Each leaves the file as it is when the key already means the value
    // (a missing key counts as its default), unless the document is new.
    void setText(const KeyDef& k, std::string_view gbk);
    void setInteger(const KeyDef& k, int value);
    void setFlag(const KeyDef& k, bool value);
    void setList(const KeyDef& k, const std::vector<std::string>& items, char delimiter = ',');
    // Writes the value as given (GBK), unless the stored text is the same.
    void set(std::string_view section, std::string_view key, std::string_view value);

    // Replaces 'path' atomically in the document's form. An unchanged document read from a
    // file writes the bytes it was read from. Throws files::FileError.
    void save(const std::string& path) const;
    // The file's bytes as save() would write them.
    std::string bytes() const;
    // What was saved is now what the document was read from.
    void markSaved();

private:
    std::size_t findSection(std::string_view section) const;
    std::size_t findKey(std::string_view section, std::string_view key) const;
    static std::optional<std::string> storedIn(const std::vector<std::string>& lines, std::string_view section,
                                               std::string_view key, bool pastHeaders);

    Form form_, originalForm_;
    bool isNew_ = true;
    std::vector<std::string> lines_, original_;
    std::string originalBytes_;
};

} // namespace tarvimo::store
