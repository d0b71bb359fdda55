#pragma once
// Where a bank's return file keeps what the reader takes: the columns of its CNAB 400 detail, the
// record types it carries, the occurrences that report money received, and the positions of its
// CNAB 240 segment T. Each bank's entry in the bank table holds its own.
#include <cstddef>
#include <string>

#include "platform/date.h"
#include "platform/money.h"

namespace velq::bank {

// Bytes from..from+len-1 (1-based) of a record.
struct Pos {
    size_t from = 0, len = 0;   // from 0: not read
};

// One title of a return file as the reader takes it.
struct ReturnDetail {
    velq::Date DtVenc, DtPagto, DtCredito;
    velq::Cents valor, multa, pago;
    std::string cNumDoc, cNossoNumero, cBcoPag, cNumAgencia, cOcorrencia, cRejeicao;
    bool isPago = false;
    bool withText = true;   // the occurrence's text is worked out
};

// The CNAB 400 return of a bank. A bank whose entry names no detail type has none: its file is
// refused at its first detail.
struct Return400 {
    // The detail record types the reader takes (001: "7" for agreements of seven digits, "1" for
    // those of six), and those the bank writes beside them that hold nothing read here, passed
    // over. Any other type is not in the bank's layout.
    const char* detailTypes = "";
    const char* passedOver = "";
    // The header: the account, and whether it is the beneficiary's code at the bank.
    Pos account{32, 9};
    bool beneficiaryCode = false;
    // The detail's columns.
    Pos dtVenc{147, 6}, dtPagto{111, 6}, dtPagtoAlt{}, valor{}, multa{267, 13}, pago{254, 13}, dtCredito{};
    Pos bcoPag{166, 3}, agencia{169, 5}, rejeicao{};
    Pos nossoNumero{}, numDoc{};
    const char* nossoNumeroPrefix = "";
    // The occurrences (at 109-110) that report money received, "05 06 07 08 15 17" unless the
    // bank's own list gives some of those codes another meaning.
    const char* paidOccurrences = "05 06 07 08 15 17";
    // What the bank's detail holds beyond the columns, read into d after them; nullptr: nothing.
    void (*ownDetail)(const std::string& rec, ReturnDetail& d) = nullptr;

    bool known() const { return *detailTypes != '\0'; }
};

// The positions of a bank's CNAB 240 segment T: FEBRABAN's, unless the bank has its own.
struct SegmentT {
    size_t dtVenc = 74, valor = 82, bcoPag = 97, agencia = 100;
    Pos nossoNumero{38, 20}, numDoc{106, 25}, rejeicao{226, 10};
};

}  // namespace velq::bank
