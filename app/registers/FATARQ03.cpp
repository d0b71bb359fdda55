/*
 * Lists the carriers of arq072 and edits, checks and deletes them. TRANSPORTADORFORM opens the
 * record, builds the controls and has FIELDS load them. On a save, inputOf turns the controls into
 * plain text, carrierChecks collects the problems without stopping at the first, and REGISTERWRITE
 * is reached only when REGISTERVERIFY lets the list pass. The field table drives the placing,
 * loading and writing of the simple fields; city, CNPJ, CPF and date are handled by hand in both
 * FIELDS and SALVAR, which must stay in step.
 */
#include "app/registers/FATARQ03.h"

#include <memory>

#include "app/registers/ADDRESS.h"
#include "app/registers/PICKERS.h"
#include "app/registers/PARTYFORM.h"
#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
#include "app/registers/REGISTERTABLES.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "platform/numbers.h"

using velq::Value;
namespace utf8 = velq::utf8;
using namespace velq::ui::place;

namespace {

using velq::sql::q;
// Expects digits only. An empty string has no character other than '0' either, so blank and
// all-zero documents both give false and skip the duplicate search.
bool aboveZero(const std::string& digits) { return digits.find_first_not_of('0') != std::string::npos; }

// Another carrier of the current company with the value in the column. One database serves many
// companies: a carrier of another company is no reason to refuse, and is never named to this one.
bool carrierWith(const char* column, const std::string& value) {
    // The column goes into the statement as it stands, so it must be a fixed column name; only the
    // values pass through q.
    auto d = ZtSqlData::New(std::string("SELECT c072codi_ FROM arq072 WHERE c072fili_ = ") + q(oSistema->cFilial_) +
                                " AND " + column + " = " + q(value),
                            1);
    return d->nRecords > 0;
}

}  // namespace

// Adds a problem for each rule that fails, so one field can appear twice: a city code may be
// reported as missing and also as unknown. The city and duplicate rules read the database, which
// is why SALVAR calls this with a CheckReads in place.
std::vector<RegisterProblem> carrierChecks(const CarrierInput& c, bool isNew) {
    std::vector<RegisterProblem> p;
    const std::string city = utf8::trim(c.city);
    const std::string cnpj = utf8::trim(c.cnpj), cpf = utf8::trim(c.cpf);
    if (utf8::trim(c.name).empty()) p.push_back({"Nome do transportador deve ser preenchido!", "c072nome_"});
    if (utf8::trim(c.street).empty()) p.push_back({"O endereço do transportador deve ser preenchido!", "c072ende_"});
    if (utf8::trim(c.district).empty()) p.push_back({"O bairro do transportador deve ser preenchido!", "c072bair_"});
    if (!(velq::parseNumber(city) > 0))
        p.push_back({"O código da cidade do transportador deve ser preenchida!", "c072cida_"});
    // Anything but a definite yes adds the problem. When the cause was a failed read, SALVAR drops
    // the whole list before it is shown.
    if (SEARCHOK("arq150", "c150codi_", Value(city)) != ZtFound::yes) p.push_back({"o Código da cidade informado é inválido !", "c072cida_"});
    // Reduced to digits first, so a field holding nothing but the brackets and dash of its picture
    // counts as empty.
    if (REGISTERDIGITS(c.phone).empty()) p.push_back({"O telefone do transportador deve ser preenchido!", "c072fone_"});
    if (utf8::length(utf8::trim(c.state)) != 2) p.push_back({"O estado  do transportador deve ser preenchido!", "c072esta_"});
    // Length decides whether a document was given: 14 characters for a CNPJ, 11 for a CPF. A CNPJ
    // typed only as far as 10 digits counts as absent, so without a CPF both messages below
    // appear.
    const bool hasCnpj = utf8::length(cnpj) == 14, hasCpf = utf8::length(cpf) == 11;
    if (!hasCnpj && !hasCpf) {
        p.push_back({"O CNPJ do transportador deve ser preenchido!", "c072cgc_"});
        p.push_back({"O CPF  do transportador deve ser preenchido!", "c072cpf_"});
    }
    if (hasCnpj && hasCpf) p.push_back({"Somente pode ser informado CNPJ ou CPF!", "c072cgc_"});
    // Searched only for a new carrier, because an existing one would find its own record. The
    // value compared is digits only, the form in which SALVAR stores it.
    if (isNew && aboveZero(REGISTERDIGITS(cnpj)) && carrierWith("c072cgc_", cnpj))
        p.push_back({"C.N.P.J. informado já está cadastrado em um outro transportador! ", "c072cgc_"});
    if (isNew && aboveZero(REGISTERDIGITS(cpf)) && carrierWith("c072cpf_", cpf))
        p.push_back({"CPF. informado já está cadastrado em um outro transportador! ", "c072cpf_"});
    return p;
}

