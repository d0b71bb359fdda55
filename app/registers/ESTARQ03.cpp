/*
 * Keeps the product register in arq030: a searchable list with include, edit, clone and delete,
 * and the two-page form behind it. The form loads a record through FIELDS, checks the input in
 * VERIFYPROD and writes it in SALVAR, while IcmsModes decides which ICMS modes may be ticked
 * together. The mode state sits between controls and record: readModes copies the controls in, a
 * mode rule changes the state, and showModes copies it back out. Stored tax codes are the leading
 * characters of the combo texts, so the lists, the loading and the saving depend on one another.
 * On opening, FIELDS must fill the modes before onOpen settles them and showModes puts them on
 * screen.
 */
#include "app/registers/ESTARQ03.h"

#include <memory>

#include "app/registers/ESTARQ04.h"
#include "app/registers/PICKERS.h"
#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
#include "app/registers/REGISTERTABLES.h"
#include "data/numbering.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/utf8.h"
#include "ui/browse_window.h"
#include "ui/combo.h"
#include "ui/radio.h"
#include "ui/window.h"
#include "platform/numbers.h"

using velq::Value;
namespace place = velq::ui::place;
namespace utf8 = velq::utf8;
using place::get;
using place::combo;
using place::check;
using place::box;

// ---- the ICMS modes ----

void IcmsModes::onSubstitution() {
    // Substitution excludes the three other modes: they are unticked and locked in one step. The
    // reduction percentage is zeroed as well, because SALVAR stores the number even when its field
    // is disabled.
    if (substitution.on) {
        reduction = {false, false};
        reductionPct = 0;
        reductionPctEnabled = false;
        reductionBaseEnabled = false;
        variable = {false, false};
        fixed = {false, false};
        mvaEnabled = true;
        modalityEnabled = true;
    } else {
        // The margin belongs to substitution alone, so it goes back to 0 and is not saved for a
        // product without it.
        mva = 0;
        mvaEnabled = false;
        modalityEnabled = false;
        // Hands over to the reduction rule, which goes on to the variable rule when no reduction
        // is ticked. With no mode ticked the chain ends with the four boxes unlocked.
        onReduction();
    }
}

void IcmsModes::onReduction() {
    // A reduction clears and locks the variable mode and substitution but leaves the fixed box as
    // it is, so a reduction and a fixed rate can be ticked together.
    if (reduction.on) {
        reductionPctEnabled = true;
        reductionBaseEnabled = true;
        variable = {false, false};
        substitution = {false, false};
    } else {
        // Both boxes are unlocked before onVariable runs, so that a ticked variable mode can still
        // lock substitution again.
        substitution.enabled = true;
        variable.enabled = true;
        reductionPct = 0;
        reductionPctEnabled = false;
        reductionBaseEnabled = false;
        onVariable();
    }
}

void IcmsModes::onVariable() {
    // The fixed box is locked here but keeps its tick. onOpen relies on that: a record stored with
    // both flags still reaches onFixed, which then clears the variable mode.
    if (variable.on) {
        reduction = {false, false};
        reductionPct = 0;
        reductionPctEnabled = false;
        reductionBaseEnabled = false;
        substitution = {false, false};
        fixed.enabled = false;
    } else {
        // The variable box itself is not unlocked here; onReduction and onFixed do that before
        // they call this rule.
        substitution.enabled = true;
        reduction.enabled = true;
        fixed.enabled = true;
    }
}

void IcmsModes::onFixed() {
    if (fixed.on) {
        // The reduction is locked but keeps its tick and percentage, unlike the variable mode and
        // substitution, which are cleared. SALVAR therefore still writes a reduction that was
        // ticked before the fixed rate.
        reduction.enabled = false;
        reductionPctEnabled = false;
        reductionBaseEnabled = false;
        variable = {false, false};
        substitution = {false, false};
        fixedRateEnabled = true;
    } else {
        substitution.enabled = true;
        variable.enabled = true;
        reduction.enabled = true;
        reductionPctEnabled = true;
        reductionBaseEnabled = true;
        // Comes after the unlocking above, so a ticked variable mode can take back what it
        // excludes.
        onVariable();
        // Zeroed because SALVAR writes the rate whether or not the mode is on.
        fixedRate = 0;
        fixedRateEnabled = false;
    }
}

void IcmsModes::onOpen() {
    // The order settles a record stored with several flags. Substitution wins and clears the rest;
    // without it a reduction clears the variable mode, and the fixed rate clears it next. For
    // example, variable and fixed both stored as S open with fixed ticked and variable clear.
    onSubstitution();
    // a stored product with the fixed rate or the variable reduction locks the other modes as
    // ticking the box would, so the modes stay exclusive after a reload
    if (fixed.on) onFixed();
    else fixedRateEnabled = false;
    // When onFixed has run the variable flag is already clear and this is skipped. Otherwise it
    // sets the same locks again, which changes nothing.
    if (variable.on) onVariable();
}

// ---- lists ----

const std::vector<std::string>& productOrigins() {
    // The first character of a text is the code stored in c030orig_. Rewording the rest is
    // harmless to stored data, but changing that character changes what is saved and what is
    // recognised on loading.
    static const std::vector<std::string> items = {"0-Origem Nacional", "1-Estrangeira Importação Direta",
                                                   "2-Estrangeira Adq.Mercado Interno"};
    return items;
}

