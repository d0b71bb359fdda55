#pragma once
// The certificate store of the installation: the folder <home>/certs/, one PKCS#12 file per A1
// certificate, its password kept protected beside it in <name>.pfx.pass. A certificate is found by
// its serial number. OpenSSL's legacy provider is loaded so that older files open. An opened file
// is kept, with its key, until the file or its password file changes.
#include <filesystem>
#include <memory>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace velq {

// One A1 certificate with its private key (and the chain the file carried, never used to sign).
class Certificate {
public:
    Certificate(X509* cert, EVP_PKEY* key, STACK_OF(X509)* chain, std::filesystem::path file);
    ~Certificate();
    Certificate(const Certificate&) = delete;
    Certificate& operator=(const Certificate&) = delete;

    X509* x509() const { return cert_; }
    EVP_PKEY* key() const { return key_; }
    STACK_OF(X509)* chain() const { return chain_; }   // may be null
    const std::filesystem::path& file() const { return file_; }

    std::string serialNumber() const;   // upper-case hexadecimal, as the certificate store shows it
    std::string subjectName() const;    // "CN=..., OU=..., O=..., C=BR"
    std::string issuerName() const;
    std::string simpleName() const;     // the common name of the subject
    std::string thumbprint() const;     // SHA-1 of the DER, upper-case hexadecimal
    std::string validFrom() const;      // "YYYY-MM-DD HH:MM:SS" (UTC)
    std::string validTo() const;
    int version() const;                // 3 for X.509 v3
    bool hasPrivateKey() const { return key_ != nullptr; }
    bool expired() const;
    bool notYetValid() const;
    std::time_t notBefore() const;      // validity dates as times; 0 when unreadable
    std::time_t notAfter() const;
    std::string certificatePem() const;
    std::string derBase64() const;      // the certificate as it goes into X509Certificate

private:
    X509* cert_;
    EVP_PKEY* key_;
    STACK_OF(X509)* chain_;
    std::filesystem::path file_;
};

// Loads OpenSSL's default and legacy providers once (legacy: RC2 and 3DES of older .pfx files).
void loadOpenSslProviders();

// Opens a PKCS#12 file. On failure returns null and sets *error (never containing the password);
// *badPassword tells a password that does not open the file from a file that is not PKCS#12.
std::shared_ptr<Certificate> loadPkcs12(const std::filesystem::path& file, const std::string& password,
                                        std::string* error = nullptr, bool* badPassword = nullptr);

// What a search by serial number found.
struct CertLookup {
    std::shared_ptr<Certificate> cert;                  // null when none matched
    std::vector<std::filesystem::path> badPassword;     // files their stored password does not open
};

class CertStore {
public:
    // <home>/certs
    static std::filesystem::path folder();
    // Every certificate of the folder that opens, in file-name order.
    static std::vector<std::shared_ptr<Certificate>> list();
    // The first certificate (in file-name order) whose serial number equals the one given
    // (hexadecimal, case and blanks ignored); null when none.
    static std::shared_ptr<Certificate> findBySerial(const std::string& serial);
    // The same, telling also which files of the folder could not be opened with their password.
    static CertLookup lookup(const std::string& serial);
    // The password of a file: <file>.pass holds it protected; a password typed into that file in the
    // clear is read once and then stored protected in its place. Any other text (a protected value
    // whose prefix was damaged, a byte-order mark, a line break, more than a password's length) is
    // left byte for byte and the password is unreadable (nullopt).
    static std::optional<std::string> password(const std::filesystem::path& pfx);
    // Copies a .pfx into the folder as <name>.pfx with its password stored protected. False when the
    // file does not open with that password or cannot be written.
    static bool install(const std::filesystem::path& pfx, const std::string& password, const std::string& name,
                        std::string* error = nullptr);
};

// Compares serial numbers as the certificate store does: hexadecimal, case and blanks ignored,
// leading zeros ignored.
bool sameSerial(const std::string& a, const std::string& b);

}  // namespace velq
