// Cancellation, correction letter, voiding and service status against the loopback stand-in of the
// tax authority, on the embedded database: what is recorded, which answer files are kept, what the
// user is told; the correction print read back from the line report's drawing log.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/utilities/CRIA.h"
#include "app/nfe/FATLAN16.h"
#include "app/nfe/FATLAN18.h"
#include "app/start/FATLAN19.h"
#include "app/nfe/FATLAN22.h"
#include "app/utilities/TOOLS.h"
#include "data/reference.h"
#include "data/sql.h"
#include "platform/settings.h"
#include "platform/utf8.h"
#include "print/preview.h"
#include "print/printer.h"
#include "register_ui.h"
#include "screen_keys.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "support/testenv.h"
#include "support/timeouts.h"
#include "ui/multiget.h"
#include "ui/uitest.h"
#include "nfe_events_fixture.h"
#include "window_release.h"

namespace fs = std::filesystem;
using velq::test::SefazStub;
using velq::test::TestPki;
using Mode = SefazStub::Mode;

namespace {

// Lists the period's sent invoices in the transmitted-invoices window and marks the first.
void searchAndMarkTheFirst(QWidget* list) {
    // The list stays empty until the period is searched, so the search comes before the row is
    // selected; the events are processed to let the grid fill.
    QTest::mouseClick(velq::test::smallButton(list, "Pesquisar as notas enviadas no período."), Qt::LeftButton);
    QApplication::processEvents();
    velq::test::selectGridRow(list, 0);
    // Space sets the mark on the selected row. The buttons of this window work on the marked rows,
    // so selecting alone would not be enough.
    QTest::keyClick(velq::test::gridOf(list), Qt::Key_Space);
    QApplication::processEvents();
}

using velq::test::events::kAuthProtocol;
using velq::test::events::kKey;
using velq::test::events::kNumber;

// Adds two readers for what the user was told: plain messages and the memo window, which the
// notifier records as separate kinds.
class Events : public velq::test::EventsInstallation {
protected:
    // Searches from the newest entry back and gives an empty text when no message was shown, so an
    // unexpected silence fails the comparison.
    std::string lastMessage() const {
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "message") return it->text;
        return {};
    }
    // Title and text are joined with a bar, so that one comparison covers both.
    std::string lastMemo() const {
        for (auto it = notes->shown.rbegin(); it != notes->shown.rend(); ++it)
            if (it->kind == "memo") return it->title + "|" + it->text;
        return {};
    }
};

// ---- cancellation ----

TEST_F(Events, CancellationRecordsOnlyARegisteredEvent) {
    // Four ways for a cancellation to end, of which one may be recorded. The last case fails
    // before anything is sent, because the authorised file is missing.
    struct Case {
        const char* name;
        Mode mode;
        bool removeAuthorisedFile;
        std::string log;       // beginning of the log
        bool recorded;
    } cases[] = {
        {"registered", Mode::Authorised, false, "NF 000000123: 135-Evento registrado", true},
        {"refused", Mode::Rejected, false, "Falha no cancelamento NF 000000123: 573-Rejeição: Duplicidade de evento", false},
        {"server error", Mode::Http500, false, "Falha no cancelamento NF 000000123: 500 - Internal Server Error", false},
        {"no authorised file", Mode::Authorised, true, "Não foi possível abrir o arquivo Xml da NFe 000000123: ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case cancels the invoice and removes its receivable. Writing the data anew
        // gives each case an authorised invoice to start from.
        seed();
        const size_t was = eventRequests();
        stub->setMode(c.mode);
        // Has to come after seed(), which writes this very file.
        if (c.removeAuthorisedFile) fs::remove(emitidas / (kKey + "-nfe.xml"));
        const std::string log = fatlan16::CANCELINVOICES({entry()}, "Cancelamento por erro no pedido do cliente");
        EXPECT_EQ(log.rfind(c.log, 0), 0u) << log;
        // The log of an invoice ends with a line break, in success and in failure, so that the
        // logs of several invoices can follow one another.
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
        EXPECT_EQ(fs::exists(emitidas / (kKey + "-can.xml")), c.recorded);
        // The cancellation's mark, protocol and time go into columns of their own. After a refusal
        // they must be empty, or the invoice would pass for cancelled while it is still valid at
        // the authority.
        EXPECT_EQ(one("SELECT c201canc_ AS v FROM arq201"), c.recorded ? "S" : "");
        EXPECT_EQ(one("SELECT c201pcan_ AS v FROM arq201"), c.recorded ? SefazStub::kProtocol : "");
        // the authorisation's protocol is kept either way: the DANFE and the mail print it
        EXPECT_EQ(one("SELECT c201prot_ AS v FROM arq201"), kAuthProtocol);
        EXPECT_EQ(one("SELECT c201dcan_ AS v FROM arq201"), c.recorded ? "2026-12-15T10:00:00-03:00" : "");
        // Status 4 is the cancelled invoice and 3 the authorised one. The receivable goes with the
        // cancellation and stays in all other cases.
        EXPECT_EQ(one("SELECT c044stat_ AS v FROM arq044"), c.recorded ? "4" : "3");
        EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq047"), c.recorded ? "0" : "1");
        // Compared with the count before the step, since the stub also counts the requests of the
        // earlier cases. No request may leave when the file is missing.
        EXPECT_EQ(eventRequests() - was, c.removeAuthorisedFile ? 0u : 1u);
    }
}

// A request the network library could not complete says first in Portuguese what failed and what
// to check, then the library's own text; nothing is recorded.
TEST_F(Events, AnUnreachableAuthoritySaysWhatToCheckBeforeTheLibrarysText) {
    // Two failures below the level of HTTP: a connection that nobody takes and a server
    // certificate that is not accepted. Each must lead to its own hint.
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string hint;
    } cases[] = {
        {"nobody listening", [] { velq::InstallSettings::set("nfe/endpoint_override", "https://127.0.0.1:1"); },
         "Não foi possível conectar ao servidor do serviço. Verifique a conexão com a internet, o proxy e se a rede "
         "permite a conexão."},
        {"a server certificate of no trusted authority", [] { velq::InstallSettings::set("network/ca_bundle", ""); },
         "O certificado do servidor do serviço não foi aceito. Verifique a data e a hora do computador e as "
         "autoridades certificadoras instaladas."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed();
        // Both settings are put right before each case, so that the certificate case does not also
        // suffer from the dead address of the case before it.
        velq::InstallSettings::set("nfe/endpoint_override", stub->baseUrl());
        velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
        c.setup();
        const std::string log = fatlan16::CANCELINVOICES({entry()}, "Cancelamento por erro no pedido do cliente");
        // The order of the text is part of the check: the invoice, the general sentence, the hint
        // on its own line, and the library's words last.
        const std::string head = "Falha no cancelamento NF 000000123: Não foi possível estabelecer comunicação com o "
                                 "webservice.\r\n" + c.hint + "\r\n";
        EXPECT_EQ(log.rfind(head, 0), 0u) << log;
        // More than four characters have to follow the hint, so a bare line break at the end does
        // not pass for the library's text.
        EXPECT_GT(log.size(), head.size() + 4) << log;   // the library's words follow
        EXPECT_EQ(one("SELECT c201canc_ AS v FROM arq201"), "");
    }
    velq::InstallSettings::set("nfe/endpoint_override", stub->baseUrl());
    velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
}

TEST_F(Events, CancellationRequestCarriesTheBranchOffsetAndTheReason) {
    // The blanks around the reason are there on purpose: the request must carry it without them.
    ASSERT_EQ(fatlan16::CANCELINVOICES({entry()}, "  Cancelamento por erro no pedido  ").rfind("NF ", 0), 0u);
    auto reqs = stub->requests();
    ASSERT_EQ(reqs.size(), 1u);
    const std::string& doc = reqs[0].document;
    // the branch keeps Acre's time: UTC -5
    EXPECT_NE(doc.find("-05:00</dhEvento>"), std::string::npos) << doc;
    // The batch number is the invoice number without its leading zeros: 000000123 gives 123.
    EXPECT_NE(doc.find("<idLote>123</idLote>"), std::string::npos);
    EXPECT_NE(doc.find("<nProt>" + kAuthProtocol + "</nProt>"), std::string::npos);
    EXPECT_NE(doc.find("<xJust>Cancelamento por erro no pedido</xJust>"), std::string::npos);
    EXPECT_NE(doc.find("<CNPJ>11222333000181</CNPJ>"), std::string::npos);
    // The stub writes down what it found wrong with a request; an empty text means it had nothing
    // to object to.
    EXPECT_EQ(reqs[0].problem, "");
}

TEST_F(Events, CancellationChecksBeforeSending) {
    // Three rows as the list would hand them over: one in order, one without its protocol and one
    // whose invoice is cancelled in the database.
    fatlan16::SentInvoice ok, noProtocol, cancelled;
    ok.series = "1 ";
    ok.number = kNumber;
    ok.key = kKey;
    ok.protocol = kAuthProtocol;
    noProtocol = ok;
    noProtocol.number = "000000124";
    // A single blank, as a padded column would give, must count as no protocol.
    noProtocol.protocol = " ";
    cancelled = ok;
    cancelled.number = "000000125";
    // The row passed in says nothing of the cancellation; the check has to find status 4 in this
    // table.
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044stat_) VALUES ('0001', '1 ', '000000125', 4)");
    bool stop = false;
    // one row without its protocol: nothing at all goes on
    EXPECT_TRUE(fatlan16::CANCELLABLE({ok, noProtocol}, stop).empty());
    EXPECT_TRUE(stop);
    EXPECT_EQ(lastMessage(), "Protocolo de autorização não encontrado!");
    // an invoice already cancelled is left out with its reason; the others go on
    auto kept = fatlan16::CANCELLABLE({cancelled, ok}, stop);
    EXPECT_FALSE(stop);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].number, kNumber);
    EXPECT_TRUE(notes->saw("Nota Fiscal já cancelada !"));

    // The length is counted without the blanks around the text: fourteen digits between blanks are
    // still too short. The last reason has exactly 15 characters, four of them accented, and
    // passes.
    struct Reason {
        std::string text;
        bool ok;
    } reasons[] = {{"12345678901234", false}, {"  12345678901234  ", false}, {"123456789012345", true},
                   {"Motivo çãéõ ok!", true}};
    for (const auto& r : reasons) EXPECT_EQ(fatlan16::REASONOK(r.text), r.ok) << r.text;
    EXPECT_TRUE(notes->saw("O Motivo do cancelamento precisa conter no mínimo 15 caracteres ! "));
    EXPECT_EQ(stub->requests().size(), 0u);
}

