#pragma once
// Test certificates, made with OpenSSL when the tests run (never checked in): a test CA, the
// stand-in server's certificate for 127.0.0.1, a company certificate with a CNPJ (its .pfx carries
// the CA too, as issued files do), an expired one, one not yet valid and one in the older .pfx
// format (RC2 and 3DES).
#include <filesystem>
#include <string>

namespace velq::test {

struct TestPki {
    std::filesystem::path dir;
    std::filesystem::path caPem;
    std::filesystem::path serverCertPem, serverKeyPem;
    std::filesystem::path companyPfx, expiredPfx, legacyPfx, futurePfx;
    std::string password;
    std::string cnpj;   // of the company certificates
    std::string companySerial, expiredSerial, legacySerial, futureSerial;
    std::string companyCN;

    // Made once per process, in a temporary folder.
    static const TestPki& get();
};

// Copies the test certificates into <home>/certs with their passwords stored protected.
void installTestCertificates();

}  // namespace velq::test
