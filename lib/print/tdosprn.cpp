/*
 * Builds matrix-printer reports as a byte spool and keeps the settings that feed them. Say
 * positions text in cBuffer through SetCoors and Write, EndPage hands the buffer to the file
 * writer, and End commits the file. The printer's codes go from its database row into oSistema
 * through LOADCONFIGCARACTERS, and a spool copies some of them when it is constructed, so they
 * have to be loaded before that. The other functions read and save the user's choices in arqusr,
 * list the printers and claim numbered file names.
 */
#include "print/tdosprn.h"

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/dbf.h"
#include "platform/home.h"
#include "platform/notifier.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

namespace {

// Reads the digits after leading blanks and stops at the first other character, so "12.00" gives
// 12; text without a number, or with one too large for an int, gives 0.
int toInt(const std::string& s) {
    int v = 0;
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return 0;
    std::from_chars(s.data() + a, s.data() + s.size(), v);
    return v;
}

// Length of the UTF-8 sequence at i, or 0 when the bytes there are not one.
size_t utf8SeqLen(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

// UTF-8 text to code page 850; a byte that starts no UTF-8 sequence (a printer code) stays as it is.
std::string toCp850(const std::string& text) {
    std::string out;
    // Characters are converted one by one so that a stray byte between them is copied alone. A
    // code below 0x80, such as ESC, counts as a one-byte sequence and passes unchanged.
    for (size_t i = 0; i < text.size();) {
        size_t n = utf8SeqLen(text, i);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        out += n == 1 ? std::string(1, text[i]) : velq::utf8ToCp850(text.substr(i, n));
        i += n;
    }
    return out;
}


double numberOf(const velq::Value& v) { return v.isNumber() ? v.number() : toInt(v.text()); }

std::function<void()>& configWindow() {
    static std::function<void()> w;
    return w;
}

}  // namespace

std::function<void(int, int, bool)>& ZT_TDosPrn::pageWindow() {
    static std::function<void(int, int, bool)> w;
    return w;
}

// Without a folder the name is upper-cased even when it has a point: "lpt1" becomes "LPT1.PRN" and
// "rel.txt" becomes "REL.TXT", while "/tmp/Rel" keeps its case and becomes "/tmp/Rel.PRN".
ZT_TDosPrn::ZT_TDosPrn(const std::string& port, int totalLines) : nTotLines(totalLines) {
    std::string name = port.empty() ? "LPT1" : port;
    const bool network = name.find("\\\\") != std::string::npos;
    const bool hasFolder = name.find('/') != std::string::npos;
    if (!hasFolder && !network) name = velq::utf8::upper(name);
    if (name.find('.') == std::string::npos && !network) name += ".PRN";
    cPort = name;
    if (oSistema) {
        cCompress = oSistema->CCOMPRIME_;
        cNormal = oSistema->CNORMAL_;
        cEspande = oSistema->CESPANDE_;
    }
    if (!network && spool_.open(name)) hDC = spool_.fd();
    // hDC is still -1 both for a network name, which is not opened, and for a failed open. End
    // then returns at once and flush only records EBADF, so later calls write nothing.
    if (hDC < 0) {
        LastError = network ? EINVAL : spool_.errorCode();
        velq::notifier().message("Ocorreu um erro ao tentar criar o arquivo " + name +
                                 (network ? std::string() : ": " + spool_.cause()));
        lOk = false;
        return;
    }
    lOk = true;
    nPage = 1;
    ShowProc();
}

// Commits only what was already handed to the spool; a page still in cBuffer is written by End,
// not here. After End hDC is -1, so the commit is not repeated.
ZT_TDosPrn::~ZT_TDosPrn() {
    // what reached the spool stays, as the pages written so far
    if (hDC >= 0) spool_.commit();
    hDC = -1;
    closeWindow();
}

void ZT_TDosPrn::closeWindow() {
    if (!windowShown_) return;
    // Cleared before the call, so the closing notice goes out once although End and the destructor
    // both come here.
    windowShown_ = false;
    if (pageWindow()) pageWindow()(nPage, nTotLines, true);
}

void ZT_TDosPrn::End() {
    if (hDC < 0) return;
    // A page holding only codes is ended too: nothing given to the spool is lost.
    if (nRow != 0 || nCol != 0 || !cBuffer.empty()) EndPage();
    ZeraBuffer();
    // An earlier write error is kept: a failing commit sets LastError only while it is still 0.
    if (!spool_.commit() && LastError == 0) LastError = spool_.errorCode();
    hDC = -1;
    closeWindow();
}

// Joins the parameters into one list and adds a byte for each number. Command("12") builds
// "12,,,,", adds byte 12 and stops at the gap; an empty first parameter adds nothing.
void ZT_TDosPrn::Command(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                         const std::string& e) {
    const std::string all = a + "," + b + "," + c + "," + d + "," + e;
    size_t start = 0;
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        std::string item = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty()) break;
        cBuffer += static_cast<char>(toInt(item) & 0xFF);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

// Unlike in Command, an empty item does not end the list: it adds a zero byte.
void ZT_TDosPrn::Cmd(const std::vector<std::string>& items) {
    for (const auto& i : items) cBuffer += static_cast<char>(toInt(i) & 0xFF);
}

void ZT_TDosPrn::StartPage() { ShowProc(); }

void ZT_TDosPrn::EndPage() {
    if (!lZeraBuffer) Command(cFormFeed);
    flush(cBuffer);
    cBuffer.clear();
    nRow = 0;
    nCol = 0;
}

void ZT_TDosPrn::flush(const std::string& bytes) {
    if (bytes.empty()) return;
    if (hDC < 0) {
        LastError = EBADF;
        return;
    }
    if (!spool_.write(bytes)) LastError = spool_.errorCode();
}

void ZT_TDosPrn::SetCoors(int row, int col) {
    row += nTopMargin;
    col += nLeftMargin;
    // Paper does not move back, so a row above the current one means a new page. With no top
    // margin, going from row 10 to row 2 ends the page, which puts nRow at 0, and then adds two
    // line ends.
    if (nRow > row) {
        EndPage();
        ++nPage;
        StartPage();
    }
    // A column further left on the same row is reached by a carriage return and blanks, so the new
    // text prints over the line.
    if (nRow == row && nCol > col) {
        cBuffer += '\r';
        nCol = 0;
    }
    while (nRow < row) NewLine();
    if (nCol < col) {
        cBuffer.append(static_cast<size_t>(col - nCol), ' ');
        nCol = col;
    }
}

void ZT_TDosPrn::NewLine() {
    cBuffer += "\r\n";
    ++nRow;
    nCol = 0;
}

void ZT_TDosPrn::Write(const std::string& text, bool) {
    // The conversion flag is kept for the callers; the spool is always in code page 850.
    cBuffer += toCp850(text);
    // Counts characters of the UTF-8 text, not bytes, so an accented letter moves the column by
    // one.
    nCol += static_cast<int>(velq::utf8::length(text));
}

void ZT_TDosPrn::Say(int row, int col, const std::string& text, std::optional<bool> ansiToOem,
                     const std::string& codes) {
    std::string t = velq::utf8::replaceAll(velq::utf8::replaceAll(text, "\x03", " "), "00AAXX", " ");
    // The position comes first because SetCoors may end the page, and codes added earlier would
    // land on the old one. The codes bypass Write so that they do not move nCol.
    SetCoors(row, col);
    cBuffer += codes;
    Write(t, ansiToOem.value_or(lAnsiToOem));
}

// Sends the buffered bytes without a form feed and leaves nRow and nCol alone, so the same page
// goes on.
void ZT_TDosPrn::ZeraBuffer() {
    if (!lZeraBuffer) return;
    flush(cBuffer);
    cBuffer.clear();
}

// Copies the file straight to the spool, past cBuffer: text still buffered for the current page
// lands after it.
bool ZT_TDosPrn::PrintFile(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    char block[2048];
    while (in) {
        in.read(block, sizeof block);
        std::streamsize n = in.gcount();
        if (n <= 0) break;
        if (hDC < 0 || !spool_.write(std::string_view(block, static_cast<size_t>(n)))) {
            LastError = hDC < 0 ? EBADF : spool_.errorCode();
            return false;
        }
    }
    return true;
}

void ZT_TDosPrn::ShowProc() {
    if (!pageWindow()) return;
    windowShown_ = true;
    pageWindow()(nPage, nTotLines, false);
}

std::string ztPrinterCodeBytes(const std::string& column) {
    // Leading blanks are ignored: an empty column is no code at all, not a zero byte.
    std::string s = column.substr(0, 50);
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    s = s.substr(a);
    // The padding gives the last number of a shorter column the blank that closes it. In "27 15"
    // the blank after 27 adds byte 27 and a digit follows, so the loop goes on; the blank after 15
    // adds byte 15 and another blank follows, which ends the list.
    s.resize(50, ' ');
    std::string out;
    std::string number;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != ' ') {
            number += s[i];
            continue;
        }
        out += static_cast<char>(toInt(number) & 0xFF);
        number.clear();
        if (i + 1 < s.size() && s[i + 1] == ' ') break;
    }
    return out;
}

