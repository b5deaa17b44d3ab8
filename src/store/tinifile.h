// The plain INI store: a text INI file in GBK with CR LF line ends, read and written one
// value at a time. Each write takes effect in the file at once (the whole file is written
// to a temporary file and renamed into place); each read sees the file as it is on disk.
#pragma once

#include "base/expected.h"
#include "store/ini_store.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tarvimo::store {

// Why a task or settings file cannot be read; the store's messages name the file.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a task or settings file may hold, in either store. Task files are tens of lines
// and a few megabytes at the most (a task of 100 000 rules is about 5 MB); a file past
// either bound is refused whole, before it can fill memory with lines.
inline constexpr std::size_t kMaxTaskFileLines = 1'000'000;
inline constexpr std::size_t kMaxTaskFileBytes = 64u << 20;

class TIniFile : public IniStore {
public:
    // 'newFileMode' is the permission of the file when a write creates it.
    explicit TIniFile(std::string fileName, mode_t newFileMode = 0644);

    const std::string& fileName() const { return fileName_; }

    // Each read and write sees the file as it is on disk. A file of more than
    // kMaxTaskFileBytes bytes or kMaxTaskFileLines lines is never indexed: reads give their
    // defaults (a reader of values never fails, on any thread), writes throw StoreError
    // (naming the file and the bound), so it is never written over.

    // Throws StoreError when the file is past the bounds: for callers that must tell a
    // refused file from an empty one.
    void check();

    // The value with blanks around it removed, whole whatever its length (as the encrypted
    // store reads it, so a task reads the same in both forms).
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) override;
    // Decimal, or hexadecimal after "0x"/"0X"; the default when the text is no integer.
    int ReadInteger(std::string_view section, std::string_view key, int def) override;
    // True when the integer read gives anything but 0.
    bool ReadBool(std::string_view section, std::string_view key, bool def) override;
    // A key that exists is rewritten in place; a new key goes at the end of its section;
    // a new section at the end of the file. Line breaks inside the value become blanks
    // (a value is one line). Throws files::FileError "Unable to write to <file>".
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;
    void WriteInteger(std::string_view section, std::string_view key, int value) override;
    void WriteBool(std::string_view section, std::string_view key, bool value) override;

    // Section names in file order, and the key names of one section.
    std::vector<std::string> ReadSections();
    std::vector<std::string> ReadSection(std::string_view section);

private:
    struct Line {
        std::size_t begin, end; // byte range in text_, line end excluded
    };
    // Indexes the file as it is on disk, unless it is the file indexed last; a refused file
    // fails with the reason, naming the file and the bound.
    Expected<void> load();
    bool readable();
    std::string_view line(std::size_t i) const
    {
        return std::string_view(text_).substr(lines_[i].begin, lines_[i].end - lines_[i].begin);
    }
    // Index of the header line of the first matching section, or npos.
    std::size_t findSection(std::string_view section) const;
    // Index of the key line within the section starting after 'header', or npos.
    std::size_t findKey(std::size_t header, std::string_view key) const;
    std::size_t sectionEnd(std::size_t header) const;
    void store(std::string newText);

    std::string fileName_;
    mode_t newFileMode_;
    std::string text_;
    std::vector<Line> lines_;
    // Identity of the file the parsed text came from; re-read when it changes.
    std::int64_t size_ = -1, mtimeNs_ = -1;
    std::string refused_; // why the file as it was last looked at was refused
    ino_t inode_ = 0;
};

} // namespace tarvimo::store