// Keeps the texts and drops the columns, for callers with no form in which to focus a field.
std::vector<std::string> carrierProblems(const CarrierInput& c, bool isNew) {
    return REGISTERMESSAGES(carrierChecks(c, isNew));
}

namespace {

// Controls and record of one open form. FIELDS writes into nearly all of these, so they must exist
// before it runs: the address and city controls come from takeAddress, the others from get and
// placeFields.
struct CarrierForm {
    Window w;
    DbfRecord handle;
    Get code, name, cep, street, district, state, number, complement, phone, ie, cnpj, cpf, date, contact, email;
    CityField city;
    bool saved = false;
};

// The plain fields, in the layout's order (the name kept at 40 of its column's 50); the address
// rows make cep, street, district and state.
const FormFields<CarrierForm>& carrierFields() {
    using K = FormFieldKind;
    using F = CarrierForm;
    // Entries with no label and position 0, 0 are loaded and saved like the rest, but their
    // controls come from the address rows. The order of entries matters, since placeFields is
    // called with a first and a last field: an entry put between number and phone is placed with
    // that block. City, CNPJ and CPF have no entry although the checks name their columns, so
    // partyFocus is given them separately.
    static const FormFields<CarrierForm> t{
        "arq072",
        {{&F::name, "c072nome_", 38, 18, "Nome:", 170, "@K!", "Nome do transportador.", 0, K::Text, 40},
         {&F::cep, "c072cep_", 0, 0, nullptr, 0, nullptr, nullptr, 0, K::Trimmed},
         {&F::street, "c072ende_", 0, 0, nullptr, 0, nullptr, nullptr},
         {&F::district, "c072bair_", 0, 0, nullptr, 0, nullptr, nullptr},
         {&F::state, "c072esta_", 0, 0, nullptr, 0, nullptr, nullptr},
         {&F::number, "c072nume_", 178, 18, "Número:", 170, "@K 9999", "Número do endereço."},
         {&F::complement, "c072comp_", 206, 18, "Complemento:", 170, "@K!", "Complemento do endereço."},
         {&F::phone, "c072fone_", 234, 18, "Telefone:", 170, "@R (99)99999-9999", "Telefone do transportador.", 0,
          K::Trimmed, 14},
         {&F::ie, "c072insc_", 262, 18, "Insc. Estadual:", 170, "@K!", "Inscrição estadual do transportador."},
         {&F::contact, "c072cont_", 346, 18, "Contato:", 170, "@K!", "Pessoa de contato no transportador."},
         {&F::email, "c072emai_", 374, 18, "E-mail:", 170, "@K", "E-mail do transportador."}},
        velq::ui::place::label,
        partyFocus<F>("c072cida_", "c072esta_", {{"c072cgc_", &F::cnpj}, {"c072cpf_", &F::cpf}})};
    return t;
}

// Fills the form from the record or, when row is null, with the starting values of a new carrier:
// code "000000", blank texts and a date.
void FIELDS(CarrierForm& f) {
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    auto plain = [&](const Get& g, const char* column) {
        GETTEXT(g, Value(row ? utf8::trim(row->Fld(column).toString()) : std::string()));
    };
    GETTEXT(f.code, Value(row ? row->Fld("c072codi_").toString() : std::string("000000")));
    loadFields(f, carrierFields(), row);
    // Held at 6 characters in both cases, so a blank code is as wide as a stored one.
    GETTEXT(f.city.code, Value(row ? utf8::padRight(row->Fld("c072cida_").toString(), 6) : std::string(6, ' ')));
    plain(f.cnpj, "c072cgc_");
    plain(f.cpf, "c072cpf_");
    velq::Date since = row ? row->Fld("c072data_").date() : oSistema->dDataSys_;
    // A new carrier takes the date held in oSistema, or the computer's when that one is empty. A
    // stored carrier keeps its own date, even an empty one.
    if (!row && since.empty()) since = velq::Date::today();
    GETTEXT(f.date, Value(since));
}

// The braces fill CarrierInput by position, so this order must match the struct's. Every member is
// a string, and the compiler would not notice two that were swapped. CNPJ and CPF lose their
// punctuation here because carrierChecks measures their length: "11.222.333/0001-81" has 18
// characters but 14 digits.
CarrierInput inputOf(const CarrierForm& f) {
    return {REGISTERTEXT(f.name),  REGISTERTEXT(f.street), REGISTERTEXT(f.district),          REGISTERTEXT(f.city.code),
            REGISTERTEXT(f.phone), REGISTERTEXT(f.state),  REGISTERDIGITS(REGISTERTEXT(f.cnpj)), REGISTERDIGITS(REGISTERTEXT(f.cpf))};
}

// _SALVAR: true when the carrier was written.
bool SALVAR(CarrierForm& f) {
    const CheckReads reads;   // a check whose read failed refuses nothing and saves nothing
    // A record that was not found means a new carrier, which turns on the duplicate searches.
    const std::vector<RegisterProblem> problems = carrierChecks(inputOf(f), !f.handle.lFound);
    // Tested before REGISTERVERIFY, so the user is not told that a city is invalid when it simply
    // could not be read.
    if (reads.failed()) return false;
    if (!REGISTERVERIFY(problems, f, carrierFields())) return false;
    RegisterWrite how{"c072codi_", "arq072", true, "Dados gravados!    ", "Não foi possível gravar os dados!"};
    return REGISTERWRITE(f.handle, f.code, how, [&] {
        // Covers the columns in the field table; the four set after it have no entry there and are
        // the same four that FIELDS loads by hand.
        queueFields(f.handle, f, carrierFields());
        ZTSETFIELD(f.handle, "c072cida_", GETTEXT(f.city.code));
        ZTSETFIELD(f.handle, "c072cgc_", Value(REGISTERDIGITS(REGISTERTEXT(f.cnpj))));
        ZTSETFIELD(f.handle, "c072cpf_", Value(REGISTERDIGITS(REGISTERTEXT(f.cpf))));
        ZTSETFIELD(f.handle, "c072data_", GETTEXT(f.date));
    });
}

// _TRANSPORTADORFORM: true when the form was closed by a save.
bool TRANSPORTADORFORM(const std::string& code) {
    // Owns the form until the function returns; the callbacks hold it weakly and do nothing once
    // it is gone.
    auto f = std::make_shared<CarrierForm>();
    std::weak_ptr<CarrierForm> fw = f;
    f->handle = DBFNEW("arq072", "c072codi_", code, false, false, true);
    Window w = WINDOWNEW(0, 0, 23, 72, "Cadastro de Transportadoras");
    f->w = w;
    label(w, 10, 18, "Código:");
    f->code = get(w, 10, 170, 6, "Z@K 999999", "Digite o codigo para alterar, F3=Procurar 0=Incluir.");
    placeFields(w, *f, carrierFields(), &CarrierForm::name, &CarrierForm::name);
    AddressRows rows;
    // Rows on this form step by 28: the name is at 38, the address starts at 66 and the number
    // sits at 178, which leaves four steps (66, 94, 122 and 150) between them.
    rows.top = 66;
    rows.whose = "do transportador";
    rows.labelX = 18;
    rows.cepPicture = "@K 99999-999";
    rows.streetWidth = 50;
    rows.stateCaption = "UF:";
    rows.stateX = 610;
    // Has to come before partyCepTarget and FIELDS, which work on the controls it puts into the
    // form.
    takeAddress(*f, ADDRESSROWS(w, rows));
    placeFields(w, *f, carrierFields(), &CarrierForm::number, &CarrierForm::phone);
    ZTPHONEGET(f->phone);
    placeFields(w, *f, carrierFields(), &CarrierForm::ie, &CarrierForm::ie);
    label(w, 290, 18, "C.N.P.J.:");
    f->cnpj = get(w, 290, 170, 18, "@KR 99.999.999/9999-99", "C.N.P.J. do transportador.");
    search(
        w, 290, 312,
        [fw] {
            auto f = fw.lock();
            if (!f) return;
            // Built at each click from the form as it then is. The number width of 4 matches the
            // four digits of that field's picture.
            RegistryTarget t = partyRegistryTarget(*f);
            t.numberWidth = 4;
            t.districtWidth = 30;
            CNPJLOOKUP(REGISTERDIGITS(REGISTERTEXT(f->cnpj)), t, f->handle.lFound);
        },
        "Buscar os dados do transportador pelo C.N.P.J.");
    label(w, 290, 380, "C.P.F.:");
    f->cpf = get(w, 290, 460, 14, "@KR 999.999.999-99", "C.P.F. do transportador.");
    label(w, 318, 18, "Data Cadastro:");
    f->date = get(w, 318, 170, 10, "@K! 99/99/9999", "Data de cadastro do transportador.");
    // Only a first field is named, so placing runs on from contact to the end of the table and
    // takes in the e-mail as well.
    placeFields(w, *f, carrierFields(), &CarrierForm::contact);

    registerFormButtons(w, 410, 495, f);

    CEPFIELDLOOKUP(partyCepTarget(*f));
    ZTEVENTS(w);
    FIELDS(*f);
    ZTWINDOWSTART(w, [fw] {
        auto f = fw.lock();
        if (!f) return;
        // Code, state and date cannot be typed over, yet SALVAR still writes the state and the
        // date the controls hold.
        DISABLEGET(f->code);
        DISABLEGET(f->state);
        DISABLEGET(f->date);
        // FIELDS has already put the city code in place by the time the window starts.
        CITYFIELDSHOW(f->city);
        SGETFOCUS(f->name);
    });
    SHOW(w);
    ACTIVE(w);
    // Left until the window has run, because saving and the registry lookup use the handle while
    // it is open.
    ENDDBF(f->handle);
    return f->saved;
}

RegisterRefresh carrierList() {
    RegisterRefresh r;
    // the name's blank row holds 40 of its column's 50, the city's the 20 its cell shows
    r.columns = {{"Código", 60, {"c072codi_"}},
                 {"Nome", 250, {"c072nome_"}, gridBlanks(40)},
                 {"Endereço", 220, {"c072ende_"}},
                 {"Bairro", 130, {"c072bair_"}},
                 {"Cep", 80, {"c072cep_"}},
                 {"Cidade", 150, {"c150nome_"}, gridBlanks(20),
                  [](const std::vector<Value>& v) { return Value(utf8::left(utf8::trim(v[0].toString()), 20)); }},
                 {"UF", 40, {"c072esta_"}}};
    r.query.columns = "c072cida_";
    // The join is inner, so a carrier is listed only while its city code exists in arq150. The
    // city check on saving supports this: a carrier saved with an unknown city would vanish from
    // the list.
    r.query.from = "arq072 INNER JOIN arq150 ON c072cida_ = c150codi_";
    r.query.companyColumn = "c072fili_";
    r.query.searchColumns = {"c072codi_", "c072nome_"};
    r.query.orderBy = "c072nome_";
    r.accessFailure = " Não foi possível acessar a tabela de transportador!";
    return r;
}

}  // namespace

