// The registers against the schema: every field of a register form (and of the company form) and
// every column of a register list names a column of the schema, so a misspelt name fails here
// rather than loading nothing or failing the list's query; and each problem a refused save of a
// customer or a carrier finds names the column of the field the keyboard goes to.
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "app/registers/FATARQ03.h"
#include "app/registers/RECARQ03.h"
#include "app/registers/REGISTERTABLES.h"
#include "app/utilities/CRIA.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "support/testenv.h"

namespace {

// The tables a list's query reads: its table and the tables it joins.
std::vector<std::string> tablesOf(const std::string& from) {
    // Matches whole words that start with arq or seq, in either letter case. A column such as
    // c072cida_ starts with c and is passed over, so the ON clause of a join adds no false table.
    static const std::regex name(R"(\b(arq\w+|seq\w+)\b)", std::regex::icase);
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(from.begin(), from.end(), name); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1].str());
    // Names come out in the order of the text, and a table named twice is listed twice, which
    // inTables tolerates because it stops at the first hit.
    return out;
}

// The column is one of the tables'.
bool inTables(const std::vector<std::string>& tables, const std::string& column) {
    for (const std::string& t : tables)
        if (ztColumn(t, column)) return true;
    return false;
}

// Walks the forms by module and looks each table and column up in the schema. SCOPED_TRACE puts
// the module into the failure text, since the same check runs for every form.
TEST(RegisterColumns, EveryFormFieldIsAColumnOfItsTable) {
    const auto forms = REGISTERFORMTABLES();
    // The fixed count keeps the test from passing on an empty or shortened list. A register added
    // to or taken from REGISTERFORMTABLES has to change it.
    ASSERT_EQ(forms.size(), 11u);
    for (const auto& [module, form] : forms) {
        SCOPED_TRACE(module);
        // An unknown table ends the test here, because every column looked up in it would then be
        // reported as well.
        ASSERT_NE(ztTable(form.table), nullptr) << "no table " << form.table << " in the schema";
        EXPECT_FALSE(form.columns.empty());
        for (const std::string& c : form.columns)
            EXPECT_NE(ztColumn(form.table, c), nullptr) << "no column " << c << " in " << form.table;
    }
}

// Takes the table names out of the text of each list's FROM part, then requires every column the
// list reads to exist in at least one of them.
TEST(RegisterColumns, EveryListColumnReadsColumnsOfItsQuery) {
    const auto lists = REGISTERLISTS();
    ASSERT_EQ(lists.size(), 11u);
    for (const auto& [module, list] : lists) {
        SCOPED_TRACE(module);
        const auto tables = tablesOf(list.query.from);
        // Without a table every column would fail in inTables, so the real cause is reported first
        // and the test stops.
        ASSERT_FALSE(tables.empty()) << "no table in " << list.query.from;
        for (const std::string& t : tables) EXPECT_NE(ztTable(t), nullptr) << "no table " << t << " in the schema";
        EXPECT_FALSE(list.columns.empty());
        for (const GridColumn& c : list.columns) {
            // A grid column that declares nothing in reads would slip through the loop below
            // unchecked, so an empty list counts as a failure.
            EXPECT_FALSE(c.reads.empty()) << c.title;
            for (const std::string& r : c.reads)
                EXPECT_TRUE(inTables(tables, r)) << c.title << ": no column " << r << " in " << list.query.from;
        }
    }
}

// The check itself: the tables of a join are read, a column of a table the query does not read
// and a misspelt column are not found.
TEST(RegisterColumns, TheCheckFindsWhatAQueryDoesNotRead) {
    // The text holds four names, but only arq072 and arq150 are expected: c072cida_ and c150codi_
    // belong to the join condition.
    const auto tables = tablesOf("arq072 INNER JOIN arq150 ON c072cida_ = c150codi_");
    EXPECT_EQ(tables, (std::vector<std::string>{"arq072", "arq150"}));
    EXPECT_TRUE(inTables(tables, "c150nome_"));
    // The lookup has to ignore letter case, as the upper-case name must find the same column.
    EXPECT_TRUE(inTables(tables, "C072NOME_"));
    // c040nome_ is a real column, but of arq040, which this join does not read. A search over the
    // whole schema would wrongly accept it.
    EXPECT_FALSE(inTables(tables, "c040nome_"));
    EXPECT_FALSE(inTables(tables, "c072nmoe_"));
}

// SetUp stores both numbers with a customer and with a carrier, so an input that repeats one of
// them meets the messages about a number already registered.
const char* const kCnpjOnFile = "11222333000181";   // valid check digits
const char* const kCpfOnFile = "52998224725";

// Gives the checks a database that holds one row with a CNPJ and one with a CPF in both arq040 and
// arq072. The duplicate and city messages depend on stored data, so plain inputs alone could not
// reach them.
class RefusedSaveFields : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // Set before the schema is created, and equal to the branch the rows below are stored
        // under.
        oSistema->cFilial_ = "0001";
        CRIABANCONOVO();
        exec(std::string("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040cnpj_, c040cpf_) VALUES "
                         "('0001', '000001', 'PADARIA', '") +
             kCnpjOnFile + "', ''), ('0001', '000002', 'JOAO', '', '" + kCpfOnFile + "')");
        exec(std::string("INSERT INTO arq072 (c072fili_, c072codi_, c072nome_, c072cgc_, c072cpf_) VALUES "
                         "('0001', '000001', 'RAPIDO', '") +
             kCnpjOnFile + "', ''), ('0001', '000002', 'CARRETO', '', '" + kCpfOnFile + "')");
    }
    // The ASSERT leaves only this helper, so SetUp goes on to its next statement. The recorded
    // fatal failure still makes gtest skip the test body.
    void exec(const std::string& sql) { ASSERT_TRUE(ZTEXECSQL(sql)) << sql; }
};

