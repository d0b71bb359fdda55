/*
 * Updates the installed program from a published build: compares build numbers, downloads the new
 * file, verifies its Ed25519 signature and swaps it in. VELUPDATE drives these steps in order and
 * gives up at the first that fails; until replace runs, the installed file is left alone. The
 * settings are read once into a Source used by each transfer, and the size reported by the first
 * request is what the download must match. updateEnvironment holds shared state that can redirect
 * the replaced file and the way the program ends.
 */
#include "app/VELUPDATE.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "app/MAIN.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "platform/http.h"
#include "platform/notifier.h"
#include "platform/settings.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;
using velq::InstallSettings;
using velq::notifier;

namespace {

const char* kNotConfigured = "Atualização automática não configurada nesta instalação.";
const char* kReadOnly =
    "O Velquin está numa pasta sem permissão de gravação. Peça ao administrador do sistema para atualizá-lo.";
const char* kTransferFailed = "Não foi possível transferir o arquivo de atualização, tente mais tarde.";

struct Source {
    std::string url, file, user, password, key;
    std::string address() const { return url + (url.empty() || url.back() == '/' ? "" : "/") + file; }
};

std::optional<Source> source() {
    Source s;
    s.url = velq::utf8::trim(InstallSettings::get("update/url"));
    s.file = velq::utf8::trim(InstallSettings::get("update/file", "velquin"));
    if (s.file.empty()) s.file = "velquin";
    s.user = InstallSettings::get("update/user");
    s.password = InstallSettings::secret("update/password").value_or("");
    s.key = InstallSettings::get("update/public_key");
    // The prefixes are compared case-sensitively. Another scheme or a blank key gives nullopt,
    // which VELUPDATE treats as an installation without updates.
    const bool tls = s.url.rfind("https://", 0) == 0 || s.url.rfind("ftps://", 0) == 0;
    if (!tls || velq::utf8::trim(s.key).empty()) return std::nullopt;
    return s;
}

// Reduces an address to the bare name that getaddrinfo expects. The path goes first, so that an @
// inside it is not taken for the end of the account, and the account goes before the port, as a
// password may hold a colon. A bracketed IPv6 host is handled apart, since its own colons would
// cut it short.
std::string hostOf(const std::string& url) {
    size_t at = url.find("://");
    std::string rest = at == std::string::npos ? url : url.substr(at + 3);
    rest = rest.substr(0, rest.find('/'));
    if (size_t a = rest.rfind('@'); a != std::string::npos) rest = rest.substr(a + 1);
    if (!rest.empty() && rest[0] == '[') return rest.substr(1, rest.find(']') - 1);
    return rest.substr(0, rest.find(':'));
}

bool resolves(const std::string& host) {
    addrinfo* res = nullptr;
    if (host.empty() || getaddrinfo(host.c_str(), nullptr, nullptr, &res) != 0) return false;
    freeaddrinfo(res);
    return true;
}

// The setting is the PEM text itself or the path of a PEM file, told apart by the BEGIN marker. An
// unreadable file leaves pem empty and ends in a null key, as does a key of another type than
// Ed25519. The caller frees the result.
EVP_PKEY* publicKey(const std::string& setting) {
    std::string pem = setting;
    if (pem.find("-----BEGIN") == std::string::npos) {
        std::ifstream in(velq::utf8::trim(setting), std::ios::binary);
        pem.assign(std::istreambuf_iterator<char>(in), {});
    }
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (key && EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        key = nullptr;
    }
    return key;
}

bool signatureValid(const std::string& data, const std::string& signatureB64, const std::string& keySetting) {
    std::string b64;
    for (char c : signatureB64)
        if (!std::isspace(static_cast<unsigned char>(c))) b64 += c;
    if (b64.empty() || b64.size() > 1024) return false;
    std::string sig(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(sig.data()), reinterpret_cast<const unsigned char*>(b64.data()),
                            static_cast<int>(b64.size()));
    if (n < 0) return false;
    // EVP_DecodeBlock counts the padding as decoded bytes, so it must be cut off. A 64-byte
    // signature is 88 characters ending in two equals signs: 22 groups decode to 66 bytes, and 66
    // - 2 = 64.
    size_t pad = 0;
    while (pad < 2 && b64.size() > pad && b64[b64.size() - 1 - pad] == '=') ++pad;
    sig.resize(static_cast<size_t>(n) - pad);
    if (sig.size() != 64) return false;
    EVP_PKEY* key = publicKey(keySetting);
    if (!key) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 takes no separate digest, hence the null one, and is verified in a single call over
    // the whole data.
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
    return fs::read_symlink("/proc/self/exe", ec);
}

// The folder must be writable as well, because replace creates its temporary file there and
// renames it.
bool writable(const fs::path& target) {
    return !target.empty() && access(target.c_str(), W_OK) == 0 &&
           access(target.parent_path().c_str(), W_OK | X_OK) == 0;
}

// A copy of the download beside the target, flushed, with the target's mode, renamed over it.
bool replace(const fs::path& target, const std::string& data) {
    struct stat st {};
    if (stat(target.c_str(), &st) != 0) return false;
    std::string tmpl = (target.parent_path() / ("." + target.filename().string() + ".update-XXXXXX")).string();
    // Created in the target's own folder, because a rename replaces a file in one step only within
    // the same file system.
    int fd = mkstemp(tmpl.data());
    if (fd < 0) return false;
    bool ok = true;
    for (size_t at = 0; ok && at < data.size();) {
        ssize_t w = ::write(fd, data.data() + at, data.size() - at);
        if (w <= 0) ok = false;
        else at += static_cast<size_t>(w);
    }
    // mkstemp gives access to the owner alone and no execute bit, so the old mode must be
    // restored. The flush comes before the rename, so that the name does not point to contents
    // still missing on disk.
    ok = ok && fchmod(fd, st.st_mode & 07777) == 0 && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = std::rename(tmpl.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmpl.c_str());
        return false;
    }
    // Flushes the folder entry too, or a crash could undo the rename. A failure here is not
    // reported, as the new file is already in place.
    int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}

