#include "platform/certstore.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <sys/stat.h>
#include <time.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include "platform/home.h"
#include "platform/secret.h"

namespace velq {

namespace fs = std::filesystem;

namespace {

std::string bioText(BIO* b) {
    char* data = nullptr;
    long n = BIO_get_mem_data(b, &data);
    return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

std::string nameText(X509_NAME* name) {
    if (!name) return {};
    BIO* b = BIO_new(BIO_s_mem());
    // most significant component first ("CN=..., O=..., C=BR"), UTF-8 kept as is
    unsigned long flags = (XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB & ~XN_FLAG_SEP_MASK) | XN_FLAG_SEP_CPLUS_SPC;
    X509_NAME_print_ex(b, name, 0, flags);
    std::string s = bioText(b);
    BIO_free(b);
    return s;
}

std::string timeText(const ASN1_TIME* t) {
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string lastOpenSslError() {
    unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    if (!e) return {};
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string normSerial(const std::string& s) {
    std::string r;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != ':') r += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    size_t nz = r.find_first_not_of('0');
    return nz == std::string::npos ? std::string(r.empty() ? "" : "0") : r.substr(nz);
}

}  // namespace

Certificate::Certificate(X509* cert, EVP_PKEY* key, STACK_OF(X509)* chain, fs::path file)
    : cert_(cert), key_(key), chain_(chain), file_(std::move(file)) {}

Certificate::~Certificate() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
    if (chain_) sk_X509_pop_free(chain_, X509_free);
}

std::string Certificate::serialNumber() const {
    BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert_), nullptr);
    if (!bn) return {};
    char* hex = BN_bn2hex(bn);
    std::string s = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(bn);
    return s;
}

std::string Certificate::subjectName() const { return nameText(X509_get_subject_name(cert_)); }
std::string Certificate::issuerName() const { return nameText(X509_get_issuer_name(cert_)); }

std::string Certificate::simpleName() const {
    X509_NAME* n = X509_get_subject_name(cert_);
    int i = X509_NAME_get_index_by_NID(n, NID_commonName, -1);
    if (i < 0) return {};
    ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(n, i));
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, s);
    std::string r = len > 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(len)) : std::string();
    OPENSSL_free(utf8);
    return r;
}

std::string Certificate::thumbprint() const {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert_, EVP_sha1(), md, &n);
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (unsigned i = 0; i < n; ++i) {
        s += hex[md[i] >> 4];
        s += hex[md[i] & 15];
    }
    return s;
}

std::string Certificate::validFrom() const { return timeText(X509_get0_notBefore(cert_)); }
std::string Certificate::validTo() const { return timeText(X509_get0_notAfter(cert_)); }
int Certificate::version() const { return static_cast<int>(X509_get_version(cert_)) + 1; }
bool Certificate::expired() const { return X509_cmp_current_time(X509_get0_notAfter(cert_)) < 0; }
bool Certificate::notYetValid() const { return X509_cmp_current_time(X509_get0_notBefore(cert_)) > 0; }

namespace {
std::time_t asTime(const ASN1_TIME* t) {
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
    return timegm(&tm);
}
}  // namespace

std::time_t Certificate::notBefore() const { return asTime(X509_get0_notBefore(cert_)); }
std::time_t Certificate::notAfter() const { return asTime(X509_get0_notAfter(cert_)); }

std::string Certificate::certificatePem() const {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert_);
    std::string s = bioText(b);
    BIO_free(b);
    return s;
}

std::string Certificate::derBase64() const {
    unsigned char* der = nullptr;
    int n = i2d_X509(cert_, &der);
    std::string raw = n > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)) : std::string();
    OPENSSL_free(der);
    return base64Encode(raw);
}

void loadOpenSslProviders() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Loading "legacy" alone would hide the default algorithms: load both, and keep them.
        OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER_load(nullptr, "legacy");
        ERR_clear_error();
    });
}

