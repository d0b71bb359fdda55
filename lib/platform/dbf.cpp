/*
 * Reads and writes dBASE tables that are held whole in memory, converting text between UTF-8 and
 * code page 850. Reading checks the header, the sizes and the field layout before it turns any
 * record into typed values. Creating a table and appending a record both end in the same writer,
 * which builds the complete file image from the fields and rows in memory and replaces the file. A
 * row holds one value per field, in field order, and both the writer and the lookups index it that
 * way.
 */
#include "platform/dbf.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/home.h"
#include "platform/numbers.h"
#include "platform/utf8.h"

namespace velq {

namespace {
// Code page 850, bytes 0x80 to 0xFF.
const char16_t kCp850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// The cast matters for the top byte: shifted by 24 as a plain int, a value of 0x80 or more would
// not fit.
uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

// Each character yields exactly one byte, '?' when the code page lacks it, so the result's length
// in bytes is its length in characters.
std::string utf8ToCp850(const std::string& text) {
    std::string out;
    for (char32_t c : utf8::decode(text)) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        char b = '?';
        for (int i = 0; i < 128; ++i)
            if (kCp850[i] == c) {
                b = static_cast<char>(0x80 + i);
                break;
            }
        out += b;
    }
    return out;
}

std::string cp850ToUtf8(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) out += b < 0x80 ? std::string(1, static_cast<char>(b)) : utf8::encode(kCp850[b - 0x80]);
    return out;
}

// A missing file gives nullopt with an empty *error; a damaged or unreadable one gives nullopt
// with a text. Callers can tell the two apart only because *error is cleared first.
std::optional<DbfTable> DbfTable::read(const std::filesystem::path& file, std::string* error) {
    if (error) error->clear();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string data;
    if (in) data.assign(std::istreambuf_iterator<char>(in), {});
    auto fail = [&](const std::string& why) -> std::optional<DbfTable> {
        if (error) *error = "Arquivo " + file.filename().string() + " danificado: " + why;
        return std::nullopt;
    };
    // An empty file that does open passes this test and is refused by the next one.
    if (!in && data.empty()) return fail("não pode ser lido");
    if (data.size() < 33) return fail("cabeçalho incompleto");
    const auto* h = reinterpret_cast<const unsigned char*>(data.data());
    // Only the low three bits count, so 0x83 is accepted as well as the 0x03 that write() puts
    // here.
    if ((h[0] & 0x07) != 0x03) return fail("não é uma tabela dBASE");
    uint32_t count = le32(h + 4);
    uint16_t headerSize = le16(h + 8);
    uint16_t recordSize = le16(h + 10);
    if (headerSize < 33 || headerSize > data.size() || recordSize < 1) return fail("cabeçalho inválido");
    // Computed in 64 bits so that a huge record count cannot wrap around and pass. Extra bytes
    // after the last record, such as the end marker, are allowed.
    if (static_cast<uint64_t>(headerSize) + static_cast<uint64_t>(count) * recordSize > data.size())
        return fail("registros incompletos");
    DbfTable t;
    t.file_ = file;
    // Starts at 1 because each record opens with its deletion flag. Fields of 5 and 10 bytes need
    // a record size of 16.
    int offset = 1;
    for (size_t p = 32; p + 32 <= headerSize && h[p] != 0x0D; p += 32) {
        DbfField f;
        f.name = std::string(reinterpret_cast<const char*>(h + p), strnlen(reinterpret_cast<const char*>(h + p), 11));
        f.type = static_cast<char>(h[p + 11]);
        f.length = h[p + 16];
        f.decimals = h[p + 17];
        offset += f.length;
        t.fields_.push_back(f);
    }
    // Together with the size check above, this equality keeps each field read below inside the
    // file's data.
    if (t.fields_.empty() || offset != recordSize) return fail("campos inválidos");
    for (uint32_t r = 0; r < count; ++r) {
        const char* rec = data.data() + headerSize + static_cast<size_t>(r) * recordSize;
        // Skipped records get no index, and a later append() rewrites the file without them.
        if (rec[0] == '*') continue;  // deleted records are invisible
        std::vector<Value> row;
        int pos = 1;
        for (const auto& f : t.fields_) {
            std::string raw(rec + pos, f.length);
            pos += f.length;
            switch (f.type) {
                case 'N': case 'F': {
                    std::string s = utf8::trim(raw);
                    row.emplace_back(s.empty() ? 0.0 : parseNumber(s));
                    break;
                }
                case 'D': row.emplace_back(Date::fromYMD(raw)); break;
                case 'L': row.emplace_back(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y'); break;
                // Text keeps its padding: "AB" in a field of 5 comes back with three trailing
                // spaces.
                default: row.emplace_back(cp850ToUtf8(raw)); break;
            }
        }
        t.records_.push_back(std::move(row));
    }
    return t;
}

int DbfTable::fieldIndex(const std::string& name) const {
    std::string wanted = utf8::upper(utf8::trim(name));
    for (size_t i = 0; i < fields_.size(); ++i)
        if (utf8::upper(fields_[i].name) == wanted) return static_cast<int>(i);
    return -1;
}

// Records count from 0 here, without the deleted ones; an unknown field or an index past the end
// gives an empty Value.
Value DbfTable::value(size_t record, const std::string& field) const {
    int i = fieldIndex(field);
    if (i < 0 || record >= records_.size()) return Value();
    return records_[record][i];
}

bool DbfTable::create(const std::filesystem::path& file, const std::vector<DbfField>& fields, std::string* error) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        if (error) *error = file.string() + " already exists";
        return false;
    }
    DbfTable t;
    t.file_ = file;
    t.fields_ = fields;
    // Cut to 10 bytes, which leaves the 11-byte name slot its closing zero.
    for (auto& f : t.fields_) f.name = utf8::upper(f.name).substr(0, 10);
    return t.write(error);
}