const std::vector<std::string>& productIcmsCsts() {
    // Here the code is the first two characters: FIELDS looks it up with a length of 2 and SALVAR
    // cuts the same 2 characters back out. For example, "20" finds the third text.
    static const std::vector<std::string> items = {
        "00-Tributado integralmente", "10-Tributado por substituição tributária",
        "20-Tributado com redução da base de cálculo", "30-Isento ou não tributado por ST", "40-Isento",
        "41-Não Tributado", "50-Com suspensão", "51-Com diferimento", "60-Icms cobrado por Substituição tributária",
        "70-Com redução da base de cálculo por ST", "90-Outras"};
    return items;
}

const std::vector<std::string>& productReductionBases() {
    // One leading digit is the stored code, read and written with a length of 1.
    static const std::vector<std::string> items = {"0-Alíquota", "1-Base de Cálculo"};
    return items;
}

const std::vector<std::string>& productStModalities() {
    // Order matters here more than in the other lists: FIELDS turns the stored digit into a
    // position by adding 1 instead of searching the texts. The digits must stay consecutive from
    // 0, and a new entry also needs the range test in FIELDS widened.
    static const std::vector<std::string> items = {"0-Preço tabelado/máx.sugerido", "1-Lista Negativa (Valor)",
                                                   "2-Lista Positiva (Valor)",        "3-Lista Neutra (Valor)",
                                                   "4-Margem Valor Agregado (%)",     "5-Pauta (Valor)"};
    return items;
}

const std::vector<std::string>& productIpiCsts() {
    // The separator differs from the ICMS list, but this does not matter, since the code is cut at
    // two characters.
    static const std::vector<std::string> items = {
        "50 - Saída Tributada", "51 - Saída Tributável com Alíquota Zero", "52 - Saída Isenta",
        "53 - Saída Não-Tributada", "54 - Saída Imune", "55 - Saída com Suspensão", "99 - Outras Saídas"};
    return items;
}

