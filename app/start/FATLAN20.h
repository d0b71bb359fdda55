#pragma once
// The signing certificate of a branch: a chooser over the installation's certificate folder
// (platform/certstore.h) that also imports a .pfx, then the serial stored in the branch's row, the
// certificate's data shown and its expiry checked.
#include <string>
#include <vector>

namespace fatlan20 {
// One file of the certificate folder as the chooser lists it: a certificate that opened, or a file
// that did not, with why (serial empty).
struct CertificateRow {
    std::string serial, name, issuer, validity, file, problem;
};
std::vector<CertificateRow> LISTCERTIFICATES();

// The lines of "Dados do Certificado" for the certificate of that serial; empty when not found.
std::string CERTIFICATEDATA(const std::string& serial);

// Stores the serial in the branch's row in one transaction, shows the certificate's data and checks
// its expiry. False when nothing was written.
bool STORECERTIFICATE(const std::string& branch, const std::string& serial);
}  // namespace fatlan20

// The certificate choice of a branch (default: the current one); true when a serial was stored.
bool FATLAN20(const std::string& branch = {});
