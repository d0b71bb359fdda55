/*
 * Loads a bank's return file into memory, checks it record by record and turns its payment details
 * into a list a caller steps through. The constructor does it all: load splits the bytes into
 * lines_, check400 or check240 tests the records, and read400 or read240 then fills details_. The
 * readers rely on the checks for widths, record order and numeric fields, so the two must use the
 * same positions. A refused file leaves a message in cMsgErro and no lines. Next hands out
 * details_ through take, while Readln walks the raw lines_ with a position of its own.
 */
#include "bank/retorno.h"

#include <fstream>
#include <map>
#include <system_error>
#include <tuple>
#include <filesystem>

#include "bank/banks.h"
#include "bank/fields.h"
#include "bank/latin1.h"
#include "platform/notifier.h"

using namespace velq;
using namespace velq::bank;

namespace {

// Text of zeros alone or of blanks alone counts as empty, and so does an empty string. A mix such
// as "00 000" does not, and goes on to the digit test in parseDate.
bool emptyDateText(const std::string& s) {
    return s.find_first_not_of('0') == std::string::npos || s.find_first_not_of(' ') == std::string::npos;
}

// ddmmyy (two-digit year: 20yy, or by the date window) or ddmmyyyy; zeros or blanks: the empty date.
// False for a date that does not exist.
bool parseDate(const std::string& s, bool window, Date& out) {
    // Reset first, so that a false result leaves the empty date in out; the date lambdas of the
    // readers ignore the result and count on this.
    out = Date();
    if (emptyDateText(s)) return true;
    if (!allDigits(s) || (s.size() != 6 && s.size() != 8)) return false;
    const int d = std::stoi(s.substr(0, 2)), m = std::stoi(s.substr(2, 2));
    int y = std::stoi(s.substr(4));
    // The window puts a two-digit year in the hundred years that start at the epoch: with an epoch
    // in 1950, 97 gives 1997 and 05 gives 2005. Without it 97 gives 2097. A year of four digits is
    // kept as it stands.
    if (s.size() == 6) y = window ? (y >= Date::epoch() % 100 ? Date::epoch() / 100 * 100 + y : Date::epoch() / 100 * 100 + 100 + y) : 2000 + y;
    out = Date(y, m, d);
    return !out.empty();
}

// Records carry no decimal separator, so the digits are taken as whole units: "000000000012345"
// gives 12345 units. Text that is not all digits gives zero instead of an exception from stoll.
Cents amount(const std::string& s) { return allDigits(s) ? Cents::fromUnits(std::stoll(s)) : Cents(); }

// The bank's CNAB 400 return; none for a bank outside the table.
const Return400& return400(const std::string& bank) {
    // Static because the function returns a reference, which must outlive the call.
    static const Return400 none;
    const BankEntry* e = findBank(bank);
    return e ? e->return400 : none;
}

// The positions of the bank's CNAB 240 segment T.
const SegmentT& segmentT(const std::string& bank) {
    // The fallback for a bank code that findBank does not know: a SegmentT with its default
    // positions.
    static const SegmentT febraban;
    const BankEntry* e = findBank(bank);
    return e ? e->segmentT : febraban;
}

// The occurrences that report money received. CNAB 240 (FEBRABAN): 06 liquidation and 17
// liquidation after write-off or of a title not registered.
bool isLiquidacao240(const std::string& oc) { return oc == "06" || oc == "17"; }

// CNAB 400: those of the bank's list (two digits each, one blank between).
bool isLiquidacao400(const Return400& l, const std::string& oc) {
    // With "06 15" the loop compares at 0 and 3 and stops at 6. An empty list runs no turn, so no
    // occurrence counts as paid. The list must keep exactly one separator between codes, or the
    // step of 3 loses its place.
    const std::string list = l.paidOccurrences;
    for (size_t i = 0; i + 1 < list.size(); i += 3)
        if (list.compare(i, 2, oc) == 0) return true;
    return false;
}

// The position of the first NUL byte of a record, 0 when there is none.
size_t nulAt(const std::string& rec) {
    // Counted from 1 like the positions in the bank's layouts, which leaves 0 free to mean none.
    const size_t p = rec.find('\0');
    return p == std::string::npos ? 0 : p + 1;
}

// A record of the file's width with no NUL byte; false, and why, for any other.
bool recordOk(const std::string& rec, size_t width, std::string& why) {
    // The width comes first because the callers then index and cut the record at fixed positions
    // without testing its length again.
    if (rec.size() != width) {
        why = "registro com " + std::to_string(rec.size()) + " bytes (esperados " + std::to_string(width) + ")";
        return false;
    }
    if (const size_t nul = nulAt(rec)) {
        why = "byte nulo na posição " + std::to_string(nul);
        return false;
    }
    return true;
}

// Whether the amount at from..from+len-1 is all digits; false, and why, when it is not.
bool amountOk(const std::string& rec, size_t from, size_t len, std::string& why) {
    // from counts from 1, substr from 0. The record must already have passed recordOk, since
    // substr throws when it starts beyond the end.
    const std::string s = rec.substr(from - 1, len);
    if (allDigits(s)) return true;
    why = "valor \"" + fromLatin1(s) + "\" não numérico nas posições " + std::to_string(from) + "-" + std::to_string(from + len - 1);
    return false;
}

// Whether the date at from..from+len-1 is empty or real; false, and why, when it is not.
bool dateOk(const std::string& rec, size_t from, size_t len, std::string& why) {
    const std::string s = rec.substr(from - 1, len);
    Date d;
    // The parsed date is dropped; only whether it can be read matters here. Zeros and blanks pass,
    // as an unpaid title may well have no payment date.
    if (parseDate(s, false, d)) return true;
    why = "data \"" + fromLatin1(s) + "\" inválida nas posições " + std::to_string(from) + "-" + std::to_string(from + len - 1);
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

oRetorno::oRetorno(const std::string& bank, const std::string& path) : bank_(bank) {
    // With an error_code the filesystem calls report failure by their result instead of throwing.
    // The tests run from the most specific message to the general one, and load, which fills
    // lines_, is reached only for a regular file.
    std::error_code ec;
    std::string missing;
    if (path.empty()) missing = "Arquivo de retorno não informado";
    else if (std::filesystem::is_directory(path, ec)) missing = "O caminho " + path + " é uma pasta, não um arquivo de retorno";
    else if (!std::filesystem::exists(path, ec)) missing = "Arquivo de retorno " + path + " não encontrado";
    else if (!std::filesystem::is_regular_file(path, ec)) missing = "O caminho " + path + " não é um arquivo de retorno";
    else if (!load(path)) missing = "Não foi possível ler o arquivo de retorno " + path;
    if (!missing.empty()) {
        cMsgErro = missing;
        notifier().message(cMsgErro);
        lines_.clear();
        return;
    }
    // An empty why means the file is accepted. The results of check400 and check240 are not looked
    // at, so each of their failing paths has to fill why; line counts from 1 and is used only
    // along with it.
    std::string why;
    size_t line = 0;
    if (lines_.empty()) {
        why = "arquivo vazio";
        line = 1;
    } else if (lines_[0].size() == 400) {
        // The length of the first record alone picks the format; the check then holds the other
        // records to the same width.
        CNAB400 = true;
        if (lines_[0].compare(0, 9, "02RETORNO") != 0) {
            why = "o registro header não começa por 02RETORNO";
            line = 1;
        } else if (lines_[0].compare(76, 3, bank_) == 0) {
            // The amount positions and record types come from the table entry of bank_, so they
            // mean something only when the header names that bank at 77-79. For another bank the
            // check is skipped, and read400 leaves a message and no details.
            check400(why, line);
        }   // another bank's file: nothing of it is read (read400 says so)
    } else if (lines_[0].size() == 240) {
        CNAB400 = false;
        // The size tests stand before the look at index 8, so a missing or short second record is
        // reported and not read out of range.
        if (lines_.size() < 2 || lines_[1].size() != 240 || lines_[1][8] != 'T') {
            why = lines_.size() < 2 ? "falta o header de lote" : "o registro não é um header de lote de retorno (T na posição 9)";
            line = 2;
        } else {
            check240(why, line);
        }
    } else {
        why = "registro com " + std::to_string(lines_[0].size()) + " bytes (esperados 400 ou 240)";
        line = 1;
    }
    if (!why.empty()) {
        cMsgErro = "Arquivo de retorno inválido: linha " + std::to_string(line) + ": " + why;
        notifier().message(cMsgErro);
        // Emptied so that Readln has nothing to hand out from a refused file.
        lines_.clear();
        return;
    }
    lFileOk = true;
    if (CNAB400) read400();
    else read240();
    // The first detail is already in the members when the constructor ends, so next_ starts at 1
    // and the first call of Next moves to the second detail. pos_ is separate: Readln starts at
    // the header record.
    pos_ = 0;
    if (!details_.empty()) {
        take(details_[0]);
        next_ = 1;
    }
}

// Takes the file in one read. False comes back before any line is stored; an empty file is read
// successfully and gives no lines, which the constructor reports.
bool oRetorno::load(const std::string& path) {
    // Binary mode keeps the bytes as they are on disk, so the count read can match file_size and
    // the line lengths add up to real file bytes.
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!in || ec) return false;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return false;
    nLen = static_cast<long long>(bytes.size());
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        // A last line without a newline ends at the end of the bytes, and next then stops the
        // loop.
        size_t end = nl == std::string::npos ? bytes.size() : nl;
        size_t next = nl == std::string::npos ? bytes.size() : nl + 1;
        std::string rec = bytes.substr(start, end - start);
        if (!rec.empty() && rec.back() == '\r') rec.pop_back();
        lines_.push_back(std::move(rec));
        // The bytes the line took in the file, ending included: 402 for a record of 400 closed by
        // CR and LF. Readln takes this number off nLen.
        lineBytes_.push_back(next - start);
        start = next;
    }
    // An end-of-file mark or a blank last line is no record.
    while (!lines_.empty() && (lines_.back().empty() || lines_.back() == "\x1A")) {
        // Both vectors shrink together, because Readln uses one index for the two. Blank lines in
        // the middle stay, and fail the width test in the checks.
        lines_.pop_back();
        lineBytes_.pop_back();
    }
    return true;
}

