#pragma once
// The remittance file of a batch of boletos: CNAB 400 (header, details, message records, trailer)
// or, for banks 008, 033, 104 and 353, CNAB 240 (file and batch headers, segments P and Q, batch and
// file trailers), each bank at the positions of the layout its entry in the bank table names.
// Records are plain ASCII in upper case, 400 or 240 characters + CR LF.
// The file is written under a temporary name and renamed into place at Close; an empty batch and
// an abandoned one leave no file.
#include <filesystem>
#include <functional>
#include <string>

#include "bank/pending_file.h"
#include "platform/money.h"

class oBoleto;
namespace velq::bank {
struct BankEntry;
struct BankFields;
struct Cnab400Layout;
struct Cnab240Layout;
}

// True when the bank has a remittance layout here.
bool hasRemittanceLayout(const std::string& bank);

class oRemessa {
public:
    explicit oRemessa(const std::string& bank = "237", int numRemessa = 1, const std::string& nomeBco = {});
    ~oRemessa();
    oRemessa(const oRemessa&) = delete;
    oRemessa& operator=(const oRemessa&) = delete;

    std::string cLine;
    int nSeqReg = 0;
    std::string cFillTrailer = " ";     // fill of the CNAB 400 trailer: blanks in every bank's layout
    std::filesystem::path Destino;      // folder
    std::string NomeRem;                // file name, with ".rem"
    int nTitLote = 0;
    std::string cNumSequencial;
    int NumRemessa = 1;
    std::string cCodBco, cNomeBco;
    std::string cData, cDtVenc;
    bool CNAB400 = true;
    // The counts and totals of the trailers, each total the sum of the cents its records wrote
    // (caucionada and descontada stay zero: every title goes as simple charging).
    int nQtdSimples = 0;
    velq::Cents nVlrSimples;
    int nQtdCaucionada = 0, nQtdDescontada = 0;
    velq::Cents nVlrCaucionada, nVlrDescontada;
    std::string OCORRENCIA = "01";
    std::string INSTRUCAO1 = "00", INSTRUCAO2 = "00";
    std::string DTDESC;
    std::string MENSAGEM;
    int nHandle = -1;
    // Why the file was refused (a value too wide for its field, or below zero, named with its field
    // and positions): the file is discarded and nothing more is written. Empty while the file stands.
    std::string cMsgErro;

    // A value too wide for its field, or below zero, refuses the whole file (cMsgErro): no value is cut.
    // Prepares the file (name without extension: default "cb" + ddmmyy; a plain name, "/" or ".."
    // refused) and writes the header(s). Returns a negative handle when the file cannot be created.
    int Open(oBoleto& boleto, const std::string& fileName = {}, const std::string& folder = {});
    oRemessa& Add(oBoleto& boleto);
    // Trailers and the file put into place; with no boleto added nothing is left.
    oRemessa& Close();
    // Finishes cLine as a record. A record of the wrong length raises an error (subsystem "oRemessa",
    // sub-code 400 or 240); the batch's file is then discarded.
    void Line();

    // The full path the file has (or will have once closed).
    std::filesystem::path path() const { return Destino / NomeRem; }

private:
    // The records of a boleto: its members, and its bank fields k as the remittance writes them.
    // What every layout of its kind writes; the rest is the layout's own, from the bank's entry.
    void header400(oBoleto& b, const velq::bank::BankFields& k);
    void detail400(oBoleto& b, const velq::bank::BankFields& k, velq::Cents valor);
    void trailer400();
    void header240(oBoleto& b, const velq::bank::BankFields& k);
    void detail240(oBoleto& b, const velq::bank::BankFields& k, velq::Cents valor);
    void trailer240();
    // Runs the writing of records; a field that cannot hold its value refuses the file: false.
    bool written(const std::function<void()>& records);

    velq::bank::PendingFile file_;
    // The bank's entry in the bank table and the remittance layout it names (none: neither).
    const velq::bank::BankEntry* entry_ = nullptr;
    const velq::bank::Cnab400Layout* layout400_ = nullptr;
    const velq::bank::Cnab240Layout* layout240_ = nullptr;
};