std::string FATARQ03(bool selectMode) {
    RegisterListSpec s;
    s.title = "Cadastro de Transportador";
    s.gridMessage = "Movimente-se com as SETAS e tecle ENTER para selecionar.";
    s.refresh = carrierList();
    s.selectMode = selectMode;
    s.noChoice = std::string(6, ' ');
    s.form = TRANSPORTADORFORM;
    s.includeMessage = "Incluir um novo transportador.";
    s.editMessage = "Alterar o transportador selecionado.";
    RegisterDelete how;
    how.table = "arq072";
    how.keyColumn = "c072codi_";
    how.refused = "Não é possível excluir o transportador!   ";
    how.question = "  Deseja mesmo excluir o transportador ?   ";
    how.answers = {"  Sim  ", "  Não  "};
    how.failed = "Não foi possível excluir o transportador!   ";
    how.done = "Registro excluido!   ";
    // No inUse is set here as the other registers do; partyRemove receives the column that refers
    // to a carrier instead.
    s.remove = partyRemove(how, "c044tran_");
    s.removeMessage = "Excluir o transportador selecionado.";
    return REGISTERLISTWINDOW(s);
}

// Opens the local field table to other files in the form of its columns.
FormColumns carrierFormColumns() { return formColumns(carrierFields()); }
RegisterRefresh carrierListRefresh() { return carrierList(); }