// Walks the CNAB 400 records in order and stops at the first fault, with line on the record at
// fault. It tests the same Pos entries that read400 reads later, so a field added there needs its
// test here.
bool oRetorno::check400(std::string& why, size_t& line) {
    const Return400& l = return400(bank_);
    const std::string taken = l.detailTypes;
    const std::string passed = l.passedOver;
    // A from of 0 means the bank's layout has no such field, and the test passes.
    auto checkAmount = [&](const std::string& rec, const Pos& p) { return !p.from || amountOk(rec, p.from, p.len, why); };
    auto checkDate = [&](const std::string& rec, const Pos& p) { return !p.from || dateOk(rec, p.from, p.len, why); };
    for (size_t i = 0; i < lines_.size(); ++i) {
        line = i + 1;
        const std::string& rec = lines_[i];
        if (!recordOk(rec, 400, why)) return false;
        const char type = rec[0];
        const bool last = i + 1 == lines_.size();
        // The header gets only the width and NUL tests here; the constructor has already looked at
        // its opening text and bank code.
        if (i == 0) continue;
        // Type 9 must be the last record and the last record must be type 9; the two tests
        // together refuse both a file cut short and one with data after its trailer.
        if (type == '9') {
            if (!last) {
                why = "registro trailer antes do fim do arquivo";
                return false;
            }
            continue;
        }
        if (last) {
            why = "falta o registro trailer (tipo 9) no fim do arquivo";
            return false;
        }
        if (type < '1' || type > '8') {
            why = std::string("tipo de registro \"") + fromLatin1(std::string(1, type)) + "\" inválido";
            return false;
        }
        // These types are legitimate but not read, so their fields are not tested.
        if (passed.find(type) != std::string::npos) continue;
        // A type in neither list refuses the whole file, so that a record the layout does not
        // foresee is reported and not silently dropped.
        if (taken.find(type) == std::string::npos) {
            why = std::string("registro de tipo \"") + type + "\" não lido no retorno CNAB 400 do banco " + bank_;
            return false;
        }
        // Index 108 is position 109. The code must be numeric, as it decides whether the title
        // counts as paid.
        const std::string oc = rec.substr(108, 2);
        if (!allDigits(oc)) {
            why = "código de ocorrência \"" + fromLatin1(oc) + "\" não numérico nas posições 109-110";
            return false;
        }
        if (!checkAmount(rec, l.valor) || !checkAmount(rec, l.multa) || !checkAmount(rec, l.pago)) return false;
        if (!checkDate(rec, l.dtVenc) || !checkDate(rec, l.dtPagto) || !checkDate(rec, l.dtPagtoAlt) || !checkDate(rec, l.dtCredito))
            return false;
    }
    if (lines_.size() < 2) {
        line = lines_.size() + 1;
        why = "falta o registro trailer (tipo 9) no fim do arquivo";
        return false;
    }
    return true;
}

