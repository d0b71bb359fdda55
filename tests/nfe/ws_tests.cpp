// Web services against the loopback stand-in of the tax authority; endpoints; answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>

#include "nfe/nfe_support.h"
#include "nfe/nfe_ws.h"
#include "nfe/ws_support.h"
#include "platform/home.h"
#include "platform/http.h"
#include "platform/settings.h"
#include "support/sefaz_stub.h"
#include "support/test_certs.h"
#include "support/timeouts.h"

using namespace velq::test;
using namespace velq::test::nfe;
using Mode = SefazStub::Mode;

namespace {

// An answer that declares a DTD is refused where its DOCTYPE begins, before its entities are read.
const std::string kDoctypeRefused =
    "Retorno inválido do Web Service: o documento traz uma declaração DOCTYPE (DTD, entidades), que nenhum documento da "
    "NF-e traz";

// A 44-digit access key in the standard layout, matching the arguments the tests pass beside it:
// state 35, March 2025 (2503), CNPJ 11222333000181, model 55, series 001, number 000000123. Change
// the key and those arguments together, or a request no longer describes one document.
const std::string kKey = "35250311222333000181550010000001231010001230";

class Ws : public SignTest {
protected:
    void SetUp() override {
        SignTest::SetUp();
        // the stand-in is on the loopback: never through a proxy of the environment
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        stub = std::make_unique<SefazStub>(VELQ_SCHEMAS_DIR);
        velq::InstallSettings::set("nfe/endpoint_override", stub->baseUrl());
        velq::InstallSettings::set("network/ca_bundle", TestPki::get().caPem.string());
        velq::test::useTestNetworkTimeouts();
    }
    void TearDown() override {
        stub.reset();
        SignTest::TearDown();
    }
    // A signed NF-e in cXML, ready for service 1.
    void signedInvoice(ZtNFe400& n) {
        // setUpEngine follows fillInvoice so that its folders, state, environment and certificate
        // serial are the ones that stand. An ASSERT that fails here leaves this helper but not the
        // test that called it: the failure is recorded and the caller runs on.
        fillInvoice(n, xmlFolder);
        setUpEngine(n);
        ASSERT_TRUE(build(n)["STATUS"].logical());
        n.Registro_Assinatura();
        ASSERT_TRUE(n.Assina_XML(1)["STATUS"].logical());
    }
    // Every request reached the stand-in sound: action, content type, schema and signature.
    void expectSoundRequests() {
        for (auto& r : stub->requests()) EXPECT_EQ(r.problem, "") << r.service << " " << r.path;
        // and every answer it gave is one its schema accepts
        for (auto& a : stub->answers()) {
            // Searching backwards from position 0 can match only at the start, so this picks the
            // schema by the root element. An answer with none of the five roots is held against
            // the event schema, where an unexpected root shows up as an error. A new kind of
            // answer needs its own line.
            std::string xsd = a.rfind("<retEnviNFe", 0) == 0        ? "retEnviNFe_v4.00.xsd"
                              : a.rfind("<retConsReciNFe", 0) == 0  ? "retConsReciNFe_v4.00.xsd"
                              : a.rfind("<retConsSitNFe", 0) == 0   ? "retConsSitNFe_v4.00.xsd"
                              : a.rfind("<retConsStatServ", 0) == 0 ? "retConsStatServ_v4.00.xsd"
                              : a.rfind("<retInutNFe", 0) == 0      ? "retInutNFe_v4.00.xsd"
                                                                    : "retEnvEvento_v1.00.xsd";
            EXPECT_EQ(schemaError(a, xsd), "") << a;
        }
    }
    std::unique_ptr<SefazStub> stub;
};

// The engine operation a case runs. Send and Status take two steps, the exchange and then
// LeRetorno; the others are one engine call that returns the finished map.
enum class Op { Send, Lote, Consulta, Status, Cancela, CCe, Inut };

// One row of the table: mode and op choose the exchange, the other fields say what the result map
// must hold. msg is compared as a prefix but value in full, so an empty value demands an empty
// entry.
struct Case {
    const char* name;
    Mode mode;
    Op op;
    bool status;
    bool errocon;
    std::string msg;        // beginning of MSG
    std::string key, value; // one more key of the map to check
};

// GoogleTest finds this overload by the argument's type and shows the case by name; without it a
// failure would print the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WsAnswers : public Ws, public ::testing::WithParamInterface<Case> {};

// The separator in MSG depends on the method that built it. ProcessamentoLote and ConsultaNFe
// write the status as "100 - Autorizado", with spaces, while LeRetorno, the events and the voiding
// write "135-Evento registrado", without. The last four rows are failures of the exchange itself,
// which is why ERROCON is true there.
const Case kCases[] = {
    {"send_received", Mode::Authorised, Op::Send, true, false, "103-Lote recebido com sucesso", "RECIBO", SefazStub::kReceipt},
    {"send_rejected", Mode::Rejected, Op::Send, false, false, "213-Rejeição", "CODIGO", "213"},
    {"send_down", Mode::ServiceDown, Op::Send, false, false, "108-Serviço Paralisado", "RECIBO", ""},
    {"batch_authorised", Mode::Authorised, Op::Lote, true, false, "100 - Autorizado o uso da NF-e", "PROTOCOLO", SefazStub::kProtocol},
    {"batch_in_process", Mode::InProcess, Op::Lote, false, false, "105 - Lote em processamento", "PROTOCOLO", ""},
    {"batch_duplicate", Mode::Duplicate, Op::Lote, true, false, "100 - Autorizado o uso da NF-e", "PROTOCOLO", SefazStub::kProtocol},
    {"batch_rejected", Mode::Rejected, Op::Lote, false, false, "232 - Rejeição", "PROTOCOLO", ""},
    {"query_authorised", Mode::Authorised, Op::Consulta, true, false, "100 - Autorizado", "RETORNO", "100"},
    {"query_unknown", Mode::Rejected, Op::Consulta, false, false, "217 - Rejeição", "RETORNO", "217"},
    {"status_running", Mode::Authorised, Op::Status, true, false, "107-Serviço em Operação", "tMed", "1"},
    {"status_down", Mode::ServiceDown, Op::Status, false, false, "108-Serviço Paralisado", "CODIGO", "108"},
    {"cancel_registered", Mode::Authorised, Op::Cancela, true, false, "135-Evento registrado", "PROTOCOLO", SefazStub::kProtocol},
    {"cancel_refused", Mode::Rejected, Op::Cancela, false, false, "573-Rejeição: Duplicidade de evento", "CODIGO", "573"},
    {"cce_registered", Mode::Authorised, Op::CCe, true, false, "135-Evento registrado", "DATAHORAREC", "2026-12-15T10:00:00-03:00"},
    {"voiding_done", Mode::Authorised, Op::Inut, true, false, "102-Inutilização de número homologado", "PROTOCOLO", SefazStub::kProtocol},
    {"voiding_refused", Mode::Rejected, Op::Inut, false, false, "241-Rejeição", "CODIGO", "241"},
    {"soap_fault", Mode::SoapFault, Op::Status, false, true, "500 - Internal Server Error - soap:Receiver-Servidor indisponível para manutenção", "XML", ""},
    {"http_500", Mode::Http500, Op::Consulta, false, true, "500 - Internal Server Error", "XML", ""},
    {"hanging_server", Mode::Hang, Op::Status, false, true, "Não foi possível estabelecer comunicação com o webservice.", "XML", ""},
    {"cancel_unreachable", Mode::Http500, Op::Cancela, false, true, "500 - Internal Server Error", "XML", ""},
};

}  // namespace

