#include "platform/secret.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/file_writer.h"
#include "platform/home.h"

namespace velq {

namespace {
const std::string kPrefix = "enc:1:";

std::optional<std::string> installationKey() {
    auto file = home() / ".key";
    // the installation's own file: never read through a link planted at its name
    std::string key = readOwnFile(file, 64).value_or("");
    if (key.size() == 32) return key;
    std::error_code ec;
    if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
        return std::nullopt;  // a damaged key (or anything but a file of its own) is never replaced silently
    key.resize(32);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), 32) != 1) return std::nullopt;
    makeFolders(home(), ec);
    // made 0600 before a byte is in it, and never over a file another start made meanwhile
    FileWriter::Options o;
    o.replace = false;
    if (!writeFile(file, key, o)) {
        const std::string other = readOwnFile(file, 64).value_or("");
        return other.size() == 32 ? std::optional<std::string>(other) : std::nullopt;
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

namespace {

// The nonce and the tag of a protected value: the length of the body of an empty password.
constexpr size_t kProtectedMinBytes = 12 + 16;

// The edit distance from the prefix of a protected value to a text's start, in any case.
size_t distanceToPrefix(const std::string& head) {
    std::vector<size_t> prev(head.size() + 1), cur(head.size() + 1);
    for (size_t j = 0; j <= head.size(); ++j) prev[j] = j;
    for (size_t i = 1; i <= kPrefix.size(); ++i) {
        cur[0] = i;
        for (size_t j = 1; j <= head.size(); ++j) {
            const bool same = std::tolower(static_cast<unsigned char>(head[j - 1])) == kPrefix[i - 1];
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (same ? 0 : 1)});
        }
        std::swap(prev, cur);
    }
    return prev[head.size()];
}

bool base64Char(unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; }

// The bytes of a text that is base64 as protectSecret writes it (whole groups of four, padding
// only at the end) and as long as a protected value's body; nullopt otherwise.
std::optional<std::string> protectedLengthBody(const std::string& text) {
    if (text.size() % 4 != 0 || text.size() < 4 * ((kProtectedMinBytes + 2) / 3)) return std::nullopt;
    size_t pad = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c == '=' && k + 2 >= text.size()) ++pad;
        else if (pad > 0 || !base64Char(c)) return std::nullopt;
    }
    auto bytes = base64Decode(text);
    if (!bytes || bytes->size() < kProtectedMinBytes) return std::nullopt;
    return bytes;
}

// One short line of printable text, as a person types it: UTF-8 without control, C1 or
// byte-order characters, at most 256 bytes.
bool oneTypedLine(const std::string& text) {
    if (text.size() > 256) return false;
    if (text.find("\xEF\xBB\xBF") != std::string::npos) return false;
    for (size_t k = 0; k < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) return false;
            ++k;
            continue;
        }
        const size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (len == 0 || k + len > text.size()) return false;
        for (size_t j = 1; j < len; ++j)
            if ((static_cast<unsigned char>(text[k + j]) & 0xC0) != 0x80) return false;
        if (len == 2 && c == 0xC2 && static_cast<unsigned char>(text[k + 1]) < 0xA0) return false;
        k += len;
    }
    return true;
}

// A protected value behind a prefix damaged by up to two characters: the body after it decodes to
// a protected value's length.
bool damagedPrefix(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    for (size_t k = 1; k <= kPrefix.size() + 3 && k < t.size(); ++k)
        if (distanceToPrefix(t.substr(0, k)) <= 2 && protectedLengthBody(t.substr(k))) return true;
    return false;
}

// A run of base64 in the text (with its padding) that decrypts under this installation's key:
// a protected value's body, whatever was done to what stood around it.
bool protectedBodyInside(const std::string& text) {
    for (size_t k = 0; k < text.size();) {
        if (!base64Char(static_cast<unsigned char>(text[k]))) {
            ++k;
            continue;
        }
        size_t e = k;
        while (e < text.size() && base64Char(static_cast<unsigned char>(text[e]))) ++e;
        size_t p = e;
        while (p < text.size() && p - e < 2 && text[p] == '=') ++p;
        if (protectedLengthBody(text.substr(k, p - k)) && unprotectSecret(kPrefix + text.substr(k, p - k))) return true;
        k = p;
    }
    return false;
}

}  // namespace

StoredSecret readStoredSecret(const std::string& stored) {
    StoredSecret r;
    if (stored.empty()) return r;
    if (isProtectedSecret(stored)) {
        r.plain = unprotectSecret(stored);
        r.kind = r.plain ? StoredSecretKind::Protected : StoredSecretKind::Damaged;
        return r;
    }
    if (!oneTypedLine(stored) || damagedPrefix(stored) || protectedBodyInside(stored)) {
        r.kind = StoredSecretKind::Damaged;
        return r;
    }
    r.kind = StoredSecretKind::Typed;
    r.plain = stored;
    return r;
}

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
