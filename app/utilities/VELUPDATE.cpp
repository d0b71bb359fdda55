/*
 * Runs one update from question to restart. VELUPDATE reads the settings, compares the build
 * number in the database with the running one and asks the user. It then checks the target and the
 * server, and fetches the signed manifest. That manifest, not the database number, decides what
 * may be installed: its size limits the download and its hash must match the temporary file before
 * the rename. The order matters, since nothing is written beside the program until the manifest
 * has been accepted. UpdateEnvironment is the shared state that supplies the target file and the
 * way the program ends.
 */
#include "app/utilities/VELUPDATE.h"

#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "app/utilities/STEPS.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/file_writer.h"
#include "platform/http.h"
#include "platform/notifier.h"
#include "platform/settings.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"
#include "ui/panel.h"

namespace fs = std::filesystem;
using velq::InstallSettings;
using velq::notifier;

namespace {

const char* kNotConfigured = "Atualização automática não configurada nesta instalação.";
const char* kReadOnly =
    "O Velquin está numa pasta sem permissão de gravação. Peça ao administrador do sistema para atualizá-lo.";
const char* kTransferFailed = "Não foi possível transferir o arquivo de atualização, tente mais tarde.";

// Where the build is published and what is needed to fetch and check it; source() fills it in. The
// key is either PEM text or a path, which publicKey() sorts out.
struct Source {
    std::string url, file, user, password, key;
    std::string address() const { return url + (url.empty() || url.back() == '/' ? "" : "/") + file; }
};

// Returns nothing unless the address is TLS and a key is set, so an incomplete configuration
// counts as no configuration at all. The scheme test is case-sensitive and looks only at the start
// of the trimmed address.
std::optional<Source> source() {
    Source s;
    s.url = velq::utf8::trim(InstallSettings::get("update/url"));
    s.file = velq::utf8::trim(InstallSettings::get("update/file", "velquin"));
    // The default passed to get() does not cover a setting that holds only blanks, which trim()
    // turns into an empty name.
    if (s.file.empty()) s.file = "velquin";
    s.user = InstallSettings::get("update/user");
    s.password = InstallSettings::secret("update/password").value_or("");
    s.key = InstallSettings::get("update/public_key");
    const bool tls = s.url.rfind("https://", 0) == 0 || s.url.rfind("ftps://", 0) == 0;
    if (!tls || velq::utf8::trim(s.key).empty()) return std::nullopt;
    return s;
}

std::string hostOf(const std::string& url) {
    size_t at = url.find("://");
    std::string rest = at == std::string::npos ? url : url.substr(at + 3);
    rest = rest.substr(0, rest.find('/'));
    if (size_t a = rest.rfind('@'); a != std::string::npos) rest = rest.substr(a + 1);
    // A bracketed IPv6 address has colons of its own, so it is cut at the bracket and not at the
    // first colon: "[::1]:443" gives "::1".
    if (!rest.empty() && rest[0] == '[') return rest.substr(1, rest.find(']') - 1);
    return rest.substr(0, rest.find(':'));
}

// Only asks whether the name has an address; no connection is made. The list is allocated by
// getaddrinfo, so it is freed here on success.
bool resolves(const std::string& host) {
    addrinfo* res = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, nullptr, &res) != 0) return false;
    freeaddrinfo(res);
    return true;
}