// Runs one row from request to result map. Each branch leaves its final map in r, whether it came
// from LeRetorno, from one engine method or from the failed exchange, so the checks after the
// switch are shared.
TEST_P(WsAnswers, ReachTheResultMap) {
    const Case& c = GetParam();
    stub->setMode(c.mode);
    ZtNFe400 n;
    setUpEngine(n);
    ZtNFe400::Result r;
    switch (c.op) {
        case Op::Send: {
            signedInvoice(n);
            // STATUS here tells whether the exchange worked, not whether the authority accepted
            // the batch. In send_rejected this map is still true; LeRetorno then turns the status
            // 213 inside the answer into STATUS false, CODIGO 213 and a MSG that starts with
            // "213-Rejeição".
            auto w = n.ComunicaWebService(1);
            ASSERT_TRUE(w["STATUS"].logical()) << w["MSG"].text();
            r = n.LeRetorno(w["XML"].text());
            EXPECT_TRUE(std::filesystem::exists(xmlFolder / "Log_NFe_Env.xml"));
            break;
        }
        case Op::Lote:
            // the receipt is of this invoice's batch
            n.Ide_nNfe = kKey;
            stub->setKey(kKey);
            r = n.ProcessamentoLote(SefazStub::kReceipt);
            break;
        case Op::Consulta: r = n.ConsultaNFe("2", kKey); break;
        case Op::Status: {
            auto w = n.ComunicaWebService(4);
            // A failed exchange has no answer to read, so its own map is the result. In soap_fault
            // that map carries the HTTP status and the fault's text in MSG; in status_down the
            // exchange works and LeRetorno reports 108.
            r = w["STATUS"].logical() ? n.LeRetorno(w["XML"].text()) : w;
            break;
        }
        case Op::Cancela:
            r = n.CancelaNFe("1", kKey, "35", "2", "11222333000181", "2025-03-15T10:00:00-03:00", "135250000012345",
                             "Cancelamento por erro na emissao do pedido");
            break;
        case Op::CCe:
            r = n.EnviaCCe("2", kKey, "11222333000181", "Corrige o endereco de entrega: Rua B, 10", 1,
                           "2025-03-15T10:00:00-03:00");
            break;
        case Op::Inut:
            r = n.InutilizaNumeracao("35", "25", "11222333000181", "1", "5", "7", "Numeracao saltada por falha do sistema");
            break;
    }
    EXPECT_EQ(r["STATUS"].logical(), c.status) << r["MSG"].text();
    EXPECT_EQ(r["MSG"].text().rfind(c.msg, 0), 0u) << r["MSG"].text();
    // The entry may be missing where no connection error is expected. Where one is expected, or
    // where the entry is present, its value has to match.
    if (c.errocon || r.count("ERROCON")) EXPECT_EQ(r["ERROCON"].logical(), c.errocon);
    EXPECT_EQ(r[c.key].text(), c.value) << c.key;
    expectSoundRequests();
}

// The case name becomes the end of the test's name, as in
// Cases/WsAnswers.ReachTheResultMap/send_down. GoogleTest accepts only letters, digits and
// underscores there and refuses duplicates, so new rows must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, WsAnswers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Follows one invoice through its whole life: signed, sent, its receipt exchanged for a protocol,
// and both joined in the distribution file. The receipt read from the first answer is what the
// second request asks about.
TEST_F(Ws, AuthorisationRoundTripWritesTheDistributionFile) {
    ZtNFe400 n;
    signedInvoice(n);
    auto w = n.ComunicaWebService(1);
    ASSERT_TRUE(w["STATUS"].logical()) << w["MSG"].text();
    auto l = n.LeRetorno(w["XML"].text());
    ASSERT_EQ(l["RECIBO"].text(), SefazStub::kReceipt);

    // A new object shares nothing with n except the branch folder, so what it needs about the
    // invoice must be given to it or be found on disk.
    ZtNFe400 q;   // later, on a fresh object, for the same invoice
    setUpEngine(q);
    // The key is left out on purpose the first time. Without it the protocol in the answer cannot
    // be matched to an invoice, and the call says so instead of accepting whatever comes.
    EXPECT_EQ(q.ProcessamentoLote(l["RECIBO"].text())["MSG"].text(),
              "Chave da NF-e não informada: o protocolo do lote não pode ser conferido.");
    q.Ide_nNfe = n.Ide_nNfe;
    auto p = q.ProcessamentoLote(l["RECIBO"].text());
    ASSERT_TRUE(p["STATUS"].logical()) << p["MSG"].text();
    EXPECT_TRUE(std::filesystem::exists(xmlFolder / "NFe_ProcLote.xml"));
    EXPECT_TRUE(q.SalvaXmlProtocolo(n.Ide_nNfe, p["XML"].text(), 1, p["PROTOCOLO"].text()));
    auto file = xmlFolder / "Emitidas" / (n.Ide_nNfe + "-nfe.xml");
    std::string proc = readText(file);
    // readText gives an empty string for a file that is not there, so this also stops the test
    // when nothing was written.
    ASSERT_FALSE(proc.empty());
    // the signed NF-e inside exactly as signed, with its protocol
    EXPECT_NE(proc.find(readText(xmlFolder / "Assinado" / (n.Ide_nNfe + ".xml"))), std::string::npos);
    // The protocol repeats the namespace on its own element instead of relying on the parent to
    // declare it.
    EXPECT_NE(proc.find("<protNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"), std::string::npos);
    EXPECT_EQ(schemaError(proc, "procNFe_v4.00.xsd"), "");
    // The signature has to verify inside the wrapper too, so building the distribution file may
    // not alter the signed content of infNFe.
    EXPECT_EQ(xmlsecVerify(file, "infNFe"), "");
    keepArtifact(file, "nfeProc.xml");
    expectSoundRequests();

    // an answer without protocol writes nothing
    std::filesystem::remove(file);
    // Status 105 means the batch is still in process, so there is no protNFe to join to the
    // invoice. The file was removed just before, otherwise the earlier one would hide the result.
    EXPECT_FALSE(q.SalvaXmlProtocolo(n.Ide_nNfe, "<retConsReciNFe><cStat>105</cStat></retConsReciNFe>"));
    EXPECT_FALSE(std::filesystem::exists(file));
    // nor does a key that is not one
    EXPECT_FALSE(q.SalvaXmlProtocolo("../../x", p["XML"].text()));
    EXPECT_FALSE(std::filesystem::exists(xmlFolder / "x-nfe.xml"));
}

