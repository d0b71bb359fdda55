#include "platform/secret.h"

#include <fstream>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/home.h"

namespace velq {

namespace {
const std::string kPrefix = "enc:1:";

std::optional<std::string> installationKey() {
    auto file = home() / ".key";
    std::ifstream in(file, std::ios::binary);
    std::string key;
    if (in) key.assign(std::istreambuf_iterator<char>(in), {});
    if (key.size() == 32) return key;
    if (std::filesystem::exists(file)) return std::nullopt;  // a damaged key is never replaced silently
    key.resize(32);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), 32) != 1) return std::nullopt;
    std::error_code ec;
    makeFolders(home(), ec);
    // made 0600 before a byte is in it, and never over a file another start made meanwhile
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno != EEXIST) return std::nullopt;
        std::ifstream again(file, std::ios::binary);
        std::string other((std::istreambuf_iterator<char>(again)), {});
        return other.size() == 32 ? std::optional<std::string>(other) : std::nullopt;
    }
    bool ok = ::write(fd, key.data(), 32) == 32 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(file.c_str());   // a cut key would lock every protected value out for good
        return std::nullopt;
    }
    return key;
}
}  // namespace

std::string base64Encode(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(n);
    return out;
}

std::optional<std::string> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    size_t pad = 0;
    if (!text.empty() && text.back() == '=') ++pad;
    if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

bool isProtectedSecret(const std::string& stored) { return stored.rfind(kPrefix, 0) == 0; }

std::string protectSecret(const std::string& plain) {
    auto key = installationKey();
    if (!key) return {};
    unsigned char iv[12];
    RAND_bytes(iv, sizeof iv);
    std::vector<unsigned char> ct(plain.size() + 16);
    unsigned char tag[16];
    int len = 0, total = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key->data()), iv);
    EVP_EncryptUpdate(ctx, ct.data(), &len, reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    total = len;
    EVP_EncryptFinal_ex(ctx, ct.data() + total, &len);
    total += len;
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    EVP_CIPHER_CTX_free(ctx);
    std::string blob(reinterpret_cast<char*>(iv), 12);
    blob.append(reinterpret_cast<char*>(ct.data()), total);
    blob.append(reinterpret_cast<char*>(tag), 16);
    return kPrefix + base64Encode(blob);
}

std::optional<std::string> unprotectSecret(const std::string& stored) {
    if (!isProtectedSecret(stored)) return std::nullopt;
    auto blob = base64Decode(stored.substr(kPrefix.size()));
    if (!blob || blob->size() < 28) return std::nullopt;
    auto key = installationKey();
    if (!key) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(blob->data());
    size_t ctLen = blob->size() - 28;
    std::string plain(ctLen + 16, '\0');
    int len = 0, total = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key->data()), b);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, b + 12, static_cast<int>(ctLen));
    total = len;
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(b + 12 + ctLen));
    int ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + total, &len);
    EVP_CIPHER_CTX_free(ctx);
    if (ok != 1) return std::nullopt;
    total += len;
    plain.resize(total);
    return plain;
}

}  // namespace velq
