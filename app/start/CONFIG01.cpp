/*
 * Keeps the issuing companies: the form that enters or changes one, the list that picks one, and
 * the switch that makes one current. The form loads a row of arq000 through its record handle,
 * checks everything at once and writes the company, its counters and its NF-e numbering in seq044
 * in one transaction. A company that commits as new is then added to this installation's local
 * list. The company in use is the code in oSistema->cFilial_; that code has to be set before the
 * company's data is loaded, because the load reads it from there. The start-up reaches the wizard
 * and that load through hooks installed here.
 */
#include "app/start/CONFIG01.h"

#include <filesystem>
#include <memory>

#include "app/registers/ADDRESS.h"
#include "app/start/ASSISTENTE.h"
#include "app/utilities/CRIA.h"
#include "app/start/MAIN.h"
#include "app/registers/PARTYFORM.h"
#include "app/registers/PICKERS.h"
#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
#include "app/registers/REGISTERTABLES.h"
#include "app/utilities/TOOLS.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/dbf.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/utf8.h"
#include "ui/filedialog.h"
#include "ui/style.h"
#include "platform/numbers.h"

namespace fs = std::filesystem;
using velq::Value;
namespace utf8 = velq::utf8;
using namespace velq::ui::place;

namespace {

using velq::sql::q;
// The checks below compare the result with 0, so a code or number typed as "0000" counts as not
// filled in.
double numberOf(const std::string& s) { return velq::parseNumber(utf8::trim(s)); }
// Pads on the left and keeps the last n digits: ("37", 4) gives "0037", ("12345", 4) gives "2345",
// and an empty text gives all zeros. Two numbers passed through it with the same n can be compared
// as text.
std::string zeros(const std::string& digits, size_t n) {
    std::string d = digits.size() > n ? digits.substr(digits.size() - n) : digits;
    return std::string(n - d.size(), '0') + d;
}

// The company's last NF-e number for the series; "000000001" without a row.
std::string lastNumber(const std::string& company, const std::string& series) {
    auto d = ZtSqlData::New("SELECT c044nume_ FROM seq044 WHERE c044fili_ = " + q(company) + " AND c044seri_ = " + q(series), 1);
    return d->nRecords ? utf8::trim(d->Fld("c044nume_").toString()) : std::string("000000001");
}
// Tells a real row from the default of lastNumber, which answers "000000001" both for a stored 1
// and for a series without a row.
bool hasNumbering(const std::string& company, const std::string& series) {
    auto d = ZtSqlData::New("SELECT c044nume_ FROM seq044 WHERE c044fili_ = " + q(company) + " AND c044seri_ = " + q(series), 1);
    return d->nRecords > 0;
}

// The state of one open form. handle.lFound separates a stored company from a new one, and
// loading, checking and saving all branch on it. The window's callbacks reach this object through
// weak pointers, so it lives as long as CADASTROEMPRESAFORM holds it.
struct CompanyForm {
    Window w;
    DbfRecord handle;
    Get code, name, fantasy, cep, street, district, state, number, complement, phone, cnpj, ie, site, email, contact;
    Get series, nfNumber, logo, simples;
    CityField city;
    Image logoImage;
    Button save, recover;
    // The buttons set saved and recoverNow before they close the window; the close question and
    // the code after the window's loop read them.
    bool saved = false, recovered = false, recoverNow = false;
    bool unfinished = false;   // on file, its set-up not finished: the wizard's step passes on an unchanged form
    // The series as loaded or last saved, against which SALVAR compares the typed one; empty when
    // the company has none yet.
    std::string storedSeries;
};

// The plain fields, in the layout's order (the district kept at 30 of its column's 40); the
// address rows make street, district and state.
const FormFields<CompanyForm>& companyFields() {
    using K = FormFieldKind;
    using F = CompanyForm;
    // The order of the rows matters: CADASTROEMPRESAFORM places them in stretches named by their
    // first and last member, such as number to phone, and puts the other fields in the gaps. Rows
    // without a label are loaded and saved from here but placed with the address rows. The last
    // argument ties columns that have no row here to their fields, so that a problem reported by
    // VERIFY can name them.
    static const FormFields<CompanyForm> t{
        "arq000",
        {{&F::name, "c000nome_", 14, 12, "Razão Social:", 170, "@K!", "Razão social da empresa.", 1},
         {&F::fantasy, "c000fant_", 42, 12, "Nome Fantasia:", 170, "@K!", "Nome fantasia da empresa.", 1},
         {&F::street, "c000ende_", 0, 0, nullptr, 0, nullptr, nullptr},
         {&F::district, "c000bair_", 0, 0, nullptr, 0, nullptr, nullptr, 0, K::Text, 30},
         {&F::state, "c000esta_", 0, 0, nullptr, 0, nullptr, nullptr},
         {&F::number, "c000nume_", 182, 12, "Número:", 170, "@K!", "Número do endereço.", 1},
         {&F::complement, "c000comp_", 210, 12, "Complemento:", 170, "@K!", "Complemento do endereço.", 1},
         {&F::phone, "c000fone_", 238, 12, "Telefone:", 170, "@KR (99)99999-9999", "Telefone da empresa.", 1},
         {&F::ie, "c000insc_", 294, 12, "Insc. Estadual:", 170, "@K!", "Inscrição estadual da empresa.", 1},
         {&F::site, "c000site_", 322, 12, "Site:", 170, "@K", "Site da empresa.", 1},
         {&F::email, "c000emai_", 350, 12, "Email Contato:", 170, "@K",
          "Email de contato e recuperação em caso de perda de dados ou re-instalação do aplicativo.", 1},
         {&F::contact, "c000cont_", 378, 12, "Nome Contato:", 170, "@K!", "Nome da pessoa de contato na empresa.", 1},
         {&F::series, "c000op12_", 14, 12, "Série da NFe:", 330, "@K 99", "Série da NF-e em uso.", 2},
         {&F::simples, "c000fis01_", 230, 12, "Alíquota de Crédito de ICMS pelo Simples:", 420, "@E 99.99",
          "Alíquota de crédito de ICMS das empresas do Simples Nacional.", 2, K::Number, 5, 1.86}},
        velq::ui::place::label,
        partyFocus<F>("c000cida_", "c000esta_",
                      {{"c000cep_", &F::cep}, {"c000cnpj_", &F::cnpj}, {"c044nume_", &F::nfNumber}, {"c000dir1_", &F::logo}})};
    return t;
}

// Fills the whole form from the handle, both at the opening and whenever the handle calls its
// field callback. A null row means a new company, and the fields are then set to blanks of their
// own width.
void FIELDS(CompanyForm& f) {
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    GETTEXT(f.code, Value(row ? utf8::padRight(row->Fld("c000codi_").toString(), 4) : std::string(4, ' ')));
    loadFields(f, companyFields(), row);
    std::string cep = row ? REGISTERDIGITS(row->Fld("c000cep_").toString()) : std::string();
    GETTEXT(f.cep, Value(cep));
    GETTEXT(f.city.code, Value(row ? utf8::padRight(row->Fld("c000cida_").toString(), 6) : std::string(6, ' ')));
    GETTEXT(f.cnpj, Value(row ? utf8::trim(row->Fld("c000cnpj_").toString()) : std::string()));
    f.storedSeries = row ? utf8::trim(row->Fld("c000op12_").toString()) : std::string();
    // The flag becomes "S" only once the default data is written, so a company left halfway
    // through the wizard is recognised here and can be saved without a change.
    f.unfinished = row && utf8::trim(row->Fld("c000asco_").toString()) != "S";
    GETTEXT(f.logo, Value(row ? utf8::padRight(row->Fld("c000dir1_").toString(), 120) : std::string(120, ' ')));
    // The number lives in seq044 per company and series, not in the company's row. A stored
    // company whose series has no row shows "000000001", and a save then creates the row with what
    // the field holds.
    GETTEXT(f.nfNumber, Value(row ? lastNumber(utf8::trim(row->Fld("c000codi_").toString()), f.storedSeries)
                                  : std::string("000000000")));
    if (!row) GETTEXT(f.code, Value(std::string(4, ' ')));
}

// _VERIFY: every problem at once, in the order the user reads them.
bool VERIFY(CompanyForm& f) {
    const CheckReads reads;   // a check whose read failed refuses nothing and saves nothing
    std::vector<RegisterProblem> p;
    const std::string state = REGISTERTEXT(f.state), cnpj = REGISTERDIGITS(REGISTERTEXT(f.cnpj)), email = REGISTERTEXT(f.email);
    std::string contact;
    // Spaces are dropped before the length is tested, so "A B C" counts as three characters and is
    // refused, while "JOAO" passes with four.
    for (char c : REGISTERTEXT(f.contact))
        if (c != ' ') contact += c;
    if (REGISTERTEXT(f.name).empty()) p.push_back({"Nome ou razão social do emitente deve ser preenchido!", "c000nome_"});
    if (REGISTERTEXT(f.street).empty()) p.push_back({"O endereço do emitente deve ser preenchido!", "c000ende_"});
    if (REGISTERTEXT(f.district).empty()) p.push_back({"O bairro do emitente deve ser preenchido!", "c000bair_"});
    if (REGISTERDIGITS(REGISTERTEXT(f.cep)).empty()) p.push_back({"O cep  do emitente deve ser preenchido!", "c000cep_"});
    // A city code of zeros is as good as blank.
    if (REGISTERTEXT(f.city.code).empty() || numberOf(REGISTERTEXT(f.city.code)) == 0)
        p.push_back({"A cidade  do emitente deve ser preenchida!", "c000cida_"});
    // The table is searched only for a state of two characters. A failed search also lands in the
    // second branch, but the problem is never shown, since the failed read ends the check first.
    if (utf8::length(state) != 2) p.push_back({"O estado  do emitente deve ser preenchido!", "c000esta_"});
    else if (SEARCHOK("arq128", "c128codi_", Value(state)) != ZtFound::yes)
        p.push_back({" Estado (Unidade da Federação) inválido ! ", "c000esta_"});
    if (numberOf(REGISTERDIGITS(REGISTERTEXT(f.phone))) == 0) p.push_back({"O telefone do emitente deve ser preenchido!", "c000fone_"});
    // Each test needs the one before it: a number, then valid check digits, then no other company
    // with it. The last is asked only for a new company, because a stored one would find its own
    // row.
    if (numberOf(cnpj) == 0) p.push_back({"Deve ser informado um CNPJ válido ! ", "c000cnpj_"});
    else if (!VALIDACNPJ2(cnpj)) p.push_back({"O C.N.P.J. informado é inválido !", "c000cnpj_"});
    else if (!f.handle.lFound && SEARCHOK("arq000", "c000cnpj_", Value(cnpj)) != ZtFound::no)
        p.push_back({"C.N.P.J. informado já está cadastrado em um outro emitente! ", "c000cnpj_"});
    if (REGISTERTEXT(f.ie).empty()) p.push_back({"A Inscrição estadual do emitente deve ser preenchida!", "c000insc_"});
    if (email.empty())
        p.push_back({"O e-mail do emitente deve ser preenchido. Este e-mail será usado em caso de recuperação de dados!",
                     "c000emai_"});
    else if (email.find('@') == std::string::npos) p.push_back({"E-mail informado não parece ser um e-mail válido!", "c000emai_"});
    if (utf8::length(contact) <= 3) p.push_back({"O nome do contato na empresa deve ser informado!", "c000cont_"});
    if (REGISTERTEXT(f.series).empty()) p.push_back({"A série da Nfe deve ser preenchida!", "c000op12_"});
    if (REGISTERTEXT(f.nfNumber).empty()) p.push_back({"O número sequencial anterior da NFe deve ser preenchido!", "c044nume_"});
    // the question comes only for a form with nothing else to mend: the problems are shown first
    if (reads.failed()) return false;
    // Only the first answer goes on without a logo. Any other one turns into a problem of the logo
    // field, so the form stays open there.
    if (p.empty() && REGISTERTEXT(f.logo).empty() &&
        velq::notifier().ask("A imagem da logomarca não foi definida!\r\nQuer prosseguir assim mesmo e definir mais tarde?",
                             {"Sim", "Não"}) != 1)
        p.push_back({"A imagem da logomarca que vai aparecer no DANFE não foi definida!", "c000dir1_"});
    return REGISTERVERIFY(p, f, companyFields());
}

// The next company code, drawn inside the open transaction: the locking read keeps a second
// installation from drawing the same code until this one commits (the unique key refuses it anyway).
std::string drawCompanyCode() {
    // The cast makes the order numeric; as text, a code stored as "9" would sort above "0010".
    auto d = ZtSqlData::New("SELECT c000codi_ FROM arq000 ORDER BY CAST(c000codi_ AS UNSIGNED) DESC LIMIT 1 FOR UPDATE");
    // A failed read must not pass for an empty table, which would draw "0001" again. The
    // transaction is marked as failed and SALVAR runs on with an empty code until the commit is
    // refused.
    if (!d->cLastError.empty()) {
        ztFailTransaction();
        return {};
    }
    // An empty table gives "0001"; a highest code of "0012" gives "0013".
    long highest = d->nRecords ? std::atol(utf8::trim(d->Fld("c000codi_").toString()).c_str()) : 0;
    return zeros(std::to_string(highest + 1), 4);
}

// _SALVAR: true when the company was written.
bool SALVAR(CompanyForm& f) {
    // Questions and refusals come first, while nothing is open in the database. Then the
    // transaction writes the company and its numbering, and only after the commit are the form,
    // the local list and the company in use brought up to date.
    auto& n = velq::notifier();
    if (!VERIFY(f)) return false;
    const std::string series = REGISTERTEXT(f.series);
    // Brought to nine digits, "152" becomes "000000152" and compares as text with the number in
    // use.
    const std::string typedNumber = zeros(REGISTERDIGITS(REGISTERTEXT(f.nfNumber)), 9);
    const std::string current = f.handle.lFound ? utf8::trim(f.handle.cKeyValue) : std::string();
    bool seriesChange = false;
    bool firstNumber = false;   // a series that issued nothing yet takes the number typed for it
    const CheckReads numbering;   // the numbering not read decides nothing about it
    // Without a stored series, as in a new company, there is no numbering to protect and the typed
    // series and number are taken as they are.
    if (!f.storedSeries.empty()) {
        if (series != f.storedSeries) {
            // The second answer is the default, so a hasty Enter keeps the series. Anything but
            // the first answer leaves before a write.
            if (n.askDefault("O número de série informado (" + series + ") difere do que está atualmente em\r\n"
                      "uso (" + f.storedSeries + "). Gostaria de trocar a série da NFe e reiniciar a numeração?\r\n"
                      "Este processo não poderá ser desfeito.",
                      {"Sim", "Não"}, 2) != 1)
                return false;
            seriesChange = true;
        } else {
            const std::string inUse = zeros(REGISTERDIGITS(lastNumber(current, f.storedSeries)), 9);
            // With "000000152" in use, typing 160 is refused, because the sequence of issued
            // invoices must not move by hand. Typing 0 is let through but changes nothing, as no
            // branch below writes it. The row must really exist, since the default of lastNumber
            // is not a number in use.
            if (numberOf(inUse) > 0 && numberOf(typedNumber) > 0 && inUse != typedNumber &&
                hasNumbering(current, f.storedSeries)) {
                n.message("O número sequencial da NFe em uso não pode ser alterado!");
                return false;
            }
            // A row still at "000000000", as a change of series leaves it, may take its starting
            // number once. After that the refusal above applies.
            firstNumber = numberOf(inUse) == 0 && numberOf(typedNumber) > 0 && hasNumbering(current, f.storedSeries);
        }
    }
    if (numbering.failed()) return false;
    n.waitOpen("Aguarde, gravando os dados...");
    // Taken once here, because the handle is marked as found further down while the local list
    // still has to know that the company was new.
    const bool isNew = !f.handle.lFound;
    // The confirmation is asked only while this installation has no company in use, that is, for
    // its first one.
    if (isNew && numberOf(oSistema->cFilial_) == 0 &&
        n.ask("Os dados informados estão conferidos e corretos? ", {"Sim", "Não"}) != 1) {
        n.waitClose();
        return false;
    }
    // what the save changes in the handle goes back when it does not commit; another workstation's
    // change to the company since the form loaded it is never written over
    const DbfRecordState loaded = ztRecordState(f.handle);
    // Fields queued by an earlier attempt are dropped, so that this save writes only what it
    // queues itself.
    f.handle.aFields.clear();
    f.handle.lGuarded = true;
    ZTSTARTTRANSACTION();
    std::string code = current;
    // The code is drawn after the transaction starts, because the lock of its read lasts only
    // until that transaction ends.
    if (isNew) {
        code = drawCompanyCode();
        ZTSETFIELD(f.handle, "c000codi_", Value(code));
        DBFREGI(f.handle, code);
    }
    queueFields(f.handle, f, companyFields());
    // CEP and CNPJ are stored as bare digits, without the mask's punctuation; the duplicate check
    // in VERIFY searches for the CNPJ in that form.
    ZTSETFIELD(f.handle, "c000cep_", Value(REGISTERDIGITS(REGISTERTEXT(f.cep))));
    ZTSETFIELD(f.handle, "c000cida_", GETTEXT(f.city.code));
    ZTSETFIELD(f.handle, "c000cnpj_", Value(REGISTERDIGITS(REGISTERTEXT(f.cnpj))));
    // c000op15_ keeps the series used before: a change from "1" to "2" leaves "2" in c000op12_ and
    // "1" here. The first series is its own predecessor, and a save that keeps the series does not
    // touch the column.
    if (f.storedSeries.empty()) ZTSETFIELD(f.handle, "c000op15_", Value(series));
    else if (seriesChange) ZTSETFIELD(f.handle, "c000op15_", Value(f.storedSeries));
    ZTSETFIELD(f.handle, "c000dir1_", Value(REGISTERTEXT(f.logo)));
    ZTSQLUPDATE(f.handle);
    // One numbering branch at most runs. A new company gets its counter row and the typed number.
    // A change to an unused series starts at zero, whatever number was typed.
    if (isNew) {
        ZTEXECSQL("INSERT INTO sequencial_m (arq000) VALUES (" + q(code) + ")");
        ZTEXECSQL("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES (" + q(code) + ", " + q(series) + ", " +
                  q(typedNumber) + ")");
    } else if (seriesChange && !hasNumbering(code, series)) {
        // a series used before keeps its row and its numbering
        ZTEXECSQL("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES (" + q(code) + ", " + q(series) +
                  ", '000000000')");
    } else if (firstNumber) {
        // Reached only when the row exists and stands at zero, so no issued number is overwritten.
        ZTEXECSQL("UPDATE seq044 SET c044nume_ = " + q(typedNumber) + " WHERE c044fili_ = " + q(code) +
                  " AND c044seri_ = " + q(series));
    } else if (!isNew && !hasNumbering(code, series)) {
        // A stored company whose series has no row yet, for example one that had no series until
        // now, gets the row with the typed number.
        ZTEXECSQL("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES (" + q(code) + ", " + q(series) + ", " +
                  q(typedNumber) + ")");
    }
    // The row is read back inside the transaction, so it shows exactly what this save wrote. It
    // becomes the handle's loaded image after the commit and serves to check a commit whose answer
    // was lost.
    const auto written = ztReadImage(f.handle);
    n.waitClose();
    // ZTENDTRANSACTION stands first in the condition so that the transaction is closed even when
    // the read-back failed.
    bool committed = ZTENDTRANSACTION() && written;
    // When the connection drops during the commit, the rows may be stored all the same. Comparing
    // the table with the image decides, so that a stored company is not reported as failed and
    // inserted a second time.
    if (!committed && written && ztCommitAnswerLost()) committed = ztSaveStands(f.handle, *written);
    if (!committed) {
        // rolled back: a new company is still new, and the next Gravar inserts it again
        const bool changed = ztRowChanged();
        ztRestoreRecord(f.handle, loaded);
        // A row changed by another workstation gets its own handling instead of the general
        // message, which would blame the database.
        if (changed) {
            REGISTERCHANGED(f.handle);
            return false;
        }
        n.message("Não foi possível gravar os dados da empresa emitente!\r\n"
                  "As informações digitadas continuam no formulário; verifique a mensagem do banco de dados e tente de novo.");
        return false;
    }
    // From here on the form edits a stored company: the next Gravar updates it, and the image just
    // read is what that save is compared with.
    f.handle.lFound = true;
    f.handle.oLoaded = *written;
    GETTEXT(f.code, Value(code));
    GETREFRESH(f.code);
    f.storedSeries = series;
    n.message("Dados gravados!");
    // Only after the commit, so that a company rolled back never appears in the local list.
    if (isNew) APPENDLOCALCOMPANY(code, REGISTERTEXT(f.name), REGISTERDIGITS(REGISTERTEXT(f.cnpj)));
    // The company in use may be the one just saved, so its data in oSistema is loaded again.
    SETDATAEMPRESA();
    return true;
}

void chooseLogo(CompanyForm& f) {
    const std::string file =
        CGETFILE("Imagens Bmp|*.bmp|Imagens Jpg|*.Jpg|Imagens Png|*.Png", "Selecionar arquivo da logomarca");
    std::error_code ec;
    // A cancelled dialog gives an empty name. With the error code, a path that cannot be examined
    // counts as no file instead of throwing.
    if (file.empty() || !fs::is_regular_file(file, ec)) return;
    // The form holds the path in 120 characters, and a longer one would be cut into a path that
    // leads nowhere.
    if (utf8::length(file) > 120) {
        velq::notifier().message("O caminho da imagem da logomarca tem mais de 120 caracteres:\r\n" + file +
                                 "\r\nCopie a imagem para uma pasta de caminho mais curto e selecione de novo.");
        return;
    }
    GETTEXT(f.logo, Value(utf8::padRight(file, 120)));
    GETREFRESH(f.logo);
    ZTLOADIMAGE(f.logoImage, file);
}

}  // namespace