// Checks what was signed and stored rather than what was answered. Each operation must succeed
// first, because the documents are then read back from the signed folder.
TEST_F(Ws, EventAndVoidingDocumentsValidateAndVerify) {
    ZtNFe400 c;
    setUpEngine(c);
    ASSERT_TRUE(c.CancelaNFe("1", kKey, "35", "2", "11222333000181", "2025-03-15T10:00:00-03:00", "135250000012345",
                             "Cancelamento por erro na emissao do pedido")["STATUS"].logical());
    ZtNFe400 e;
    setUpEngine(e);
    // The ampersand is deliberate: it has to be escaped on its way into the XML, or the stored
    // document could not pass the schema check below. The sequence number 3 returns in the
    // document's Id.
    ASSERT_TRUE(e.EnviaCCe("2", kKey, "11222333000181", "Corrige o endereco: Rua B, 10 & fundos", 3,
                           "2025-03-15T10:00:00-03:00")["STATUS"].logical());
    ZtNFe400 v;
    setUpEngine(v);
    ASSERT_TRUE(v.InutilizaNumeracao("35", "25", "11222333000181", "1", "5", "7",
                                     "Numeracao saltada por falha do sistema")["STATUS"].logical());
    // For each stored document, the schema it must satisfy and the element that carries the signed
    // Id. xmlsecVerify needs that element's name, because the Id attribute has to be registered
    // before a reference to it can be resolved.
    struct Doc {
        std::string file, xsd, element, artifact;
    } docs[] = {
        {"NFe_Canc" + kKey + ".xml", "envEventoCancNFe_v1.00.xsd", "infEvento", "signed-cancel.xml"},
        {"NFe_CCe" + kKey + ".xml", "envCCe_v1.00.xsd", "infEvento", "signed-cce.xml"},
        {"NFe_Inut-1-5-7.xml", "inutNFe_v4.00.xsd", "infInut", "signed-voiding.xml"},
    };
    for (auto& d : docs) {
        auto file = xmlFolder / "Assinado" / d.file;
        std::string xml = readText(file);
        ASSERT_FALSE(xml.empty()) << d.file;
        EXPECT_EQ(schemaError(xml, d.xsd), "") << d.file;
        EXPECT_EQ(xmlsecVerify(file, d.element), "") << d.file;
        keepArtifact(file, d.artifact);
    }
    // An event's Id is "ID", the event type, the key and the sequence number in two digits. The
    // cancellation is type 110111 with 01; the correction letter below is 110110, and its sequence
    // 3 is padded to 03.
    EXPECT_NE(readText(xmlFolder / "Assinado" / docs[0].file).find("Id=\"ID110111" + kKey + "01\""), std::string::npos);
    EXPECT_NE(readText(xmlFolder / "Assinado" / docs[1].file).find("Id=\"ID110110" + kKey + "03\""), std::string::npos);
    // The voiding Id is put together from the arguments, padded to fixed widths: state 35, year
    // 25, the CNPJ, model 55, series 1 as 001, then the range 5 to 7 as 000000005 and 000000007.
    EXPECT_NE(readText(xmlFolder / "Assinado" / docs[2].file).find("Id=\"ID35251122233300018155001000000005000000007\""),
              std::string::npos);
    // the answers of the events are kept beside the authorised documents
    EXPECT_TRUE(std::filesystem::exists(xmlFolder / "Emitidas" / (kKey + "-can.xml")));
    EXPECT_TRUE(std::filesystem::exists(xmlFolder / "Emitidas" / (kKey + "-CCe.xml")));
    expectSoundRequests();
}

// The content type depends on the state while the action does not: 31 is addressed with the SOAP
// 1.2 type and 42 with text/xml, and both carry the same action.
TEST_F(Ws, ContentTypeAndActionPerState) {
    for (auto [uf, type] : {std::pair{"31", "application/soap+xml;charset=utf-8"}, std::pair{"42", "text/xml;charset=utf-8"}}) {
        ZtNFe400 n;
        setUpEngine(n);
        // Has to follow setUpEngine, which puts state 35 into the engine.
        n.Ini_cUFWS = uf;
        auto r = n.ComunicaWebService(4);
        ASSERT_TRUE(r["STATUS"].logical()) << r["MSG"].text();
        auto seen = stub->requests().back();
        EXPECT_EQ(seen.contentType, type);
        EXPECT_EQ(seen.soapAction, "http://www.portalfiscal.inf.br/nfe/wsdl/NFeStatusServico4/nfeStatusServicoNF");
        // The test supplies no document for service 4: the engine builds the status request itself
        // and leaves it in cXML.
        EXPECT_NE(n.cXML.find("<consStatServ xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"), std::string::npos);
    }
    expectSoundRequests();
}

TEST_F(Ws, FailuresBeforeTheExchange) {
    {
        ZtNFe400 n;
        setUpEngine(n);
        // Unlike the status service, the query does not make up its own document, so an empty cXML
        // ends here with a message.
        auto r = n.ComunicaWebService(2);
        EXPECT_EQ(r["MSG"].text(), "Favor informar o arquivo de XML.");
    }
    {   // a state outside the table, after the schema check
        ZtNFe400 n;
        setUpEngine(n);
        // State 52 has no entry in the address table, which makes LinkWebService return an empty
        // address. The mistake is one of configuration, hence ERROCON stays false below.
        n.Ini_cUFWS = "52";
        auto r = n.ComunicaWebService(4);
        EXPECT_EQ(r["MSG"].text(), "Webservice não Informado");
        EXPECT_FALSE(r["ERROCON"].logical());
    }
    {   // a body its schema refuses
        ZtNFe400 n;
        setUpEngine(n);
        // Well formed and in the right namespace, but without the key the query is about, so that
        // the schema and not the parser refuses it.
        n.cXML = "<consSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><tpAmb>2</tpAmb></consSitNFe>";
        auto r = n.ComunicaWebService(2);
        EXPECT_EQ(r["MSG"].text().rfind("Validação do xml de envio. Mensagem:\r\n", 0), 0u);
        // The heading alone would satisfy the line above. The message must be longer than it,
        // which proves that the validator's reason was added.
        EXPECT_GT(r["MSG"].text().size(), std::string("Validação do xml de envio. Mensagem:\r\n").size()) << r["MSG"].text();
        EXPECT_TRUE(std::filesystem::exists(xmlFolder / "Log_NFe.txt"));
    }
    {   // a batch without its id
        ZtNFe400 n;
        signedInvoice(n);
        // Emptied after signing, so the invoice itself stays valid and the missing batch number is
        // the one thing left to complain about.
        n.id_Lote = "";
        auto r = n.ComunicaWebService(1);
        EXPECT_NE(r["MSG"].text().find("idLote"), std::string::npos) << r["MSG"].text();
    }
    {   // no certificate
        ZtNFe400 n;
        setUpEngine(n);
        // A serial that belongs to none of the installed test certificates, so the lookup fails.
        n.cSerialCert = "0BAD";
        auto r = n.ComunicaWebService(4);
        EXPECT_EQ(r["MSG"].text(), "Não foi possível carregar as informações do certificado.");
    }
    {   // signing fails: the events say so
        ZtNFe400 n;
        setUpEngine(n);
        n.cSerialCert = "0BAD";
        // The same unknown serial gives another message here, because an event is signed before it
        // is sent and so stops at the signature.
        auto r = n.CancelaNFe("1", kKey, "35", "2", "11222333000181", "2025-03-15T10:00:00-03:00", "1", "Justificativa longa");
        EXPECT_EQ(r["MSG"].text(), "Assinatura Falhou");
    }
    {
        ZtNFe400 n;
        setUpEngine(n);
        // Each missing argument has its own message: an empty second one asks for the key, an
        // empty first one for the environment.
        EXPECT_EQ(n.ConsultaNFe("2", "")["MSG"].text(), "Favor informar a Chave");
        EXPECT_EQ(n.ConsultaNFe("", kKey)["MSG"].text(), "Favor informar o Ambiente");
        // Receipt and key are both missing here, and MSG stays empty. A receipt without a key does
        // get a message in the round-trip test, so the receipt is looked at first.
        EXPECT_TRUE(n.ProcessamentoLote("")["MSG"].text().empty());
    }
    {   // an expired certificate is named before anything is sent
        ZtNFe400 n;
        setUpEngine(n);
        n.cSerialCert = TestPki::get().expiredSerial;
        size_t before = stub->requests().size();
        auto r = n.ComunicaWebService(4);
        EXPECT_FALSE(r["STATUS"].logical());
        EXPECT_FALSE(r["ERROCON"].logical());
        EXPECT_EQ(r["MSG"].text().rfind("Certificado digital vencido em ", 0), 0u) << r["MSG"].text();
        EXPECT_EQ(stub->requests().size(), before);
    }
    // the stand-in demands the company's certificate: a client without one is refused
    velq::HttpRequest req;
    req.url = stub->baseUrl() + "/ws/nfestatusservico4.asmx";
    req.body = "<x/>";
    EXPECT_FALSE(velq::httpPost(req).sent);
}