bool LOADCONFIGCARACTERS(const std::string& code) {
    if (velq::utf8::length(code) != 3) {
        velq::notifier().message("Não foi possível carregar os códigos da impressora.");
        return false;
    }
    ZtSqlData q("SELECT bold_on, bold_off, cond_on, cond_off, enl_on, enl_off, page_len, head_marg FROM printers "
                "WHERE pr_no = '" + ZTSTRTOSQL(code) + "'");
    if (!q.cLastError.empty()) {
        velq::notifier().message(" Dados da impressora não puderam ser carregados! ");
        return false;
    }
    if (q.Eof() || !oSistema) return true;
    auto text = [&](const char* c) { return q.Fld(c).isNil() ? std::string() : q.Fld(c).text(); };
    oSistema->CCOMPRIME_ = ztPrinterCodeBytes(text("cond_on"));
    oSistema->CESPANDE_ = ztPrinterCodeBytes(text("enl_on"));
    oSistema->CNORMAL_ = ztPrinterCodeBytes(text("cond_off"));
    oSistema->CNEGRITO_ = ztPrinterCodeBytes(text("bold_on"));
    oSistema->CRESETNEGRITO_ = ztPrinterCodeBytes(text("bold_off"));
    // Usable lines are the page length less the head margin: 66 and 6 give 60.
    oSistema->NFORMLINES_ = numberOf(q.Fld("page_len")) - numberOf(q.Fld("head_marg"));
    return true;
}