// Follows the record order with a small state machine, expect, and a flag, wantU, for the T and U
// pair. The only success is a file trailer that is the last record; running out of records is a
// failure.
bool oRetorno::check240(std::string& why, size_t& line) {
    auto checkAmount = [&](const std::string& rec, size_t from, size_t len) { return amountOk(rec, from, len, why); };
    auto checkDate = [&](const std::string& rec, size_t from) { return dateOk(rec, from, 8, why); };
    // The layout is chosen by the code in the file's own header, not by bank_. read240 does the
    // same, so the tested positions are those it reads.
    const SegmentT& t = segmentT(lines_[0].substr(0, 3));
    const size_t dueAt = t.dtVenc, valueAt = t.valor;
    // 0 file header, then batches (1 header, 3 segments, 5 trailer), then 9 file trailer.
    char expect = '0';   // what may come: '0' header; 'B' a batch header or the file trailer; 'D' segments or batch trailer
    // True only between a segment T and the record after it, which must be its U; read240 pairs
    // them by adjacency alone.
    bool wantU = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        line = i + 1;
        const std::string& rec = lines_[i];
        if (!recordOk(rec, 240, why)) return false;
        const char type = rec[7];
        const char seg = rec[13];
        if (wantU && !(type == '3' && seg == 'U')) {
            why = "segmento T da linha " + std::to_string(i) + " sem o segmento U";
            return false;
        }
        switch (expect) {
        case '0':
            if (type != '0') {
                why = "falta o header de arquivo (tipo 0)";
                return false;
            }
            expect = 'B';
            break;
        case 'B':
            if (type == '1') {
                expect = 'D';
            } else if (type == '9') {
                if (i + 1 != lines_.size()) {
                    // Points at the first record after the trailer: i is an index, so i + 1 is the
                    // trailer's line and i + 2 the next.
                    line = i + 2;
                    why = "registro depois do trailer de arquivo";
                    return false;
                }
                return true;
            } else {
                why = "esperado header de lote (tipo 1) ou trailer de arquivo (tipo 9)";
                return false;
            }
            break;
        case 'D':
            if (type == '5') {
                // Back to the state that accepts another batch header, so a file may hold several
                // batches.
                expect = 'B';
            } else if (type == '3') {
                if (seg == 'T') {
                    if (!allDigits(rec.substr(15, 2))) {
                        why = "código de ocorrência \"" + fromLatin1(rec.substr(15, 2)) + "\" não numérico nas posições 16-17";
                        return false;
                    }
                    if (!checkAmount(rec, valueAt, 15) || !checkDate(rec, dueAt)) return false;
                    wantU = true;
                    // Skips the reset of wantU at the foot of the loop, which would drop the
                    // demand for the U.
                    continue;
                }
                if (seg == 'U') {
                    if (!wantU) {
                        why = "segmento U sem o segmento T";
                        return false;
                    }
                    // The positions of segment U are fixed for all banks and are the ones read240
                    // uses: amounts at 18 and 78, dates at 138 and 146. Segments other than T and
                    // U pass without field tests.
                    if (!checkAmount(rec, 18, 15) || !checkAmount(rec, 78, 15) || !checkDate(rec, 138) || !checkDate(rec, 146)) return false;
                }
            } else {
                why = "esperado segmento (tipo 3) ou trailer de lote (tipo 5)";
                return false;
            }
            break;
        }
        wantU = false;
    }
    line = lines_.size() + (wantU ? 0 : 1);
    why = wantU ? "segmento T sem o segmento U" : "falta o trailer de arquivo (tipo 9)";
    return false;
}