// A fault or an answer that declares a DTD is refused before any of its declarations is read,
// whatever they declare: an entity naming a file of this computer, entities that expand a few
// bytes into gigabytes, an outside DTD. A plain fault is read.
TEST(WsAnswers, ADeclaredDtdIsRefusedBeforeItIsRead) {
    // The reason is the single letter R, so that ">R<" occurs once in the text and can be
    // exchanged for an entity reference. The R in soap:Receiver does not match, having no bracket
    // on either side.
    const std::string fault =
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault><soap:Code>"
        "<soap:Value>soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">R</soap:Text>"
        "</soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
    auto withReason = [&](const std::string& doctype, const std::string& reason) {
        std::string f = fault;
        // The search finds the bracket before the letter; one step further and a length of one
        // replace just the letter and leave both tags whole.
        f.replace(f.find(">R<") + 1, 1, reason);
        return doctype + f;
    };
    std::string laughs = "<!DOCTYPE soap:Envelope [<!ENTITY a \"aaaaaaaaaa\">";
    // Each entity is ten references to the one before it. With a at 10 characters, b is 100 and c
    // is 1,000, so j, nine steps up, would be 10,000,000,000 characters from a few hundred bytes
    // of declarations.
    for (char c = 'b'; c <= 'j'; ++c) {
        std::string refs;
        for (int k = 0; k < 10; ++k) refs += std::string("&") + static_cast<char>(c - 1) + ";";
        laughs += std::string("<!ENTITY ") + c + " \"" + refs + "\">";
    }
    laughs += "]>";
    struct Case {
        const char* name;
        std::string text;
    } refused[] = {
        {"an entity naming a file", withReason("<!DOCTYPE soap:Envelope [<!ENTITY s SYSTEM \"file:///etc/passwd\">]>", "&s;")},
        {"entities expanding a billion times", withReason(laughs, "&j;")},
        {"an outside DTD", withReason("<!DOCTYPE soap:Envelope SYSTEM \"http://127.0.0.1:1/soap.dtd\">", "R")},
        {"an empty DOCTYPE", withReason("<!DOCTYPE soap:Envelope>", "R")},
    };
    // The four variants must give the identical error. The last one declares nothing at all, which
    // pins the rule: the DOCTYPE itself is refused, whatever it contains.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(velq::nfe::parseAnswer(c.text, error));
        EXPECT_EQ(error, kDoctypeRefused);
    }
    std::string error;
    // The counterpart to the refusals: the same fault without a DOCTYPE is accepted, so the errors
    // above cannot come from the envelope.
    EXPECT_TRUE(velq::nfe::parseAnswer(fault, error)) << error;
}

TEST(WsEndpoints, TableByStateEnvironmentAndContingency) {
    // amb is "1" for production and "2" for homologation. The addresses show the services: 1
    // authorisation, 2 query, 3 batch result, 4 status, 5 voiding, 6 and 7 events. Contingency
    // moves states 31 and 42 to another host, while the row for 35 stays on its own. An unknown
    // state or a service outside 1 to 7 gives an empty address.
    struct Case {
        std::string uf, amb;
        bool cont;
        int service;
        std::string url;
    } cases[] = {
        {"35", "1", false, 1, "https://nfe.fazenda.sp.gov.br/ws/nfeautorizacao4.asmx"},
        {"35", "2", true, 4, "https://homologacao.nfe.fazenda.sp.gov.br/ws/nfestatusservico4.asmx"},
        {"42", "2", false, 2, "https://nfe-homologacao.svrs.rs.gov.br/ws/NfeConsulta/NfeConsulta4.asmx"},
        {"42", "2", true, 3, "https://hom.svc.fazenda.gov.br/NFeRetAutorizacao4/NFeRetAutorizacao4.asmx"},
        {"31", "1", false, 7, "https://nfe.fazenda.mg.gov.br/nfe2/services/NFeRecepcaoEvento4"},
        {"31", "1", true, 6, "https://www.svc.fazenda.gov.br/NFeRecepcaoEvento4/NFeRecepcaoEvento4.asmx"},
        {"31", "2", true, 5, "https://hom.svc.fazenda.gov.br/NFeInutilizacao4/NFeInutilizacao4.asmx"},
        // homologation events in contingency go to the SVRS homologation host
        {"31", "2", true, 6, "https://nfe-homologacao.svrs.rs.gov.br/ws/recepcaoevento/recepcaoevento4.asmx"},
        {"29", "1", false, 3, "https://nfe.sefaz.ba.gov.br/webservices/NFeRetAutorizacao4/NFeRetAutorizacao4.asmx"},
        {"41", "2", false, 4, "https://homologacao.nfe.sefa.pr.gov.br/nfe/NFeStatusServico4?wsdl"},
        {"43", "1", false, 1, "https://nfe.sefazrs.rs.gov.br/ws/NfeAutorizacao/NFeAutorizacao4.asmx"},
        {"33", "1", false, 5, "https://nfe.svrs.rs.gov.br/ws/nfeinutilizacao/nfeinutilizacao4.asmx"},
        {"15", "2", false, 2, "https://hom.sefazvirtual.fazenda.gov.br/NFeConsultaProtocolo4/NFeConsultaProtocolo4.asmx"},
        {"52", "1", false, 1, ""},
        {"35", "1", false, 8, ""},
        {"35", "1", false, 0, ""},
    };
    // A plain TEST has no fixture to prepare a home, so a temporary one is put in place before an
    // address is looked up or a setting is written.
    TempDir home;
    velq::setHome(home.path());
    for (auto& c : cases) {
        ZtNFe400 n;
        n.Ini_cUFWS = c.uf;
        n.Ini_tpAmb = c.amb;
        n.lContingencia = c.cont;
        EXPECT_EQ(n.LinkWebService(c.service), c.url) << c.uf << "/" << c.amb << "/" << c.service;
    }
    // the hosts are configuration; the override keeps the path
    velq::InstallSettings::set("nfe/host/SP/1", "sp.example.test");
    ZtNFe400 n;
    n.Ini_cUFWS = "35";
    n.Ini_tpAmb = "1";
    // The setting is named by state and environment, SP and 1, and replaces the host alone: the
    // path is still the table's own for service 2.
    EXPECT_EQ(n.LinkWebService(2), "https://sp.example.test/ws/nfeconsultaprotocolo4.asmx");
    velq::InstallSettings::set("nfe/endpoint_override", "https://127.0.0.1:9443/");
    // The host setting from above is still there, so this also shows that the override wins over
    // it. Its trailing slash is not doubled when the path is joined on.
    EXPECT_EQ(n.LinkWebService(2), "https://127.0.0.1:9443/ws/nfeconsultaprotocolo4.asmx");
}

