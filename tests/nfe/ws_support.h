#pragma once
// What the signing and web-service tests share: an installation with the test certificates, an
// engine set up for a branch folder, the command-line verification of a signature and the
// schema check of a document.
#include <filesystem>
#include <string>

#include "nfe/ZtNFe400.h"
#include "support/testenv.h"

namespace velq::test::nfe {

// AppTest with the test certificates in <home>/certs and a branch folder <home>/Xml/001.
class SignTest : public AppTest {
protected:
    void SetUp() override;
    // An engine with the branch's folders, the schemas and the company certificate.
    void setUpEngine(ZtNFe400& n) const;
    std::filesystem::path xmlFolder;
};

// Runs `xmlsec1 --verify` on a file with the test CA trusted and the Id attribute of the element
// registered; returns the command's output when it fails, empty when the signature verifies.
std::string xmlsecVerify(const std::filesystem::path& file, const std::string& element);
// Validates a document against one official schema; empty when valid, else the first error.
std::string schemaError(const std::string& xml, const std::string& xsd);
// Copies a file into build/test-artifacts/nfe under the name given.
void keepArtifact(const std::filesystem::path& file, const std::string& name);
std::string readText(const std::filesystem::path& file);

}  // namespace velq::test::nfe