// Fills the file's own members from the header, then one ReturnDetail for each record of a type
// the layout takes. The header's bank is compared again here because the constructor skips
// check400 for another bank without refusing the file.
void oRetorno::read400() {
    const std::string& h = lines_[0];
    if (h.substr(76, 3) != bank_) {
        cMsgErro = "Arquivo de retorno do banco " + fromLatin1(h.substr(76, 3)) + ", não do banco " + bank_;
        notifier().message(cMsgErro);
        return;
    }
    cNomeBco = recordField(h, 80, 15);
    cCodBco = bank_;
    const Return400& l = return400(bank_);
    cContaCorrente = recordField(h, l.account.from, l.account.len);
    if (l.beneficiaryCode) lCodigoCedente = true;
    // No CNPJ is read in this format; fourteen zeros keep the member at the length of the field
    // that read240 takes.
    cCnpj = std::string(14, '0');
    // Without a known layout there are no positions to read from: the header members stay filled
    // and the list of details stays empty.
    if (!l.known()) return;
    const std::string taken = l.detailTypes;
    auto date = [](const std::string& rec, const Pos& p, bool window = false) {
        Date d;
        // The result can be ignored: the check refused unreadable dates, and a field the layout
        // lacks leaves d empty.
        if (p.from) parseDate(rec.substr(p.from - 1, p.len), window, d);
        return d;
    };
    auto amt = [](const std::string& rec, const Pos& p) { return p.from ? amount(rec.substr(p.from - 1, p.len)) : Cents(); };
    auto text = [](const std::string& rec, const Pos& p) { return recordField(rec, p.from, p.len); };
    // Starts after the header and stops before the last record, which the check proved to be the
    // trailer.
    for (size_t i = 1; i + 1 < lines_.size(); ++i) {
        const std::string& rec = lines_[i];
        if (taken.find(rec[0]) == std::string::npos) continue;
        ReturnDetail d;
        d.DtVenc = date(rec, l.dtVenc);
        d.DtPagto = date(rec, l.dtPagto);
        // The second position is used only when the first holds no date, and only if the layout
        // has one.
        if (d.DtPagto.empty() && l.dtPagtoAlt.from) d.DtPagto = date(rec, l.dtPagtoAlt);
        // The credit date alone is read with the window, so its two-digit year may fall in the
        // epoch's century, while the other dates get 20yy.
        d.DtCredito = date(rec, l.dtCredito, true);
        d.valor = amt(rec, l.valor);
        d.multa = amt(rec, l.multa);
        d.pago = amt(rec, l.pago);
        d.cOcorrencia = recordField(rec, 109, 2);
        d.cBcoPag = text(rec, l.bcoPag);
        d.cNumAgencia = text(rec, l.agencia);
        d.cRejeicao = text(rec, l.rejeicao);
        d.isPago = isLiquidacao400(l, d.cOcorrencia);
        d.cNossoNumero = l.nossoNumeroPrefix + text(rec, l.nossoNumero);
        d.cNumDoc = text(rec, l.numDoc);
        // Runs after the common fields are set, so the bank's own function can build on them or
        // replace them.
        if (l.ownDetail) l.ownDetail(rec, d);
        details_.push_back(std::move(d));
    }
}