namespace {
class Answers : public AppTest {};
}  // namespace

TEST_F(Answers, LeRetornoDecidesOnTheStatus) {
    const std::string ns = " xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
    // Template of an event answer with places for the status (%S), its text (%M) and the optional
    // protocol (%P). The outer status 128 says only that the batch was processed; what happened to
    // the event is in the inner one.
    const std::string ev = "<retEnvEvento" + ns + "><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo>"
                           "<retEvento><infEvento><cStat>%S</cStat><xMotivo>%M</xMotivo><dhRegEvento>2026-01-02T10:00:00-03:00"
                           "</dhRegEvento>%P</infEvento></retEvento></retEnvEvento>";
    // Works on a copy, so the template stays usable for the next row. Each length of 2 is that of
    // a placeholder, and the values passed in must not contain one themselves.
    auto event = [&](const std::string& s, const std::string& m, const std::string& p) {
        std::string t = ev;
        t.replace(t.find("%S"), 2, s);
        t.replace(t.find("%M"), 2, m);
        t.replace(t.find("%P"), 2, p);
        return t;
    };
    // The expected reading of one answer. codigo and msg are compared in full, and an empty key
    // means there is no further entry to check. Rows with Erros, Alertas or a fault are understood
    // without the NF-e namespace, but a bare cStat is not. Where nProt occurs twice, the first one
    // counts.
    struct Case {
        std::string answer;
        bool status;
        std::string codigo, msg, key, value;
    } cases[] = {
        // errors win over a status in the same answer
        {"<r><Erros><Erro><Codigo>5</Codigo><Descricao>Falha</Descricao></Erro></Erros><xMotivo>x</xMotivo><cStat>100</cStat></r>",
         false, "5", "5-Falha", "", ""},
        {"<r><Alertas><Alerta><Codigo>7</Codigo><Descricao>Aviso</Descricao></Alerta></Alertas></r>", false, "7", "7-Aviso", "", ""},
        {"<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body><soap:Fault><soap:Code><soap:Value>"
         "soap:Receiver</soap:Value></soap:Code><soap:Reason><soap:Text xml:lang=\"pt\">Fora do ar</soap:Text></soap:Reason>"
         "</soap:Fault></soap:Body></soap:Envelope>",
         false, "soap:Receiver", "soap:Receiver-Fora do ar", "", ""},
        {"<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault><faultcode>soap:Server"
         "</faultcode><faultstring>Erro</faultstring></soap:Fault></soap:Body></soap:Envelope>",
         false, "soap:Server", "soap:Server-Erro", "", ""},
        // entities of an answer carried as text are read like the text itself
        {"<a>&lt;retEnviNFe" + ns + "&gt;&lt;cStat&gt;103&lt;/cStat&gt;&lt;xMotivo&gt;Lote recebido&lt;/xMotivo&gt;&lt;dhRecbto&gt;"
         "2026-01-02T10:00:00-03:00&lt;/dhRecbto&gt;&lt;infRec&gt;&lt;nRec&gt;351000000000001&lt;/nRec&gt;&lt;/infRec&gt;"
         "&lt;/retEnviNFe&gt;</a>",
         true, "103", "103-Lote recebido", "RECIBO", "351000000000001"},
        {"<r" + ns + "><cStat>100</cStat><xMotivo>Autorizado</xMotivo><nProt>1</nProt><nProt>2</nProt></r>", true, "100",
         "100-Autorizado", "PROTOCOLO", "1"},
        {"<r" + ns + "><cStat>102</cStat><xMotivo>Inutilizado</xMotivo><dhRecbto>D</dhRecbto><nProt>9</nProt></r>", true, "102",
         "102-Inutilizado", "DATAHORAREC", "D"},
        {"<r" + ns + "><cStat>107</cStat><xMotivo>Em operação</xMotivo><tMed>3</tMed></r>", true, "107", "107-Em operação",
         "tMed", "3"},
        // the same without the NF-e namespace is no answer of the NF-e services
        {"<r><cStat>100</cStat><xMotivo>Autorizado</xMotivo><nProt>1</nProt></r>", false, "",
         "Retorno do Web Service não reconhecido.", "PROTOCOLO", ""},
        {event("135", "Evento registrado", "<nProt>135000000000001</nProt>"), true, "135", "135-Evento registrado", "PROTOCOLO",
         "135000000000001"},
        {event("136", "Registrado sem vínculo", ""), true, "136", "136-Registrado sem vínculo", "DATAHORAREC",
         "2026-01-02T10:00:00-03:00"},
        {event("573", "Rejeição: Duplicidade de evento", ""), false, "573", "573-Rejeição: Duplicidade de evento", "", ""},
        {"<r" + ns + "><cStat>539</cStat><xMotivo>Rejeição</xMotivo></r>", false, "539", "539-Rejeição", "", ""},
        {"<r><nada/></r>", false, "", "Retorno do Web Service não reconhecido.", "", ""},
        {"não é XML", false, "", "Retorno inválido do Web Service: Start tag expected, '<' not found", "", ""},
    };
    for (auto& c : cases) {
        // A new engine for each answer, so nothing read from one row can stand in for an entry
        // missing in the next.
        ZtNFe400 n;
        n.Ini_pastaXML = home_->path().string();
        auto r = n.LeRetorno(c.answer);
        EXPECT_EQ(r["STATUS"].logical(), c.status) << c.answer;
        EXPECT_EQ(r["CODIGO"].text(), c.codigo) << c.answer;
        EXPECT_EQ(r["MSG"].text(), c.msg) << c.answer;
        if (!c.key.empty()) EXPECT_EQ(r[c.key].text(), c.value) << c.answer;
    }
    // Only LeRetorno has run in this test, so the log is its work; it goes to the folder given in
    // Ini_pastaXML.
    EXPECT_TRUE(std::filesystem::exists(home_->path() / "Log_NFe_Env.xml"));
}

