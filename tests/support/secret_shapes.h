#pragma once
// The stored forms a protected password takes once something damaged it, made from a whole one,
// and passwords people type that only look like one: both readers of protected values (velquin.ini
// and the certificates' .pass files) are walked over the same lists.
#include <string>
#include <vector>

namespace velq::test {

struct SecretShape {
    std::string name;
    std::string stored;
};

// From a whole protected value ("enc:1:" and its body): each character of the prefix changed to a
// quote, a blank or another letter, or lost; two of them swapped; the version changed; the body
// bare, after a word, after a blank; the whole value cut short.
inline std::vector<SecretShape> damagedSecretShapes(const std::string& good) {
    const std::string prefix = "enc:1:";
    const std::string body = good.substr(prefix.size());
    std::vector<SecretShape> shapes;
    for (size_t k = 0; k < prefix.size(); ++k) {
        for (char c : {'"', ' ', '#', 'x'}) {
            std::string p = prefix;
            if (p[k] == c) continue;
            p[k] = c;
            shapes.push_back({"character " + std::to_string(k) + " of the prefix made '" + std::string(1, c) + "'", p + body});
        }
        std::string lost = prefix;
        lost.erase(k, 1);
        shapes.push_back({"character " + std::to_string(k) + " of the prefix lost", lost + body});
        if (k + 1 < prefix.size() && prefix[k] != prefix[k + 1]) {
            std::string swapped = prefix;
            std::swap(swapped[k], swapped[k + 1]);
            shapes.push_back({"characters " + std::to_string(k) + " and " + std::to_string(k + 1) + " swapped", swapped + body});
        }
    }
    shapes.push_back({"the prefix in capitals", "ENC:1:" + body});
    shapes.push_back({"another version", "enc:2:" + body});
    shapes.push_back({"the bare body", body});
    shapes.push_back({"the body after a word", "senha=" + body});
    shapes.push_back({"the body after a blank and a word", "senha " + body});
    shapes.push_back({"cut short after the prefix", good.substr(0, prefix.size() + 12)});
    shapes.push_back({"cut short at its end", good.substr(0, good.size() - 3)});
    shapes.push_back({"after a byte-order mark", "\xEF\xBB\xBF" + good});
    return shapes;
}

// Passwords typed in the clear that look a little like a protected value or its body: each is
// used as it stands and protected in its place.
inline std::vector<std::string> typedLookalikePasswords() {
    return {
        "enc1234",
        "Enc:2026",
        "Velquin2026ContaBancaria0Filial0Matriz00",   // forty letters and digits
        "enc:1234",
        "enc\"1:YWJjZGVmZ2hpamts",                     // a quote in a prefix before a short body
        "Empresa:2024",
        "encontro2024",
        "minha senha de 2024, bem longa e com espaços",
        "1234",
    };
}

}  // namespace velq::test
