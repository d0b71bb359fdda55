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

std::string base64Encode(const std::string& bytes);
std::optional<std::string> base64Decode(const std::string& text);

}  // namespace velq
