// The save every register goes through (REGISTERWRITE), on the database: a save that fails after
// its row was written leaves the record handle as it was, so the next Gravar saves; a save refused
// because another workstation changed the row tells so and offers to load it again; a save whose
// COMMIT answer was lost is reported saved when its row is stored as it wrote it.
#include <QApplication>
#include <cstdlib>
#include <utility>

#include <gtest/gtest.h>

#include "app/registers/REGISTER.h"
#include "app/utilities/CRIA.h"
#include "data/records.h"
#include "data/sql.h"
#include "platform/utf8.h"
#include "support/testenv.h"
#include "ui/window.h"

using velq::Value;

namespace {

class RegisterSaveTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        CRIABANCONOVO();
        w = WINDOWNEW(0, 0, 10, 40, "registro");
        code = WGETWINDOW(w, 1, 1, 6, "@K!", "Código.");
        notes->shown.clear();
    }
    std::string one(const std::string& sql) {
        auto d = ZtSqlData::New(sql);
        return d->nRecords ? velq::utf8::trim(d->Fld("v").toString()) : std::string("<none>");
    }
    Window w;
    Get code;
};

// One register: its table, key, counter (empty: the key is typed), whether it is per company, and
// a column its form writes.
struct Register {
    const char* name;
    const char* table;
    const char* key;
    const char* counter;
    bool perCompany;
    const char* column;
    const char* typedKey;   // the key a typed-key register's form holds
};

const Register kRegisters[] = {
    {"products", "arq030", "c030codi_", "arq030", true, "c030desc_", ""},
    {"customers", "arq040", "c040codi_", "arq040", true, "c040nome_", ""},
    {"carriers", "arq072", "c072codi_", "arq072", true, "c072nome_", ""},
    {"payment conditions", "arq046", "c046codi_", "arq046", true, "c046desc_", ""},
    {"operation natures", "arq071", "c071codi_", "arq071", true, "c071desc_", ""},
    {"standard remarks", "arq244", "c244codi_", "arq244", true, "c244desc_", ""},
    {"NCM classes", "arq036", "c036codi_", "arq036", false, "c036desc_", ""},
    {"states", "arq128", "c128codi_", "", false, "c128nome_", "XX"},
    {"cities", "arq150", "c150codi_", "arq150", false, "c150nome_", ""},
    {"countries", "arq151", "c151codi_", "arq151", false, "c151nome_", ""},
};

RegisterWrite howOf(const Register& r) {
    RegisterWrite how{r.key, r.counter, r.perCompany};
    how.waiting.clear();
    return how;
}

// A new row whose save fails after its row was written (a detail row refused, as a full disk, a
// deadlock or a lost connection would fail it): the handle is as it was before, and the next Gravar
// inserts the row once, with the first code (the one drawn went back with the rollback).
TEST_F(RegisterSaveTest, AFailedSaveOfANewRowLeavesTheHandleAsItWasAndTheNextGravarSaves) {
    for (const Register& r : kRegisters) {
        SCOPED_TRACE(r.name);
        notes->shown.clear();
        const std::string count = "SELECT COUNT(*) AS v FROM " + std::string(r.table);
        const std::string rows = one(count);
        GETTEXT(code, Value(*r.typedKey ? std::string(r.typedKey) : std::string("000000")));
        DbfRecord h = DBFNEW(r.table, r.key, *r.typedKey ? r.typedKey : "0", false, false, r.perCompany);
        ASSERT_FALSE(h.lFound);
        const std::string where = h.cWhere;
        RegisterWrite how = howOf(r);
        how.details = [](const std::string&) { ztFailTransaction(); };
        auto queue = [&] {
            if (*r.typedKey) ZTSETFIELD(h, r.key, Value(std::string(r.typedKey)));
            ZTSETFIELD(h, r.column, Value("NOVO REGISTRO"));
        };
        EXPECT_FALSE(REGISTERWRITE(h, code, how, queue));
        EXPECT_TRUE(notes->saw("Não foi possível gravar os dados!\r\nAs informações digitadas continuam no formulário; "
                               "verifique a mensagem do banco de dados e tente de novo.",
                               "message"));
        EXPECT_FALSE(h.lFound);
        EXPECT_EQ(h.cWhere, where);
        EXPECT_TRUE(h.aFields.empty());
        EXPECT_EQ(one(count), rows);
        EXPECT_EQ(velq::utf8::trim(GETTEXT(code).toString()), *r.typedKey ? r.typedKey : "000000");

        how.details = {};
        notes->shown.clear();
        ASSERT_TRUE(REGISTERWRITE(h, code, how, queue)) << (notes->shown.empty() ? "" : notes->shown.back().text);
        EXPECT_TRUE(notes->saw("Dados gravados!", "message"));
        EXPECT_TRUE(h.lFound);
        const std::string key = *r.typedKey ? r.typedKey : "000001";
        EXPECT_EQ(REGISTERTAKESAVEDKEY(), key);
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM " + std::string(r.table) + " WHERE " + r.key + " = '" + key + "' AND " +
                      r.column + " = 'NOVO REGISTRO'"),
                  "1");
        EXPECT_EQ(std::atoi(one(count).c_str()), std::atoi(rows.c_str()) + 1);
        // and a further save of the same form updates that row
        ASSERT_TRUE(REGISTERWRITE(h, code, how, [&] { ZTSETFIELD(h, r.column, Value("OUTRO NOME")); }));
        EXPECT_EQ(one("SELECT " + std::string(r.column) + " AS v FROM " + r.table + " WHERE " + r.key + " = '" + key + "'"),
                  "OUTRO NOME");
    }
}

