// Receivables on the embedded database: the status rule over sets of receipts, the titles list,
// edit and delete with receipts recorded meanwhile, batches recorded whole or not at all, their
// cancellation and report, and the receivables report's totals against sums taken apart in SQL.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../data/dbquery.h"
#include "screen_keys.h"
#include "app/receivables/RECLAN01.h"
#include "app/receivables/RECLAN02.h"
#include "app/receivables/RECLAN03.h"
#include "app/reports/RECREL11.h"
#include "data/schema.h"
#include "data/sql.h"
#include "data/tables.h"
#include "data/text.h"
#include "platform/picture.h"
#include "print/preview.h"
#include "print/printer.h"
#include "support/testenv.h"
#include "ui/panel.h"
#include "ui/uitest.h"
#include "workstations.h"
#include "platform/numbers.h"

using velq::Date;

namespace {

// An amount as the pictures right-align it: "@E 99,999,999.99" in 13 places, "@E 9,999,999.99" in 12.
std::string w13(const std::string& t) { return std::string(13 - t.size(), ' ') + t; }
std::string w12(const std::string& t) { return std::string(12 - t.size(), ' ') + t; }

class ReceivablesTest : public velq::test::DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        oSistema->cFilial_ = "0001";
        oSistema->dDataSys_ = Date(2024, 3, 15);
        for (const char* t : {"sequencial_m", "arq040", "arq047", "arq047b"}) {
            const ZtTableDef* def = ztTable(t);
            ASSERT_TRUE(ZTDBCREATE(def->name, def->columns));
            for (const auto& k : def->uniqueKeys)
                ASSERT_TRUE(ZTEXECSQL("ALTER TABLE " + def->name + " ADD CONSTRAINT " + k.name + " UNIQUE (" + k.columns + ")"));
        }
        customer("000001", "JOANA D'ARC COMÉRCIO LTDA");
        customer("000002", "ÁGUA BOA MERCEARIA");
        // the same code in another branch: never joined with this branch's titles
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_) VALUES ('0002', '000001', 'OUTRA')"));
    }

    void customer(const std::string& code, const std::string& name) {
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq040 (c040fili_, c040codi_, c040nome_) VALUES ('0001', " + velq::sql::q(code) +
                              ", " + velq::sql::q(name) + ")"));
    }
    // A title as the invoice save writes it: status 1, pending = value.
    void title(const std::string& number, const std::string& parc, const std::string& value, const std::string& due,
               const std::string& client = "000001", const std::string& emission = "20240301",
               const std::string& branch = "0001") {
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq047 (c047fili_, c047seri_, c047nume_, c047parc_, c047clie_, c047emis_, "
                              "c047venc_, c047fatu_, c047valo_, c047vpen_, c047stat_, c047desc_, c047obs_) VALUES (" +
                              velq::sql::q(branch) + ", '1', " + velq::sql::q(number) + ", " + velq::sql::q(parc) + ", " +
                              velq::sql::q(client) + ", '" + emission + "', '" + due + "', 1000.00, " + value + ", " + value +
                              ", 1, 0, '')"));
    }
    void receipt(const std::string& number, const std::string& parc, const std::string& baix, const std::string& paid,
                 const std::string& interest = "0", const std::string& discount = "0", const std::string& batch = "000009",
                 const std::string& date = "20240310") {
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO arq047b (c047fili_, c047seri_, c047nume_, c047parc_, c047baix_, c047clie_, "
                              "c047vdup_, c047pagt_, c047juro_, c047desc_, c047pago_, c047lote_) VALUES ('0001', '1', " +
                              velq::sql::q(number) + ", " + velq::sql::q(parc) + ", " + velq::sql::q(baix) + ", '000001', 0, '" + date +
                              "', " + interest + ", " + discount + ", " + paid + ", " + velq::sql::q(batch) + ")"));
    }
    std::string one(const std::string& sql) { return queryOne(*db, sql); }
    // Records the entries as the receipt window does, with each title's status and pending amount
    // as its grid lists them now.
    BatchOutcome recordListed(std::vector<ReceiptEntry> entries, const Date& paid) {
        for (ReceiptEntry& e : entries) {
            const std::string listed = one("SELECT CONCAT(c047stat_, ' ', ROUND(c047vpen_ * 100)) FROM arq047 WHERE c047fili_ "
                                           "= '0001' AND c047seri_ = " + velq::sql::q(e.series) + " AND c047nume_ = " +
                                           velq::sql::q(e.number) + " AND c047parc_ = " + velq::sql::q(e.instalment));
            std::istringstream in(listed);
            in >> e.status >> e.pending;
        }
        return recordReceiptBatch(entries, paid);
    }
    std::string statusOf(const std::string& number, const std::string& parc = "01") {
        return one("SELECT CONCAT(c047stat_, ' ', c047vpen_) FROM arq047 WHERE c047fili_ = '0001' AND c047nume_ = '" +
                   number + "' AND c047parc_ = '" + parc + "'");
    }
    std::string checksums() {
        return one("SELECT COUNT(*) FROM arq047b") + "/" + checksum("arq047") + "/" + checksum("arq047b") + "/" +
               checksum("sequencial_m");
    }
    std::string checksum(const std::string& table) {
        auto rs = db->Query("CHECKSUM TABLE " + table);
        return rs && rs->LastRec() ? std::string(rs->raw(1, 1) ? rs->raw(1, 1) : "NULL") : "?";
    }
};

// ---- the status rule ----

TEST_F(ReceivablesTest, StatusRuleOverReceiptSets) {
    struct Case {
        const char* name;
        const char* value;
        std::vector<std::vector<std::string>> receipts;   // amount received, interest, discount
        const char* expected;                             // status and pending value
    } cases[] = {
        {"nothing received", "100.00", {}, "1 100.00"},
        {"part received", "100.00", {{"30.00", "0", "0"}}, "2 70.00"},
        {"tenths that doubles do not add up to the value", "1.00", {{"0.70", "0", "0"}, {"0.10", "0", "0"}, {"0.20", "0", "0"}},
         "3 0.00"},
        {"one cent short", "1.00", {{"0.70", "0", "0"}, {"0.10", "0", "0"}, {"0.19", "0", "0"}}, "2 0.01"},
        {"more than the value (interest paid)", "100.00", {{"105.00", "5.00", "0"}}, "3 0.00"},
        {"received in full less the discount granted", "100.00", {{"90.00", "0", "10.00"}}, "3 0.00"},
        // what a title owes is its value less what was received net of interest, less the discount
        {"part received with interest", "100.00", {{"45.00", "5.00", "0"}}, "2 60.00"},
        {"part with interest, then the rest", "100.00", {{"45.00", "5.00", "0"}, {"60.00", "0", "0"}}, "3 0.00"},
        {"interest and discount at once, as the window proposes", "100.00", {{"95.00", "5.00", "10.00"}}, "3 0.00"},
        {"a discount alone leaves the title open, owing the rest", "100.00", {{"0", "0", "10.00"}}, "1 90.00"},
        {"interest alone counts for nothing", "100.00", {{"0", "50.00", "0"}}, "1 100.00"},
        {"two receipts reach the value", "250.50", {{"250.00", "0", "0"}, {"0.50", "0", "0"}}, "3 0.00"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char number[10];
        std::snprintf(number, sizeof number, "%09d", ++n);
        title(number, "01", c.value, "20240401");
        int baix = 0;
        for (const auto& r : c.receipts) receipt(number, "01", "0" + std::to_string(++baix), r[0], r[1], r[2]);
        EXPECT_TRUE(ZTATUALIZASTATUSDUPLICATA("1", number, "01"));
        EXPECT_EQ(statusOf(number), c.expected);
    }
}

TEST_F(ReceivablesTest, StatusRuleLeavesMissingAndZeroTitlesAlone) {
    title("000000001", "01", "0.00", "20240401");
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq047 SET c047stat_ = 2, c047vpen_ = 5 WHERE c047nume_ = '000000001'"));
    receipt("000000001", "01", "01", "10.00");
    EXPECT_TRUE(ZTATUALIZASTATUSDUPLICATA("1", "000000001", "01"));
    EXPECT_EQ(statusOf("000000001"), "2 5.00");
    // the same key in another branch is not this branch's title
    title("000000002", "01", "50.00", "20240401", "000001", "20240301", "0002");
    receipt("000000002", "01", "01", "50.00");
    EXPECT_TRUE(ZTATUALIZASTATUSDUPLICATA("1", "000000002", "01"));
    EXPECT_EQ(one("SELECT CONCAT(c047stat_, ' ', c047vpen_) FROM arq047 WHERE c047fili_ = '0002'"), "1 50.00");
}

// ---- the titles list ----

TEST_F(ReceivablesTest, TitlesListConditions) {
    title("000000010", "01", "100.00", "20240320");
    title("000000010", "02", "100.00", "20240720");              // beyond today + 90
    title("000000011", "01", "55.55", "20240301", "000002");
    title("000000012", "01", "10.00", "20240110");               // before the period
    receipt("000000011", "01", "01", "5.55");
    ZTATUALIZASTATUSDUPLICATA("1", "000000011", "01");
    title("000000013", "01", "20.00", "20240325");
    receipt("000000013", "01", "01", "20.00", "0", "0", "000009", "20240312");
    ZTATUALIZASTATUSDUPLICATA("1", "000000013", "01");
    auto keys = [&](const TitleSearch& s) {
        auto d = ZtSqlData::New(titleListSql(s));
        EXPECT_TRUE(d->cLastError.empty()) << titleListSql(s);
        std::string out;
        for (d->GoTop(); !d->Eof(); d->Skip())
            out += (out.empty() ? "" : " ") + d->Fld("c047nume_").toString().substr(7) + "/" + d->Fld("c047parc_").toString();
        return out;
    };
    TitleSearch base;
    base.from = Date(2024, 2, 14);
    base.to = Date(2024, 6, 13);
    struct Case {
        const char* name;
        std::function<void(TitleSearch&)> set;
        const char* expected;
    } cases[] = {
        {"open and partly received, by number", [](TitleSearch&) {}, "10/01 11/01"},
        {"partly received only", [](TitleSearch& s) { s.status = 2; }, "11/01"},
        {"received only", [](TitleSearch& s) { s.status = 3; }, "13/01"},
        {"all, by due date", [](TitleSearch& s) { s.status = 4; s.order = 2; }, "11/01 10/01 13/01"},
        {"all, by last payment, titles without one last", [](TitleSearch& s) { s.status = 4; s.order = 3; }, "11/01 13/01 10/01"},
        {"all, by value", [](TitleSearch& s) { s.status = 4; s.order = 4; }, "13/01 11/01 10/01"},
        {"all, by customer name", [](TitleSearch& s) { s.status = 4; s.order = 5; }, "11/01 10/01 13/01"},
        {"value from only", [](TitleSearch& s) { s.valueFrom = 5556; }, "10/01"},
        {"value to only", [](TitleSearch& s) { s.valueTo = 5555; }, "11/01"},
        {"value range", [](TitleSearch& s) { s.status = 4; s.valueFrom = 2000; s.valueTo = 5555; }, "11/01 13/01"},
        {"from above to finds nothing", [](TitleSearch& s) { s.valueFrom = 9000; s.valueTo = 100; }, ""},
        {"customer name with an apostrophe", [](TitleSearch& s) { s.expression = "D'ARC"; }, "10/01"},
        {"a LIKE wildcard is taken literally", [](TitleSearch& s) { s.expression = "%"; }, ""},
        {"the preset opening lists the whole invoice",
         [](TitleSearch& s) { s.invoice = std::make_pair(std::string("1"), std::string("000000010")); }, "10/01 10/02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TitleSearch s = base;
        c.set(s);
        EXPECT_EQ(keys(s), c.expected);
    }
}

// ---- edit and delete ----

TEST_F(ReceivablesTest, EditWritesTheValueAndItsChangeLog) {
    title("000000020", "01", "100.00", "20240320");
    TitleEdit e{"1", "000000020", "01", Date(2024, 3, 20), 8000, 0, ""};
    EXPECT_EQ(saveTitleEdit(e, Date(2024, 3, 15)), TitleWrite::Written);
    EXPECT_EQ(statusOf("000000020"), "1 80.00");
    const std::string history = one("SELECT c047hist_ FROM arq047 WHERE c047nume_ = '000000020'");
    EXPECT_EQ(history, "\r\n\r\n" + std::string(54, '-') + "\r\nData: 15/03/2024\r\nAlterado campo valor para 80.00\r\n");
    // saving again without a change appends nothing
    EXPECT_EQ(saveTitleEdit(e, Date(2024, 3, 16)), TitleWrite::Written);
    EXPECT_EQ(one("SELECT c047hist_ FROM arq047 WHERE c047nume_ = '000000020'"), history);
    // every field changed: one line each, in order
    TitleEdit all{"1", "000000020", "01", Date(2024, 4, 1), 7550, 125, "PAGAR NO BALCÃO D'ÁGUA"};
    EXPECT_EQ(saveTitleEdit(all, Date(2024, 3, 17)), TitleWrite::Written);
    EXPECT_EQ(one("SELECT SUBSTRING(c047hist_, " + std::to_string(history.size() + 1) + ") FROM arq047 WHERE c047nume_ = '000000020'"),
              "\r\n\r\n" + std::string(54, '-') + "\r\nData: 17/03/2024\r\nAlterado campo data vencimento para 01/04/2024\r\n"
              "Alterado campo valor para 75.50\r\nAlterado campo observação para PAGAR NO BALCÃO D'ÁGUA\r\n"
              "Alterado campo desconto para 1.25\r\n");
    EXPECT_EQ(one("SELECT c047obs_ FROM arq047 WHERE c047nume_ = '000000020'"), "PAGAR NO BALCÃO D'ÁGUA");
}

TEST_F(ReceivablesTest, EditAndDeleteAreRefusedOnceAReceiptExists) {
    title("000000021", "01", "100.00", "20240320");
    // the grid still shows status 1; a receipt arrived since it was read
    receipt("000000021", "01", "01", "40.00");
    TitleEdit e{"1", "000000021", "01", Date(2024, 3, 20), 9000, 0, ""};
    EXPECT_EQ(saveTitleEdit(e, Date(2024, 3, 15)), TitleWrite::Refused);
    EXPECT_EQ(statusOf("000000021"), "1 100.00");
    EXPECT_EQ(one("SELECT c047valo_ FROM arq047 WHERE c047nume_ = '000000021'"), "100.00");
    EXPECT_EQ(deleteTitle("1", "000000021", "01"), TitleWrite::Refused);
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq047"), "1");
    // a title whose status moved on is refused as well
    title("000000022", "01", "100.00", "20240320");
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq047 SET c047stat_ = 2 WHERE c047nume_ = '000000022'"));
    EXPECT_EQ(saveTitleEdit({"1", "000000022", "01", Date(2024, 3, 20), 9000, 0, ""}, Date(2024, 3, 15)), TitleWrite::Refused);
    // without receipts the delete goes through; a title gone is reported as missing
    title("000000023", "01", "100.00", "20240320");
    EXPECT_EQ(deleteTitle("1", "000000023", "01"), TitleWrite::Written);
    EXPECT_EQ(deleteTitle("1", "000000023", "01"), TitleWrite::Missing);
    EXPECT_EQ(saveTitleEdit({"1", "000000023", "01", Date(2024, 3, 20), 9000, 0, ""}, Date(2024, 3, 15)), TitleWrite::Missing);
}

TEST_F(ReceivablesTest, EditValidation) {
    const Date emission(2024, 3, 1);
    struct Case {
        TitleEdit e;
        std::vector<std::string> problems;
    } cases[] = {
        {{"1", "1", "01", Date(2024, 3, 1), 100, 0, ""}, {}},
        {{"1", "1", "01", Date(), 100, 0, ""}, {"É necessário informar a data de vencimento corretamente!"}},
        {{"1", "1", "01", Date(1979, 12, 31), 0, 0, ""},
         {"O ano de vencimento não parece correto!", "Data de vencimento não pode ser menor que a data de emissão!",
          "É necessário informar um valor de duplicata maior que zero!"}},
        {{"1", "1", "01", Date(2024, 4, 1), 100001, 0, ""}, {"O valor da duplicata não pode ser maior que o valor da fatura!"}},
        {{"1", "1", "01", Date(2024, 4, 1), 100000, 0, ""}, {}},
        // the discount granted comes off what the title owes: never below zero, never above its value
        {{"1", "1", "01", Date(2024, 4, 1), 100, -1, ""}, {"O desconto da duplicata não pode ser negativo."}},
        {{"1", "1", "01", Date(2024, 4, 1), 100, 101, ""}, {"O desconto da duplicata não pode ser maior que o valor da duplicata!"}},
        {{"1", "1", "01", Date(2024, 4, 1), 100, 100, ""}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(titleEditProblems(c.e, emission, 100000), c.problems);
}

TEST_F(ReceivablesTest, DetailLogAndContactHistory) {
    title("000000030", "01", "100.00", "20240320");
    receipt("000000030", "01", "01", "30.00", "1.50", "0.25", "000004");
    receipt("000000030", "01", "02", "20.00", "0", "0", "000005");
    ZTATUALIZASTATUSDUPLICATA("1", "000000030", "01");
    const Date today(2024, 3, 15);
    EXPECT_FALSE(historyWithNote("", contactTemplate(today), today));   // the template alone is no note
    const std::string typed = contactTemplate(today) + "JOANA\r\nPROMETEU PAGAR SEXTA";
    ASSERT_TRUE(appendContactNote("1", "000000030", "01", typed, today));
    TitleRow row{1, "1", "000000030", "01", "000001-JOANA", Date(2024, 3, 20), Date(2024, 3, 1), 10000, ""};
    const std::string text = titleLogText(row).value_or("");
    // 100,00 less 30,00 received with 1,50 of interest and 0,25 of discount, less 20,00
    EXPECT_NE(text.find("  Valor Pendente: " + w13("51,25") + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("10/03/2024 " + w13("30,00") + " " + w13("1,50") + " " + w13("0,25") + "   01  000004 \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  Totais   " + w13("50,00") + " " + w13("1,50") + " " + w13("0,25") + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Contatos Registrados:\r\n--------------------\r\n" + typed), std::string::npos) << text;
}

// ---- batches ----

std::vector<ReceiptEntry> threeEntries() {
    return {{"1", "000000040", "01", "000001", 10000, 0, 1000, 9000},
            {"1", "000000041", "01", "000002", 5000, 250, 0, 5250},
            {"1", "000000042", "01", "000001", 2000, 0, 0, 700}};
}

TEST_F(ReceivablesTest, BatchIsRecordedWholeAndPrinted) {
    title("000000040", "01", "100.00", "20240320");
    title("000000041", "01", "50.00", "20240320", "000002");
    title("000000042", "01", "20.00", "20240320");
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO sequencial_m (arq000, arq047b) VALUES ('0001', '41')"));
    const BatchOutcome out = recordListed(threeEntries(), Date(2024, 3, 15));
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.batch, "000042");
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c047nume_, ':', c047baix_, ':', c047lote_, ':', c047pagt_, ':', c047pago_, ':', "
                  "c047vdup_) ORDER BY c047nume_) FROM arq047b"),
              "000000040:01:000042:2024-03-15:90.00:100.00,000000041:01:000042:2024-03-15:52.50:50.00,"
              "000000042:01:000042:2024-03-15:7.00:20.00");
    EXPECT_EQ(statusOf("000000040"), "3 0.00");   // received less the discount granted: nothing owed
    EXPECT_EQ(statusOf("000000041"), "3 0.00");
    EXPECT_EQ(statusOf("000000042"), "2 13.00");
    // a second receipt of a partly received title is number 02
    const BatchOutcome second = recordListed({{"1", "000000042", "01", "000001", 2000, 0, 0, 1300}}, Date(2024, 3, 15));
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.batch, "000043");
    EXPECT_EQ(one("SELECT c047baix_ FROM arq047b WHERE c047lote_ = '000043'"), "02");
    EXPECT_EQ(statusOf("000000042"), "3 0.00");

    // the report, through the printer's drawing log
    std::vector<std::string> said;
    SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
    setDrawLog(true);
    ZTPRINTLOTEBAIXACONTASRECEBIDAS("000042");
    for (const auto& d : drawLog())
        if (d.kind == "say") said.push_back(d.text);
    setDrawLog(false);
    auto has = [&](const std::string& t) {
        for (const auto& s : said)
            if (s == t) return true;
        return false;
    };
    EXPECT_TRUE(has("Lote de Recebimento de Duplicatas Nº: 000042."));
    EXPECT_TRUE(has("000000040/01 000001-JOANA D'ARC COMÉRCIO LTDA      " + w13("100,00") + " " + w13("0,00") + " " +
                    w13("10,00") + " " + w13("90,00") + " 15/03/2024"));
    EXPECT_TRUE(has(std::string(25, ' ') + "TOTAIS" + std::string(20, ' ') + w13("170,00") + " " + w13("2,50") + " " +
                    w13("10,00") + " " + w13("149,50")));
    int lines = 0;
    for (const auto& s : said) lines += s.rfind("0000000", 0) == 0;
    EXPECT_EQ(lines, 3);
}

TEST_F(ReceivablesTest, FailedBatchesLeaveEveryTableAsItWas) {
    title("000000040", "01", "100.00", "20240320");
    title("000000041", "01", "50.00", "20240320", "000002");
    title("000000042", "01", "20.00", "20240320");
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO sequencial_m (arq000, arq047b) VALUES ('0001', '7')"));
    const std::string before = checksums();
    struct Case {
        const char* name;
        std::function<void()> arrange, undo;
        std::vector<ReceiptEntry> entries;
    } cases[] = {
        {"the last insert fails",
         [&] {
             ASSERT_TRUE(ZTEXECSQL("CREATE TRIGGER refuse_last BEFORE INSERT ON arq047b FOR EACH ROW BEGIN IF "
                                   "NEW.c047nume_ = '000000042' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'; "
                                   "END IF; END"));
         },
         [&] { ASSERT_TRUE(ZTEXECSQL("DROP TRIGGER refuse_last")); }, threeEntries()},
        {"the batch counter cannot be read", [&] { ASSERT_TRUE(ZTEXECSQL("RENAME TABLE sequencial_m TO seq_away")); },
         [&] { ASSERT_TRUE(ZTEXECSQL("RENAME TABLE seq_away TO sequencial_m")); }, threeEntries()},
        {"a title deleted meanwhile", [] {}, [] {},
         {{"1", "000000040", "01", "000001", 10000, 0, 0, 100}, {"1", "000000099", "01", "000001", 10000, 0, 0, 100}}},
        {"the placeholder row", [] {}, [] {}, {{"", "", "", "", 0, 0, 0, 500}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const BatchOutcome out = recordListed(c.entries, Date(2024, 3, 15));
        c.undo();
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(checksums(), before);
    }
    // nothing was stored under a batch of zeros, and the counter gave nothing away
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq047b"), "0");
    EXPECT_EQ(recordListed(threeEntries(), Date(2024, 3, 15)).batch, "000008");
}

// Amounts beyond the column's 9.999.999,99 and titles whose customer row is missing.
TEST_F(ReceivablesTest, ReportAmountsTakeTheRoomTheyNeed) {
    title("000000080", "01", "12345678.90", "20240401", "000001", "20240301");
    title("000000081", "01", "9999999.99", "20240401", "000002", "20240302");
    title("000000082", "01", "0.01", "20240401", "000002", "20240302");
    title("000000083", "01", "5.00", "20240401", "000099", "20240303");   // no such customer
    receipt("000000080", "01", "01", "20000000.00", "1000000.00", "0", "000009", "20240310");
    auto find = [](const ReportText& t, const std::string& what) -> std::string {
        for (const auto& l : t.lines)
            if (l.text.find(what) != std::string::npos) return l.text;
        return {};
    };
    const std::string blank(40, ' ');
    struct Case {
        const char* name;
        bool received;
        std::string lineOf;    // a line holding this text ...
        std::string expect;    // ... holds this one, as printed
    } cases[] = {
        {"a title of eight digits", false, "000000080", "01/04/2024     1.000,00     12.345.678,90 "},
        {"the day total of eight digits", false, "Total do Dia", std::string(68, ' ') + "12.345.678,90"},
        {"the next day's total rounds up to ten million", false, "Total do Dia" + std::string(68, ' ') + "10.000.000,00", "10.000.000,00"},
        {"the closing total", false, "TOTAL" + std::string(75, ' '), "22.345.683,90"},
        {"a title without its customer", false, "000000083", "01   " + blank + " 03/03/2024"},
        {"its amount in the day total", false, "Total do Dia" + std::string(68, ' ') + "        5,00", "5,00"},
        {"a receipt of eight digits", true, "000000080", "10/03/2024         0,00 1.000.000,00         0,00 20.000.000,00"},
        {"the receipts' totals", true, "TOTAIS", std::string(45, ' ') + "        0,00 1.000.000,00         0,00 20.000.000,00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto t = receivablesReportText({Date(2024, 3, 1), Date(2024, 4, 30), "000000", c.received, 1, true});
        ASSERT_TRUE(t);
        const std::string line = find(*t, c.lineOf);
        ASSERT_FALSE(line.empty()) << c.lineOf;
        EXPECT_NE(line.find(c.expect), std::string::npos) << "[" << line << "]";
        for (const auto& l : t->lines) EXPECT_EQ(l.text.find('*'), std::string::npos) << l.text;
    }
}

// The session was dropped while the window sat idle: a batch of two receipts whose second fails
// keeps neither of them and leaves the batch counter as it was; the retry takes the next batch.
TEST_F(ReceivablesTest, BatchAfterTheIdleSessionWasDroppedKeepsNothingWhenItFails) {
    title("000000040", "01", "100.00", "20240320");
    title("000000041", "01", "50.00", "20240320", "000002");
    ASSERT_TRUE(ZTEXECSQL("INSERT INTO sequencial_m (arq000, arq047b) VALUES ('0001', '7')"));
    ASSERT_TRUE(ZTEXECSQL("CREATE TRIGGER refuse_second BEFORE INSERT ON arq047b FOR EACH ROW BEGIN IF "
                          "NEW.c047nume_ = '000000041' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no'; END IF; END"));
    const std::string before = checksums();
    std::string error;
    auto other = velq::DbConnection::open(velq::test::testDbParams(database), &error);
    ASSERT_TRUE(other) << error;
    ASSERT_TRUE(other->Execute("KILL CONNECTION " + one("SELECT CONNECTION_ID()")));
    const std::vector<ReceiptEntry> entries = {{"1", "000000040", "01", "000001", 10000, 0, 0, 10000},
                                               {"1", "000000041", "01", "000002", 5000, 0, 0, 5000}};
    EXPECT_FALSE(recordListed(entries, Date(2024, 3, 15)).ok);
    EXPECT_EQ(checksums(), before);
    ASSERT_TRUE(ZTEXECSQL("DROP TRIGGER refuse_second"));
    const BatchOutcome retry = recordListed(entries, Date(2024, 3, 15));
    EXPECT_TRUE(retry.ok);
    EXPECT_EQ(retry.batch, "000008");
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq047b"), "2");
}

TEST_F(ReceivablesTest, ReceiptListPeriodDependsOnTheOrder) {
    title("000000050", "01", "10.00", "20240401", "000001", "20231201");   // due in the period, emitted before
    title("000000051", "01", "90.00", "20241201", "000002", "20240310");   // emitted in the period, due after
    title("000000052", "01", "30.00", "20240402");
    ASSERT_TRUE(ZTEXECSQL("UPDATE arq047 SET c047stat_ = 3 WHERE c047nume_ = '000000052'"));
    auto keys = [&](int order, int64_t from = 0, int64_t to = 0) {
        ReceiptSearch s{Date(2024, 2, 14), Date(2024, 6, 13), from, to, order, ""};
        auto d = ZtSqlData::New(receiptListSql(s));
        std::string out;
        for (d->GoTop(); !d->Eof(); d->Skip()) out += d->Fld("c047nume_").toString().substr(7);
        return out;
    };
    EXPECT_EQ(keys(1), "50");
    EXPECT_EQ(keys(2), "50");
    EXPECT_EQ(keys(3), "51");
    EXPECT_EQ(keys(4), "51");
    EXPECT_EQ(keys(2, 0, 500), "");
    EXPECT_EQ(keys(2, 500, 1000), "50");
}

// ---- cancellation ----

TEST_F(ReceivablesTest, CancellingABatchRestoresItsTitles) {
    title("000000060", "01", "100.00", "20240320");
    title("000000061", "01", "50.00", "20240320");
    ASSERT_TRUE(recordListed({{"1", "000000060", "01", "000001", 10000, 0, 0, 10000}}, Date(2024, 3, 10)).ok);   // 000001
    ASSERT_TRUE(recordListed({{"1", "000000061", "01", "000001", 5000, 0, 0, 2000}}, Date(2024, 3, 11)).ok);     // 000002
    ASSERT_TRUE(recordListed({{"1", "000000061", "01", "000001", 5000, 100, 50, 3050}}, Date(2024, 3, 12)).ok);  // 000003
    receipt("000000060", "01", "09", "0.00", "0", "0", "000000", "20240312");   // a receipt of batch zero is never listed
    auto batches = [&](const Date& from, const Date& to) {
        auto d = ZtSqlData::New(batchListSql(from, to));
        std::string out;
        for (d->GoTop(); !d->Eof(); d->Skip()) out += d->Fld("c047lote_").toString() + " ";
        return out;
    };
    EXPECT_EQ(batches(Date(2024, 3, 1), Date(2024, 3, 31)), "000001 000002 000003 ");
    EXPECT_EQ(batches(Date(2024, 3, 11), Date(2024, 3, 10)), "");

    EXPECT_EQ(statusOf("000000060"), "3 0.00");
    EXPECT_EQ(statusOf("000000061"), "3 0.00");
    CancelOutcome out = cancelReceiptBatch("000003");
    ASSERT_TRUE(out.found && out.ok);
    EXPECT_EQ(statusOf("000000061"), "2 30.00");   // back to what the first batch gives it
    const ReportText r = exclusionRecordText("000003", out.rows);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[1].text, "000000061/01   02  12/03/2024 000001-JOANA D'ARC COMÉRCIO LTDA      " + w13("1,00") + " " +
                                   w13("0,50") + " " + w13("30,50"));
    EXPECT_EQ(r.lines[2].text, std::string(40, ' ') + "TOTAIS" + std::string(22, ' ') + w13("1,00") + " " + w13("0,50") +
                                   " " + w13("30,50"));
    out = cancelReceiptBatch("000001");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(statusOf("000000060"), "1 100.00");
    EXPECT_FALSE(cancelReceiptBatch("000001").found);
    EXPECT_EQ(batches(Date(2024, 3, 1), Date(2024, 3, 31)), "000002 ");
}

// ---- the receivables report ----

TEST_F(ReceivablesTest, ReportTotalsMatchTheSqlSums) {
    // titles on 01/03, 01/03 and 02/03; receipts of two days
    title("000000070", "01", "100.10", "20240401", "000002", "20240301");
    title("000000071", "01", "0.70", "20240402", "000001", "20240301");
    title("000000072", "01", "0.20", "20240401", "000001", "20240302");
    title("000000073", "01", "999.99", "20240405", "000001", "20240302");
    title("000000074", "01", "10.00", "20240401", "000001", "20240302");
    // 999,97 received with 0,01 of interest and 0,02 of discount leaves 0,01 owed
    ASSERT_TRUE(recordListed({{"1", "000000073", "01", "000001", 99999, 1, 2, 99997},
                                    {"1", "000000074", "01", "000001", 1000, 0, 0, 1000}},
                                   Date(2024, 3, 5)).ok);
    ASSERT_TRUE(recordListed({{"1", "000000070", "01", "000002", 10010, 0, 0, 10}}, Date(2024, 3, 6)).ok);
    const std::string pic = "@E 9,999,999.99";
    auto sqlSum = [&](const std::string& sql) { return velq::TRANSFORM(velq::Value(velq::parseNumber(one(sql))), pic); };
    auto lastLine = [](const ReportText& t) { return t.lines.back().text; };
    auto dayLines = [](const ReportText& t) {
        std::vector<std::string> out;
        for (const auto& l : t.lines)
            if (const auto at = l.text.find("Total do Dia"); at != std::string::npos)
                out.push_back(l.text.substr(l.text.find_first_not_of(' ', at + 12)));
        return out;
    };
    for (int order = 1; order <= 4; ++order) {
        SCOPED_TRACE(order);
        ReceivablesReport r{Date(2024, 3, 1), Date(2024, 4, 30), "000000", false, order, true};
        const auto t = receivablesReportText(r);
        ASSERT_TRUE(t);
        // open titles only: the one received in full is left out
        EXPECT_EQ(lastLine(*t), std::string(18, ' ') + "TOTAL" + std::string(75, ' ') +
                                    sqlSum("SELECT SUM(c047valo_) FROM arq047 WHERE c047stat_ IN (1, 2)"));
        EXPECT_EQ(t->lines.size(), 1 + 4 + dayLines(*t).size() + 1);
        EXPECT_EQ(t->headers[1].text.find(" - Todos os Clientes") != std::string::npos, true);
    }
    {
        ReceivablesReport r{Date(2024, 3, 1), Date(2024, 3, 31), "000000", false, 1, true};
        const auto t = receivablesReportText(r);
        ASSERT_TRUE(t);
        EXPECT_EQ(dayLines(*t), (std::vector<std::string>{"100,80", "1.000,19"}));
    }
    for (int order = 1; order <= 2; ++order) {
        SCOPED_TRACE(order);
        ReceivablesReport r{Date(2024, 3, 1), Date(2024, 3, 31), "", true, order, true};
        const auto t = receivablesReportText(r);
        ASSERT_TRUE(t);
        EXPECT_EQ(lastLine(*t), std::string(24, ' ') + "TOTAIS" + std::string(45, ' ') +
                                    sqlSum("SELECT SUM(c047vdup_) FROM arq047b") + " " +
                                    sqlSum("SELECT SUM(c047juro_) FROM arq047b") + " " +
                                    sqlSum("SELECT SUM(c047desc_) FROM arq047b") + " " +
                                    sqlSum("SELECT SUM(c047pago_) FROM arq047b"));
    }
    {
        // the day line of receipts sums the amounts received
        ReceivablesReport r{Date(2024, 3, 1), Date(2024, 3, 31), "", true, 1, true};
        const auto t = receivablesReportText(r);
        EXPECT_EQ(dayLines(*t), (std::vector<std::string>{"1.009,97", "0,10"}));
    }
    {
        // one customer: only its rows, and no "all customers" in the title
        ReceivablesReport r{Date(2024, 3, 1), Date(2024, 4, 30), "000002", false, 1, false};
        const auto t = receivablesReportText(r);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->lines.size(), 3u);
        EXPECT_EQ(t->headers[1].text, "Em Aberto - Ordem Data de Emissão");
        EXPECT_EQ(lastLine(*t), std::string(18, ' ') + "TOTAL" + std::string(75, ' ') + w12("100,10"));
    }
    EXPECT_FALSE(receivablesReportText({Date(2025, 1, 1), Date(2025, 1, 31), "", false, 1, false}));
}

// ---- two workstations at once (a real server) ----

class ReceivablesOnServerTest : public ReceivablesTest {
protected:
    void SetUp() override {
        if (!velq::test::usingServer()) GTEST_SKIP() << "two workstations need a real server (VELQ_TEST_DB_HOST)";
        ReceivablesTest::SetUp();
        // the branch's counter row, as the company set-up leaves it
        ASSERT_TRUE(ZTEXECSQL("INSERT INTO sequencial_m (arq000, arq047b) VALUES ('0001', '0')"));
    }
    void TearDown() override {
        others.stop();
        ReceivablesTest::TearDown();
    }
    // Another workstation (tests/app/receipt_helper.cpp) on this test's database.
    QProcess* workstation(const QStringList& args) { return others.start(database, args); }
    static std::string nextLine(QProcess* p) { return velq::test::Workstations::nextLine(p); }
    static std::string lastLines(QProcess* p) { return velq::test::Workstations::lastLines(p); }
    // Transactions of this test's database waiting for a lock (read no oftener than the helpers do:
    // the server's table of transactions is refreshed only after 100 ms without a reader).
    long lockWaiters() { return velq::test::lockWaiters(*db, database); }
    // Polls lockWaiters() until a transaction waits, at the pace above (300 ms between reads), so
    // the server's table is refreshed between them.
    bool aReceiptWaitsForTheLock() {
        QElapsedTimer paced;
        bool first = true;
        return velq::test::waitUntil(
            [&] {
                if (!first && paced.elapsed() < 300) return false;
                first = false;
                paced.start();
                return lockWaiters() >= 1;
            },
            "the receipt to wait for the title's lock", velq::test::longWaitMs());
    }
    velq::test::Workstations others{VELQ_RECEIPT_HELPER};
};

// Two workstations list the same eight open titles and receive them at once, ticked in opposite
// orders: the batch that reaches the titles first is stored; the other finds them received since it
// listed them, stores nothing and says which. No title is received twice.
TEST_F(ReceivablesOnServerTest, TwoWorkstationsReceivingTheSameTitlesAtOnce) {
    std::vector<std::string> numbers, names;
    for (int i = 0; i < 8; ++i) {
        numbers.push_back("00000009" + std::to_string(i));
        names.push_back(numbers.back() + "/01");
        title(numbers.back(), "01", "100.00", "20240320", i % 2 ? "000002" : "000001");
    }
    QStringList keys, forwards, backwards;
    for (int i = 0; i < 8; ++i) {
        const QString key = QString::fromStdString("1:" + numbers[i] + ":01");
        keys << key;
        forwards << key + (i % 2 ? ":000002" : ":000001") + ":10000:3000";
        backwards.prepend(key + (i % 2 ? ":000002" : ":000001") + ":10000:4500");
    }
    // a third session holds the titles until the two batches wait for them, so they start together
    QProcess* holder = workstation(QStringList{"hold", "2"} + keys);
    ASSERT_EQ(nextLine(holder), "held");
    QProcess* a = workstation(QStringList{"batch", "20240315"} + forwards);
    QProcess* b = workstation(QStringList{"batch", "20240316"} + backwards);
    EXPECT_EQ(lastLines(holder), "released");
    const std::string outA = lastLines(a), outB = lastLines(b);
    const bool aWon = outA.rfind("ok ", 0) == 0;
    ASSERT_NE(aWon, outB.rfind("ok ", 0) == 0) << outA << " / " << outB;
    std::vector<std::string> order = names;
    if (aWon) std::reverse(order.begin(), order.end());   // the loser names the titles in its own order
    std::string list;
    for (size_t i = 0; i < order.size(); ++i) list += (i == 0 ? "" : i + 1 == order.size() ? " e " : ", ") + order[i];
    EXPECT_EQ(aWon ? outB : outA, "refused As faturas " + list + " foram baixadas em outra estação; nenhuma baixa foi gravada.");
    const std::string batch = (aWon ? outA : outB).substr(3);
    EXPECT_EQ(batch, "000001");   // the refused batch drew no number
    // each title received once, by the winner's batch
    for (const std::string& n : numbers) {
        SCOPED_TRACE(n);
        EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c047baix_, ':', c047lote_, ':', c047pago_)) FROM arq047b WHERE c047nume_ = '" +
                      n + "'"),
                  "01:" + batch + ":" + (aWon ? "30.00" : "45.00"));
        EXPECT_EQ(statusOf(n), aWon ? "2 70.00" : "2 55.00");
    }
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq047b"), "8");
}

TEST_F(ReceivablesOnServerTest, AnEditRacingAReceiptIsRefused) {
    title("000000092", "01", "100.00", "20240320");
    QProcess* holder = workstation({"hold", "2", "1:000000092:01"});
    ASSERT_EQ(nextLine(holder), "held");
    // the receipt reaches the title first; the edit, read from a list that still shows status 1, comes after it
    QProcess* receiving = workstation({"batch", "20240315", "1:000000092:01:000001:10000:4000"});
    ASSERT_TRUE(aReceiptWaitsForTheLock());
    ASSERT_EQ(lockWaiters(), 1);
    const TitleEdit edit{"1", "000000092", "01", Date(2024, 3, 20), 9000, 0, ""};
    EXPECT_EQ(saveTitleEdit(edit, Date(2024, 3, 15)), TitleWrite::Refused);
    EXPECT_EQ(lastLines(holder), "released");
    EXPECT_EQ(lastLines(receiving).rfind("ok ", 0), 0u);
    EXPECT_EQ(one("SELECT c047valo_ FROM arq047 WHERE c047nume_ = '000000092'"), "100.00");
    EXPECT_EQ(statusOf("000000092"), "2 60.00");
    // and a delete racing a receipt the same way
    holder = workstation({"hold", "2", "1:000000092:01"});
    ASSERT_EQ(nextLine(holder), "held");
    receiving = workstation({"batch", "20240316", "1:000000092:01:000001:10000:1000"});
    ASSERT_TRUE(aReceiptWaitsForTheLock());
    ASSERT_EQ(lockWaiters(), 1);
    EXPECT_EQ(deleteTitle("1", "000000092", "01"), TitleWrite::Refused);
    EXPECT_EQ(lastLines(holder), "released");
    EXPECT_EQ(lastLines(receiving).rfind("ok ", 0), 0u);
    EXPECT_EQ(statusOf("000000092"), "2 50.00");
}

// A batch cancelled at one workstation while another receives one of its titles, both let go at the
// same instant, many times: every writer of the receivables takes the titles' locks before the
// receipts', each in key order, and a deadlock is run once more, so neither is told anything. The
// batch is cancelled whichever came first; the receipt is stored when it came first, and refused as
// received elsewhere when the cancellation did; the titles' status follows what stays.
TEST_F(ReceivablesOnServerTest, ABatchCancelledWhileAnotherWorkstationReceivesOneOfItsTitles) {
    const std::vector<std::string> numbers = {"000000101", "000000102", "000000103"};
    int receivedFirst = 0, cancelledFirst = 0;
    for (int run = 0; run < 12; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq047b"));
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq047"));
        std::vector<ReceiptEntry> entries;
        QStringList keys;
        for (const std::string& n : numbers) {
            title(n, "01", "100.00", "20240320");
            entries.push_back({"1", n, "01", "000001", 10000, 0, 0, 3000});
            keys << QString::fromStdString("1:" + n + ":01");
        }
        const BatchOutcome first = recordListed(entries, Date(2024, 3, 14));
        ASSERT_TRUE(first.ok);
        QProcess* holder = workstation(QStringList{"hold", "2"} + keys);
        ASSERT_EQ(nextLine(holder), "held");
        QProcess* canceller = workstation({"cancel", QString::fromStdString(first.batch)});
        QProcess* receiver = workstation({"batch", "20240316", "1:000000102:01:000001:10000:1000"});
        EXPECT_EQ(lastLines(holder), "released");
        const std::string cancelled = lastLines(canceller), received = lastLines(receiver);
        EXPECT_EQ(cancelled, "ok");
        const bool stored = received.rfind("ok ", 0) == 0;
        if (stored) ++receivedFirst;
        else ++cancelledFirst;
        EXPECT_TRUE(stored || received == "refused A fatura 000000102/01 foi baixada em outra estação; nenhuma baixa foi "
                                           "gravada.")
            << received;
        EXPECT_EQ(one("SELECT COUNT(*) FROM arq047b WHERE c047lote_ = " + velq::sql::q(first.batch)), "0");
        EXPECT_EQ(statusOf("000000101"), "1 100.00");
        EXPECT_EQ(statusOf("000000102"), stored ? "2 90.00" : "1 100.00");
        EXPECT_EQ(statusOf("000000103"), "1 100.00");
    }
    std::cout << "the receipt came first " << receivedFirst << " times, the cancellation " << cancelledFirst << "\n";
}

// ---- the windows, as their user sees them ----

// The window's grid (a combo box keeps its list in a popup window of its own).
QAbstractItemView* gridOf(QWidget* w) {
    for (auto* v : w->findChildren<QAbstractItemView*>())
        if (v->window() == w) return v;
    return nullptr;
}

// "Baixar Contas a Receber" searched and its first title ticked from the keyboard (the amount it
// owes proposed as received): the grid.
QAbstractItemView* searchAndTickFirst(QWidget* top) {
    for (auto* b : top->findChildren<QAbstractButton*>())
        if (b->property("velqMsg").toString() == "Clique aqui para fazer a consulta.") b->click();
    QAbstractItemView* grid = gridOf(top);
    if (!grid) return nullptr;
    QApplication::setActiveWindow(top);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Space);
    QApplication::processEvents();
    return grid;
}

TEST_F(ReceivablesTest, WindowsAsTheUserSeesThem) {
    using namespace velq::test;
    title("000000080", "01", "1234.56", "20240320");
    title("000000080", "02", "1234.56", "20240920");   // the preset opening lists it although due later
    title("000000081", "01", "99.90", "20240330", "000002");
    ASSERT_TRUE(recordListed({{"1", "000000081", "01", "000002", 9990, 0, 0, 4000}}, Date(2024, 3, 14)).ok);
    int rows = -1;
    onNextModal([&](QWidget* top) {
        rows = gridOf(top) ? gridOf(top)->model()->rowCount() : -1;
        keepPicture(top, "RECLAN01");
        buttonNamed(top, "Fechar")->click();
    });
    RECLAN01("1", "000000080");
    EXPECT_EQ(rows, 2);   // both instalments of the invoice

    onNextModal([&](QWidget* top) {
        buttonNamed(top, "Baixar")->click();   // nothing ticked
        // the search lists the titles not yet received in full, the partly received one with its pending value
        for (auto* b : top->findChildren<QAbstractButton*>())
            if (b->property("velqMsg").toString() == "Clique aqui para fazer a consulta.") b->click();
        rows = gridOf(top) ? gridOf(top)->model()->rowCount() : -1;
        keepPicture(top, "RECLAN02");
        buttonNamed(top, "Fechar")->click();
    });
    RECLAN02();
    EXPECT_TRUE(notes->saw("Não foi selecionada nenhuma duplicata para baixar !", "message"));
    EXPECT_EQ(rows, 2);   // 000000080/01 and the partly received 000000081/01; 000000080/02 falls due after the period

    for (int mode : {1, 2}) {
        onNextModal([&](QWidget* top) {
            keepPicture(top, mode == 1 ? "RECLAN03_cancelar" : "RECLAN03_imprimir");
            buttonNamed(top, "Fechar")->click();
        });
        RECLAN03(mode);
    }
    onNextModal([&](QWidget* top) {
        keepPicture(top, "RECREL11");
        buttonNamed(top, "Fechar")->click();
    });
    RECREL11();
}

// A title ticked in "Baixar Contas a Receber" is received at another workstation before Baixar, in
// part (its pending amount and status change) or in full (it is received, status 3): the batch
// stores nothing, the user reads which title it was, and the grid shows it as it is now (a title
// received in full is no longer listed).
TEST_F(ReceivablesTest, ABatchOfATitleReceivedElsewhereMeanwhileStoresNothing) {
    using namespace velq::test;
    struct Case {
        const char* name;
        const char* number;
        int64_t elsewhere;                   // what the other workstation received, in cents
        const char* after;                   // the title's status and pending amount
        std::vector<std::string> listed;     // the pending column of the grid afterwards
    };
    const Case cases[] = {
        {"in part", "000000085", 3000, "2 70.00", {"70,00"}},
        {"in full", "000000086", 10000, "3 0.00", {"0,00"}},
    };
    // a batch that went through would print its report: drawn nowhere here
    const CustomPreview shown = SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq047"));
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq047b"));
        title(c.number, "01", "100.00", "20240320");
        notes->shown.clear();
        std::vector<std::string> pendingAfter;
        onNextModal([&](QWidget* top) {
            QAbstractItemView* grid = searchAndTickFirst(top);   // ticked: 100,00 proposed
            ASSERT_NE(grid, nullptr);
            // meanwhile the other workstation receives it
            ASSERT_TRUE(recordListed({{"1", c.number, "01", "000001", 10000, 0, 0, c.elsewhere}}, Date(2024, 3, 14)).ok);
            notes->answers = {1};
            buttonNamed(top, "Baixar")->click();
            for (int r = 0; r < grid->model()->rowCount(); ++r)
                pendingAfter.push_back(velq::utf8::trim(grid->model()->index(r, 6).data().toString().toStdString()));
            buttonNamed(top, "Fechar")->click();
        });
        RECLAN02();
        EXPECT_TRUE(notes->saw("Confirma o recebimento das duplicatas selecionadas ? ", "ask"));
        EXPECT_TRUE(notes->saw("A fatura " + std::string(c.number) + "/01 foi baixada em outra estação; nenhuma baixa foi gravada.",
                               "message"));
        EXPECT_EQ(one("SELECT GROUP_CONCAT(c047pago_) FROM arq047b"), velq::numberFixed(c.elsewhere / 100.0, 2));
        EXPECT_EQ(statusOf(c.number), c.after);
        EXPECT_EQ(pendingAfter, c.listed);
    }
    SETCUSTOMPRINZT_TPREVIEW(shown);
}

// A received amount typed above what the title owes (the interest is paid on top of it) is named
// before anything is asked or stored, as a row ticked without an amount is; what is owed with its
// interest is received.
TEST_F(ReceivablesTest, ATypedReceiptAboveWhatTheTitleOwesIsNamedAndStoresNothing) {
    using namespace velq::test;
    struct Case {
        const char* name;
        const char* number;
        const char* received;   // typed into the received cell
        bool stored;
    };
    const Case cases[] = {
        {"one cent above", "000000091", "100,01", false},
        {"far above", "000000092", "1.000,00", false},
        {"what is owed", "000000093", "100,00", true},
    };
    const CustomPreview shown = SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq047"));
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq047b"));
        title(c.number, "01", "100.00", "20240320");
        notes->shown.clear();
        onNextModal([&](QWidget* top) {
            QAbstractItemView* grid = searchAndTickFirst(top);   // ticked: 100,00 proposed
            ASSERT_NE(grid, nullptr);
            typeCell(gridIn(top), 10, QString::fromUtf8(c.received));
            notes->answers = {1};
            buttonNamed(top, "Baixar")->click();
            buttonNamed(top, "Fechar")->click();
        });
        RECLAN02();
        const std::string problem = "Duplicata " + std::string(c.number) +
                                    "/01: o valor recebido, sem os juros, é maior que o saldo devedor ! \r\n";
        EXPECT_EQ(notes->saw(problem, "memo"), !c.stored);
        EXPECT_EQ(notes->saw("Confirma o recebimento das duplicatas selecionadas ? ", "ask"), c.stored);
        EXPECT_EQ(one("SELECT COUNT(*) FROM arq047b"), c.stored ? "1" : "0");
        EXPECT_EQ(statusOf(c.number), c.stored ? "3 0.00" : "1 100.00");
    }
    SETCUSTOMPRINZT_TPREVIEW(shown);
}

// A batch listed after another batch received its titles (the list shows them as they are now) takes
// off no title more than it still owes: a title received in full takes no second receipt, a title
// partly received no receipt above what is left; the interest is paid on top of what is owed. A
// refused batch stores nothing and names the title.
TEST_F(ReceivablesTest, NoReceiptTakesOffATitleMoreThanItOwes) {
    struct Case {
        const char* name;
        const char* number;
        const char* value;
        ReceiptEntry first;            // recorded before (received == 0: none)
        ReceiptEntry second;           // listed after it, then recorded
        bool stored;
        const char* after;             // the title's status and pending amount afterwards
    };
    const Case cases[] = {
        {"received in full, received again", "000000001", "15.65", {"1", "000000001", "01", "000001", 1565, 0, 0, 1565},
         {"1", "000000001", "01", "000001", 1565, 0, 0, 1565}, false, "3 0.00"},
        {"received in full, received again with interest", "000000002", "15.65",
         {"1", "000000002", "01", "000001", 1565, 0, 0, 1565}, {"1", "000000002", "01", "000001", 1565, 100, 0, 100},
         false, "3 0.00"},
        {"a second receipt above what is left", "000000005", "45.67", {"1", "000000005", "01", "000001", 4567, 0, 0, 2740},
         {"1", "000000005", "01", "000001", 4567, 0, 0, 2740}, false, "2 18.27"},
        {"one cent above what is owed", "000000006", "45.67", {},
         {"1", "000000006", "01", "000001", 4567, 0, 0, 4568}, false, "1 45.67"},
        {"what is left, with interest on top", "000000007", "45.67", {"1", "000000007", "01", "000001", 4567, 0, 0, 2740},
         {"1", "000000007", "01", "000001", 4567, 150, 0, 1977}, true, "3 0.00"},
        {"what is owed less a discount", "000000008", "45.67", {},
         {"1", "000000008", "01", "000001", 4567, 0, 67, 4500}, true, "3 0.00"},
        {"what is owed less a discount, one cent above", "000000009", "45.67", {},
         {"1", "000000009", "01", "000001", 4567, 0, 67, 4501}, false, "1 45.67"},
        {"part with interest, then the rest", "000000010", "100.00", {"1", "000000010", "01", "000001", 10000, 500, 0, 4500},
         {"1", "000000010", "01", "000001", 10000, 0, 0, 6000}, true, "3 0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        title(c.number, "01", c.value, "20240320");
        if (c.first.received > 0) {
            ASSERT_TRUE(recordListed({c.first}, Date(2024, 3, 14)).ok);
        }
        const std::string receipts = "SELECT COUNT(*) FROM arq047b WHERE c047nume_ = '" + std::string(c.number) + "'";
        const std::string before = one(receipts);
        const BatchOutcome out = recordListed({c.second}, Date(2024, 3, 15));
        EXPECT_EQ(out.ok, c.stored);
        EXPECT_EQ(out.changed, c.stored ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.number) + "/01"});
        EXPECT_EQ(one(receipts), std::to_string(std::atoi(before.c_str()) + (c.stored ? 1 : 0)));
        EXPECT_EQ(statusOf(c.number), c.after);
    }
}

// The batch takes a title as the grid listed it: a change of its status alone (a receipt of interest
// only leaves what is pending as it was) or of its pending amount alone since the list was read
// refuses it; and a batch given the same title twice, or an amount received not above zero, or an
// amount below zero or beyond its column, is refused whole as it is handed in, whatever window did
// or did not stop it. Nothing of a refused batch is stored.
TEST_F(ReceivablesTest, ABatchRefusesWhatTheGridCouldNotHaveListed) {
    title("000000011", "01", "100.00", "20240320");
    title("000000012", "01", "100.00", "20240320");
    title("000000013", "01", "100.00", "20240320");
    // 11: 5,00 received, all of it interest: received, but owing the 100,00 still
    ASSERT_TRUE(recordListed({{"1", "000000011", "01", "000001", 10000, 500, 0, 500}}, Date(2024, 3, 14)).ok);
    ASSERT_EQ(statusOf("000000011"), "2 100.00");
    // 12: received twice, the status the same, less pending
    ASSERT_TRUE(recordListed({{"1", "000000012", "01", "000001", 10000, 0, 0, 3000}}, Date(2024, 3, 14)).ok);
    ASSERT_EQ(statusOf("000000012"), "2 70.00");
    const std::string before = checksums();
    ASSERT_TRUE(recordListed({{"1", "000000012", "01", "000001", 10000, 0, 0, 1000}}, Date(2024, 3, 14)).ok);
    const std::string stored = checksums();
    ASSERT_NE(stored, before);
    struct Case {
        const char* name;
        std::vector<ReceiptEntry> entries;
        std::vector<std::string> changed;
        const char* refused;   // what the refusal says, or empty
    } cases[] = {
        {"listed before a receipt of interest", {{"1", "000000011", "01", "000001", 10000, 0, 0, 10000, 1, 10000}},
         {"000000011/01"}, ""},
        {"listed before a second receipt", {{"1", "000000012", "01", "000001", 10000, 0, 0, 6000, 2, 7000}},
         {"000000012/01"}, ""},
        {"the same title twice",
         {{"1", "000000013", "01", "000001", 10000, 0, 0, 5000, 1, 10000}, {"1", "000000013", "01", "000001", 10000, 0, 0, 5000, 1, 10000}},
         {}, "A duplicata 000000013/01 consta mais de uma vez no lote"},
        {"nothing received", {{"1", "000000013", "01", "000001", 10000, 0, 0, 0, 1, 10000}}, {},
         "A duplicata 000000013/01 não tem valor recebido"},
        {"received below zero", {{"1", "000000013", "01", "000001", 10000, 0, 0, -100, 1, 10000}}, {},
         "A duplicata 000000013/01 não tem valor recebido"},
        {"a discount below zero", {{"1", "000000013", "01", "000001", 10000, 0, -100, 10000, 1, 10000}}, {},
         "O desconto da duplicata 000000013/01 não pode ser negativo."},
        {"interest below zero", {{"1", "000000013", "01", "000001", 10000, -100, 0, 10000, 1, 10000}}, {},
         "Os juros da duplicata 000000013/01 não podem ser negativos."},
        {"received beyond what a duplicate holds", {{"1", "000000013", "01", "000001", 10000, 0, 0, 1000000000000000, 1, 10000}},
         {}, "O valor recebido da duplicata 000000013/01 (R$ 10.000.000.000.000,00) passa do máximo de R$ 9.999.999.999.999,99."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BatchOutcome out = recordReceiptBatch(c.entries, Date(2024, 3, 15));
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.changed, c.changed);
        if (*c.refused) EXPECT_EQ(out.refused.rfind(c.refused, 0), 0u) << out.refused;
        else EXPECT_EQ(out.refused, "");
        EXPECT_EQ(checksums(), stored);
    }
}

// The answer to the batch's COMMIT is lost (the server fails right after committing): the batch is
// found on file by its number and reported recorded, and its titles are never received twice.
TEST_F(ReceivablesTest, ABatchWhoseCommitAnswerWasLostIsRecordedOnce) {
    title("000000086", "01", "100.00", "20240320");
    title("000000087", "01", "50.00", "20240320", "000002");
    bool lose = true;
    velq::DbConnection::setCommitAnswerLossForTests([&] { return std::exchange(lose, false); });
    const BatchOutcome out = recordListed({{"1", "000000086", "01", "000001", 10000, 0, 0, 10000},
                                           {"1", "000000087", "01", "000002", 5000, 0, 0, 2000}},
                                          Date(2024, 3, 15));
    velq::DbConnection::setCommitAnswerLossForTests({});
    EXPECT_FALSE(lose) << "the COMMIT's answer was not lost";
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.batch, "000001");
    EXPECT_EQ(one("SELECT GROUP_CONCAT(CONCAT(c047nume_, ':', c047lote_, ':', c047pago_) ORDER BY c047nume_) FROM arq047b"),
              "000000086:000001:100.00,000000087:000001:20.00");
    // Baixar again from the grid as it was: refused, nothing twice
    const BatchOutcome again = recordReceiptBatch({{"1", "000000087", "01", "000002", 5000, 0, 0, 2000, 1, 5000}},
                                                  Date(2024, 3, 15));
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.changed, (std::vector<std::string>{"000000087/01"}));
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq047b"), "2");
    EXPECT_EQ(statusOf("000000087"), "2 30.00");
    // and its cancellation, whose answer is lost as well, is reported done
    lose = true;
    velq::DbConnection::setCommitAnswerLossForTests([&] { return std::exchange(lose, false); });
    const CancelOutcome cancelled = cancelReceiptBatch(out.batch);
    velq::DbConnection::setCommitAnswerLossForTests({});
    EXPECT_FALSE(lose);
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq047b"), "0");
    EXPECT_EQ(statusOf("000000087"), "1 50.00");
}

// ---- the contact history window ----

// Closes the window when a failed check left it open, so that the test goes on.
void closeIfOpen(QWidget* w) {
    if (w && w->isVisible()) {
        ADD_FAILURE() << w->windowTitle().toStdString() << " was left open";
        w->close();
    }
}

// The search button of a list window.
QAbstractButton* searchButton(QWidget* top) {
    for (auto* b : top->findChildren<QAbstractButton*>())
        if (b->property("velqMsg").toString() == "Clique aqui para fazer a consulta.") return b;
    return nullptr;
}

// The frame of a window by its title.
QGroupBox* frameTitled(QWidget* top, const QString& title) {
    for (auto* g : top->findChildren<QGroupBox*>())
        if (g->title() == title) return g;
    return nullptr;
}

// Where a frame is drawn and where its inside begins (below its title, within its border), in
// the window's coordinates.
QRect frameRect(QGroupBox* g, QWidget* window, QStyle::SubControl part) {
    QStyleOptionGroupBox o;
    o.initFrom(g);
    o.text = g->title();
    o.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    o.lineWidth = 1;
    return g->style()->subControlRect(QStyle::CC_GroupBox, &o, part, g).translated(g->mapTo(window, QPoint(0, 0)));
}

// Every label whose text reaches into a frame, drawn wholly inside the frame's contents and at
// least two pixels clear of its border line: one line per label on or across a border.
std::vector<std::string> labelsOnFrameBorders(QWidget* window) {
    std::vector<std::string> out;
    for (auto* g : window->findChildren<QGroupBox*>()) {
        if (!g->isVisibleTo(window)) continue;
        const QRect frame = frameRect(g, window, QStyle::SC_GroupBoxFrame);
        const QRect inside = frameRect(g, window, QStyle::SC_GroupBoxContents).intersected(frame.adjusted(3, 3, -3, -3));
        for (auto* l : window->findChildren<QLabel*>()) {
            if (!l->isVisibleTo(window) || g->isAncestorOf(l)) continue;
            const QRect r = velq::test::shownRect(l, window);
            if (r.isEmpty() || !r.intersects(frame) || inside.contains(r)) continue;
            std::ostringstream line;
            line << "\"" << l->text().trimmed().toStdString() << "\" at " << r.x() << "," << r.y() << " " << r.width() << "x"
                 << r.height() << " is not inside \"" << g->title().toStdString() << "\" (" << inside.x() << "," << inside.y()
                 << " " << inside.width() << "x" << inside.height() << ")";
            out.push_back(line.str());
        }
    }
    return out;
}

// The memo fields of the history window: the earlier contacts (read-only) and the new one.
struct HistoryFields {
    QPlainTextEdit* earlier = nullptr;
    QPlainTextEdit* fresh = nullptr;
};
HistoryFields historyFields(QWidget* w) {
    HistoryFields f;
    for (auto* e : w->findChildren<QPlainTextEdit*>()) (e->isReadOnly() ? f.earlier : f.fresh) = e;
    return f;
}

// Types the text into the control, a line feed as the Enter key.
void typeLines(QWidget* w, const QString& text) {
    for (QChar c : text) {
        if (c == '\n') QTest::keyClick(w, Qt::Key_Return);
        else velq::test::typeKeys(w, QString(c));
    }
    QApplication::processEvents();
}

TEST_F(ReceivablesTest, ContactHistoryTakesTheTypingIntoTheNewNoteOnly) {
    using namespace velq::test;
    title("000000085", "01", "100.00", "20240320");
    // a change-log block and a contact note, as the edit form and this window store them
    const std::string rule = std::string(54, '-');
    const std::string stored = "\r\n\r\n" + rule + "\r\nData: 01/03/2024\r\nAlterado campo valor para 100.00\r\n\r\n" + rule +
                               "\r\nData: 05/03/2024\r\nContato: JOANA\r\nHistórico: PEDIU PRAZO\r\n";
    const std::string storedTrimmed = stored.substr(4, stored.size() - 6);
    const std::string note = rule + "\r\nData: 15/03/2024\r\nContato: \r\nHistórico: ";
    struct Case {
        const char* name;
        QString typed;          // after the template, where the keyboard starts
        std::string expected;   // the stored history after Gravar
    } cases[] = {
        {"a note of one line", "Ligação: cliente paga dia 20", storedTrimmed + "\r\n" + note + "Ligação: cliente paga dia 20"},
        {"a note of two lines, its line break as the history keeps them", "JOANA\nPAGA DIA 20  \n",
         storedTrimmed + "\r\n" + note + "JOANA\r\nPAGA DIA 20"},
        {"nothing typed", "", stored},
        {"blanks only", "    ", stored},
        {"line breaks and blanks only", "\n  \n\n", stored},
    };
    const auto history = [&] { return one("SELECT c047hist_ FROM arq047 WHERE c047nume_ = '000000085'"); };
    bool pictured = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ZTEXECSQL("UPDATE arq047 SET c047hist_ = " + velq::sql::q(stored) + " WHERE c047nume_ = '000000085'"));
        bool historySeen = false;
        onNextModal(
            [&](QWidget* list) {
                if (auto* b = searchButton(list)) b->click();
                auto* open = buttonNamed(list, "Histórico");
                EXPECT_TRUE(open && open->isEnabled());
                const auto stopWaiting = onNextModal(
                    [&](QWidget* h) {
                        historySeen = true;
                        const HistoryFields f = historyFields(h);
                        if (!f.earlier || !f.fresh) {
                            ADD_FAILURE() << "the window has no field for the earlier contacts and one for the new";
                            h->close();
                            return;
                        }
                        // both fields inside their frames, clear of the other frame
                        QGroupBox* before = frameTitled(h, "Registro de Contato(s) Anterior(es):");
                        QGroupBox* now = frameTitled(h, "Informe Abaixo o Registro de Contato Atual:");
                        if (before && now) {
                            const QRect e(f.earlier->mapTo(h, QPoint(0, 0)), f.earlier->size());
                            const QRect n(f.fresh->mapTo(h, QPoint(0, 0)), f.fresh->size());
                            EXPECT_TRUE(frameRect(before, h, QStyle::SC_GroupBoxContents).contains(e));
                            EXPECT_TRUE(frameRect(now, h, QStyle::SC_GroupBoxContents).contains(n));
                            EXPECT_FALSE(e.intersects(frameRect(now, h, QStyle::SC_GroupBoxFrame)));
                            EXPECT_FALSE(n.intersects(frameRect(before, h, QStyle::SC_GroupBoxFrame)));
                        } else {
                            ADD_FAILURE() << "the history's frames are missing";
                        }
                        EXPECT_EQ(f.earlier->toPlainText().toStdString(),
                                  QString::fromStdString(storedTrimmed).replace("\r\n", "\n").toStdString());
                        const QString earlier = f.earlier->toPlainText();
                        EXPECT_TRUE(waitForFocus(f.fresh, "the new contact's field"));
                        if (!pictured) {
                            pictured = true;
                            keepPicture(h, "RECLAN01_historico");
                        }
                        // the earlier contacts take neither the keyboard nor the mouse's focus, and no key changes them
                        EXPECT_EQ(f.earlier->focusPolicy(), Qt::NoFocus);
                        QTest::mouseClick(f.earlier->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
                        letTimersRun();
                        EXPECT_EQ(QApplication::focusWidget(), f.fresh);
                        typeLines(f.earlier, "XYZ\n");
                        QTest::keyClick(f.earlier, Qt::Key_Backspace);
                        QTest::keyClick(f.earlier, Qt::Key_Delete);
                        QTest::keyClick(f.earlier, Qt::Key_V, Qt::ControlModifier);
                        EXPECT_EQ(f.earlier->toPlainText(), earlier);
                        // the typing goes on after the template, into the new field only
                        if (QApplication::focusWidget() != f.fresh) f.fresh->setFocus();
                        QWidget* typing = QApplication::focusWidget();
                        typeLines(typing ? typing : f.fresh, c.typed);
                        EXPECT_EQ(f.fresh->toPlainText(), QString::fromStdString(note).replace("\r\n", "\n") + c.typed);
                        EXPECT_EQ(f.earlier->toPlainText(), earlier);
                        EXPECT_EQ(history(), stored);   // nothing is written before Gravar
                        if (auto* save = buttonNamed(h, "Gravar")) save->click();
                        EXPECT_TRUE(waitUntil([h] { return !h->isVisible(); }, "the history window to close"));
                        closeIfOpen(h);
                    },
                    "the contact history");
                if (open) open->click();
                if (!historySeen) stopWaiting();   // never to act on a later window
                closeIfOpen(QApplication::activeModalWidget() != list ? QApplication::activeModalWidget() : nullptr);
                if (auto* b = buttonNamed(list, "Fechar")) b->click();
                closeIfOpen(list);
            },
            "the titles list");
        RECLAN01();
        EXPECT_TRUE(historySeen);
        EXPECT_EQ(history(), c.expected);
    }
}

// ---- the looks of the receivables windows ----

// Each cell's text as the grid draws it (2 pixels a side inside its column) fits its column. An
// amount column holds the widest amount of its picture; its amounts end on one line at the right
// (the digits line up) and at least a blank's width before the column beside it, so that an amount
// never runs into the next column's text.
std::vector<std::string> cutCells(QWidget* window, const std::set<int>& amountColumns, const std::string& picture) {
    std::vector<std::string> out;
    auto* v = qobject_cast<QTableView*>(gridOf(window));
    if (!v) return {"no grid"};
    const QFontMetrics fm(v->font());
    const int blank = fm.horizontalAdvance(' ');
    auto* m = v->model();
    const auto heading = [&](int c) { return m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(); };
    for (int c = 0; c < m->columnCount(); ++c) {
        const int room = v->columnWidth(c);
        // where a text drawn in the column ends, from the column's left edge
        const auto end = [&](const QModelIndex& i, const QString& text) {
            const bool right = i.isValid() && (i.data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
            return right ? room - 2 : 2 + fm.horizontalAdvance(text);
        };
        if (amountColumns.count(c)) {
            const QString widest = QString::fromStdString(velq::TRANSFORM(velq::Value(9999999.99), picture));
            if (end(m->index(0, c), widest) + blank > room)
                out.push_back(heading(c) + ": the widest amount \"" + widest.toStdString() + "\" ends at " +
                              std::to_string(end(m->index(0, c), widest)) + " of " + std::to_string(room) +
                              ", less than a blank before the next column");
        }
        std::set<int> ends;
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex i = m->index(r, c);
            QString text = i.data(Qt::DisplayRole).toString();
            while (text.endsWith(' ')) text.chop(1);   // trailing blanks draw nothing
            if (fm.horizontalAdvance(text) + 4 > room)
                out.push_back(heading(c) + " \"" + text.toStdString() + "\" needs " + std::to_string(fm.horizontalAdvance(text) + 4) +
                              " of " + std::to_string(room));
            if (!amountColumns.count(c)) continue;
            ends.insert(end(i, text));
            if (end(i, text) + blank > room)
                out.push_back(heading(c) + " \"" + text.toStdString() + "\" runs into the next column");
        }
        if (ends.size() > 1) out.push_back(heading(c) + ": the amounts do not line up on the right");
    }
    return out;
}

TEST_F(ReceivablesTest, ReceivablesWindowsShowTheirLabelsAndCellsWhole) {
    using namespace velq::test;
    // the longest name the register holds, and amounts as wide as the pictures go
    customer("000003", "COMERCIAL DE FERRAGENS E MATERIAIS DE CONSTRUÇÃO SÃO JOÃO L");
    title("000000086", "01", "9999999.99", "20240320", "000003");
    title("000000087", "01", "8888888.88", "20240321", "000003");
    struct Case {
        const char* name;
        std::function<void()> open;
        std::set<int> amounts;   // the grid's amount columns
    } cases[] = {
        {"Duplicatas a Receber", [] { RECLAN01(); }, {5}},
        {"Baixar Contas a Receber", [] { RECLAN02(); }, {5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool seen = false;
        onNextModal(
            [&](QWidget* top) {
                seen = true;
                if (auto* b = searchButton(top)) b->click();
                QApplication::processEvents();
                for (const auto& p : labelsOnFrameBorders(top)) ADD_FAILURE() << p;
                EXPECT_EQ(gridOf(top) ? gridOf(top)->model()->rowCount() : 0, 2);
                for (const auto& p : cutCells(top, c.amounts, "@E 9,999,999.99")) ADD_FAILURE() << p;
                keepPicture(top, std::string(c.name == std::string("Duplicatas a Receber") ? "RECLAN01" : "RECLAN02") + "_valores");
                if (auto* b = buttonNamed(top, "Fechar")) b->click();
                closeIfOpen(top);
            },
            c.name);
        c.open();
        EXPECT_TRUE(seen);
    }
}

// "Baixar Contas a Receber" proposes for each ticked title what leaves it owing nothing (pending,
// with the interest, less the discount, as they are typed), totals what is received of the ticked
// titles only, shows a title of R$ 100.000.000,00 whole in every amount column, and refuses at Baixar
// a receipt that, net of its interest and with its discount, is more than the title owes.
TEST_F(ReceivablesTest, TheReceiptWindowProposesWhatIsOwedAndTotalsWhatIsReceived) {
    using namespace velq::test;
    title("000000095", "01", "100000000.00", "20240318");
    title("000000096", "01", "100.00", "20240319");
    title("000000097", "01", "50.00", "20240320");
    std::vector<std::string> proposed, totals, cut;
    auto total = [](QWidget* top) {
        for (auto* l : top->findChildren<QLabel*>()) {
            const std::string t = velq::utf8::trim(l->text().toStdString());
            if (!t.empty() && t.find_first_not_of("0123456789.,") == std::string::npos) return t;
        }
        return std::string("?");
    };
    onNextModal([&](QWidget* top) {
        if (auto* b = searchButton(top)) b->click();
        QAbstractItemView* grid = gridOf(top);
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->model()->rowCount(), 3);
        auto cell = [grid](int row, int col) { return velq::utf8::trim(grid->model()->index(row, col).data().toString().toStdString()); };
        auto key = [&](Qt::Key k) {
            QApplication::setActiveWindow(top);
            grid->setFocus();
            QTest::keyClick(grid, k);
            QApplication::processEvents();
        };
        // an amount typed into a cell of the second row, as the user types it over what it held
        auto type = [&](int col, const char* text) {
            ZT_TWBrowse* g = gridIn(top);
            g->GoToRow(2);
            typeCell(g, col, text);
        };
        key(Qt::Key_Space);   // 95/01 ticked
        key(Qt::Key_Down);
        key(Qt::Key_Space);   // 96/01 ticked
        key(Qt::Key_Down);
        key(Qt::Key_Space);   // 97/01 ticked
        for (const auto& p : cutCells(top, {5, 6, 7, 8, 9}, "@E 9,999,999.99")) cut.push_back(p);
        proposed.push_back(cell(0, 9));
        totals.push_back(total(top));
        key(Qt::Key_Space);   // 97/01 unticked
        totals.push_back(total(top));
        type(8, "5");    // interest on 96/01
        proposed.push_back(cell(1, 9));
        type(9, "10");   // and a discount
        proposed.push_back(cell(1, 9));
        totals.push_back(total(top));
        type(10, "60");  // received in part
        totals.push_back(total(top));
        type(10, "96");  // 91,00 net of interest, with 10,00 of discount: more than the 100,00 owed
        notes->shown.clear();
        buttonNamed(top, "Baixar")->click();
        buttonNamed(top, "Fechar")->click();
    });
    RECLAN02();
    EXPECT_EQ(cut, std::vector<std::string>{});
    EXPECT_EQ(proposed, (std::vector<std::string>{"100.000.000,00", "105,00", "95,00"}));
    EXPECT_EQ(totals, (std::vector<std::string>{"100.000.150,00", "100.000.100,00", "100.000.095,00", "100.000.060,00"}));
    EXPECT_TRUE(notes->saw("Duplicata 000000096/01: o valor recebido, sem os juros, mais o desconto é maior que o saldo devedor",
                           "memo") ||
                notes->saw("Duplicata 000000096/01: o valor recebido, sem os juros, mais o desconto é maior que o saldo devedor"))
        << (notes->shown.empty() ? "" : notes->shown.back().text);
    EXPECT_EQ(one("SELECT COUNT(*) FROM arq047b"), "0");
}

// A search that finds nothing leaves the blank row in the grid, and the grid's status text says that
// nothing was found, never "1 registro" over the blank row; a title found is counted.
TEST_F(ReceivablesTest, AnEmptySearchSaysNothingWasFoundOverItsBlankRow) {
    using namespace velq::test;
    struct Case {
        const char* name;
        std::function<void()> open;
        bool withTitle;
        const char* status;
    } cases[] = {
        {"Duplicatas a Receber", [] { RECLAN01(); }, false, "Sua busca não retornou dados."},
        {"Baixar Contas a Receber", [] { RECLAN02(); }, false, "Sua busca não retornou dados."},
        {"Lotes de Duplicatas Recebidas", [] { RECLAN03(2); }, false, "Sua busca não retornou dados."},
        {"Duplicatas a Receber", [] { RECLAN01(); }, true, "Sua busca retornou 1 registro."},
        {"Baixar Contas a Receber", [] { RECLAN02(); }, true, "Sua busca retornou 1 registro."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.withTitle ? " with a title" : " with none"));
        ASSERT_TRUE(ZTEXECSQL("DELETE FROM arq047"));
        if (c.withTitle) title("000000090", "01", "150.00", "20240320");
        notes->defaultAnswer = 1;
        std::string status;
        int rows = 0;
        onNextModal(
            [&](QWidget* top) {
                if (auto* b = searchButton(top)) b->click();
                QApplication::processEvents();
                if (auto* g = gridOf(top)) {
                    status = g->statusTip().toStdString();
                    rows = g->model()->rowCount();
                }
                if (auto* b = buttonNamed(top, "Fechar")) b->click();
                closeIfOpen(top);
            },
            c.name);
        c.open();
        EXPECT_EQ(rows, 1);
        EXPECT_EQ(status, c.status);
    }
}

// The notifier of a window test whose wait panel is the program's own: the panel shows (with its
// "Cancelar" for a statement the server keeps waiting), the messages are scripted.
struct PanelNotifier : velq::ScriptedNotifier {
    std::shared_ptr<ZTPanel> panel;
    void waitOpen(const std::string& text) override {
        ScriptedNotifier::waitOpen(text);
        if (panel) WPANELREFRESH(panel, text);
        else panel = WPANELWINDOW(text);
    }
    void waitClose() override {
        ScriptedNotifier::waitClose();
        WPANELCLOSE(panel);
        panel.reset();
    }
};

// The visible "Cancelar" of the wait panel.
QPushButton* panelCancel() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            for (auto* b : top->findChildren<QPushButton*>())
                if (b->text() == "Cancelar" && b->isVisible()) return b;
    return nullptr;
}

// Another workstation holds the titles' table locked while "Duplicatas a Receber" searches. The user
// gives the search up from the wait panel, with its "Cancelar" or with Esc: the read ends on the
// server at once, the window is as it was (its rows, its buttons, Fechar among them) and says the
// wait was given up. A lock held past the installation's bound ends the search too, naming the
// table. Once the lock goes, the same search lists the title.
TEST_F(ReceivablesOnServerTest, ASearchUnderAHeldTableLockIsGivenUpAndTheWindowStaysUsable) {
    using namespace velq::test;
    title("000000093", "01", "100.00", "20240320");
    auto panels = std::make_shared<PanelNotifier>();
    velq::installNotifier(panels);
    installPanelStatementWait();
    std::string error;
    auto other = velq::DbConnection::open(testDbParams(database), &error);
    ASSERT_TRUE(other) << error;
    struct Case {
        const char* name;
        std::function<void(QPushButton*)> giveUp;   // empty: the user waits
        unsigned lockWait;                          // the installation's bound, seconds
        const char* told;
    };
    const Case cases[] = {
        {"Cancelar clicked", [](QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }, 60,
         "A espera pelo servidor de dados foi cancelada: a operação não foi concluída e nada foi alterado.\r\n"
         "A janela continua como estava."},
        {"Esc on the panel", [](QPushButton* b) { QTest::keyClick(b, Qt::Key_Escape); }, 60,
         "A espera pelo servidor de dados foi cancelada: a operação não foi concluída e nada foi alterado.\r\n"
         "A janela continua como estava."},
        {"the bound runs out", {}, 1,
         "Uma das tabelas arq047 ou arq040 está bloqueada por outra estação, e o servidor de dados esperou por 1 "
         "segundos sem conseguir lê-la ou gravá-la.\r\nA operação não foi concluída e nada foi alterado; tente de novo "
         "em instantes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velq::DbParams p = testDbParams(database);
        p.lockWaitSeconds = c.lockWait;
        db = velq::DbConnection::open(p, &error);
        ASSERT_TRUE(db) << error;
        oSistema->hConnect = db;
        panels->shown.clear();
        int rowsBefore = -1, rowsAfter = -1, rowsUnlocked = -1;
        bool usable = false, cancelShown = false;
        onNextModal([&](QWidget* top) {
            QAbstractButton* search = searchButton(top);
            ASSERT_NE(search, nullptr);
            rowsBefore = gridOf(top)->model()->rowCount();
            ASSERT_TRUE(other->Execute("LOCK TABLES arq047 WRITE"));
            QTimer press;
            QObject::connect(&press, &QTimer::timeout, [&] {
                QPushButton* b = panelCancel();
                if (!b) return;
                cancelShown = true;
                if (c.giveUp) {
                    press.stop();
                    c.giveUp(b);
                }
            });
            press.start(50);
            search->click();   // returns once the search has ended
            press.stop();
            rowsAfter = gridOf(top)->model()->rowCount();
            QAbstractButton* close = buttonNamed(top, "Fechar");
            usable = close && close->isEnabled() && !PANELHOLDSINPUT() && !panelCancel();
            ASSERT_TRUE(other->Execute("UNLOCK TABLES"));
            search->click();
            rowsUnlocked = gridOf(top)->model()->rowCount();
            if (close) close->click();
            closeIfOpen(top);
        });
        RECLAN01();
        EXPECT_TRUE(cancelShown) << "the panel offered no Cancelar while the server kept the search waiting";
        EXPECT_EQ(rowsAfter, rowsBefore);
        EXPECT_TRUE(usable);
        EXPECT_EQ(panels->count("message"), 1u);
        std::string told;
        for (const auto& s : panels->shown)
            if (s.kind == "message") told += s.text + "\n";
        EXPECT_TRUE(panels->saw(c.told, "message")) << told;
        EXPECT_EQ(rowsUnlocked, 1);
    }
    velq::installNotifier(notes);
    velq::DbConnection::setStatementWait(nullptr);
}

// Esc from a button closes "Duplicatas a Receber", whichever button has the keyboard and however
// it got there (a click that showed something, Tab).
TEST_F(ReceivablesTest, EscFromAButtonClosesTheTitlesWindow) {
    using namespace velq::test;
    title("000000088", "01", "150.00", "20240320");
    for (const char* caption : {"Ver Log", "Histórico", "Fechar"}) {
        SCOPED_TRACE(caption);
        bool open = true;
        QWidget* focus = nullptr;
        onNextModal([&](QWidget* top) {
            if (auto* b = searchButton(top)) b->click();
            QApplication::processEvents();
            QAbstractButton* b = buttonNamed(top, caption);
            if (!b || !b->isEnabled()) {
                ADD_FAILURE() << "no button to press";
                static_cast<QDialog*>(top)->done(0);
                return;
            }
            if (std::string(caption) == "Ver Log") QTest::mouseClick(b, Qt::LeftButton);   // the log is shown and closed
            else b->setFocus(Qt::TabFocusReason);
            settleFocus();
            focus = QApplication::focusWidget();
            QTest::keyClick(focus, Qt::Key_Escape);
            velq::test::letTimersRun();
            open = top->isVisible();
            if (open) static_cast<QDialog*>(top)->done(0);
        });
        RECLAN01();
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(focus));
        EXPECT_FALSE(open) << "Esc left the window open";
    }
}

// Enter in Data Final of "Lotes de Duplicatas Recebidas" lists the period's batches.
TEST_F(ReceivablesTest, EnterOnTheLastDateListsTheBatches) {
    using namespace velq::test;
    title("000000089", "01", "150.00", "20240320");
    receipt("000000089", "01", "01", "150.00", "0", "0", "000011", "20240310");
    std::vector<std::string> batches;
    onNextModal([&](QWidget* top) {
        typeInto(top, "Informe a data inicial do periodo desejado para consulta.", "01032024");
        typeInto(top, "Informe a data final do periodo desejado para consulta.", "31032024");
        velq::test::letTimersRun();
        if (auto* g = gridOf(top))
            for (int r = 0; r < g->model()->rowCount(); ++r)
                batches.push_back(velq::utf8::trim(g->model()->index(r, 0).data().toString().toStdString()));
        keepPicture(top, "RECLAN03_enter");
        if (auto* b = buttonNamed(top, "Fechar")) b->click();
        closeIfOpen(top);
    });
    RECLAN03(2);
    EXPECT_EQ(batches, std::vector<std::string>{"000011"});
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