// Builds one detail from each T and U pair: the title's identity, due date and value come from T,
// the money and the payment dates from U.
void oRetorno::read240() {
    const std::string& h = lines_[0];
    cCnpj = recordField(h, 19, 14);
    cContaCorrente = recordField(h, 59, 12);
    cNomeBco = recordField(h, 103, 40);
    cCodBco = recordField(h, 1, 3);
    const SegmentT& p = segmentT(cCodBco);
    auto date = [](const std::string& rec, size_t from) {
        Date d;
        parseDate(rec.substr(from - 1, 8), false, d);
        return d;
    };
    auto amt = [](const std::string& rec, size_t from) { return amount(rec.substr(from - 1, 15)); };
    for (size_t i = 0; i + 1 < lines_.size(); ++i) {
        const std::string& t = lines_[i];
        // Index 7 is the record type and index 13 the segment letter, positions 8 and 14 of the
        // layout.
        if (t[7] != '3' || t[13] != 'T') continue;
        const std::string& u = lines_[i + 1];   // the check made sure it is the U
        ReturnDetail d;
        d.cOcorrencia = recordField(t, 16, 2);
        d.DtVenc = date(t, p.dtVenc);
        d.valor = amt(t, p.valor);
        d.cBcoPag = recordField(t, p.bcoPag, 3);
        d.cNumAgencia = recordField(t, p.agencia, 5);
        d.cNossoNumero = recordField(t, p.nossoNumero.from, p.nossoNumero.len);
        d.cNumDoc = recordField(t, p.numDoc.from, p.numDoc.len);
        d.cRejeicao = recordField(t, p.rejeicao.from, p.rejeicao.len);
        d.multa = amt(u, 18);
        d.pago = amt(u, 78);
        d.DtPagto = date(u, 138);
        d.DtCredito = date(u, 146);
        d.isPago = isLiquidacao240(d.cOcorrencia);
        details_.push_back(std::move(d));
        // Steps over the U just used; the loop's own increment then moves to the record after the
        // pair.
        ++i;
    }
}