// Appends without looking for the code first, so callers must know it is not listed: SALVAR calls
// it for a new company only, and SELECIONAEMITENTECODE asks localListHas before.
bool APPENDLOCALCOMPANY(const std::string& code, const std::string& name, const std::string& cnpj) {
    CREATELOCALDBF();
    const fs::path file = fs::path(oSistema->cFolder_) / "data" / "arq000.dbf";
    std::string error;
    auto table = velq::DbfTable::read(file, &error);
    if (table && table->append({{"c000codi_", Value(code)}, {"c000nome_", Value(name)}, {"c000cnpj_", Value(cnpj)}}, &error))
        return true;
    velq::notifier().message("Não foi possível gravar a empresa na lista local de emitentes (" + file.string() + "):\r\n" +
                             error);
    return false;
}

// Loads the company whose code is in cFilial_ into oSistema. Every failure returns before the
// first field is assigned, so the data of the previous company stays whole; SELECIONAEMITENTECODE
// relies on this when it puts the old code back.
bool SETDATAEMPRESA(std::string& wizardDone) {
    TSistema& s = *oSistema;
    if (numberOf(s.cFilial_) == 0) return false;
    auto& n = velq::notifier();
    n.waitOpen("Aguarde, carregando dados do emitente...");
    // The inner join brings the city's name, and it also means that a company whose city code is
    // not in arq150 counts as not found.
    auto d = ZtSqlData::New("SELECT arq000.*, c150nome_ FROM arq000 INNER JOIN arq150 ON c150codi_ = c000cida_ "
                            "WHERE c000codi_ = " + q(s.cFilial_), 1);
    if (d->failed()) {   // not read is no "not found": the SQL layer said why
        n.waitClose();
        return false;
    }
    if (d->nRecords == 0) {
        n.waitClose();
        n.message("Emitente não encontrado no banco de dados ! ");
        return false;
    }
    auto t = [&](const char* c) { return utf8::trim(d->Fld(c).toString()); };
    s.cRaza_ = t("c000nome_");
    s.cFanta_ = t("c000fant_");
    // The trade name is shown where there is one, otherwise the legal name.
    s.cEmpresa_ = s.cFanta_.empty() ? s.cRaza_ : s.cFanta_;
    s.cEnde_ = t("c000ende_");
    s.cNumeEnd_ = t("c000nume_");
    s.cCep_ = t("c000cep_");
    s.cBairro_ = t("c000bair_");
    s.cCida_ = t("c150nome_");
    s.cUf_ = t("c000esta_");
    s.cFone_ = t("c000fone_");
    s.cCgc_ = t("c000cnpj_");
    s.cInscricao_ = t("c000insc_");
    s.cSerieNF_ = d->Fld("c000op12_").toString();
    s.cCompEndEnd_ = d->Fld("c000comp_").toString();
    s.CCODMUNIBGE_ = RETCODMUNIBGE2(d->Fld("c000cida_").toString());
    wizardDone = t("c000asco_");
    n.waitClose();
    return true;
}

