#pragma once
// Reading a file the test made, and running a checking tool on it (xmllint, qpdf, zbarimg ...).
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace velq::test {

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Exit status and output (with its errors) of a command of fixed arguments: paths the test made.
inline std::pair<int, std::string> run(const std::string& command) {
    std::array<char, 4096> buf{};
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, {}};
    while (size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    const int rc = pclose(p);
    return {WEXITSTATUS(rc), out};
}

}  // namespace velq::test
