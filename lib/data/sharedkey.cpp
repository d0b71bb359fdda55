/*
 * Encrypts secrets with one random key kept in the database, so that any workstation connected to
 * it can read them. The key lives in a single-row table that is created, together with the key,
 * the first time a secret is protected; reading never creates it. Stored text starts with a prefix
 * that tells this form from the one bound to a single workstation, and readSharedSecret picks the
 * decoder by it. Failures travel as nullopt or an empty string up to the public functions.
 */
#include "data/sharedkey.h"

#include <vector>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "data/schema.h"
#include "data/sistema.h"
#include "data/tables.h"
#include "platform/secret.h"
#include "platform/utf8.h"

const char* const kSecretFromOtherStation =
    "A senha foi gravada em outra estação e não pode ser lida aqui; digite-a novamente.";

namespace {

const std::string kSharedPrefix = "dbenc:1:";
// Sizes in bytes for AES-256-GCM. They also fix the layout of a sealed blob, so changing one makes
// secrets already stored unreadable.
constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;

std::shared_ptr<velq::DbConnection> connection() { return oSistema ? oSistema->hConnect : nullptr; }

// The key row is read and written on the connection itself: neither the trace log nor the SQL
// error log may ever hold the key.
std::optional<std::string> readKey(velq::DbConnection& c) {
    const std::string& table = ztSharedKeyTable().name;
    auto rs = c.Query("SELECT chave FROM " + table + " WHERE zt_unico = 'S'");
    if (!rs || rs->LastRec() < 1) return std::nullopt;
    const char* v = rs->raw(1, 0);
    if (!v) return std::nullopt;
    // The column holds the key as base64, 44 characters for 32 bytes. The length is checked after
    // decoding because the cipher reads 32 bytes from the pointer whatever the string holds.
    auto key = velq::base64Decode(velq::utf8::trim(v));
    if (!key || key->size() != kKeySize) return std::nullopt;   // a damaged key is never replaced
    return key;
}

// CREATE TABLE IF NOT EXISTS with the unique key in the same statement, so that no second row
// can come in between.
bool createKeyTable(velq::DbConnection& c) {
    // Built from the MySQL form on purpose of the statements used here: IF NOT EXISTS is spliced
    // in below, and ztSharedKey relies on INSERT IGNORE.
    const ZtTableDef& t = ztSharedKeyTable();
    auto statements = ztCreateStatements(t.name, t.columns, "MYSQL");
    if (statements.empty()) return false;
    std::string sql = statements[0];
    const std::string create = "CREATE TABLE ";
    if (sql.rfind(create, 0) != 0) return false;
    sql.insert(create.size(), "IF NOT EXISTS ");
    const std::string recno = "UNIQUE (zt_recno)";
    // Searched for only after the first insertion, which has moved the text. The extra constraints
    // go right behind this one and so stay inside the closing parenthesis. If the expected wording
    // isn't found, no table is created.
    const size_t at = sql.find(recno);
    if (at == std::string::npos) return false;
    std::string keys;
    for (const auto& k : t.uniqueKeys) keys += " , CONSTRAINT " + k.name + " UNIQUE (" + k.columns + ")";
    sql.insert(at + recno.size(), keys);
    return c.Execute(sql);
}

// The result is base64 of nonce, ciphertext and tag in that order; open takes it apart by the same
// offsets. Ten characters of text give 12 + 10 + 16 = 38 bytes, or 52 in base64. Even an empty
// text yields 28 bytes, so an empty result can only mean failure.
std::string seal(const std::string& plain, const std::string& key) {
    unsigned char nonce[kNonceSize];
    // A fresh nonce for every call is essential: GCM loses its protection when a nonce is used
    // twice with the same key.
    if (RAND_bytes(nonce, sizeof nonce) != 1) return {};
    std::vector<unsigned char> ct(plain.size() + kTagSize);
    unsigned char tag[kTagSize];
    int len = 0, total = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                        nonce) == 1 &&
              EVP_EncryptUpdate(ctx, ct.data(), &len, reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<int>(plain.size())) == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx, ct.data() + total, &len) == 1;
    total += len;
    // The tag exists only once the final step has run, so this order can't be changed.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return {};
    std::string blob(reinterpret_cast<char*>(nonce), kNonceSize);
    blob.append(reinterpret_cast<char*>(ct.data()), static_cast<size_t>(total));
    blob.append(reinterpret_cast<char*>(tag), kTagSize);
    return velq::base64Encode(blob);
}

