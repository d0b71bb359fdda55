/*
 * Gives the bank tests one title to put on a boleto, the account members a bank's own rules ask
 * for, and the means to read results back. fillTitle and setupBank write into a boleto the caller
 * has built, and setupBank picks its branch by the code that boleto carries. File bytes go from
 * readBytes to records and on to at, column by column. A typeable line is reduced to its digits,
 * rebuilt as a bar code and checked with arithmetic kept apart from oBoleto's, so a wrong digit
 * there is not repeated here.
 */
#include "bank_support.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace velq::test::bank {

void fillTitle(oBoleto& b) {
    b.Cedente = "Comércio de Peças D'Oeste Ltda";
    b.CedenteCNPJ = "11222333000181";
    b.CedenteEndereco = "Rua das Acácias, 100 - Centro - São José - SC";
    b.SACADO = "José da Conceição & Filhos";
    b.ENDERECO = "Avenida São João";
    b.COMPLEMENTO = "sala 3";
    b.BAIRRO = "Centro";
    b.CIDADE = "São Paulo";
    b.ESTADO = "SP";
    b.CEP = "01310100";
    b.CNPJ = "12345678909";
    b.cNumDoc = "000123";
    b.DtEmis = Date(2025, 2, 1);
    // Factor 1016 in the bar code: 22/02/2025 is 1000 and this is 16 days later. With the value
    // below, the line ends in 10160000123456.
    b.DtVenc = Date(2025, 3, 10);
    b.nValor = 1234.56;
}

const char* const kRemittanceBanks[14] = {"001", "237", "756", "136", "341", "739", "356",
                                          "399", "409", "422", "104", "008", "033", "353"};

// Call it before Open, which splits forms such as "12345-6" into number and digit. A code without
// a branch, such as 244, leaves the boleto as it was.
void setupBank(oBoleto& b) {
    const std::string& bank = b.cCodBco;
    if (bank == "001") {
        b.cCDPF = "1234567"; b.cCarteira = "17019"; b.cNumAgencia = "1606-3"; b.cNumCC = "12345-6";
    } else if (bank == "008" || bank == "033" || bank == "353") {
        b.cCDPF = "6329640"; b.cCarteira = "101"; b.cNumAgencia = "3969"; b.cNumCC = "13000123-4";
    } else if (bank == "070") {
        b.cNumAgencia = "082"; b.cNumCC = "000052-8"; b.cCarteira = "2";
    } else if (bank == "104") {
        b.Modelo = "sigcb"; b.cCDPF = "005507"; b.cCarteira = "14"; b.cNumAgencia = "1234";
    } else if (bank == "136") {
        b.cNumAgencia = "1234"; b.cNumCC = "12345-6";
    } else if (bank == "237") {
        b.cNumAgencia = "1234"; b.cCarteira = "9"; b.cNumCC = "12345-0"; b.cCDPF = "4567890";
    } else if (bank == "341" || bank == "739") {
        b.cNumAgencia = "0057"; b.cNumCC = "12345-7"; b.cCarteira = "109";
    } else if (bank == "356") {
        b.cNumAgencia = "1234"; b.cNumCC = "1234567"; b.cCarteira = "57";
    } else if (bank == "399") {
        b.cCarteira = "00"; b.cNumAgencia = "1234"; b.cNumCC = "123456-7";
    } else if (bank == "409") {
        b.cCarteira = "1"; b.cNumAgencia = "1234-5"; b.cNumCC = "123456-7";
    } else if (bank == "422") {
        b.cCarteira = "2"; b.cNumAgencia = "0123-4"; b.cNumCC = "1234567-8"; b.cCDPF = "12345678901234";
    } else if (bank == "756") {
        b.cCarteira = "1"; b.cNumAgencia = "3069"; b.cTipoCob = "1"; b.cCDPF = "123456-7"; b.cNumCC = "12345-6";
    }
}

// Binary mode keeps CR LF as it stands, which records depends on. A file that cannot be opened
// gives an empty string.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> records(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t p = bytes.find("\r\n", start);
        // A tail without CR LF still becomes a record, while "a\r\n" gives just "a" with no empty
        // record after it.
        if (p == std::string::npos) {
            out.push_back(bytes.substr(start));
            break;
        }
        out.push_back(bytes.substr(start, p - start));
        start = p + 2;
    }
    return out;
}

// Both columns count from 1 and `to` is included: at(rec, 1, 3) is substr(0, 3). A range running
// past the end is cut there.
std::string at(const std::string& rec, size_t from, size_t to) {
    if (from == 0 || from > rec.size()) return {};
    return rec.substr(from - 1, to - from + 1);
}

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    if (!std::filesystem::is_directory(dir)) return names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // The directory iterator promises no order, so the names are sorted to compare the same on
    // every run.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
std::string digitsOf(const std::string& s) {
    std::string d;
    for (char c : s)
        if (c >= '0' && c <= '9') d += c;
    return d;
}
int luhnLike(const std::string& s) {   // modulo 10, weights 2 1 2 1 from the right, digits of products summed
    int sum = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        int p = (s[s.size() - 1 - i] - '0') * (i % 2 == 0 ? 2 : 1);
        // A product is 18 at most, so tens plus units is its digit sum. For "1234": 8 + 3 + 4 + 1
        // = 16, digit 4.
        sum += p / 10 + p % 10;
    }
    // The outer modulo turns 10 into 0 when the sum is a multiple of ten.
    return (10 - sum % 10) % 10;
}
int generalDigit(const std::string& code43) {   // modulo 11, weights 2..9 from the right; 0, 1, 10 give 1
    int sum = 0;
    // The weight returns to 2 at the ninth digit from the right.
    for (size_t i = 0; i < code43.size(); ++i) sum += (code43[code43.size() - 1 - i] - '0') * static_cast<int>(2 + i % 8);
    int d = 11 - sum % 11;
    return (d == 0 || d == 10 || d == 11) ? 1 : d;
}
}  // namespace

std::string barCodeOfLine(const std::string& line) {
    const std::string d = digitsOf(line);
    if (d.size() != 47) return {};
    // Digits 9, 20 and 31 (from 0) are the field digits and are left out; 4 + 1 + 14 + 5 + 10 + 10
    // makes the 44 of the bar code.
    return d.substr(0, 4) + d.substr(32, 1) + d.substr(33, 14) + d.substr(4, 5) + d.substr(10, 10) + d.substr(21, 10);
}

bool lineDigitsValid(const std::string& line) {
    const std::string d = digitsOf(line);
    if (d.size() != 47) return false;
    if (luhnLike(d.substr(0, 9)) != d[9] - '0') return false;
    if (luhnLike(d.substr(10, 10)) != d[20] - '0') return false;
    if (luhnLike(d.substr(21, 10)) != d[31] - '0') return false;
    const std::string bar = barCodeOfLine(line);
    // The general digit stands fifth in the bar code and is skipped in its own sum, leaving 43
    // digits.
    return generalDigit(bar.substr(0, 4) + bar.substr(5)) == bar[4] - '0';
}

}  // namespace velq::test::bank