fs::path downloadFile() {
    const std::string folder = oSistema && !oSistema->cFolder_.empty() ? oSistema->cFolder_ : std::string("./");
    return fs::path(folder) / "TMP.exe";
}

// Fetches the build into the download target; true when exactly that many bytes came.
bool SAVEFILE(const Source& s, long long size) {
    notifier().waitOpen("Aguarde, transferindo arquivos...");
    velq::TransferRequest req;
    req.url = s.address();
    req.user = s.user;
    req.password = s.password;
    req.toFile = downloadFile().string();
    std::uint64_t shown = 0;
    req.progress = [&](std::uint64_t copied) {
        // The text changes only after at least 1,048,576 further bytes, not at each progress call.
        if (copied - shown >= (1u << 20)) {
            shown = copied;
            notifier().waitOpen("Bytes copiados: " + std::to_string(copied));
        }
    };
    const velq::TransferResult r = velq::urlTransfer(req);
    notifier().waitClose();
    return r.done && static_cast<long long>(r.written) == size;
}

}  // namespace

UpdateEnvironment& updateEnvironment() {
    static UpdateEnvironment env;
    return env;
}

double LOADVERSAOVELQUIN() {
    ZtSqlData q("select verapp from sequencial limit 1");
    return q.nRecords > 0 ? q.Fld("verapp").number() : 0;
}

// verbose governs only the messages for a missing configuration and for a program already up to
// date. Once the user has agreed to update, each failure is shown regardless.
bool VELUPDATE(bool verbose) {
    const auto src = source();
    if (!src) {
        if (verbose) notifier().message(kNotConfigured);
        return false;
    }
    notifier().waitOpen("Aguarde, procurando atualizações...");
    // Strictly smaller: build 120 is offered 121, but not another 120 nor the 0 that stands for a
    // missing row.
    const bool newer = oSistema && static_cast<double>(oSistema->EXEBUILD) < LOADVERSAOVELQUIN();
    notifier().waitClose();
    if (!newer) {
        if (verbose) notifier().message("A versão que você está usando agora é a mais recente.");
        return false;
    }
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
    const fs::path download = downloadFile();
    std::error_code ec;
    bool verified = SAVEFILE(*src, listed.size);
    std::string data;
    if (verified) {
        // The file is read back whole and checked in memory; replace then writes these same bytes,
        // so what gets installed is exactly what the signature was checked against.
        std::ifstream in(download, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), {});
        velq::TransferRequest sig;
        sig.url = src->address() + ".sig";
        sig.user = src->user;
        sig.password = src->password;
        sig.maxBody = 4096;
        const velq::TransferResult s = velq::urlTransfer(sig);
        verified = s.done && static_cast<long long>(data.size()) == listed.size && signatureValid(data, s.body, src->key);
    }
    // replace runs only for a verified download. Both kinds of failure share one message, and the
    // downloaded file is removed on success as well.
    if (!verified || !replace(target, data)) {
        fs::remove(download, ec);
        notifier().message(kTransferFailed);
        return false;
    }
    fs::remove(download, ec);
    notifier().waitOpen("Finalizando o sistema para concluir a atualização...");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, updateEnvironment().closingMs)));
    notifier().waitClose();
    if (updateEnvironment().finish) updateEnvironment().finish();
    else FINALIZAR(false);
    return true;
}

void registerUpdater() {
    // A check that is already installed is kept. The hook drops VELUPDATE's result, since a
    // completed update ends the program by itself.
    if (!appHooks().checkUpdate) appHooks().checkUpdate = [](bool verbose) { VELUPDATE(verbose); };
}
