/*
 * Keeps the customer register: its list, its form, the checks before a save and the grid of extra
 * mailboxes. RECARQ03 describes the list and hands CLIENTESFORM to it as the form; CLIENTESFORM
 * builds the window, FIELDS fills it from the record, and SALVAR checks, then writes the customer
 * together with its mailboxes. The mailbox rules work on plain rows: the form copies them out of
 * the grid, changes the copy and shows it again. Plain fields are described once in
 * customerFields, which loading, placing, checking and saving share, so the address rows must be
 * in the form before that table is used on it.
 */
#include "app/registers/RECARQ03.h"

#include <algorithm>
#include <memory>
#include <optional>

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
#include "ui/browse_window.h"
#include "ui/combo.h"
#include "ui/style.h"
#include "platform/numbers.h"

using velq::Value;
namespace utf8 = velq::utf8;
using namespace velq::ui::place;

// ---- lists and rules ----

const std::vector<std::string>& customerPersonTypes() {
    // The order matters: the item's place, 1 or 2, is what c040pess_ stores and what the checks
    // compare with.
    static const std::vector<std::string> items = {"Jurídica", "Física"};
    return items;
}

const std::vector<std::string>& customerPurposes() {
    // The item's place, 1 or 2, is what c040obje_ stores, so new items go at the end and need a
    // change in SALVAR and FIELDS too.
    static const std::vector<std::string> items = {"Uso Próprio ou Consumo", "Revenda ou Industrialização"};
    return items;
}

const std::vector<std::string>& customerIeIndicators() {
    // The first character of each item is the stored code, taken with utf8::left when saving.
    // Places 1, 2 and 3 therefore stand for codes 1, 2 and 9, and FIELDS maps them back.
    static const std::vector<std::string> items = {"1-Contribuinte do ICMS", "2-Contribuinte Isento I.E.",
                                                   "9-Não Contribuinte"};
    return items;
}

// Anything but 2 counts as a legal person, which opens CNPJ and state registration and closes CPF;
// 2 does the reverse.
PersonTypeRule customerPersonRule(int personType, bool userChanged) {
    PersonTypeRule r;
    const bool legal = personType != 2;
    r.cnpj = legal;
    r.ie = legal;
    r.cpf = !legal;
    // The indicator is proposed only when the user changes the type. Doing it on opening too would
    // replace the stored indicator: a company filed as 2 would show as 1. Item 3 is the one with
    // code 9.
    if (userChanged) r.indicatorItem = legal ? 1 : 3;
    return r;
}

namespace {

// Pads to at least three digits: 7 gives "007", 1000 stays "1000", and a negative number gives
// "000".
std::string threeDigits(long n) {
    std::string s = std::to_string(std::max(0L, n));
    return s.size() >= 3 ? s : std::string(3 - s.size(), '0') + s;
}

// The blanks match the widths showMailboxes pads to, 20 for the name and 60 for the e-mail.
Mailbox emptyMailbox(const std::string& item) { return {item, std::string(20, ' '), std::string(60, ' ')}; }

}  // namespace

std::string mailboxAdd(std::vector<Mailbox>& rows, int current) {
    // The clamp keeps the index inside the rows whatever the grid reports. With no rows it gives
    // 0, which is why rows.empty() is tested before rows[at] is read.
    const size_t at = static_cast<size_t>(std::clamp(current, 1, std::max(1, static_cast<int>(rows.size()))) - 1);
    if (rows.empty() || utf8::trim(rows[at].email).empty())
        return "É obrigatório preencher uma linha para adicionar uma nova!";
    // The number follows the last row's, not the count of rows: after "001" and "004" comes "005".
    // A last item without digits reads as 0, so the new one is "001".
    rows.push_back(emptyMailbox(threeDigits(std::atol(utf8::trim(rows.back().item).c_str()) + 1)));
    return {};
}

std::string mailboxRemoveRefusal(const std::vector<Mailbox>& rows) {
    if (rows.empty() || utf8::trim(rows.front().email).empty())
        return "Não é possível excluir a primeira linha quando está vazia!";
    return {};
}

// Returns the row to select afterwards. Removing row 3 of 3 gives 2; removing the only row puts in
// a blank "001" and gives 1, so the grid is not left without a row. A current outside the rows
// removes nothing.
int mailboxRemove(std::vector<Mailbox>& rows, int current) {
    if (current >= 1 && current <= static_cast<int>(rows.size())) rows.erase(rows.begin() + (current - 1));
    if (rows.empty()) rows.push_back(emptyMailbox("001"));
    return std::clamp(current, 1, static_cast<int>(rows.size()));
}

// A row is kept by its e-mail alone, so one with just a name is dropped. The items are not
// renumbered: if the second of three rows is blank, "001" and "003" are stored.
std::vector<Mailbox> mailboxesToStore(const std::vector<Mailbox>& rows) {
    std::vector<Mailbox> kept;
    for (const Mailbox& m : rows)
        if (!utf8::trim(m.email).empty()) kept.push_back({utf8::trim(m.item), utf8::trim(m.name), utf8::trim(m.email)});
    return kept;
}

