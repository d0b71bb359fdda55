#pragma once
// Passwords "stored protected": "enc:1:" + base64 of AES-256-GCM under the installation's key
// in <home>/.key (mode 0600, made on first use).
#include <filesystem>
#include <optional>
#include <string>

namespace velq {

std::string protectSecret(const std::string& plain);
// The clear text of a protected value; a value without the "enc:1:" prefix is refused (nullopt),
// as is one that does not decrypt under this installation's key.
std::optional<std::string> unprotectSecret(const std::string& stored);
bool isProtectedSecret(const std::string& stored);

// What the stored text of a protected password (a value of velquin.ini, a certificate's .pass
// file) is, told by what it decodes to rather than by its look:
// - Protected: it starts with "enc:1:" (the clear text in plain when it decrypts here);
// - Damaged: a protected value it is no longer: "enc:1:" and a body that does not decrypt, a
//   prefix within two characters of "enc:1:" before a body that decodes to a protected value's
//   length (the nonce and the tag alone are 28 bytes), a run of base64 anywhere in it that
//   decrypts under this installation's key, or no one line of printable text (control or
//   byte-order characters, no UTF-8, more than 256 bytes) that anyone types;
// - Typed: anything else, a password typed in the clear ("enc1234", "Enc:2026", forty letters
//   and digits), to be protected in its place.
enum class StoredSecretKind { Empty, Protected, Damaged, Typed };
struct StoredSecret {
    StoredSecretKind kind = StoredSecretKind::Empty;
    std::optional<std::string> plain;   // Protected and decrypted: the clear text; Typed: the text
};
StoredSecret readStoredSecret(const std::string& stored);

std::string base64Encode(const std::string& bytes);
std::optional<std::string> base64Decode(const std::string& text);

}  // namespace velq