// A reason refused as too short brings its box back with the text as typed and the keyboard in it;
// nothing is sent.
TEST_F(Events, ARefusedReasonComesBackAsTyped) {
    // Written as a table so that another window with a reason box can be added with its own title,
    // hint and refusal.
    struct Case {
        const char* name;
        std::string box, hint, refusal;
        std::function<void(QWidget*)> start;   // on the screen: brings up the reason's box
        std::function<void()> open;
    } cases[] = {
        {"cancellation", "Cancelamento de NFe", "Informe o motivo para o cancelamento da NFe.",
         "O Motivo do cancelamento precisa conter no mínimo 15 caracteres ! ",
         [](QWidget* list) {
             searchAndMarkTheFirst(list);
             velq::test::buttonNamed(list, "Enviar")->click();
         },
         [] { FATLAN16(2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        int boxes = 0;
        std::string again;
        bool focused = false;
        velq::test::onWindow("", [&](QWidget* screen) {
            // The handlers are nested because the windows are: each click that opens a window
            // returns after that window is closed, so the handler for it must be waiting before
            // the click.
            velq::test::onWindow(c.box, [&](QWidget* first) {
                ++boxes;
                auto* field = qobject_cast<QLineEdit*>(velq::test::byMessage(first, c.hint));
                ASSERT_NE(field, nullptr);
                field->setFocus();
                // Four letters, well below the minimum of 15, to bring about the refusal.
                QTest::keyClicks(field, "erro");
                // Set before Ok is pressed in the first box, because the refusal and the second
                // box both come up during that click.
                velq::test::onWindow(c.box, [&](QWidget* second) {
                    ++boxes;
                    auto* kept = qobject_cast<QLineEdit*>(velq::test::byMessage(second, c.hint));
                    if (kept) {
                        again = kept->text().trimmed().toStdString();
                        // The focus arrives with the event loop, so it is waited for instead of
                        // read at once.
                        focused = QTest::qWaitFor([&] { return QApplication::focusWidget() == kept; }, velq::test::uiWaitMs());
                    }
                    // Leaves without sending. Without it the box would go on waiting and the outer
                    // clicks would not return.
                    velq::test::buttonNamed(second, "Cancelar")->click();
                }, velq::test::uiWaitMs());
                velq::test::buttonNamed(first, "Ok")->click();
            }, velq::test::uiWaitMs());
            c.start(screen);
            velq::test::buttonNamed(screen, "Fechar")->click();
        }, velq::test::uiWaitMs());
        c.open();
        // Exactly two boxes: the first and the one that comes back after the refusal.
        EXPECT_EQ(boxes, 2);
        // The field turns the text into capitals, so "erro" comes back as "ERRO".
        EXPECT_EQ(again, "ERRO");
        EXPECT_TRUE(focused);
        EXPECT_TRUE(notes->saw(c.refusal, "message"));
        EXPECT_EQ(stub->requests().size(), 0u);
    }
}

// A letter refused for its length stays in its window, with the keyboard in it, to be completed.
TEST_F(Events, ARefusedCorrectionLetterStaysInItsWindow) {
    // A QPointer turns null when its window is deleted, so the test can ask whether the letter's
    // window is still there after the refusal.
    QPointer<QWidget> letter;
    std::string kept;
    bool open = false;
    velq::test::onWindow("Carta de Correção de Nfe enviadas", [&](QWidget* list) {
        searchAndMarkTheFirst(list);
        velq::test::onWindow("CCe - Carta de correção", [&](QWidget* w) {
            letter = w;
            auto* edit = w->findChild<ZT_TMultiGet*>();
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            // Twelve characters, three short of the minimum.
            velq::test::typeKeys(edit, QString::fromUtf8("Corrige peso"));
            velq::test::buttonNamed(w, "Enviar")->click();
            QApplication::processEvents();
            open = letter && letter->isVisible();
            // The field and the buttons are touched again just when the window is still open;
            // after a wrongly closed window they might be gone.
            if (open) {
                kept = edit->toPlainText().toStdString();
                velq::test::buttonNamed(w, "Fechar")->click();
            }
        }, velq::test::uiWaitMs());
        // Opens the letter's window and returns when that is closed, so the list can be closed in
        // the next line.
        velq::test::buttonNamed(list, "Enviar")->click();
        velq::test::buttonNamed(list, "Fechar")->click();
    }, velq::test::uiWaitMs());
    FATLAN16(3);
    EXPECT_TRUE(notes->saw("A correção deve ter entre 15 e 1000 caracteres.", "message"));
    EXPECT_TRUE(open);
    EXPECT_EQ(kept, "Corrige peso");
    // The refusal comes from the program's own check, before any request.
    EXPECT_EQ(eventRequests(), 0u);
}

// Consultar with only an authorised invoice marked says there is nothing to query and why: the
// invoice is already authorised.
TEST_F(Events, QueryOfAnAuthorisedInvoiceSaysItIsAuthorised) {
    bool marked = false;
    velq::test::onWindow("Consulta retorno de Nfe enviadas", [&](QWidget* list) {
        searchAndMarkTheFirst(list);
        // Makes sure that the period holds the one authorised invoice and no other, so that the
        // message is about this invoice and not about an empty list.
        marked = velq::test::gridOf(list)->model()->rowCount() == 1;
        velq::test::buttonNamed(list, "Consultar")->click();
        velq::test::buttonNamed(list, "Fechar")->click();
    }, velq::test::uiWaitMs());
    FATLAN16(1);
    ASSERT_TRUE(marked);
    EXPECT_EQ(lastMessage(), "Não há notas para consultar ! \r\nA NF 000000123 já está autorizada.");
    // An invoice already authorised must not cost a query to the authority.
    EXPECT_EQ(stub->requests().size(), 0u);
}

// ---- correction letter ----

TEST_F(Events, CorrectionLettersAreNumberedAndKept) {
    // The accent has to be replaced in what is stored, and the apostrophe has to survive both the
    // XML and the SQL statement.
    const std::string first = "Corrige o endereço de entrega: Rua D'Ouro, 10";
    ASSERT_TRUE(fatlan16::SENDCORRECTION("1 ", kNumber, kKey, first));
    EXPECT_EQ(lastMessage(), "Carta de correção eletrônica emitida com sucesso !");
    // The line break in the middle has to become a single blank, because the letter goes out as
    // one line of text.
    ASSERT_TRUE(fatlan16::SENDCORRECTION("1 ", kNumber, kKey, "Corrige o peso bruto para 12,5 kg\r\nna embalagem"));
    // Numbers start at 1 for each invoice and rise by one with each accepted letter.
    EXPECT_EQ(one("SELECT GROUP_CONCAT(c202corr_ ORDER BY c202corr_) AS v FROM arq202c"), "1,2");
    EXPECT_EQ(one("SELECT c202moti_ AS v FROM arq202c WHERE c202corr_ = 1"), "Corrige o endereco de entrega: Rua D'Ouro, 10");
    EXPECT_EQ(one("SELECT c202moti_ AS v FROM arq202c WHERE c202corr_ = 2"), "Corrige o peso bruto para 12,5 kg na embalagem");
    EXPECT_EQ(one("SELECT c202prot_ AS v FROM arq202c WHERE c202corr_ = 2"), SefazStub::kProtocol);
    // The last six characters of the time are the offset of the branch, -05:00.
    EXPECT_EQ(one("SELECT RIGHT(c202dcor_, 6) AS v FROM arq202c WHERE c202corr_ = 1"), "-05:00");
    // Each letter leaves a numbered file of its own, and the file without a number is written
    // again with each new one.
    for (const char* f : {"-CCe.xml", "-CCe-01.xml", "-CCe-02.xml"}) EXPECT_TRUE(fs::exists(emitidas / (kKey + f))) << f;
    // the latest answer is the one the print reads
    std::ifstream in(emitidas / (kKey + "-CCe.xml"));
    std::string latest((std::istreambuf_iterator<char>(in)), {});
    // The sequence number 2 inside the file without a number shows that it holds the second letter
    // and not the first.
    EXPECT_NE(latest.find("<nSeqEvento>2</nSeqEvento>"), std::string::npos);
    EXPECT_EQ(fatlan16::CORRECTIONCOUNT(kKey), 2);
}

TEST_F(Events, CorrectionRefusals) {
    ASSERT_TRUE(fatlan16::SENDCORRECTION("1 ", kNumber, kKey, "Primeira correção aceita"));
    // The time of the last write is noted here, so that the test can see later whether a refused
    // letter touched the answer file.
    const auto before = fs::last_write_time(emitidas / (kKey + "-CCe.xml"));
    struct Case {
        const char* name;
        Mode mode;
        std::string text;
        std::string message;    // a message box ("" : none expected)
        std::string memo;       // the memo viewer's title|text beginning
        size_t requests;        // event requests made by this case
    } cases[] = {
        {"14 characters", Mode::Authorised, "Texto com 14c.", "A correção deve ter entre 15 e 1000 caracteres.", "", 0},
        {"blank padding does not count", Mode::Authorised, "   curto demais   \r\n",
         "A correção deve ter entre 15 e 1000 caracteres.", "", 0},
        {"1001 characters", Mode::Authorised, std::string(1001, 'a'), "A correção deve ter entre 15 e 1000 caracteres.", "", 0},
        {"refused by the authority", Mode::Rejected, "Correção que a SEFAZ recusa", "",
         "Log da Carta de Correção - CCe|573-Rejeição: Duplicidade de evento", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        notes->shown.clear();
        stub->setMode(c.mode);
        const size_t was = eventRequests();
        EXPECT_FALSE(fatlan16::SENDCORRECTION("1 ", kNumber, kKey, c.text));
        if (!c.message.empty()) EXPECT_EQ(lastMessage(), c.message);
        if (!c.memo.empty()) EXPECT_EQ(lastMemo().rfind(c.memo, 0), 0u) << lastMemo();
        EXPECT_EQ(eventRequests() - was, c.requests);
        // A refused letter must not use up a number, as the next accepted one has to be number 2.
        EXPECT_EQ(fatlan16::CORRECTIONCOUNT(kKey), 1);
    }
    // a refusal leaves the registered letter's answer as it was
    EXPECT_EQ(fs::last_write_time(emitidas / (kKey + "-CCe.xml")), before);
    // No numbered file either, for a letter that was not registered.
    EXPECT_FALSE(fs::exists(emitidas / (kKey + "-CCe-02.xml")));
    // 1000 characters are accepted
    stub->setMode(Mode::Authorised);
    // The upper limit itself belongs to the accepted lengths: 1000 passes here, 1001 was refused
    // above.
    EXPECT_TRUE(fatlan16::SENDCORRECTION("1 ", kNumber, kKey, std::string(1000, 'b')));
}

TEST_F(Events, TwentyCorrectionsAtMost) {
    // Nineteen letters are written straight into the table. This is quick and sends nothing, so
    // the request count below stands for the real calls alone.
    for (int i = 1; i <= 19; ++i)
        exec("INSERT INTO arq202c (c202fili_, c202chav_, c202moti_, c202corr_) VALUES ('0001', '" + kKey +
             "', 'texto anterior', " + std::to_string(i) + ")");
    EXPECT_TRUE(fatlan16::SENDCORRECTION("1 ", kNumber, kKey, "A vigésima correção da nota"));
    // The next number comes from the letters on file: after 19 the file is numbered 20.
    EXPECT_TRUE(fs::exists(emitidas / (kKey + "-CCe-20.xml")));
    EXPECT_FALSE(fatlan16::SENDCORRECTION("1 ", kNumber, kKey, "A vigésima primeira correção"));
    EXPECT_EQ(lastMessage(), "A quantidade máxima de correções para esta nota fiscal eletrônica já foi atingida.\r\n"
                             "A legislação permite no máximo 20 correções por nota fiscal eletrônica.");
    // One request for the twentieth letter and none for the twenty-first, which is stopped before
    // it is sent.
    EXPECT_EQ(eventRequests(), 1u);
    EXPECT_EQ(fatlan16::CORRECTIONCOUNT(kKey), 20);
}

TEST_F(Events, CorrectionPrintLines) {
    const std::string text =
        "Onde se lê Rua das Acácias, número 100, bairro Centro, leia-se Rua das Palmeiras, número 200, bairro Jardim "
        "América, conforme o pedido do cliente.";
    // The recipient's number reaches the print through the stub's answer; it is not read from the
    // customer on file.
    stub->setRecipient(kKey, {"11444777000161", "compras@padaria.com.br"});
    // nothing registered yet
    EXPECT_TRUE(fatlan16::CORRECTIONLINES("1 ", kNumber, "PADARIA D'OURO LTDA", kKey).empty());
    EXPECT_EQ(lastMessage(), "Não foi possível encontrar o registro da carta de correção\r\nda nota fiscal selecionada !");
    ASSERT_TRUE(fatlan16::SENDCORRECTION("1 ", kNumber, kKey, text));
    auto lines = fatlan16::CORRECTIONLINES("1 ", kNumber, "PADARIA D'OURO LTDA", kKey);
    // The whole print, line by line. The letter's text is wrapped at whole words within 80
    // columns: its first line ends after 70 characters, because a blank and "Palmeiras," would
    // make 81.
    const std::vector<std::string> expected = {
        "Dados da NFE ",
        "Série : 1  Número :000000123",
        "Cliente",
        "PADARIA D'OURO LTDA",
        " ",
        "Versão de dados: VELQ-STUB-1.0",
        " ",
        "Orgão: 35 - SÃO PAULO  Ambiente: 2-Homologação",
        " ",
        "CNPJ / CPF: 11.444.777/0001-61",
        " ",
        "Chave de Acesso: " + kKey,
        " ",
        "Data: 15/12/2026 às 10:00:00",
        " ",
        "Código do Evento: 110110  Sequencial do Evento: 1",
        " ",
        "Informações da Carta de Correção: ",
        " ",
        "Código Retorno: 135",
        "Descrição do Evento: Evento registrado e vinculado a NF-e",
        " ",
        "Texto da Carta de Correção:",
        "Onde se le Rua das Acacias, numero 100, bairro Centro, leia-se Rua das",
        "Palmeiras, numero 200, bairro Jardim America, conforme o pedido do cliente.",
        " ",
    };
    EXPECT_EQ(lines, expected);
    // Counted in characters and not in bytes, since the accented headings take more bytes than
    // columns.
    for (const auto& l : lines) EXPECT_LE(velq::utf8::length(l), 80u) << l;

    // the same lines reach the line report
    SETCUSTOMPRINZT_TPREVIEW([](std::shared_ptr<ZT_TPrinter>) {});
    // From here on the drawing steps are recorded, which is how the test reads what the report
    // printed.
    setDrawLog(true);
    EXPECT_TRUE(fatlan16::PRINTCORRECTION("1 ", kNumber, "PADARIA D'OURO LTDA", kKey));
    std::vector<std::string> said;
    // The log holds other drawing steps too; the entries of kind "say" are the ones that carry
    // text.
    for (const auto& d : drawLog())
        if (d.kind == "say") said.push_back(d.text);
    // The log and the replaced preview are global, so both are put back. A later test in this
    // source needs the real preview window.
    setDrawLog(false);
    SETCUSTOMPRINZT_TPREVIEW(nullptr);
    auto has = [&](const std::string& t) { return std::find(said.begin(), said.end(), t) != said.end(); };
    EXPECT_TRUE(has("Protocolo de carta de correção de NFe"));
    EXPECT_TRUE(has("Chave de Acesso: " + kKey));
    EXPECT_TRUE(has("CNPJ / CPF: 11.444.777/0001-61"));
    EXPECT_TRUE(has("Palmeiras, numero 200, bairro Jardim America, conforme o pedido do cliente."));

    // the answer file gone: named in the message
    fs::remove(emitidas / (kKey + "-CCe.xml"));
    EXPECT_TRUE(fatlan16::CORRECTIONLINES("1 ", kNumber, "X", kKey).empty());
    EXPECT_EQ(lastMessage(), "Arquivo:\r\n" + (emitidas / (kKey + "-CCe.xml")).string() + "\r\nnão encontrado !");
}

// The letter is keyed in a field that wraps it, so a long letter is read whole before it goes; Tab
// leaves the field for Enviar and Enter there sends what was typed, accents replaced.
TEST_F(Events, CorrectionWindowShowsTheWholeLetterAndSendsIt) {
    // Longer than the field is wide and without a line break of its own, so that each further line
    // on screen comes from wrapping.
    const QString letter = QString::fromUtf8(
        "Onde se lê Rua das Acácias, número 100, bairro Centro, leia-se Rua das Palmeiras, número 200, bairro "
        "Jardim América; a transportadora é a Transportes D'Oeste Ltda e o peso bruto é 12,5 kg, conforme o "
        "pedido do cliente Padaria D'Ouro.");
    // These are set inside the window's handler and checked after the window is closed, so a
    // failed expectation does not leave it open.
    bool wrapped = false, sawAll = false, onEnviar = false, labelClear = false;
    std::string title;
    velq::test::onNextModal([&](QWidget* list) {
        title = list->windowTitle().toStdString();
        QTest::mouseClick(velq::test::smallButton(list, "Pesquisar as notas enviadas no período."), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_EQ(velq::test::gridColumn(list, 3), (std::vector<std::string>{kNumber}));
        velq::test::selectGridRow(list, 0);
        QTest::keyClick(velq::test::gridOf(list), Qt::Key_Space);
        QApplication::processEvents();
        // Waits for the letter's window, which the click on Enviar in the list opens further down.
        velq::test::onNextModal([&](QWidget* w) {
            auto* edit = w->findChild<ZT_TMultiGet*>();
            if (!edit) {
                ADD_FAILURE() << "the letter's field is no multi-line field";
                // Closes the window before leaving; otherwise the test would hang in it after the
                // failure was noted.
                return velq::test::buttonNamed(w, "Fechar")->click();
            }
            // the caption stands whole above the field, nothing of it under the field's frame
            for (auto* l : w->findChildren<QLabel*>())
                if (l->text().trimmed() == QString::fromUtf8("Motivo da Correção:"))
                {
                    // The label can be taller than its line of text. The rectangle is cut to the
                    // height of the font and centred: 30 high from 10 down with a font of 16 gives
                    // 16 high from 17 down. This compares the drawn words with the field, and not
                    // the empty space around them.
                    QRect text = velq::test::drawnRect(l, w);   // the line of its text
                    const int h = std::min(text.height(), QFontMetrics(l->font()).height());
                    text = QRect(text.left(), text.top() + (text.height() - h) / 2, text.width(), h);
                    // Both rectangles have to be in the window's coordinates, hence the mapping of
                    // the field's corner.
                    labelClear = !text.intersects(QRect(edit->mapTo(w, QPoint(0, 0)), edit->size()));
                }
            edit->setFocus();
            velq::test::typeKeys(edit, letter);
            QApplication::processEvents();
            velq::test::keepPicture(w, "fatlan16_correction_letter");
            // every line of the letter within the field: nothing to scroll to either way
            const QTextBlock first = edit->document()->firstBlock();
            // The letter has no line break, so it is a single block, and more than two lines in it
            // show that the field wraps.
            wrapped = first.layout() && first.layout()->lineCount() > 2;
            // A scroll bar whose maximum is 0 has nowhere to go: the whole text is in view in both
            // directions.
            sawAll = edit->horizontalScrollBar()->maximum() == 0 && edit->verticalScrollBar()->maximum() == 0;
            QTest::keyClick(edit, Qt::Key_Tab);
            QApplication::processEvents();
            // The result is null when the focus is on something other than a button, which the
            // next line has to allow for.
            auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            onEnviar = focused && focused->text() == "Enviar";
            // Even if Tab went elsewhere the letter is sent by a click, so the window closes and
            // the test can report the failure instead of hanging.
            if (!onEnviar) return velq::test::buttonNamed(w, "Enviar")->click();
            QTest::keyClick(focused, Qt::Key_Return);
        });
        velq::test::buttonNamed(list, "Enviar")->click();
        velq::test::buttonNamed(list, "Fechar")->click();
    });
    FATLAN16(3);
    EXPECT_EQ(title, "Carta de Correção de Nfe enviadas");
    EXPECT_TRUE(labelClear);
    EXPECT_TRUE(wrapped);
    EXPECT_TRUE(sawAll);
    EXPECT_TRUE(onEnviar);
    EXPECT_TRUE(notes->saw("Carta de correção eletrônica emitida com sucesso !", "message"));
    EXPECT_EQ(one("SELECT c202moti_ AS v FROM arq202c"),
              "Onde se le Rua das Acacias, numero 100, bairro Centro, leia-se Rua das Palmeiras, numero 200, bairro "
              "Jardim America; a transportadora e a Transportes D'Oeste Ltda e o peso bruto e 12,5 kg, conforme o "
              "pedido do cliente Padaria D'Ouro.");
}

// After a search every cell of the list can be read whole, no button lies over the list, and the
// letter's print comes up above the list, where it takes the keyboard.
TEST_F(Events, SentListReadsWholeAndItsPrintComesOnTop) {
    // The print needs a registered letter, so one is sent before the list is opened.
    ASSERT_TRUE(fatlan16::SENDCORRECTION("1 ", kNumber, kKey, "Corrige o endereço de entrega do pedido"));
    notes->shown.clear();
    std::string cut, covered;
    bool previewSeen = false, previewOnTop = false;
    velq::test::onNextModal([&](QWidget* list) {
        QTest::mouseClick(velq::test::smallButton(list, "Pesquisar as notas enviadas no período."), Qt::LeftButton);
        QApplication::processEvents();
        auto* grid = qobject_cast<QTableView*>(velq::test::gridOf(list));
        ASSERT_NE(grid, nullptr);
        ASSERT_EQ(grid->model()->rowCount(), 1);
        // Starts at column 1, which leaves column 0 unmeasured. A text counts as cut when it needs
        // more than the column's width less 6 pixels: 94 pixels fit a column of 100 and 95 do not.
        for (int c = 1; c < grid->model()->columnCount(); ++c) {
            const QString text = grid->model()->index(0, c).data().toString().trimmed();
            if (grid->fontMetrics().horizontalAdvance(text) + 6 > grid->columnWidth(c))
                cut += grid->model()->headerData(c, Qt::Horizontal).toString().toStdString() + ": " + text.toStdString() + "; ";
        }
        // The grid's area in the window's coordinates, to compare it with the buttons placed
        // there.
        const QRect area(grid->mapTo(list, QPoint(0, 0)), grid->size());
        // Buttons that belong to the grid itself are left out, as they lie within its area by
        // their nature.
        for (auto* b : list->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->window() == list && !grid->isAncestorOf(b) &&
                QRect(b->mapTo(list, QPoint(0, 0)), b->size()).intersects(area))
                covered += b->text().toStdString() + "; ";
        velq::test::keepPicture(list, "fatlan16_sent_list");
        velq::test::selectGridRow(list, 0);
        QTest::keyClick(velq::test::gridOf(list), Qt::Key_Space);
        QApplication::processEvents();
        // Imprimir does not come back while its preview is open, so a timer that runs inside the
        // preview's event loop has to look for the window and close it.
        auto* timer = new QTimer(qApp);
        // Shared with the timer's function, so that the count carries on from one tick to the
        // next.
        auto ticks = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, qApp, [&, timer, ticks] {
            QWidget* preview = nullptr;
            for (auto* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == QString::fromUtf8("Carta de Correção")) preview = w;
            // Gives up after 2000 ticks of 15 ms, about 30 seconds, so a preview that does not
            // come fails the test instead of leaving the timer running.
            if (!preview && ++*ticks < 2000) return;
            timer->stop();
            // The timer is deleted later and not at once, because this function is running on its
            // own signal.
            timer->deleteLater();
            if (!preview) return;
            previewSeen = true;
            // The preview has to be the active modal window. If the list were still the active
            // one, the preview would lie open without taking the keyboard.
            previewOnTop = QApplication::activeModalWidget() == preview;
            // Lets the click on Imprimir return, after which the list can be closed.
            preview->close();
        });
        timer->start(15);
        velq::test::buttonNamed(list, "Imprimir")->click();
        velq::test::buttonNamed(list, "Fechar")->click();
    });
    FATLAN16(3);
    EXPECT_EQ(cut, "");
    EXPECT_EQ(covered, "");
    EXPECT_TRUE(previewSeen);
    EXPECT_TRUE(previewOnTop);
}

// No caption of the event windows touches the window's left or top edge.
TEST_F(Events, CaptionsKeepClearOfTheLeftEdge) {
    // Each entry opens one window and blocks until the handler below has closed it.
    struct Case {
        const char* name;
        std::function<void()> open;
    } cases[] = {
        {"transmitted invoices", [] { FATLAN16(3); }},
        {"voiding", [] { FATLAN18(); }},
        {"service status", [] { FATLAN22(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string touching;
        bool opened = false;
        velq::test::onNextModal([&](QWidget* top) {
            opened = true;
            for (auto* l : top->findChildren<QLabel*>()) {
                // Hidden labels, empty ones and those of other windows say nothing about this
                // window's edge.
                if (!l->isVisible() || l->text().trimmed().isEmpty() || l->window() != top) continue;
                // Some captions begin with blanks to move them to the right. The blanks are
                // counted and their width added, so that the position measured is that of the
                // first letter and not of the label.
                const int blanks = static_cast<int>(l->text().size() - QString(l->text()).remove(QRegularExpression("^ +")).size());
                const QPoint at = l->mapTo(top, QPoint(0, 0));
                const int left = at.x() + l->fontMetrics().horizontalAdvance(QString(blanks, ' '));
                // At least 6 pixels from the left and 4 from the top; each caption that is nearer
                // is named with its position in the failure.
                if (left < 6 || at.y() < 4)
                    touching += l->text().trimmed().toStdString() + " at " + std::to_string(left) + "," + std::to_string(at.y()) + "; ";
            }
            velq::test::buttonNamed(top, "Fechar")->click();
        });
        c.open();
        EXPECT_TRUE(opened);
        EXPECT_EQ(touching, "");
    }
}

// The recipient in the print is the one the authority names in its answer: a company, a person, or
// none (a foreign buyer); every answer is one the answer's schema accepts.
TEST_F(Events, CorrectionPrintNamesTheRecipientTheAnswerGives) {
    // The same print line with different recipients. A CPF is shorter than a CNPJ and leaves two
    // blanks at the end, and a missing number leaves the CPF's dots and dash with blanks between
    // them.
    struct Case {
        const char* name;
        SefazStub::Recipient to;
        std::string line;
    } cases[] = {
        {"company", {"11444777000161", "compras@padaria.com.br"}, "CNPJ / CPF: 11.444.777/0001-61"},
        {"company without e-mail", {"00123456000191", ""}, "CNPJ / CPF: 00.123.456/0001-91"},
        {"person", {"12345678909", "joana@exemplo.com.br"}, "CNPJ / CPF: 123.456.789-09  "},
        {"no number", {"", ""}, "CNPJ / CPF:    .   .   -    "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed();
        // seed() does not empty the table of letters, so this is done here to make the letter of
        // each case the invoice's first.
        exec("DELETE FROM arq202c");
        stub->setRecipient(kKey, c.to);
        ASSERT_TRUE(fatlan16::SENDCORRECTION("1 ", kNumber, kKey, "Corrige o endereço de entrega do pedido"));
        // The answer to the letter just sent is the last one the stub gave.
        const std::string answer = stub->answers().back();
        EXPECT_EQ(stub->validate(answer, "retEnvCCe_v1.00.xsd"), "") << answer;
        auto lines = fatlan16::CORRECTIONLINES("1 ", kNumber, "PADARIA D'OURO LTDA", kKey);
        ASSERT_GT(lines.size(), 9u);
        EXPECT_EQ(lines[9], c.line);
    }
}

// A line break typed in the letter parts words as a blank would; the accents go, apostrophes stay.
TEST_F(Events, CorrectionTextAsSent) {
    // A run of blanks and line breaks becomes one blank: two CRLF pairs between paragraphs give a
    // single blank, and so does a blank in front of a CRLF. At the ends of the text they vanish.
    struct Case {
        std::string typed, sent;
    } cases[] = {
        {"Corrige o peso bruto para 12,5 kg\r\nna embalagem", "Corrige o peso bruto para 12,5 kg na embalagem"},
        {"linha um\nlinha dois", "linha um linha dois"},
        {"parágrafo um.\r\n\r\nParágrafo dois.", "paragrafo um. Paragrafo dois."},
        {"fim de linha \r\ncom blank", "fim de linha com blank"},
        {"  Rua D'Ouro, São José  \r\n", "Rua D'Ouro, Sao Jose"},
    };
    for (const auto& c : cases) EXPECT_EQ(fatlan16::CORRECTIONTEXT(c.typed), c.sent) << c.typed;
}

TEST_F(Events, TheListOfSentInvoices) {
    // Letters 1 and 3 are on file and 2 is not. The list must show 3, the highest number, and not
    // 2, the number of rows.
    exec("INSERT INTO arq202c (c202fili_, c202chav_, c202corr_) VALUES ('0001', '" + kKey + "', 1), ('0001', '" + kKey + "', 3)");
    // Invoice 124 was issued on 1 November, before the period searched below, and 125 inside it.
    // The statement after this one adds 126 for another branch, also inside the period.
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044stat_, c044emis_) VALUES "
         "('0001', '1 ', '000000124', 2, '20261101'), ('0001', '1 ', '000000125', 2, '20261214')");
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201emis_, c201auto_) VALUES "
         "('0001', '1 ', '000000124', '20261101', 'N'), ('0001', '1 ', '000000125', '20261214', 'N'), "
         "('0002', '1 ', '000000126', '20261214', 'N')");
    bool ok = false;
    auto rows = fatlan16::SEARCH(velq::Date::fromISO("2026-11-30"), velq::Date::fromISO("2026-12-15"), ok);
    ASSERT_TRUE(ok);
    // Of the four invoices two remain: 125 and the authorised 123 from the fixture.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].number, "000000125");   // by number, descending; other months and branches left out
    EXPECT_EQ(rows[1].number, kNumber);
    EXPECT_EQ(rows[1].customer, "000007-PADARIA D'OURO LTDA");
    // The total comes as text in the Brazilian form, with blanks in front that align the numbers
    // to the right.
    EXPECT_EQ(rows[1].total, "     1.234,50");
    EXPECT_EQ(rows[1].emission, "10/12/2026");
    EXPECT_EQ(rows[1].corrections, 3);
    EXPECT_TRUE(rows[1].authorised);
    EXPECT_FALSE(rows[0].authorised);
    EXPECT_EQ(rows[0].corrections, 0);
}

// The list shows its dates as a user reads them, not as the authority writes them.
TEST_F(Events, TheListShowsItsDatesDayFirst) {
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044stat_, c044clie_, c044emis_, c044totn_) VALUES "
         "('0001', '1 ', '000000124', 2, '000007', '20261211', 10), ('0001', '1 ', '000000125', 2, '000007', '20261212', 10)");
    // Together with the fixture's invoice this makes three forms of the sending time: with a blank
    // between date and time, empty, and with a T and an offset.
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201emis_, c201auto_, c201drec_) VALUES "
         "('0001', '1 ', '000000124', '20261211', 'N', '2026-12-11 23:59:58'), ('0001', '1 ', '000000125', '20261212', 'N', '')");
    oSistema->dDataSys_ = velq::Date::fromISO("2026-12-15");
    std::vector<std::string> emitted, sent;
    velq::test::onNextModal([&](QWidget* list) {
        QTest::mouseClick(velq::test::smallButton(list, "Pesquisar as notas enviadas no período."), Qt::LeftButton);
        QApplication::processEvents();
        emitted = velq::test::gridColumn(list, 4);
        sent = velq::test::gridColumn(list, 7);
        velq::test::buttonNamed(list, "Fechar")->click();
    });
    FATLAN16(3);
    EXPECT_EQ(emitted, (std::vector<std::string>{"12/12/2026", "11/12/2026", "10/12/2026"}));
    // The offset is dropped and the hour stays as written: 09:00:00-03:00 is shown as 09:00:00,
    // although the branch itself is at -5. An empty time stays empty. The rows run from the
    // highest number down.
    EXPECT_EQ(sent, (std::vector<std::string>{"", "11/12/2026 23:59:58", "10/12/2026 09:00:00"}));
}

