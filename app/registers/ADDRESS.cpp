/*
 * Fills the address fields of a form from three sources: the city table arq150, a postal-code
 * lookup and a company-registry lookup. Typing or picking a city code goes through CITYFIELDSHOW,
 * which reads the table, while the two lookups write code, name and state directly through
 * CITYFIELDSET and put. The state field has to exist before CITYFIELD is called, because the city
 * field keeps a handle to it; ADDRESSROWS builds them in that order. The field blocks hold weak
 * references and lock them on each run, so a block that outlives its controls does nothing.
 */
#include "app/registers/ADDRESS.h"

#include <QGuiApplication>

#include "app/registers/FISARQ06.h"
#include "app/registers/PICKERS.h"
#include "app/registers/REGISTERLIST.h"
#include "app/utilities/TOOLS.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "platform/numbers.h"
#include "platform/settings.h"
#include "ui/style.h"
#include "ui/widgets.h"

using velq::Value;
namespace place = velq::ui::place;
namespace utf8 = velq::utf8;

namespace {


// Cuts or pads the text to exactly width characters, counted by the utf8 helpers: with width 5,
// "12" is written as "12" and three blanks. A form that lacks the field passes an empty Get, which
// is skipped, so callers need no check of their own.
void put(const Get& g, const std::string& text, size_t width) {
    if (!g) return;
    GETTEXT(g, Value(utf8::padRight(utf8::left(text, width), width)));
    GETREFRESH(g);
}

}  // namespace

// Reads no table and leaves the state field and the changed callback alone; a caller that needs
// them handles both after this call.
void CITYFIELDSET(const CityField& c, const std::string& code, const std::string& shownName) {
    GETTEXT(c.code, Value(code));
    GETREFRESH(c.code);
    TEXT(c.name, Value(utf8::padRight(utf8::left(shownName, c.nameWidth), c.nameWidth)));
    TEXTREFRESH(c.name);   // TEXT only keeps the text: the label on screen shows it now
}

void CITYFIELDSHOW(const CityField& c) {
    auto d = ZtSqlData::New("SELECT c150nome_, c150esta_ FROM arq150 WHERE c150codi_ = '" + ZTSTRTOSQL(REGISTERTEXT(c.code)) + "'", 1);
    if (!d->cLastError.empty()) return;   // name and state stay: no answer is no "not on file"
    const bool found = d->nRecords > 0;
    // A code that is not on file blanks the name, but the state keeps its value, since it is
    // written only when a row was found.
    TEXT(c.name, Value(utf8::padRight(found ? utf8::left(utf8::trim(d->Fld("c150nome_").toString()), c.nameWidth) : "",
                                      c.nameWidth)));
    TEXTREFRESH(c.name);
    if (found && c.state) put(c.state, utf8::trim(d->Fld("c150esta_").toString()), 2);
}

namespace {

// What the field's blocks hold: weak references, so the window's controls do not keep themselves.
struct CityRefs {
    std::weak_ptr<ZtGet> code, state;
    std::weak_ptr<ZtSay> name;
    size_t nameWidth;
    std::function<void()> changed;
    // True only while both the code field and the name label exist. The state may be missing
    // without failing the lock, because put skips an empty field.
    bool lock(CityField& c) const {
        c.code = code.lock();
        c.state = state.lock();
        c.name = name.lock();
        c.nameWidth = nameWidth;
        c.changed = changed;
        return c.code && c.name;
    }
};

}  // namespace

CityField CITYFIELD(const Window& w, double y, double x, const Get& state, size_t nameWidth, int page,
                    const std::string& message, std::function<void()> changed) {
    CityField c;
    c.state = state;
    c.nameWidth = nameWidth;
    c.changed = changed;
    c.code = place::get(w, y, x, 6, "Z@K 999999", message, page);
    c.name = place::readout(w, y, x + 95, page, nameWidth);
    // Taken only after the code and name controls are made: weak references copied earlier would
    // be empty, and every later lock would fail.
    const CityRefs refs{c.code, state, c.name, nameWidth, changed};
    c.search = place::search(
        w, y, x + 62,
        [refs] {
            CityField c;
            if (!refs.lock(c)) return;
            const std::string chosen = FISARQ06(true);
            // A choice that parses to zero leaves code, name and state as they were, and changed
            // is not called.
            if (velq::parseNumber(utf8::trim(chosen)) == 0) return;
            GETTEXT(c.code, Value(chosen));
            GETREFRESH(c.code);
            CITYFIELDSHOW(c);
            if (c.changed) c.changed();
        },
        "Procurar a cidade.", page);
    GETACTION(c.code, [refs] {
        CityField c;
        if (!refs.lock(c)) return true;
        const std::string before = GETTEXT(c.code).toString();
        // Stands ahead of the SELE150 call so that failed() can answer for the reads made during
        // it.
        const CheckReads reads;
        const std::string chosen = SELE150(c.code);
        if (reads.failed()) return false;   // nothing decided: the code stays as typed
        if (chosen != before) {
            GETTEXT(c.code, Value(chosen));
            GETREFRESH(c.code);
        }
        // Runs even when SELE150 returned the same code, so that name and state follow a code that
        // was typed and not picked.
        CITYFIELDSHOW(c);
        if (c.changed && chosen != before) c.changed();
        // a city picked with F3: on to the next field, as after the code typed and Enter
        if (GETKEY(c.code) == velq::ui::vk::F3 && chosen != before) SGETNEXT(c.code);
        return true;
    });
    return c;
}

