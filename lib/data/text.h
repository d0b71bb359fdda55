#pragma once
// Text, date, number and document-number functions.
#include <string>

#include "platform/value.h"

// The text made safe inside an SQL literal in apostrophes, for the connection's dialect; a value
// that is not text is returned unchanged.
velq::Value ZTSTRTOSQL(const velq::Value& value);
std::string ZTSTRTOSQL(const std::string& text);
// Accented letters replaced, "&" removed, "ª" to "a", "º" to "o", CR LF pairs and TABs removed.
std::string RETIRAACENTO(const std::string& text);