// Enter on the last date of "Consulta retorno de Nfe enviadas" searches the period, as the button
// does, in each of the list's modes (the query, the cancellation, the correction letter).
TEST_F(Events, EnterOnTheLastDateSearchesTheSentInvoices) {
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044stat_, c044clie_, c044emis_, c044totn_) VALUES "
         "('0001', '1 ', '000000124', 2, '000007', '20261211', 10)");
    exec("INSERT INTO arq201 (c201fili_, c201seri_, c201nota_, c201emis_, c201auto_, c201drec_) VALUES "
         "('0001', '1 ', '000000124', '20261211', 'N', '')");
    oSistema->dDataSys_ = velq::Date::fromISO("2026-12-15");
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        std::vector<std::string> numbers;
        velq::test::onNextModal([&](QWidget* list) {
            // The date is typed as bare digits, day first; 01122026 is 1 December 2026.
            velq::test::typeInto(list, "Data inicial de emissão.", "01122026");
            velq::test::typeInto(list, "Data final de emissão.", "15122026");
            velq::test::settleFocus();
            // No button was pressed before this, so rows in the grid can have come from the Enter
            // on the last date alone.
            numbers = velq::test::gridColumn(list, 3);
            velq::test::buttonNamed(list, "Fechar")->click();
        });
        FATLAN16(mode);
        EXPECT_EQ(numbers, (std::vector<std::string>{"000000124", kNumber})) << "Enter did not search";
    }
}

