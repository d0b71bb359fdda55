// The customers and carriers registers on the embedded database: their collected checks as tables,
// the person-type rule and the mailbox rules as tables, the forms driven with QTest (the mailboxes
// rewritten on every save, a failed save that leaves the tables as they were), deletes refused
// while an invoice names the row, the pickers, and the filters and orders a list may offer.
#include <QAbstractItemView>
#include <QProcess>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/registers/FATARQ03.h"
#include "app/registers/PICKERS.h"
#include "app/registers/RECARQ03.h"
#include "app/registers/REGISTERLIST.h"
#include "support/testenv.h"
#include "data/sql.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "ui/browse_control.h"
#include "ui/uitest.h"
#include "register_ui.h"
#include "workstations.h"
#include "screen_keys.h"
#include "ui/widgets.h"
#include "ui/notifier_qt.h"

using velq::Value;
using velq::test::buttonNamed;
using velq::test::keepPicture;
using velq::test::onNextModal;
using Lines = std::vector<std::string>;

namespace {

// Company 0001's seeded customer 000001 and carrier 000001 both hold this number, so typing it
// into a new record there has to end in a duplicate refusal.
const char* const kCnpjA = "11222333000181";   // valid check digits
// Among the seeded rows this one belongs to company 0002 alone. It has sound check digits and is
// free in company 0001, which is why the "good" inputs and the form tests use it for new records.
const char* const kCnpjB = "11444777000161";   // valid check digits

// Fixture that gives the tests the same small register: two customers and two carriers in company
// 0001, one of each in company 0002. Company 0002 reuses code 000001 on purpose, so a query that
// forgets the company column shows up as a foreign row listed, changed or deleted. Many expected
// values in the tests are read straight from these rows, so a change to the seed has to be
// followed through the tests.
class PeopleTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        // The carrier form shows this working date (20/05/2024) as its registration date, while
        // the customer form shows today's real date. Fixing it to a day in the past keeps the two
        // sources apart.
        oSistema->dDataSys_ = velq::Date(2024, 5, 20);
        CRIABANCONOVO();
        exec("INSERT INTO arq128 (c128codi_, c128nome_) VALUES ('SP', 'SAO PAULO'), ('MG', 'MINAS GERAIS')");
        exec("INSERT INTO arq150 (c150codi_, c150nome_, c150esta_, c150ibge_) VALUES "
             "('000001', 'SAO PAULO', 'SP', '3550308'), ('000002', 'SANTA BARBARA D''OESTE', 'SP', '3545803'), "
             "('000003', 'BELO HORIZONTE', 'MG', '3106200')");
        // Customer 000001 is a legal person (type 1) with a CNPJ, IE 123 and indicator 2; customer
        // 000002 is a natural person (type 2) with just a CPF and indicator 9. The doubled
        // apostrophe stores D'OESTE, which lets the search and save tests cover a quote inside a
        // name.
        exec(std::string("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040bair_, c040cep_, c040cida_, "
                         "c040esta_, c040pess_, c040cnpj_, c040insc_, c040cpf_, c040cicm_) VALUES "
                         "('0001', '000001', 'PADARIA D''OESTE', 'RUA A', 'CENTRO', '13450000', '000002', 'SP', 1, '") +
             kCnpjA + "', '123', '', '2'), "
                      "('0001', '000002', 'JOAO DA SILVA', 'RUA B', 'VILA', '01001000', '000001', 'SP', 2, '', '', "
                      "'52998224725', '9'), "
                      "('0002', '000001', 'CLIENTE DE OUTRA EMPRESA', 'RUA C', 'BAIRRO', '30000000', '000003', 'MG', 1, '" +
             kCnpjB + "', 'ISENTO', '', '1')");
        // Item 002 is left out so that the numbering has a gap: adding a mailbox to this customer
        // must give 004, and removing 001 must leave 003 with its number. The row of company 0002
        // has the same customer code and has to survive every rewrite or delete made in company
        // 0001.
        exec("INSERT INTO arq269 (c269fili_, c269codi_, c269item_, c269nome_, c269email_) VALUES "
             "('0001', '000001', '001', 'FISCAL', 'fiscal@doeste.com.br'), "
             "('0001', '000001', '003', 'COMPRAS', 'compras@doeste.com.br'), "
             "('0002', '000001', '001', 'OUTRA', 'nfe@outra.com.br')");
        // Carrier 000002 points at city 000404, which arq150 does not have. The carrier list
        // leaves it out for that reason, yet its row must still be counted in the table after the
        // delete test.
        exec(std::string("INSERT INTO arq072 (c072fili_, c072codi_, c072nome_, c072ende_, c072bair_, c072cida_, c072esta_, "
                         "c072fone_, c072cgc_, c072cpf_) VALUES "
                         "('0001', '000001', 'TRANSPORTES RAPIDO', 'RUA T', 'CENTRO', '000001', 'SP', '1133334444', '") +
             kCnpjA + "', ''), "
                      "('0001', '000002', 'CARRETO SEM CIDADE', 'RUA U', 'CENTRO', '000404', 'SP', '1133334444', '', "
                      "'52998224725'), "
                      "('0002', '000001', 'TRANSPORTADORA DE OUTRA EMPRESA', 'RUA V', 'CENTRO', '000003', 'MG', '31', '" +
             kCnpjB + "', '')");
        // Puts both counters at 000002, the highest code seeded for company 0001, and the tests
        // that add a record expect 000003 next. Written as an upsert, it works whether or not the
        // company already has a row here.
        exec("INSERT INTO sequencial_m (arq000, arq040, arq072) VALUES ('0001', '000002', '000002') "
             "ON DUPLICATE KEY UPDATE arq040 = '000002', arq072 = '000002'");
        notes->defaultAnswer = 2;   // no lookup on the network: "Não" unless a test answers
        // Tests count messages exactly (one "memo", for example), so nothing said while the
        // fixture was being built may remain in the list.
        notes->shown.clear();
    }
    // ASSERT_TRUE leaves just this helper when the statement fails. The calling test is marked as
    // failed but runs on, so a later mismatch in the same test may be no more than a consequence
    // of the SQL printed here.
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    Lines rows(const std::string& sql) {
        Lines out;
        auto d = ZtSqlData::New(sql);
        for (d->GoTop(); !d->Eof(); d->Skip()) out.push_back(velq::utf8::trim(d->Fld("v").toString()));
        return out;
    }
    // Fingerprint of a table's contents. Equal values before and after an operation show that no
    // row was left changed, without naming the columns. It covers the whole table, so rows of
    // other companies count too.
    std::string checksum(const std::string& table) {
        auto d = ZtSqlData::New("CHECKSUM TABLE " + table);
        return d->nRecords ? d->Fld("Checksum").toString() : std::string("<none>");
    }
    // Gravar while the mailbox table refuses the address (as a full disk or a lost connection
    // would refuse a write after the customer's row was written): the save fails and says so.
    void gravarWithTheMailboxRefused(QWidget* form, const std::string& email) {
        // The server checks the rows already stored when a CHECK is added, so the address passed
        // in must not be in the table yet, or the ALTER itself fails. The address goes into the
        // SQL text as it is and therefore must not contain an apostrophe.
        exec("ALTER TABLE arq269 ADD CONSTRAINT sem_recusado CHECK (c269email_ <> '" + email + "')");
        buttonNamed(form, "Gravar")->click();
        EXPECT_TRUE(notes->saw("Não foi possível gravar os dados!\r\nAs informações digitadas continuam no formulário; "
                               "verifique a mensagem do banco de dados e tente de novo.",
                               "message"));
        // Taking the constraint away removes the cause of the failure, so the caller can press
        // Gravar again on the same form and expect it to succeed.
        exec("ALTER TABLE arq269 DROP CONSTRAINT sem_recusado");
    }
    Lines mailboxes(const std::string& company, const std::string& code) {
        return rows("SELECT CONCAT(c269item_, '|', c269nome_, '|', c269email_) AS v FROM arq269 WHERE c269fili_ = '" +
                    company + "' AND c269codi_ = '" + code + "' ORDER BY c269item_");
    }
};

// ---- the checks ----

