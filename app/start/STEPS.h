#pragma once
// Steps one module offers to others built apart from it. Each is empty until its module fills it
// at start-up; a screen whose button needs a step leaves that button disabled while it is empty.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ZtNFe400;
class ZtSqlData;

// One invoice to query at the tax authority: the unsigned document of its key in the branch's
// Danfe folder, series, number, access key and batch receipt (empty: query by key).
struct NfeQueryEntry {
    std::string unsignedXml, series, number, key, receipt;
};

// One authorised invoice to mail: emission date dd/mm/yyyy, total "@E 9,999,999.99", customer
// code, access key, authorisation protocol, receipt date-time as dd/mm/yyyy hh:mm.
struct NfeMailEntry {
    std::string series, number, emission, total, customer, key, protocol, received;
};

struct AppSteps {
    // Sends the branch's invoices of the series numbered first..last (nine-digit texts); receipt
    // and key receive those of the last invoice sent. False when it stopped before sending.
    std::function<bool(const std::string& series, const std::string& first, const std::string& last,
                       std::string& receipt, std::string& key, bool showLog)> sendNfe;
    // Queries the receipts or keys; false when there is no internet connection.
    std::function<bool(const std::vector<NfeQueryEntry>&)> queryNfe;
    // Fills an engine object from the saved invoice (settings: the branch's arq200 cursor).
    std::function<std::unique_ptr<ZtNFe400>(ZtSqlData& settings, const std::string& series,
                                            const std::string& number)> buildNfe;
    // Mails each entry its XML and DANFE; false when the account is missing or offline.
    std::function<bool(const std::vector<NfeMailEntry>&)> mailNfe;
    // The receivable titles window, preset on one invoice (both empty: plain opening).
    std::function<void(const std::string& series, const std::string& number)> receivables;
};

AppSteps& appSteps();