namespace {

// The local list of this installation has the company code.
bool localListHas(const std::string& code) {
    // An unreadable list answers false, so the caller goes on to append, and that attempt tells
    // the user what is wrong with the file.
    const fs::path file = fs::path(oSistema->cFolder_) / "data" / "arq000.dbf";
    auto t = velq::DbfTable::read(file, nullptr);
    if (!t) return false;
    for (size_t i = 0; i < t->size(); ++i)
        if (utf8::trim(t->value(i, "c000codi_").toString()) == code) return true;
    return false;
}

}  // namespace

// Uses the data already in oSistema, so it must follow a successful load. The build number is
// padded to ten characters: 42 gets eight spaces before it.
std::string switchedWindowTitle() {
    const TSistema& s = *oSistema;
    return s.EXENAME + " Versão " + utf8::padLeft(std::to_string(s.EXEBUILD), 10) + " - [ " + s.cFilial_ + "-" + s.cRaza_ +
           "-" + velq::TRANSFORM(Value(s.cCgc_), "@R 99.999.999/9999-99") + " ]";
}

bool SELECIONAEMITENTECODE(const std::string& code) {
    auto& n = velq::notifier();
    const std::string c = utf8::trim(code);
    if (c.empty() || numberOf(c) == 0) {
        n.message("Não foi possível selecionar o emitente ! ");
        return false;
    }
    // Only a definite "no" is announced as not found; a failed read ends the switch without
    // claiming that the company is missing.
    const ZtFound company = SEARCHOK("arq000", "c000codi_", Value(c));
    if (company != ZtFound::yes) {
        if (company == ZtFound::no) n.message("Emitente não encontrado no banco de dados ! ");
        return false;
    }
    // The load takes its code from cFilial_, so the new code is set first and the previous one is
    // put back when the load fails.
    const std::string previous = oSistema->cFilial_;
    oSistema->cFilial_ = c;
    if (!SETDATAEMPRESA()) {
        oSistema->cFilial_ = previous;
        return false;
    }
    // a company of the database this installation does not list yet (a second workstation of a
    // server installation) goes into its local list, so that the next start offers it
    // (a list that cannot be written says so; the switch itself holds)
    if (!localListHas(c)) APPENDLOCALCOMPANY(c, oSistema->cRaza_, oSistema->cCgc_);
    if (appHooks().setMainTitle) appHooks().setMainTitle(switchedWindowTitle());
    return true;
}