TEST_F(PeopleTest, CustomerChecksAreCollectedInOrder) {
    // An input that passes every check; each case changes a copy of it, so the messages expected
    // come from that change alone. The person type stays at its default, and the "everything
    // empty" case shows that this default is treated as a legal person, since it asks for a CNPJ
    // and not a CPF.
    CustomerInput good;
    good.name = "PADARIA NOVA";
    good.street = "RUA X";
    good.district = "CENTRO";
    good.cep = "01001-000";
    good.city = "000001";
    good.state = "SP";
    good.cnpj = kCnpjB;   // another company's customer has it: no reason to refuse
    good.ie = "ISENTO";
    good.indicator = "2";
    // Shared by two cases, "ISENTO" and " isento ", because the comparison must ignore both letter
    // case and surrounding spaces.
    const Lines isentoContributor = {
        "Cliente com Inscrição Estadual \"ISENTO\" não pode ter o indicador 1-Contribuinte do ICMS: escolha "
        "2-Contribuinte Isento I.E. ou 9-Não Contribuinte."};
    struct Case {
        const char* name;
        std::function<void(CustomerInput&)> change;
        // The duplicate check depends on this flag. With kCnpjA a new record is refused, while an
        // edit with the same number passes; otherwise a customer could not be saved again with its
        // own CNPJ.
        bool isNew;
        // The complete list in the order shown to the user. An empty list means the input is
        // accepted, so both a message too many and a change of order fail the case.
        Lines expected;
    };
    const Case cases[] = {
        {"complete", [](CustomerInput&) {}, true, {}},
        {"everything empty",
         [](CustomerInput& c) { c = CustomerInput{}; },
         true,
         {"Nome do cliente deve ser preenchido!", "O endereço do cliente deve ser preenchido!",
          "O bairro do cliente deve ser preenchido!", "O cep do cliente deve ser preenchido!",
          "A cidade  do cliente deve ser preenchida!", "O estado  do cliente deve ser preenchido!",
          " Estado (Unidade da Federação) inválido ! ",
          "Para cliente pessoa jurídica deve ser informado um CNPJ válido ! "}},
        {"postal code of a hyphen only", [](CustomerInput& c) { c.cep = " - "; }, true,
         {"O cep do cliente deve ser preenchido!"}},
        {"city not on file, state unknown",
         [](CustomerInput& c) {
             // Two faults in one input: both messages must come back, which shows that the checks
             // go on after the first problem. A filled but unknown city gets the "not located"
             // text, whereas an empty one in the case above gets just the "must be filled" text.
             c.city = "000404";
             c.state = "XX";
         },
         true,
         {"A cidade informada não foi localizada !", " Estado (Unidade da Federação) inválido ! "}},
        {"wrong check digits", [](CustomerInput& c) { c.cnpj = "11222333000180"; }, true, {"O CNPJ informado é inválido !"}},
        {"CNPJ of a customer of this company",
         [](CustomerInput& c) { c.cnpj = kCnpjA; },
         true,
         {"O CNPJ informado ja está cadastrado em outro cliente! "}},
        {"the same CNPJ on an edit", [](CustomerInput& c) { c.cnpj = kCnpjA; }, false, {}},
        {"legal person without IE",
         [](CustomerInput& c) { c.ie = "  "; },
         true,
         {"Pessoa jurídica deve ser informado a Inscrição Estadual ou em caso de não contribuinte do icms, informar: "
          "\"ISENTO\"."}},
        {"ISENTO for an ICMS contributor", [](CustomerInput& c) { c.indicator = "1"; }, true,
         isentoContributor},
        {"isento in lower case for an ICMS contributor",
         [](CustomerInput& c) {
             // With spaces around it and in lower case, the word must still count as ISENTO and
             // clash with indicator 1.
             c.ie = " isento ";
             c.indicator = "1";
         },
         true,
         isentoContributor},
        {"ISENTO for a non-contributor", [](CustomerInput& c) { c.indicator = "9"; }, true, {}},
        {"a contributor with its number",
         [](CustomerInput& c) {
             // A real registration number, dots included, is what makes indicator 1 acceptable;
             // the clash is with the word ISENTO and not with the indicator itself.
             c.ie = "110.042.490.114";
             c.indicator = "1";
         },
         true,
         {}},
        {"natural person: the IE is not read",
         [](CustomerInput& c) {
             // The IE is still "ISENTO" from the good input and the indicator is set to 1, a pair
             // that is refused for a legal person. The empty result therefore shows that type 2
             // skips the IE rules.
             c.personType = 2;
             c.cpf = "12345678900";
             c.indicator = "1";
         },
         true,
         {}},
        {"zero CNPJ: no IE check",
         [](CustomerInput& c) {
             // Fourteen zeros satisfy the check-digit arithmetic, since every weighted sum is 0
             // and gives digit 0, so they need a rule of their own and are treated as no CNPJ. The
             // IE is emptied as well, yet one message is expected: without a usable CNPJ the IE is
             // not asked for.
             c.cnpj = "00000000000000";
             c.ie = "";
         },
         true,
         {"Para cliente pessoa jurídica deve ser informado um CNPJ válido ! "}},
        {"natural person without CPF",
         [](CustomerInput& c) {
             // For type 2 the empty CNPJ and IE must add nothing to the list; the missing CPF is
             // the single problem reported.
             c.personType = 2;
             c.cnpj = "";
             c.ie = "";
         },
         true,
         {"Para cliente pessoa física deve ser informado um CPF válido! "}},
        {"natural person with a CPF of this company",
         [](CustomerInput& c) {
             // The stored value is 52998224725 without punctuation. Finding the duplicate from
             // "529.982.247-25" requires the typed text to be reduced to its digits before the
             // lookup.
             c.personType = 2;
             c.cpf = "529.982.247-25";
         },
         true,
         {"O CPF informado ja está cadastrado em outro cliente! "}},
        {"CPF check digits are not tested",
         [](CustomerInput& c) {
             // The sound number for 123456789 ends in 09, so 12345678900 has a wrong check digit
             // and is accepted all the same. Adding a CPF digit test would change this case and
             // the form test that saves this very number.
             c.personType = 2;
             c.cpf = "12345678900";
         },
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps one case's change from reaching the next.
        CustomerInput in = good;
        c.change(in);
        EXPECT_EQ(customerProblems(in, c.isNew), c.expected);
    }
}

// Same table method as for customers, with other rules. An empty city draws two messages here
// (missing, then invalid), where a customer gets one. CNPJ and CPF exclude each other: with
// neither, both are asked for; with both, a single message says that just one may be given.
TEST_F(PeopleTest, CarrierChecksAreCollectedInOrder) {
    // Filled by position: name, street, district, city, phone, state, CNPJ, CPF. These values are
    // all text, so a change in the order of the struct's members would still compile and put them
    // in the wrong fields.
    CarrierInput good{"TRANSPORTES NOVOS", "RUA Y", "CENTRO", "000001", "1133335555", "SP", kCnpjB, ""};
    struct Case {
        const char* name;
        std::function<void(CarrierInput&)> change;
        bool isNew;
        Lines expected;
    };
    const Case cases[] = {
        // another company's carrier has this CNPJ: one database serves many companies
        {"complete, CNPJ of another company's carrier", [](CarrierInput&) {}, true, {}},
        {"everything empty",
         [](CarrierInput& c) { c = CarrierInput{}; },
         true,
         {"Nome do transportador deve ser preenchido!", "O endereço do transportador deve ser preenchido!",
          "O bairro do transportador deve ser preenchido!", "O código da cidade do transportador deve ser preenchida!",
          "o Código da cidade informado é inválido !", "O telefone do transportador deve ser preenchido!",
          "O estado  do transportador deve ser preenchido!", "O CNPJ do transportador deve ser preenchido!",
          "O CPF  do transportador deve ser preenchido!"}},
        {"city not on file", [](CarrierInput& c) { c.city = "000404"; }, true, {"o Código da cidade informado é inválido !"}},
        {"a short CNPJ counts as none",
         [](CarrierInput& c) { c.cnpj = "1122233300018"; },
         true,
         {"O CNPJ do transportador deve ser preenchido!", "O CPF  do transportador deve ser preenchido!"}},
        {"both CNPJ and CPF", [](CarrierInput& c) { c.cpf = "12345678900"; }, true, {"Somente pode ser informado CNPJ ou CPF!"}},
        {"CNPJ of a carrier of this company",
         [](CarrierInput& c) { c.cnpj = kCnpjA; },
         true,
         {"C.N.P.J. informado já está cadastrado em um outro transportador! "}},
        {"the same CNPJ on an edit", [](CarrierInput& c) { c.cnpj = kCnpjA; }, false, {}},
        {"CPF of a carrier of this company",
         [](CarrierInput& c) {
             // The good input carries a CNPJ. Left in place, it would make this a record with both
             // documents and bring up the CNPJ-or-CPF message, so it has to go before the CPF
             // duplicate can be tested alone.
             c.cnpj = "";
             c.cpf = "52998224725";
         },
         true,
         {"CPF. informado já está cadastrado em um outro transportador! "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarrierInput in = good;
        c.change(in);
        EXPECT_EQ(carrierProblems(in, c.isNew), c.expected);
    }
}

// The rule is tested as a plain function, without a window: type and "changed by the user" go in,
// and the enabled fields plus an indicator item come out. The two flags matter together, because
// the fields follow the type on opening as well, while the indicator is replaced just when the
// user changes the type.
TEST(PersonTypeRuleTable, FieldsFollowTheTypeAndOnlyAChangeSetsTheIndicator) {
    struct Case {
        int type;
        bool userChanged;
        bool cnpj, ie, cpf;
        // Counted from 1 as a position in the indicator list, with 0 meaning that the stored
        // choice is left alone. Item 3 is therefore index 2 of customerIeIndicators(), the entry
        // checked at the end of the test.
        int indicator;
    };
    const Case cases[] = {
        {1, true, true, true, false, 1},    // "Jurídica": "1-Contribuinte do ICMS"
        {2, true, false, false, true, 3},   // "Física": "9-Não Contribuinte"
        {1, false, true, true, false, 0},   // on opening the stored indicator stays
        {2, false, false, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + (c.userChanged ? " changed" : " opened"));
        const PersonTypeRule r = customerPersonRule(c.type, c.userChanged);
        EXPECT_EQ(r.cnpj, c.cnpj);
        EXPECT_EQ(r.ie, c.ie);
        EXPECT_EQ(r.cpf, c.cpf);
        EXPECT_EQ(r.indicatorItem, c.indicator);
    }
    EXPECT_EQ(customerIeIndicators()[2], "9-Não Contribuinte");
}

// ---- the mailbox rules ----

std::vector<Mailbox> boxes(std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::vector<Mailbox> out;
    // The name is the same "N" in every row because the add and remove cases are compared by item
    // and address alone.
    for (const auto& [item, email] : rows) out.push_back({item, "N", email});
    return out;
}
// Short form of a grid for comparison: {"001", "a@x"} becomes "001*", and a row whose address is
// blank or just spaces becomes "001". Names do not appear in it.
Lines itemsOf(const std::vector<Mailbox>& rows) {
    Lines out;
    for (const auto& r : rows) out.push_back(velq::utf8::trim(r.item) + (velq::utf8::trim(r.email).empty() ? "" : "*"));
    return out;
}

TEST(MailboxRules, AddAndRemoveAsTheGridDoes) {
    struct Case {
        const char* name;
        std::vector<Mailbox> rows;
        char op;   // A add, R remove
        // Row under the cursor, counted from 1 as the grid does, not from 0 as the vector does.
        int current;
        // An empty text means the operation is allowed. When it is refused, "after" must equal the
        // starting rows, since a refused operation may not change anything.
        std::string refusal;
        Lines after;   // items, "*" where an address is filled
        int cursor;    // after a remove
    };
    // A new number is the last item plus one and not the row count plus one: 001 and 003 give 004.
    // Removing does not renumber, so taking 002 out of three rows leaves 001 and 003 with the
    // cursor at position 2, now on 003. The grid does not become empty: removing a lone 005 puts a
    // blank 001 in its place.
    const Case cases[] = {
        {"add below the last item, past gaps", boxes({{"001", "a@x"}, {"003", "b@x"}}), 'A', 1, "", {"001*", "003*", "004"}, 0},
        {"add from an empty row", boxes({{"001", "a@x"}, {"002", " "}}), 'A', 2,
         "É obrigatório preencher uma linha para adicionar uma nova!", {"001*", "002"}, 0},
        {"remove keeps the numbers", boxes({{"001", "a@x"}, {"002", "b@x"}, {"003", "c@x"}}), 'R', 2, "", {"001*", "003*"}, 2},
        {"remove the last row: cursor on the new last", boxes({{"001", "a@x"}, {"002", "b@x"}}), 'R', 2, "", {"001*"}, 1},
        {"remove the only row: an empty 001", boxes({{"005", "a@x"}}), 'R', 1, "", {"001"}, 1},
        {"remove with an empty first row", boxes({{"001", ""}, {"002", "b@x"}}), 'R', 2,
         "Não é possível excluir a primeira linha quando está vazia!", {"001", "002*"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Mailbox> rows = c.rows;
        if (c.op == 'A') {
            EXPECT_EQ(mailboxAdd(rows, c.current), c.refusal);
        } else {
            // The refusal is asked for separately and takes no cursor, because it depends on the
            // first row being empty and not on the row to be removed. In the last case the cursor
            // is on a filled row 2 and the removal is refused all the same.
            const std::string refusal = mailboxRemoveRefusal(rows);
            EXPECT_EQ(refusal, c.refusal);
            // mailboxRemove is called just after the refusal came back empty; the table sets no
            // expectation for calling it on rows that were refused.
            if (refusal.empty()) EXPECT_EQ(mailboxRemove(rows, c.current), c.cursor);
        }
        EXPECT_EQ(itemsOf(rows), c.after);
    }
}

TEST(MailboxRules, EveryRowWithAnAddressIsStored) {
    const std::vector<Mailbox> grid = {{"001", "FISCAL ", " fiscal@x.com "},
                                       {"002", "SO O NOME", "   "},
                                       {"004", "  ", "semnome@x.com"}};
    // The address decides what is stored: the row with a name alone is dropped and the row with an
    // address alone is kept. Texts are trimmed, and the item 004 stays 004 although it is now the
    // second row stored.
    EXPECT_EQ(mailboxesToStore(grid),
              (std::vector<Mailbox>{{"001", "FISCAL", "fiscal@x.com"}, {"004", "", "semnome@x.com"}}));
}

// ---- the windows ----

velq::ui::ZT_TGet* field(QWidget* top, const std::string& message) {
    // Fields are found by the hint text in their velqMsg property, which must match exactly,
    // accents and final full stop included. A reworded hint in a form therefore breaks the tests
    // that use it.
    for (auto* g : top->findChildren<velq::ui::ZT_TGet*>())
        if (g->property("velqMsg").toString().toStdString() == message) return g;
    // Records a failure without stopping the test, and the caller receives nullptr. textIn() and
    // type() handle that themselves; code that uses the result directly needs a check of its own.
    ADD_FAILURE() << "no field " << message;
    return nullptr;
}

// Returns the text as displayed, mask included: a stored postal code 13450000 reads as
// "13450-000". Compare digits through REGISTERDIGITS where the mask does not matter. "<no field>"
// keeps a missing field from passing as an empty one.
std::string textIn(QWidget* top, const std::string& message) {
    auto* f = field(top, message);
    return f ? velq::utf8::trim(f->text().toStdString()) : std::string("<no field>");
}

// Fills a field through the keyboard, so that masks, length limits and the actions on leaving the
// field run as they do for a user; setting the text directly would skip them. It ends with Enter,
// which moves on and, for instance, makes the city code fetch the state.
void type(QWidget* top, const std::string& message, const std::string& text) {
    QWidget* f = field(top, message);
    if (!f) return;
    // Qt gives keyboard focus to a widget just in the active window, so the window is activated
    // before setFocus().
    QApplication::setActiveWindow(f->window());
    f->setFocus();
    QApplication::processEvents();
    QTest::keyClick(f, Qt::Key_Home);
    // Empties the field from its start; the count must be at least the length of the longest text
    // to be replaced, and surplus presses on an empty field do nothing.
    for (int i = 0; i < 70; ++i) QTest::keyClick(f, Qt::Key_Delete);
    QTest::keyClicks(f, QString::fromStdString(text));
    QTest::keyClick(f, Qt::Key_Return);
    QApplication::processEvents();
}

// The window's grid (a list's drop-down is an item view too).
QAbstractItemView* gridOf(QWidget* top) {
    for (auto* v : top->findChildren<QAbstractItemView*>())
        if (dynamic_cast<ZT_TWBrowse*>(v)) return v;
    return nullptr;
}

// Reads a column, counted from 0, from the model. A list without matches holds one blank row, so
// its expected value is {""} and not an empty list. editCell() counts from 1: the mailbox address
// is column 3 there and column 2 here.
Lines column(QWidget* top, int c) {
    Lines out;
    auto* m = gridOf(top)->model();
    for (int r = 0; r < m->rowCount(); ++r) out.push_back(velq::utf8::trim(m->index(r, c).data().toString().toStdString()));
    return out;
}

void search(QWidget* top, const char* text) {
    velq::test::settleFocus();   // a focus the window moves a moment later (after a save, to the grid) lands first
    type(top, "Digite a expressão e tecle ENTER ou clique no botão ao lado para consultar.", text);
}

// Goes down "row" times from wherever the cursor is, so the number equals the row just while the
// cursor is on the first one. Calling it with 0 moves nothing and simply puts the keyboard on the
// grid.
void selectRow(QWidget* top, int row) {
    auto* g = gridOf(top);
    QApplication::setActiveWindow(g->window());
    g->setFocus();
    for (int i = 0; i < row; ++i) QTest::keyClick(g, Qt::Key_Down);
    QApplication::processEvents();
}

// Pages count from 0; in the customer form 0 is the basic data, 1 the fiscal data and 2 the
// mailboxes. A window without tabs is left as it is.
void folder(QWidget* top, int page) {
    if (auto* t = top->findChild<QTabWidget*>()) t->setCurrentIndex(page);
    QApplication::processEvents();
}

// A list is recognised by one of its entries, compared as exact text, so the entry passed in
// should occur in one list of the window; with several, the first found is returned.
QComboBox* comboWith(QWidget* top, const char* item) {
    for (auto* c : top->findChildren<QComboBox*>())
        if (c->findText(item) >= 0) return c;
    ADD_FAILURE() << "no list with " << item;
    return nullptr;
}

// Chooses the item as a user does (the list's change action runs).
void choose(QWidget* top, const char* item) {
    QComboBox* c = comboWith(top, item);
    if (!c) return;
    const int at = c->findText(item);
    c->setCurrentIndex(at);
    // setCurrentIndex() does not send activated(), which Qt keeps for a choice made by the user.
    // Without sending it by hand the list would show the new entry but the form's reaction, such
    // as switching the person type, would not run.
    emit c->activated(at);
    QApplication::processEvents();
}

using velq::test::editCell;

// Opens a register, runs act inside its window and returns what the register returned. The window
// is modal, so reg() does not come back until it is closed; that is why the work is handed over
// beforehand as a callback. Forms opened from the list follow the same pattern one level deeper.
template <class Register>
std::string runList(Register reg, std::function<void(QWidget*)> act, bool selectMode = false) {
    onNextModal([act](QWidget* top) {
        act(top);
        // Without this click reg() would not return. A failed ASSERT_ inside act leaves act alone,
        // so the list is still closed and the test can end. The two spaces after "Fechar" belong
        // to the list's button; the form's button has none.
        if (auto* b = buttonNamed(top, "Fechar  ")) b->click();
    });
    return reg(selectMode);
}

const char* const kName = "Razão social do cliente.";

// Follows one new customer from the list to the tables: a first Gravar with little more than a
// name is refused, a second is refused for ISENTO with indicator 1, and the third is stored. The
// table checks come last, after both windows have closed.
TEST_F(PeopleTest, NewCustomerIsSavedWithItsMailboxes) {
    runList(RECARQ03, [&](QWidget* top) {
        search(top, "");
        // this company's customers, the city from the join; ordered by name
        EXPECT_EQ(column(top, 1), (Lines{"JOAO DA SILVA", "PADARIA D'OESTE"}));
        EXPECT_EQ(column(top, 8), (Lines{"000001-SAO PAULO", "000002-SANTA BARBARA D'OESTE"}));
        keepPicture(top, "customers_list");
        // The apostrophe and the lower case are the point here: the text must reach the query
        // correctly quoted and match "PADARIA D'OESTE" regardless of case.
        search(top, "d'oes");
        EXPECT_EQ(column(top, 0), (Lines{"000001"}));
        // Has to be armed before Incluir is clicked, further down, because that click does not
        // return until the form is closed.
        onNextModal([&](QWidget* form) {
            folder(form, 0);
            EXPECT_EQ(textIn(form, "Informe o código para alterar, F3=Procurar 0=Incluir."), "000000");
            EXPECT_EQ(textIn(form, "Data de cadastro do cliente."), velq::Date::today().toDMY());
            // Typed with accents and mixed case, stored as "PADARIA SAO JOAO D'AVILA". The carrier
            // test stores "ZÉ DO FRETE" with its accent, so the two registers differ here.
            type(form, kName, "Padaria SÃO JOÃO d'ÁVILA");
            buttonNamed(form, "Gravar")->click();
            ASSERT_EQ(notes->count("memo"), 1u);
            EXPECT_EQ(notes->shown.back().title, "Validação do cadastro");
            EXPECT_NE(notes->shown.back().text.find("O endereço do cliente deve ser preenchido!\r\n"), std::string::npos);
            type(form, "Nome fantasia do cliente.", "SÃO JOÃO");
            type(form, "Cep do cliente.", "13450-000");
            type(form, "Endereço do cliente.", "Rua das Flores");
            type(form, "Bairro do cliente.", "Jardim");
            // One digit is enough: leaving the field pads it to 000002, looks the city up and
            // fills in the state.
            type(form, "Código da cidade do cliente. F3=Procurar", "2");
            EXPECT_EQ(textIn(form, "Estado do cliente."), "SP");   // from the city
            type(form, "C.N.P.J. do cliente.", kCnpjB);
            type(form, "Inscrição estadual do cliente.", "isento");
            type(form, "Informe o email principal para envio de arquivos digitais da NFe.", "nfe@saojoao.com.br");
            keepPicture(form, "customers_form_basic");
            folder(form, 1);
            type(form, "Código do cliente na SUFRAMA (Zona Franca de Manaus).", "123456789012");
            keepPicture(form, "customers_form_fiscal");
            folder(form, 2);
            // Row 1, column 2 of the grid, both counted from 1: column 2 is the name and column 3
            // the address.
            editCell(form, 1, 2, "Contador");
            editCell(form, 1, 3, "contador@escritorio.com.br");
            buttonNamed(form, "Adicionar")->click();
            editCell(form, 2, 3, "sem.nome@saojoao.com.br");   // an address without a name is kept
            buttonNamed(form, "Adicionar")->click();
            editCell(form, 3, 2, "So o nome");                 // a name without an address is not
            keepPicture(form, "customers_form_mailboxes");
            // a legal person starts as an ICMS contributor, which ISENTO is not: the form says so and stays
            buttonNamed(form, "Gravar")->click();
            ASSERT_TRUE(form->isVisible());
            EXPECT_NE(notes->shown.back().text.find("não pode ter o indicador 1-Contribuinte do ICMS"),
                      std::string::npos)
                << notes->shown.back().text;
            folder(form, 0);
            choose(form, "2-Contribuinte Isento I.E.");
            buttonNamed(form, "Gravar")->click();
            EXPECT_FALSE(form->isVisible()) << notes->shown.back().text;
        });
        buttonNamed(top, "Incluir")->click();
        // The click above returned after the form had closed, so what was said during the save is
        // already recorded by now.
        EXPECT_TRUE(notes->saw("Dados gravados! ", "message"));
        EXPECT_TRUE(notes->saw("Aguarde, gravando os dados...", "wait"));
    });
    const std::string w = " FROM arq040 WHERE c040fili_ = '0001' AND c040codi_ = '000003'";
    EXPECT_EQ(one("SELECT c040nome_ AS v" + w), "PADARIA SAO JOAO D'AVILA");
    EXPECT_EQ(one("SELECT c040fant_ AS v" + w), "SAO JOAO");
    EXPECT_EQ(one("SELECT c040cnpj_ AS v" + w), kCnpjB);
    EXPECT_EQ(one("SELECT c040insc_ AS v" + w), "ISENTO");
    EXPECT_EQ(one("SELECT c040cep_ AS v" + w), "13450000");
    EXPECT_EQ(one("SELECT c040cida_ AS v" + w), "000002");
    EXPECT_EQ(one("SELECT c040pess_ AS v" + w), "1");
    EXPECT_EQ(one("SELECT c040cicm_ AS v" + w), "2");
    EXPECT_EQ(one("SELECT c040ricm_ AS v" + w), "N");
    EXPECT_EQ(one("SELECT c040sufra_ AS v" + w), "123456789");   // the NF-e's ISUF has up to 9 digits
    EXPECT_EQ(one("SELECT c040emailxml_ AS v" + w), "nfe@saojoao.com.br");
    // Three rows were typed and two are stored: the third had a name without an address. The
    // second kept its number 002 and has an empty name.
    EXPECT_EQ(mailboxes("0001", "000003"),
              (Lines{"001|CONTADOR|contador@escritorio.com.br", "002||sem.nome@saojoao.com.br"}));
}

// Changes two things in one save, the person type and the mailbox list, and then checks what must
// not change: the columns of the former type, the name and the mailboxes of the other company.
TEST_F(PeopleTest, EditSwitchesPersonTypeKeepsTheOtherColumnsAndRewritesTheMailboxes) {
    runList(RECARQ03, [&](QWidget* top) {
        search(top, "oeste");
        selectRow(top, 0);
        onNextModal([&](QWidget* form) {
            EXPECT_EQ(comboWith(form, "2-Contribuinte Isento I.E.")->currentText().toStdString(),
                      "2-Contribuinte Isento I.E.");   // the stored indicator is shown as it is
            EXPECT_FALSE(field(form, "C.P.F. do cliente.")->isEnabled());
            folder(form, 2);
            EXPECT_EQ(column(form, 0), (Lines{"001", "003"}));
            // remove the first mailbox: the others keep their numbers
            selectRow(form, 0);
            // Answers are button numbers counted from 1, so 1 is "Sim" and 2 is "Não".
            notes->answers = {1};
            buttonNamed(form, "Remover")->click();
            EXPECT_TRUE(notes->saw("Deseja mesmo excluir este item ?  ", "ask"));
            EXPECT_EQ(column(form, 0), (Lines{"003"}));
            buttonNamed(form, "Adicionar")->click();
            // The numbers go on from the last item left, 003, so the new row is 004 even though it
            // is the second row of the grid.
            EXPECT_EQ(column(form, 0), (Lines{"003", "004"}));
            editCell(form, 2, 3, "novo@doeste.com.br");
            folder(form, 0);
            // This is a change made by the user, so the rule table applies in full: the CPF opens,
            // CNPJ and IE close, and the indicator jumps from the stored 2 to "9-Não
            // Contribuinte".
            choose(form, "Física");
            EXPECT_TRUE(field(form, "C.P.F. do cliente.")->isEnabled());
            EXPECT_FALSE(field(form, "C.N.P.J. do cliente.")->isEnabled());
            EXPECT_EQ(comboWith(form, "9-Não Contribuinte")->currentText().toStdString(), "9-Não Contribuinte");
            type(form, "C.P.F. do cliente.", "12345678900");
            buttonNamed(form, "Gravar")->click();
            EXPECT_FALSE(form->isVisible()) << notes->shown.back().text;
        });
        buttonNamed(top, "Alterar")->click();
    });
    const std::string w = " FROM arq040 WHERE c040fili_ = '0001' AND c040codi_ = '000001'";
    EXPECT_EQ(one("SELECT c040pess_ AS v" + w), "2");
    EXPECT_EQ(one("SELECT c040cpf_ AS v" + w), "12345678900");
    EXPECT_EQ(one("SELECT c040cnpj_ AS v" + w), kCnpjA);   // the legal person's columns keep what they held
    EXPECT_EQ(one("SELECT c040insc_ AS v" + w), "123");
    EXPECT_EQ(one("SELECT c040cicm_ AS v" + w), "9");
    EXPECT_EQ(one("SELECT c040nome_ AS v" + w), "PADARIA D'OESTE");
    EXPECT_EQ(mailboxes("0001", "000001"), (Lines{"003|COMPRAS|compras@doeste.com.br", "004||novo@doeste.com.br"}));
    EXPECT_EQ(mailboxes("0002", "000001"), (Lines{"001|OUTRA|nfe@outra.com.br"}));   // another company's untouched
}

// Guards the difference between opening and changing: if opening the form applied the person-type
// rule as a change does, the stored indicator 2 would become 1 and be written with an unrelated
// edit of the address.
TEST_F(PeopleTest, StoredIndicatorSurvivesASaveThatDoesNotChangeThePersonType) {
    runList(RECARQ03, [&](QWidget* top) {
        search(top, "oeste");
        selectRow(top, 0);
        onNextModal([&](QWidget* form) {
            type(form, "Complemento do endereço.", "Sala 2");
            buttonNamed(form, "Gravar")->click();
        });
        buttonNamed(top, "Alterar")->click();
    });
    EXPECT_EQ(one("SELECT c040cicm_ AS v FROM arq040 WHERE c040fili_ = '0001' AND c040codi_ = '000001'"), "2");
    EXPECT_EQ(mailboxes("0001", "000001").size(), 2u);
}

TEST_F(PeopleTest, FailedSaveWritesNothingAndKeepsTheForm) {
    // Taken before the form opens, so the comparison after the failed save covers the whole edit,
    // including the customer's row that is written before the mailboxes.
    const std::string customers = checksum("arq040"), mail = checksum("arq269");
    runList(RECARQ03, [&](QWidget* top) {
        search(top, "oeste");
        selectRow(top, 0);
        onNextModal([&](QWidget* form) {
            type(form, "Complemento do endereço.", "Sala 9");
            folder(form, 2);
            buttonNamed(form, "Adicionar")->click();
            // The grid holds 001, 003 and the new 004, so the row just added is row 3 although its
            // item is 004.
            editCell(form, 3, 3, "recusado@doeste.com.br");
            // the customer's row is written first; the mailbox insert fails and takes it back
            exec("ALTER TABLE arq269 ADD CONSTRAINT sem_recusado CHECK (c269email_ <> 'recusado@doeste.com.br')");
            buttonNamed(form, "Gravar")->click();
            EXPECT_TRUE(notes->saw("Não foi possível gravar os dados!\r\nAs informações digitadas continuam no formulário; "
                                   "verifique a mensagem do banco de dados e tente de novo.",
                                   "message"));
            EXPECT_TRUE(form->isVisible());
            EXPECT_EQ(checksum("arq040"), customers);
            EXPECT_EQ(checksum("arq269"), mail);
            folder(form, 0);
            // What was typed must outlive the failed save. It reads "SALA 9" because the field
            // turned the text into capitals.
            EXPECT_EQ(textIn(form, "Complemento do endereço."), "SALA 9");
            // With the cause removed, the same open form must be able to save, which shows that
            // the failed attempt left neither the form nor the connection in a state that blocks
            // the next one.
            exec("ALTER TABLE arq269 DROP CONSTRAINT sem_recusado");
            buttonNamed(form, "Gravar")->click();
            EXPECT_FALSE(form->isVisible());
        });
        buttonNamed(top, "Alterar")->click();
    });
    EXPECT_EQ(mailboxes("0001", "000001").size(), 3u);
    EXPECT_EQ(one("SELECT c040comp_ AS v FROM arq040 WHERE c040fili_ = '0001' AND c040codi_ = '000001'"), "SALA 9");
}

// A new customer whose mailboxes fail to save: nothing is stored, the form keeps what was typed and
// its code stays blank; Gravar again, the cause gone, saves the customer once with the first free
// code (the failed save had left the form's record as "on file", and every later Gravar said the
// record was deleted by another user).
TEST_F(PeopleTest, ANewCustomerWhoseMailboxesFailedIsSavedByTheNextGravar) {
    runList(RECARQ03, [&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            folder(form, 0);
            type(form, kName, "Mercearia Nova");
            type(form, "Cep do cliente.", "13450-000");
            type(form, "Endereço do cliente.", "Rua Nova");
            type(form, "Bairro do cliente.", "Centro");
            type(form, "Código da cidade do cliente. F3=Procurar", "2");
            type(form, "C.N.P.J. do cliente.", kCnpjB);
            type(form, "Inscrição estadual do cliente.", "isento");
            choose(form, "2-Contribuinte Isento I.E.");
            folder(form, 2);
            editCell(form, 1, 3, "recusado@nova.com.br");
            gravarWithTheMailboxRefused(form, "recusado@nova.com.br");
            ASSERT_TRUE(form->isVisible());
            EXPECT_EQ(textIn(form, "Informe o código para alterar, F3=Procurar 0=Incluir."), "000000");
            // Still the two seeded customers: the row inserted before the mailbox failed has been
            // taken back.
            EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq040 WHERE c040fili_ = '0001'"), "2");
            // Cleared so that the checks that follow see just what the second Gravar says.
            notes->shown.clear();
            buttonNamed(form, "Gravar")->click();
            EXPECT_FALSE(notes->saw("O registro foi excluído por outro usuário.", "message"));
            EXPECT_FALSE(form->isVisible()) << (notes->shown.empty() ? "" : notes->shown.back().text);
            // Gives a failing test a way out. If the form stayed open, the click on Incluir would
            // not return and the run would hang instead of reporting the failure.
            if (form->isVisible()) buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(top, "Incluir")->click();
    });
    // Lists every code saved under this name. A customer stored twice would give two codes
    // separated by a comma, so this one comparison checks both the code and that there is a single
    // row.
    EXPECT_EQ(one("SELECT GROUP_CONCAT(c040codi_) AS v FROM arq040 WHERE c040fili_ = '0001' AND c040nome_ = 'MERCEARIA NOVA'"),
              "000003");
    EXPECT_EQ(mailboxes("0001", "000003"), (Lines{"001||recusado@nova.com.br"}));
}

// While the form is open another workstation saves the customer (here its e-mail; then only its
// mailboxes): this form's Gravar writes nothing, keeps what was typed and says so; "Recarregar"
// shows the customer as stored now, and the save after it keeps both changes.
TEST_F(PeopleTest, ACustomerChangedAtAnotherWorkstationIsNeverWrittenOver) {
    const std::string refused = "Este registro foi alterado em outra estação depois de aberto aqui; nada foi gravado.\r\n"
                                "Recarregar mostra o registro como está gravado agora e descarta o que foi digitado aqui; "
                                "Manter deixa o formulário como está.";
    const std::string w = " FROM arq040 WHERE c040fili_ = '0001' AND c040codi_ = '000001'";
    struct Case {
        const char* name;
        const char* meanwhile;
    };
    // The cases run one after the other on the same tables and nothing is put back between them.
    // The e-mail from the first must therefore still be there after the second, as the last checks
    // of the test require.
    const Case cases[] = {
        {"its e-mail", "UPDATE arq040 SET c040email_ = 'novo@doeste.com.br' WHERE c040fili_ = '0001' AND c040codi_ = '000001'"},
        {"its mailboxes", "UPDATE arq269 SET c269email_ = 'fiscal2@doeste.com.br' WHERE c269fili_ = '0001' AND c269codi_ = "
                          "'000001' AND c269item_ = '001'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runList(RECARQ03, [&](QWidget* top) {
            search(top, "oeste");
            selectRow(top, 0);
            onNextModal([&](QWidget* form) {
                // A plain UPDATE made after the form has loaded the record stands in for the other
                // workstation. Made any earlier, it would simply be part of what the form loaded.
                exec(c.meanwhile);   // the other workstation
                const std::string stored = one("SELECT CONCAT(c040email_, '|', c040fone_) AS v" + w);
                const Lines storedMail = mailboxes("0001", "000001");
                type(form, "Telefone do cliente.", "1155556666");
                notes->answers = {2};   // Manter
                buttonNamed(form, "Gravar")->click();
                EXPECT_TRUE(notes->saw(refused, "ask"));
                ASSERT_TRUE(form->isVisible());
                // The form shows the phone with its mask, so the digits are compared.
                EXPECT_EQ(REGISTERDIGITS(textIn(form, "Telefone do cliente.")), "1155556666");
                EXPECT_EQ(one("SELECT CONCAT(c040email_, '|', c040fone_) AS v" + w), stored);
                EXPECT_EQ(mailboxes("0001", "000001"), storedMail);
                notes->answers = {1};   // Recarregar
                buttonNamed(form, "Gravar")->click();
                ASSERT_TRUE(form->isVisible());
                EXPECT_EQ(textIn(form, "E-mail de contato do cliente."), velq::utf8::left(stored, stored.find('|')));
                folder(form, 2);
                EXPECT_EQ(column(form, 2), (Lines{storedMail[0].substr(storedMail[0].rfind('|') + 1),
                                                  storedMail[1].substr(storedMail[1].rfind('|') + 1)}));
                folder(form, 0);
                // The reload threw away the phone typed before, so it is typed again on top of the
                // fresh record; this save is the one that must go through.
                type(form, "Telefone do cliente.", "1155556666");
                notes->shown.clear();
                buttonNamed(form, "Gravar")->click();
                EXPECT_FALSE(form->isVisible()) << (notes->shown.empty() ? "" : notes->shown.back().text);
                if (form->isVisible()) buttonNamed(form, "Fechar")->click();
            });
            buttonNamed(top, "Alterar")->click();
        });
        EXPECT_EQ(one("SELECT c040fone_ AS v" + w), "1155556666");
    }
    EXPECT_EQ(one("SELECT c040email_ AS v" + w), "novo@doeste.com.br");
    EXPECT_EQ(mailboxes("0001", "000001"), (Lines{"001|FISCAL|fiscal2@doeste.com.br", "003|COMPRAS|compras@doeste.com.br"}));
}

// ---- two workstations on one server ----

class PeopleOnServerTest : public PeopleTest {
protected:
    // GTEST_SKIP returns from SetUp, so nothing is seeded without a server, and the test body is
    // not run. GoogleTest still calls TearDown after a skip, so the clean-up has to cope with a
    // fixture that was not set up.
    void SetUp() override {
        if (!velq::test::usingServer()) GTEST_SKIP() << "two workstations need a real server (VELQ_TEST_DB_HOST)";
        PeopleTest::SetUp();
    }
    void TearDown() override {
        // The helper processes work on the test's database, so they are stopped before the base
        // class does its own clean-up.
        others.stop();
        PeopleTest::TearDown();
    }
    // Another workstation (tests/app/register_helper.cpp) on this test's database.
    QProcess* workstation(const QStringList& args) { return others.start(database, args); }
    // Reads one line from a helper that goes on running afterwards, such as "held" from the one
    // that keeps a row locked; lastLines() serves for a helper's final answer.
    static std::string nextLine(QProcess* p) { return velq::test::Workstations::nextLine(p); }
    static std::string lastLines(QProcess* p) { return velq::test::Workstations::lastLines(p); }
    velq::test::Workstations others{VELQ_REGISTER_HELPER};
};

// Workstation 2 (a process of its own) saves the customer's e-mail while this form is open; this
// form's save of the phone is refused and writes nothing, the typing stays; loaded again, the phone
// is saved over the new e-mail: neither change is lost.
TEST_F(PeopleOnServerTest, TwoWorkstationsEditingOneCustomer) {
    const std::string w = " FROM arq040 WHERE c040fili_ = '0001' AND c040codi_ = '000001'";
    runList(RECARQ03, [&](QWidget* top) {
        search(top, "oeste");
        selectRow(top, 0);
        onNextModal([&](QWidget* form) {
            // Waiting for "saved" fixes the order of events: the form has loaded the record, the
            // other process has stored its e-mail, and just then is the phone typed here.
            EXPECT_EQ(lastLines(workstation({"edit", "arq040", "c040codi_", "000001", "c040email_=novo@doeste.com.br"})),
                      "saved");
            type(form, "Telefone do cliente.", "1155556666");
            notes->answers = {2};   // Manter
            buttonNamed(form, "Gravar")->click();
            ASSERT_TRUE(form->isVisible());
            EXPECT_TRUE(notes->saw("Este registro foi alterado em outra estação depois de aberto aqui; nada foi gravado.\r\n"
                                   "Recarregar mostra o registro como está gravado agora e descarta o que foi digitado "
                                   "aqui; Manter deixa o formulário como está.",
                                   "ask"));
            EXPECT_EQ(REGISTERDIGITS(textIn(form, "Telefone do cliente.")), "1155556666");
            // The phone after the bar is still empty: the refused save wrote nothing, while the
            // other workstation's e-mail is stored.
            EXPECT_EQ(one("SELECT CONCAT(c040email_, '|', c040fone_) AS v" + w), "novo@doeste.com.br|");
            notes->answers = {1};   // Recarregar
            buttonNamed(form, "Gravar")->click();
            EXPECT_EQ(textIn(form, "E-mail de contato do cliente."), "novo@doeste.com.br");
            type(form, "Telefone do cliente.", "1155556666");
            buttonNamed(form, "Gravar")->click();
            EXPECT_FALSE(form->isVisible());
            if (form->isVisible()) buttonNamed(form, "Fechar")->click();
        });
        buttonNamed(top, "Alterar")->click();
    });
    EXPECT_EQ(one("SELECT CONCAT(c040email_, '|', c040fone_) AS v" + w), "novo@doeste.com.br|1155556666");
}

// Workstation 2 changes or deletes the customer while this form is open; this form's save is
// refused as it should be, and from then on the list still searches (no "cannot access the table"),
// its Alterar and Excluir stay usable, and the SQL error log holds no entry without an error.
TEST_F(PeopleOnServerTest, TheListSearchesAfterASaveRefusedForAnotherWorkstationsChange) {
    struct Case {
        const char* name;
        QStringList other;      // what workstation 2 does while the form is open
        const char* answer;     // what it prints
        std::string refusal;    // what this form's Gravar says
        const char* kind;
    };
    const Case cases[] = {
        {"changed elsewhere", {"edit", "arq040", "c040codi_", "000001", "c040email_=novo@doeste.com.br"}, "saved",
         "Este registro foi alterado em outra estação depois de aberto aqui; nada foi gravado.\r\n"
         "Recarregar mostra o registro como está gravado agora e descarta o que foi digitado aqui; Manter deixa o "
         "formulário como está.",
         "ask"},
        {"deleted elsewhere", {"delete", "arq040", "c040codi_", "000001"}, "deleted",
         "O registro foi excluído por outro usuário.", "message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case without a log, so an entry found at the end of the case was written
        // during it.
        std::filesystem::remove(sqlLogFile());
        runList(RECARQ03, [&](QWidget* top) {
            search(top, "oeste");
            selectRow(top, 0);
            onNextModal([&](QWidget* form) {
                EXPECT_EQ(lastLines(workstation(c.other)), c.answer);
                type(form, "Telefone do cliente.", "1155556666");
                notes->answers = {2};   // Manter
                notes->shown.clear();
                buttonNamed(form, "Gravar")->click();
                EXPECT_TRUE(notes->saw(c.refusal, c.kind));
                // Scripted after the refusal has been checked. The form still holds an unsaved
                // phone, so closing it asks for confirmation, and this answers "Sim".
                notes->answers = {1};   // leaving the changed form: Sim
                if (form->isVisible()) buttonNamed(form, "Fechar")->click();
            });
            buttonNamed(top, "Alterar")->click();
            notes->shown.clear();
            // Searches for the other customer because in the second case PADARIA D'OESTE is no
            // longer there; the same expectation then fits both cases.
            search(top, "silva");
            EXPECT_FALSE(notes->saw(" Não foi possível acessar a tabela de clientes!", "message"));
            EXPECT_EQ(column(top, 1), Lines{"JOAO DA SILVA"});
            EXPECT_TRUE(buttonNamed(top, "Alterar")->isEnabled());
            EXPECT_TRUE(buttonNamed(top, "Excluir")->isEnabled());
        });
        // Read after the list has closed, so the search made after the refusal is covered too. If
        // no log was written the stream does not open, the loop runs zero times and the case
        // passes.
        std::ifstream log(sqlLogFile(), std::ios::binary);
        std::string line;
        while (std::getline(log, line)) EXPECT_EQ(line.find(": 0-\t"), std::string::npos) << line;
        // the customer as it was for the next case
        exec("DELETE FROM arq040 WHERE c040fili_ = '0001' AND c040codi_ = '000001'");
        // Stored again with the seeded values because the first case changes the row and the
        // second deletes it. The DELETE before it keeps the insert from meeting the row that the
        // first case leaves behind.
        exec(std::string("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040ende_, c040bair_, c040cep_, c040cida_, "
                         "c040esta_, c040pess_, c040cnpj_, c040insc_, c040cpf_, c040cicm_) VALUES "
                         "('0001', '000001', 'PADARIA D''OESTE', 'RUA A', 'CENTRO', '13450000', '000002', 'SP', 1, '") +
             kCnpjA + "', '123', '', '2')");
    }
}

// Two workstations open the same customer and save at the same moment, one its e-mail, the other
// its phone: one save is stored, the other refused as changed elsewhere; the row holds exactly the
// stored one's change, never both merged nor one silently undone.
TEST_F(PeopleOnServerTest, TwoWorkstationsSavingOneCustomerAtOnce) {
    const std::string w = " FROM arq040 WHERE c040fili_ = '0001' AND c040codi_ = '000001'";
    // a third session holds the row until both saves wait for it, so they start together
    QProcess* holder = workstation({"hold", "2", "arq040", "c040fili_ = '0001' AND c040codi_ = '000001'"});
    // The lock must be in place before the two saving processes start; otherwise one of them could
    // finish before the other begins, and the test would no longer cover a simultaneous save.
    ASSERT_EQ(nextLine(holder), "held");
    QProcess* a = workstation({"edit", "arq040", "c040codi_", "000001", "c040email_=novo@doeste.com.br"});
    QProcess* b = workstation({"edit", "arq040", "c040codi_", "000001", "c040fone_=1155556666"});
    EXPECT_EQ(lastLines(holder), "released");
    const std::string outA = lastLines(a), outB = lastLines(b);
    const bool aWon = outA == "saved";
    // Compared as sets because either process may win. Two winners would shrink the set to
    // {"saved"} and two losers to {"changed elsewhere"}, so both of those outcomes fail.
    EXPECT_EQ((std::set<std::string>{outA, outB}), (std::set<std::string>{"saved", "changed elsewhere"}));
    // The side of the bar that is filled must belong to the process that reported "saved", and the
    // other side must be empty. A merged row would have both filled.
    EXPECT_EQ(one("SELECT CONCAT(c040email_, '|', c040fone_) AS v" + w),
              aWon ? "novo@doeste.com.br|" : "|1155556666");
}

// The validation window of the customer form opens centred on the form, also when no window is
// the active one as Gravar shows it (the wait panel just gone, the window manager not yet back on
// the form): never at the screen's corner.
TEST_F(PeopleTest, ValidationWindowOpensCentredOnTheForm) {
    // The scripted notifier opens no window, so there would be no position to measure; this test
    // needs the real one and puts the scripted one back before it ends.
    velq::ui::installQtNotifier();
    QRect formAt, memoAt;
    runList(RECARQ03, [&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            form->move(40, 30);   // away from the screen's centre
            QApplication::processEvents();
            formAt = form->frameGeometry();
            auto* watch = new QTimer(form);
            // The click on Gravar blocks inside the validation window, so the measuring has to
            // come from a timer, which keeps firing in that window's own event loop. It waits for
            // a modal window other than the form, notes the position if it is the memo window, and
            // closes it so that the click can return.
            QObject::connect(watch, &QTimer::timeout, form, [&, watch, form] {
                QWidget* shown = QApplication::activeModalWidget();
                if (!shown || shown == form) return;
                // Other windows, if they turn up, are closed too but not measured, and the timer
                // goes on until the memo window has been seen.
                if (shown->objectName() == QStringLiteral("memoViewer")) {
                    memoAt = shown->frameGeometry();
                    watch->stop();
                }
                shown->close();
            });
            watch->start(30);
            velq::test::retype(field(form, kName), "PADARIA NOVA");   // a change: Gravar is enabled
            // Set directly before the click to recreate the moment in which no window is active. A
            // placement that relied on the active window would have nothing to centre on.
            QApplication::setActiveWindow(nullptr);
            buttonNamed(form, "Gravar")->click();
            QApplication::processEvents();
            watch->stop();
            // leaving the changed form asks: Sim
            velq::installNotifier(notes);
            notes->answers = {1};
            form->close();
        });
        buttonNamed(top, "Incluir")->click();
    });
    // Installed once more out here because the callback can end early or not run at all.
    velq::installNotifier(notes);
    // A null rectangle means that the form or the memo window was not seen; without these two
    // checks the distance below would be computed from empty values.
    ASSERT_FALSE(formAt.isNull());
    ASSERT_FALSE(memoAt.isNull());
    // Adds the horizontal and vertical distance between the two centres: 5 pixels across and 7
    // down make 12 and still pass. The small allowance leaves room for rounding and window frames.
    EXPECT_LE((memoAt.center() - formAt.center()).manhattanLength(), 12)
        << memoAt.x() << "," << memoAt.y() << " over " << formAt.x() << "," << formAt.y();
}

// A customer's CNPJ with wrong check digits is said as the field is left, as the company form does,
// the keyboard staying in the field with the text as typed; a sound or empty one lets it go.
TEST_F(PeopleTest, AWrongCnpjIsSaidAsTheFieldIsLeft) {
    const char* cnpjField = "C.N.P.J. do cliente.";
    const char* wrong = "O CNPJ informado é inválido !";
    struct Leave {
        const char* name;
        const char* typed;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool refused;
        const char* shown;   // the field's text after it
    } leaves[] = {
        {"wrong check digits, Enter", "12345678000100", Qt::Key_Return, Qt::NoModifier, true, "12.345.678/0001-00"},
        {"wrong check digits, Tab", "12345678000100", Qt::Key_Tab, Qt::NoModifier, true, "12.345.678/0001-00"},
        {"too few digits", "1122233300018", Qt::Key_Return, Qt::NoModifier, true, "11.222.333/0001-8"},
        {"sound check digits", "45723174000110", Qt::Key_Return, Qt::NoModifier, false, "45.723.174/0001-10"},
        {"empty (Gravar says it must be typed)", "", Qt::Key_Return, Qt::NoModifier, false, ".   .   /    -"},
    };
    runList(RECARQ03, [&](QWidget* top) {
        for (const auto& l : leaves) {
            SCOPED_TRACE(l.name);
            onNextModal([&](QWidget* form) {
                auto* f = field(form, cnpjField);
                ASSERT_TRUE(f);
                ASSERT_TRUE(f->isEnabled());
                notes->shown.clear();
                velq::test::retype(f, l.typed);
                QTest::keyClick(f, l.key, l.modifiers);
                QApplication::processEvents();
                EXPECT_EQ(notes->saw(wrong, "message"), l.refused);
                // Counting as well as searching catches a message said twice, for instance once
                // for the key and again for the loss of focus.
                EXPECT_EQ(notes->count("message"), l.refused ? 1u : 0u);
                // Holds in both directions: after a refusal the keyboard must still be in the
                // field, and after an accepted value it must have moved on.
                EXPECT_EQ(QApplication::focusWidget() == f, l.refused) << "the keyboard is not where it should be";
                EXPECT_EQ(textIn(form, cnpjField), l.shown);
                notes->answers = {1};   // leaving a changed form asks: Sim
                form->close();
                // An unchanged form may close without asking, which would leave the scripted 1
                // unused and hand it to the first question of the next case.
                notes->answers.clear();
            });
            buttonNamed(top, "Incluir")->click();
        }
    });
}

namespace {
// Records every question with its buttons and the button a bare Enter takes.
class DefaultsNotifier : public velq::ScriptedNotifier {
public:
    struct Asked {
        std::string text;
        std::vector<std::string> buttons;
        int defaultButton;
    };
    // Grows with every question until a test clears it, so the tests clear it just before the
    // action and then look at the last entry.
    std::vector<Asked> asked;
    int ask(const std::string& text, const std::vector<std::string>& buttons, const std::string& title) override {
        // A plain ask() names no default button, so it is recorded as 1, the first one. A delete
        // question asked this way would show up as defaulting to "Sim" and fail.
        asked.push_back({text, buttons, 1});
        return ScriptedNotifier::ask(text, buttons, title);
    }
    int askDefault(const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                   const std::string& title) override {
        asked.push_back({text, buttons, defaultButton});
        // Passes on to the scripted ask() so that prepared answers work the same for both kinds of
        // question; the default has been recorded by then and does not influence the answer.
        return ScriptedNotifier::ask(text, buttons, title);
    }
};
}  // namespace

// Every delete question of these registers takes "Não" on a bare Enter, its buttons spelt with
// their accent; a bare Enter keeps the row.
TEST_F(PeopleTest, DeleteQuestionsTakeNaoOnABareEnter) {
    auto recorder = std::make_shared<DefaultsNotifier>();
    // notes and the installed notifier must be the same object, or answers would be scripted on
    // one and questions asked of the other. The default answer given in SetUp belongs to the
    // replaced object and does not carry over.
    notes = recorder;
    velq::installNotifier(recorder);
    // An ASSERT_ in here leaves the lambda alone, which protects the accesses to back() and to the
    // two buttons without ending the test.
    auto expectNaoByDefault = [&](const std::string& question) {
        ASSERT_FALSE(recorder->asked.empty()) << question;
        const auto& ask = recorder->asked.back();
        EXPECT_EQ(ask.text, question);
        ASSERT_EQ(ask.buttons.size(), 2u) << question;
        EXPECT_EQ(velq::utf8::trim(ask.buttons[0]), "Sim") << question;
        EXPECT_EQ(velq::utf8::trim(ask.buttons[1]), "Não") << question;
        EXPECT_EQ(ask.defaultButton, 2) << question;
    };
    struct Row {
        const char* name;
        std::function<std::string(bool)> open;
        const char* question;
        const char* count;   // the rows left
    } rows[] = {
        {"customer", [](bool s) { return RECARQ03(s); }, "  Deseja mesmo excluir o cliente ?   ",
         "SELECT COUNT(*) AS v FROM arq040 WHERE c040fili_ = '0001'"},
        {"carrier", [](bool s) { return FATARQ03(s); }, "  Deseja mesmo excluir o transportador ?   ",
         "SELECT COUNT(*) AS v FROM arq072 WHERE c072fili_ = '0001'"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string before = one(r.count);
        runList(r.open, [&](QWidget* top) {
            search(top, "");
            selectRow(top, 0);
            recorder->asked.clear();
            // The scripted notifier does not press Enter; it returns the number given. The test
            // therefore works in two halves: the recorded default proves which button Enter takes,
            // and this answer proves that the button keeps the row.
            notes->answers = {2};   // what the bare Enter takes
            buttonNamed(top, "Excluir")->click();
            expectNaoByDefault(r.question);
        });
        EXPECT_EQ(one(r.count), before);
    }
    // a customer's additional mailbox
    runList(RECARQ03, [&](QWidget* top) {
        search(top, "oeste");
        selectRow(top, 0);
        onNextModal([&](QWidget* form) {
            folder(form, 2);
            selectRow(form, 0);
            recorder->asked.clear();
            notes->answers = {2};
            buttonNamed(form, "Remover")->click();
            expectNaoByDefault("Deseja mesmo excluir este item ?  ");
            EXPECT_EQ(column(form, 0), (Lines{"001", "003"}));
            form->close();
        });
        buttonNamed(top, "Alterar")->click();
    });
}

TEST_F(PeopleTest, DeleteIsRefusedWhileAnInvoiceNamesTheRowAndTakesTheMailboxesAlong) {
    // The two invoices are crossed: company 0001's names customer 000002 and carrier 000001,
    // company 0002's names customer 000001 and carrier 000002. Customer 000001 of company 0001 can
    // therefore be deleted just if the check looks at invoices of its own company.
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044clie_, c044tran_) VALUES "
         "('0001', '1 ', '000000001', '000002', '000001'), ('0002', '1 ', '000000001', '000001', '000002')");
    runList(RECARQ03, [&](QWidget* top) {
        search(top, "");
        selectRow(top, 0);   // JOAO DA SILVA, on an invoice of this company
        buttonNamed(top, "Excluir")->click();
        EXPECT_TRUE(notes->saw("Não é possível excluir o cliente porque já possui registros!"));
        selectRow(top, 1);   // PADARIA D'OESTE: only another company's invoice names its code
        notes->answers = {1};
        buttonNamed(top, "Excluir")->click();
        EXPECT_TRUE(notes->saw("  Deseja mesmo excluir o cliente ?   ", "ask"));
        EXPECT_TRUE(notes->saw("Registro excluido!   "));
        EXPECT_EQ(column(top, 0), (Lines{"000002"}));
    });
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq040 WHERE c040fili_ = '0001' AND c040codi_ = '000001'"), "0");
    EXPECT_TRUE(mailboxes("0001", "000001").empty());
    // Customer 000001 of company 0002 has the same code, so a delete without the company in its
    // condition would have taken this mailbox as well.
    EXPECT_EQ(mailboxes("0002", "000001").size(), 1u);
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq040 WHERE c040fili_ = '0002'"), "1");

    runList(FATARQ03, [&](QWidget* top) {
        search(top, "");
        // a carrier whose city is not on file is not listed, and keeps its row
        EXPECT_EQ(column(top, 1), (Lines{"TRANSPORTES RAPIDO"}));
        EXPECT_EQ(column(top, 5), (Lines{"SAO PAULO"}));
        keepPicture(top, "carriers_list");
        selectRow(top, 0);
        buttonNamed(top, "Excluir")->click();
        EXPECT_TRUE(notes->saw("Não é possível excluir o transportador!   "));
    });
    // Both carriers are still stored: the one whose delete was refused and the one the list does
    // not show.
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq072 WHERE c072fili_ = '0001'"), "2");
}

// The postal-code question comes only when a lookup service is set and the code was changed since
// the keyboard came into the field, and never when the field is left backwards; a change left
// backwards is asked about when the field is next left forwards.
TEST_F(PeopleTest, PostalCodeQuestionOnlyForAChangedCodeLeftForwardsWithAServiceSet) {
    struct Leave {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Leave enter{Qt::Key_Return, Qt::NoModifier}, tab{Qt::Key_Tab, Qt::NoModifier},
        backtab{Qt::Key_Backtab, Qt::ShiftModifier}, up{Qt::Key_Up, Qt::NoModifier};
    struct Case {
        const char* name;
        bool service;
        const char* typed;               // nullptr: the stored code is left as it is
        Leave leave;
        // Separates "not asked" from "not asked yet": a code changed and left backwards stays
        // pending, and passing the field forwards later, without typing, must still bring the
        // question.
        std::optional<Leave> again;      // then back into the field, unchanged, and left so
        bool asked;
    };
    const Case cases[] = {
        {"no service set, code changed", false, "01001000", enter, {}, false},
        {"code unchanged, Enter", true, nullptr, enter, {}, false},
        {"code unchanged, Tab", true, nullptr, tab, {}, false},
        {"code typed again as it was", true, "13450000", enter, {}, false},
        {"code changed, Enter", true, "01001000", enter, {}, true},
        {"code changed, Tab", true, "01001000", tab, {}, true},
        {"code changed, Shift+Tab", true, "01001000", backtab, {}, false},
        {"code changed, Up", true, "01001000", up, {}, false},
        {"changed and left backwards, then passed forwards", true, "01001000", backtab, enter, true},
        {"no service: changed and left backwards, then passed forwards", false, "01001000", backtab, enter, false},
    };
    const char* question = "Gostaria de buscar automaticamente o endereço através do cep?";
    runList(RECARQ03, [&](QWidget* top) {
        search(top, "oeste");
        // The general window check is run on the first form alone, as the same form opens for
        // every case.
        bool checked = false;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // Set anew for each case, so no case inherits the setting of the one before. The
            // question is answered "Não" by the fixture's default answer, so the test needs no
            // service to respond.
            velq::InstallSettings::set("lookup/cep_url", c.service ? "https://127.0.0.1:9/cep" : "");
            selectRow(top, 0);
            onNextModal([&](QWidget* form) {
                if (!checked) velq::test::checkWindow(form);
                checked = true;
                notes->shown.clear();
                auto* f = field(form, "Cep do cliente.");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(velq::test::textOfField(form, "Cep do cliente."), "13450-000");
                velq::test::retype(f, c.typed);
                QTest::keyClick(f, c.leave.key, c.leave.modifiers);
                QApplication::processEvents();
                // Checked before the second pass, because a field that kept the keyboard would
                // make the absence of a question meaningless.
                EXPECT_NE(QApplication::focusWidget(), f) << "the field was not left";
                if (c.again) {
                    f->setFocus();
                    QApplication::processEvents();
                    QTest::keyClick(f, c.again->key, c.again->modifiers);
                    QApplication::processEvents();
                }
                EXPECT_EQ(notes->saw(question, "ask"), c.asked);
                EXPECT_EQ(notes->count("ask"), c.asked ? 1u : 0u);
                // the question answered Não: nothing was looked up, nothing else was said
                EXPECT_EQ(notes->count("message"), 0u) << (notes->shown.empty() ? "" : notes->shown.back().text);
                // a retyped code leaves the form changed: Fechar asks, and Sim leaves it unsaved
                notes->answers = {1};
                buttonNamed(form, "Fechar")->click();
                // Cases that leave the code as it was can close without a question, so the unused
                // answer is removed; otherwise it would answer "Sim" to the next case's
                // postal-code question.
                notes->answers.clear();
            });
            buttonNamed(top, "Alterar")->click();
        }
    });
}

// Carrier form from the first refusal to the stored row. It gives both documents first to get the
// CNPJ-or-CPF message, then clears the CNPJ, so the same open form has to recover and save.
TEST_F(PeopleTest, NewCarrierWithACpf) {
    runList(FATARQ03, [&](QWidget* top) {
        onNextModal([&](QWidget* form) {
            EXPECT_EQ(textIn(form, "Data de cadastro do transportador."), "20/05/2024");
            type(form, "Nome do transportador.", "ZÉ do Frete");
            type(form, "Endereço do transportador.", "Estrada Velha");
            type(form, "Bairro do transportador.", "Rural");
            // Padded to city 000003, Belo Horizonte, which is why the state stored at the end is
            // MG although it was not typed.
            type(form, "Código da cidade do transportador. F3=Procurar", "3");
            type(form, "Telefone do transportador.", "31999998888");
            type(form, "C.N.P.J. do transportador.", kCnpjB);
            type(form, "C.P.F. do transportador.", "39053344705");
            buttonNamed(form, "Gravar")->click();
            ASSERT_EQ(notes->count("memo"), 1u);
            EXPECT_EQ(notes->shown.back().text, "Somente pode ser informado CNPJ ou CPF!\r\n");
            type(form, "C.N.P.J. do transportador.", "");
            type(form, "C.P.F. do transportador.", "39053344705");
            // 48 letters and the 13 characters after them make 61 typed, against the 60 that the
            // last check expects in the column.
            type(form, "E-mail do transportador.", std::string(48, 'a') + "@frete.com.br");
            keepPicture(form, "carriers_form");
            buttonNamed(form, "Gravar")->click();
            EXPECT_FALSE(form->isVisible()) << notes->shown.back().text;
        });
        buttonNamed(top, "Incluir")->click();
        EXPECT_TRUE(notes->saw("Dados gravados!    "));
    });
    const std::string w = " FROM arq072 WHERE c072fili_ = '0001' AND c072codi_ = '000003'";
    EXPECT_EQ(one("SELECT c072nome_ AS v" + w), "ZÉ DO FRETE");
    EXPECT_EQ(one("SELECT c072cpf_ AS v" + w), "39053344705");
    EXPECT_EQ(one("SELECT c072cgc_ AS v" + w), "");
    EXPECT_EQ(one("SELECT c072esta_ AS v" + w), "MG");
    EXPECT_EQ(one("SELECT LENGTH(c072emai_) AS v" + w), "60");   // 60 characters stored whole
}

// ---- the pickers ----

TEST_F(PeopleTest, PickersTakeCodesOnFileAndOpenTheirRegisterOtherwise) {
    // A picker receives the typed value and the key that ended the entry. Enter on a code on file
    // returns it without a window, Enter on an unknown one opens the register, Esc returns the
    // value unchecked, and F3 opens the register even for a known code. Closing the register
    // without choosing gives back the value that came in.
    struct Case {
        const char* name;
        std::function<std::string(const std::string&, int)> pick;
        std::string value;
        int key;
        const char* chooseSearch;   // the register opens: search, then Selecionar; nullptr: no window, "" closed
        std::string expected;
    };
    auto customer = [](const std::string& c, int k) { return SELE040(c, k); };
    auto carrier = [](const std::string& c, int k) { return SELE072(c, k); };
    const Case cases[] = {
        {"customer on file", customer, "000002", 13, nullptr, "000002"},
        {"customer not on file", customer, "000009", 13, "silva", "000002"},
        {"customer, Esc", customer, "000404", 27, nullptr, "000404"},
        {"customer, F3 closed without a choice", customer, "000001", 114, "", "000001"},
        {"carrier on file", carrier, "000001", 13, nullptr, "000001"},
        {"carrier not on file", carrier, "000404", 13, "rapido", "000001"},
        {"carrier, empty choice", carrier, "000404", 13, "", "000404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool opened = false;
        if (c.chooseSearch) {
            const std::string text = c.chooseSearch;
            // text is captured by value since it lives just in the enclosing if block, while the
            // callback runs later, from within c.pick().
            onNextModal([&opened, text](QWidget* top) {
                opened = true;
                if (text.empty()) {
                    buttonNamed(top, "Fechar  ")->click();
                    return;
                }
                search(top, text.c_str());
                velq::test::settleFocus();   // the focus moves a moment later
                // after a search in select mode the keyboard is on Selecionar
                EXPECT_EQ(QApplication::focusWidget(), buttonNamed(top, "Selecionar"));
                buttonNamed(top, "Selecionar")->click();
            });
        }
        EXPECT_EQ(c.pick(c.value, c.key), c.expected);
        // Compares whether a window opened with whether one was expected, so a picker that opens
        // its register needlessly fails even if the code it returns is right.
        EXPECT_EQ(opened, c.chooseSearch != nullptr);
        if (!opened && c.chooseSearch) QApplication::processEvents();
    }
}

// ---- the list's status text and choosing a row with the keyboard ----

TEST_F(PeopleTest, ListTellsWhatASearchFoundAndAnEmptyOneFoundNothing) {
    runList(RECARQ03, [&](QWidget* top) {
        auto* bar = top->findChild<QStatusBar*>();
        ASSERT_TRUE(bar);
        auto* grid = gridOf(top);
        const struct Case {
            // nullptr stands for a list just opened, with no search made; an empty text is a
            // search that returns everything. Both the codes and the status text have to tell
            // these two apart.
            const char* expression;
            Lines codes;
            const char* message;
        } cases[] = {
            {nullptr, {""}, "Visualização da consulta de clientes."},   // nothing searched yet
            {"", {"000002", "000001"}, "Sua busca retornou 2 registros."},
            {"oeste", {"000001"}, "Sua busca retornou 1 registro."},
            // the blank row of an empty grid is no record
            {"ninguem com este nome", {""}, "Sua busca não retornou dados."},
            {"", {"000002", "000001"}, "Sua busca retornou 2 registros."},   // the expression erased again
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expression ? c.expression : "(no search)");
            if (c.expression) search(top, c.expression);
            EXPECT_EQ(column(top, 0), c.codes);
            velq::test::settleFocus();
            selectRow(top, 0);
            velq::test::settleFocus();
            // The status text is read with the keyboard on the grid, so this must hold first; the
            // focus can still move a moment after a search, hence the settling before and after
            // selecting the row.
            ASSERT_EQ(QApplication::focusWidget(), grid);
            EXPECT_EQ(bar->currentMessage().toStdString(), c.message);
        }
    });
}

TEST_F(PeopleTest, InSelectModeEnterOrADoubleClickOnARowChoosesIt) {
    // Six spaces, the length of a code, are what the register returns when nothing was chosen; the
    // cases expecting this value must also leave the window open.
    const std::string none(6, ' ');
    const struct Case {
        const char* name;
        const char* expression;
        int row;                                   // 0-based, after the search
        std::function<void(QAbstractItemView*, int row)> act;
        std::string chosen;                        // none: the window stays until Fechar
    } cases[] = {
        {"Enter on the second row", "", 1, [](QAbstractItemView* g, int) { QTest::keyClick(g, Qt::Key_Return); }, "000001"},
        {"Enter on the keypad", "", 0, [](QAbstractItemView* g, int) { QTest::keyClick(g, Qt::Key_Enter, Qt::KeypadModifier); },
         "000002"},
        {"a double click on the first row", "", 0,
         [](QAbstractItemView* g, int row) {
             // visualRect() gives coordinates of the viewport, so the double click is sent to the
             // viewport and not to the grid itself.
             const QRect cell = g->visualRect(g->model()->index(row, 1));
             QTest::mouseDClick(g->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
         },
         "000002"},
        {"Enter on the blank row of an empty search", "ninguem", 0,
         [](QAbstractItemView* g, int) { QTest::keyClick(g, Qt::Key_Return); }, none},
        {"a letter on a row", "", 0, [](QAbstractItemView* g, int) { QTest::keyClick(g, 'j'); },
         none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        onNextModal([&](QWidget* top) {
            search(top, c.expression);
            velq::test::settleFocus();
            selectRow(top, c.row);
            auto* grid = gridOf(top);
            c.act(grid, c.row);
            QApplication::processEvents();
            // A window still open here is right just for the cases without a choice. It is closed
            // by hand in either event, because RECARQ03(true) does not return before that.
            if (top->isVisible()) {
                EXPECT_EQ(c.chosen, none) << "the window stayed open";
                buttonNamed(top, "Fechar  ")->click();
            }
        });
        // The register is called after the callback is armed, and the result follows the name
        // order of the list: row 0 is JOAO DA SILVA (000002) and row 1 PADARIA D'OESTE (000001).
        EXPECT_EQ(RECARQ03(true), c.chosen);
    }
}

// ---- filters and orders chosen on a list ----

TEST_F(PeopleTest, ListChoicesFilterAndOrderAndRefreshAtOnce) {
    // Builds a list of its own instead of using a finished register, which lets the choices be
    // tested apart from the customer screen.
    RegisterListSpec s;
    s.title = "Clientes por tipo";
    s.columns = {{"Código", "", 0, {}}, {"Nome", "", 0, {}}};
    s.refresh.query = {"c040codi_, c040nome_", "arq040", "c040fili_", {"c040nome_"}, "c040nome_", {}};
    // The values have to come in the order of s.columns, since the row carries no column names.
    s.refresh.row = [](const ZtSqlData& d) {
        return Value::array({d.Fld("c040codi_").toString(), d.Fld("c040nome_").toString()});
    };
    // Shown when nothing matches; its cells are spaces, which column() trims to "", the value
    // expected at the end of the test.
    s.refresh.blankRow = Value::array({std::string(6, ' '), std::string(60, ' ')});
    RegisterListChoice type{"Tipo:", "Tipo de pessoa.", {"Todos", "Jurídica", "Física"}, 1, 12,
                            [](RegisterQuery& q, int item) {
                                if (item > 1) REGISTERFILTER(q, "c040pess_ = " + std::to_string(item - 1));
                            }};
    RegisterListChoice order{"Ordem:", "Ordem da lista.", {"Nome", "Código"}, 1, 20,
                             [](RegisterQuery& q, int item) { q.orderBy = item == 2 ? "c040codi_" : "c040nome_"; }};
    s.choices = {type, order};
    onNextModal([&](QWidget* top) {
        choose(top, "Física");   // a change lists at once
        EXPECT_EQ(column(top, 1), (Lines{"JOAO DA SILVA"}));
        choose(top, "Todos");
        EXPECT_EQ(column(top, 0), (Lines{"000002", "000001"}));
        choose(top, "Código");
        EXPECT_EQ(column(top, 0), (Lines{"000001", "000002"}));
        choose(top, "Nome");
        search(top, "padaria");   // the search keeps the chosen filter
        EXPECT_EQ(column(top, 0), (Lines{"000001"}));
        choose(top, "Física");
        EXPECT_EQ(column(top, 0), (Lines{""}));   // nothing of the search matches: the blank row
        keepPicture(top, "register_list_choices");
        buttonNamed(top, "Fechar  ")->click();
    });
    // Blocks until the callback above has clicked Fechar, so the callback must be registered
    // first; s has to stay alive during the call and does, as a local of the test.
    REGISTERLISTWINDOW(s);
}

}  // namespace

int main(int argc, char** argv) {
    // The platform is picked while QApplication is being constructed, so the variable has to be
    // set before that. "offscreen" lets the tests run without a display, and a value already set
    // by the user is respected, for example to watch the windows.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Created before the tests run because Qt widgets cannot exist without it, and kept on the
    // stack of main so that it outlives them all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
