// Signing of the NF-e, certificates of the installation's folder.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>

#include <csignal>

#include <sys/resource.h>

#include "nfe/nfe_support.h"
#include "nfe/nfe_ws.h"
#include "nfe/ws_support.h"
#include "platform/certstore.h"
#include "platform/home.h"
#include "platform/secret.h"
#include "platform/utf8.h"
#include "platform/xmlsign.h"
#include "support/planted_links.h"
#include "support/secret_shapes.h"
#include "support/test_certs.h"

using namespace velq::test;
using namespace velq::test::nfe;

namespace {

size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = 0; (p = s.find(what, p)) != std::string::npos; p += what.size()) ++n;
    return n;
}

class Sign : public SignTest {};

// The company's certificate alone in the folder, copied as manual.pfx (its password file is the
// test's to write).
std::filesystem::path companyAloneAsManual() {
    std::filesystem::remove(velq::CertStore::folder() / "empresa.pfx");
    std::filesystem::remove(velq::CertStore::folder() / "empresa.pfx.pass");
    auto pfx = velq::CertStore::folder() / "manual.pfx";
    std::filesystem::copy_file(TestPki::get().companyPfx, pfx);
    return pfx;
}

}  // namespace

TEST_F(Sign, CertificatesAreFoundBySerialInTheFolder) {
    const TestPki& pki = TestPki::get();
    auto c = velq::CertStore::findBySerial(pki.companySerial);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->simpleName(), pki.companyCN);
    EXPECT_TRUE(c->hasPrivateKey());
    EXPECT_FALSE(c->expired());
    EXPECT_TRUE(c->chain() && sk_X509_num(c->chain()) == 1);   // the file carries the CA

    // the older format (RC2 and 3DES) opens through the legacy provider
    auto legacy = velq::CertStore::findBySerial(velq::utf8::lower(pki.legacySerial));
    ASSERT_TRUE(legacy);
    EXPECT_NE(legacy->subjectName().find("CN=EMPRESA ANTIGA LTDA"), std::string::npos);

    auto expired = velq::CertStore::findBySerial(pki.expiredSerial);
    ASSERT_TRUE(expired);
    EXPECT_TRUE(expired->expired());

    EXPECT_FALSE(velq::CertStore::findBySerial("ABCDEF0123"));
    EXPECT_FALSE(velq::CertStore::findBySerial(""));

    // passwords are kept protected, never in the clear
    std::string stored = readText(velq::CertStore::folder() / "empresa.pfx.pass");
    EXPECT_EQ(stored.rfind("enc:1:", 0), 0u);
    EXPECT_EQ(stored.find(pki.password), std::string::npos);
}

TEST_F(Sign, PasswordTypedInTheClearIsProtectedOnFirstUse) {
    const TestPki& pki = TestPki::get();
    auto pfx = velq::CertStore::folder() / "manual.pfx";
    std::filesystem::copy_file(pki.companyPfx, pfx);
    { std::ofstream(pfx.string() + ".pass") << pki.password << "\n"; }
    ASSERT_EQ(velq::CertStore::password(pfx), pki.password);
    std::string stored = readText(pfx.string() + ".pass");
    EXPECT_EQ(stored.rfind("enc:1:", 0), 0u);
    EXPECT_EQ(velq::CertStore::password(pfx), pki.password);
    // a wrong password leaves the file out of the store instead of failing the others
    { std::ofstream(pfx.string() + ".pass") << "errada\n"; }
    EXPECT_TRUE(velq::CertStore::findBySerial(pki.companySerial));
}