// Names match without regard to case; a name given twice takes its last value, and one the table
// lacks is ignored.
bool DbfTable::append(const std::vector<std::pair<std::string, Value>>& values, std::string* error) {
    std::vector<Value> row;
    for (const auto& f : fields_) {
        Value v;
        for (const auto& [name, val] : values)
            if (utf8::upper(name) == utf8::upper(f.name)) v = val;
        // A field left out, or given as nil, is stored as the empty value of its type.
        if (v.isNil()) {
            switch (f.type) {
                case 'N': case 'F': v = 0.0; break;
                case 'D': v = Date(); break;
                case 'L': v = false; break;
                default: v = std::string(); break;
            }
        }
        row.push_back(v);
    }
    // The row goes in first because write() saves what records_ holds; it is taken out again if
    // the write fails.
    records_.push_back(row);
    if (!write(error)) {
        records_.pop_back();
        return false;
    }
    return true;
}

bool DbfTable::write(std::string* error) const {
    // A 32-byte header, 32 bytes per field and the 0x0D terminator: two fields make 97.
    uint16_t headerSize = static_cast<uint16_t>(32 + 32 * fields_.size() + 1);
    uint16_t recordSize = 1;
    for (const auto& f : fields_) recordSize = static_cast<uint16_t>(recordSize + f.length);
    std::string out(headerSize, '\0');
    Date today = Date::today();
    out[0] = 0x03;
    out[1] = static_cast<char>(today.year() - 1900);
    out[2] = static_cast<char>(today.month());
    out[3] = static_cast<char>(today.day());
    uint32_t n = static_cast<uint32_t>(records_.size());
    // Lowest byte first, as le32() reads it: 300 records become 2C 01 00 00.
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    out[8] = static_cast<char>(headerSize & 0xFF);
    out[9] = static_cast<char>(headerSize >> 8);
    out[10] = static_cast<char>(recordSize & 0xFF);
    out[11] = static_cast<char>(recordSize >> 8);
    out[29] = 0x02;  // language driver: code page 850
    for (size_t i = 0; i < fields_.size(); ++i) {
        char* d = out.data() + 32 + 32 * i;
        std::memcpy(d, fields_[i].name.data(), std::min<size_t>(fields_[i].name.size(), 10));
        d[11] = fields_[i].type;
        d[16] = static_cast<char>(fields_[i].length);
        d[17] = static_cast<char>(fields_[i].decimals);
    }
    out[headerSize - 1] = 0x0D;
    for (const auto& row : records_) {
        out += ' ';
        for (size_t i = 0; i < fields_.size(); ++i) {
            const auto& f = fields_[i];
            const Value& v = row[i];
            std::string cell;
            switch (f.type) {
                case 'N': case 'F': cell = STR(v.number(), f.length, f.decimals); break;
                case 'D': cell = v.date().toYMD(); break;
                case 'L': cell = v.logical() ? "T" : "F"; break;
                default: {
                    cell = utf8ToCp850(v.isText() ? v.text() : v.toString());
                    break;
                }
            }
            // Pads or cuts to the exact width, which keeps the fields after it at their offsets.
            // It must follow the code page conversion: "ção" is 5 bytes in UTF-8 but 3 here.
            cell.resize(f.length, ' ');
            out += cell;
        }
    }
    out += '\x1A';
    if (!writeFileAtomic(file_, out)) {
        if (error) *error = "Não foi possível gravar " + file_.string();
        return false;
    }
    return true;
}

}  // namespace velq
