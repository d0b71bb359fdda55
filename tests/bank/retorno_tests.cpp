// Return files made from the layouts: the members of each detail per layout, malformed files
// refused by line number before any title, line ends, one title per T and U, paid only when paid.
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "bank/retorno.h"
#include "bank_support.h"
#include "support/testenv.h"

using namespace velq;
namespace fs = std::filesystem;

namespace {

// A record of the given width, blanks, with fields laid at their positions.
struct Rec {
    std::string s;
    explicit Rec(size_t width) : s(width, ' ') {}
    Rec& put(size_t from, const std::string& v) {
        s.replace(from - 1, v.size(), v);
        return *this;
    }
};

std::string header400(const std::string& bank) {
    return Rec(400).put(1, "02RETORNO01COBRANCA").put(27, "00000000000004567890").put(77, bank).put(80, "BANCO EXEMPLO").put(395, "000001").s;
}
std::string trailer400() { return Rec(400).put(1, "9").s; }

// A detail of a CNAB 400 return: the bank's positions filled from one set of values.
std::string detail400(const std::string& bank, const std::string& oc, const std::string& rej = {}) {
    Rec r(400);
    r.put(1, bank == "001" ? "7" : "1");
    r.put(109, oc);
    r.put(147, "100325");                 // due
    r.put(111, "120325");                 // paid
    r.put(166, "237").put(169, "01234");
    r.put(267, "0000000000250");         // fine and interest 2.50
    r.put(254, "0000000123456");         // value / paid 1234.56
    r.put(153, "0000000123456");
    if (bank == "001") r.put(64, "12345670000000001").put(176, "130325").put(87, rej.empty() ? "00" : rej);
    if (bank == "033") r.put(63, "00000125").put(38, "DOC-033").put(296, "130325");
    if (bank == "237") r.put(71, "123400000015").put(117, "000123").put(296, "130325").put(319, rej.empty() ? "0000000000" : rej);
    if (bank == "341") r.put(63, "00000001").put(38, "000123").put(296, "130325").put(378, rej.empty() ? "00000000" : rej);
    if (bank == "409") r.put(63, "000000012365000").put(117, "000123").put(296, "130325");
    if (bank == "422") r.put(63, "000000123").put(117, "000123").put(105, rej.empty() ? "000" : rej).put(108, "2");
    if (bank == "756") r.put(63, "00000219001").put(117, "000123").put(176, "130325");
    return r.s;
}

std::string header240(const std::string& bank) {
    return Rec(240).put(1, bank + "00000").put(18, "2").put(19, "11222333000181").put(59, "000013000123").put(103, "BANCO EXEMPLO").s;
}
std::string batch240(const std::string& bank) { return Rec(240).put(1, bank + "00011T01").s; }
std::string segT(const std::string& bank, int seq, const std::string& oc, const std::string& nn, const std::string& value) {
    Rec r(240);
    r.put(1, bank + "00013").put(9, std::to_string(10000 + seq).substr(1)).put(14, "T").put(16, oc);
    r.put(74, "10032025").put(82, value);
    if (bank == "104") r.put(40, nn).put(59, "DOC" + nn.substr(nn.size() - 3)).put(214, "0000000000");
    else r.put(38, nn).put(106, "DOC" + nn.substr(nn.size() - 3));
    r.put(97, "237").put(100, "01234");
    return r.s;
}
std::string segU(const std::string& bank, int seq, const std::string& paid, const std::string& payDate) {
    Rec r(240);
    r.put(1, bank + "00013").put(9, std::to_string(10000 + seq).substr(1)).put(14, "U").put(16, "06");
    r.put(18, "000000000000150").put(78, paid).put(138, payDate).put(146, "13032025");
    return r.s;
}
std::string trailerBatch240(const std::string& bank) { return Rec(240).put(1, bank + "00015").s; }
std::string trailer240(const std::string& bank) { return Rec(240).put(1, bank + "99999").s; }

std::string join(const std::vector<std::string>& recs, const std::string& end = "\r\n", bool last = true) {
    std::string out;
    for (size_t i = 0; i < recs.size(); ++i) {
        out += recs[i];
        if (last || i + 1 < recs.size()) out += end;
    }
    return out;
}

class ReturnFiles : public velq::test::AppTest {
protected:
    velq::test::TempDir dir;
    int n = 0;
    std::string write(const std::string& bytes) {
        const fs::path p = dir.path() / ("ret" + std::to_string(++n) + ".ret");
        std::ofstream(p, std::ios::binary) << bytes;
        fs::copy_file(p, velq::test::artifactDir("bank") / ("retorno-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                                           "-" + std::to_string(n) + ".ret"),
                      fs::copy_options::overwrite_existing);
        return p.string();
    }
};

struct Got {
    std::string nn, doc, oc, bco, ag, desc;
    double valor, pago, multa;
    std::string venc, pagto, credito;
    bool pagoFlag, ok;
};

std::vector<Got> readAll(oRetorno& r) {
    std::vector<Got> out;
    while (!r.eof()) {
        out.push_back({r.cNossoNumero, r.cNumDoc, r.cOcorrencia, r.cBcoPag, r.cNumAgencia, r.cDescOcorrencia, r.nValor, r.nPago,
                       r.nMulta, r.DtVenc.toDMY(), r.DtPagto.toDMY(), r.DtCredito.toDMY(), r.isPago, r.isOk});
        r.Next();
    }
    return out;
}

TEST_F(ReturnFiles, Cnab400MembersPerBank) {
    struct Row {
        const char* bank;
        const char* nn;
        const char* doc;
        double valor, pago;
        const char* credito;
        const char* bco;
    } rows[] = {
        {"001", "12345670000000001", "0000000001", 1234.56, 1234.56, "13/03/2025", "237"},
        {"033", "00000125", "DOC-033                  ", 1234.56, 1234.56, "13/03/2025", "237"},
        {"237", "123400000015", "000123    ", 1234.56, 1234.56, "13/03/2025", "237"},
        {"341", "000000000001", "000123                   ", 1234.56, 1234.56, "13/03/2025", "237"},
        {"409", "000000012365000", "000123      ", 1234.56, 1234.56, "13/03/2025", "237"},
        {"422", "000000000123", "000123    ", 1234.56, 0, "  /  /    ", ""},
        {"756", "00000219001", "000123    ", 1234.56, 1234.56, "13/03/2025", "237"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bank);
        oRetorno r(row.bank, write(join({header400(row.bank), detail400(row.bank, "06"), detail400(row.bank, "02"), trailer400()})));
        ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
        EXPECT_EQ(r.cCodBco, row.bank);
        EXPECT_EQ(r.cNomeBco, "BANCO EXEMPLO  ");
        EXPECT_EQ(r.cCnpj, std::string(14, '0'));
        auto got = readAll(r);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].nn, row.nn);
        EXPECT_EQ(got[0].doc, row.doc);
        EXPECT_EQ(got[0].oc, "06");
        EXPECT_DOUBLE_EQ(got[0].valor, row.valor);
        EXPECT_DOUBLE_EQ(got[0].pago, row.pago);
        EXPECT_DOUBLE_EQ(got[0].multa, 2.50);
        EXPECT_EQ(got[0].venc, "10/03/2025");
        EXPECT_EQ(got[0].pagto, std::string(row.bank) == "341" ? "13/03/2025" : "12/03/2025");
        EXPECT_EQ(got[0].credito, row.credito);
        EXPECT_EQ(got[0].bco, row.bco);
        EXPECT_TRUE(got[0].pagoFlag);
        EXPECT_FALSE(got[1].pagoFlag);
        if (std::string(row.bank) != "422") {
            EXPECT_EQ(got[0].desc, "Liquidação normal");
            EXPECT_EQ(got[1].desc, "Entrada Confirmada");
            EXPECT_TRUE(got[1].ok);
        }
    }
}