bool CEPLOOKUP(const CepTarget& t) {
    auto& n = velq::notifier();
    if (n.ask("Gostaria de buscar automaticamente o endereço através do cep?", {"Sim", "Não"}) != 1) return false;
    std::string typed = REGISTERTEXT(t.cep);
    // Only the digits go to the service: "01310-100" is sent as "01310100". The typed form is kept
    // for the message shown when the code is not found.
    std::string digits;
    for (char ch : typed)
        if (ch >= '0' && ch <= '9') digits += ch;
    if (digits.empty()) {
        n.message("O número do CEP está vazio!");
        SGETFOCUS(t.cep);
        return false;
    }
    std::string answer;
    if (!ZTBUSCAENDERECOFROMCEP(digits, answer) || answer.empty()) {
        n.message("Não foi possível conectar ao banco de dados de CEPs. ");
        return false;
    }
    // No field has been written up to this point, so each refusal above and this one leave the
    // address as the user had it.
    if (utf8::trim(ZTGETTAGFROMXML(answer, "resultado")) != "1") {
        n.message("Cep " + typed + " não encontrado no banco de dados !");
        return false;
    }
    const std::string city = utf8::trim(ZTGETTAGFROMXML(answer, "cidade"));
    const std::string uf = utf8::trim(ZTGETTAGFROMXML(answer, "uf"));
    std::string street = utf8::trim(ZTGETTAGFROMXML(answer, "tipo_logradouro"));
    const std::string logradouro = utf8::trim(ZTGETTAGFROMXML(answer, "logradouro"));
    // Street type and name are joined by one blank: "RUA" and "AUGUSTA" give "RUA AUGUSTA".
    // Without a type the name stands alone, and without a name the outer trim drops the trailing
    // blank.
    street = utf8::trim(street.empty() ? logradouro : street + " " + logradouro);
    put(t.district, ZTGETTAGFROMXML(answer, "bairro"), t.districtWidth);
    put(t.street, street, t.streetWidth);
    if (t.city) {
        // names repeat across states: the city is found by its name and the state
        const std::string code = city.empty() ? std::string(6, ' ') : ZTRETORNACODIGOMUNICIPIO(city, uf);
        // The name shown is the one in the answer, not one read from arq150. An empty city gives
        // six blanks as code and a blank name.
        CITYFIELDSET(*t.city, code, city);
        if (t.city->state) put(t.city->state, uf, 2);
        if (t.city->changed) t.city->changed();
    }
    // The house number is not filled by this lookup, so the keyboard goes there next.
    if (t.number) SGETFOCUS(t.number);
    return true;
}

// The search runs before the question, so the user is asked about replacing stored data only when
// there is an answer to replace it with.
bool CNPJLOOKUP(const std::string& cnpj, const RegistryTarget& t, bool onFile) {
    Value data;
    if (!ZT_BUSCA_CNPJ_ALTERNATIVO(cnpj, data)) return false;
    if (onFile && velq::notifier().ask("Deseja atualizar os dados existentes pela pesquisa atual?", {"Sim", "Não"}) != 1)
        return false;
    // The answer is read by position, 0 for the name up to 10 for the e-mail. A position past its
    // end reads as empty text: an answer of nine items blanks phone and e-mail.
    auto item = [&](size_t i) { return data.size() > i ? utf8::trim(data[i].toString()) : std::string(); };
    put(t.name, item(0), t.nameWidth);
    put(t.fantasy, item(1), t.fantasyWidth);
    put(t.street, item(2), t.streetWidth);
    put(t.number, item(3), t.numberWidth);
    put(t.complement, item(4), t.complementWidth);
    put(t.district, item(5), t.districtWidth);
    std::string cep;
    for (char ch : item(6))
        if (ch >= '0' && ch <= '9') cep += ch;
    if (t.cep) {
        // Eight digits get their hyphen: "01310100" becomes "01310-100". Fewer than eight are
        // shown as bare digits.
        GETTEXT(t.cep, Value(cep.size() >= 8 ? cep.substr(0, 5) + "-" + cep.substr(cep.size() - 3) : cep));
        GETREFRESH(t.cep);
    }
    if (t.city) {
        CITYFIELDSET(*t.city, ZTRETORNACODIGOMUNICIPIO(item(7), item(8)), item(7));
        if (t.city->state) put(t.city->state, item(8), 2);
        if (t.city->changed) t.city->changed();
    }
    put(t.phone, item(9), t.phoneWidth);
    put(t.email, item(10), t.emailWidth);
    return true;
}