// The folder's list of files and the files it has opened are kept from one lookup to the next;
// a change must still be seen at the next lookup, also when the folder had long been unchanged.
TEST_F(Sign, ChangesToTheCertificateFolderAreSeenAtTheNextLookup) {
    namespace fs = std::filesystem;
    const TestPki& pki = TestPki::get();
    const fs::path folder = velq::CertStore::folder();
    auto makeOld = [](const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1)); };
    auto fileOf = [](const std::string& serial) {
        auto c = velq::CertStore::findBySerial(serial);
        return c ? c->file().filename().string() : std::string("(none)");
    };
    const fs::path added = folder / "novo.pfx";
    const struct Step {
        const char* what;
        std::function<void()> change;
        std::string serial, file;
    } steps[] = {
        {"unchanged", [] {}, pki.futureSerial, "futuro.pfx"},
        {"a file removed", [&] { fs::remove(folder / "futuro.pfx"); }, pki.futureSerial, "(none)"},
        {"a file added", [&] {
             fs::copy_file(pki.futurePfx, added);
             std::ofstream(added.string() + ".pass") << velq::protectSecret(pki.password) << "\n";
             makeOld(added);
             makeOld(added.string() + ".pass");
         }, pki.futureSerial, "novo.pfx"},
        {"a file rewritten in place", [&] {
             std::ofstream(added, std::ios::binary | std::ios::trunc) << readText(pki.expiredPfx);
         }, pki.futureSerial, "(none)"},
        {"the rewritten file comes first by name", [] {}, pki.expiredSerial, "novo.pfx"},
        {"its password changed", [&] {
             std::ofstream(added.string() + ".pass", std::ios::trunc) << velq::protectSecret("errada") << "\n";
         }, pki.expiredSerial, "vencido.pfx"},
    };
    for (const Step& st : steps) {
        makeOld(folder);
        ASSERT_TRUE(velq::CertStore::findBySerial(pki.companySerial)) << st.what;   // the list is read and kept
        st.change();
        EXPECT_EQ(fileOf(st.serial), st.file) << st.what;
    }
}

TEST_F(Sign, CommonNameOfTheCertificate) {
    ZtNFe400 n;
    setUpEngine(n);
    EXPECT_EQ(n.PegaCNCertificado(), TestPki::get().companyCN);
    n.cSerialCert = "FFFF";
    EXPECT_EQ(n.PegaCNCertificado(), "");
    EXPECT_FALSE(n.PegaObjetoCertificado());
    n.cSerialCert = "";
    EXPECT_FALSE(n.PegaObjetoCertificado());
}

