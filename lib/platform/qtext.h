#pragma once
// The program's text (UTF-8 std::string) as Qt takes it.
#include <QString>
#include <string>

namespace velq {

inline QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace velq