// Rows are counted from top in steps: with top 10 and step 28, Cep is at 10, Endereço at 38,
// Bairro at 66, and Cidade with the state at 94.
AddressFields ADDRESSROWS(const Window& w, const AddressRows& r) {
    using namespace velq::ui::place;
    AddressFields a;
    const double y = r.top;
    label(w, y, r.labelX, "Cep:", r.page);
    a.cep = get(w, y, 170, 9, r.cepPicture, "Cep " + r.whose + ".", r.page);
    label(w, y + r.step, r.labelX, "Endereço:", r.page);
    a.street = get(w, y + r.step, 170, static_cast<double>(r.streetWidth), "@K!", "Endereço " + r.whose + ".", r.page);
    label(w, y + 2 * r.step, r.labelX, "Bairro:", r.page);
    a.district = get(w, y + 2 * r.step, 170, static_cast<double>(r.districtWidth), "@K!", "Bairro " + r.whose + ".", r.page);
    label(w, y + 3 * r.step, r.labelX, "Cidade:", r.page);
    label(w, y + 3 * r.step, r.stateLabelX, r.stateCaption, r.page);
    // Made before the city field although it stands to its right, because CITYFIELD takes it as an
    // argument and fills it later.
    a.state = get(w, y + 3 * r.step, r.stateX, 2, "@K!", "Estado " + r.whose + ".", r.page);
    a.city = CITYFIELD(w, y + 3 * r.step, 170, a.state, 30, r.page, "Código da cidade " + r.whose + ". F3=Procurar");
    return a;
}

bool CEPSERVICESET() { return !utf8::trim(velq::InstallSettings::get("lookup/cep_url")).empty(); }

void CEPFIELDLOOKUP(const CepTarget& t) {
    // weak references: the field's own block must not keep the window's controls alive
    struct Refs {
        std::weak_ptr<ZtGet> cep, street, district, number;
        const CityField* city;
        size_t streetWidth, districtWidth;
    };
    const Refs refs{t.cep, t.street, t.district, t.number, t.city, t.streetWidth, t.districtWidth};
    // a change left backwards is still to be looked up when the field is next left forwards
    auto pending = std::make_shared<bool>(false);
    // The flag is shared by pointer, so copies of this block see the same pending state, and it
    // lasts from one leaving of the field to the next.
    GETACTION(t.cep, [refs, pending] {
        CepTarget t;
        t.cep = refs.cep.lock();
        if (!t.cep) return true;
        const int key = GETKEY(t.cep);
        // the code as it was when the keyboard came into the field
        const velq::ui::ZT_TGet* c = t.cep->control.data();
        // Only digits are compared, so a hyphen added or removed by the picture does not count as
        // a change.
        const bool changed =
            c && REGISTERDIGITS(c->oGet.original().toString()) != REGISTERDIGITS(GETTEXT(t.cep).toString());
        // Shift+Tab is told from Tab by the modifier held at this moment, since the key code
        // tested is Tab in both cases.
        const bool backwards = key == velq::ui::vk::Escape || key == velq::ui::vk::Up ||
                               (key == velq::ui::vk::Tab && (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier));
        if (backwards) {
            *pending = *pending || changed;
            return true;
        }
        // F3 asks for the lookup of the code as it stands
        if (!changed && !*pending && key != velq::ui::vk::F3) return true;
        *pending = false;
        // The flag is already cleared here, so without a service a pending change is dropped and
        // the field is left normally.
        if (!CEPSERVICESET()) return true;
        t.street = refs.street.lock();
        t.district = refs.district.lock();
        t.number = refs.number.lock();
        t.city = refs.city;
        t.streetWidth = refs.streetWidth;
        t.districtWidth = refs.districtWidth;
        // The result is ignored on purpose of leaving: a declined or failed lookup still returns
        // true below, so the user can go on and type the address by hand.
        CEPLOOKUP(t);
        return true;
    });
}