TEST_F(Sign, SignedNFeValidatesAndVerifies) {
    ZtNFe400 n;
    fillInvoice(n, xmlFolder);
    setUpEngine(n);
    ASSERT_TRUE(build(n)["STATUS"].logical());
    n.Registro_Assinatura();
    EXPECT_EQ(count(n.cXML, "</NFe>"), 1u);
    EXPECT_NE(n.cXML.find("<Reference URI=\"#NFe" + n.Ide_nNfe + "\">"), std::string::npos);
    std::string unsignedXml = n.cXML;
    auto r = n.Assina_XML(1);
    ASSERT_TRUE(r["STATUS"].logical()) << r["MSG"].text();
    EXPECT_EQ(r["XML"].text(), unsignedXml);
    EXPECT_EQ(r["MSG"].text(), "XML assinado com sucesso em " + unsignedXml);
    const std::string& s = r["XMLAssinado"].text();
    EXPECT_EQ(n.cXML, s);
    EXPECT_TRUE(n.oCert);

    // stored exactly as signed, without declaration or line breaks
    auto file = xmlFolder / "Assinado" / (n.Ide_nNfe + ".xml");
    EXPECT_EQ(readText(file), s);
    EXPECT_EQ(s.rfind("<NFe", 0), 0u);
    EXPECT_EQ(s.find_first_of("\r\n"), std::string::npos);
    // the signer's certificate alone, although the file carries the CA as well
    EXPECT_EQ(count(s, "<X509Certificate>"), 1u);
    auto cert = velq::CertStore::findBySerial(TestPki::get().companySerial);
    EXPECT_NE(s.find("<X509Certificate>" + cert->derBase64() + "</X509Certificate>"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(s, m, std::regex("<SignatureValue>([^<]*)</SignatureValue>")));
    EXPECT_EQ(m[1].str().find_first_of(" \t\r\n"), std::string::npos);

    EXPECT_EQ(schemaError(s, "nfe_v4.00.xsd"), "");
    EXPECT_EQ(xmlsecVerify(file, "infNFe"), "");
    EXPECT_TRUE(velq::verifyEnveloped(s, TestPki::get().caPem.string()).ok);
    keepArtifact(file, "signed-nfe.xml");

    // a change anywhere in the signed part breaks the signature
    std::string tampered = s;
    tampered.replace(tampered.find("<vNF>"), 5, "<vNF>9");
    EXPECT_FALSE(velq::verifyEnveloped(tampered, TestPki::get().caPem.string()).ok);

    // the schema check right after signing, and after the text was changed: it reads the text as it
    // is now, never the document as it was signed
    EXPECT_TRUE(n.ValidaXML("nfe_v4.00.xsd")["STATUS"].logical()) << n.ValidaXML("nfe_v4.00.xsd")["MSG"].text();
    n.cXML.replace(n.cXML.find("<vNF>"), 5, "<vNF>x");
    auto changed = n.ValidaXML("nfe_v4.00.xsd");
    EXPECT_FALSE(changed["STATUS"].logical());
    EXPECT_NE(changed["MSG"].text().find("vNF"), std::string::npos) << changed["MSG"].text();
    n.cXML = s;
    EXPECT_TRUE(n.ValidaXML("nfe_v4.00.xsd")["STATUS"].logical());
    n.cXML = "<NFe";
    EXPECT_FALSE(n.ValidaXML("nfe_v4.00.xsd")["STATUS"].logical());
}

TEST_F(Sign, RealDocumentWithLineBreaksIsCleanedBeforeSigning) {
    // the sample is indented over many lines: the text is cleaned, then signed, and the stored
    // text verifies as it is
    std::string sample = readText(std::filesystem::path(VELQ_SHARED_DIR) / "nfe-samples" / "nfe_layout4_com_prot.xml");
    size_t a = sample.find("<NFe");
    size_t b = sample.find("</NFe>") + 6;
    std::string nfe = sample.substr(a, b - a);
    size_t sa = nfe.find("<Signature");
    size_t sb = nfe.find("</Signature>") + 12;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(nfe, m, std::regex("Id=\"NFe([0-9]{44})\"")));
    ZtNFe400 n;
    setUpEngine(n);
    n.Ide_nNfe = m[1].str();
    nfe.replace(sa, sb - sa, "\n    ");
    // outside its nfeProc the NF-e declares its namespace itself
    nfe.insert(4, " xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
    n.cXML = nfe;
    n.Registro_Assinatura();
    auto r = n.Assina_XML(1);
    ASSERT_TRUE(r["STATUS"].logical()) << r["MSG"].text();
    const std::string& s = r["XMLAssinado"].text();
    EXPECT_EQ(s.find_first_of("\r\n\t"), std::string::npos);
    EXPECT_EQ(schemaError(s, "nfe_v4.00.xsd"), "");
    auto file = xmlFolder / "Assinado" / (n.Ide_nNfe + ".xml");
    EXPECT_EQ(xmlsecVerify(file, "infNFe"), "");
    keepArtifact(file, "signed-sample-nfe.xml");
}

TEST_F(Sign, FailuresOfTheSigningSteps) {
    struct Case {
        std::string xml, serial, msg;
    };
    const std::string key = "35250311222333000181550010000001231010001230";
    const Case cases[] = {
        {"", "", "Arquivo XML Inválido."},
        {"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + key + "\"/></NFe>", "*",
         "E preciso carregar o template antes de assinar."},
        {"<NFe><infNFe Id=\"NFe" + key + "\"/>", "*",
         "Assinar: Nao foi possível carregar o documento pois ele nao corresponde ao seu Schema\r\nLinha: "},
        {"<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe" + key + "\"/></NFe>", "BAD",
         "Certificado nao encontrado, Favor revisar a instalacao do Certificado"},
    };
    for (const auto& c : cases) {
        ZtNFe400 n;
        setUpEngine(n);
        n.Ide_nNfe = key;
        if (c.serial == "BAD") n.cSerialCert = "0BAD";
        n.cXML = c.xml;
        if (c.msg.rfind("Certificado", 0) == 0) n.Registro_Assinatura();
        auto r = n.Assina_XML(1);
        EXPECT_FALSE(r["STATUS"].logical()) << c.msg;
        EXPECT_EQ(r["MSG"].text().rfind(c.msg, 0), 0u) << r["MSG"].text();
        EXPECT_FALSE(std::filesystem::exists(xmlFolder / "Assinado" / (key + ".xml")));
    }
}

TEST_F(Sign, CertificatesThatCannotSignAreNamedBeforeAnythingIsSent) {
    const TestPki& pki = TestPki::get();
    // the company's file again, under another name, with a password that does not open it; the
    // right one is taken out of the folder
    auto wrong = velq::CertStore::folder() / "senha.pfx";
    std::filesystem::copy_file(pki.companyPfx, wrong);
    { std::ofstream(wrong.string() + ".pass") << velq::protectSecret("errada") << "\n"; }
    const struct Case {
        const char* name;
        std::string serial;
        std::regex msg;
    } cases[] = {
        {"expired", pki.expiredSerial, std::regex("Certificado digital vencido em [0-9]{2}/[0-9]{2}/[0-9]{4}\\.")},
        {"not yet valid", pki.futureSerial,
         std::regex("Certificado digital válido somente a partir de [0-9]{2}/[0-9]{2}/[0-9]{4}\\.")},
        {"wrong password", pki.companySerial, std::regex("Senha do certificado inválida: senha\\.pfx")},
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            std::filesystem::remove(velq::CertStore::folder() / "empresa.pfx");
            std::filesystem::remove(velq::CertStore::folder() / "empresa.pfx.pass");
        }
        for (const auto& c : cases) {
            if (pass == 0 && std::string(c.name) == "wrong password") {
                // while the right file is there, it signs
                ZtNFe400 n;
                fillInvoice(n, xmlFolder);
                setUpEngine(n);
                ASSERT_TRUE(build(n)["STATUS"].logical());
                n.Registro_Assinatura();
                EXPECT_TRUE(n.Assina_XML(1)["STATUS"].logical());
                std::filesystem::remove(xmlFolder / "Assinado" / (n.Ide_nNfe + ".xml"));
                continue;
            }
            ZtNFe400 n;
            fillInvoice(n, xmlFolder);
            setUpEngine(n);
            n.cSerialCert = c.serial;
            ASSERT_TRUE(build(n)["STATUS"].logical());
            n.Registro_Assinatura();
            auto s = n.Assina_XML(1);
            EXPECT_FALSE(s["STATUS"].logical()) << c.name;
            EXPECT_TRUE(std::regex_match(s["MSG"].text(), c.msg)) << c.name << ": " << s["MSG"].text();
            EXPECT_FALSE(std::filesystem::exists(xmlFolder / "Assinado" / (n.Ide_nNfe + ".xml"))) << c.name;
            // and no request goes out with it
            n.Ini_cUFWS = "35";
            auto w = n.ComunicaWebService(4);
            EXPECT_FALSE(w["STATUS"].logical());
            EXPECT_FALSE(w["ERROCON"].logical());
            EXPECT_TRUE(std::regex_match(w["MSG"].text(), c.msg)) << c.name << ": " << w["MSG"].text();
        }
    }
    // the stored password mended: the file is opened again
    { std::ofstream(wrong.string() + ".pass") << velq::protectSecret(pki.password) << "\n"; }
    auto c = velq::CertStore::findBySerial(pki.companySerial);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->file(), wrong);
}