TEST_F(Answers, TagHelpers) {
    const std::string x = "<a><b>um</b><c>um</c><b x=\"1\">dois</b></a>";
    // Without the flag the first of the two b elements is taken, with it the last.
    EXPECT_EQ(ZtNFe400::PegaTag(x, "b"), "um");
    EXPECT_EQ(ZtNFe400::PegaTag(x, "b", true), "x=\"1\">dois");   // the opening tag ends one character after the name
    EXPECT_EQ(ZtNFe400::PegaTag(x, "z"), "");

    ZtNFe400 n;
    n.ReplaceDadosTag("b", "novo", false, "");   // no document: nothing happens
    EXPECT_EQ(n.cXML, "");
    n.cXML = x;
    auto file = home_->path() / "r.xml";
    // The first flag wraps the value in CDATA, which lets the ampersand and the brackets go in
    // unescaped. The path makes the call write the changed document to a file as well.
    n.ReplaceDadosTag("b", "novo & <x>", true, file.string());
    // only the element asked for changes, not the same text elsewhere
    EXPECT_EQ(n.cXML, "<a><b><![CDATA[novo & <x>]]></b><c>um</c><b x=\"1\">dois</b></a>");
    EXPECT_EQ(readText(file), n.cXML);

    auto answer = home_->path() / "ret.xml";
    { std::ofstream(answer) << "<retConsReciNFe><cStat>104</cStat><protNFe><infProt><cStat>100</cStat></infProt></protNFe></retConsReciNFe>"; }
    std::string v = "antes";
    // Without the flag the last cStat in the document is taken, here the 100 of the protocol and
    // not the 104 of the batch.
    XML_GETNODE(answer.string(), "cStat", v);
    EXPECT_EQ(v, "100");
    // With the flag the first one is taken, the reverse of what the flag does in PegaTag. The
    // spaces around the name show that it is trimmed.
    XML_GETNODE(answer.string(), " cStat ", v, true);
    EXPECT_EQ(v, "104");
    // A tag that is not found leaves the variable as it was, so callers must not take an unchanged
    // value for a fresh one.
    XML_GETNODE(answer.string(), "nada", v);
    EXPECT_EQ(v, "104");
    // A missing file is reported to the user by a note instead of an exception, and v keeps its
    // value here too, as the last check shows.
    XML_GETNODE((home_->path() / "falta.xml").string(), "cStat", v);
    EXPECT_TRUE(notes->saw("Arquivo XML não encontrado"));
    { std::ofstream(home_->path() / "ruim.xml") << "<a><b>"; }
    XML_GETNODE((home_->path() / "ruim.xml").string(), "cStat", v);
    EXPECT_TRUE(notes->saw("Erro ao ler o XML"));
    EXPECT_EQ(v, "104");
}

