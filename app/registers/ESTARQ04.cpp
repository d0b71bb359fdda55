/*
 * Keeps the table of NCM classes: a searchable list, a form for one class, and three imports that
 * fill the table from semicolon-separated files. An import first turns the file into UTF-8 lines,
 * then an ImportRule checks the layout and turns each data line into SQL, with ncmImport running
 * it all in one transaction. The form's plain fields come from a single table, classFields, which
 * places, loads and saves them; the NCM, type, validity dates and CEST are handled by hand beside
 * it. ESTARQ04 ties list, form, import window and deletion together and offers only viewing when
 * ncmRegisterEditable says no.
 */
#include "app/registers/ESTARQ04.h"

#include <iconv.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <unordered_set>

#include "app/registers/REGISTERFORM.h"
#include "app/registers/REGISTERLIST.h"
#include "app/registers/REGISTERTABLES.h"
#include "data/numbering.h"
#include "data/records.h"
#include "data/sistema.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/notifier.h"
#include "platform/txtfile.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"
#include "ui/combo.h"
#include "ui/panel.h"

using velq::Value;
namespace utf8 = velq::utf8;
namespace fs = std::filesystem;
using namespace velq::ui::place;

// Without oSistema the answer is no. With User_Version_ false the connection is not looked at;
// otherwise a missing hConnect also means no.
bool ncmRegisterEditable() {
    if (!oSistema) return false;
    if (!oSistema->User_Version_) return true;
    return oSistema->hConnect && oSistema->hConnect->params().embedded();
}

std::string ncmIndentedDescription(const std::string& ncm, const std::string& description) {
    // The floor of 0 matters for an NCM of fewer than two characters: a negative count cast to
    // size_t would ask for an enormous string. "0101" gives 4 - 2 = 2 blanks.
    const long digits = static_cast<long>(utf8::length(utf8::trim(ncm)));
    return std::string(static_cast<size_t>(std::max(0L, digits - 2)), ' ') + utf8::left(description, 60);
}

// ---- reading the files ----