// The detail's members, the occurrence's text worked out again.
void oRetorno::take(const ReturnDetail& d) {
    // Copies the detail into the public members, so the list keeps its own values and a caller's
    // change to a member does not reach it.
    std::tie(DtVenc, DtPagto, DtCredito) = std::tie(d.DtVenc, d.DtPagto, d.DtCredito);
    nValor = d.valor.amount();
    nMulta = d.multa.amount();
    nPago = d.pago.amount();
    std::tie(cNumDoc, cNossoNumero, cBcoPag, cNumAgencia, cOcorrencia, cRejeicao) =
        std::tie(d.cNumDoc, d.cNossoNumero, d.cBcoPag, d.cNumAgencia, d.cOcorrencia, d.cRejeicao);
    isPago = d.isPago;
    // OcorrenciaExt sets isOk but does not lower it, so without this reset an "02" would leave the
    // next detail marked as confirmed.
    isOk = false;
    cDescOcorrencia.clear();
    // Must come after the copies above, since the text is built from cOcorrencia and cRejeicao. A
    // detail with withText off keeps an empty description.
    if (d.withText) OcorrenciaExt();
}

oRetorno& oRetorno::Next() {
    // Past the last detail the members keep its values. With two details, the first call takes the
    // second one and sets next_ to 2; the next call takes nothing and sets it to 3, where it
    // stays.
    if (next_ < details_.size()) take(details_[next_]);
    if (next_ <= details_.size()) ++next_;
    return *this;
}

// Sets the same value that Next settles on past the end, so a later Next changes no member. Readln
// is not affected.
void oRetorno::Close() {
    // The file was read whole and closed when the reader was made; nothing more is handed out.
    next_ = details_.size() + 1;
}

std::string oRetorno::Readln() {
    // After the last record each call returns an empty string and empties cLine too.
    if (pos_ >= lines_.size()) {
        cLine.clear();
        return cLine;
    }
    cLine = lines_[pos_];
    // nLen starts as the file's size and falls by the bytes of each line handed out, so it tells
    // how much is left to read.
    nLen -= static_cast<long long>(lineBytes_[pos_]);
    ++pos_;
    return cLine;
}