namespace {

using velq::sql::q;
// An empty text also counts as zero, because there is no other digit to find; a field left blank
// and "00000000000000" are treated alike.
bool zeroNumber(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

// Another customer of the current company with the value in the column.
bool customerWith(const char* column, const std::string& value) {
    // The column goes into the SQL as it stands, so it must be a fixed name from the code; the
    // value is quoted. A failed read is not reported from here: SALVAR learns of it through its
    // CheckReads.
    auto d = ZtSqlData::New(std::string("SELECT c040codi_ FROM arq040 WHERE c040fili_ = ") + q(oSistema->cFilial_) +
                                " AND " + column + " = " + q(value),
                            1);
    return d->nRecords > 0;
}

}  // namespace

// Collects the problems instead of stopping at the first one. Each carries the column it belongs
// to, by which the form can find the field that should take the keyboard.
std::vector<RegisterProblem> customerChecks(const CustomerInput& c, bool isNew) {
    std::vector<RegisterProblem> p;
    const std::string city = utf8::trim(c.city), state = utf8::trim(c.state);
    if (utf8::trim(c.name).empty()) p.push_back({"Nome do cliente deve ser preenchido!", "c040nome_"});
    if (utf8::trim(c.street).empty()) p.push_back({"O endereço do cliente deve ser preenchido!", "c040ende_"});
    if (utf8::trim(c.district).empty()) p.push_back({"O bairro do cliente deve ser preenchido!", "c040bair_"});
    std::string cep = utf8::trim(c.cep);
    // The dash of the postal code's mask is taken out first; otherwise an empty field holding just
    // "-" would pass as filled.
    cep.erase(std::remove(cep.begin(), cep.end(), '-'), cep.end());
    // a customer abroad has no postal code, CNPJ, CPF or state registration of Brazil's
    const bool abroad = utf8::upper(state) == "EX";
    if (!abroad && utf8::trim(cep).empty()) p.push_back({"O cep do cliente deve ser preenchido!", "c040cep_"});
    // A new form starts with city "000000", so a code whose number is 0 counts as not filled and
    // is not searched.
    if (city.empty() || velq::parseNumber(city) == 0)
        p.push_back({"A cidade  do cliente deve ser preenchida!", "c040cida_"});
    else if (SEARCHOK("arq150", "c150codi_", Value(city)) != ZtFound::yes)
        p.push_back({"A cidade informada não foi localizada !", "c040cida_"});
    if (utf8::length(state) != 2) p.push_back({"O estado  do cliente deve ser preenchido!", "c040esta_"});
    // An unread table is not a yes either and adds this problem, so a caller must test its reads
    // before showing the list, as SALVAR does.
    if (SEARCHOK("arq128", "c128codi_", Value(state)) != ZtFound::yes)
        p.push_back({" Estado (Unidade da Federação) inválido ! ", "c040esta_"});
    if (abroad) {
        // nothing of Brazil's registries to ask for
    } else if (c.personType != 2) {
        const std::string cnpj = REGISTERDIGITS(c.cnpj);
        if (zeroNumber(cnpj)) {
            p.push_back({"Para cliente pessoa jurídica deve ser informado um CNPJ válido ! ", "c040cnpj_"});
        } else {
            // The duplicate is looked for on a new customer only: customerWith does not leave out
            // the customer's own row, which an edit would find.
            if (!VALIDACNPJ2(cnpj)) p.push_back({"O CNPJ informado é inválido !", "c040cnpj_"});
            else if (isNew && customerWith("c040cnpj_", cnpj))
                p.push_back({"O CNPJ informado ja está cadastrado em outro cliente! ", "c040cnpj_"});
            if (utf8::trim(c.ie).empty())
                p.push_back({"Pessoa jurídica deve ser informado a Inscrição Estadual ou em caso de não contribuinte do "
                             "icms, informar: \"ISENTO\".",
                             "c040insc_"});
            // a contributor's NF-e carries its registration number, which ISENTO is not
            else if (utf8::upper(utf8::trim(c.ie)) == "ISENTO" && utf8::trim(c.indicator) == "1")
                p.push_back({"Cliente com Inscrição Estadual \"ISENTO\" não pode ter o indicador 1-Contribuinte do "
                             "ICMS: escolha 2-Contribuinte Isento I.E. ou 9-Não Contribuinte.",
                             "c040insc_"});
        }
    } else {
        // Only the digits are compared and searched, the same form in which SALVAR stores the
        // number.
        const std::string cpf = REGISTERDIGITS(c.cpf);
        if (zeroNumber(cpf))
            p.push_back({"Para cliente pessoa física deve ser informado um CPF válido! ", "c040cpf_"});
        else if (isNew && customerWith("c040cpf_", cpf))
            p.push_back({"O CPF informado ja está cadastrado em outro cliente! ", "c040cpf_"});
    }
    return p;
}

std::vector<std::string> customerProblems(const CustomerInput& c, bool isNew) {
    return REGISTERMESSAGES(customerChecks(c, isNew));
}

// ---- the form ----

namespace {

// What one open form holds. The member names cep, street, district, state, number, complement,
// phone, email, name, fantasy and city are used by the PARTYFORM templates, so renaming one breaks
// them. CLIENTESFORM owns the object through a shared_ptr, and the window's callbacks hold weak
// ones.
struct CustomerForm {
    Window w;
    DbfRecord handle;
    Get code, name, fantasy, cep, street, district, state, number, complement, phone, mobile, cnpj, cpf, ie, email,
        date, emailXml, suframa;
    CityField city;
    Combo person, purpose, indicator;
    Check noIpi, noIcms;
    Browse mail;
    Button add, remove;
    bool saved = false;
    bool mailUnread = false;   // the stored mailboxes could not be read: the grid is none to save
};

// Copies the grid's rows out, so a refused change leaves the grid untouched. The elements count
// from 0 here, while mailColumn numbers the same ones from 1.
std::vector<Mailbox> gridMailboxes(const Browse& b) {
    std::vector<Mailbox> rows;
    for (const Value& r : GETBROCONTEUDO(b))
        rows.push_back({r[0].toString(), r[1].toString(), r[2].toString()});
    return rows;
}

void showMailboxes(const Browse& b, const std::vector<Mailbox>& rows, int current) {
    // The grid's own array is refilled in place. Name and e-mail are padded back to 20 and 60
    // because stored values come trimmed by mailboxesToStore.
    velq::Array& shown = GETBROCONTEUDO(b);
    shown.clear();
    for (const Mailbox& m : rows)
        shown.push_back(Value::array({m.item, utf8::padRight(m.name, 20), utf8::padRight(m.email, 60)}));
    b->nCurrent = current;
    // FIELDS may call this before the control exists; then the rows and the current line are set
    // for when it is made, and there is nothing to redraw.
    if (b->oBrowse) {
        BROREFRESHNOW(b);
        BROSETLINE(b, current);
    }
}

// The customer's mailboxes ordered by item; one empty row when it has none; nullopt when they
// could not be read.
std::optional<std::vector<Mailbox>> storedMailboxes(const std::string& code) {
    std::vector<Mailbox> rows;
    auto d = ZtSqlData::New("SELECT c269item_, c269nome_, c269email_ FROM arq269 WHERE c269fili_ = " +
                            q(oSistema->cFilial_) + " AND c269codi_ = " + q(code) + " ORDER BY c269item_");
    // Without this test a failed read would look like a customer without mailboxes, and a save
    // could put that empty grid in place of the stored rows.
    if (d->failed()) return std::nullopt;
    for (d->GoTop(); !d->Eof(); d->Skip())
        rows.push_back({d->Fld("c269item_").toString(), d->Fld("c269nome_").toString(), d->Fld("c269email_").toString()});
    if (rows.empty()) rows.push_back(emptyMailbox("001"));
    return rows;
}

void applyPersonRule(CustomerForm& f, bool userChanged) {
    // Runs both when the window starts, with userChanged false, and when the combo is changed,
    // with true. A rule without an indicator item leaves the indicator as it is.
    const PersonTypeRule r = customerPersonRule(GETINDEXCOMBO(f.person), userChanged);
    auto on = [](const Get& g, bool enabled) {
        if (enabled) ENABLEGET(g);
        else DISABLEGET(g);
    };
    on(f.cnpj, r.cnpj);
    on(f.ie, r.ie);
    on(f.cpf, r.cpf);
    if (r.indicatorItem) SETCOMBO(f.indicator, r.indicatorItem);
}

// The plain fields, in the layout's order (the suframa code kept at 9 of its column's 10); the
// address rows make street, district and state.
const FormFields<CustomerForm>& customerFields() {
    using K = FormFieldKind;
    using F = CustomerForm;
    // Built once and shared by the forms, which works because it holds member pointers and not
    // fields. The first three entries have no label or position, as ADDRESSROWS places them. The
    // second list names columns handled outside the table, so a refused value there can still take
    // the keyboard.
    static const FormFields<CustomerForm> t{
        "arq040",
        {{&F::street, "c040ende_", 0, 0, nullptr, 0, nullptr, nullptr},
         {&F::district, "c040bair_", 0, 0, nullptr, 0, nullptr, nullptr},
         {&F::state, "c040esta_", 0, 0, nullptr, 0, nullptr, nullptr},
         {&F::number, "c040nume_", 168, 12, "Número:", 170, "@K!", "Número do endereço.", 1},
         {&F::complement, "c040comp_", 168, 300, "Complemento:", 420, "@K!", "Complemento do endereço.", 1},
         {&F::email, "c040email_", 298, 12, "E-mail Contato:", 170, "@K", "E-mail de contato do cliente.", 1},
         {&F::emailXml, "c040emailxml_", 324, 12, "E-Mail Xml/Nfe:", 170, "@K",
          "Informe o email principal para envio de arquivos digitais da NFe.", 1},
         {&F::suframa, "c040sufra_", 12, 12, "Código Suframa:", 170, "@K!",
          "Código do cliente na SUFRAMA (Zona Franca de Manaus).", 2, K::Text, 9}},
        velq::ui::place::label,
        partyFocus<F>("c040cida_", "c040esta_",
                      {{"c040nome_", &F::name}, {"c040cep_", &F::cep}, {"c040cnpj_", &F::cnpj}, {"c040cpf_", &F::cpf},
                       {"c040insc_", &F::ie}})};
    return t;
}

void FIELDS(CustomerForm& f) {
    // A null row means a new customer, and each field below then takes its starting value instead
    // of a column.
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    auto text = [&](const Get& g, const char* column, size_t width) {
        GETTEXT(g, Value(row ? utf8::padRight(row->Fld(column).toString(), width) : std::string(width, ' ')));
    };
    auto flag = [&](const char* column) { return row && utf8::trim(row->Fld(column).toString()) == "S"; };
    auto item = [&](const char* column, int fallback) {
        // Anything other than 2 becomes 1, so a stored 0 still selects an item of the combo.
        const int n = row ? static_cast<int>(row->Fld(column).number()) : fallback;
        return n == 2 ? 2 : 1;
    };
    // A new customer shows "000000" as its code. The code its mailboxes are filed under is the one
    // REGISTERWRITE passes on, not this text.
    GETTEXT(f.code, Value(row ? row->Fld("c040codi_").toString() : std::string("000000")));
    text(f.name, "c040nome_", 60);
    text(f.fantasy, "c040fant_", 60);
    GETTEXT(f.cep, Value(row ? REGISTERDIGITS(row->Fld("c040cep_").toString()) : std::string()));
    GETTEXT(f.city.code, Value(row ? row->Fld("c040cida_").toString() : std::string("000000")));
    GETTEXT(f.phone, Value(row ? utf8::trim(row->Fld("c040fone_").toString()) : std::string()));
    GETTEXT(f.mobile, Value(row ? utf8::trim(row->Fld("c040fax_").toString()) : std::string()));
    GETTEXT(f.cnpj, Value(row ? utf8::trim(row->Fld("c040cnpj_").toString()) : std::string()));
    GETTEXT(f.cpf, Value(row ? utf8::trim(row->Fld("c040cpf_").toString()) : std::string()));
    text(f.ie, "c040insc_", 15);
    loadFields(f, customerFields(), row);
    velq::Date since = row ? row->Fld("c040data_").date() : velq::Date::today();
    GETTEXT(f.date, Value(since));
    COMBOSET(f.person, item("c040pess_", 1));
    COMBOSET(f.purpose, item("c040obje_", 1));
    // Turns the stored code into the combo's place: "2" gives 2, "9" gives 3, and anything else,
    // blank included, gives 1.
    const std::string indicator = row ? utf8::trim(row->Fld("c040cicm_").toString()) : std::string("1");
    COMBOSET(f.indicator, indicator == "2" ? 2 : indicator == "9" ? 3 : 1);
    CHECKSET(f.noIpi, flag("c040ripi_"));
    CHECKSET(f.noIcms, flag("c040ricm_"));
    const auto mailboxes = storedMailboxes(row ? utf8::trim(row->Fld("c040codi_").toString()) : std::string());
    // After a failed read the grid shows one blank row just to have something to show; the flag
    // stops SALVAR from treating it as the customer's mailboxes.
    f.mailUnread = !mailboxes;
    showMailboxes(f.mail, mailboxes.value_or(std::vector<Mailbox>{emptyMailbox("001")}), 1);
}

CustomerInput inputOf(const CustomerForm& f) {
    CustomerInput c;
    c.name = REGISTERTEXT(f.name);
    c.street = REGISTERTEXT(f.street);
    c.district = REGISTERTEXT(f.district);
    c.cep = REGISTERTEXT(f.cep);
    c.city = REGISTERTEXT(f.city.code);
    c.state = REGISTERTEXT(f.state);
    c.cnpj = REGISTERTEXT(f.cnpj);
    c.cpf = REGISTERTEXT(f.cpf);
    c.ie = REGISTERTEXT(f.ie);
    c.personType = GETINDEXCOMBO(f.person);
    // Takes the code from the item's text, "9-Não Contribuinte" giving "9", since customerChecks
    // compares with the code and not with the place.
    c.indicator = utf8::left(GETTEXTCOMBO(f.indicator), 1);
    return c;
}

std::string upperName(const Get& g) { return utf8::upper(RETIRAACENTO(GETTEXT(g).toString())); }

// _SALVAR: true when the customer and its mailboxes were written.
bool SALVAR(CustomerForm& f) {
    // Comes before the checks because nothing can be saved while the stored mailboxes are unknown.
    if (REGISTERDETAILSUNREAD(f.mailUnread, "os e-mails")) return false;
    const CheckReads reads;   // a check whose read failed refuses nothing and saves nothing
    const std::vector<RegisterProblem> problems = customerChecks(inputOf(f), !f.handle.lFound);
    // Stands between the checks and REGISTERVERIFY: a problem found through a failed read, such as
    // a city that could not be searched, must not be shown as a refusal. CheckReads counts from
    // its construction, so it has to be made before customerChecks runs.
    if (reads.failed()) return false;
    if (!REGISTERVERIFY(problems, f, customerFields())) return false;
    const bool legal = GETINDEXCOMBO(f.person) != 2;
    const std::vector<Mailbox> mailboxes = mailboxesToStore(gridMailboxes(f.mail));
    RegisterWrite how{"c040codi_", "arq040", true, "Dados gravados! ", "Não foi possível gravar os dados!"};
    // The code arrives as an argument because a new customer's field may still hold "000000". The
    // mailboxes are captured by reference, which holds since REGISTERWRITE is called before this
    // function ends.
    how.details = [&mailboxes](const std::string& code) {
        std::vector<RegisterDetailRow> rows;
        for (const Mailbox& m : mailboxes)
            rows.push_back({{"c269item_", Value(m.item)}, {"c269nome_", Value(m.name)}, {"c269email_", Value(m.email)}});
        // The item, name and e-mail are given per row; the table and its customer column are named
        // once, and the code is put in by the call.
        REGISTERDETAILSWRITE({"arq269", "c269codi_"}, code, true, rows);
    };
    return REGISTERWRITE(f.handle, f.code, how, [&] {
        ZTSETFIELD(f.handle, "c040nome_", Value(upperName(f.name)));
        ZTSETFIELD(f.handle, "c040fant_", Value(upperName(f.fantasy)));
        // Postal code, phones, CNPJ and CPF are stored as digits alone, without their masks;
        // customerWith searches CNPJ and CPF in that form.
        ZTSETFIELD(f.handle, "c040cep_", Value(REGISTERDIGITS(REGISTERTEXT(f.cep))));
        ZTSETFIELD(f.handle, "c040cida_", GETTEXT(f.city.code));
        ZTSETFIELD(f.handle, "c040fone_", Value(REGISTERDIGITS(REGISTERTEXT(f.phone))));
        ZTSETFIELD(f.handle, "c040fax_", Value(REGISTERDIGITS(REGISTERTEXT(f.mobile))));
        ZTSETFIELD(f.handle, "c040pess_", Value(legal ? 1.0 : 2.0));
        // the columns of the other person type keep what they held
        if (legal) {
            ZTSETFIELD(f.handle, "c040cnpj_", Value(REGISTERDIGITS(REGISTERTEXT(f.cnpj))));
            ZTSETFIELD(f.handle, "c040insc_", GETTEXT(f.ie));
        } else {
            ZTSETFIELD(f.handle, "c040cpf_", Value(REGISTERDIGITS(REGISTERTEXT(f.cpf))));
        }
        ZTSETFIELD(f.handle, "c040data_", GETTEXT(f.date));
        ZTSETFIELD(f.handle, "c040ricm_", Value(CHECKSN(LCHECKGET(f.noIcms))));
        ZTSETFIELD(f.handle, "c040ripi_", Value(CHECKSN(LCHECKGET(f.noIpi))));
        ZTSETFIELD(f.handle, "c040obje_", Value(GETINDEXCOMBO(f.purpose) == 2 ? 2.0 : 1.0));
        ZTSETFIELD(f.handle, "c040cicm_", Value(utf8::left(GETTEXTCOMBO(f.indicator), 1)));
        // Adds the columns of the shared table. A field placed by hand in CLIENTESFORM is not
        // among them and needs its own ZTSETFIELD above.
        queueFields(f.handle, f, customerFields());
    });
}

void addMailbox(CustomerForm& f) {
    std::vector<Mailbox> rows = gridMailboxes(f.mail);
    // The refusal is about the current row's e-mail, so the cursor is sent to column 3, where it
    // is typed.
    const std::string refusal = mailboxAdd(rows, GETBROATUAL(f.mail));
    if (!refusal.empty()) {
        velq::notifier().message(refusal);
        BROSETCOLUMN(f.mail, 3);
        return;
    }
    // The new row is the last one and becomes the current line.
    showMailboxes(f.mail, rows, static_cast<int>(rows.size()));
    ENABLEALLWINBUTTONS(f.w);
}

// Serves both the Remover button and the grid's delete key. False means that nothing was removed,
// by refusal or by the user's answer.
bool removeMailbox(CustomerForm& f) {
    auto& n = velq::notifier();
    std::vector<Mailbox> rows = gridMailboxes(f.mail);
    const std::string refusal = mailboxRemoveRefusal(rows);
    if (!refusal.empty()) {
        n.message(refusal);
        return false;
    }
    // The second answer, Não, is the default; only the first goes on to remove the row.
    if (n.askDefault("Deseja mesmo excluir este item ?  ", {"Sim", "Não"}, 2) != 1) return false;
    const int at = mailboxRemove(rows, GETBROATUAL(f.mail));
    showMailboxes(f.mail, rows, at);
    ENABLEALLWINBUTTONS(f.w);
    return true;
}

// An editable column of the mailbox grid over element n of the row.
BrowseColumn mailColumn(const Browse& b, const char* header, int n, const char* picture, bool editable) {
    BrowseColumn c;
    c.cHeader = header;
    c.lEdit = editable;
    c.cPicture = picture;
    // Held weakly because the browse keeps its columns: a shared pointer in them would keep the
    // browse alive through itself.
    std::weak_ptr<BrowseDescriptor> wb = b;
    c.bData = [wb, n] {
        auto b = wb.lock();
        return b ? CB(b, n) : Value();
    };
    c.bEditValue = c.bData;
    c.bSave = [wb, n] {
        // Puts the edited value back into element n, so gridMailboxes finds it when the form is
        // saved.
        if (auto b = wb.lock()) GB(b, n, VAR(b));
    };
    return c;
}

// _CLIENTESFORM: true when the form was closed by a save.
bool CLIENTESFORM(const std::string& code) {
    // This shared_ptr is the form's owner for as long as the function runs. Callbacks get fw and
    // lock it at each use, so one that comes late finds nothing and does no harm to a form already
    // gone.
    auto f = std::make_shared<CustomerForm>();
    std::weak_ptr<CustomerForm> fw = f;
    f->handle = DBFNEW("arq040", "c040codi_", code, false, false, true);
    // Watched only for a customer on file, as a new one has no mailboxes stored under its code.
    if (f->handle.lFound) ztWatchRows(f->handle, "arq269", "c269codi_ = " + q(code), true);   // its mailboxes
    Window w = WINDOWNEW(0, 0, 28, 78, "Cadastro de clientes");
    f->w = w;
    label(w, 10, 18, "Código:");
    f->code = get(w, 10, 110, 6, "Z@K 999999", "Informe o código para alterar, F3=Procurar 0=Incluir.");
    WFOLDERWINDOW(w, 2.4, 1, 20.6, 76, {"Dados &Básicos", "Dados &Fiscais", "&E-Mails Adicionais NFe"});

    // Dados Básicos
    const int p = 1;
    label(w, 12, 12, "Razão Social:", p);
    f->name = get(w, 12, 170, 60, "@K!", "Razão social do cliente.", p);
    label(w, 38, 12, "Nome Fantasia:", p);
    f->fantasy = get(w, 38, 170, 60, "@K!", "Nome fantasia do cliente.", p);
    AddressRows rows;
    // The lines are 26 apart: name at 12, fantasy at 38, address from 64. The table puts Número at
    // 168, which leaves (168 - 64) / 26 = 4 lines for the address rows; a change to top or step
    // must keep that fit.
    rows.top = 64;
    rows.step = 26;
    rows.page = p;
    rows.whose = "do cliente";
    rows.cepPicture = "@KR 99999-999";
    rows.streetWidth = 50;
    rows.districtWidth = 40;
    // Must come before FIELDS and partyCepTarget: both use the cep, street, district, state and
    // city that this puts into the form.
    takeAddress(*f, ADDRESSROWS(w, rows));
    placeFields(w, *f, customerFields(), &CustomerForm::number, &CustomerForm::complement);
    label(w, 194, 12, "Fone:", p);
    f->phone = get(w, 194, 170, 14, "@KR (99)99999-9999", "Telefone do cliente.", p);
    ZTPHONEGET(f->phone);
    label(w, 194, 330, "Celular:", p);
    f->mobile = get(w, 194, 420, 14, "@KR (99)99999-9999", "Celular do cliente.", p);
    ZTPHONEGET(f->mobile);
    label(w, 220, 12, "Tipo Pessoa:", p);
    f->person = combo(w, 220, 170, customerPersonTypes(), "Tipo de pessoa do cliente.", p, 14);
    label(w, 246, 12, "CNPJ:", p);
    f->cnpj = get(w, 246, 170, 18, "@KR 99.999.999/9999-99", "C.N.P.J. do cliente.", p);
    search(
        w, 246, 312,
        [fw] {
            auto f = fw.lock();
            if (!f) return;
            // The target is built at the click, from the form's own fields. The house number's
            // width is set here in place of the target's default.
            RegistryTarget t = partyRegistryTarget(*f);
            t.numberWidth = 4;
            CNPJLOOKUP(REGISTERDIGITS(REGISTERTEXT(f->cnpj)), t, f->handle.lFound);
        },
        "Buscar os dados do cliente pelo C.N.P.J.", p);
    label(w, 246, 360, "CPF:", p);
    f->cpf = get(w, 246, 420, 14, "@KR 999.999.999-99", "C.P.F. do cliente.", p);
    label(w, 272, 12, "Insc. Estadual:", p);
    f->ie = get(w, 272, 170, 15, "@K!", "Inscrição estadual do cliente.", p);
    label(w, 272, 360, "Cadastrado Em:", p);
    f->date = get(w, 272, 500, 10, "@K! 99/99/9999", "Data de cadastro do cliente.", p);
    placeFields(w, *f, customerFields(), &CustomerForm::email, &CustomerForm::emailXml);

    // Dados Fiscais
    const int t = 2;
    placeFields(w, *f, customerFields(), &CustomerForm::suframa);
    label(w, 42, 12, "Finalidade:", t);
    f->purpose = combo(w, 42, 170, customerPurposes(), "Finalidade da compra.", t, 32);
    f->noIpi = check(w, 74, 12, "Possui benefício especial de isenção do IPI",
                     "Se ativado, não destacado ipi nas notas fiscais de venda.", t);
    f->noIcms = check(w, 102, 12, "Possui benefício especial de isenção do ICMS",
                      "Se ativado, não será destacado icms nas notas fiscais de venda.", t);
    label(w, 132, 12, "Indicador I.E.:", t);
    f->indicator = combo(w, 132, 170, customerIeIndicators(), "Indicador da inscrição estadual do cliente.", t, 30);

    // E-Mails Adicionais NFe
    const int m = 3;
    f->mail = BROWSECLASSNEW(12, 10, 300, 620, "Movimente-se entre os itens com as setas. DEL=Exclui Item. END=Finalizar.",
                             true);
    BROCOLUMN(f->mail, std::vector<BrowseColumn>{mailColumn(f->mail, "Item", 1, "Z@K 999", false),
                                                 mailColumn(f->mail, "Nome", 2, "@K!", true),
                                                 mailColumn(f->mail, "E-mail", 3, "@K", true)});
    BROSETSIZEHEADERS(f->mail, {50, 170, 380});
    BROEDIT(f->mail, Value::array({"001", std::string(20, ' '), std::string(60, ' ')}));
    BROAPPEND(f->mail, [fw] {
        auto f = fw.lock();
        if (!f) return false;
        // Works on a copy, so a refusal leaves the grid as it was. When accepted, just the added
        // row goes into the live array, without the refill and redraw that showMailboxes does.
        std::vector<Mailbox> rows = gridMailboxes(f->mail);
        const std::string refusal = mailboxAdd(rows, GETBROATUAL(f->mail));
        if (!refusal.empty()) {
            velq::notifier().message(refusal);
            BROSETCOLUMN(f->mail, 3);
            return false;
        }
        const Mailbox& added = rows.back();
        GETBROCONTEUDO(f->mail).push_back(Value::array({added.item, added.name, added.email}));
        return true;
    });
    BRODELETE(f->mail, [fw] {
        auto f = fw.lock();
        return f && removeMailbox(*f);
    });
    WBROWSECLASS(w, f->mail, m);
    f->add = WBUTTONWINDOW(
        w, buttonRow(40), buttonCol(650), "Adicionar", [fw] { if (auto f = fw.lock()) addMailbox(*f); },
        "Adicionar e-mail a grade. ", m, false, "add32");
    f->remove = WBUTTONWINDOW(
        w, buttonRow(90), buttonCol(650), "Remover", [fw] { if (auto f = fw.lock()) removeMailbox(*f); },
        "Remover e-mail selecionado.", m, false, "dele32");

    registerFormButtons(w, 512, 495, f);

    // The target holds the address of f->city, so the form must outlive the window that uses it.
    // The district width of 40 repeats the one given to the address rows.
    CepTarget cep = partyCepTarget(*f);
    cep.districtWidth = 40;
    CEPFIELDLOOKUP(cep);
    // True is passed because this is the user's own change, the case in which a matching indicator
    // is proposed.
    COMBOACTION(f->person, [fw] {
        if (auto f = fw.lock()) applyPersonRule(*f, true);
        return true;
    });
    // the check digits are checked as the field is left, as the company form does: a wrong CNPJ is
    // said at once and the keyboard stays in the field with the text as typed
    GETACTION(f->cnpj, [fw] {
        auto f = fw.lock();
        // Esc leaves the field without a check, so a wrong number cannot hold back a user who is
        // giving up.
        if (!f || GETKEY(f->cnpj) == velq::ui::vk::Escape) return true;
        const std::string cnpj = REGISTERDIGITS(REGISTERTEXT(f->cnpj));
        // An empty or zero CNPJ passes here, since the customer may turn out to be a natural
        // person; customerChecks refuses it on saving for a legal one.
        if (zeroNumber(cnpj) || VALIDACNPJ2(cnpj)) return true;
        return REGISTERREFUSE({"O CNPJ informado é inválido !", "c040cnpj_"}, *f, customerFields());
    });
    ZTEVENTS(w);
    // Runs once the fields, combos and grid exist, and before the start block, which relies on the
    // loaded city and person type.
    FIELDS(*f);
    ZTWINDOWSTART(w, [fw] {
        auto f = fw.lock();
        if (!f) return;
        DISABLEGET(f->code);
        DISABLEGET(f->state);
        DISABLEGET(f->date);
        CITYFIELDSHOW(f->city);
        // False keeps the indicator that FIELDS has just loaded, while the fields of the other
        // person type are closed.
        applyPersonRule(*f, false);
        // the grid's own buttons work before anything else changed; using them enables Gravar
        ENABLEBUTTON(f->add);
        ENABLEBUTTON(f->remove);
        SGETFOCUS(f->name);
    });
    SHOW(w);
    ACTIVE(w);
    // Released only after ACTIVE returns, because the form's callbacks use the record while the
    // window is open.
    ENDDBF(f->handle);
    return f->saved;
}

}  // namespace

// _CLIENTESREFRESH
RegisterRefresh customerListRefresh() {
    RegisterRefresh r;
    // The grid's columns in their order. Most need no blank of their own, as the schema gives the
    // width of the one column they read; Cidade reads two, so its 30 blanks are given. The LEFT
    // JOIN keeps a customer in the list even when its city is not on file.
    r.columns = {{"Código", 60, {"c040codi_"}},
                 {"Razão Social", 300, {"c040nome_"}},
                 {.title = "CNPJ", .width = 140, .reads = {"c040cnpj_"}, .picture = "@R 99.999.999/9999-99"},
                 {.title = "Telefone", .width = 110, .reads = {"c040fone_"}, .picture = "@K (99)9999-9999"},
                 {"Endereço", 260, {"c040ende_"}},
                 {"Número", 60, {"c040nume_"}},
                 {"Bairro", 180, {"c040bair_"}},
                 {"Cep", 80, {"c040cep_"}},
                 {"Cidade", 220, {"c040cida_", "c150nome_"}, gridBlanks(30), [](const std::vector<Value>& v) {
                      // The values come in the order of the reads, code then name: "000123" and
                      // "Campinas" give "000123-Campinas".
                      return Value(utf8::trim(v[0].toString()) + "-" + utf8::trim(v[1].toString()));
                  }},
                 {"UF", 40, {"c040esta_"}}};
    // the city's name comes with the row: one query, never a look-up per row
    r.query.from = "arq040 LEFT JOIN arq150 ON c150codi_ = c040cida_";
    r.query.companyColumn = "c040fili_";
    r.query.searchColumns = {"c040nome_", "c040codi_", "c040ende_", "c040cnpj_"};
    r.query.orderBy = "c040nome_";
    r.accessFailure = " Não foi possível acessar a tabela de clientes!";
    return r;
}

// Opens the customer list, either to maintain the register or, with selectMode, to choose a code
// for a picker such as SELE040.
std::string RECARQ03(bool selectMode) {
    RegisterListSpec s;
    s.title = "Cadastro de Clientes";
    s.gridMessage = "Visualização da consulta de clientes.";
    s.refresh = customerListRefresh();
    s.selectMode = selectMode;
    // Leaving without a choice gives six blanks, which PICKCODE trims and takes as empty, so the
    // field keeps what was typed.
    s.noChoice = std::string(6, ' ');
    s.form = CLIENTESFORM;
    s.includeMessage = "Incluir um novo cliente.";
    s.editMessage = "Alterar o cliente selecionado.";
    RegisterDelete how;
    how.table = "arq040";
    how.keyColumn = "c040codi_";
    how.refused = "Não é possível excluir o cliente porque já possui registros!";
    how.question = "  Deseja mesmo excluir o cliente ?   ";
    how.answers = {"Sim ", "Não"};
    how.failed = "Não foi possível excluir o cliente!";
    how.done = "Registro excluido!   ";
    // Names the mailbox table as the customer's details, with the column that holds the customer's
    // code, so the deletion covers them too.
    how.details = {{"arq269", "c269codi_"}};
    // partyRemove takes the description by value, so it has to be complete by now. It adds the
    // company condition and the refusal while an invoice names the customer in c044clie_.
    s.remove = partyRemove(how, "c044clie_");
    s.removeMessage = "Excluir o cliente selecionado.";
    return REGISTERLISTWINDOW(s);
}

// Lets other code see the columns of the form's table without knowing CustomerForm, which is
// private to this unit.
FormColumns customerFormColumns() { return formColumns(customerFields()); }
