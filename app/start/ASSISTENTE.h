#pragma once
// The new-company wizard (company form, modules, NF-e settings, certificate, default data), the
// modules window, the default data of a new company, and the recovery that brings a company of the
// database back into this installation's local list with a code mailed to the company's contact.
#include <functional>
#include <map>
#include <string>

// The wizard. companyCode: the company to continue (empty or "0": a new one). recovered becomes true
// when it ended with a completed recovery; companyOut receives the company it set up or restored.
// atStartup: run by the start-up, whose closing messages say no more than stays true. True when every
// step was done or a recovery completed; false when the user gave up.
bool ASSISTENTENOVOEMITENTE(bool* recovered = nullptr, const std::string& companyCode = {}, bool atStartup = false,
                            std::string* companyOut = nullptr);

// Steps 3 and 4 (the NF-e settings "FATLAN19" and the certificate "FATLAN20" of the company), which
// their module registers here; a step not registered is passed over.
std::map<std::string, std::function<bool(const std::string& company)>>& wizardSteps();

// The modules window; true when closed with Gravar (the flags are then stored). The flags receive
// the check boxes' states either way.
bool DEFINEMODULOS(const std::string& company, bool& nfe, bool& cte, bool& nfse, bool& nfce);

// The default data of a new company, in one transaction; c000asco_ becomes "S" only when all of it
// was written.
bool INSEREDADOSAUTOMATICOS(const std::string& company);

// ---- recovery ----

// The request window and the code window; true only when a company was restored. The code of the
// restored company is then in lastRecoveredCompany().
bool TRYRECOVERY(bool atStartup = false);
const std::string& lastRecoveredCompany();
// The checks and the mailing of a new code; true when the code went out and its digest was stored.
bool STARTSENDKEY(const std::string& cnpj, const std::string& email, const std::string& contact);
// The comparison of a typed code; true when the company was appended to the local list. A code is
// good for 30 minutes and one use; the fifth wrong code voids it (a new one must be sent). It is
// kept salted and stretched (PBKDF2), and compared in constant time. A right code is never counted
// as wrong, whatever another workstation types for the same company meanwhile.
bool STARTRECOVERY(const std::string& cnpj, const std::string& code, bool atStartup = false);
// Six symbols drawn uniformly from "0"-"9" and "A"-"Z" (OpenSSL's generator, rejection sampling).
std::string GERANEWKEY();
// The bare SHA-256 of the text, in lower-case hexadecimal (no longer what c000chav_ holds).
std::string recoveryDigest(const std::string& code);
// True when the CNPJ is in the local company list (false when the list is missing).
bool CHECKEXISTCNPJLOCAL(const std::string& cnpj);
