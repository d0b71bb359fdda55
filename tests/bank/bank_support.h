#pragma once
// What the bank tests share: boletos filled the same way for every bank, file reading.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bank/boleto.h"

namespace velq::test::bank {

// A record of the given width, blanks, with fields laid at their positions (1-based; a field from 0
// is not laid, one running past the end is cut there).
struct FixedRecord {
    std::string s;
    explicit FixedRecord(size_t width) : s(width, ' ') {}
    FixedRecord& put(size_t from, const std::string& v) {
        if (from > 0 && from <= s.size()) s.replace(from - 1, std::min(v.size(), s.size() - (from - 1)), v.substr(0, s.size() - (from - 1)));
        return *this;
    }
};

// A payer, beneficiary and title that every bank accepts; the bank's own members are set by the caller.
void fillTitle(oBoleto& b);
// Bank members with which every bank with a free field builds its boleto (hyphen forms split at Open).
void setupBank(oBoleto& b);
// The banks with a remittance layout.
extern const char* const kRemittanceBanks[14];
std::string readBytes(const std::filesystem::path& file);
// The records of a CNAB file, split at CR LF (the line ends are checked by the caller).
std::vector<std::string> records(const std::string& bytes);
// Characters from..from+n-1 (1-based) of a record.
std::string at(const std::string& rec, size_t from, size_t to);
// The files of a folder (names), sorted.
std::vector<std::string> filesIn(const std::filesystem::path& dir);
// Independent check of a typeable line against its bar code: the three field digits (modulo 10)
// and the general digit (modulo 11 of the FEBRABAN bar code); the bar code rebuilt from the line.
std::string barCodeOfLine(const std::string& line);
bool lineDigitsValid(const std::string& line);

}  // namespace velq::test::bank