std::optional<std::string> open(const std::string& sealed, const std::string& key) {
    auto blob = velq::base64Decode(sealed);
    // Exactly 28 bytes is valid and stands for an empty text; anything shorter would make the
    // subtraction below wrap around.
    if (!blob || blob->size() < kNonceSize + kTagSize) return std::nullopt;
    const auto* b = reinterpret_cast<const unsigned char*>(blob->data());
    const size_t ctLen = blob->size() - kNonceSize - kTagSize;
    std::string plain(ctLen + kTagSize, '\0');
    int len = 0, total = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok = ctx && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                                        b) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, b + kNonceSize,
                                static_cast<int>(ctLen)) == 1;
    total = len;
    // The expected tag has to be set before the final step, which compares it. With another key or
    // altered bytes that step fails, and the text already decrypted into the buffer is not handed
    // out.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize,
                                   const_cast<unsigned char*>(b + kNonceSize + ctLen)) == 1;
    ok = ok && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + total, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    plain.resize(static_cast<size_t>(total + len));
    return plain;
}

}  // namespace

std::optional<std::string> ztSharedKey(bool make) {
    auto c = connection();
    if (!c) return std::nullopt;
    const bool exists = c->TableExists(ztSharedKeyTable().name);
    if (exists)
        if (auto key = readKey(*c)) return key;
    // A caller that only reads stops here, with neither table nor key created.
    if (!make) return std::nullopt;
    // MySQL commits an open transaction when it runs CREATE TABLE, so the table is not created in
    // the middle of one.
    if (!exists && (c->inTransaction() || !createKeyTable(*c))) return std::nullopt;
    std::string key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(kKeySize)) != 1) return std::nullopt;
    // the first workstation's row stays; every other one reads it back
    c->Execute("INSERT IGNORE INTO " + ztSharedKeyTable().name + " (zt_unico, chave) VALUES ('S', '" +
               velq::base64Encode(key) + "')");
    // Returns what the database holds, not the key just generated: if another workstation's row
    // came first, the insert was ignored and the local key is dropped. A damaged row likewise
    // stays and gives nullopt.
    return readKey(*c);
}

bool isSharedSecret(const std::string& stored) { return stored.rfind(kSharedPrefix, 0) == 0; }

std::optional<std::string> protectSharedSecret(const std::string& plain) {
    auto key = ztSharedKey(true);
    if (!key) return std::nullopt;
    std::string sealed = seal(plain, *key);
    if (sealed.empty()) return std::nullopt;
    return kSharedPrefix + sealed;
}

// Empty text returns the untouched default result. Text in neither known form is not taken as a
// plain password: nothing is decoded and it is marked unreadable.
SharedSecret readSharedSecret(const std::string& storedText) {
    SharedSecret out;
    const std::string stored = velq::utf8::trim(storedText);
    if (stored.empty()) return out;
    std::optional<std::string> plain;
    if (isSharedSecret(stored)) {
        // Asks for the key without making one, since a newly made key could not open a secret
        // sealed earlier.
        if (auto key = ztSharedKey(false)) plain = open(stored.substr(kSharedPrefix.size()), *key);
    } else if (velq::isProtectedSecret(stored)) {
        // Set before decoding, so the caller learns that the secret is of the workstation-bound
        // kind even when it can't be read here.
        out.local = true;
        plain = velq::unprotectSecret(stored);
    }
    if (plain) out.plain = *plain;
    else out.readable = false;
    return out;
}