bool CADASTROEMPRESAFORM(const std::string& code, std::string& outCode, bool& recovered, std::function<bool()> mayLeave) {
    // The form owns its window, and the window keeps the callbacks. They hold weak pointers, since
    // shared ones would form a cycle that never frees either.
    auto f = std::make_shared<CompanyForm>();
    // A blank code is looked up as "0". Drawn codes start at "0001", so nothing is found and the
    // form opens for a new company.
    f->handle = DBFNEW("arq000", "c000codi_", utf8::trim(code).empty() ? std::string("0") : utf8::trim(code));
    Window w = WINDOWNEW(0, 2, 29, 84, "Dados da empresa emitente");
    f->w = w;
    label(w, 10, 18, "Código Empresa:");
    f->code = get(w, 10, 170, 4, "Z@K 9999", "Código da empresa.");
    WFOLDERWINDOW(w, 2.4, 1, 22.5, 82, {"&Cadastro", "&Outros Dados"});

    // Cadastro
    const int p = 1;
    // Only the fields above the address are placed now; the rest of the page follows in the order
    // of the screen.
    placeFields(w, *f, companyFields(), &CompanyForm::name, &CompanyForm::fantasy);
    AddressRows rows;
    rows.top = 70;
    rows.page = p;
    rows.whose = "da empresa";
    takeAddress(*f, ADDRESSROWS(w, rows));
    placeFields(w, *f, companyFields(), &CompanyForm::number, &CompanyForm::phone);
    ZTPHONEGET(f->phone);
    label(w, 266, 12, "C.N.P.J.:", p);
    f->cnpj = get(w, 266, 170, 18, "@KR 99.999.999/9999-99", "C.N.P.J. da empresa.", p);
    search(
        w, 266, 330,
        [fw = std::weak_ptr<CompanyForm>(f)] {
            auto f = fw.lock();
            if (!f) return;
            const std::string cnpj = REGISTERDIGITS(REGISTERTEXT(f->cnpj));
            const ZtFound known = SEARCHOK("arq000", "c000cnpj_", Value(cnpj));
            if (known == ZtFound::unread) return;   // the SQL layer said why: nothing is looked up on a guess
            CNPJLOOKUP(cnpj, partyRegistryTarget(*f), known == ZtFound::yes);
        },
        "Buscar os dados da empresa pelo C.N.P.J.", p);
    placeFields(w, *f, companyFields(), &CompanyForm::ie, &CompanyForm::contact);

    // Outros Dados
    const int o = 2;
    placeFields(w, *f, companyFields(), &CompanyForm::series, &CompanyForm::series);
    label(w, 42, 12, "Número da NFe:", o);
    f->nfNumber = get(w, 42, 330, 9, "Z@K 999999999",
                      "Informe o número da nfe atualmente em uso, ou em caso de inicio do sistema o último número emitido em "
                      "outros sistemas. A partir deste o sistema vai gerar o próximo número sequecialmente. Caso ainda não "
                      "tenha emitido NFe, informe 0.",
                      o);
    label(w, 70, 12, "Imagem da Logomarca:", o);
    // the path (65 characters shown) starts under the label's end so that it, its button and the
    // image below it stay inside the page
    f->logo = get(w, 70, 180, 65, "@KS65", "Caminho da imagem da logomarca impressa no DANFE.", o);
    search(
        w, 70, 660,
        [fw = std::weak_ptr<CompanyForm>(f)] {
            if (auto f = fw.lock()) chooseLogo(*f);
        },
        "Procurar a imagem da logomarca.", o);
    f->logoImage = WIMAGEWINDOW(w, 100.0 / 28, 180.0 / 16, 240, 240, o);   // 120 x 120 pixels under the path
    placeFields(w, *f, companyFields(), &CompanyForm::simples);

    // The window closes only when SALVAR wrote the company; after a refusal or failure it stays
    // open with the typed text. The flag is set before the close, because the close question reads
    // it.
    f->save = WBUTTONWINDOW(
        w, buttonRow(515), buttonCol(400), "Gravar",
        [fw = std::weak_ptr<CompanyForm>(f)] {
            auto f = fw.lock();
            if (f && SALVAR(*f)) {
                f->saved = true;
                ZTCLOSEWINDOW(f->w, true);
            }
        },
        "Gravar as informações digitadas.", 0, false, "ok16");
    f->recover = WBUTTONWINDOW(
        w, buttonRow(515), buttonCol(495), "Recuperar",
        [fw = std::weak_ptr<CompanyForm>(f)] {
            auto f = fw.lock();
            if (!f) return;
            f->recoverNow = true;
            ZTCLOSEWINDOW(f->w, true);
        },
        "Recuperar dados do(s) emitentes em caso de re-instalação.", 0, false, "recovery16");
    WBUTTONWINDOW(w, buttonRow(515), buttonCol(590), "Fechar",
                  [ww = std::weak_ptr<ZtWindow>(w)] {
                      if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
                  },
                  "Retornar a janela anterior.", 0, false, "close16");

    // Leaving the name copies it into an empty trade name; one already typed is kept.
    GETACTION(f->name, [fw = std::weak_ptr<CompanyForm>(f)] {
        auto f = fw.lock();
        if (f && REGISTERTEXT(f->fantasy).empty()) {
            GETTEXT(f->fantasy, GETTEXT(f->name));
            GETREFRESH(f->fantasy);
        }
        return true;
    });
    CEPFIELDLOOKUP(partyCepTarget(*f));
    // the check digits are checked as the field is left: a wrong CNPJ is said at once, and the
    // keyboard stays in the field with the text as typed
    GETACTION(f->cnpj, [fw = std::weak_ptr<CompanyForm>(f)] {
        auto f = fw.lock();
        // Escape must get through, or a wrong number would trap the user in the field.
        if (!f || GETKEY(f->cnpj) == velq::ui::vk::Escape) return true;
        const std::string cnpj = REGISTERDIGITS(REGISTERTEXT(f->cnpj));
        // An empty or zero CNPJ may be left for later, as VERIFY demands it before saving.
        if (numberOf(cnpj) == 0 || VALIDACNPJ2(cnpj)) return true;
        return REGISTERREFUSE({"O C.N.P.J. informado é inválido !", "c000cnpj_"}, *f, companyFields());
    });
    ZTEVENTS(w);
    // The caller's question is put only when the user leaves without saving; a save or a recovery
    // closes the window unasked.
    if (mayLeave)
        ZTWINDOWCLOSE(w, [fw = std::weak_ptr<CompanyForm>(f), mayLeave] {
            auto f = fw.lock();
            return !f || f->saved || f->recoverNow || mayLeave();
        });
    DBFFIELD(f->handle, [fw = std::weak_ptr<CompanyForm>(f)] {
        if (auto f = fw.lock()) {
            FIELDS(*f);
            REGISTERSHOWFORM(f->w);
        }
    });
    // The first fill comes before the start handler, which reads unfinished and the logo path from
    // the form.
    FIELDS(*f);
    ZTWINDOWSTART(w, [fw = std::weak_ptr<CompanyForm>(f)] {
        auto f = fw.lock();
        if (!f) return;
        // The code is drawn during the save, so it is never typed here.
        DISABLEGET(f->code);
        DISABLEGET(f->state);
        // Gravar waits for a first change, except where the wizard reopens a company it saved
        if (f->unfinished) ENABLEBUTTON(f->save);
        ENABLEBUTTON(f->recover);   // it saves nothing: a new installation starts with it
        CITYFIELDSHOW(f->city);
        const std::string logo = REGISTERTEXT(f->logo);
        if (!logo.empty()) ZTLOADIMAGE(f->logoImage, logo);
        SGETFOCUS(f->name);
    });
    SHOW(w);
    ACTIVE(w);
    // The key is taken before ENDDBF releases the handle. After a save it is the stored code, and
    // for an abandoned new company it is blank.
    outCode = utf8::trim(f->handle.lFound ? f->handle.cKeyValue : REGISTERTEXT(f->code));
    ENDDBF(f->handle);
    // Recovery starts only once the form is closed and its handle released. What was typed is
    // dropped, and the result tells whether a company was restored.
    if (f->recoverNow) {
        recovered = TRYRECOVERY();
        return recovered;
    }
    return f->saved;
}

