#pragma once
// Reader of a bank's return file: CNAB 400 of banks 001 (detail types 7 and 1), 033, 237, 341,
// 409, 422 and 756, and FEBRABAN CNAB 240 (banks 008, 033 and 353 at their own segment T
// positions). The whole file is checked when it is opened (record lengths, record types in order,
// no record of a type the bank's layout does not have, no NUL byte, header and trailers, digits in
// amounts and occurrence codes, real dates, each segment T followed by its U); a file that fails
// is refused by line number and hands out no title, so that a caller never applies part of a
// file. A missing file or a folder is refused too; cMsgErro says why. Lines end in CR LF or LF,
// the last one maybe in nothing; positions count bytes and texts are Latin-1. The records a bank
// writes beside its details that hold nothing read here (033's PIX records, 237's credit split)
// are passed over. isPago is true for the occurrences that report money received. Where a bank
// keeps each field, its record types and its paid occurrences are in its entry in the bank table.
//
//   oRetorno r("237", path);
//   if (r.lFileOk) while (!r.eof()) { ... r.cNossoNumero, r.nPago, r.isPago ...; r.Next(); }
#include <cstddef>
#include <string>
#include <vector>

#include "bank/return_layout.h"
#include "platform/date.h"

class oRetorno {
public:
    oRetorno(const std::string& bank = "237", const std::string& path = {});
    oRetorno(const oRetorno&) = delete;
    oRetorno& operator=(const oRetorno&) = delete;

    std::string cLine;                 // the record last read
    long long nLen = 0;                // bytes not yet read
    std::string cCodBco, cNomeBco, cCnpj, cContaCorrente;
    bool CNAB400 = true;
    bool lFileOk = false;
    bool lCodigoCedente = false;
    std::string cMsgErro;              // why the file was refused

    // the current detail
    velq::Date DtVenc, DtPagto, DtCredito;
    double nValor = 0, nMulta = 0, nPago = 0;
    std::string cNumDoc, cNossoNumero, cBcoPag, cNumAgencia, cOcorrencia, cRejeicao, cDescOcorrencia;
    bool isPago = false;
    bool isOk = false;

    oRetorno& Next();
    bool eof() const { return next_ > details_.size() || details_.empty(); }
    void Close();
    // The next record (one line, its line end dropped); empty at the end of the file.
    std::string Readln();
    const std::string& OcorrenciaExt();

    // Text of a rejection reason of occurrence 03; empty for a code not in the list.
    static std::string motivoRejeicao(const std::string& code);

private:
    bool load(const std::string& path);
    bool check400(std::string& why, size_t& line);
    bool check240(std::string& why, size_t& line);
    void read400();
    void read240();
    void take(const velq::bank::ReturnDetail& d);

    std::string bank_;
    std::vector<std::string> lines_;
    std::vector<size_t> lineBytes_;    // bytes of each line with its line end
    size_t pos_ = 0;                   // next line for Readln
    std::vector<velq::bank::ReturnDetail> details_;
    size_t next_ = 0;                  // 1 + index of the detail in the members
};
