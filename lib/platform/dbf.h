#pragma once
// A small dBASE III table reader/writer, for the local list of companies (data/arq000.dbf).
// Text is kept in code page 850 in the file, as the program always wrote it; in memory it is UTF-8.
// Records marked deleted are invisible.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"

namespace velq {

struct DbfField {
    std::string name;   // upper case in the file; matched without regard to case
    char type = 'C';    // C text, N number, D date, L logical
    int length = 0;
    int decimals = 0;
};

class DbfTable {
public:
    // Reads the whole table. A missing file gives nullopt with an empty error; a damaged one gives
    // nullopt with the reason, and the file is left as it is.
    static std::optional<DbfTable> read(const std::filesystem::path& file, std::string* error);
    // Creates an empty table (replacing nothing: false when the file exists).
    static bool create(const std::filesystem::path& file, const std::vector<DbfField>& fields, std::string* error);

    const std::vector<DbfField>& fields() const { return fields_; }
    int fieldIndex(const std::string& name) const;
    size_t size() const { return records_.size(); }      // visible (not deleted) records
    Value value(size_t record, const std::string& field) const;
    const std::vector<Value>& record(size_t i) const { return records_[i]; }

    // Appends one record (values by field name; missing fields blank) and writes the file through a
    // temporary file and a rename.
    bool append(const std::vector<std::pair<std::string, Value>>& values, std::string* error);

private:
    bool write(std::string* error) const;
    std::filesystem::path file_;
    std::vector<DbfField> fields_;
    std::vector<std::vector<Value>> records_;
};

// Code page 850 <-> UTF-8, for the files and devices that need the old code page.
std::string utf8ToCp850(const std::string& text);
std::string cp850ToUtf8(const std::string& bytes);

}  // namespace velq