namespace {

// One answer of the tax authority, read through the stand-in (the operation that asks for it)
// and through the reader (LeRetorno on the same text).
enum class Ask { Lote, Consulta, Evento, Status };

// One answer and what must come of it both ways. The two paths share status, denied and protocol,
// but the messages are separate because they format the status differently.
struct AnswerCase {
    const char* name;
    Ask ask;
    // A function and not a string, because the key and the digest exist only once the test has
    // built and signed its invoice.
    std::function<std::string(const std::string& key, const std::string& digest)> body;   // the whole HTTP body
    bool status;
    std::string standMsg;   // beginning of MSG through the stand-in
    std::string readMsg;    // beginning of MSG through the reader
    bool denied = false;
    std::string protocol;   // PROTOCOLO, both ways
    long limitKb = 0;       // network/max_answer_kb for the case
    const char* standProtocol = nullptr;   // PROTOCOLO through the stand-in when it differs
    bool proc = false;      // the nfeProc is written although the answer is no authorisation
};

// Names the row in a failure, as for Case above.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

const std::string kNs = " xmlns=\"http://www.portalfiscal.inf.br/nfe\"";
// Same issuer, month and series as kKey but number 999, so a protocol for it looks right in
// everything except the invoice it belongs to.
const std::string kOtherKey = "35250311222333000181550010000009991010009992";

// The wrapper names the batch-result service whatever document it carries, queries and events
// included. The readers therefore have to go by the document inside and not by the wrapper's
// namespace.
std::string envelope(const std::string& doc) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\">"
           "<soap:Body><nfeResultMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/NFeRetAutorizacao4\">" + doc +
           "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// Has no namespace of its own and takes that of the answer it is placed in. An empty digest leaves
// digVal out altogether instead of writing an empty element.
std::string prot(const std::string& key, const std::string& digest, const std::string& cStat, const std::string& xMotivo,
                 const std::string& nProt = "135250000099999") {
    return "<protNFe versao=\"4.00\"><infProt><tpAmb>2</tpAmb><verAplic>T</verAplic><chNFe>" + key +
           "</chNFe><dhRecbto>2026-12-15T10:00:00-03:00</dhRecbto><nProt>" + nProt + "</nProt>" +
           (digest.empty() ? "" : "<digVal>" + digest + "</digVal>") + "<cStat>" + cStat + "</cStat><xMotivo>" + xMotivo +
           "</xMotivo></infProt></protNFe>";
}

// The outer status 104 says that the batch was processed and decides nothing about an invoice;
// that is up to the protocols placed inside. Passing another ns moves the protocols along with the
// answer, since they inherit it.
std::string batch(const std::string& protocols, const std::string& ns = kNs) {
    return envelope("<retConsReciNFe versao=\"4.00\"" + ns + "><tpAmb>2</tpAmb><verAplic>T</verAplic><nRec>" +
                    SefazStub::kReceipt + "</nRec><cStat>104</cStat><xMotivo>Lote processado</xMotivo><cUF>35</cUF>"
                    "<dhRecbto>2026-12-15T10:00:00-03:00</dhRecbto>" + protocols + "</retConsReciNFe>");
}

// A registered event as a query returns it, the event together with its answer. Its protocol,
// 135250000088888, differs from the invoice's 135250000099999, so a reader that takes the wrong
// one is caught by the PROTOCOLO check.
std::string event(const std::string& key, const std::string& tpEvento, const std::string& cStat, const std::string& xMotivo) {
    return "<procEventoNFe versao=\"1.00\"><evento versao=\"1.00\"><infEvento Id=\"ID" + tpEvento + key + "01\"><chNFe>" + key +
           "</chNFe></infEvento></evento><retEvento versao=\"1.00\"><infEvento><tpAmb>2</tpAmb><verAplic>T</verAplic>"
           "<cOrgao>35</cOrgao><cStat>" + cStat + "</cStat><xMotivo>" + xMotivo + "</xMotivo><chNFe>" + key +
           "</chNFe><tpEvento>" + tpEvento + "</tpEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>2026-12-16T10:00:00-03:00"
           "</dhRegEvento><nProt>135250000088888</nProt></infEvento></retEvento></procEventoNFe>";
}

// The answer to a query: cStat is the invoice's present state, and rest holds its history, the
// protocol followed by the events.
std::string situation(const std::string& key, const std::string& cStat, const std::string& xMotivo, const std::string& rest) {
    return envelope("<retConsSitNFe versao=\"4.00\"" + kNs + "><tpAmb>2</tpAmb><verAplic>T</verAplic><cStat>" + cStat +
                    "</cStat><xMotivo>" + xMotivo + "</xMotivo><cUF>35</cUF><dhRecbto>2026-12-16T10:00:00-03:00</dhRecbto>"
                    "<chNFe>" + key + "</chNFe>" + rest + "</retConsSitNFe>");
}

// The first row puts another invoice's protocol ahead of ours, so taking the first one found would
// fail. The next two separate the reasons for a refusal: other_key has the wrong key,
// other_document the right key with a digest that is not the signed invoice's. After the body come
// the fields of AnswerCase in their order.
const AnswerCase kAnswerCases[] = {
    {"ours_authorised", Ask::Lote,
     [](auto& k, auto& d) { return batch(prot(kOtherKey, "", "100", "Autorizado o uso da NF-e") + prot(k, d, "100", "Autorizado o uso da NF-e")); },
     true, "100 - Autorizado o uso da NF-e", "100-Autorizado o uso da NF-e", false, "135250000099999"},
    {"other_key", Ask::Lote, [](auto&, auto&) { return batch(prot(kOtherKey, "", "100", "Autorizado o uso da NF-e")); },
     false, "Protocolo de outra nota fiscal no retorno (chave " + kOtherKey + ").",
     "Protocolo de outra nota fiscal no retorno (chave " + kOtherKey + ")."},
    {"other_document", Ask::Lote,
     [](auto& k, auto&) { return batch(prot(k, "AAAAAAAAAAAAAAAAAAAAAAAAAAA=", "100", "Autorizado o uso da NF-e")); }, false,
     "Protocolo de outra nota fiscal no retorno", "Protocolo de outra nota fiscal no retorno"},
    {"other_namespace", Ask::Lote,
     [](auto& k, auto& d) { return batch(prot(k, d, "100", "Autorizado o uso da NF-e"), " xmlns=\"http://example.invalid/nfe\""); },
     false, "Erro ao obter retorno do Web Service", "Retorno do Web Service não reconhecido."},
    {"letter_after_authorisation", Ask::Consulta,
     [](auto& k, auto& d) {
         // Type 110110 is a correction letter, which leaves the authorisation in force. Its status
         // 135 and its own protocol must not displace the 100 and the protocol of the invoice.
         return situation(k, "100", "Autorizado o uso da NF-e",
                          prot(k, d, "100", "Autorizado o uso da NF-e") + event(k, "110110", "135", "Evento registrado"));
     },
     true, "100 - Autorizado o uso da NF-e", "100-Autorizado o uso da NF-e", false, "135250000099999"},
    {"cancelled", Ask::Consulta,
     [](auto& k, auto& d) {
         // The outer 101 decides, although the protocol inside still says 100 and the event says
         // 135; a reader that trusted either of those would report success.
         return situation(k, "101", "Cancelamento de NF-e homologado",
                          prot(k, d, "100", "Autorizado o uso da NF-e") + event(k, "110111", "135", "Evento registrado"));
     },
     // the query names the authorisation's protocol; the nfeProc of the authorised document stands
     false, "101 - Cancelamento de NF-e homologado", "101-Cancelamento de NF-e homologado", false, "", 0, "135250000099999",
     true},
    {"late_150", Ask::Lote,
     [](auto& k, auto& d) { return batch(prot(k, d, "150", "Autorizado o uso da NF-e, autorização fora de prazo")); }, true,
     "150 - Autorizado o uso da NF-e, autorização fora de prazo", "150-Autorizado o uso da NF-e, autorização fora de prazo",
     false, "135250000099999"},
    {"event_155", Ask::Evento,
     [](auto& k, auto&) {
         // Here the inner status 155 has to count as success like 135: the cancellation was
         // registered, only late. The outer 128 must not be reported in its place.
         return envelope("<retEnvEvento versao=\"1.00\"" + kNs + "><idLote>1</idLote><tpAmb>2</tpAmb><verAplic>T</verAplic>"
                         "<cOrgao>35</cOrgao><cStat>128</cStat><xMotivo>Lote de Evento Processado</xMotivo><retEvento versao=\"1.00\">"
                         "<infEvento><tpAmb>2</tpAmb><verAplic>T</verAplic><cOrgao>35</cOrgao><cStat>155</cStat><xMotivo>"
                         "Cancelamento homologado fora de prazo</xMotivo><chNFe>" + k + "</chNFe><tpEvento>110111</tpEvento>"
                         "<nSeqEvento>1</nSeqEvento><dhRegEvento>2026-12-16T10:00:00-03:00</dhRegEvento><nProt>135250000077777"
                         "</nProt></infEvento></retEvento></retEnvEvento>");
     },
     true, "155-Cancelamento homologado fora de prazo", "155-Cancelamento homologado fora de prazo", false, "135250000077777"},
    {"denied_110", Ask::Lote, [](auto& k, auto& d) { return batch(prot(k, d, "110", "Uso Denegado")); }, false,
     "110 - Uso Denegado", "110-Uso Denegado", true, "135250000099999"},
    {"denied_301", Ask::Lote,
     [](auto& k, auto& d) { return batch(prot(k, d, "301", "Uso Denegado: Irregularidade fiscal do emitente")); }, false,
     "301 - Uso Denegado", "301-Uso Denegado", true, "135250000099999"},
    {"denied_302", Ask::Consulta,
     [](auto& k, auto& d) {
         // A denial is an outcome of its own: STATUS is false, yet DENEGADA is true and the
         // protocol is reported, because the authority did issue one.
         return situation(k, "302", "Uso Denegado: Irregularidade fiscal do destinatário",
                          prot(k, d, "302", "Uso Denegado: Irregularidade fiscal do destinatário"));
     },
     false, "302 - Uso Denegado", "302-Uso Denegado", true, "135250000099999"},
    {"truncated", Ask::Status,
     [](auto& k, auto& d) {
         // Half of a valid answer leaves elements open. The parser's words depend on where the cut
         // falls, so the row gives only the beginning of the message.
         std::string b = batch(prot(k, d, "100", "Autorizado o uso da NF-e"));
         return b.substr(0, b.size() / 2);
     },
     false, "Retorno inválido do Web Service: ", "Retorno inválido do Web Service: "},
    {"html_page", Ask::Status,
     [](auto&, auto&) {
         // Fine as HTML but not as XML: meta is left unclosed, so the parser meets the end of head
         // while it still expects the end of meta.
         return std::string("<html><head><meta charset=\"utf-8\"><title>Manutenção</title></head><body>Em manutenção</body></html>");
     },
     false, "Retorno inválido do Web Service: Opening and ending tag mismatch: meta",
     "Retorno inválido do Web Service: Opening and ending tag mismatch: meta"},
    {"empty", Ask::Consulta, [](auto&, auto&) { return std::string(); }, false,
     "Retorno inválido do Web Service: retorno vazio (HTTP 200)", "Retorno inválido do Web Service: retorno vazio"},
    {"entity_bomb", Ask::Status,
     [](auto&, auto&) {
         std::string dtd = "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">";
         std::string prev = "a";
         for (char c = 'b'; c <= 'j'; ++c) {
             std::string e(1, c);
             // Ten ampersands in a row hold the place of the value until the references are ready.
             // The references have letters between their ampersands, so the search below can find
             // only this run.
             dtd += "<!ENTITY " + e + " \"" + std::string(10, '&') + "\">";
             std::string refs;
             for (int i = 0; i < 10; ++i) refs += "&" + prev + ";";
             dtd.replace(dtd.rfind(std::string(10, '&')), 10, refs);
             prev = e;
         }
         // Apart from the DOCTYPE this is an acceptable status answer, a 107 in the right
         // namespace. Without the refusal it would be reported as success, with the expanded
         // entity as its text.
         return dtd + "]><r" + kNs + "><cStat>107</cStat><xMotivo>&j;</xMotivo></r>";
     },
     false, kDoctypeRefused, kDoctypeRefused},
    {"oversize", Ask::Status,
     [](auto& k, auto& d) { return batch(prot(k, d, "100", "Autorizado o uso da NF-e") + std::string(40 * 1024, ' ')); },
     false, "Retorno do Web Service maior que o limite de 16 KB.", "Retorno do Web Service maior que o limite de 16 KB.",
     false, "", 16},
    {"reason_with_lt", Ask::Status,
     [](auto&, auto&) {
         // The escaped characters must be decoded once, giving "<tMed> & outros" as text. Decoding
         // the answer before parsing it would turn the text into a tag and break the document.
         return envelope("<retConsStatServ versao=\"4.00\"" + kNs + "><tpAmb>2</tpAmb><verAplic>T</verAplic><cStat>109</cStat>"
                         "<xMotivo>Serviço Paralisado: campo &lt;tMed&gt; &amp; outros</xMotivo><cUF>35</cUF>"
                         "<dhRecbto>2026-12-15T10:00:00-03:00</dhRecbto></retConsStatServ>");
     },
     false, "109-Serviço Paralisado: campo <tMed> & outros", "109-Serviço Paralisado: campo <tMed> & outros"},
};

class WsAnswerTable : public Ws, public ::testing::WithParamInterface<AnswerCase> {};

}  // namespace

