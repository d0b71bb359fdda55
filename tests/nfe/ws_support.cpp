/*
 * Gives the signing and web-service tests one prepared branch and the checks run on what it
 * produces. SetUp must run before setUpEngine, which copies the path of the folder it made and the
 * company certificate's serial into an engine. The two checks answer with text: empty means the
 * document passed, anything else is the reason to show.
 */
#include "nfe/ws_support.h"

#include <fstream>
#include <sstream>

#include <QProcess>
#include <QStringList>

#include "platform/home.h"
#include "platform/xml.h"
#include "support/test_certs.h"

namespace velq::test::nfe {

void SignTest::SetUp() {
    AppTest::SetUp();
    installTestCertificates();
    xmlFolder = velq::home() / "Xml" / "001";
    std::filesystem::create_directories(xmlFolder / "Danfe");
}

void SignTest::setUpEngine(ZtNFe400& n) const {
    n.Ini_pastaXML = xmlFolder.string();
    n.Ini_pastaDanfe = "\\Danfe";
    n.Ini_pastaProtocolo = "\\Emitidas";
    n.Ini_pastaAssinado = "\\Assinado";
    n.Ini_cPastaSchemas = VELQ_SCHEMAS_DIR;
    n.Ini_cUFWS = "35";
    n.Ini_tpAmb = "2";
    n.cVersaoDados = "4.00";
    n.Ide_cmod = "55";
    n.cSerialCert = TestPki::get().companySerial;
}

std::string xmlsecVerify(const std::filesystem::path& file, const std::string& element) {
    QProcess p;
    // Both output streams go into one, so a failure's text is kept whichever stream it came on.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/bin/xmlsec1",
            QStringList{"--verify", "--trusted-pem", QString::fromStdString(TestPki::get().caPem.string()),
                        "--id-attr:Id", QString::fromStdString("http://www.portalfiscal.inf.br/nfe:" + element),
                        QString::fromStdString(file.string())});
    // A program that cannot start also ends here, because the wait then returns false.
    if (!p.waitForFinished(30000)) return "xmlsec1 did not finish";
    std::string out = p.readAll().toStdString();
    // A failure without output still yields text, because an empty string would count as verified.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? std::string() : (out.empty() ? "failed" : out);
}

std::string schemaError(const std::string& xml, const std::string& xsd) {
    std::string err;
    auto v = velq::xml::SchemaValidator::forFile(std::filesystem::path(VELQ_SCHEMAS_DIR) / xsd, &err);
    if (!v) return "schema: " + err;
    auto r = v->validate(xml);
    return r.ok ? std::string() : r.message;
}

void keepArtifact(const std::filesystem::path& file, const std::string& name) {
    // Taking an error code keeps a failed copy from throwing into the test.
    std::error_code ec;
    std::filesystem::copy_file(file, artifactDir("nfe") / name, std::filesystem::copy_options::overwrite_existing, ec);
}

std::string readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace velq::test::nfe