// ---- voiding ----

TEST_F(Events, VoidingRefusesSentOrUndrawnNumbers) {
    // The last number drawn in the series is 130, the upper bound for a range.
    exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1 ', '000000130')");
    // The cases sit on the limits. 124 to 130 ends on the last number drawn and passes, while 129
    // to 131 goes one beyond it. Invoice 123 blocks a range that contains it and also a range made
    // of it alone. A reversed range, a zero and "1x" are refused as no range at all.
    struct Case {
        std::string first, last;
        bool ok;
        std::string message;
    } cases[] = {
        {"15", "20", true, ""},
        {"120", "125", false, "A faixa contém nota já enviada."},
        {"123", "123", false, "A faixa contém nota já enviada."},
        {"124", "130", true, ""},
        {"129", "131", false, "A faixa ultrapassa o último número utilizado."},
        {"20", "15", false, "Faixa de numeração inválida ! "},
        {"0", "3", false, "Faixa de numeração inválida ! "},
        {"1x", "3", false, "Faixa de numeração inválida ! "},
    };
    for (const auto& c : cases) {
        notes->shown.clear();
        EXPECT_EQ(fatlan18::RANGEOK(c.first, c.last), c.ok) << c.first << "-" << c.last;
        if (!c.ok) EXPECT_EQ(lastMessage(), c.message) << c.first << "-" << c.last;
    }
    // an invoice sent but not yet in arq201's window still holds its number
    exec("INSERT INTO arq044 (c044fili_, c044seri_, c044nume_, c044stat_) VALUES ('0001', '1 ', '000000017', 2)");
    EXPECT_FALSE(fatlan18::RANGEOK("15", "20"));
    EXPECT_EQ(lastMessage(), "A faixa contém nota já enviada.");
    struct Reason {
        std::string text;
        bool ok;
    } reasons[] = {{"12345678901234", false}, {"123456789012345", true}};
    for (const auto& r : reasons) EXPECT_EQ(fatlan18::REASONOK(r.text), r.ok);
    EXPECT_TRUE(notes->saw("Motivo da inutilização precisa conter pelo menos 15 caracteres ! "));
    EXPECT_EQ(stub->requests().size(), 0u);
}

TEST_F(Events, VoidingRecordsTheHomologatedRange) {
    EXPECT_TRUE(fatlan18::VOIDRANGE("000000015", "000000020", "Numeracao saltada por falha do sistema"));
    // The numbers go in with leading zeros and are kept without them: 000000015 is stored as 15.
    EXPECT_EQ(one("SELECT CONCAT(c202seri_, '|', c202inic_, '|', c202fina_, '|', c202auto_, '|', c202prot_) AS v FROM arq202"),
              std::string("1|15|20|S|") + SefazStub::kProtocol);
    EXPECT_EQ(lastMemo(), "Inutilização de Numeração|102-Inutilização de número homologado");
    auto reqs = stub->requests();
    ASSERT_EQ(reqs.size(), 1u);
    // The two-digit year comes from the system date, set to 15 December 2026 by the fixture.
    EXPECT_NE(reqs[0].document.find("<ano>26</ano>"), std::string::npos);
    EXPECT_NE(reqs[0].document.find("<nNFIni>15</nNFIni><nNFFin>20</nNFFin>"), std::string::npos);

    stub->setMode(Mode::Rejected);
    EXPECT_FALSE(fatlan18::VOIDRANGE("21", "22", "Numeracao saltada por falha do sistema"));
    EXPECT_EQ(lastMemo(), "Inutilização de Numeração|241-Rejeição: Um número da faixa já foi utilizado");
    // Still the one row of the accepted range: a refused one is shown to the user and not
    // recorded.
    EXPECT_EQ(one("SELECT COUNT(*) AS v FROM arq202"), "1");
}