TEST_P(WsAnswerTable, ReadTheSameThroughTheStandInAndTheReader) {
    const AnswerCase& c = GetParam();
    // Set before the first exchange. The oversize row uses 16 KB against a body with 40 KB of
    // spaces; rows with 0 keep the limit that is in force anyway.
    if (c.limitKb) velq::InstallSettings::set("network/max_answer_kb", std::to_string(c.limitKb));
    ZtNFe400 n;
    signedInvoice(n);   // the invoice, signed and kept in the signed folder
    const std::string key = n.Ide_nNfe;
    // The digest is taken from the invoice just signed, so a body that uses it describes exactly
    // this document, and one with another digest does not.
    const std::string body = c.body(key, velq::nfe::digestValue(n.cXML));
    stub->setRawAnswer(body);

    ZtNFe400 q;
    setUpEngine(q);
    // q gets the key but not the document, so the digest in a protocol can only be held against
    // the signed copy on disk.
    q.Ide_nNfe = key;
    ZtNFe400::Result r;
    switch (c.ask) {
        case Ask::Lote: r = q.ProcessamentoLote(SefazStub::kReceipt); break;
        case Ask::Consulta: r = q.ConsultaNFe("2", key); break;
        case Ask::Evento:
            r = q.CancelaNFe("1", key, "35", "2", "11222333000181", "2025-03-20T10:00:00-03:00", "135250000099999",
                             "Cancelamento por erro na emissao do pedido");
            break;
        case Ask::Status: {
            auto w = q.ComunicaWebService(4);
            r = w["STATUS"].logical() ? q.LeRetorno(w["XML"].text()) : w;
            break;
        }
    }
    EXPECT_EQ(r["STATUS"].logical(), c.status) << r["MSG"].text();
    EXPECT_EQ(r["MSG"].text().rfind(c.standMsg, 0), 0u) << r["MSG"].text();
    // For these rows the expected text is just the heading, which would match without a reason
    // after it; the length shows that one follows.
    if (c.standMsg == "Retorno inválido do Web Service: ")   // the parser's reason follows
        EXPECT_GT(r["MSG"].text().size(), c.standMsg.size()) << r["MSG"].text();
    // Skipped for status and event answers on this path; the reader's map below is checked for it
    // in every row.
    if (c.ask != Ask::Status && c.ask != Ask::Evento) EXPECT_EQ(r["DENEGADA"].logical(), c.denied);
    EXPECT_EQ(r["PROTOCOLO"].text(), c.standProtocol ? c.standProtocol : c.protocol);
    // Bounds the message in bytes, so that a large or expanding answer cannot end up in it whole.
    EXPECT_LT(r["MSG"].text().size(), 1000u);

    // A third engine, so the reader cannot lean on what the exchange left in q.
    ZtNFe400 reader;
    setUpEngine(reader);
    reader.Ide_nNfe = key;
    auto l = reader.LeRetorno(body);
    EXPECT_EQ(l["STATUS"].logical(), c.status) << l["MSG"].text();
    EXPECT_EQ(l["MSG"].text().rfind(c.readMsg, 0), 0u) << l["MSG"].text();
    EXPECT_EQ(l["DENEGADA"].logical(), c.denied);
    EXPECT_EQ(l["PROTOCOLO"].text(), c.protocol);

    // the distribution file is written only for this invoice's own authorisation or denial
    auto proc = xmlFolder / "Emitidas" / (key + "-nfe.xml");
    // Takes the body as it came, envelope included, and has to find the protocol in it by itself.
    bool written = reader.SalvaXmlProtocolo(key, body);
    // An authorisation or a denial is written, so denied_110 counts although its STATUS is false.
    // event_155 succeeds but is no answer about the invoice's own protocol, so it is excluded. The
    // cancelled row has neither flag and is let in by proc.
    EXPECT_EQ(written, ((c.status || c.denied) && c.ask != Ask::Evento) || c.proc) << c.name;
    // Where nothing was to be written, this also shows that none of the calls before it left a
    // file behind.
    EXPECT_EQ(std::filesystem::exists(proc), written);
    if (written) EXPECT_EQ(schemaError(readText(proc), "procNFe_v4.00.xsd"), "");
}

// The prefix Cases can be used again because the suite is another one; the names follow the same
// rule as above.
INSTANTIATE_TEST_SUITE_P(Cases, WsAnswerTable, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });
