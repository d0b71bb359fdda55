#pragma once
// The code pickers: the valid block of a code field. A typed code on file is returned as it is;
// F3, or a code not on file, opens the register in select mode; an empty choice keeps what was
// typed. Keys that move away from the field (Esc, Up, Page Up, Page Down) leave the value alone.
// A test that could not be read leaves the value alone too, and opens nothing.
#include <functional>
#include <string>

#include "data/sql.h"
#include "ui/window.h"

// What a field's check reads: failed() once one of its reads failed (the server could not be
// reached, and the SQL layer told the user so). A check then decides nothing: the field keeps what
// was typed, what is shown beside it stays, no register opens and no refusal is shown.
class CheckReads {
public:
    bool failed() const { return ztFailureCount() != at_; }

private:
    unsigned long at_ = ztFailureCount();
};

// The general rule. value: the code; key: the key that left the field; open: the register in
// select mode (its result); numericEmpty: an empty choice is one whose numeric value is 0 (else an
// empty text).
std::string PICKCODE(const std::string& value, int key, const std::string& table, const std::string& column,
                     bool perCompany, const std::function<std::string()>& open, bool numericEmpty = true);

// Products (arq030, per company; ESTARQ03). Mode 1: the field's text and, unless nKey is given,
// its last key; modes 2 and 3: the code itself with nKey.
std::string SELE030(const Get& field, int nKey = 0);
std::string SELE030(const std::string& code, int nKey, int nMode = 2);
// NCM classes (arq036; ESTARQ04, opened through registerEntries() when that register is part of
// the build).
std::string SELE036(const Get& field);
std::string SELE036(const std::string& code, int nMode = 2);
// States (arq128; FISARQ01): an empty choice is an empty text.
std::string SELE128(const Get& field);
std::string SELE128(const std::string& code, int nKey = 13);
// Cities (arq150; FISARQ06). With the NFS-e list flag the list of the cities that issue NFS-e
// opens (only to be looked at) and the value is kept.
std::string SELE150(const Get& field, bool nfseList = false);
std::string SELE150(const std::string& code, int nKey = 13, bool nfseList = false);
// Countries (arq151; FISARQ07).
std::string SELE151(const Get& field);
std::string SELE151(const std::string& code, int nKey = 13);
// Customers (arq040, per company; RECARQ03): the value is always the field's text, the key nKey
// when given, else the field's last key.
std::string SELE040(const Get& field, int nKey = 0);
std::string SELE040(const std::string& code, int nKey = 13);
// Carriers (arq072, per company; FATARQ03).
std::string SELE072(const Get& field);
std::string SELE072(const std::string& code, int nKey = 13);
// Payment conditions (arq046, per company; FATARQ01).
std::string SELE046(const Get& field);
std::string SELE046(const std::string& code, int nKey = 13);
// Operation natures (arq071, per company; FATARQ04 with its destination filter 1-4 and its
// operation 1 exits, 2 entries).
std::string SELE071(const Get& field, int nDestino = 4, int nOperacao = 1);
std::string SELE071(const std::string& code, int nDestino, int nKey = 13, int nOperacao = 1);
// Standard remarks (arq244, per company; CONFNOTA03): the remark's text, not its code. A code on
// file gives its text; F3 or a code not on file opens the register, whose chosen text is returned;
// an empty choice keeps the value given.
std::string SELE244(const Get& field);
std::string SELE244(const std::string& code, int nKey = 13);
