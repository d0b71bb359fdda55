/*
 * Builds a throwaway certificate authority for the tests and issues from it a server certificate
 * and four company certificates: current, expired, not yet valid, and one packed with old ciphers.
 * The first call to get() generates the lot, writes PEM and PFX files into a folder named after
 * the process, and remembers their paths, password and serials; later calls return the same
 * object. Installing goes through get(), so the files exist before the certificate store is asked
 * to read them. The folder is removed at normal process exit.
 */
#include "support/test_certs.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <memory>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/certstore.h"
#include "platform/home.h"

namespace velq::test {

namespace fs = std::filesystem;

namespace {

EVP_PKEY* newKey() {
    EVP_PKEY* k = EVP_RSA_gen(2048);
    if (!k) throw std::runtime_error("RSA key generation failed");
    return k;
}

// The context carries issuer and subject because some values are computed from them: "hash" for
// the subject key identifier is derived from the subject's public key, which must already be set.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        // X509_add_ext stores a copy, so this one is still ours to free.
        X509_EXTENSION_free(ext);
    }
}

// A null issuer makes the certificate self-signed: its own name becomes the issuer and its own key
// signs. fromDays and toDays count from now and may be negative, so -400 and -35 give a
// certificate that ran out 35 days ago. The caller owns the result.
X509* makeCert(EVP_PKEY* key, const std::string& cn, long serial, X509* issuer, EVP_PKEY* issuerKey, long fromDays,
               long toDays, bool ca, const char* san = nullptr) {
    X509* c = X509_new();
    // Versions are numbered from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
    X509_gmtime_adj(X509_getm_notBefore(c), fromDays * 86400L);
    X509_gmtime_adj(X509_getm_notAfter(c), toDays * 86400L);
    X509_set_pubkey(c, key);
    X509_NAME* n = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(n, "C", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("BR"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(n, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("ICP-Teste"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : n);
    X509* iss = issuer ? issuer : c;
    if (ca) {
        addExt(c, iss, NID_basic_constraints, "critical,CA:TRUE");
        addExt(c, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExt(c, iss, NID_basic_constraints, "CA:FALSE");
        addExt(c, iss, NID_key_usage, "critical,digitalSignature,keyEncipherment,nonRepudiation");
        addExt(c, iss, NID_ext_key_usage, "clientAuth,serverAuth,emailProtection");
    }
    addExt(c, iss, NID_subject_key_identifier, "hash");
    if (san) addExt(c, iss, NID_subject_alt_name, san);
    // Signing comes last, since the signature covers the names, dates and extensions set above; a
    // later change would invalidate it.
    X509_sign(c, issuerKey ? issuerKey : key, EVP_sha256());
    return c;
}

void writePem(const fs::path& p, X509* c) {
    FILE* f = std::fopen(p.c_str(), "wb");
    PEM_write_X509(f, c);
    std::fclose(f);
}

void writeKey(const fs::path& p, EVP_PKEY* k) {
    FILE* f = std::fopen(p.c_str(), "wb");
    PEM_write_PrivateKey(f, k, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

// A null ca leaves the chain out of the file. With legacy set, the key is encrypted with 3DES and
// the certificates with 40-bit RC2 instead of AES-256, giving tests a file in the older format.
void writePfx(const fs::path& p, const std::string& pass, EVP_PKEY* key, X509* cert, X509* ca, bool legacy) {
    STACK_OF(X509)* chain = nullptr;
    if (ca) {
        chain = sk_X509_new_null();
        sk_X509_push(chain, ca);
    }
    int nidKey = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
    int nidCert = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc;
    PKCS12* p12 = PKCS12_create(pass.c_str(), "velq", key, cert, chain, nidKey, nidCert, 0, 0, 0);
    // Frees only the stack; the CA certificate on it still belongs to the caller, which goes on
    // using it.
    if (chain) sk_X509_free(chain);
    if (!p12) throw std::runtime_error("PKCS12_create failed");
    FILE* f = std::fopen(p.c_str(), "wb");
    i2d_PKCS12_fp(f, p12);
    std::fclose(f);
    PKCS12_free(p12);
}

// Upper-case hex without prefix or leading zeros, so 0x3D0 gives "3D0", with an odd number of
// digits.
std::string serialHex(long s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lX", s);
    return buf;
}

}  // namespace

const TestPki& TestPki::get() {
    // A function-local static is initialised once even when threads race here; if the lambda
    // throws, the next call tries again.
    static TestPki pki = [] {
        // Must come before the PFX files are written: OpenSSL 3 keeps 40-bit RC2 in its legacy
        // provider, which isn't loaded by default.
        loadOpenSslProviders();
        TestPki p;
        p.dir = fs::temp_directory_path() / ("velq-pki-" + std::to_string(::getpid()));
        fs::create_directories(p.dir);
        p.password = "teste-1234";
        p.cnpj = "12345678000195";
        p.companyCN = "EMPRESA TESTE LTDA:" + p.cnpj;
        EVP_PKEY* caKey = newKey();
        X509* ca = makeCert(caKey, "AC Teste Velquin", 1, nullptr, nullptr, -1, 3650, true);
        p.caPem = p.dir / "ca.pem";
        writePem(p.caPem, ca);

        EVP_PKEY* srvKey = newKey();
        // Clients match the address they connect to against the subject alternative names, so both
        // the loopback address and localhost are listed.
        X509* srv = makeCert(srvKey, "127.0.0.1", 2, ca, caKey, -1, 365, false, "IP:127.0.0.1,DNS:localhost");
        p.serverCertPem = p.dir / "server.pem";
        p.serverKeyPem = p.dir / "server.key";
        writePem(p.serverCertPem, srv);
        writeKey(p.serverKeyPem, srvKey);

        EVP_PKEY* coKey = newKey();
        long coSerial = 0x5A3C91L;
        X509* co = makeCert(coKey, p.companyCN, coSerial, ca, caKey, -1, 365, false);
        p.companyPfx = p.dir / "empresa.pfx";
        writePfx(p.companyPfx, p.password, coKey, co, ca, false);
        p.companySerial = serialHex(coSerial);

        EVP_PKEY* exKey = newKey();
        long exSerial = 0x7E11L;
        // Valid from 400 to 35 days ago. Its PFX, like the future one's, carries no CA
        // certificate.
        X509* ex = makeCert(exKey, "EMPRESA VENCIDA LTDA:" + p.cnpj, exSerial, ca, caKey, -400, -35, false);
        p.expiredPfx = p.dir / "vencido.pfx";
        writePfx(p.expiredPfx, p.password, exKey, ex, nullptr, false);
        p.expiredSerial = serialHex(exSerial);

        EVP_PKEY* fuKey = newKey();
        long fuSerial = 0x6F22L;
        // Becomes valid 30 days from now, so it is rejected on its start date rather than its end.
        X509* fu = makeCert(fuKey, "EMPRESA FUTURA LTDA:" + p.cnpj, fuSerial, ca, caKey, 30, 400, false);
        p.futurePfx = p.dir / "futuro.pfx";
        writePfx(p.futurePfx, p.password, fuKey, fu, nullptr, false);
        p.futureSerial = serialHex(fuSerial);

        EVP_PKEY* lgKey = newKey();
        long lgSerial = 0x3D0L;
        X509* lg = makeCert(lgKey, "EMPRESA ANTIGA LTDA:" + p.cnpj, lgSerial, ca, caKey, -1, 365, false);
        p.legacyPfx = p.dir / "antigo.pfx";
        writePfx(p.legacyPfx, p.password, lgKey, lg, ca, true);
        p.legacySerial = serialHex(lgSerial);

        // the folder goes when the process ends
        static const fs::path dir = p.dir;
        // atexit takes a plain function, so the lambda can't capture and reads the static copy of
        // the path. That copy is built before the handler is registered, hence destroyed only
        // after it has run. The error_code keeps a failed removal from throwing during exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(dir, ec);
        });
        // Everything needed later is on disk by now, so the in-memory certificates and keys can
        // go.
        for (X509* c : {ca, srv, co, ex, lg, fu}) X509_free(c);
        for (EVP_PKEY* k : {caKey, srvKey, coKey, exKey, lgKey, fuKey}) EVP_PKEY_free(k);
        return p;
    }();
    return pki;
}

// Installs the four company files under fixed names that tests can refer to. The first failure
// throws with the store's message, leaving the remaining ones uninstalled.
void installTestCertificates() {
    const TestPki& p = TestPki::get();
    for (auto& [file, name] : {std::pair{p.companyPfx, "empresa"}, std::pair{p.expiredPfx, "vencido"},
                               std::pair{p.legacyPfx, "antigo"}, std::pair{p.futurePfx, "futuro"}}) {
        std::string err;
        if (!CertStore::install(file, p.password, name, &err)) throw std::runtime_error("certificate install: " + err);
    }
}

}  // namespace velq::test
