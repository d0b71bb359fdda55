#pragma once
// Secrets kept in the shared database (the NF-e settings' mail and proxy passwords). Every
// workstation of a database must read them, so they are not protected with a workstation's own
// <home>/.key but with the database's key: 32 random bytes in the one row of table arqchave,
// made once by the first workstation that needs it (a unique key keeps the row at one, so two
// workstations making it at once end with the same key), kept only in the database and so read
// only with the database account. Their stored form is "dbenc:1:" + base64 of AES-256-GCM
// (nonce, cipher text, tag). A value of the older local form ("enc:1:") is still read on the
// workstation whose key protected it.
#include <optional>
#include <string>

// What a workstation tells the user when a stored password is protected with a key it lacks.
extern const char* const kSecretFromOtherStation;

// The database's key on the run's connection; made when missing and make is true (never inside
// an open transaction, where creating the table would commit it). nullopt without one.
std::optional<std::string> ztSharedKey(bool make);

// The stored form of a secret under the database's key; nullopt when no key could be had.
std::optional<std::string> protectSharedSecret(const std::string& plain);

struct SharedSecret {
    std::string plain;        // the clear text when readable
    bool readable = true;     // false: no key this workstation has opens it
    bool local = false;       // it was in the local form (to be protected again on the next save)
};
// Reads a stored secret: empty stays empty; the database's form under the database's key, the
// local form under this workstation's key; anything else is not readable.
SharedSecret readSharedSecret(const std::string& stored);
bool isSharedSecret(const std::string& stored);
