#pragma once
// Bank payment slips (boletos): one object per bank and batch. The caller sets the members of
// each title and calls Execute; every boleto goes into one HTML file made from the installation's
// template and into the batch's remittance file.
//
//   oBoleto b("341");
//   b.Cedente = ...; b.Open();
//   for each title: b.SACADO = ...; b.nValor = ...; b.Execute();
//   b.Close(); b.Show();
//
// A boleto whose bar code cannot be built (free field not of 25 digits, due date outside the
// factor, value too large) is refused whole: no HTML, no remittance record, a message. A batch
// whose HTML file or remittance cannot be made, or whose remittance bank has no layout, is stopped
// at Open (cMsgErro) and writes nothing.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "bank/pending_file.h"
#include "platform/date.h"
#include "platform/money.h"

namespace velq::bank {
// The no-break marker appended to several texts: a non-breaking space in HTML, nothing in CNAB files.
inline constexpr const char* kNoBreak = "\u00A0";

// A title's bank fields as the remittance writes them.
struct BankFields {
    std::string agencia, dvAgencia, conta, dvConta;   // cNumAgencia, cDvAgencia, cNumCC, cDvCC
    std::string convenio, dvConvenio;                 // cCDPF, cDvCDPF
    std::string carteira, tipoCob;                    // cCarteira, cTipoCob
    std::string nossoNumero, numDoc, aceite;          // cNossoNumero, cNumDoc, ACEITE
};
}  // namespace velq::bank

class oRemessa;

// Shows an HTML file: path, three flags the viewer takes (all false here), print at once, close after
// printing. The window layer installs its HTML viewer; with none installed Show does nothing.
using HtmlViewer = std::function<void(const std::string& path, bool, bool, bool, bool printDirect, bool closeAfterPrint)>;
void setHtmlViewer(HtmlViewer viewer);

class oBoleto {
public:
    // Bank code, payment place (empty: the bank's default), bank name.
    explicit oBoleto(const std::string& bank = "237", const std::string& localPgto = {}, const std::string& nomeBco = {});
    ~oBoleto();
    oBoleto(const oBoleto&) = delete;
    oBoleto& operator=(const oBoleto&) = delete;

    // ---- the bank ----
    std::string cCodBco, cDvBco, cNomeBco, cLocalPgto;

    // ---- beneficiary, guarantor, second bank of the remittance ----
    std::string Cedente, CedenteCNPJ, CedenteEndereco, Avalista;
    std::string cAvalCodBco, cAvalNumAgencia, cAvalDvAgencia, cAvalNumCC, cAvalDvCC;

    // ---- payer ----
    std::string SACADO, ENDERECO, COMPLEMENTO, BAIRRO, CIDADE, ESTADO, CEP;
    std::string CNPJ;                       // CPF (11 digits) or CNPJ (14 digits)
    std::string ENDERECO1, ENDERECO2;       // computed
    std::string cCNPJ, cCPF;                // computed: the payer's number by kind

    // ---- account and title ----
    // As the caller gives them (Open splits "1234-5" forms): the bank's rules pad and extend copies,
    // which the remittance writes. Execute writes back only the document number (409, 422 portfolio
    // 6), the acceptance (104 SIGCB, 136), the code's digit (104 SIGCB) and the nosso número (237,
    // with HTML boletos on: the agency and the sequence), and the computed members.
    std::string cNumAgencia, cDvAgencia, cNumCC, cDvCC, cDvAgCC;
    std::string cCDPF = "0", cDvCDPF;       // beneficiary code at the bank and its digit
    std::string cCarteira = "6";
    std::string TpCarteira;                 // computed (341, 739)
    std::string cTipoCob;
    std::string EspecieTit = "01";
    std::string ACEITE = "N";
    std::string cNossoNumero, cDGNN, cNumDoc;   // the caller's sequence, its computed digit, the document
    std::string cTipoMoeda = "9";
    velq::Date DtEmis = velq::Date::today();
    velq::Date DtVenc;
    double nValor = 0, nMulta = 0, nMora = 0, nDescDia = 0;
    double nValMulta = 0, nValMora = 0, nValDescDia = 0;   // computed
    int nDiasProt = 0;
    std::string INSTRUCOES;                 // the caller's text, shown as TEXTO
    std::string INSTRUCOES2;                // computed instructions, shown as INSTRUCOES
    bool lMensagemDataJuros = false;