TEST_F(Sign, EventKeysWithAWrongCheckDigitAreRefused) {
    ZtNFe400 n;
    setUpEngine(n);
    const std::string bad = "35250311222333000181550010000001231010001236";
    auto r = n.EnviaCCe("1", bad, "11222333000181", "Corrige o endereco de entrega", 1, "2025-03-15T10:00:00-03:00");
    EXPECT_EQ(r["MSG"].text(), "Assinatura Falhou");
    EXPECT_FALSE(std::filesystem::exists(xmlFolder / "Assinado" / ("NFe_CCe" + bad + ".xml")));
    n.cXML = "<envEvento xmlns=\"http://www.portalfiscal.inf.br/nfe\"><evento><infEvento Id=\"ID110110" + bad +
             "01\"/></evento></envEvento>";
    n.Ide_nNfe = bad;
    EXPECT_EQ(n.Assina_XML(4)["MSG"].text(), "Dígito verificador da chave de acesso inválido: " + bad + ".");
}

// What the authority would refuse is refused by the signing step itself: no signature is made,
// no file is written and the engine keeps the unsigned document; the message names the fault.
TEST_F(Sign, InconsistentKeysAndTotalsAreNotSigned) {
    struct Case {
        const char* name;
        std::function<void(ZtNFe400&)> spoil;
        std::string msg;   // empty: the document is signed
    };
    // the key's code set, and the key made again with it
    const auto withCode = [](const char* cnf) {
        return [cnf](ZtNFe400& n) {
            n.Ide_cNF = cnf;
            setAccessKey(n);
        };
    };
    const Case cases[] = {
        {"consistent", [](ZtNFe400&) {}, ""},
        {"check digit",
         [](ZtNFe400& n) {
             n.Ide_nNfe.back() = n.Ide_nNfe.back() == '9' ? '0' : static_cast<char>(n.Ide_nNfe.back() + 1);
             n.Ide_cDV = n.Ide_nNfe.substr(43);
         },
         "Dígito verificador da chave de acesso inválido: "},
        {"key of another number", [](ZtNFe400& n) { n.Ide_nNF = "124"; },
         "Chave de acesso difere da identificação da NF-e: nNF 000000123 na chave, 000000124 na nota."},
        {"freight total", [](ZtNFe400& n) { n.total_vFrete = "0.01"; },
         "Total vFrete da NF-e (0.01) difere da soma dos itens (0.00)."},
        {"products total", [](ZtNFe400& n) { n.total_vProd = "20.01"; },
         "Total vProd da NF-e (20.01) difere da soma dos itens (20.00)."},
        {"item value", [](ZtNFe400& n) { n.aItens = {item({{7, "19.99"}})}; },
         "Valor vProd do item 1 da NF-e (19.99) difere de qCom x vUnCom (20.00)."},
        // the codes the authority refuses in the key: the number itself and the plain runs
        {"code of the number",
         withCode("00000123"),
         "Código numérico (cNF) da chave de acesso igual ao número da NF-e: 00000123."},
        {"code of one digit",
         withCode("00000000"),
         "Código numérico (cNF) da chave de acesso em sequência que a SEFAZ recusa: 00000000."},
        {"rising code",
         withCode("12345678"),
         "Código numérico (cNF) da chave de acesso em sequência que a SEFAZ recusa: 12345678."},
        {"falling code",
         withCode("87654321"),
         "Código numérico (cNF) da chave de acesso em sequência que a SEFAZ recusa: 87654321."},
        {"code of no run",
         withCode("12345687"),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(xmlFolder / "Assinado");
        std::filesystem::create_directories(xmlFolder / "Assinado");
        ZtNFe400 n;
        fillInvoice(n, xmlFolder);
        setUpEngine(n);
        c.spoil(n);
        ASSERT_TRUE(build(n)["STATUS"].logical());
        n.Registro_Assinatura();
        const std::string unsignedXml = n.cXML;
        auto r = n.Assina_XML(1);
        const auto file = xmlFolder / "Assinado" / (n.Ide_nNfe + ".xml");
        if (c.msg.empty()) {
            EXPECT_TRUE(r["STATUS"].logical()) << r["MSG"].text();
            EXPECT_TRUE(std::filesystem::exists(file));
            continue;
        }
        EXPECT_FALSE(r["STATUS"].logical());
        EXPECT_EQ(r["MSG"].text().rfind(c.msg, 0), 0u) << r["MSG"].text();
        EXPECT_EQ(r["XMLAssinado"].text(), "");
        EXPECT_EQ(n.cXML, unsignedXml);
        EXPECT_NE(n.cXML.find("<SignatureValue></SignatureValue>"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

// The codes the authority refuses, told apart from the ones it takes.
TEST(CodeOfTheKey, TheCodesTheAuthorityRefuses) {
    const struct {
        const char* cnf;
        const char* number;
        bool refused;
    } cases[] = {
        {"31415926", "123", false}, {"00000123", "123", true},   {"00000123", "000000123", true},
        {"12345678", "1", true},    {"23456789", "1", true},     {"90123456", "1", true},
        {"01234567", "1", true},    {"87654321", "1", true},     {"10987654", "1", true},
        {"77777777", "1", true},    {"12345679", "1", false},    {"00000001", "100000001", false},
        {"1234567", "1", true},     {"1234567a", "1", true},     {"", "1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(velq::nfe::cnfProblem(c.cnf, c.number).empty(), !c.refused) << c.cnf << " / " << c.number;
}

// A certificate valid from later today, or expired earlier today, is told with its hour; one of
// another day with its date alone.
TEST(CertificateValidity, TodayIsToldWithTheHour) {
    const std::time_t now = std::time(nullptr);
    struct tm midnight {};
    localtime_r(&now, &midnight);
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    const std::time_t today = std::mktime(&midnight);
    auto at = [](std::time_t t, const char* format) {
        struct tm tm {};
        localtime_r(&t, &tm);
        char buf[64];
        std::strftime(buf, sizeof buf, format, &tm);
        return std::string(buf);
    };
    auto problem = [](std::time_t from, std::time_t to) {
        X509* x = X509_new();
        ASN1_TIME_set(X509_getm_notBefore(x), from);
        ASN1_TIME_set(X509_getm_notAfter(x), to);
        velq::Certificate cert(x, nullptr, nullptr, {});
        return velq::nfe::validityProblem(cert);
    };
    const std::time_t lastSecond = today + 86399, firstSecond = today + 1;
    // the last and the first second of today stand for later and earlier today (but at those very seconds)
    if (now < lastSecond) {
        EXPECT_EQ(problem(lastSecond, lastSecond + 86400 * 365),
                  "Certificado digital válido somente a partir de " + at(lastSecond, "%d/%m/%Y") + " às 23:59:59.");
    }
    if (now > firstSecond) {
        EXPECT_EQ(problem(today - 86400 * 365, firstSecond),
                  "Certificado digital vencido em " + at(firstSecond, "%d/%m/%Y") + " às 00:00:01.");
    }
    const std::time_t tomorrow = today + 86400 + 3600, yesterday = today - 3600;
    EXPECT_EQ(problem(tomorrow, tomorrow + 86400), "Certificado digital válido somente a partir de " +
                                                       at(tomorrow, "%d/%m/%Y") + ".");
    EXPECT_EQ(problem(yesterday - 86400, yesterday), "Certificado digital vencido em " + at(yesterday, "%d/%m/%Y") + ".");
    EXPECT_EQ(problem(now - 3600, now + 3600), "");
}

// An event signed with a certificate that cannot sign says why, as the sending does; no request
// leaves (the state has no endpoint, so a request would fail with another message).
TEST_F(Sign, EventsNameTheProblemOfTheCertificate) {
    const TestPki& pki = TestPki::get();
    auto wrong = velq::CertStore::folder() / "senha.pfx";
    std::filesystem::copy_file(pki.companyPfx, wrong);
    { std::ofstream(wrong.string() + ".pass") << velq::protectSecret("errada") << "\n"; }
    std::filesystem::remove(velq::CertStore::folder() / "empresa.pfx");
    std::filesystem::remove(velq::CertStore::folder() / "empresa.pfx.pass");
    const std::string key = "35250311222333000181550010000001231010001230";
    const struct Case {
        const char* name;
        std::string serial;
        std::regex msg;
    } cases[] = {
        {"expired", pki.expiredSerial,
         std::regex("Assinatura Falhou: Certificado digital vencido em [0-9]{2}/[0-9]{2}/[0-9]{4}\\.")},
        {"not yet valid", pki.futureSerial,
         std::regex("Assinatura Falhou: Certificado digital válido somente a partir de [0-9]{2}/[0-9]{2}/[0-9]{4}\\.")},
        {"wrong password", pki.companySerial, std::regex("Assinatura Falhou: Senha do certificado inválida: senha\\.pfx")},
    };
    using Event = std::function<ZtNFe400::Result(ZtNFe400&)>;
    const std::pair<const char*, Event> events[] = {
        {"cancellation",
         [&](ZtNFe400& n) {
             return n.CancelaNFe("1", key, "52", "2", "11222333000181", "2025-03-15T10:00:00-03:00", "135250000000001",
                                 "Justificativa do cancelamento");
         }},
        {"correction",
         [&](ZtNFe400& n) {
             n.Ini_cUFWS = "52";
             return n.EnviaCCe("1", key, "11222333000181", "Corrige o endereco de entrega", 1,
                               "2025-03-15T10:00:00-03:00");
         }},
        {"voiding",
         [](ZtNFe400& n) {
             n.Ini_cUFWS = "52";
             return n.InutilizaNumeracao("52", "25", "11222333000181", "1", "10", "12", "Justificativa da inutilizacao");
         }},
    };
    for (const auto& c : cases)
        for (const auto& [event, send] : events) {
            SCOPED_TRACE(std::string(c.name) + " / " + event);
            ZtNFe400 n;
            setUpEngine(n);
            n.cSerialCert = c.serial;
            auto r = send(n);
            EXPECT_FALSE(r["STATUS"].logical());
            EXPECT_TRUE(std::regex_match(r["MSG"].text(), c.msg)) << r["MSG"].text();
        }
}

// Only a password typed in the clear is protected in its file's place; any other text is left
// byte for byte as it was and the certificate is reported with a damaged password.
TEST_F(Sign, PasswordFilesThatAreNoTypedPasswordAreLeftAsTheyAre) {
    const TestPki& pki = TestPki::get();
    const auto pfx = companyAloneAsManual();
    const std::string pass = pfx.string() + ".pass";
    const std::string good = velq::protectSecret(pki.password);
    ASSERT_EQ(good.rfind("enc:1:", 0), 0u);
    std::string changed = good;
    changed[10] = changed[10] == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        std::string stored;   // the file's bytes
        bool typed;           // taken as a typed password and protected
    };
    const Case cases[] = {
        {"typed", pki.password + "\n", true},
        {"typed with accents and blanks", " s3nha çã \r\n", true},
        {"prefix in capitals", "Enc:1:" + good.substr(6) + "\n", false},
        {"prefix all capitals", "ENC:1:" + good.substr(6), false},
        {"protected text cut short", good.substr(0, 20) + "\n", false},
        {"protected text with a character changed", changed + "\n", false},
        {"control characters", std::string("se\x01nha\n"), false},
        {"a tab inside", "se\tnha\n", false},
        {"no UTF-8", "senh\xe1\n", false},
        {"C1 control", "senh\xc2\x85\n", false},
        {"too long for a password", std::string(300, 'a') + "\n", false},
        // a protected text whose prefix was damaged is no password anyone typed
        {"another version", "enc:2:" + good.substr(6) + "\n", false},
        {"a letter changed", "enx:1:" + good.substr(6) + "\n", false},
        {"a semicolon for a colon", "enc;1:" + good.substr(6) + "\n", false},
        {"first letter lost", "nc:1:" + good.substr(6) + "\n", false},
        {"a colon lost", "enc1:" + good.substr(6), false},
        {"after a blank", " " + good + "\n", false},
        {"after a byte-order mark", "\xEF\xBB\xBF" + good + "\n", false},
        {"a byte-order mark before a typed one", "\xEF\xBB\xBF" + pki.password + "\n", false},
        {"two lines", pki.password + "\n" + pki.password + "\n", false},
        {"typed with a colon and digits", "Empresa:2024\n", true},
        {"typed like a sentence", "senha.1 forte\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(pass, std::ios::binary | std::ios::trunc) << c.stored; }
        auto got = velq::CertStore::password(pfx);
        const std::string after = readText(pass);
        std::string msg;
        auto cert = velq::nfe::usableCertificate(pki.companySerial, msg);
        if (c.typed) {
            std::string clear = c.stored;
            while (!clear.empty() && (clear.back() == '\n' || clear.back() == '\r')) clear.pop_back();
            EXPECT_EQ(got, clear);
            EXPECT_EQ(after.rfind("enc:1:", 0), 0u) << after;
            EXPECT_EQ(after.find(clear), std::string::npos);
            EXPECT_EQ(velq::CertStore::password(pfx), clear);
            continue;
        }
        EXPECT_FALSE(got.has_value());
        EXPECT_EQ(after, c.stored);   // never written over
        EXPECT_FALSE(cert);
        EXPECT_EQ(msg, "Senha do certificado inválida: manual.pfx");
    }
    // the original protected text put back opens the file again
    { std::ofstream(pass, std::ios::binary | std::ios::trunc) << good << "\n"; }
    EXPECT_TRUE(velq::CertStore::findBySerial(pki.companySerial));
}

// Every shape of a protected value whose prefix was damaged, and its bare body, is left byte for
// byte and reported unreadable; a password a person types (a colon, digits, a word that starts like
// the tag, forty letters and digits, a sentence) is still protected in its place.
TEST_F(Sign, DamagedProtectedPasswordsInEveryShapeAreLeftAsTheyAre) {
    const TestPki& pki = TestPki::get();
    const auto pfx = companyAloneAsManual();
    const std::string pass = pfx.string() + ".pass";
    const std::string good = velq::protectSecret(pki.password);
    struct Case {
        std::string name;
        std::string stored;
        bool typed;
    };
    std::vector<Case> cases;
    for (const auto& shape : velq::test::damagedSecretShapes(good)) {
        cases.push_back({shape.name, shape.stored + "\n", false});
        cases.push_back({shape.name + ", without its line end", shape.stored, false});
    }
    for (const std::string& typed : velq::test::typedLookalikePasswords()) cases.push_back({typed, typed + "\n", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(pass + ".old");
        { std::ofstream(pass, std::ios::binary | std::ios::trunc) << c.stored; }
        auto got = velq::CertStore::password(pfx);
        const std::string after = readText(pass);
        EXPECT_FALSE(std::filesystem::exists(pass + ".old"));
        if (c.typed) {
            std::string clear = c.stored;
            clear.pop_back();
            EXPECT_EQ(got, clear);
            EXPECT_EQ(velq::unprotectSecret(velq::utf8::trim(after, "\n")), clear) << after;
            continue;
        }
        EXPECT_FALSE(got.has_value());
        EXPECT_EQ(after, c.stored);   // never written over
        std::string msg;
        EXPECT_FALSE(velq::nfe::usableCertificate(pki.companySerial, msg));
        EXPECT_EQ(msg, "Senha do certificado inválida: manual.pfx");
    }
}

// A password file is rewritten with the old one kept beside it (<file>.old) until the new one is
// written and read back: a rewrite cut short leaves either file whole, and the next read ends the
// work; a rewrite that cannot be made leaves the old file as it was.
TEST_F(Sign, APasswordFileIsRewrittenWithTheOldOneKeptUntilTheNewOneReads) {
    const TestPki& pki = TestPki::get();
    auto pfx = velq::CertStore::folder() / "manual.pfx";
    std::filesystem::copy_file(pki.companyPfx, pfx);
    const std::string pass = pfx.string() + ".pass", kept = pass + ".old";
    const std::string typed = pki.password + "\n", good = velq::protectSecret(pki.password) + "\n";
    struct Case {
        const char* name;
        std::string passFile, keptFile;   // as a start finds them ("" for none)
    };
    const Case cases[] = {
        {"typed, nothing kept", typed, ""},
        {"cut before the new file went in", typed, typed},
        {"cut after the new file went in", good, typed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(kept);
        { std::ofstream(pass, std::ios::binary | std::ios::trunc) << c.passFile; }
        if (!c.keptFile.empty()) std::ofstream(kept, std::ios::binary) << c.keptFile;
        EXPECT_EQ(velq::CertStore::password(pfx), pki.password);
        EXPECT_FALSE(std::filesystem::exists(kept));
        EXPECT_EQ(velq::unprotectSecret(velq::utf8::trim(readText(pass), "\n")), pki.password);
        if (c.passFile == typed)
            EXPECT_EQ(std::filesystem::status(pass).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // installing the certificate again under its name rewrites its password file the same way
    ASSERT_TRUE(velq::CertStore::install(pki.companyPfx, pki.password, "manual"));
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(velq::CertStore::password(pfx), pki.password);

    // no room for the protected text: the typed file stays as it was, and nothing is left beside it
    { std::ofstream(pass, std::ios::binary | std::ios::trunc) << typed; }
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = typed.size() + 4;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto got = velq::CertStore::password(pfx);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(got, pki.password);
    EXPECT_EQ(readText(pass), typed);
    EXPECT_FALSE(std::filesystem::exists(kept));
}

// The files the engine writes as an invoice is built, signed and sent (the document, the signed
// document, the answer's log, the log of a document that does not validate) never go through a
// link planted at their names or at their temporaries'.
TEST_F(Sign, TheEnginesFilesAreNeverWrittenThroughAPlantedLink) {
    ZtNFe400 probe;
    fillInvoice(probe, xmlFolder);
    setUpEngine(probe);
    ASSERT_TRUE(build(probe)["STATUS"].logical());
    const std::string key = probe.Ide_nNfe;
    auto engine = [&](ZtNFe400& n) {
        fillInvoice(n, xmlFolder);
        setUpEngine(n);
    };
    auto ifDone = [](const std::filesystem::path& f, const ZtNFe400::Result& r) {
        return r.at("STATUS").logical() ? f : std::filesystem::path();
    };
    const std::vector<WriterRow> rows = {
        {"lib/nfe/ZtNFe400_doc.cpp", "an invoice's document built", xmlFolder / "Danfe" / (key + ".xml"),
         [&] {
             ZtNFe400 n;
             engine(n);
             return ifDone(xmlFolder / "Danfe" / (key + ".xml"), build(n));
         }},
        {"lib/nfe/ZtNFe400_sign.cpp", "the document signed", xmlFolder / "Assinado" / (key + ".xml"),
         [&] {
             ZtNFe400 n;
             engine(n);
             if (!build(n)["STATUS"].logical()) return std::filesystem::path();
             n.Registro_Assinatura();
             return ifDone(xmlFolder / "Assinado" / (key + ".xml"), n.Assina_XML(1));
         }},
        {"lib/nfe/ZtNFe400_ret.cpp", "a web service's answer kept in its log", xmlFolder / "Log_NFe_Env.xml",
         [&] {
             ZtNFe400 n;
             engine(n);
             n.LeRetorno("<retEnviNFe><cStat>999</cStat></retEnviNFe>");
             return std::filesystem::exists(xmlFolder / "Log_NFe_Env.xml") ? xmlFolder / "Log_NFe_Env.xml"
                                                                            : std::filesystem::path();
         }},
        {"lib/nfe/ZtNFe400_ws.cpp", "a document that does not validate, its reason logged", xmlFolder / "Log_NFe.txt",
         [&] {
             ZtNFe400 n;
             engine(n);
             n.cXML = "<enviNFe versao=\"4.00\"><idLote>x</idLote></enviNFe>";
             n.ComunicaWebService(1);
             return std::filesystem::exists(xmlFolder / "Log_NFe.txt") ? xmlFolder / "Log_NFe.txt"
                                                                       : std::filesystem::path();
         }},
    };
    walkPlantedLinks(rows, home_->path() / "links");
}