TEST_F(ReturnFiles, OccurrenceTexts) {
    struct Row {
        const char* bank;
        const char* oc;
        const char* rej;
        const char* text;
        bool pago;
    } rows[] = {
        {"001", "03", "09", "Entrada Rejeitada motivo: data de vencimento inválida", false},
        {"001", "03", "85", "Entrada Rejeitada motivo: Recusa do Comando “41” – Parâmetro de Liquidação Parcial.", false},
        {"001", "03", "68", "Entrada Rejeitada motivo: ", false},
        {"001", "05", "00", "Liquidação normal", true},
        {"001", "09", "10", "Baixado Automat. via arquivo motivo 10", false},
        {"001", "72", "52", "Alteração de cobrança: reembolso de título vendor ou descontado, quando ocorrerem reembolsos de "
                            "títulos por falta de liquidação. Não há migração de carteira descontada para simples.", false},
        {"001", "99", "00", "", false},
        // 237: a rejection field holding the code 17 counts as paid; 01 70 does not hold it
        {"237", "02", "1700000000", "Entrada Confirmada", true},
        {"237", "02", "0170000000", "Entrada Confirmada", false},
        {"237", "06", "0000000000", "Liquidação normal", true},
        {"756", "10", "", "Baixado conforme instruções da agência motivo           ", true},
        // 409 and 422: paid only for a liquidation
        {"409", "03", "", "Entrada Rejeitada motivo: ", false},
        {"409", "17", "", "Liquidação após baixa ou Título não registrado", true},
        {"409", "15", "", "Liquidacao em Cartório", true},
        {"422", "03", "021", "", false},
        {"422", "07", "000", "", true},
        {"422", "09", "000", "", false},
    };
    for (const auto& row : rows) {
        oRetorno r(row.bank, write(join({header400(row.bank), detail400(row.bank, row.oc, row.rej), trailer400()})));
        ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
        ASSERT_FALSE(r.eof());
        EXPECT_EQ(r.cDescOcorrencia, row.text) << row.bank << " " << row.oc << " " << row.rej;
        EXPECT_EQ(r.isPago, row.pago) << row.bank << " " << row.oc << " " << row.rej;
    }
    EXPECT_EQ(oRetorno::motivoRejeicao("01"), "Identificação inválida");
    EXPECT_EQ(oRetorno::motivoRejeicao("99"), "Outros motivos");
    int known = 0;
    for (int i = 0; i < 100; ++i) {
        char c[3] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10), 0};
        known += !oRetorno::motivoRejeicao(c).empty();
    }
    EXPECT_EQ(known, 83);
}

TEST_F(ReturnFiles, Cnab240OneDetailPerTitle) {
    for (const char* bank : {"104", "033", "341"}) {
        SCOPED_TRACE(bank);
        const bool caixa = std::string(bank) == "104";
        const std::string nn1 = caixa ? "14000000000000001" : "00000000000000000001";
        const std::string nn2 = caixa ? "14000000000000002" : "00000000000000000002";
        oRetorno r(bank, write(join({header240(bank), batch240(bank), segT(bank, 1, "06", nn1, "000000000010000"),
                                     segU(bank, 2, "000000000010150", "12032025"), segT(bank, 3, "02", nn2, "000000000020000"),
                                     segU(bank, 4, "000000000000000", "00000000"), trailerBatch240(bank), trailer240(bank)})));
        ASSERT_TRUE(r.lFileOk) << r.cMsgErro;
        EXPECT_FALSE(r.CNAB400);
        EXPECT_EQ(r.cCodBco, bank);
        EXPECT_EQ(r.cCnpj, "11222333000181");
        EXPECT_EQ(r.cContaCorrente, "000013000123");
        auto got = readAll(r);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].nn, nn1);
        EXPECT_EQ(got[0].doc.substr(0, 6), "DOC001");
        EXPECT_DOUBLE_EQ(got[0].valor, 100.00);
        EXPECT_DOUBLE_EQ(got[0].pago, 101.50);
        EXPECT_DOUBLE_EQ(got[0].multa, 1.50);
        EXPECT_EQ(got[0].pagto, "12/03/2025");
        EXPECT_EQ(got[0].credito, "13/03/2025");
        EXPECT_EQ(got[0].bco, "237");
        EXPECT_EQ(got[0].ag, "01234");
        EXPECT_TRUE(got[0].pagoFlag);
        // the second title has its own values, nothing of the first
        EXPECT_EQ(got[1].nn, nn2);
        EXPECT_DOUBLE_EQ(got[1].valor, 200.00);
        EXPECT_DOUBLE_EQ(got[1].pago, 0);
        EXPECT_EQ(got[1].pagto, "  /  /    ");
        EXPECT_FALSE(got[1].pagoFlag);
        EXPECT_TRUE(got[1].ok);
    }
}