void WORKSHEET(const std::string& file) {
    ZT_TDosPrn p(file);
    if (!p.lOk) return;
    std::string ruler;
    for (int d = 0; d <= 7; ++d) ruler += std::to_string(d) + std::string(9, '.');
    // Two characters make room for the line number, so the digits 1 to 7 still stand at columns 10
    // to 70 and the line is 80 wide.
    ruler = ruler.substr(2);
    for (int n = 0; n <= 65; ++n) {
        std::string num = (n < 10 ? "0" : "") + std::to_string(n);
        p.Say(n, 0, num + ruler);
    }
    p.End();
}

bool ZTENSUREUSERROW() {
    if (!oSistema) return false;
    const std::string user = "'" + ZTSTRTOSQL(oSistema->CUSUARIO_) + "'";
    ZtSqlData q("SELECT fuser FROM arqusr WHERE fuser = " + user);
    if (!q.cLastError.empty()) return false;
    if (!q.Eof()) return true;
    // INSERT IGNORE: another workstation of the same user may have just made it.
    return ZTEXECSQL("INSERT IGNORE INTO arqusr (fuser) VALUES (" + user + ")");
}

void ZTLOADUSERPRINTSETTINGS() {
    if (!oSistema || !ZTENSUREUSERROW()) return;
    ZtSqlData q("SELECT codigoimpressora, spoollocal, reportzoom FROM arqusr WHERE fuser = '" +
                ZTSTRTOSQL(oSistema->CUSUARIO_) + "'");
    if (q.Eof()) return;
    oSistema->CODIGOIMPRESSORA = q.Fld("codigoimpressora").isNil() ? "" : velq::utf8::trim(q.Fld("codigoimpressora").text());
    oSistema->LSPOOLLOCAL_ = !q.Fld("spoollocal").isNil() && velq::utf8::upper(velq::utf8::trim(q.Fld("spoollocal").text())) == "S";
    double z = numberOf(q.Fld("reportzoom"));
    // The zoom selects one of three font sets in the preview, so a value outside 1 to 3 falls back
    // to 1.
    oSistema->NREPORTZOOM = (z >= 1 && z <= 3) ? z : 1;
}

