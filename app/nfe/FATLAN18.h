#pragma once
// Voiding a range of NF-e numbers never issued: the window "Inutilização de numeração de nota
// fiscal", the request to the tax authority and its record (arq202, one row per voided range).
#include <string>

namespace fatlan18 {
// Whether the range of the current series may be voided: numbers above 0, first not above last,
// no sent invoice inside it and nothing above the last number drawn. False after the message.
bool RANGEOK(const std::string& first, const std::string& last);
// The reason's check: false after the message when it is shorter than 15 characters (trimmed).
bool REASONOK(const std::string& reason);
// Requests the voiding and records it when the authority homologated it; the engine's message is
// shown either way. True when recorded.
bool VOIDRANGE(const std::string& first, const std::string& last, const std::string& reason);
}  // namespace fatlan18

void FATLAN18();