TEST_F(ReturnFiles, MalformedFilesAreRefusedByLine) {
    const std::string h = header400("237"), d = detail400("237", "06"), t = trailer400();
    std::string letters = d;
    letters.replace(253, 13, "00000012A3456");
    std::string badDate = d;
    badDate.replace(146, 6, "310225");
    const std::string b = "104";
    struct Row {
        const char* name;
        std::string bytes;
        const char* message;
    } rows[] = {
        {"short line", join({h, d.substr(0, 399), t}), "Arquivo de retorno inválido: linha 2: registro com 399 bytes (esperados 400)"},
        {"long line", join({h, d, d + " ", t}), "Arquivo de retorno inválido: linha 3: registro com 401 bytes (esperados 400)"},
        {"letters in an amount", join({h, d, letters, t}), "Arquivo de retorno inválido: linha 3: valor \"00000012A3456\" não numérico nas posições 254-266"},
        {"impossible date", join({h, badDate, t}), "Arquivo de retorno inválido: linha 2: data \"310225\" inválida nas posições 147-152"},
        {"no trailer", join({h, d, d}), "Arquivo de retorno inválido: linha 3: falta o registro trailer (tipo 9) no fim do arquivo"},
        {"not a return", join({Rec(400).put(1, "01REMESSA").s, d, t}), "Arquivo de retorno inválido: linha 1: o registro header não começa por 02RETORNO"},
        {"other length", join({std::string(300, ' ')}), "Arquivo de retorno inválido: linha 1: registro com 300 bytes (esperados 400 ou 240)"},
        {"T without U", join({header240(b), batch240(b), segT(b, 1, "06", "14000000000000001", "000000000010000"), trailerBatch240(b), trailer240(b)}),
         "Arquivo de retorno inválido: linha 4: segmento T da linha 3 sem o segmento U"},
        {"U without T", join({header240(b), batch240(b), segU(b, 1, "000000000010150", "12032025"), trailerBatch240(b), trailer240(b)}),
         "Arquivo de retorno inválido: linha 3: segmento U sem o segmento T"},
        {"240 no file trailer", join({header240(b), batch240(b), segT(b, 1, "06", "14000000000000001", "000000000010000"),
                                      segU(b, 2, "000000000010150", "12032025"), trailerBatch240(b)}),
         "Arquivo de retorno inválido: linha 6: falta o trailer de arquivo (tipo 9)"},
        {"240 bad payment date", join({header240(b), batch240(b), segT(b, 1, "06", "14000000000000001", "000000000010000"),
                                       segU(b, 2, "000000000010150", "30022025"), trailerBatch240(b), trailer240(b)}),
         "Arquivo de retorno inválido: linha 4: data \"30022025\" inválida nas posições 138-145"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        notes->shown.clear();
        oRetorno r("237", write(row.bytes));
        EXPECT_FALSE(r.lFileOk);
        EXPECT_TRUE(r.eof());
        EXPECT_TRUE(r.cNossoNumero.empty());
        EXPECT_EQ(r.cMsgErro, row.message);
        EXPECT_TRUE(notes->saw(row.message));
    }
}

TEST_F(ReturnFiles, LineEndsAndRereading) {
    const std::vector<std::string> recs = {header400("341"), detail400("341", "06"), detail400("341", "02"), trailer400()};
    oRetorno crlf("341", write(join(recs)));
    oRetorno lf("341", write(join(recs, "\n")));
    oRetorno open("341", write(join(recs, "\r\n", false)));
    const auto a = readAll(crlf);
    ASSERT_EQ(a.size(), 2u);
    for (oRetorno* r : {&lf, &open}) {
        ASSERT_TRUE(r->lFileOk) << r->cMsgErro;
        const auto b = readAll(*r);
        ASSERT_EQ(b.size(), a.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(b[i].nn, a[i].nn);
            EXPECT_EQ(b[i].pago, a[i].pago);
            EXPECT_EQ(b[i].desc, a[i].desc);
        }
    }
    const std::string again = write(join(recs));
    oRetorno first("341", again), second("341", again);
    const auto x = readAll(first), y = readAll(second);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(x[i].nn + x[i].doc + x[i].oc, y[i].nn + y[i].doc + y[i].oc);
}

TEST_F(ReturnFiles, AnotherBanksFileGivesNoDetail) {
    oRetorno r("237", write(join({header400("341"), detail400("341", "06"), trailer400()})));
    EXPECT_TRUE(r.lFileOk);
    EXPECT_TRUE(r.eof());
    oRetorno missing("237", (dir.path() / "nada.ret").string());
    EXPECT_FALSE(missing.lFileOk);
    EXPECT_TRUE(missing.eof());
    oRetorno caixa400("104", write(join({header400("104"), detail400("104", "06"), trailer400()})));
    EXPECT_TRUE(caixa400.eof());
}

TEST_F(ReturnFiles, ReadlnCountsTheBytes) {
    const std::string bytes = join({header400("237"), detail400("237", "06"), trailer400()}, "\n", false);
    oRetorno r("237", write(bytes));
    EXPECT_EQ(r.nLen, static_cast<long long>(bytes.size()));
    EXPECT_EQ(r.Readln().substr(0, 9), "02RETORNO");
    EXPECT_EQ(r.nLen, static_cast<long long>(bytes.size() - 401));
    r.Readln();
    EXPECT_EQ(r.Readln().substr(0, 1), "9");
    EXPECT_EQ(r.nLen, 0);
    EXPECT_EQ(r.Readln(), "");
}

}  // namespace