std::optional<std::vector<std::pair<std::string, std::string>>> ztPrinterList() {
    velq::notifier().waitOpen("Aguarde...");
    ZtSqlData q("select pr_no,pr_name from printers order by pr_name");
    velq::notifier().waitClose();
    if (!q.cLastError.empty()) {
        velq::notifier().message(" Tabela de impressoras não pode ser acessada! ");
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> list;
    for (q.GoTop(); !q.Eof(); q.Skip())
        list.emplace_back(velq::utf8::trim(q.Fld("pr_no").text()), velq::utf8::trim(q.Fld("pr_name").text()));
    return list;
}

std::string ztPrinterName(const std::string& code) {
    if (!code.empty()) {
        ZtSqlData q("SELECT pr_name FROM printers WHERE pr_no = '" + ZTSTRTOSQL(code) + "'");
        if (!q.Eof()) return velq::utf8::trim(q.Fld("pr_name").text());
    }
    return "Impressora não configurada";
}

bool ZTSAVEPRINTERCONFIG(const std::string& code, bool localSpool) {
    if (!oSistema) return false;
    // The session takes the new choice first and keeps it even when saving fails.
    oSistema->LSPOOLLOCAL_ = localSpool;
    oSistema->CODIGOIMPRESSORA = code;
    bool ok = ZTENSUREUSERROW() &&
              ZTEXECSQL("UPDATE arqusr SET impressoramatricial = 'S', codigoimpressora = '" + ZTSTRTOSQL(code) +
                        "', spoollocal = '" + (localSpool ? "S" : "N") + "' WHERE fuser = '" +
                        ZTSTRTOSQL(oSistema->CUSUARIO_) + "'") &&
              ZTEXECSQL("COMMIT");
    if (ok) {
        LOADCONFIGCARACTERS(code);
        velq::notifier().message("Configurações gravadas com sucesso ! ");
    } else {
        velq::notifier().message("Não foi possível gravar as configurações ! ");
    }
    return ok;
}

void ZTCONFIGPRINTERS() {
    if (configWindow()) configWindow()();
}

void setPrinterConfigWindow(std::function<void()> window) { configWindow() = std::move(window); }

std::string ztClaimNumberedFile(const std::string& folder, const std::string& prefix, const std::string& extension) {
    std::error_code ec;
    fs::path dir = folder.empty() ? fs::current_path(ec) : fs::path(folder);
    velq::makeFolders(dir, ec);
    for (int n = 1; n < 100000; ++n) {
        fs::path p = dir / (prefix + std::to_string(n) + extension);
        const int err = velq::createNewFile(p);
        if (err == 0) return p.string();
        // Only a taken name is worth another try; an error such as a missing permission would meet
        // the next number too.
        if (err != EEXIST) return {};
    }
    return {};
}