// Another workstation saved the row after this form loaded it: Gravar writes nothing and says so;
// "Manter" keeps the form (a second Gravar is refused the same way), "Recarregar" loads the row as it
// is now through the form's load callback, and the save after it writes.
TEST_F(RegisterSaveTest, ASaveOverAnotherWorkstationsChangeIsRefusedUntilTheRowIsLoadedAgain) {
    ZTEXECSQL("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_, c040email_, c040fone_) VALUES "
              "('0001', '000007', 'PADARIA', 'velho@padaria.com.br', '1133334444')");
    DbfRecord h = DBFNEW("arq040", "c040codi_", "000007", false, false, true);
    std::string shownEmail;
    int loads = 0;
    DBFFIELD(h, [&] {
        ++loads;
        shownEmail = velq::utf8::trim(DBFTODATA(h)->Fld("c040email_").toString());
    });
    const std::string email = DBFTODATA(h)->Fld("c040email_").toString();
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq040 SET c040email_ = 'novo@padaria.com.br' WHERE c040codi_ = '000007'"));
    const RegisterWrite how = howOf(kRegisters[1]);
    auto queue = [&] {
        ZTSETFIELD(h, "c040nome_", Value("PADARIA"));
        ZTSETFIELD(h, "c040email_", Value(email));
        ZTSETFIELD(h, "c040fone_", Value("1155556666"));
    };
    const std::string refused = "Este registro foi alterado em outra estação depois de aberto aqui; nada foi gravado.\r\n"
                                "Recarregar mostra o registro como está gravado agora e descarta o que foi digitado aqui; "
                                "Manter deixa o formulário como está.";
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        notes->shown.clear();
        notes->answers = {2};   // Manter
        EXPECT_FALSE(REGISTERWRITE(h, code, how, queue));
        EXPECT_TRUE(notes->saw(refused, "ask"));
        EXPECT_FALSE(notes->saw("Dados gravados!", "message"));
        EXPECT_EQ(loads, 0);
        EXPECT_EQ(one("SELECT CONCAT(c040email_, ' ', c040fone_) AS v FROM arq040 WHERE c040codi_ = '000007'"),
                  "novo@padaria.com.br 1133334444");
    }
    notes->answers = {1};   // Recarregar
    EXPECT_FALSE(REGISTERWRITE(h, code, how, queue));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(shownEmail, "novo@padaria.com.br");
    ASSERT_TRUE(REGISTERWRITE(h, code, how, [&] {
        ZTSETFIELD(h, "c040email_", DBFTODATA(h)->Fld("c040email_"));
        ZTSETFIELD(h, "c040fone_", Value("1155556666"));
    }));
    EXPECT_EQ(one("SELECT CONCAT(c040email_, ' ', c040fone_) AS v FROM arq040 WHERE c040codi_ = '000007'"),
              "novo@padaria.com.br 1155556666");
}

// The answer to the save's COMMIT is lost: a row found stored as the save wrote it is reported
// saved (a new one is not inserted again by the next Gravar); a save whose row is not stored so
// is a failure as any other.
TEST_F(RegisterSaveTest, ASaveWhoseCommitAnswerWasLostCountsWhenItsRowIsStored) {
    const Register& r = kRegisters[5];   // standard remarks
    DbfRecord h = DBFNEW(r.table, r.key, "0", false, false, true);
    bool lose = true;
    velq::DbConnection::setCommitAnswerLossForTests([&] { return std::exchange(lose, false); });
    const bool saved = REGISTERWRITE(h, code, howOf(r), [&] { ZTSETFIELD(h, r.column, Value("ENTREGA")); });
    velq::DbConnection::setCommitAnswerLossForTests({});
    EXPECT_FALSE(lose) << "the COMMIT's answer was not lost";
    EXPECT_TRUE(saved);
    EXPECT_TRUE(notes->saw("Dados gravados!", "message"));
    EXPECT_TRUE(h.lFound);
    EXPECT_TRUE(REGISTERWRITE(h, code, howOf(r), [&] { ZTSETFIELD(h, r.column, Value("ENTREGA RAPIDA")); }));
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c244codi_, '=', c244desc_)) AS v FROM arq244"), "000001=ENTREGA RAPIDA");
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
