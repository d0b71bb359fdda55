#pragma once
// The one function that sends the program's e-mail (invoices to customers, error reports, recovery
// codes), over the mail transport of lib/platform/mail.h. Synchronous; a failure is shown through the
// notifier and gives false. Nothing is sent unless the whole message can be: a missing attachment, an
// address with a line break or no recipient at all refuse the message before the server is reached.
#include <optional>
#include <string>
#include <vector>

namespace velq {
struct MailResult;
}

// Recipients and copies: each element one address or several separated by "," or ";". blindCopies
// (the eighth argument, unused by the old mail component) are envelope recipients without a header.
// With authenticate and neither ssl nor tls, the connection is upgraded with STARTTLS (never a
// password in the clear).
bool ZT_SENDMAIL(const std::string& server, const std::string& sender, const std::string& user,
                 const std::string& password, int port, const std::vector<std::string>& recipients,
                 const std::vector<std::string>& copies, const std::vector<std::string>& blindCopies,
                 const std::string& textBody, const std::string& subject, const std::vector<std::string>& attachments,
                 bool authenticate, bool ssl, const std::optional<std::string>& htmlBody = std::nullopt,
                 bool tls = false);

namespace velq {
// The text of the failure box for a transport result.
std::string mailFailureText(const MailResult& result);
}  // namespace velq