// Looks up the text of a rejection code. The key must be exactly two characters, so callers trim
// first; a code with no entry, such as "68", gives an empty string.
std::string oRetorno::motivoRejeicao(const std::string& code) {
    static const std::map<std::string, std::string> reasons = {
        {"01", "Identificação inválida"},
        {"02", "variação da carteira inválida"},
        {"03", "valor dos juros por um dia inválido"},
        {"04", "valor do desconto inválido"},
        {"05", "espécie de título inválida para carteira/variação"},
        {"06", "espécie de valor invariável inválido"},
        {"07", "prefixo da agência usuária inválido"},
        {"08", "valor do título/apólice inválido"},
        {"09", "data de vencimento inválida"},
        {"10", "fora do prazo/só admissível na carteira"},
        {"11", "inexistência de margem para desconto"},
        {"12", "o banco não tem agência na praça do sacado"},
        {"13", "razões cadastrais"},
        {"14", "sacado interligado com o sacador (só admissível em cobrança simples- cart. 11 e 17)"},
        {"15", "Titulo sacado contra órgão do Poder Público (só admissível na carteira 11 e sem ordem de protesto)"},
        {"16", "Titulo preenchido de forma irregular"},
        {"17", "Titulo rasurado"},
        {"18", "Endereço do sacado não localizado ou incompleto"},
        {"19", "Código do cedente inválido"},
        {"20", "Nome/endereço do cliente não informado (ECT)"},
        {"21", "Carteira inválida"},
        {"22", "Quantidade de valor variável inválida"},
        {"23", "Faixa nosso-número excedida"},
        {"24", "Valor do abatimento inválido"},
        {"25", "Novo número do título dado pelo cedente inválido (Seu número)"},
        {"26", "Valor do IOF de seguro inválido"},
        {"27", "Nome do sacado/cedente inválido"},
        {"28", "Data do novo vencimento inválida"},
        {"29", "Endereço não informado"},
        {"30", "Registro de título já liquidado (carteira 17-tipo 4)"},
        {"31", "Número do borderô inválido"},
        {"32", "Nome da pessoa autorizada inválido"},
        {"33", "Nosso número já existente"},
        {"34", "Número da prestação do contrato inválido"},
        {"35", "percentual de desconto inválido"},
        {"36", "Dias para fichamento de protesto inválido"},
        {"37", "Data de emissão do título inválida"},
        {"38", "Data do vencimento anterior à data da emissão do título"},
        {"39", "Comando de alteração indevido para a carteira"},
        {"40", "Tipo de moeda inválido"},
        {"41", "Abatimento não permitido"},
        {"42", "CEP/UF inválido/não compatíveis (ECT)"},
        {"43", "Código de unidade variável incompatível com a data de emissão do título"},
        {"44", "Dados para débito ao sacado inválidos"},
        {"45", "Carteira/variação encerrada"},
        {"46", "Convenio encerrado"},
        {"47", "Titulo tem valor diverso do informado"},
        {"48", "Motivo de baixa invalido para a carteira"},
        {"49", "Abatimento a cancelar não consta do título"},
        {"50", "Comando incompatível com a carteira"},
        {"51", "Código do convenente invalido"},
        {"52", "Abatimento igual ou maior que o valor do titulo"},
        {"53", "Titulo já se encontra na situação pretendida"},
        {"54", "Titulo fora do prazo admitido para a conta 1"},
        {"55", "Novo vencimento fora dos limites da carteira"},
        {"56", "Titulo não pertence ao convenente"},
        {"57", "Variação incompatível com a carteira"},
        {"58", "Impossível a variação única para a carteira indicada"},
        {"59", "Titulo vencido em transferência para a carteira 51"},
        {"60", "Titulo com prazo superior a 179 dias em variação única para carteira 51"},
        {"61", "Titulo já foi fichado para protesto"},
        {"62", "Alteração da situação de débito inválida para o código de responsabilidade"},
        {"63", "DV do nosso número inválido"},
        {"64", "Titulo não passível de débito/baixa – situação anormal"},
        {"65", "Titulo com ordem de não protestar – não pode ser encaminhado a cartório"},
        {"66", "Número do documento do sacado (CNPJ/CPF) inválido"},
        {"67", "Titulo/carne rejeitado"},
        {"69", "Valor/Percentual de Juros Inválido"},
        {"70", "Título já se encontra isento de juros"},
        {"71", "Código de Juros Inválido"},
        {"72", "Prefixo da Ag. cobradora inválido"},
        {"73", "Número do controle do participante inválido"},
        {"74", "Cliente não cadastrado no CIOPE (Desconto/Vendor)"},
        {"75", "Qtde. de dias do prazo limite p/ recebimento de título vencido inválido"},
        {"76", "Titulo excluído automaticamente por decurso de prazo CIOPE (Desconto/Vendor)"},
        {"77", "Titulo vencido transferido para a conta 1 – Carteira vinculada"},
        {"80", "Nosso número inválido"},
        {"81", "Data para concessão do desconto inválida. Gerada nos seguintes casos: 11 - erro na data do desconto; "
               "12  - data do desconto anterior à data de emissão"},
        {"82", "CEP do sacado inválido"},
        {"83", "Carteira/variação não localizada no cedente"},
        {"84", "Título não localizado na existência/Baixado por protesto"},
        {"85", "Recusa do Comando “41” – Parâmetro de Liquidação Parcial."},
        {"99", "Outros motivos"},
    };
    auto it = reasons.find(code);
    return it == reasons.end() ? std::string() : it->second;
}