const std::vector<std::string>& productPisCofinsCsts() {
    // The texts are joined once, on the first call, and later calls return the same vector. The
    // PIS and COFINS combos share this list.
    static const std::vector<std::string> items = [] {
        const std::pair<const char*, const char*> rows[] = {
            {"01", "Operação Tributável com Alíquota Básica"},
            {"02", "Operação Tributável com Alíquota Diferenciada"},
            {"03", "Operação Tributável com Alíquota por Unidade de Medida de Produto"},
            {"04", "Operação Tributável Monofásica - Revenda a Alíquota Zero"},
            {"05", "Operação Tributável por Substituição Tributável"},
            {"06", "Operação Tributável a Alíquota Zero"},
            {"07", "Operação Operação Isenta da Contribuição"},
            {"08", "Operação Sem Incidência da Contribuição"},
            {"09", "Operação com Suspensão da Contribuição"},
            {"49", "Outras Operações de Saída"},
            {"50", "Operação com Direito a Crédito - Vincula Exclusivamente a Receita Tributada no Mercado Interno"},
            {"51", "Operação com Direito a Crédito - Vincula Exclusivamente a Receita Não Tributada no Mercado Interno"},
            {"52", "Operação com Direito a Crédito - Vinculada Exclusivamente a Receita de Exportação"},
            {"53", "Operação com Direito a Crédito - Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno"},
            {"54", "Operação com Direito a Crédito - Vinculada a Receitas Tributadas no Mercado Interno e de Exportação"},
            {"55", "Operação com Direito a Crédito - Vinculada a Receitas Não-Tributadas no Mercado Interno e de Exportação"},
            {"56", "Operação com Direito a Crédito - Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno e de Exportação"},
            {"60", "Crédito Presumido - Operação de Aquisição Vinculada Exclusivamente a Receita Tributada no Mercado Interno"},
            {"61", "Crédito Presumido - Operação de Aquisição Vinculada Exclusivamente a Receita Não-Tributada no Mercado Interno"},
            {"62", "Crédito Presumido - Operação de Aquisição Vinculada Exclusivamente a Receita de Exportação"},
            {"63", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno"},
            {"64", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Tributadas no Mercado Interno e de Exportação"},
            {"65", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Não-Tributadas no Mercado Interno e de Exportação"},
            {"66", "Crédito Presumido - Operação de Aquisição Vinculada a Receitas Tributadas e Não-Tributadas no Mercado Interno e de Exportação"},
            {"67", "Crédito Presumido - Outras Operações"},
            {"70", "Operação de Aquisição sem Direito a Crédito"},
            {"71", "Operação de Aquisição com Isenção"},
            {"72", "Operação de Aquisição com Suspensão"},
            {"73", "Operação de Aquisição a Alíquota Zero"},
            {"74", "Operação de Aquisição sem Incidência da Contribuição"},
            {"75", "Operação de Aquisição por Substituição Tributária"},
            {"98", "Outras Operações de Entrada"},
            {"99", "Outras Operações"},
        };
        std::vector<std::string> v;
        // The code has to come first in the text, as with "01 - Operação Tributável com Alíquota
        // Básica", because loading and saving read it from there.
        for (const auto& [code, text] : rows) v.push_back(std::string(code) + " - " + text);
        return v;
    }();
    return items;
}

// Finds a stored code in a list and gives its position counted from 1, so "49" in the PIS/COFINS
// list, the tenth row, gives 10. Both sides are trimmed before comparing, and the first match
// wins. A blank or unknown code gives the fallback, so the caller decides what an unusable code
// shows.
int productListItem(const std::vector<std::string>& items, const std::string& code, size_t n, int fallback) {
    const std::string c = utf8::trim(code);
    if (c.empty()) return fallback;
    for (size_t i = 0; i < items.size(); ++i)
        if (utf8::trim(utf8::left(items[i], n)) == c) return static_cast<int>(i) + 1;
    return fallback;
}

// ---- the register ----

namespace {

using velq::sql::q;

// The reverse of productListItem: cuts the code back out of the chosen text. The length must be
// the one used for the same list in FIELDS, or a saved code would not be found again on loading.
std::string leading(const Combo& c, size_t n) { return utf8::trim(utf8::left(GETTEXTCOMBO(c), n)); }


// The form's controls.
struct ProductForm {
    Window w;
    // Its lFound tells a stored product from a new one; FIELDS takes its defaults when it is
    // false.
    DbfRecord handle;
    Get code, desc, refe, price, unit, saleUnit, date, cls, ipi, fixedRate, reductionPct, mva;
    Say clsName;
    Check impobs, fixed, reduction, variable, substitution;
    Combo origin, cst, base, modality, cstIpi, cstPis, cstCofins;
    Edit obs;
    Button save;
    SButton clsSearch;
    // The state the mode rules work on. The controls hold what the user sees, so the two must be
    // synchronised with readModes before a rule and showModes after it.
    IcmsModes modes;
    // Set by the Gravar button after a successful write; it is what PRODUTOFORM returns, so
    // closing with Fechar gives false.
    bool saved = false;
};

// The ICMS mode controls into the state and back.
void readModes(ProductForm& f) {
    // Takes over ticks and numbers but not the enabled flags, which are results of the rules and
    // have no source in the controls.
    f.modes.substitution.on = LCHECKGET(f.substitution);
    f.modes.reduction.on = LCHECKGET(f.reduction);
    f.modes.variable.on = LCHECKGET(f.variable);
    f.modes.fixed.on = LCHECKGET(f.fixed);
    f.modes.reductionPct = GETTEXT(f.reductionPct).number();
    f.modes.mva = GETTEXT(f.mva).number();
    f.modes.fixedRate = GETTEXT(f.fixedRate).number();
}

void showModes(ProductForm& f) {
    // The value is written as well as the enabled flag, because a rule can untick a box the user
    // did not touch.
    auto box = [](const Check& c, const IcmsModes::Box& b) {
        CHECKSET(c, b.on);
        CHECKREFRESH(c);
        if (b.enabled) ENABLECHECK(c);
        else DISABLECHECK(c);
    };
    // Numbers are written back too, so a percentage zeroed by a rule disappears from the screen
    // along with its field being locked.
    auto field = [](const Get& g, double v, bool on) {
        GETTEXT(g, Value(v));
        GETREFRESH(g);
        if (on) ENABLEGET(g);
        else DISABLEGET(g);
    };
    auto list = [](const Combo& c, bool on) {
        if (on) ENABLECOMBO(c);
        else DISABLECOMBO(c);
    };
    box(f.substitution, f.modes.substitution);
    box(f.reduction, f.modes.reduction);
    box(f.variable, f.modes.variable);
    box(f.fixed, f.modes.fixed);
    field(f.reductionPct, f.modes.reductionPct, f.modes.reductionPctEnabled);
    field(f.mva, f.modes.mva, f.modes.mvaEnabled);
    field(f.fixedRate, f.modes.fixedRate, f.modes.fixedRateEnabled);
    list(f.base, f.modes.reductionBaseEnabled);
    list(f.modality, f.modes.modalityEnabled);
}

// The class's trimmed NCM, "-" and the first 50 characters of its description.
void showClassName(ProductForm& f) {
    // The class code is passed through q as a quoted literal, and one row is enough because the
    // lookup is by code.
    auto data = ZtSqlData::New("SELECT c036ncm_, c036desc_ FROM arq036 WHERE c036codi_ = " + q(REGISTERTEXT(f.cls)), 1);
    if (!data->cLastError.empty()) return;   // the class shown stays: no answer is no "not on file"
    std::string text;
    // Without a row the text stays empty, which wipes the name of a previously entered class. With
    // NCM "12345678" and description "ABC" the label shows "12345678-ABC".
    if (data->nRecords)
        text = utf8::trim(data->Fld("c036ncm_").toString()) + "-" + utf8::left(data->Fld("c036desc_").toString(), 50);
    TEXT(f.clsName, Value(text));
    TEXTREFRESH(f.clsName);   // TEXT only keeps the text: the label on screen shows it now
}

// The plain fields (the ICMS mode fields follow the modes; the date has its default).
const FormFields<ProductForm>& productFields() {
    using K = FormFieldKind;
    using F = ProductForm;
    // One table serves placing, loading, checking and saving, so a field added here takes part in
    // each of them. PRODUTOFORM places it in stretches named by member (desc to saleUnit, cls,
    // then ipi), so the position of a new row matters. The column names must also match those used
    // by VERIFYPROD.
    static const FormFields<ProductForm> t{
        "arq030",
        {{&F::desc, "c030desc_", 14, 12, "Descrição:", 170, "@K!", "Descrição do produto.", 1},
         {&F::refe, "c030refe_", 44, 12, "Referência:", 170, "@K!", "Referência do produto.", 1},
         {&F::price, "c030vend_", 74, 12, "Preço de Venda:", 170, "@E 9,999,999.99",
          "Informe o preço de venda sugerido do produto, ao preencher a nota este valor já vai ser mostrado.", 1,
          K::Number, 12, 1.0},
         {&F::unit, "c030unid_", 104, 12, "Unidade de Compra:", 170, "@K!", "Unidade de compra do produto.", 1},
         {&F::saleUnit, "c030uvend_", 134, 12, "Unidade de Venda:", 170, "@K!", "Unidade de venda do produto.", 1},
         {&F::cls, "c030clas_", 26, 18, "Classificação Fiscal:", 200, "Z@K 999999",
          "Classificação fiscal (NCM) do produto. F3=Procurar", 2},
         {&F::ipi, "c030ipi_", 276, 18, "Alíquota de Ipi:", 200, "@E 999.99", "Alíquota do IPI.", 2, K::Number, 6}},
        place::wideLabel};
    return t;
}

// _FIELDS
void FIELDS(ProductForm& f) {
    // A null row means a new product, and the helpers below test for it, so the assignments can be
    // written once for both cases.
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    auto col = [&](const char* name) { return row ? row->Fld(name) : Value(); };
    // A flag counts as set just for "S"; a blank, any other letter or a new product gives false.
    auto flag = [&](const char* name) { return row && utf8::trim(col(name).toString()) == "S"; };
    GETTEXT(f.code, Value(row ? col("c030codi_").toString() : std::string("000000")));
    loadFields(f, productFields(), row);
    // A new product gets the system date, or today's date if that is empty. A stored product keeps
    // its own date even when it is blank.
    velq::Date since = row ? col("c030dcad_").date() : oSistema->dDataSys_;
    if (!row && since.empty()) since = velq::Date::today();
    GETTEXT(f.date, Value(since));
    CHECKSET(f.impobs, flag("c030impobs_"));
    TEXTEDIT(f.obs, row ? col("c030obs_").toString() : std::string());
    COMBOSET(f.origin, productListItem(productOrigins(), row ? col("c030orig_").toString() : "", 1));
    COMBOSET(f.cst, productListItem(productIcmsCsts(), row ? col("c030csticms_").toString() : "", 2));
    COMBOSET(f.base, productListItem(productReductionBases(), row ? col("c030calc_").toString() : "", 1));
    const std::string modality = row ? utf8::trim(col("c030modbcst_").toString()) : std::string();
    // Accepts exactly one digit from 0 to 5 and adds 1, so "4" selects the fifth text, "4-Margem
    // Valor Agregado (%)". Blank, longer or out-of-range values select the first.
    int modalityItem = modality.size() == 1 && modality[0] >= '0' && modality[0] <= '5' ? modality[0] - '0' + 1 : 1;
    COMBOSET(f.modality, modalityItem);
    // A new product starts on "99 - Outras Saídas". The fallback of 1 covers a stored code that is
    // blank or not in the list, which shows as "50 - Saída Tributada".
    COMBOSET(f.cstIpi, productListItem(productIpiCsts(), row ? col("c030cstipi_").toString() : "99", 2, 1));
    COMBOSET(f.cstPis, productListItem(productPisCofinsCsts(), row ? col("c030cstpis_").toString() : "", 2));
    COMBOSET(f.cstCofins, productListItem(productPisCofinsCsts(), row ? col("c030cstcof_").toString() : "", 2));
    // Starts from a fresh state so that locks from an earlier load do not linger. The mode
    // controls are not written here; they change when showModes runs.
    f.modes = IcmsModes{};
    f.modes.substitution.on = flag("c030subs_");
    f.modes.reduction.on = flag("c030ricm_");
    f.modes.variable.on = flag("c030rdsv_");
    f.modes.fixed.on = flag("c030ticmfix_");
    // Despite its column name, c030icms_ holds the reduction percentage; the fixed rate is in
    // c030picmfix_.
    f.modes.reductionPct = row ? col("c030icms_").number() : 0;
    f.modes.mva = row ? col("c030mva_").number() : 0;
    f.modes.fixedRate = row ? col("c030picmfix_").number() : 0;
}

// _VERIFYPROD: every problem of the form, in the order the user reads them; the keyboard then goes
// to the field of the first, on its page.
bool VERIFYPROD(ProductForm& f) {
    // Problems are collected instead of stopping at the first. The second part of an entry is the
    // column, through which the field can be found in productFields.
    std::vector<RegisterProblem> problems;
    const std::string unit = REGISTERTEXT(f.unit), saleUnit = REGISTERTEXT(f.saleUnit), cls = REGISTERTEXT(f.cls);
    if (REGISTERTEXT(f.desc).empty()) problems.push_back({"A descrição do produto deve ser preenchida!", "c030desc_"});
    if (REGISTERTEXT(f.refe).empty()) problems.push_back({"A referencia do produto deve ser preenchida!", "c030refe_"});
    // "000" counts as not filled in, for both units.
    if (unit.empty() || unit == "000")
        problems.push_back({"A unidade de compra do produto deve ser preenchida!", "c030unid_"});
    if (saleUnit.empty() || saleUnit == "000")
        problems.push_back({"A unidade de venda do produto deve ser preenchida!", "c030uvend_"});
    // Negative and missing prices get different messages. The second test is written as "not
    // greater than 0", so it catches zero.
    if (GETTEXT(f.price).number() < 0)
        problems.push_back({"O preço de venda do produto não pode ser negativo!", "c030vend_"});
    else if (!(GETTEXT(f.price).number() > 0))
        problems.push_back({"O preço de venda do produto deve ser preenchido!", "c030vend_"});
    // A code made of zeros, such as "000000", is treated like an empty one, and no query is made
    // for it.
    if (cls.empty() || velq::parseNumber(cls) == 0) {
        problems.push_back({"O código da classificação deve ser preenchido!", "c030clas_"});
    } else {
        // The class tests form one chain, so at most one problem is reported for the class, and
        // its columns are read after a row is known to exist.
        auto data = ZtSqlData::New("SELECT c036ncm_, c036cest_ FROM arq036 WHERE c036codi_ = " + q(cls), 1);
        if (data->failed()) return false;   // a class that could not be read refuses nothing: the SQL layer said why
        if (data->nRecords == 0) {
            // on a server the user build only views the classes: they come in through the service build
            problems.push_back({ncmRegisterEditable()
                                    ? "Classificação fiscal não está cadastrada no sistema ! "
                                    : "Classificação fiscal não está cadastrada no sistema ! \r\n"
                                      "Neste banco de dados as classificações fiscais são importadas pela versão de serviço\r\n"
                                      "(program/service_build=1 em velquin.ini): Cadastros, Classificação Fiscal NCM,\r\n"
                                      "Atualizar, com o arquivo da tabela NCM.",
                                "c030clas_"});
        } else if (utf8::length(utf8::trim(data->Fld("c036ncm_").toString())) < 8) {
            // An NCM needs at least 8 characters after trimming, so "8471" is refused as a family
            // code while "84713012" passes.
            problems.push_back({"A classificação fiscal informada corresponde a um NCM inválido. NCM não pode ser de "
                                "família e sim da especificação de produto! ",
                                "c030clas_"});
        } else if (LCHECKGET(f.substitution) && utf8::trim(data->Fld("c036cest_").toString()).empty()) {
            // The CEST is demanded just when substitution is ticked. The tick is read from the
            // control, because SALVAR calls readModes after this check.
            problems.push_back({"Para produto com substituição tributária de ICMS deve ser informado uma classificação "
                                "fiscal que contenha um código CEST ( Código especificador da situação tributária )! ",
                                "c030clas_"});
        }
    }
    return REGISTERVERIFY(problems, f, productFields());
}

// _SALVAR: true when the product was written (the form then closes).
bool SALVAR(ProductForm& f) {
    if (!VERIFYPROD(f)) return false;
    // Brings in numbers typed since the last click on a mode box; without this the save below
    // would write the values of the older state.
    readModes(f);
    RegisterWrite how{"c030codi_", "arq030", true, "Dados gravados! ", "Não foi possível gravar os dados!"};
    return REGISTERWRITE(f.handle, f.code, how, [&] {
        // The plain fields come from the table; the lines below add those with their own
        // conversion. A new field outside productFields needs a line here, one in FIELDS and an
        // entry in the column list of COPY.
        queueFields(f.handle, f, productFields());
        ZTSETFIELD(f.handle, "c030dcad_", GETTEXT(f.date));
        // Combos are stored as their bare code, so "1-Estrangeira Importação Direta" is saved as
        // "1".
        ZTSETFIELD(f.handle, "c030orig_", Value(leading(f.origin, 1)));
        ZTSETFIELD(f.handle, "c030csticms_", Value(leading(f.cst, 2)));
        ZTSETFIELD(f.handle, "c030cstipi_", Value(leading(f.cstIpi, 2)));
        ZTSETFIELD(f.handle, "c030cstpis_", Value(leading(f.cstPis, 2)));
        ZTSETFIELD(f.handle, "c030cstcof_", Value(leading(f.cstCofins, 2)));
        ZTSETFIELD(f.handle, "c030ticmfix_", Value(CHECKSN(f.modes.fixed.on)));
        ZTSETFIELD(f.handle, "c030picmfix_", Value(f.modes.fixedRate));
        ZTSETFIELD(f.handle, "c030ricm_", Value(CHECKSN(f.modes.reduction.on)));
        // The percentage is saved regardless of its flag; it is the mode rules that reset it when
        // the reduction is dropped.
        ZTSETFIELD(f.handle, "c030icms_", Value(f.modes.reductionPct));
        ZTSETFIELD(f.handle, "c030calc_", Value(leading(f.base, 1)));
        ZTSETFIELD(f.handle, "c030rdsv_", Value(CHECKSN(f.modes.variable.on)));
        ZTSETFIELD(f.handle, "c030subs_", Value(CHECKSN(f.modes.substitution.on)));
        ZTSETFIELD(f.handle, "c030mva_", Value(f.modes.mva));
        ZTSETFIELD(f.handle, "c030modbcst_", Value(leading(f.modality, 1)));
        ZTSETFIELD(f.handle, "c030impobs_", Value(CHECKSN(LCHECKGET(f.impobs))));
        ZTSETFIELD(f.handle, "c030obs_", Value(TEXTEDIT(f.obs)));
    });
}

// A check box of the ICMS modes: its action, then the controls follow the state.
void modeBox(ProductForm& f, const Check& c, void (IcmsModes::*action)()) {
    // The action holds the form by reference, unlike the other blocks, which hold it weakly. It
    // must therefore not run once PRODUTOFORM has let go of the form.
    CHECKACTION(c, [&f, action] {
        // Must come before the rule: it supplies the new tick, and it saves numbers typed in the
        // meantime from being overwritten by showModes.
        readModes(f);
        (f.modes.*action)();
        showModes(f);
        return true;
    });
}


// _PRODUTOFORM: true when the form was closed by a save.
bool PRODUTOFORM(const std::string& code) {
    auto f = std::make_shared<ProductForm>();
    // The lookup by code decides whether the form edits or includes: when nothing is found, FIELDS
    // fills in the defaults.
    f->handle = DBFNEW("arq030", "c030codi_", code, false, false, true);
    Window w = WINDOWNEW(0, 2, 28, 78, "Cadastro de Produtos");
    f->w = w;
    place::wideLabel(w, 10, 12, "Código:", 0);
    f->code = get(w, 10, 110, 6, "Z@K 999999", "Código do produto.");
    // The page argument of the controls below refers to these folders: 1 is Geral and 2 is Dados
    // Fiscais. The code field and the two buttons use 0 and stay outside the pages.
    WFOLDERWINDOW(w, 2.4, 1, 20.8, 75, {"&Geral", "Dados &Fiscais"});

    // Geral
    placeFields(w, *f, productFields(), &ProductForm::desc, &ProductForm::saleUnit);
    place::wideLabel(w, 164, 12, "Data de Cadastro:", 1);
    f->date = get(w, 164, 170, 10, "@K! 99/99/99", "Data de cadastro do produto.", 1);
    GETTEXT(f->date, Value(velq::Date()));
    box(w, 200, 8, 395, 726, "Descrição detalhada para campo de observações da NFE", 1);
    f->impobs = check(w, 222, 20, "Imprimir detalhamento na NFE",
                      "Se marcado, Imprime observações junto com os itens da nota fiscal.", 1);
    f->obs = WEDITTEXT(w, place::editRow(250), place::editCol(20), place::editRow(250) + 8.5, place::editCol(20) + 66, false, 1);

    // Dados Fiscais
    box(w, 6, 8, 108, 726, "Classificação em relação ao Icms", 2);
    placeFields(w, *f, productFields(), &ProductForm::cls, &ProductForm::cls);
    f->clsSearch = place::search(
        w, 26, 262,
        [fw = std::weak_ptr<ProductForm>(f)] {
            auto f = fw.lock();
            // The class register is reached through the table of entries, so its absence is a
            // normal case: the click then does nothing, and the start block disables the button.
            auto it = registerEntries().find("ESTARQ04");
            if (!f || it == registerEntries().end() || !it->second) return;
            const std::string chosen = it->second(true);
            // A choice that is blank or zero leaves the current class and its name untouched.
            if (velq::parseNumber(utf8::trim(chosen)) != 0) {
                GETTEXT(f->cls, Value(chosen));
                GETREFRESH(f->cls);
                showClassName(*f);
                ENABLEBUTTON(f->save);
            }
        },
        "Procurar a classificação fiscal.", 2);
    f->clsName = place::readout(w, 26, 295, 2, 60);
    place::wideLabel(w, 54, 18, "Origem do Produto:", 2);
    f->origin = combo(w, 54, 200, productOrigins(), "Origem do produto.", 2, 40);
    place::wideLabel(w, 82, 18, "Sit. Tribut. Icms:", 2);
    f->cst = combo(w, 82, 200, productIcmsCsts(), "Situação tributária do ICMS.", 2, 46);

    box(w, 116, 8, 300, 726, "Tributação", 2);
    f->fixed = check(w, 138, 20, "Icms fixo - lei específica", "ICMS com alíquota fixa por lei específica.", 2);
    place::wideLabel(w, 138, 320, "Alíquota Fixa:", 2);
    f->fixedRate = get(w, 138, 470, 6, "@E 999.99", "Alíquota fixa do ICMS.", 2);
    f->reduction = check(w, 166, 20, "Possui redução de Icms", "O produto tem redução do ICMS.", 2);
    place::wideLabel(w, 166, 320, "% Redução Icms:", 2);
    f->reductionPct = get(w, 166, 470, 6, "@E 999.99", "Percentual de redução do ICMS.", 2);
    f->variable = check(w, 194, 20, "Icms com redução variável", "Redução variável conforme a legislação do estado.", 2);
    place::wideLabel(w, 194, 320, "Sobre:", 2);
    f->base = combo(w, 194, 400, productReductionBases(), "Onde a redução se aplica.", 2, 20);
    f->substitution = check(w, 222, 20, "Possui substituição tributária",
                            "O produto tem ICMS por substituição tributária.", 2);
    place::wideLabel(w, 222, 320, "% M.V.A.:", 2);
    f->mva = get(w, 222, 470, 6, "@E 999.99", "Margem de valor agregado da substituição tributária.", 2);
    place::wideLabel(w, 250, 18, "Modalidade Base Cálculo ICMS ST:", 2);
    f->modality = combo(w, 250, 300, productStModalities(), "Modalidade da base de cálculo do ICMS ST.", 2, 32);
    placeFields(w, *f, productFields(), &ProductForm::ipi);

    box(w, 308, 8, 400, 726, "Situações Tributárias (Ipi Pis Cofins)", 2);
    place::wideLabel(w, 326, 18, "S.T.Ipi:", 2);
    f->cstIpi = combo(w, 326, 120, productIpiCsts(), "Situação tributária do IPI.", 2, 60);
    place::wideLabel(w, 350, 18, "S.T. Pis:", 2);
    f->cstPis = combo(w, 350, 120, productPisCofinsCsts(), "Situação tributária do PIS.", 2, 60);
    place::wideLabel(w, 374, 18, "S.T. Cofins:", 2);
    f->cstCofins = combo(w, 374, 120, productPisCofinsCsts(), "Situação tributária do COFINS.", 2, 60);

    f->save = WBUTTONWINDOW(
        w, place::buttonRow(512), place::buttonCol(400), "Gravar",
        [fw = std::weak_ptr<ProductForm>(f)] {
            auto f = fw.lock();
            // A refused or failed save leaves the window open with the input intact, so the user
            // can correct it and try again.
            if (f && SALVAR(*f)) {
                f->saved = true;
                // Disabled before closing, so a second click cannot write the product again.
                DISABLEBUTTON(f->save);
                ZTCLOSEWINDOW(f->w, true);
            }
        },
        "Gravar as informações digitadas.", 0, false, "ok16");
    WBUTTONWINDOW(w, place::buttonRow(512), place::buttonCol(495), "Fechar",
                  [ww = std::weak_ptr<ZtWindow>(w)] {
                      if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
                  },
                  "Retornar a janela anterior.", 0, false, "close16");

    GETACTION(f->cls, [fw = std::weak_ptr<ProductForm>(f)] {
        auto f = fw.lock();
        if (!f) return true;
        // Has to exist before SELE036 runs, since it is asked afterwards whether a read failed in
        // between.
        const CheckReads reads;
        const std::string chosen = SELE036(f->cls);
        if (reads.failed()) return false;   // nothing decided: the code stays as typed
        if (chosen != GETTEXT(f->cls).toString()) {
            GETTEXT(f->cls, Value(chosen));
            GETREFRESH(f->cls);
        }
        // Runs even when the code did not change, so the label is brought in line with the field
        // on leaving it.
        showClassName(*f);
        return true;
    });
    modeBox(*f, f->substitution, &IcmsModes::onSubstitution);
    modeBox(*f, f->reduction, &IcmsModes::onReduction);
    modeBox(*f, f->variable, &IcmsModes::onVariable);
    modeBox(*f, f->fixed, &IcmsModes::onFixed);

    ZTEVENTS(w);
    // Whenever the record handle asks for its fields again, the controls are reloaded from it and
    // the form is shown anew.
    DBFFIELD(f->handle, [fw = std::weak_ptr<ProductForm>(f)] {
        if (auto f = fw.lock()) {
            FIELDS(*f);
            REGISTERSHOWFORM(f->w);
        }
    });
    // The first load is done directly, ahead of the start block, because onOpen there works on the
    // mode flags that FIELDS has just set.
    FIELDS(*f);
    // the blocks hold the form weakly: the window it owns must not keep it alive
    ZTWINDOWSTART(w, [fw = std::weak_ptr<ProductForm>(f)] {
        auto f = fw.lock();
        if (!f) return;
        // The code and the registration date are shown but cannot be edited; both still go into
        // the save.
        DISABLEGET(f->code);
        DISABLEGET(f->date);
        if (registerEntries().count("ESTARQ04") == 0) DISABLESBUTTON(f->clsSearch);
        // onOpen applies the locks to the loaded flags and showModes then writes them out. In the
        // other order the boxes would show the raw flags with no locks applied.
        f->modes.onOpen();
        showModes(*f);
        showClassName(*f);
        SGETFOCUS(f->desc);
    });
    SHOW(w);
    ACTIVE(w);
    // The record handle is released after the window has finished, since saving works through it.
    ENDDBF(f->handle);
    return f->saved;
}

// _COPY: a new product from the data of this one, every tax field included.
bool COPY(const std::string& code) {
    auto& n = velq::notifier();
    n.waitOpen("Aguarde, gravando os dados...");
    // The answer has three outcomes. A missing product gets its own message, while a failed read
    // returns false without one from here.
    const ZtFound source = SEARCHOK("arq030", "c030codi_", Value(code), true);
    if (source != ZtFound::yes) {
        n.waitClose();
        if (source == ZtFound::no) n.message("Produto não encontrado para obter os dados ! ");
        return false;
    }
    // The same text is used as insert list and select list, so the columns cannot get out of step.
    // A column left out is not cloned, and because c030dcad_ is in it the copy keeps the original
    // registration date.
    static const char* const columns =
        "c030desc_, c030refe_, c030unid_, c030csticms_, c030ipi_, c030calc_, c030vend_, c030dcad_, c030clas_, "
        "c030ricm_, c030rdsv_, c030orig_, c030subs_, c030impobs_, c030obs_, c030uvend_, c030mva_, "
        "c030cstipi_, c030cstpis_, c030cstcof_, c030ticmfix_, c030picmfix_, c030icms_, c030modbcst_";
    ZTSTARTTRANSACTION();
    // The new code is taken inside the transaction, together with the insert that uses it.
    const std::string fresh = NEWKEY("arq030", 6, true);
    // Without a code the transaction is marked as failed, which routes this case to the same error
    // message as a failed insert.
    if (utf8::trim(fresh).empty()) ztFailTransaction();
    // The copy is made in the database: the new code replaces the old one, and the company comes
    // from the source row, which is restricted to the current company.
    ZTEXECSQL(std::string("INSERT INTO arq030 (c030fili_, c030codi_, ") + columns + ") SELECT c030fili_, " + q(fresh) +
              ", " + columns + " FROM arq030 WHERE c030fili_ = " + q(oSistema->cFilial_) + " AND c030codi_ = " + q(code));
    const bool ok = ZTENDTRANSACTION();
    // The waiting notice is closed before a message is shown, on the early exit above as well as
    // here.
    n.waitClose();
    if (!ok) {
        n.message("Não foi possível gerar um novo produto !");
        return false;
    }
    n.message("Dados gravados!\r\nNovo produto gerado com o código " + fresh + ".");
    return true;
}

RegisterRefresh productList() {
    RegisterRefresh r;
    r.columns = {{"Código", 60, {"c030codi_"}},
                 {"Descrição", 330, {"c030desc_"}},
                 {"Referência", 110, {"c030refe_"}},
                 {"Preço Venda", 100, {"c030vend_"}, Value(0.0), numberCell, "@E 9,999,999.99", 2},
                 {"Und Venda", 70, {"c030uvend_"}},
                 {"N.C.M.", 90, {"c036ncm_"}}};
    // The join supplies the NCM column. Being an inner join, it lists products whose class code
    // exists in arq036 and leaves out the others.
    r.query.from = "arq030 INNER JOIN arq036 ON c036codi_ = c030clas_";
    r.query.companyColumn = "c030fili_";
    // The search also covers c030compdesc_, which has no column in the grid, so a row can match on
    // text that is not visible.
    r.query.searchColumns = {"c030desc_", "c030codi_", "c030refe_", "c030compdesc_"};
    r.query.orderBy = "c030desc_";
    r.accessFailure = " Não foi possível acessar a tabela de produtos!";
    return r;
}

}  // namespace

std::string ESTARQ03(bool selectMode) {
    RegisterListSpec s;
    s.title = "Cadastro de Produtos";
    s.gridMessage = "Visualização da consulta de produtos.";
    s.refresh = productList();
    s.selectMode = selectMode;
    // Six blanks, the width of a product code, so a caller gets a value of the usual length when
    // nothing was chosen.
    s.noChoice = std::string(6, ' ');
    s.form = PRODUTOFORM;
    s.includeMessage = "Incluir um novo produto.";
    s.editMessage = "Alterar o produto selecionado.";
    RegisterButton clone;
    clone.caption = "Clonar";
    clone.message = "Criar um novo produto a partir dos dados do produto selecionado.";
    clone.bitmap = "doc16";
    // Cloning is offered when the register is opened for maintenance, not when a caller opens it
    // to pick a product.
    clone.selectModeOff = true;
    clone.action = [](RegisterList&, const std::string& code) {
        // An empty list passes no code, and then nothing happens. The result of COPY can be
        // ignored because the user has already been told by message.
        if (!utf8::trim(code).empty()) COPY(code);
    };
    // Needed for the new product to appear, since COPY writes to the table and not to the list.
    clone.refreshAfter = true;
    s.extra.push_back(clone);
    s.remove = [](const std::string& code) {
        RegisterDelete how;
        how.table = "arq030";
        how.keyColumn = "c030codi_";
        how.perCompany = true;
        // A product that appears in c045prod_ of arq045 counts as used and is refused. The lock
        // wish is passed on unchanged, so the deletion decides when the check also has to lock.
        how.inUse = [](const std::string& c, bool lock) { return REGISTERINUSE("arq045", "c045prod_", c, true, lock); };
        how.checking = "Aguarde, checando integridade...";
        how.refused = "Não é possível excluir o produto pois o mesmo já tem movimento!";
        how.question = " Deseja mesmo excluir o produto ?  ";
        how.failed = "Não foi possível excluir o produto !";
        how.done = "Registro excluido! ";
        return REGISTERDELETE(code, how);
    };
    s.removeMessage = "Excluir o produto selecionado.";
    return REGISTERLISTWINDOW(s);
}

// Derived from the same table the form uses, so callers outside see the form's columns without a
// second list to maintain.
FormColumns productFormColumns() { return formColumns(productFields()); }
// Gives callers the list definition used by ESTARQ03, freshly built on each call, so changing the
// result does not affect the register.
RegisterRefresh productListRefresh() { return productList(); }