// Serves both as the register's window and, with selectMode, as the picker behind SELE000, which
// takes the returned code.
std::string CONFIG01(bool selectMode) {
    RegisterListSpec s;
    s.title = "Cadastro da empresa emitente da NFe";
    s.gridMessage = "Visualização da consulta de emitentes.";
    s.searchMessage = "Informe a expressão a procurar.";
    RegisterRefresh& r = s.refresh;
    r.columns = {{"Código", 70, {"c000codi_"}},
                 {"Nome", 480, {"c000nome_"}},
                 {.title = "C.N.P.J.", .width = 160, .reads = {"c000cnpj_"}, .picture = "@R 99.999.999/9999-99"}};
    r.query.from = "arq000";
    r.query.searchColumns = {"c000nome_", "c000codi_", "c000fant_"};
    r.query.orderBy = "c000nome_";
    if (oSistema->User_Version_) {
        // this installation's companies only
        std::string in;
        for (const auto& row : oSistema->aEmitentes.arr())
            in += (in.empty() ? "" : ", ") + q(utf8::trim(row[0].toString()));
        // An empty list needs a condition that matches no row, because "IN ()" is not valid in
        // MySQL.
        r.query.filter = in.empty() ? "1 = 0" : "c000codi_ IN (" + in + ")";
    }
    r.accessFailure = " Não foi possível acessar a tabela de emitentes!";
    // the service build lists every company of the database as it opens: a workstation joining
    // the database chooses its company here
    s.fillOnOpen = !oSistema->User_Version_;
    s.selectMode = selectMode;
    // Four blanks, the width of a company code, stand for "nothing chosen".
    s.noChoice = std::string(4, ' ');
    RegisterButton sw;
    sw.caption = "Selecionar";
    sw.message = "Trocar a empresa emitente em uso pela selecionada.";
    sw.bitmap = "sele16";
    sw.listed = false;
    // The button works without a chosen row; SELECIONAEMITENTECODE then refuses the blank code
    // with a message.
    sw.needsRow = false;
    sw.action = [](RegisterList& l, const std::string& code) {
        // The list stays open when the switch fails, so that another company can be chosen.
        if (SELECIONAEMITENTECODE(code)) ZTCLOSEWINDOW(l.w);
    };
    s.extra.push_back(sw);
    // A new company goes through the whole wizard, not just this form, because it also needs its
    // modules, settings and default data.
    s.include = [] { ASSISTENTENOVOEMITENTE(); };
    s.includeCaption = "Novo";
    s.includeMessage = "Cadastrar uma nova empresa emitente.";
    s.edit = [](const std::string& code) { CADASTROEMPRESAFORM(code); };
    s.editMessage = "Alterar os dados da empresa selecionada.";
    return REGISTERLISTWINDOW(s);
}