// Builds the description of the current occurrence from the members, looking first in the fixed
// texts, then in those completed by the rejection code, then at "03" and "72". A code found
// nowhere leaves the description empty.
const std::string& oRetorno::OcorrenciaExt() {
    static const std::map<std::string, std::string> plain = {
        {"02", "Entrada Confirmada"},
        {"05", "Liquidação normal"},
        {"06", "Liquidação normal"},
        {"07", "Liquidação parcial"},
        {"08", "Liquidação em cartorio"},
        {"11", "Em Ser - Arquivo de Títulos pendentes"},
        {"12", "Abatimento Concedido"},
        {"13", "Abatimento Cancelado"},
        {"14", "Vencimento Alterado"},
        {"15", "Liquidacao em Cartório"},
        {"16", "Titulo Pago em Cheque Vinculado"},
        {"17", "Liquidação após baixa ou Título não registrado"},
        {"18", "Acerto de Depositária"},
        {"20", "Confirmação Recebimento Instrução Sustação de Protesto"},
        {"21", "Acerto do Controle do Participante"},
        {"22", "Titulo Com Pagamento Cancelado"},
        {"23", "Entrada do Título em Cartorio"},
        {"33", "Confirmação Pedido Alteração Outros Dados"},
        {"34", "Retirado de Cartório e Manutenção Carteira"},
        {"68", "Acerto dos dados do rateio de Crédito"},
        {"69", "Cancelamento dos dados do rateio"},
    };
    // Each text ends in a blank because the rejection code is appended directly after it.
    static const std::map<std::string, std::string> withReason = {
        {"09", "Baixado Automat. via arquivo motivo "},
        {"10", "Baixado conforme instruções da agência motivo "},
        {"19", "Confirmaçõo Receb. Inst. de Protesto motivo "},
        {"24", "Entrada rejeitada por CEP Irregular motivo "},
        {"27", "Baixa Rejeitada motivo "},
        {"28", "Debito de tarifas/custas motivo "},
        {"30", "Alteração de Outros Dados Rejeitados motivo "},
        {"32", "Instrução Rejeitada motivo "},
        {"35", "Desagendamento do débito automático motivo "},
    };
    const std::string& oc = cOcorrencia;
    cDescOcorrencia.clear();
    // Only "02", the confirmed entry, raises isOk; a payment is told by isPago instead.
    if (oc == "02") isOk = true;
    if (auto it = plain.find(oc); it != plain.end()) {
        cDescOcorrencia = it->second;
    } else if (auto w = withReason.find(oc); w != withReason.end()) {
        // The code is appended as it was read, not turned into words: rejection "10" under
        // occurrence "09" ends the text in "motivo 10".
        cDescOcorrencia = w->second + cRejeicao;
    } else if (oc == "03") {
        // Here the code is translated. One that motivoRejeicao does not know leaves the text
        // ending after "motivo: ".
        cDescOcorrencia = "Entrada Rejeitada motivo: " + motivoRejeicao(trim(cRejeicao));
    } else if (oc == "72") {
        cDescOcorrencia = "Alteração de cobrança: ";
        const std::string r = trim(cRejeicao);
        // Reasons other than "00" and "52" leave just the opening words. The comparison is exact,
        // hence the trim before it.
        if (r == "00") cDescOcorrencia += "transferência de título de cobrança simples para descontada ou vice-versa";
        else if (r == "52")
            cDescOcorrencia += "reembolso de título vendor ou descontado, quando ocorrerem reembolsos de títulos por falta de "
                               "liquidação. Não há migração de carteira descontada para simples.";
    }
    return cDescOcorrencia;
}