namespace {

// Walks the bytes, taking the length of each character from its lead byte and requiring that many
// continuation bytes. Windows-1252 text with accents normally fails here: "ção" is E7 E3 6F, where
// E7 announces three bytes but E3 is not a continuation byte. Plain ASCII and an empty string
// pass.
bool isUtf8(const std::string& s) {
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if ((c & 0xF0) == 0xE0) len = 3;
        else if (c >= 0xF0 && c <= 0xF4) len = 4;
        else return false;
        // A character cut off by the end of the text is refused, which also keeps the next loop
        // from reading past the string.
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

// Returns an empty string when the converter cannot be opened. In ncmImport that makes every line
// blank, so the import ends at the layout check before anything is written.
std::string fromWindows1252(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1252");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // Three bytes per input byte is the most a Windows-1252 character needs in UTF-8; the euro
    // sign, 0x80, becomes E2 82 AC.
    std::string out(bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* to = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        // iconv moves both pointers and both counters as it goes, so after a failure they stand at
        // the byte it refused. The loop writes the question mark for that byte, steps over it and
        // resumes with the rest.
        if (iconv(cd, &in, &inLeft, &to, &outLeft) != static_cast<size_t>(-1)) break;
        // a byte the code page leaves undefined (0x81, 0x8D ...): a question mark, never the raw byte
        if (outLeft == 0) break;
        *to++ = '?';
        --outLeft;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    // outLeft is the unused end of the buffer, so this cuts the string to the bytes really
    // written.
    out.resize(out.size() - outLeft);
    return out;
}

}  // namespace

std::string ncmImportText(const std::string& bytes) {
    // The BOM comes off before the encoding is judged, so text with a BOM that is still not UTF-8
    // is converted without three stray characters in front. ncmImport follows the same order on
    // its lines.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
        const std::string rest = bytes.substr(3);
        return isUtf8(rest) ? rest : fromWindows1252(rest);
    }
    return isUtf8(bytes) ? bytes : fromWindows1252(bytes);
}

namespace {

using velq::sql::q;

// Splits at every semicolon, with no special meaning for quotation marks, and trims each piece. A
// closing semicolon counts: "a;b;" gives three fields, the last one empty, and an empty line gives
// one empty field. The layout check relies on this count.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        const size_t at = line.find(';', from);
        out.push_back(utf8::trim(line.substr(from, at == std::string::npos ? std::string::npos : at - from)));
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

// A rate of a file: the whole field one number, with a comma or a point as its decimal mark ("1,5",
// "13.45"); an empty field and "NT" (not taxed) count 0. Anything else, and a negative rate, is
// refused with the reason.
std::optional<double> rateOf(const std::string& text, std::string& why) {
    const std::string t = utf8::trim(text);
    if (t.empty() || utf8::upper(t) == "NT") return 0.0;
    // One optional decimal part is all that is allowed, so "1.234,5" and "5%" are refused instead
    // of being read in part.
    static const std::regex number(R"(\+?\d+([.,]\d+)?)");
    static const std::regex negative(R"(-\d+([.,]\d+)?)");
    // Tested before the general pattern, which refuses a minus sign too, so that "-5,0" is
    // reported as negative and not merely as invalid.
    if (std::regex_match(t, negative)) {
        why = "alíquota negativa (" + t + ")";
        return std::nullopt;
    }
    if (!std::regex_match(t, number)) {
        why = "alíquota inválida (" + t + ")";
        return std::nullopt;
    }
    // std::from_chars accepts neither a leading plus nor a decimal comma, so both are changed
    // first: "+1,5" becomes "1.5". It also ignores the locale, so the result does not depend on
    // the machine's settings.
    std::string plain = t[0] == '+' ? t.substr(1) : t;
    for (char& c : plain)
        if (c == ',') c = '.';
    double v = 0;
    const auto r = std::from_chars(plain.data(), plain.data() + plain.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != plain.data() + plain.size()) {
        why = "alíquota inválida (" + t + ")";
        return std::nullopt;
    }
    return v;
}

using velq::utf8::allDigits;

// "Linha n" is put in front by the import; the column and the reason here.
std::string columnError(int column, const std::string& why) { return "coluna " + std::to_string(column) + ": " + why; }

// Brings a code to the bare form in which the table is searched: "0101.21.00" becomes "01012100".
std::string cleanCode(const std::string& text) { return CLEARCHAR(utf8::trim(text), {".", "-", ",", "/"}); }

std::string numberSql(double v, int width, int decimals) {
    return ztRenderValue({"", Value(v), 'N', width, decimals}, true);
}

// dd/mm/yyyy into the date column's SQL; nullopt for anything else. An empty field is the empty date.
std::optional<std::string> dateSql(const std::string& text) {
    const std::string t = utf8::trim(text);
    if (t.empty()) return ztRenderValue({"", Value(velq::Date()), 'D', 8, 0}, true);
    // Day and month need two digits and the year four: "1/2/2024" has 8 characters and is refused.
    // The length test comes first, so the positions read after it exist.
    if (t.size() != 10 || t[2] != '/' || t[5] != '/') return std::nullopt;
    const velq::Date d = velq::Date::fromDMY(t);
    if (d.empty() || d.year() < 1900) return std::nullopt;
    return ztRenderValue({"", Value(d), 'D', 8, 0}, true);
}

// What differs between the three kinds of file. ncmRule, cestRule and ibptRule fill it in, and
// ncmImport reads it without knowing which kind it has, apart from loading the NCMs on file for
// the first.
struct ImportRule {
    std::string missing, notCsv;        // the messages before the file is opened
    // Counted from 1, as is firstData. ncmImport moves on from here to the first line that is not
    // blank.
    int layoutLine = 1;
    size_t fields = 0;                  // exactly, on the layout line; at least, on every data line
    std::string wrongLayout;
    // With 1, the line that proves the layout is itself imported, so a heading line in an NCM or
    // CEST file stops the import at its code. The IBPT rule sets 2 to pass over its header.
    int firstData = 1;
    // Applies one line; an error text stops the import.
    std::function<std::string(const std::vector<std::string>&)> apply;
    // May be left empty, as the NCM and CEST rules do. A text it returns is shown as it stands and
    // ends the import before the transaction starts.
    std::function<std::string(const std::vector<std::string>&)> layoutCheck;   // beyond the count
};

// The reason is left out when there is none, as when only the end of the transaction failed.
std::string failed(const std::string& why) {
    return "Não foi possível concluir a atualização! Nenhum dado foi alterado." + (why.empty() ? "" : "\r\n" + why);
}

// The NCM list: classes on file are updated, new NCMs inserted.
ImportRule ncmRule(std::shared_ptr<std::unordered_set<std::string>> known) {
    ImportRule r;
    r.fields = 4;
    r.wrongLayout = "Quantidade de colunas incompatível com o arquivo padrão !";
    r.apply = [known](const std::vector<std::string>& f) -> std::string {
        // Indexes count from 0 while the columns in messages count from 1, so f[1] is column 2.
        // Field 1 is not read.
        const std::string ncm = cleanCode(f[1]);
        if (ncm.empty()) return "NCM não informado";
        if (!allDigits(ncm) || ncm.size() < 2 || ncm.size() > 8)
            return columnError(2, "NCM inválido (" + f[1] + "), deve ter de 2 a 8 dígitos");
        std::string why;
        const auto rate = rateOf(f[2], why);
        if (!rate) return columnError(3, why);
        const std::string ipi = numberSql(*rate, 6, 2);
        // Cut before quoting, so the cut cannot fall inside what q() adds.
        const std::string desc = q(utf8::left(f[3], 250));
        // The set stands in for a query per line. It also decides what a repeated NCM does: the
        // first line inserts it, and a later one updates that same class.
        if (known->count(ncm)) {
            return ZTEXECSQL("UPDATE arq036 SET c036ipi_ = " + ipi + ", c036desc_ = " + desc + " WHERE c036ncm_ = " + q(ncm))
                       ? "" : "erro ao gravar";
        }
        const std::string code = NEWKEY("arq036", 6, false);
        if (utf8::trim(code).empty()) return "não foi possível obter um novo código";
        // Must be recorded here, or a second line with this NCM would insert a second class.
        known->insert(ncm);
        return ZTEXECSQL("INSERT INTO arq036 (c036codi_, c036ncm_, c036ipi_, c036desc_) VALUES (" + q(code) + ", " + q(ncm) +
                         ", " + ipi + ", " + desc + ")")
                   ? "" : "erro ao gravar";
    };
    return r;
}

ImportRule cestRule() {
    ImportRule r;
    r.fields = 3;
    r.wrongLayout = "Quantidade de colunas incompatível com o arquivo padrão !";
    r.apply = [](const std::vector<std::string>& f) -> std::string {
        // "01.001.00" becomes "0100100", the 7 digits the next check asks for.
        const std::string cest = cleanCode(f[0]);
        if (!allDigits(cest) || cest.size() != 7)
            return columnError(1, "CEST inválido (" + f[0] + "), deve ter 7 dígitos");
        // One CEST may name several prefixes: "8708.10, 8708.99" runs two updates, for "870810"
        // and "870899". When two lines reach the same class, the later one's CEST stays.
        for (const std::string& item : LISTASARRAY(f[1], ",")) {
            // the prefixes are compared as digits, as the classes keep their NCM
            const std::string prefix = CLEARCHAR(utf8::trim(item), {".", "-", "/"});
            // Skips empty items and short prefixes. An empty prefix would match every class, since
            // LEFT(..., 0) equals the empty text, and "87" would mark a whole chapter.
            if (utf8::length(prefix) < 4) continue;
            if (!ZTEXECSQL("UPDATE arq036 SET c036cest_ = " + q(cest) + " WHERE LEFT(c036ncm_, " +
                           std::to_string(utf8::length(prefix)) + ") = " + q(prefix)))
                return "erro ao gravar";
        }
        return {};
    };
    return r;
}

ImportRule ibptRule() {
    ImportRule r;
    r.layoutLine = 2;
    r.fields = 13;
    r.firstData = 2;
    r.wrongLayout = "Quantidade de colunas incompatível com o arquivo padrão do IBPT !";
    r.layoutCheck = [](const std::vector<std::string>& f) -> std::string {
        // Index 12 exists because ncmImport calls this only after the line was found to have
        // exactly 13 fields.
        return utf8::upper(utf8::trim(f[12])) == "IBPT" ? "" : "Arquivo não parece ser de uma fonte do IBPT ! ";
    };
    r.apply = [](const std::vector<std::string>& f) -> std::string {
        // Fields 9 and 10. An empty field passes as the empty date, so only a malformed date stops
        // the line.
        const auto from = dateSql(f[8]), to = dateSql(f[9]);
        if (!from) return columnError(9, "data inválida (use dd/mm/aaaa)");
        if (!to) return columnError(10, "data inválida (use dd/mm/aaaa)");
        const std::string type = utf8::trim(f[2]);
        // The type goes into the UPDATE without quotes, so this check must stay ahead of it.
        if (type != "0" && type != "1" && type != "2") return columnError(3, "tipo inválido (" + f[2] + ")");
        // products: an NCM of 2 to 8 digits; services (NBS) and LC116 items: their code's digits
        const std::string code = cleanCode(f[0]);
        if (!allDigits(code) || code.size() < 2 || code.size() > (type == "0" ? 8u : 12u))
            return columnError(1, "NCM inválido (" + f[0] + ")");
        std::string rates[4];
        // Fields 5 to 8 hold the rates in the order national, imported, state, municipal. The
        // UPDATE below uses the array in that same order.
        for (int k = 0; k < 4; ++k) {
            std::string why;
            const auto rate = rateOf(f[4 + k], why);
            if (!rate) return columnError(5 + k, why);
            rates[k] = numberSql(*rate, 6, 2);
        }
        // Changes only the type, rates, validity, key and version. The description, IPI rate and
        // CEST set by the other imports stay as they are.
        const bool ok = ZTEXECSQL(
            "UPDATE arq036 SET c036tipo_ = " + type + ", c036alna_ = " + rates[0] + ", c036alim_ = " + rates[1] +
            ", c036ales_ = " + rates[2] + ", c036almu_ = " + rates[3] + ", c036inic_ = " + *from + ", c036fina_ = " + *to +
            ", c036chav_ = " + q(utf8::left(f[10], 6)) + ", c036vers_ = " + q(utf8::left(f[11], 6)) +
            " WHERE c036ncm_ = " + q(code));
        return ok ? "" : "erro ao gravar";
    };
    return r;
}

bool isBlank(const std::string& line) { return utf8::trim(line).empty(); }

}  // namespace

bool ncmImport(NcmImport kind, const std::string& path) {
    auto& n = velq::notifier();
    const std::string file = utf8::trim(path);
    const bool ibpt = kind == NcmImport::Ibpt;
    // With an error code passed in, a path that cannot be examined counts as not found instead of
    // throwing.
    std::error_code ec;
    if (file.empty() || !fs::is_regular_file(file, ec)) {
        n.message(ibpt ? "Arquivo " + file + " não encontrado ! " : "Arquivo:\r\n" + file + "\r\n não encontrado ! ");
        return false;
    }
    if (utf8::upper(utf8::right(file, 3)) != "CSV") {
        n.message(ibpt ? "Arquivo " + file + " não é um arquivo no formato padrão .csv "
                       : "Arquivo:\r\n" + file + "\r\n não é um arquivo no formato padrão .csv ");
        return false;
    }

    // The file's lines, read as the line text file gives them.
    std::vector<std::string> lines;
    {
        // The inner block limits the file object to the reading; everything afterwards works on
        // the copied lines.
        velq::ZT_TTxtFile txt(file, 0);
        if (!txt.lOk) {
            n.message("Verifique se o arquivo não está aberto em outro programa.");
            return false;
        }
        txt.nMaxLineLength = 1 << 20;   // a line is never cut: its last fields would be lost
        // The loop takes the current line before advancing, so an empty file has to be kept out of
        // it.
        if (txt.nLen() > 0) {
            do lines.push_back(txt.cLine);
            while (txt.Advance());
        }
        txt.Close();
    }
    // what follows the last CR LF is no line
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    // A lone CR or LF left inside a line means the file uses other line ends. Its records would
    // then run together, and fields would be read from the wrong record.
    for (const std::string& l : lines)
        if (l.find('\n') != std::string::npos || l.find('\r') != std::string::npos) {
            n.message("Arquivo " + file + " não está no formato padrão: as linhas devem terminar com CR LF. Nenhum dado "
                      "foi alterado.");
            return false;
        }
    bool first = true;
    for (std::string& l : lines) {
        // A BOM left in place would become part of the first field and spoil its code.
        if (first && l.rfind("\xEF\xBB\xBF", 0) == 0) l.erase(0, 3);
        first = false;
    }
    {
        // The encoding is judged for the file as a whole: one line that is not UTF-8 sends every
        // line through the conversion. The added line feed keeps a character cut off at the end of
        // one line from being completed by the start of the next.
        std::string all;
        for (const auto& l : lines) all += l + "\n";
        if (!isUtf8(all)) {
            for (auto& l : lines) l = fromWindows1252(l);
        }
    }

    auto known = std::make_shared<std::unordered_set<std::string>>();
    ImportRule rule = kind == NcmImport::Ncm ? ncmRule(known) : kind == NcmImport::Cest ? cestRule() : ibptRule();

    // the layout line: the first non-blank line from where the rule looks
    size_t layoutAt = static_cast<size_t>(rule.layoutLine - 1);
    while (layoutAt < lines.size() && isBlank(lines[layoutAt])) ++layoutAt;
    // A file with no usable line gives an empty list, whose size of 0 matches no rule, so it is
    // refused as a wrong layout.
    const auto layout = layoutAt < lines.size() ? fieldsOf(lines[layoutAt]) : std::vector<std::string>{};
    if (layout.size() != rule.fields) {
        n.message(rule.wrongLayout);
        return false;
    }
    if (rule.layoutCheck) {
        const std::string why = rule.layoutCheck(layout);
        if (!why.empty()) {
            n.message(why);
            return false;
        }
    }

    // Only the NCM list needs the codes on file. They are read after the layout check, so a wrong
    // file costs no query.
    if (kind == NcmImport::Ncm) {
        auto data = ZtSqlData::New("SELECT c036ncm_ FROM arq036");
        if (data->failed()) {
            if (!ztFailureTold()) n.message(" Não foi possível acessar a tabela de NCM!");
            return false;
        }
        // Trimmed so that stored padding does not hide a match with the cleaned codes of the file.
        for (data->GoTop(); !data->Eof(); data->Skip()) known->insert(utf8::trim(data->Fld("c036ncm_").toString()));
    }

    const long count = static_cast<long>(lines.size());
    Progress progress = WPROGRESSWINDOW("Aguarde...", static_cast<int>(std::max(1L, count)));
    // Opened only after every check on the file as a whole has passed, so the returns above have
    // nothing to roll back.
    ZTSTARTTRANSACTION();
    std::string why;
    // i counts from 1 and blank lines are counted too, so the number in a message is the line's
    // number in the file. A reason in why ends the loop.
    for (long i = rule.firstData; i <= count && why.empty(); ++i) {
        WPROGRESSREFRESH(progress, "#" + std::to_string(i) + " de " + std::to_string(count), static_cast<int>(i));
        const std::string& line = lines[static_cast<size_t>(i - 1)];
        if (isBlank(line)) continue;
        const auto fields = fieldsOf(line);
        // Extra fields are accepted on data lines; only the layout line must match exactly.
        if (fields.size() < rule.fields) {
            why = "A linha " + std::to_string(i) + " tem " + std::to_string(fields.size()) + " colunas; o arquivo padrão tem " +
                  std::to_string(rule.fields) + ".";
            break;
        }
        // A reason made by columnError starts with "coluna " and is joined with a comma: "Linha
        // 12, coluna 3: alíquota inválida (abc)." Others take a colon: "Linha 12: erro ao gravar."
        // Changing that prefix in columnError changes the message here.
        const std::string err = rule.apply(fields);
        if (!err.empty())
            why = "Linha " + std::to_string(i) + (err.rfind("coluna ", 0) == 0 ? ", " : ": ") + err + ".";
    }
    // Has to come before the transaction ends, so that the lines already applied are rolled back
    // with the one that failed.
    if (!why.empty()) ztFailTransaction();
    // Success is taken from here and not from why, so a failure while ending the transaction is
    // reported as well.
    const bool ok = ZTENDTRANSACTION();
    WPROGRESSCLOSE(progress);
    n.message(ok ? "Atualização concluida ! " : failed(why));
    return ok;
}

// ---- the register ----

namespace {

// The order is part of the data: an item's position minus 1 is the value stored in c036tipo_.
const std::vector<std::string>& classTypes() {
    static const std::vector<std::string> items = {"0-Produtos", "1-Serviços", "2-LC116"};
    return items;
}

// State of one open form, shared by its window handler, FIELDS and SALVAR. handle.lFound tells an
// existing class from a new one, and saved is what CFISCALFORM returns at the end.
struct ClassForm {
    Window w;
    DbfRecord handle;
    Get code, ncm, exce, desc, ipi, alna, alim, ales, almu, inic, fina, vers, chav, cest;
    Combo type;
    Button save;
    bool viewOnly = false;
    bool saved = false;
};

// The plain fields, a row every 28 pixels (NCM and CEST are written without their marks, the
// validity dates have their defaults: their own code).
const FormFields<ClassForm>& classFields() {
    using F = ClassForm;
    // The five rate fields differ only in member, column, row and texts; picture and width are set
    // once here.
    const auto rate = [](Get F::*g, const char* column, double y, const char* caption, const char* message) {
        return FormField<F>{g, column, y, 18, caption, 300, "@E 999.99", message, 0, FormFieldKind::Number, 6};
    };
    // Built on the first call and then shared. The gaps in the rows, at 94 and 290, belong to the
    // type and the validity dates, which CFISCALFORM places by hand. A column added here is also
    // loaded and saved, since FIELDS and SALVAR go through the same table.
    static const FormFields<ClassForm> t{
        "arq036",
        {{&F::exce, "c036exce_", 66, 18, "Exceção Tabela TIPI:", 300, "@K!", "Código de exceção da tabela TIPI."},
         {&F::desc, "c036desc_", 122, 18, "Descrição:", 120, "@K!S70", "Descrição da classificação."},
         rate(&F::ipi, "c036ipi_", 150, "% IPI:", "Alíquota do IPI."),
         rate(&F::alna, "c036alna_", 178, "Aliq.Impostos Produto Nacional:",
              "Alíquota aproximada dos tributos federais, produto nacional."),
         rate(&F::alim, "c036alim_", 206, "Aliq.Impostos Produto Importado:",
              "Alíquota aproximada dos tributos federais, produto importado."),
         rate(&F::ales, "c036ales_", 234, "Aliq.Impostos Produto Estadual:", "Alíquota aproximada dos tributos estaduais."),
         rate(&F::almu, "c036almu_", 262, "Aliq.Impostos Produto Municipal:", "Alíquota aproximada dos tributos municipais."),
         {&F::vers, "c036vers_", 318, 18, "Versão da Tabela IBPT:", 300, "@K", "Versão da tabela do IBPT."},
         {&F::chav, "c036chav_", 346, 18, "Chave:", 300, "@K", "Chave da tabela do IBPT."}},
        velq::ui::place::label,
        {{"c036ncm_", &F::ncm}}};
    return t;
}

void FIELDS(ClassForm& f) {
    // A null row means a new class, and each value below then takes its default.
    ZtSqlData* row = f.handle.lFound ? DBFTODATA(f.handle) : nullptr;
    GETTEXT(f.code, Value(row ? row->Fld("c036codi_").toString() : std::string("000000")));
    GETTEXT(f.ncm, Value(row ? utf8::padRight(row->Fld("c036ncm_").toString(), 12) : std::string(12, ' ')));
    loadFields(f, classFields(), row);
    // A new class is valid from the system date for 180 days: from 01/01/2025 this gives
    // 30/06/2025. An existing class keeps its stored dates, empty ones included.
    velq::Date from = row ? row->Fld("c036inic_").date() : oSistema->dDataSys_;
    velq::Date to = row ? row->Fld("c036fina_").date() : (from.empty() ? velq::Date() : from + 180);
    GETTEXT(f.inic, Value(from));
    GETTEXT(f.fina, Value(to));
    GETTEXT(f.cest, Value(row ? utf8::padRight(row->Fld("c036cest_").toString(), 7) : std::string(7, ' ')));
    const int type = row ? static_cast<int>(row->Fld("c036tipo_").number()) : 0;
    // Stored types 0 to 2 become items 1 to 3. A value outside that range is brought to the
    // nearest item, so 7 selects item 3.
    COMBOSET(f.type, std::max(1, std::min(type + 1, 3)));
}

// _SALVAR
bool SALVAR(ClassForm& f) {
    auto& n = velq::notifier();
    if (REGISTERTEXT(f.desc).empty()) return REGISTERREFUSE({"A descrição deve ser preenchida!", "c036desc_"}, f, classFields());
    // The marks are removed before the empty test and the duplicate search, so both work on the
    // form that is stored.
    const std::string ncm = CLEARCHAR(REGISTERTEXT(f.ncm), {".", "-", "/", ","});
    if (ncm.empty()) return REGISTERREFUSE({"O NCM da classificação deve ser preenchido!", "c036ncm_"}, f, classFields());
    // A zero rate only brings up a notice here and for the imported rate; the save goes on.
    if (!(GETTEXT(f.alna).number() != 0))
        n.message("A aliquota de produto nacional é obrigatória para lei de transparência fiscal.");
    if (!(GETTEXT(f.alim).number() != 0))
        n.message("A aliquota de produto importado é obrigatória para lei de transparência fiscal.");
    n.waitOpen("Aguarde, gravando os dados...");
    // Only a new class is searched for; an existing one would find its own record.
    const ZtFound taken = f.handle.lFound ? ZtFound::no : SEARCHOK("arq036", "c036ncm_", Value(ncm));
    // Anything but a clear no stops the save. The duplicate message is for a real match; a search
    // that failed returns false with no message from here.
    if (taken != ZtFound::no) {
        n.waitClose();
        if (taken == ZtFound::yes) n.message("Classificação fiscal " + ncm + " já cadastrada !");
        return false;
    }
    RegisterWrite how{"c036codi_", "arq036", false, "Dados gravados!    ", "Não foi possível gravar os dados!"};
    // The callback hands over the values: the fields of the table through queueFields, the others
    // one by one because they are stored in another form than shown.
    const bool ok = REGISTERWRITE(f.handle, f.code, how, [&] {
        ZTSETFIELD(f.handle, "c036ncm_", Value(ncm));
        // Undoes the shift made in FIELDS: item 3, "2-LC116", is stored as 2.
        ZTSETFIELD(f.handle, "c036tipo_", Value(static_cast<double>(GETINDEXCOMBO(f.type) - 1)));
        queueFields(f.handle, f, classFields());
        ZTSETFIELD(f.handle, "c036inic_", GETTEXT(f.inic));
        ZTSETFIELD(f.handle, "c036fina_", GETTEXT(f.fina));
        ZTSETFIELD(f.handle, "c036cest_", Value(CLEARCHAR(REGISTERTEXT(f.cest), {".", "-", "/", ","})));
    });
    n.waitClose();
    return ok;
}

// _CFISCALFORM: true when the form was closed right after Gravar.
bool CFISCALFORM(const std::string& code, bool viewOnly) {
    auto f = std::make_shared<ClassForm>();
    // The start handler gets a weak pointer because the form holds the window; a strong one in the
    // window's handler would keep both alive in a circle.
    std::weak_ptr<ClassForm> wf = f;
    f->viewOnly = viewOnly;
    f->handle = DBFNEW("arq036", "c036codi_", code);
    Window w = WINDOWNEW(0, 0, 26, 72, "Cadastro de Classificação Fiscal de Produto - NCM");
    f->w = w;
    label(w, 10, 18, "Código:");
    f->code = get(w, 10, 300, 6, "Z@K 999999", "Código da classificação.");
    label(w, 38, 18, "NCM/NBS:");
    f->ncm = get(w, 38, 300, 12, "@R 9999.99.99", "Código NCM ou NBS da classificação.");
    // The last two arguments name the first and last field of a stretch of classFields. Placing
    // the table in three stretches lets the hand-made rows be created between them, from top to
    // bottom.
    placeFields(w, *f, classFields(), &ClassForm::exce, &ClassForm::exce);
    label(w, 94, 18, "Tipo:");
    f->type = combo(w, 94, 300, classTypes(), "Tipo da classificação.", 0, 20);
    placeFields(w, *f, classFields(), &ClassForm::desc, &ClassForm::almu);
    label(w, 290, 18, "Vigência da Tabela IBPT - De:");
    f->inic = get(w, 290, 300, 10, "@K 99/99/9999", "Início da vigência da tabela do IBPT.");
    label(w, 290, 418, "a");
    f->fina = get(w, 290, 440, 10, "@K 99/99/9999", "Fim da vigência da tabela do IBPT.");
    placeFields(w, *f, classFields(), &ClassForm::vers, &ClassForm::chav);
    label(w, 374, 18, "Código Especificador Subs.Trib:");
    f->cest = get(w, 374, 300, 9, "@KR 99.999.99", "Código CEST da substituição tributária.");

    f->save = registerFormButtons(w, 422, 420, f);
    ZTEVENTS(w);
    // Runs once all the fields exist, since it writes into each of them.
    FIELDS(*f);
    ZTWINDOWSTART(w, [wf] {
        auto f = wf.lock();
        if (!f) return;
        // The code is closed to typing in every mode, new classes included.
        DISABLEGET(f->code);
        if (f->viewOnly) {
            // A field added to the form must be added to this list too, or it stays open to typing
            // in view mode.
            for (const Get& g : {f->ncm, f->exce, f->desc, f->ipi, f->alna, f->alim, f->ales, f->almu, f->inic, f->fina,
                                 f->vers, f->chav, f->cest})
                DISABLEGET(g);
            DISABLECOMBO(f->type);
            DISABLEBUTTON(f->save);
            return;
        }
        SGETFOCUS(f->ncm);
    });
    SHOW(w);
    ACTIVE(w);
    // The record is released only after ACTIVE, because saving from the open form still writes
    // through it.
    ENDDBF(f->handle);
    return f->saved;
}

// _GETUPDATE: the import window; it stays open so the three files can be loaded in turn.
// Runs the import chosen in the list (1 NCM, 2 CEST, 3 IBPT) on the chosen file.
void STARTUPDATE(const Get& file, const Combo& which) {
    // The list's items follow the order of NcmImport, so the position converts directly. The
    // limits keep the cast within the three kinds; a position below 1 runs the NCM import.
    const int item = GETINDEXCOMBO(which);
    ncmImport(static_cast<NcmImport>(std::max(1, std::min(item, 3))), GETTEXT(file).toString());
}

void GETUPDATE() {
    Window w = WINDOWNEW(0, 0, 10, 80, "Atualização de Campos da Classificação Fiscal");
    ZTNOTHINGTOKEEP(w);   // the file to import and what it updates
    label(w, 14, 18, "   Arquivo:");
    Get file = get(w, 14, 130, 70, "@K", "Nome e caminho do arquivo a ser importado.");
    label(w, 48, 18, "     Campo:");
    Combo which = combo(w, 48, 130, {"1-NCM", "2-CEST", "3-IBPT"},
                        "Selecione o que deseja atualizar, ou siga a ordem de numeração das opções.", 0, 20);
    WSBUTTONWINDOW(
        w, sbuttonRow(14), sbuttonCol(650),
        [file] {
            const std::string chosen = velq::fileChooser().choose("Arquivos CSV|*.csv|Todos|*.*", "Selecionar Arquivo",
                                                                  oSistema ? oSistema->cFolder_ : std::string(), false);
            // An empty result leaves the path already typed in place.
            if (!chosen.empty()) {
                GETTEXT(file, Value(chosen));
                GETREFRESH(file);
            }
        },
        "Selecionar o arquivo.", 0, 1, 0, -1, -1, "open16");
    WBUTTONWINDOW(
        w, buttonRow(100), buttonCol(480), "Ok",
        [file, which] { STARTUPDATE(file, which); },
        "Iniciar a atualização da tabela de NCM - IBPT.", 0, false, "ok16");
    WBUTTONWINDOW(w, buttonRow(100), buttonCol(575), "Fechar",
                  [ww = std::weak_ptr<ZtWindow>(w)] {
                      if (auto w = ww.lock()) ZTCLOSEWINDOW(w);
                  },
                  "Fechar a janela.", 0, false, "close16");
    ZTWINDOWSTART(w, [file] { SGETFOCUS(file); });
    SHOW(w);
    ACTIVE(w);
}

RegisterRefresh CFISCALREFRESH() {
    RegisterRefresh r;
    // The description column reads two fields, and v[0] and v[1] follow the order of its list: NCM
    // first, then description.
    r.columns = {{"Código", 70, {"c036codi_"}},
                 {.title = "N.C.M.", .width = 110, .reads = {"c036ncm_"}, .picture = "@R 9999.99.99", .kind = 2},
                 {"Descrição", 540, {"c036ncm_", "c036desc_"}, gridBlanks(60), [](const std::vector<Value>& v) {
                      return Value(ncmIndentedDescription(v[0].toString(), v[1].toString()));
                  }}};
    r.query.from = "arq036";
    r.query.searchColumns = {"c036desc_", "c036ncm_", "c036codi_"};
    // Sorting by NCM puts "01", "0101" and "01012100" one after another, so the indentation shows
    // them as a tree.
    r.query.orderBy = "c036ncm_";
    r.accessFailure = " Não foi possível acessar a tabela de NCM!";
    // Returning false stops the search before the query runs. An expression of blanks alone counts
    // as none.
    r.prepare = [](RegisterQuery&, const std::string& expression) {
        if (!utf8::trim(expression).empty()) return true;
        velq::notifier().message(
            "Este banco de dados auto preenchido é muito grande para uma busca\r\n"
            "total. O processo pode demorar muito, dependendo da velocidade da\r\n"
            "sua conexão de internet. Informe uma expressão qualquer, como por\r\n"
            "exemplo, 0101.");
        return false;
    };
    return r;
}

bool EXCLUIR(const std::string& code) {
    RegisterDelete how;
    how.table = "arq036";
    how.keyColumn = "c036codi_";
    // the table is shared: products and invoice items of every company count
    how.inUse = [](const std::string& c, bool lock) {
        // The invoice items are searched only when no product uses the class. The lock flag is
        // passed on to both searches.
        return REGISTERINUSE("arq030", "c030clas_", c, false, lock) || REGISTERINUSE("arq045", "c045clas_", c, false, lock);
    };
    how.refused = "Não é possível excluir o NCM pois o mesmo já tem registro! ";
    how.question = "Deseja mesmo excluir a classificação ?   ";
    how.failed = "Não foi possível excluir o classificação! ";
    how.done = "Registro excluido!   ";
    return REGISTERDELETE(code, how);
}

}  // namespace

std::string ESTARQ04(bool selectMode) {
    RegisterListSpec s;
    s.title = "Cadastro de Classificação Fiscal de Produto - NCM";
    s.gridMessage = "Visualização da consulta de classificações fiscais.";
    s.refresh = CFISCALREFRESH();
    s.selectMode = selectMode;
    // As wide as a class code, so the caller gets six characters whether or not a class was
    // chosen.
    s.noChoice = std::string(6, ' ');
    // Decided once, when the list opens. The other branch sets neither form nor remove and adds
    // only the button that views a class.
    if (ncmRegisterEditable()) {
        s.form = [](const std::string& code) { return CFISCALFORM(code, false); };
        s.includeMessage = "Incluir uma nova classificação fiscal.";
        s.editMessage = "Alterar a classificação fiscal selecionada.";
        RegisterButton update;
        update.caption = "Atualizar";
        update.message = "Importar dados da tabela do IBPT.";
        update.bitmap = "recovery16";
        // The import works on the whole table, so the button does not depend on a selected row.
        update.needsRow = false;
        update.listed = false;
        update.action = [](RegisterList& l, const std::string&) {
            GETUPDATE();
            // The list is reloaded to show imported data, but only with an expression in the
            // search box; without one, prepare would refuse and show its message.
            if (!utf8::trim(GETTEXT(l.search).toString()).empty()) REGISTERREFRESH(l, CFISCALREFRESH(), false, 2);
        };
        s.extra.push_back(update);
        s.remove = EXCLUIR;
        s.removeMessage = "Excluir a classificação fiscal selecionada.";
    } else {
        RegisterButton view;
        view.caption = "Visualizar";
        view.message = "Visualizar a classificação fiscal selecionada.";
        view.bitmap = "info16";
        view.action = [](RegisterList&, const std::string& code) {
            if (!utf8::trim(code).empty()) CFISCALFORM(code, true);
        };
        s.extra.push_back(view);
    }
    return REGISTERLISTWINDOW(s);
}

FormColumns ncmFormColumns() { return formColumns(classFields()); }
RegisterRefresh ncmListRefresh() { return CFISCALREFRESH(); }