// Loads the key from the setting itself or, when the setting has no PEM header, from the file it
// names. An unreadable file leaves the text empty and so yields null. The caller owns the returned
// key and must free it.
EVP_PKEY* publicKey(const std::string& setting) {
    std::string pem = setting;
    if (pem.find("-----BEGIN") == std::string::npos) {
        std::ifstream in(velq::utf8::trim(setting), std::ios::binary);
        pem.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The memory BIO reads straight from pem without copying it, so pem must stay alive and
    // unchanged until the BIO is freed.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    // A well-formed key of another kind, such as RSA, is refused too, so signatureValid() deals
    // with Ed25519 alone.
    if (key && EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return key;
}

// Checks a detached base64 signature over the exact bytes of data. Whitespace in the signature is
// dropped first, so line breaks in the file do no harm; any failure to decode, load the key or
// verify gives false.
bool signatureValid(const std::string& data, const std::string& signatureB64, const std::string& keySetting) {
    std::string b64;
    for (char c : signatureB64)
        if (!std::isspace(static_cast<unsigned char>(c))) b64 += c;
    if (b64.empty() || b64.size() > 1024) return false;
    // Decoding turns four characters into three bytes, so a buffer as long as the text is more
    // than large enough.
    std::string sig(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(sig.data()), reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts the padding as zero bytes. A 64-byte signature is 88 characters
    // ending in "==": it decodes to 66 bytes, and taking off the two padding bytes leaves 64.
    size_t pad = 0;
    while (pad < 2 && b64.size() > pad && b64[b64.size() - 1 - pad] == '=') ++pad;
    sig.resize(static_cast<size_t>(n) - pad);
    if (sig.size() != 64) return false;
    EVP_PKEY* key = publicKey(keySetting);
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null type, and OpenSSL verifies it only in one
    // call over the whole message, not piece by piece.
    bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                               reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return ok;
}

fs::path targetFile() {
    const auto& env = updateEnvironment();
    if (!env.target.empty()) return env.target;
    std::error_code ec;
    // On an error the path comes back empty, which writable() then refuses.
    return fs::read_symlink("/proc/self/exe", ec);
}

// The folder must be writable as well as the file, because the temporary is created there and the
// rename changes the folder's entry.
bool writable(const fs::path& target) {
    return !target.empty() && access(target.c_str(), W_OK) == 0 &&
           access(target.parent_path().c_str(), W_OK | X_OK) == 0;
}

// The signed description of the published build: its file name, size, SHA-256 and build number,
// one "name=value" line each, every one once and nothing else.
struct Manifest {
    std::string file;
    long long size = -1;
    std::string sha256;   // lower-case hex
    long long build = -1;
};

// a manifest's size and build: digits only, few enough to fit a long long
bool manifestNumber(const std::string& t) { return t.size() <= 18 && velq::utf8::allDigits(t); }

// Reads the lines in whatever order they come, skipping blank ones and accepting CRLF endings. A
// line without "=", a repeated name, a missing or extra name or a malformed value rejects the
// whole text.
std::optional<Manifest> parseManifest(const std::string& text) {
    Manifest m;
    std::map<std::string, std::string> seen;
    size_t at = 0;
    while (at < text.size()) {
        size_t eol = text.find('\n', at);
        std::string line = text.substr(at, eol == std::string::npos ? std::string::npos : eol - at);
        at = eol == std::string::npos ? text.size() : eol + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return std::nullopt;
        // The split is at the first "=", so a value may itself contain that character.
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (!seen.emplace(name, value).second) return std::nullopt;
    }
    // Four distinct names with all the expected ones among them leaves no room for a fifth.
    if (seen.size() != 4 || !seen.count("file") || !seen.count("size") || !seen.count("sha256") || !seen.count("build"))
        return std::nullopt;
    m.file = seen["file"];
    if (!manifestNumber(seen["size"]) || !manifestNumber(seen["build"])) return std::nullopt;
    // manifestNumber() has limited the text to 18 digits, at most 999999999999999999, so the
    // conversion cannot overflow.
    m.size = std::stoll(seen["size"]);
    m.build = std::stoll(seen["build"]);
    m.sha256 = seen["sha256"];
    // Folded to lower case because fileSha256() writes lower-case hex and the two are compared as
    // plain strings.
    for (char& c : m.sha256) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (m.sha256.size() != 64 || m.sha256.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    if (m.file.empty() || m.size <= 0) return std::nullopt;
    return m;
}

// The SHA-256 (lower-case hex) of what the file holds, read back through its descriptor.
std::string fileSha256(int fd) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    char buf[65536];
    off_t at = 0;
    // pread keeps its own offset, so the position the descriptor was left at after the download
    // does not matter. An interrupted read is repeated from the same offset; a return of 0 is the
    // end of the file.
    for (ssize_t n; ok && (n = ::pread(fd, buf, sizeof buf, at)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        at += n;
        ok = EVP_DigestUpdate(ctx, buf, static_cast<size_t>(n)) == 1;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1;
    EVP_MD_CTX_free(ctx);
    // An empty result means failure and can never equal a manifest's hash, which has 64
    // characters.
    if (!ok) return {};
    std::string out;
    char hex[3];
    for (unsigned int i = 0; i < len; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", md[i]);
        out += hex;
    }
    return out;
}

// Cancelled is kept apart from Failed because VELUPDATE ends silently on the first and shows a
// message on the second.
enum class Saved { Done, Failed, Cancelled };

// Fetches the build into the temporary file with the progress window, never more than its signed
// size; Done when exactly that many bytes came. The window's "Cancelar" gives the transfer up.
Saved SAVEFILE(const Source& s, long long size, int fd) {
    // the meter counts bytes, or kilobytes for a build its range cannot hold
    const long long unit = size > std::numeric_limits<int>::max() ? 1024 : 1;
    // The meter takes an int. A build of 3000000000 bytes is above 2147483647, so the unit becomes
    // 1024 and the range 2929687; the callback divides by the same unit.
    Progress p = WPROGRESSWINDOW("Aguarde, transferindo arquivos...", static_cast<int>(size / unit), 0, 25,
                                 "Atualização Velquin");
    WPROGRESSCANCELBUTTON(p);
    velq::TransferRequest req;
    req.url = s.address();
    req.user = s.user;
    req.password = s.password;
    req.toFd = fd;
    req.maxBody = static_cast<size_t>(size);
    req.download = true;
    req.progress = [&](std::uint64_t copied) {
        WPROGRESSREFRESH(p, "Bytes copiados: " + std::to_string(copied), static_cast<int>(static_cast<long long>(copied) / unit));
        // Returning false makes the transfer stop, so a click on the button takes effect at the
        // next progress call.
        return !p->cancelled;
    };
    const velq::TransferResult r = velq::urlTransfer(req);
    WPROGRESSCLOSE(p);
    if (r.cancelled) return Saved::Cancelled;
    // A transfer that ended normally but short still counts as failed.
    return r.done && static_cast<long long>(r.written) == size ? Saved::Done : Saved::Failed;
}

// The manifest, when its signature is the publisher's, it names the published file and its build
// is above the running one.
std::optional<Manifest> signedManifest(const Source& s) {
    velq::TransferRequest m;
    m.url = s.address() + ".manifest";
    m.user = s.user;
    m.password = s.password;
    m.maxBody = 4096;
    const velq::TransferResult text = velq::urlTransfer(m);
    if (!text.done) return std::nullopt;
    // The same request is reused, so the signature is fetched with the same account and the same
    // 4096-byte limit, from "velquin.manifest.sig" for the default name.
    m.url += ".sig";
    const velq::TransferResult sig = velq::urlTransfer(m);
    // The signature is checked over the raw text before parsing, so parseManifest() only ever sees
    // text the key vouches for.
    if (!sig.done || !signatureValid(text.body, sig.body, s.key)) return std::nullopt;
    auto manifest = parseManifest(text.body);
    if (!manifest || manifest->file != s.file) return std::nullopt;
    if (!oSistema || manifest->build <= static_cast<long long>(oSistema->EXEBUILD)) return std::nullopt;
    return manifest;
}

// The verified download, with the target's mode and flushed, renamed over the target; the folder
// flushed after it.
bool install(const fs::path& target, velq::FileWriter& t) {
    // The mode is taken from the file being replaced, so the new build keeps its execute bits. If
    // the old file cannot be examined, nothing is replaced.
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) return false;
    return t.setMode(static_cast<int>(st.st_mode & 07777)) && t.commit();
}

}  // namespace

// Hands out one modifiable object for the whole process, so what a caller sets before VELUPDATE is
// what the run uses.
UpdateEnvironment& updateEnvironment() {
    static UpdateEnvironment env;
    return env;
}

std::optional<double> LOADVERSAOVELQUIN() {
    ZtSqlData q("select verapp from sequencial limit 1");
    if (q.failed()) return std::nullopt;
    return q.nRecords > 0 ? q.Fld("verapp").number() : 0;
}

// verbose governs only the answers "not configured" and "already the latest"; once an update is
// offered, problems are reported either way.
bool VELUPDATE(bool verbose) {
    const auto src = source();
    if (!src) {
        if (verbose) notifier().message(kNotConfigured);
        return false;
    }
    notifier().waitOpen("Aguarde, procurando atualizações...");
    const std::optional<double> published = LOADVERSAOVELQUIN();
    notifier().waitClose();
    if (!published) return false;   // not read is no "the latest": the SQL layer said why
    const bool newer = oSistema && static_cast<double>(oSistema->EXEBUILD) < *published;
    if (!newer) {
        if (verbose) notifier().message("A versão que você está usando agora é a mais recente.");
        return false;
    }
    // The answer is the one-based position of the choice, so anything but "Sim" ends here.
    if (notifier().ask("Está disponível uma versão mais recente do Velquin.\r\nPodemos atualizar agora?", {"Sim", "Não"}) != 1)
        return false;
    const fs::path target = targetFile();
    if (!writable(target)) {
        notifier().message(kReadOnly);
        return false;
    }
    notifier().waitOpen("Aguarde, conectando ao servidor...");
    if (!resolves(hostOf(src->url))) {
        notifier().waitClose();
        notifier().message("Não foi possível estabelecer conexão com a internet.\r\nVerifique sua conexão com a internet e tente novamente.");
        return false;
    }
    velq::TransferRequest head;
    head.url = src->address();
    head.user = src->user;
    head.password = src->password;
    head.sizeOnly = true;
    // Asks for the size alone. This tells a missing file from an unreachable server before any
    // download, and the size is later compared with the signed one.
    const velq::TransferResult listed = velq::urlTransfer(head);
    notifier().waitClose();
    if (listed.notFound) {
        notifier().message("Arquivo de atualização não encontrado, tente mais tarde.");
        return false;
    }
    if (!listed.done) {
        notifier().message("Não foi possível conectar ao servidor, tente mais tarde.");
        return false;
    }
    if (listed.size <= 0) {
        notifier().message("Arquivo de atualização corrompido, tente mais tarde.");
        return false;
    }
    // what is installed is what the publisher signed: the name, size and hash of a build above
    // the running one
    const auto manifest = signedManifest(*src);
    // the download goes beside the program through the program's writer: a temporary of this run
    // alone, never a link planted at its name, mode 0600 until it is done and read back for its hash
    velq::FileWriter::Options o;
    o.readBack = true;
    velq::FileWriter temp(target, o);
    Saved saved = Saved::Failed;
    // The order of the tests matters: the temporary file is opened only once the manifest is
    // accepted and its size agrees with the server's. Otherwise saved stays Failed.
    if (manifest && manifest->size == listed.size && temp.open()) saved = SAVEFILE(*src, manifest->size, temp.fd());
    if (saved == Saved::Cancelled) return false;   // the user gave it up: the temporary file goes with temp
    // Done is reachable only with a manifest present, so the dereference is valid whenever it is
    // evaluated.
    const bool verified = saved == Saved::Done && fileSha256(temp.fd()) == manifest->sha256;
    if (!verified || !install(target, temp)) {
        notifier().message(kTransferFailed);
        return false;
    }
    notifier().waitOpen("Finalizando o sistema para concluir a atualização...");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, updateEnvironment().closingMs)));
    notifier().waitClose();
    // A finish function set in the environment replaces the normal end of the program; the two are
    // never both called.
    if (updateEnvironment().finish) updateEnvironment().finish();
    else if (appSteps().endProgram) appSteps().endProgram();
    return true;
}

void registerUpdater() {
    // A hook that is already set is left in place, so calling this twice is harmless.
    if (!appHooks().checkUpdate) appHooks().checkUpdate = [](bool verbose) { VELUPDATE(verbose); };
}