// Answers the questions as a clerk's bare Enter would: each question's default button; a warning
// asked with another default is recorded with it.
class EnterNotifier : public velq::ScriptedNotifier {
public:
    bool enterOnWarnings = true;   // false: "Sim" to the warnings too
    std::vector<int> defaults;     // the default button of each warning asked
    // Notes the default, lets the base class record the question as it does others, and drops the
    // answer that gives. Buttons count from 1, so 1 is "Sim" and 2 is "Não".
    int askDefault(const std::string& text, const std::vector<std::string>& buttons, int defaultButton,
                   const std::string& title) override {
        defaults.push_back(defaultButton);
        ScriptedNotifier::ask(text, buttons, title);
        return enterOnWarnings ? defaultButton : 1;
    }
};

// Closed, the voiding window leaves nothing behind: its first number's field fills the last.
TEST_F(Events, ClosedVoidingWindowLeavesNothingBehind) {
    // Declared before the window opens, so that it outlives the window and can say afterwards what
    // was kept.
    velq::test::WindowRelease release;
    velq::test::onWindow("Inutilização de numeração de nota fiscal", [&](QWidget* screen) {
        release.watch(screen);
        // Leaving the first number's field fills the last one; the step is taken here because it
        // ties the two fields together, and such a tie could keep the window's parts alive after
        // closing.
        velq::test::typeField(screen, "Primeiro número da faixa a inutilizar.", "15");
        velq::test::buttonNamed(screen, "Fechar")->click();
    }, velq::test::uiWaitMs());
    FATLAN18();
    // Shows that the window was really found and watched. Without this, an empty kept() might just
    // mean that nothing had been looked at.
    ASSERT_TRUE(release.watched());
    EXPECT_EQ(release.kept(), "");
}