    // ---- computed by Execute for the last boleto ----
    std::string cLinhaDigitavel;
    std::string cCodBarras;                 // the 44 digits
    std::string cCampoLivre;                // the 25-digit free field
    std::string cNNumeroTexto;              // the nosso número as shown
    std::string cAgCC;                      // agency/beneficiary text
    std::string cCarteiraTexto;             // portfolio text
    std::string cCVT;                       // transaction text (409)
    bool lGerado = false;                   // the last Execute produced its boleto
    // Why Open stopped the batch (the HTML file or the remittance cannot be made, a guarantor bank
    // without a remittance layout); empty while the batch runs. A stopped batch writes nothing:
    // Execute does nothing and Show shows nothing.
    std::string cMsgErro;

    // ---- HTML output and life cycle ----
    std::string Modelo, AuxModelo, Bolhtm, NomeHtm, cImageLnk;
    std::filesystem::path Destino;
    bool lBoleto = true;
    // Remittance on; off from the start for a bank without a remittance layout, in which case Open
    // turns it on when a guarantor bank (cAvalCodBco) is set: the remittance is that bank's.
    bool lRemessa = true;
    int nBoletos = 0;
    int nBolsPag = 1;
    bool lPreview = true;
    bool lPrintDirect = false;
    std::unique_ptr<oRemessa> oRem;

    // File name (a plain name: "/" or ".." refused, as is such a template name in Modelo), folder,
    // remittance file name and folder, number.
    // Empty: "BOL" + mmss, <home>, "cb" + ddmmyy, the folder given (or <home>), 1.
    oBoleto& Open(const std::string& fileName = {}, const std::string& folder = {}, const std::string& remFileName = {},
                  const std::string& remFolder = {}, int remNumber = 1);
    oBoleto& Execute();
    // Ends the HTML file (put into place) and closes the remittance.
    oBoleto& Close();
    // Close, then delete the HTML file.
    void ERASE();
    void Merge(const std::string& name, const std::string& value, bool convert = true);
    void Eject();
    void Show();
    // The remittance's file name (a plain name) and folder.
    void SetNomeRem(const std::string& fileName, const std::string& folder = {});
    void Print(bool preview, bool flag = true, const std::string& printer = {});
    void Print() { Print(lPreview); }
    void SPrint(bool preview, bool flag = true, const std::string& printer = {});

    bool isRegistrada() const;
    // The bank fields the remittance writes: those of the last boleto as its bank fitted them (before
    // the batch's first boleto, the members as given), with the guarantor's agency and account in
    // their place when a guarantor bank is set. The members themselves stay as the caller gave them.
    velq::bank::BankFields remittanceFields() const;
    // The template belongs to the family whose typeable line has one blank between groups.
    bool isSigcb() const;
    // The HTML file's full path (empty before Open).
    std::filesystem::path htmlPath() const;

    static std::string DC_MOD10(const std::string& bank, const std::string& digits);
    static std::string DC_MOD11(const std::string& bank, int base, bool barCode, const std::string& digits, bool timesTen = false);
    static std::string DC_MODESP(const std::string& bank, const std::string& digits);

    // Due factor of a date (the four digits of the bar code); empty when the date has none.
    static std::string fatorVencimento(const velq::Date& due);

private:
    struct Built;
    // Steps 2-9: members, instructions, nosso número, free field. Returns the refusal cause, or empty.
    std::string build();
    void instructions();
    void bankRules();
    void payerNumber();
    std::string barCode(velq::Cents valor, std::string& cause);
    void writeHtml();
    void handToRemittance(bool open);
    // Ends the batch before any boleto: the message shown and kept in cMsgErro, no file left.
    void stop(const std::string& why);

    std::string pendingNomeRem_;
    std::string pendingDestinoRem_;
    std::string remFileName_, remFolder_;
    int remNumber_ = 1;
    velq::bank::PendingFile html_;
    bool opened_ = false;
    bool remessaOffByBank_ = false;   // lRemessa was turned off because the bank has no remittance
    std::string fieldCause_;          // why a part of the free field does not fit (Execute refuses the boleto)
    // The last boleto's bank fields as its bank fitted them, once a boleto of the batch was built.
    velq::bank::BankFields fields_;
    bool fitted_ = false;
};