std::string SELE000(const Get& field) { return SELE000(GETTEXT(field).toString(), GETKEY(field)); }

std::string SELE000(const std::string& code, int nKey) {
    // The list is passed as a function, so its window is built only if PICKCODE calls for it.
    return PICKCODE(code, nKey, "arq000", "c000codi_", false, [] { return CONFIG01(true); });
}

// Has to run before the start-up uses these hooks.
void installCompanyHooks() {
    AppHooks& h = appHooks();
    h.runWizard = [](bool continuation) {
        std::string company;
        // A continuation hands over the company in use so that the wizard resumes it; an empty
        // code begins a new one.
        const bool done = ASSISTENTENOVOEMITENTE(nullptr, continuation ? utf8::trim(oSistema->cFilial_) : std::string(), true,
                                                 &company);
        // Both conditions count: a finished wizard that names no company leaves the company in use
        // alone. The local list is read again because the wizard may have added to it.
        if (done && !utf8::trim(company).empty()) {
            oSistema->cFilial_ = utf8::trim(company);
            READLOCALCOMPANIES();
        }
        return done;
    };
    // Answers whether the company's set-up is finished: "S" when it is, "N" for any other stored
    // value, a blank included.
    h.loadCompany = [] {
        std::string done;
        // The code is blanked and "S" returned, so that a company that could not be loaded is not
        // taken for one whose wizard must be continued.
        if (!SETDATAEMPRESA(done)) {
            // not loaded: the start-up counts it as no company at all
            oSistema->cFilial_ = "    ";
            return std::string("S");
        }
        return done == "S" ? done : std::string("N");
    };
}

// Gives other code the columns of the form's field table, so that they need not be listed a second
// time.
FormColumns companyFormColumns() { return formColumns(companyFields()); }