// The voiding window as a clerk goes through it: the range typed, the questions, a reason refused
// as too short brought back as typed and completed, the range voided at the authority's stand-in.
// Both questions, the confirmation and the warning that the step cannot be undone, take "Não" on
// a bare Enter.
TEST_F(Events, VoidingWindowTakesTheRangeAndAReasonCompletedAfterARefusal) {
    // The last number drawn must be at least 20, or the range would be refused before any question
    // is asked.
    exec("INSERT INTO seq044 (c044fili_, c044seri_, c044nume_) VALUES ('0001', '1 ', '000000130')");
    const std::string hint = "Digite o motivo da inutilização da numeração.";
    // In the first case both questions get "Sim" and the range is voided. In the second a bare
    // Enter takes the default of the confirmation, so neither the warning nor a reason box may
    // follow.
    struct Case {
        const char* name;
        bool enterOnWarnings;
        int boxes;          // reason boxes that came up
        bool voided;
        std::vector<int> defaults;   // the default button of each question asked
    } cases[] = {
        {"Sim to the questions", false, 2, true, {2, 2}},
        {"a bare Enter on the confirmation", true, 0, false, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh notifier for each case starts with empty lists. It is put in notes as well as
        // installed, because lastMessage(), lastMemo() and saw() read from notes.
        auto enter = std::make_shared<EnterNotifier>();
        enter->enterOnWarnings = c.enterOnWarnings;
        notes = enter;
        velq::installNotifier(enter);
        // The stub keeps the requests of the earlier case, so the later check compares with this
        // count.
        const size_t requests = stub->requests().size();
        int boxes = 0;
        std::string again;
        velq::test::onWindow("Inutilização de numeração de nota fiscal", [&](QWidget* screen) {
            velq::test::typeField(screen, "Primeiro número da faixa a inutilizar.", "15");
            velq::test::typeField(screen, "Último número da faixa a inutilizar.", "20");
            // Waits for the reason box that Inutilizar opens after the questions. The second case
            // does not reach it, and so the last argument depends on the number of boxes expected.
            velq::test::onWindow("Inutilização de NFe", [&](QWidget* first) {
                ++boxes;
                auto* field = qobject_cast<QLineEdit*>(velq::test::byMessage(first, hint));
                ASSERT_NE(field, nullptr);
                field->setFocus();
                QTest::keyClicks(field, "erro");
                // Set before Ok in the first box, as the refusal brings the second box up during
                // that click.
                velq::test::onWindow("Inutilização de NFe", [&](QWidget* second) {
                    ++boxes;
                    auto* kept = qobject_cast<QLineEdit*>(velq::test::byMessage(second, hint));
                    ASSERT_NE(kept, nullptr);
                    again = kept->text().trimmed().toStdString();
                    kept->setFocus();
                    // The cursor goes to the end first, since Backspace removes what stands before
                    // it. Seventy presses are far more than the four letters need and also take
                    // blanks the field may hold after them.
                    QTest::keyClick(kept, Qt::Key_End);
                    for (int i = 0; i < 70; ++i) QTest::keyClick(kept, Qt::Key_Backspace);
                    QTest::keyClicks(kept, "Numeracao saltada por falha");
                    velq::test::buttonNamed(second, "Ok")->click();
                }, velq::test::uiWaitMs());
                velq::test::buttonNamed(first, "Ok")->click();
            }, 20000, c.boxes > 0);
            velq::test::buttonNamed(screen, "Inutilizar")->click();
            velq::test::buttonNamed(screen, "Fechar")->click();
        }, velq::test::uiWaitMs());
        FATLAN18();
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_TRUE(notes->saw("Confirma a inutilização da(s) NF(s) de 15 a 20 ?", "ask"));
        // the warning comes only after a "Sim" to the confirmation
        EXPECT_EQ(notes->saw("Este processo não poderá ser revertido. ", "ask"), c.voided);
        EXPECT_EQ(enter->defaults, c.defaults);   // each question defaults to "Não"
        if (c.voided) {
            EXPECT_EQ(again, "ERRO");
            EXPECT_TRUE(notes->saw("Motivo da inutilização precisa conter pelo menos 15 caracteres ! ", "message"));
            EXPECT_EQ(lastMemo(), "Inutilização de Numeração|102-Inutilização de número homologado");
            EXPECT_EQ(one("SELECT CONCAT(c202inic_, '|', c202fina_, '|', c202auto_) AS v FROM arq202"), "15|20|S");
            auto reqs = stub->requests();
            ASSERT_EQ(reqs.size(), requests + 1);
            EXPECT_NE(reqs.back().document.find("<nNFIni>15</nNFIni><nNFFin>20</nNFFin>"), std::string::npos);
            // The reason is sent in capitals, as the field made them, and without blanks around
            // it.
            EXPECT_NE(reqs.back().document.find("<xJust>NUMERACAO SALTADA POR FALHA</xJust>"), std::string::npos)
                << reqs.back().document;
            EXPECT_EQ(reqs.back().problem, "");
        } else {
            // Turning down the confirmation is reported, and nothing goes to the authority.
            EXPECT_EQ(lastMessage(), "Operação cancelada pelo usuário ! ");
            EXPECT_EQ(stub->requests().size(), requests);
        }
        // Removes the voided range, so the next case starts with an empty table.
        exec("DELETE FROM arq202");
    }
}

// ---- service status ----

TEST_F(Events, ServiceStatusShowsNoForAnyOtherCode) {
    // Code 107 is the one answer that means the service works. Both 108 and 109 have to show
    // "Não", together with the authority's own text.
    struct Case {
        Mode mode;
        std::string operating, message;
    } cases[] = {
        {Mode::Authorised, "Sim", "107-Serviço em Operação"},
        {Mode::ServiceDown, "Não", "108-Serviço Paralisado Momentaneamente (curto prazo)"},
        {Mode::Rejected, "Não", "109-Serviço Paralisado sem Previsão"},
    };
    for (const auto& c : cases) {
        stub->setMode(c.mode);
        std::vector<fatlan22::StatusLine> lines;
        ASSERT_TRUE(fatlan22::QUERYSTATUS(lines)) << c.message;
        // Checked before the lines are read by position, which would otherwise reach past the end
        // of the list.
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[0].value, "Retrato");
        EXPECT_EQ(lines[1].value, "Normal");
        EXPECT_EQ(lines[2].value, "Homologação");
        EXPECT_EQ(lines[3].value, "15/12/2026 10:00:00");
        EXPECT_EQ(lines[4].value, "SP");
        EXPECT_EQ(lines[5].value, "VELQ-STUB-1.0");
        EXPECT_EQ(lines[6].caption, "Serviço em Operação:");
        EXPECT_EQ(lines[6].value, c.operating);
        EXPECT_EQ(lines[8].value, c.message);
    }
    // no answer: the connection message, no window
    stub->setMode(Mode::Http500);
    std::vector<fatlan22::StatusLine> lines;
    EXPECT_FALSE(fatlan22::QUERYSTATUS(lines));
    EXPECT_EQ(lastMessage(), "Não foi possível estabelecer conexão com o servidor da SEFAZ.\r\n"
                             "Verifique sua conexão com a internet e tente novamente.");
    // without a settings row
    exec("DELETE FROM arq200");
    EXPECT_FALSE(fatlan22::QUERYSTATUS(lines));
    EXPECT_EQ(lastMessage(), "Configurações de ambiente da nota fiscal eletrônica não encontradas ! \r\n"
                             "Favor providenciar as devidas configurações ou contate o suporte.");
}

TEST_F(Events, ServiceStatusWindowPicture) {
    // The stopped service is the case worth a picture, since the window has to show both "Não" and
    // the reason.
    stub->setMode(Mode::ServiceDown);
    std::string shown;
    velq::test::onNextModal([&](QWidget* top) {
        // The texts are joined with bars in the order of the labels, so the search below can tell
        // that "Não" stands right after its own caption and not somewhere else in the window.
        for (auto* l : top->findChildren<QLabel*>()) shown += l->text().toStdString() + "|";
        velq::test::keepPicture(top, "fatlan22");
        velq::test::buttonNamed(top, "Fechar")->click();
    });
    FATLAN22();
    EXPECT_NE(shown.find("Serviço em Operação:|Não|"), std::string::npos) << shown;
    EXPECT_NE(shown.find("108-Serviço Paralisado Momentaneamente (curto prazo)"), std::string::npos) << shown;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a setting from outside the windows are drawn in memory, so the tests also run on a
    // machine without a screen. It must come before the next line, where Qt chooses its platform.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit code, which is not zero when a test failed.
    return RUN_ALL_TESTS();
}