std::shared_ptr<Certificate> loadPkcs12(const fs::path& file, const std::string& password, std::string* error,
                                        bool* badPassword) {
    loadOpenSslProviders();
    if (badPassword) *badPassword = false;
    auto fail = [&](const std::string& why) -> std::shared_ptr<Certificate> {
        if (error) *error = why;
        return nullptr;
    };
    std::string bytes = readFile(file);
    if (bytes.empty()) return fail("arquivo vazio ou inexistente: " + file.string());
    BIO* b = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    PKCS12* p12 = d2i_PKCS12_bio(b, nullptr);
    BIO_free(b);
    if (!p12) return fail("arquivo PKCS#12 inválido: " + file.string() + " " + lastOpenSslError());
    if (PKCS12_mac_present(p12) && PKCS12_verify_mac(p12, password.c_str(), -1) != 1 &&
        PKCS12_verify_mac(p12, nullptr, 0) != 1) {
        PKCS12_free(p12);
        ERR_clear_error();
        if (badPassword) *badPassword = true;
        return fail("senha inválida para o certificado " + file.filename().string());
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    int ok = PKCS12_parse(p12, password.c_str(), &key, &cert, &ca);
    PKCS12_free(p12);
    if (!ok || !cert) {
        EVP_PKEY_free(key);
        X509_free(cert);
        if (ca) sk_X509_pop_free(ca, X509_free);
        return fail("não foi possível abrir o certificado " + file.filename().string() + ": " + lastOpenSslError());
    }
    return std::make_shared<Certificate>(cert, key, ca, file);
}

bool sameSerial(const std::string& a, const std::string& b) {
    std::string x = normSerial(a), y = normSerial(b);
    return !x.empty() && x == y;
}

fs::path CertStore::folder() { return home() / "certs"; }

namespace {

// The copy a password file is kept as while it is rewritten.
fs::path keptCopy(const fs::path& passFile) {
    fs::path kept = passFile;
    kept += ".old";
    return kept;
}

// Replaces a password file by the protected form of plain. The old file is kept beside it
// (<file>.old) until the new one is written and read back to the same password; when that fails
// the old one is put back. False when the new file is not in place.
bool rewritePassFile(const fs::path& passFile, const std::string& plain) {
    const std::string enc = protectSecret(plain);
    if (enc.empty()) return false;
    std::error_code ec;
    const fs::path kept = keptCopy(passFile);
    const bool hadOld = fs::exists(passFile, ec);
    if (hadOld && !writeFileAtomic(kept, readFile(passFile), true, 0600)) return false;
    if (writeFileAtomic(passFile, enc + "\n", true, 0600)) {
        std::string back = readFile(passFile);
        while (!back.empty() && (back.back() == '\n' || back.back() == '\r')) back.pop_back();
        if (unprotectSecret(back) == plain) {
            fs::remove(kept, ec);
            return true;
        }
    }
    if (hadOld) fs::rename(kept, passFile, ec);
    else fs::remove(passFile, ec);
    return false;
}

}  // namespace

std::optional<std::string> CertStore::password(const fs::path& pfx) {
    fs::path passFile = pfx;
    passFile += ".pass";
    std::error_code ec;
    if (!fs::exists(passFile, ec)) return std::string();
    std::string stored = readFile(passFile);
    while (!stored.empty() && (stored.back() == '\n' || stored.back() == '\r')) stored.pop_back();
    const StoredSecret read = readStoredSecret(stored);
    if (read.kind == StoredSecretKind::Protected) {
        // a copy kept by a rewrite that was cut before its end holds the old text: the new one reads
        fs::remove(keptCopy(passFile), ec);
        return read.plain;
    }
    // only what a person types is protected in its place; anything else (a protected text damaged
    // in its prefix or bare, bytes that are no text) is left as it is, byte for byte, and unreadable
    if (read.kind == StoredSecretKind::Damaged) return std::nullopt;
    if (stored.empty()) return stored;
    rewritePassFile(passFile, stored);
    return stored;
}

namespace {

// An opened file of the folder is kept while neither it nor its password file changes: opening
// decrypts the whole file, the slow part of every signature and request.
struct FileStamp {
    long long mtimeNs = 0, passMtimeNs = 0;
    std::uintmax_t size = 0;
    bool passExists = false;
    bool operator==(const FileStamp&) const = default;
};

long long nanoseconds(const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// One stat for the file and one for its password file.
FileStamp stampOf(const fs::path& f) {
    FileStamp s;
    struct stat st {};
    if (::stat(f.c_str(), &st) == 0) {
        s.mtimeNs = nanoseconds(st.st_mtim);
        s.size = static_cast<std::uintmax_t>(st.st_size);
    }
    fs::path pass = f;
    pass += ".pass";
    struct stat ps {};
    s.passExists = ::stat(pass.c_str(), &ps) == 0;
    if (s.passExists) s.passMtimeNs = nanoseconds(ps.st_mtim);
    return s;
}

struct Opened {
    std::shared_ptr<Certificate> cert;
    std::string serial;   // normalised, read once
    fs::path file;
    bool badPassword = false;
};

// The certificate files of the folder in file-name order. The list is read again when the
// folder's modification time changes (a file added, removed or renamed); a list read within two
// seconds of that time is not trusted, since a change in the same clock tick would not move it.
std::vector<fs::path> folderFiles(const fs::path& folder) {
    static std::mutex mutex;
    static fs::path listedFolder;
    static long long listedMtimeNs = -1;
    static ino_t listedInode = 0;
    static bool trusted = false;
    static std::vector<fs::path> listed;
    struct stat st {};
    const bool statOk = ::stat(folder.c_str(), &st) == 0;
    std::lock_guard lock(mutex);
    if (statOk && trusted && listedFolder == folder && listedMtimeNs == nanoseconds(st.st_mtim) &&
        listedInode == st.st_ino)
        return listed;
    std::error_code ec;
    std::vector<fs::path> files;
    for (auto& e : fs::directory_iterator(folder, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && (ext == ".pfx" || ext == ".p12")) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    listedFolder = folder;
    listedMtimeNs = statOk ? nanoseconds(st.st_mtim) : -1;
    listedInode = statOk ? st.st_ino : 0;
    trusted = statOk && nanoseconds(now) - listedMtimeNs > 2000000000LL;
    listed = files;
    return files;
}

// Walks the certificate files of the folder in file-name order, each opened or taken from the
// cache, until visit returns true.
template <typename Visit>
void walkFolder(Visit visit) {
    static std::mutex mutex;
    static std::map<std::string, std::pair<FileStamp, Opened>> cache;
    const std::vector<fs::path> files = folderFiles(CertStore::folder());
    std::unique_lock lock(mutex);
    for (auto& f : files) {
        FileStamp stamp = stampOf(f);
        auto it = cache.find(f.string());
        if (it == cache.end() || !(it->second.first == stamp)) {
            Opened o;
            o.file = f;
            auto pass = CertStore::password(f);
            if (pass) o.cert = loadPkcs12(f, *pass, nullptr, &o.badPassword);
            else o.badPassword = true;   // a damaged password file
            if (o.cert) o.serial = normSerial(o.cert->serialNumber());
            // a password typed in the clear has just been stored protected: stamp the file as it is now
            it = cache.insert_or_assign(f.string(), std::pair{stampOf(f), std::move(o)}).first;
        }
        if (visit(it->second.second)) return;
    }
}

}  // namespace

std::vector<std::shared_ptr<Certificate>> CertStore::list() {
    std::vector<std::shared_ptr<Certificate>> out;
    walkFolder([&](const Opened& o) {
        if (o.cert) out.push_back(o.cert);
        return false;
    });
    return out;
}

CertLookup CertStore::lookup(const std::string& serial) {
    CertLookup r;
    const std::string wanted = normSerial(serial);
    if (wanted.empty()) return r;
    // the first file in name order that holds the serial; the files after it are not looked at
    walkFolder([&](const Opened& o) {
        if (o.cert && o.serial == wanted) {
            r.cert = o.cert;
            return true;
        }
        if (o.badPassword) r.badPassword.push_back(o.file);
        return false;
    });
    return r;
}

std::shared_ptr<Certificate> CertStore::findBySerial(const std::string& serial) { return lookup(serial).cert; }

bool CertStore::install(const fs::path& pfx, const std::string& pass, const std::string& name, std::string* error) {
    if (!loadPkcs12(pfx, pass, error)) return false;
    std::error_code ec;
    makeFolders(folder(), ec);
    fs::path target = folder() / (name + ".pfx");
    fs::path passFile = target;
    passFile += ".pass";
    if (!writeFileAtomic(target, readFile(pfx), true, 0600) || !rewritePassFile(passFile, pass)) {
        if (error) *error = "não foi possível gravar o certificado em " + folder().string();
        return false;
    }
    return true;
}

}  // namespace velq