// Runs the checks of every input and compares each problem's column with the one its message
// sends the keyboard to; every message of the table is met.
template <class Input>
void expectFields(const std::function<std::vector<RegisterProblem>(const Input&)>& checks,
                  const std::vector<std::function<void(Input&)>>& inputs,
                  const std::map<std::string, std::string>& fieldOf) {
    // Collects the messages that did turn up, for the reverse check after the loop.
    std::set<std::string> met;
    for (const auto& change : inputs) {
        // A new input for each change, so that a value set by one case cannot leak into the next.
        Input in;
        change(in);
        for (const RegisterProblem& p : checks(in)) {
            SCOPED_TRACE(p.message);
            // Has to come before the at() below, which would throw on a message that is not in the
            // table.
            ASSERT_TRUE(fieldOf.count(p.message)) << "a message the table does not know";
            EXPECT_EQ(p.column, fieldOf.at(p.message));
            met.insert(p.message);
        }
    }
    // The opposite direction: a message in the table that no input provokes is a failure. Whoever
    // adds a message must also add an input that leads to it.
    for (const auto& [message, column] : fieldOf) EXPECT_TRUE(met.count(message)) << "never found: " << message;
}

TEST_F(RefusedSaveFields, EachCustomerProblemNamesItsField) {
    const std::map<std::string, std::string> fieldOf = {
        {"Nome do cliente deve ser preenchido!", "c040nome_"},
        {"O endereço do cliente deve ser preenchido!", "c040ende_"},
        {"O bairro do cliente deve ser preenchido!", "c040bair_"},
        {"O cep do cliente deve ser preenchido!", "c040cep_"},
        {"A cidade  do cliente deve ser preenchida!", "c040cida_"},
        {"A cidade informada não foi localizada !", "c040cida_"},
        {"O estado  do cliente deve ser preenchido!", "c040esta_"},
        {" Estado (Unidade da Federação) inválido ! ", "c040esta_"},
        {"Para cliente pessoa jurídica deve ser informado um CNPJ válido ! ", "c040cnpj_"},
        {"O CNPJ informado é inválido !", "c040cnpj_"},
        {"O CNPJ informado ja está cadastrado em outro cliente! ", "c040cnpj_"},
        {"Pessoa jurídica deve ser informado a Inscrição Estadual ou em caso de não contribuinte do icms, informar: "
         "\"ISENTO\".",
         "c040insc_"},
        {"Cliente com Inscrição Estadual \"ISENTO\" não pode ter o indicador 1-Contribuinte do ICMS: escolha "
         "2-Contribuinte Isento I.E. ou 9-Não Contribuinte.",
         "c040insc_"},
        {"Para cliente pessoa física deve ser informado um CPF válido! ", "c040cpf_"},
        {"O CPF informado ja está cadastrado em outro cliente! ", "c040cpf_"},
    };
    // The untouched input serves the messages about blank fields and the others aim at particular
    // values. 11222333000180 is the stored CNPJ with its last check digit changed from 1 to 0, so
    // it is invalid rather than a duplicate.
    const std::vector<std::function<void(CustomerInput&)>> inputs = {
        [](CustomerInput&) {},
        [](CustomerInput& c) { c.city = "000404"; },
        [](CustomerInput& c) { c.cnpj = "11222333000180"; },
        [](CustomerInput& c) { c.cnpj = kCnpjOnFile; c.ie = "ISENTO"; },
        [](CustomerInput& c) { c.personType = 2; },
        [](CustomerInput& c) { c.personType = 2; c.cpf = kCpfOnFile; },
    };
    // The template argument is spelled out because a lambda cannot be deduced as a std::function.
    expectFields<CustomerInput>([](const CustomerInput& c) { return customerChecks(c, true); }, inputs, fieldOf);
}

// Two inputs must bring out all twelve messages, so carrierChecks has to return every problem it
// finds and not stop at the first.
TEST_F(RefusedSaveFields, EachCarrierProblemNamesItsField) {
    const std::map<std::string, std::string> fieldOf = {
        {"Nome do transportador deve ser preenchido!", "c072nome_"},
        {"O endereço do transportador deve ser preenchido!", "c072ende_"},
        {"O bairro do transportador deve ser preenchido!", "c072bair_"},
        {"O código da cidade do transportador deve ser preenchida!", "c072cida_"},
        {"o Código da cidade informado é inválido !", "c072cida_"},
        {"O telefone do transportador deve ser preenchido!", "c072fone_"},
        {"O estado  do transportador deve ser preenchido!", "c072esta_"},
        {"O CNPJ do transportador deve ser preenchido!", "c072cgc_"},
        {"O CPF  do transportador deve ser preenchido!", "c072cpf_"},
        {"Somente pode ser informado CNPJ ou CPF!", "c072cgc_"},
        {"C.N.P.J. informado já está cadastrado em um outro transportador! ", "c072cgc_"},
        {"CPF. informado já está cadastrado em um outro transportador! ", "c072cpf_"},
    };
    // The second input gives both numbers, and both are on file: that is meant to meet the message
    // that allows only one of them and the two duplicate messages in a single run.
    const std::vector<std::function<void(CarrierInput&)>> inputs = {
        [](CarrierInput&) {},
        [](CarrierInput& c) { c.cnpj = kCnpjOnFile; c.cpf = kCpfOnFile; },
    };
    expectFields<CarrierInput>([](const CarrierInput& c) { return carrierChecks(c, true); }, inputs, fieldOf);
}

}  // namespace
