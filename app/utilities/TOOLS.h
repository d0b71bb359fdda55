#pragma once
// Small functions many screens share: the NF-e engine of a branch and its settings, the
// certificate check, invoice-status questions, IBGE and ICMS lookups, the postal-code and
// company-registry lookups, payment-condition plans, company parameters and month boundaries.
// Every function works on the current branch (oSistema->cFilial_) unless an argument names another.
//
// The two web lookups read their addresses from the installation settings:
//   lookup/cep_url   base address of the postal-code service (the path web_cep.php is added)
//   lookup/cnpj_url  base address of the company-registry service (the path /v1/cnpj/ is added)
// Requests go over HTTPS with verification and the time-outs of lib/platform/http.h.
#include <memory>
#include <string>
#include <vector>

#include "data/sql.h"
#include "nfe/ZtNFe400.h"
#include "platform/date.h"
#include "platform/value.h"

// ---- NF-e engine and settings ----

// A new engine set from the branch's arq200 row (default: the current branch).
std::unique_ptr<ZtNFe400> ZTCRIAOBJETONFE(const std::string& branch = {});
// The branch's arq200 cursor, or null with ok false after a message (no row, no XML folder).
std::unique_ptr<ZtSqlData> ZTGETCONFIGNFE(std::string& serial, bool& ok, std::string& environment,
                                          std::string& printType, std::string& xmlFolder);
// The XML file to draw a DANFE from: the given one when it is a file, else the one the user picks
// in the file dialog; empty when the dialog was cancelled.
std::string ZTDANFEXMLFILE(const std::string& file);
// The DANFE of one invoice in the preview: true when it was shown. A sent invoice prints the
// stored file of the Danfe folder named after its access key; one not yet sent (status 1) is
// first rebuilt through appSteps().buildNfe into that folder.
bool ZTIMPRIMENFEPRODUTOS(const std::string& series, const std::string& number);
// The branch's certificate serial (c200cert_), empty when none.
std::string ZTPEGACERTIFICADO();
// Stores the serial in the branch's arq200 row, inserting the row when missing; false when the
// write failed or the row could not be looked for.
bool ZTGRAVACERTIFICADONFE(const std::string& branch, const std::string& serial);
// Warns when the certificate expires within 20 days; false when it has expired, when no serial is
// set or when the certificate is not in the certificate folder.
bool CHECKVENCIMENTOCERTIFICADO(const std::string& serial);
// The text inside the last element of that name; empty when there is none.
std::string ZTLERTAGXML(const std::string& xml, const std::string& tag);

// Special folders by the shell's folder ids (5 documents, 0 and 16 desktop, 26 and 28 application
// data, 39 pictures, 13 music, 14 videos); an id without a folder here gives empty text.
std::string GETSPECIALFOLDER(int folderId);
std::string CGETSPECIALFOLDER(int folderId);
std::string GETFOLDERMYDOCUMENTS();
// Rewrites a text file with every occurrence of the search text replaced by the trimmed replacement
// (through a temporary file and a rename). A missing file is left alone.
void ZTMERGESTRINGONTXTFILE(const std::string& file, const std::string& search, const std::string& replacement);
// "YYYY-MM-DDThh:mm..." -> "dd/mm/yyyy hh:mm"; an empty text gives "  /  /      :  ".
std::string ZTCONVERTDATETIMEWEBSERVER(const std::string& dateTime);

// ---- invoice status (series text 2, number text 9; current branch) ----

// Whether the invoice is authorised (its transmission row says "S"): unread when it could not be
// read, which decides nothing.
ZtFound ISNOTAAUTORIZADA(const std::string& series, const std::string& number);
// True when the invoice may be cancelled; otherwise shows why and gives false (a test that could
// not be read shows nothing more: the SQL layer said why).
bool ZTNOTAPODESERCANCELADA(const std::string& series, const std::string& number);
// Marks the invoice cancelled and deletes its receivables in one transaction; false when the
// transaction was rolled back.
bool ZTCANCELARNOTASAIDA(const std::string& series, const std::string& number);
// The next instalment number of the invoice's receivables, two digits; "01" when there is none.
std::string ZTGERANEWPARCELARECEBER(const std::string& series, const std::string& number);
// True when the instalment has a receipt row with a batch number above 0.
bool ZTTITULORECEBIDOEMLOTE(const std::string& series, const std::string& number, const std::string& instalment);

// ---- geography, taxes and company ----

// Two-digit IBGE code of the state (default: the company's state); cUf_ when not on file.
std::string RETCODUFIBGE(const std::string& state = {});
// IBGE code of a city code; "9999999" abroad; 7 blanks when not on file.
std::string RETCODMUNIBGE2(const std::string& cityCode);
// IBGE code of a city by name and state; "9999999" abroad; 7 blanks when not on file.
std::string RETCODMUNIBGE(const std::string& cityName, const std::string& state);
// City code (c150codi_) by name and state; "999999" abroad; 6 blanks when none.
std::string ZTRETORNACODIGOMUNICIPIO(const std::string& cityName, const std::string& state);
// "1058" without an argument; the country's c151ibge_ (5 blanks when not on file).
std::string RETCODPAISIBGE();
std::string RETCODPAISIBGE(const std::string& countryCode);
// The internal rate of the company's own state, the interstate rate of any other; 0 when unknown.
double GETICMSUF(const std::string& state = {});
// c000fis01_ of the branch's company row; 1.86 when the row is missing.
double ZTBUSCAALIQUOTACREDITOICMSSIMPLES();
// A column of the branch's arq000 row (empty text when missing); with the flag read as "S"/"N".
velq::Value ZTGETEMPRESAPAR(const std::string& column = {}, bool flag = false);
// The same on arq000a (a table an installation may add; empty text when it does not exist).
velq::Value ZTGETEMPRESAPARA(const std::string& column = {}, bool flag = false);
// Instalment plan rows {c046dias_, c046perc_} in stored order; empty when the condition is missing
// or generates no receivables.
velq::Value ZTGETARRAYCONDPAG(const std::string& condition);

// The Simples Nacional CSOSN items of the operation natures and the NF-e settings, each "code - text";
// the first 3 characters are what is stored.
const std::vector<std::string>& csosnList();

// ---- web lookups ----

// False when the CEP has no digits or the request failed (after a message); otherwise true with
// the service's XML answer in answer (unchanged on failure).
bool ZTBUSCAENDERECOFROMCEP(const std::string& cep, std::string& answer);
// True with the 11 items name, trade name, street, number, complement, district, CEP, city, state,
// phone, e-mail; false after a message.
bool ZT_BUSCA_CNPJ_ALTERNATIVO(const std::string& cnpj, velq::Value& data);

// ---- mail ----

// The mail sender with its arguments in this order (data/mail.h): server, port, sender, recipients,
// copies, blind copies, text body, subject, attachments, account user and password, authentication,
// SMTPS. Authentication without SMTPS goes over STARTTLS.
bool ZTSENDMAIL(const std::string& server, int port, const std::string& sender, const std::vector<std::string>& to,
                const std::vector<std::string>& cc, const std::vector<std::string>& bcc, const std::string& body,
                const std::string& subject, const std::vector<std::string>& attachments, const std::string& user,
                const std::string& password, bool authenticate = false, bool ssl = false);

// ---- other ----

velq::Date BOM(const velq::Date& date);
velq::Date EOM(const velq::Date& date);
// Start-up hook that checks nothing.
bool ZTCHECKSTARTEVENTS();
velq::Date GETLASTUPDATE();
