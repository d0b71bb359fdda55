/*
 * Reads the XML of an NF-e and draws its DANFE for a preview, a printer or a recorded PDF. The
 * constructors end in open, which parses the text, has ImportXml flatten the tree into
 * aFieldsValue, checks the access key and only then asks for a printer. The drawing code no longer
 * looks at the tree: it fetches values by path through GetValueNode and GetValueNodeAll. Activate
 * comes next and works out the page count before drawing, since "page/total" is printed on the
 * pages. Pages are drawn in ascending order, because drawItems leaves the next page's first item
 * in aPaginaStart.
 */
#include "nfe/ZtImpDanfe.h"

#include <strings.h>

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <QFontMetricsF>

#include "nfe/nfe_layout.h"
#include "nfe/nfe_ws.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/settings.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"
#include "print/pdf.h"

namespace fs = std::filesystem;
using velq::utf8::allDigits;
using velq::utf8::replaceAll;

// ---- the key's bar code ----

namespace {

// Bar, space, bar ... widths in modules of the Code 128 values 0 to 106 (106: stop).
const char* const kCode128[107] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "2331112"};

// The values of the symbol: start C, the pairs, the check value, stop.
std::vector<int> code128Values(const std::string& key) {
    // The start value opens the sum and the pairs are weighted 1, 2, 3 and so on. Key "1234" gives
    // 105 + 12*1 + 34*2 = 185, and 185 % 103 = 82, so the values are 105, 12, 34, 82, 106.
    std::vector<int> v{105};
    int sum = 105;
    // Works on two digits at a time, so an odd last character would be left out, and the
    // subtraction of '0' expects digits. The 44 digits of a key make 22 pairs.
    for (size_t k = 0; k + 1 < key.size(); k += 2) {
        const int pair = (key[k] - '0') * 10 + (key[k + 1] - '0');
        v.push_back(pair);
        sum += pair * static_cast<int>(k / 2 + 1);
    }
    v.push_back(sum % 103);
    v.push_back(106);
    return v;
}

// Works byte by byte, which suits the ASCII element names it is used on. The unsigned char
// parameter matters: toupper is undefined for negative values, and accented UTF-8 bytes are
// negative where char is signed.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

// from_chars ignores the locale, so the decimal mark is the XML's point whatever the system
// setting. Empty or non-numeric text leaves 0, and anything after the number is ignored: "12.50x"
// gives 12.5.
double number(const std::string& s) {
    double v = 0;
    const std::string t = velq::utf8::trim(s, velq::utf8::kBlanksAndBreaks);
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

// Characters into a template of 9s (as the "@R" pictures lay them), extra characters dropped.
std::string lay(const std::string& value, const std::string& mask) {
    // An empty value stays empty, so a missing field does not print bare punctuation. A short one
    // is filled with blanks: "1234" in "99999-999" becomes "1234 -   ".
    if (value.empty()) return {};
    std::string out;
    size_t k = 0;
    for (char m : mask) {
        if (m == '9') {
            if (k < value.size()) out += value[k++];
            else out += ' ';
        } else {
            out += m;
        }
    }
    return out;
}

// The text of the last element of that name (plain text search).
std::string lastTag(const std::string& xml, const std::string& tag) {
    // The opening tag has to match to the letter, without attributes or prefix. When the name
    // occurs more than once the last one counts, and an element that is not closed gives an empty
    // text.
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const auto b = xml.rfind(open);
    if (b == std::string::npos) return {};
    const auto e = xml.find(close, b);
    if (e == std::string::npos) return {};
    return xml.substr(b + open.size(), e - b - open.size());
}

// Number of characters (UTF-8).
size_t chars(const std::string& s) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: "ção" is 5 bytes but 3
    // characters.
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Why a file larger than any NF-e is not read.
std::string tooLargeText() {
    return "O arquivo tem mais de " + std::to_string(ZtImpDanfe::kMaxFileBytes / (1024 * 1024)) +
           " MB, mais do que qualquer NF-e.";
}

// A key as a message shows it: a long text cut after its first 60 characters.
std::string shownKey(const std::string& key) {
    return key.size() > 60 ? key.substr(0, 60) + "..." : key;
}

// A date and time as the authority writes it ("2025-03-14T10:16:02-03:00") as the page shows it,
// "14/03/2025 10:16:02"; any other text as it is.
std::string shownDateTime(const std::string& text) {
    const std::string t = velq::utf8::trim(text, velq::utf8::kBlanksAndBreaks);
    // The length is tested first because substr throws when it starts past the end.
    auto digitsAt = [&](size_t at, size_t n) {
        return t.size() >= at + n && allDigits(t.substr(at, n));
    };
    // The size test comes first, so the fixed positions up to 18 exist. The zone offset is dropped
    // without converting the hour: the page shows the clock time as written.
    if (t.size() >= 19 && digitsAt(0, 4) && t[4] == '-' && digitsAt(5, 2) && t[7] == '-' && digitsAt(8, 2) &&
        (t[10] == 'T' || t[10] == ' ') && digitsAt(11, 2) && t[13] == ':' && digitsAt(14, 2) && t[16] == ':' &&
        digitsAt(17, 2))
        return t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4) + " " + t.substr(11, 8);
    return text;
}

}  // namespace

// Maps a symbol value to a character code of a bar code font: 0 becomes 128 rather than 32, which
// would be a blank; 12 becomes 44; 95 becomes 145.
int ZTCONVERT128TOASC(int value) {
    if (value == 0) return 128;
    if (value <= 94) return value + 32;
    return value + 50;
}

std::string ZTMONTABARRAASC(const std::string& key) {
    std::string out;
    // One byte per value, so a 44-digit key gives 25 bytes: start, 22 pairs, check and stop. Codes
    // above 127 are single bytes and not UTF-8, so the result must not go through UTF-8 text
    // functions.
    for (int v : code128Values(key)) {
        const int c = v == 105 ? 155 : v == 106 ? 156 : ZTCONVERT128TOASC(v);
        out += static_cast<char>(c);
    }
    return out;
}

// The digits of a pattern are widths, alternately bar and space, beginning with a bar. A value out
// of range gives an empty pattern, for which drawBarcode's loop draws nothing.
const char* code128Pattern(int value) { return value >= 0 && value <= 106 ? kCode128[value] : ""; }

// ---- reading ----

struct ZtImpDanfe::Box {
    // Top and height are centimetres. Left and width are multiplied by nFatorCorrecao, whose
    // default of 10 makes them centimetres as well. Positions count from nLeftMargin and
    // nTopMargin.
    double top = 0, left = 0, width = 0, height = 0;
    std::string label, section, value;
    // How box lays the value: 0 left, 1 right, 2 centred, 8 left in the 5-point font. Mode 3 draws
    // frame and label without a value, 5 does the same with the label centred, 6 is just a dotted
    // line and 7 the bar code.
    int mode = 0;
    bool frame = true;
    bool bold = false;       // the value in the 7-point bold font
    bool noWrap = false;
    int shiftUp = 0;         // pixels the value moves up
    // A small tick box: its label is not printed, and the value sits a little higher and further
    // left than in an ordinary block.
    bool caixinha = false;
};

namespace {

// Why a file is not read for a DANFE (too large, unreadable); empty when its text is in `text`.
std::string readDanfeFile(const std::string& file, std::string& text) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return "O arquivo não pôde ser lido do disco.";
    // Tested before the buffer is sized, so an oversized file costs neither the memory nor the
    // reading.
    if (size > ZtImpDanfe::kMaxFileBytes) return tooLargeText();
    std::ifstream in(file, std::ios::binary);
    text.resize(static_cast<size_t>(size));
    // A short read empties the buffer, so a caller can't go on with half a document. A file of 0
    // bytes skips the read and reaches the parser as empty text.
    if (size > 0 && !in.read(text.data(), static_cast<std::streamsize>(size))) {
        text.clear();
        return "O arquivo não pôde ser lido do disco.";
    }
    // a file that grew since its size was read is refused as the size says
    if (in.peek() != std::ifstream::traits_type::eof()) return tooLargeText();
    return {};
}

}  // namespace

// Text in the options wins over the file name. On failure the constructor reports it and leaves
// lOk false instead of throwing, so callers have to look at lOk.
ZtImpDanfe::ZtImpDanfe(const Options& o) {
    if (o.cXmlText) {
        open(o, *o.cXmlText);
        return;
    }
    std::error_code ec;
    if (o.cXmlFile.empty() || !fs::is_regular_file(o.cXmlFile, ec)) {
        velq::notifier().message("Não foi encontrado o arquivo XML!", "Vel Nfe");
        lOk = false;
        return;
    }
    std::string text;
    if (const std::string why = readDanfeFile(o.cXmlFile, text); !why.empty()) {
        velq::notifier().message("Não foi possível ler o arquivo XML da NFe: " + o.cXmlFile + "\n" + why);
        lOk = false;
        return;
    }
    open(o, text);
}

ZtImpDanfe::ZtImpDanfe(const Options& o, const std::string& text) { open(o, text); }

// The order matters: fields are imported before the key is checked, and the printer is opened
// before the margins, Default and the logo size, which are computed from its resolution. A failure
// on the way clears lOk, and Activate then draws nothing.
void ZtImpDanfe::open(const Options& o, const std::string& text) {
    cCaption = o.cCaption.empty() ? "Impressão Danfe - Velquin" : o.cCaption;
    nTipoFont = o.nTipoFont;
    lPreview = o.lPreview;
    lDirectPrint = o.lDirectPrint;
    lOk = true;
    // the document is read before any printer is asked for: an unreadable file draws nothing, and
    // says why on the message's second line
    auto refuse = [&](const std::string& why) {
        velq::notifier().message("Não foi possível ler o arquivo XML da NFe: " + o.cXmlFile + "\n" + why);
        // Drops the tree and the fields together, so a refused document leaves no values behind
        // for a later lookup.
        oXmlDoc.reset();
        aFieldsValue.clear();
        lOk = false;
    };
    // the one parse of outside documents, held to the layout: a DOCTYPE, a second NF-e, more items
    // or a longer text than the layout allows is refused as it is met, and costs no tree
    velq::xml::Refusal why;
    oXmlDoc = velq::xml::parse(text, velq::nfe::documentLayout(), &why);
    // The parser's reason is turned into a message in the user's terms. Element names are compared
    // in lower case here, while the paths in aFieldsValue are in upper case.
    if (!oXmlDoc) {
        using Kind = velq::xml::Refusal::Kind;
        if (why.kind == Kind::TooLarge) refuse(tooLargeText());
        else if (why.kind == Kind::TooMany && (why.element == "nfe" || why.element == "infnfe"))
            refuse("O arquivo tem mais de uma NF-e; o DANFE é de uma só.");
        else if (why.kind == Kind::TooMany && why.element == "det")
            refuse("A NF-e tem mais de " + std::to_string(kMaxItems) + " itens, o máximo que o leiaute permite.");
        else if (why.kind == Kind::Malformed)
            refuse("O arquivo não é um XML válido: " + why.detail +
                   (why.line > 0 ? " (linha " + std::to_string(why.line) + ")" : std::string()) + ".");
        else refuse(velq::nfe::refusalSentence(why));
        return;
    }
    ImportXml();
    // a key that is not the document's own 44 digits, or a distribution file whose protocol is
    // another key's, is not drawn
    if (cChaveAcesso.empty()) {
        refuse("O documento não tem a chave de acesso: o Id do infNFe deve ser NFe e os 44 dígitos da chave.");
        return;
    }
    // Two different faults share this test: 44 digits with a wrong check digit, and text that is
    // not 44 digits at all. The second is shortened for the message, since an Id may hold anything
    // after "NFe".
    if (!velq::nfe::keyDigitOk(cChaveAcesso)) {
        refuse(cChaveAcesso.size() == 44 && allDigits(cChaveAcesso)
                   ? "O dígito verificador da chave de acesso " + cChaveAcesso + " não confere."
                   : "A chave de acesso do documento não tem 44 dígitos: " + shownKey(cChaveAcesso) + ".");
        return;
    }
    // Read just for a document wrapped in nfeProc, where the protocol stands beside the NF-e. A
    // protocol without a key is not refused here, but it fails the equality test below and its
    // number is then not used.
    const std::string protocolKey = lXmlAssinado ? GetValueNode("/protnfe/infprot/chnfe") : std::string();
    if (!protocolKey.empty() && protocolKey != cChaveAcesso) {
        refuse("O protocolo de autorização é de outra NF-e (chave " + shownKey(protocolKey) +
               "); a chave do documento é " + cChaveAcesso + ".");
        return;
    }
    // False for direct printing without preview. A preview, or a call with neither flag, which is
    // the PDF case, needs the pages recorded.
    const bool record = lPreview || !lDirectPrint;
    oPrn = ZT_PRINTBEGIN(cCaption, o.lAsk, record, o.printer, false, true);
    // The printer object may exist without a device context. It stays in oPrn then, and
    // ZTPRINTNFEDANFETEXT ends it when it sees lOk false.
    if (!oPrn || oPrn->hDC == 0) {
        lOk = false;
        return;
    }
    // The three states come from the caller. Of these, lDenegada alone can be replaced further
    // down, by the status in the document's own protocol.
    lCancelada = o.lCancelada;
    lAutorizada = o.lAutorizada;
    lDenegada = o.lDenegada;
    if (lPreview && !o.cModelPdf.empty()) cModelPdf = o.cModelPdf;
    // Both margins are 0.2 inch, 120 pixels at 600 dpi. A 300-dpi device is the exception and gets
    // a top margin of 5 pixels.
    nLeftMargin = static_cast<int>(oPrn->nLogPixelX() * 0.2);
    nTopMargin = oPrn->nLogPixelY() == 300 ? 5 : static_cast<int>(oPrn->nLogPixelY() * 0.2);
    // Zero or a negative factor means "not given". The 10 turns centimetres into the millimetres
    // that hpx divides by.
    nFatorCorrecao = o.nFatorCorrecao > 0 ? o.nFatorCorrecao : 10;
    // Searched in the raw text, and the last tpAmb counts. Whatever is not "1", a missing element
    // included, is treated as not production and brings the watermark.
    lProducao = velq::utf8::trim(lastTag(text, "tpAmb"), velq::utf8::kBlanksAndBreaks) == "1";
    // A missing tpEmis reads as 0 and so does not count as contingency.
    lContingencia = number(lastTag(text, "tpEmis")) > 1;
    cMensagemRodape = "Emitida por Velquin";
    Recebimento = velq::utf8::trim(o.Recebimento, velq::utf8::kBlanksAndBreaks);
    Protocolo = velq::utf8::trim(o.Protocolo, velq::utf8::kBlanksAndBreaks);
    // Equality with the document's key is required because an empty protocolKey passed the check
    // above. When the protocol has no number, the caller's Protocolo, Recebimento and lDenegada
    // stay in force.
    if (lXmlAssinado && protocolKey == cChaveAcesso) {
        // a distribution file carries its own authorisation: its number with its own date and time
        if (const std::string own = GetValueNode("/protnfe/infprot/nprot"); !own.empty()) {
            Protocolo = own;
            Recebimento = GetValueNode("/protnfe/infprot/dhrecbto");
            lDenegada = velq::nfe::isDenial(GetValueNode("/protnfe/infprot/cstat"));
        }
    }
    Recebimento = shownDateTime(Recebimento);
    cNomeEmpresa = o.cNomeEmpresa;
    cLogoMarca = o.cLogoMarca;
    // One item with a batch number is enough to switch the whole document to the batch layout. The
    // pattern is built once, in the capture, rather than for each field.
    lTemLote = std::any_of(aFieldsValue.begin(), aFieldsValue.end(),
                           [want = pattern("det/prod/med/nlote")](const Field& f) { return matches(f.path, want); });
    // Needs oPrn, as the pens are sized in device pixels.
    Default(lTemLote);
    std::error_code ec;
    // If the logo is missing or can't be loaded, oImage stays null. drawPage tests for that and
    // centres the issuer's text instead.
    if (!cLogoMarca.empty() && fs::is_regular_file(cLogoMarca, ec) && oImage.load(QString::fromStdString(cLogoMarca))) {
        nMarginLogoX = inchX(0.03);
        nMarginLogoY = inchY(0.03);
        // "LOGOMRC" anywhere in the path, in either case, marks a wide logo: 68 mm instead of 20,
        // both 20 mm high. drawPage prints no issuer text beside a wide one.
        const bool wide = upper(cLogoMarca).find("LOGOMRC") != std::string::npos;
        nWidthLogo = static_cast<int>((wide ? 68 : 20) * oPrn->nHorzRes() / double(oPrn->nHorzSize()));
        nHeightLogo = static_cast<int>(20 * oPrn->nVertRes() / double(oPrn->nVertSize()));
    }
}

ZtImpDanfe::~ZtImpDanfe() = default;

// Walks the tree in document order and stores a Field for each element that has text but no child
// elements. An item's code becomes path /NFE/INFNFE/DET/PROD/CPROD, its trimmed text, and the item
// mark nItem="1". Empty elements leave no field, so "missing" and "empty" look the same to the
// lookups.
void ZtImpDanfe::ImportXml() {
    aFieldsValue.clear();
    // The item cache is recognised by address and count, which a second reading could repeat, so
    // the address is cleared here.
    byItemFields_ = nullptr;
    cChaveAcesso.clear();
    lXmlAssinado = false;
    bool keyFound = false;
    std::string item;
    std::function<void(xmlNodePtr, const std::string&)> walk = [&](xmlNodePtr n, const std::string& parent) {
        for (xmlNodePtr c = n; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            const std::string name = reinterpret_cast<const char*>(c->name);
            const std::string path = parent + "/" + upper(name);
            const std::string lname = upper(name);
            std::string attrs;
            // Joins the attributes into one text, such as nItem="1". On a det element this text is
            // what tells items apart, so it has to be present and differ from item to item.
            for (xmlAttrPtr a = c->properties; a; a = a->next) {
                xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
                if (!attrs.empty()) attrs += " ";
                attrs += std::string(reinterpret_cast<const char*>(a->name)) + "=\"" +
                         (v ? reinterpret_cast<const char*>(v) : "") + "\"";
                // libxml2 hands over a copy that the caller must release. It is freed once its
                // text has been joined to attrs.
                xmlFree(v);
            }
            // The first infNFe decides. The flag is set even when its Id is absent or does not
            // start with "NFe"; the key then stays empty and open refuses the document.
            if (lname == "INFNFE" && !keyFound) {
                // the key is the document's Id, "NFe" and the 44 digits, and nothing else
                xmlChar* id = xmlGetProp(c, BAD_CAST "Id");
                const std::string idText = id ? reinterpret_cast<const char*>(id) : "";
                xmlFree(id);
                if (idText.rfind("NFe", 0) == 0) cChaveAcesso = idText.substr(3);
                keyFound = true;
            }
            // Despite its name the flag records that the root is wrapped in nfeProc. path needs
            // it, because the wrapper adds a level to every stored path.
            if (lname == "NFEPROC") lXmlAssinado = true;
            // One variable shared by the whole recursion: a det sets it, the fields met afterwards
            // carry it, and the next det replaces it. Clearing it at total keeps totals, transport
            // and billing from being counted as part of the last item.
            if (lname == "DET") item = attrs;
            if (lname == "TOTAL") item.clear();
            bool hasChildElement = false;
            for (xmlNodePtr k = c->children; k; k = k->next)
                if (k->type == XML_ELEMENT_NODE) hasChildElement = true;
            if (!hasChildElement) {
                const std::string text = velq::utf8::trim(velq::xml::content(c), velq::utf8::kBlanksAndBreaks);
                if (!text.empty()) aFieldsValue.push_back({path, text, item});
            }
            if (hasChildElement) walk(c->children, path);
        }
    };
    walk(xmlDocGetRootElement(oXmlDoc.get()), "");
}

// Expands a short path to the stored form. With the wrapper, "emit/xnome" becomes
// /NFEPROC/NFE/INFNFE/EMIT/XNOME and "/protnfe/infprot/chnfe" becomes
// /NFEPROC/PROTNFE/INFPROT/CHNFE.
std::string ZtImpDanfe::path(const std::string& shortPath) const {
    if (!shortPath.empty() && shortPath[0] == '/')   // beside infNFe: "/protnfe/..."
        return (lXmlAssinado ? "/NFEPROC" : "") + upper(shortPath);
    return std::string(lXmlAssinado ? "/NFEPROC" : "") + "/NFE/INFNFE/" + upper(shortPath);
}

// Splits at the first '?', which stands for any text in between. "det/imposto/icms/?/cst" gets a
// head ending in /ICMS/ and the tail /CST, so the tax group's own element name doesn't matter.
ZtImpDanfe::PathPattern ZtImpDanfe::pattern(const std::string& shortPath) const {
    const std::string full = path(shortPath);
    const auto q = full.find('?');
    if (q == std::string::npos) return {full, {}, false};
    return {full.substr(0, q), full.substr(q + 1), true};
}

bool ZtImpDanfe::matches(const std::string& entryPath, const PathPattern& p) {
    if (!p.any) return entryPath == p.head;
    // The length test keeps head and tail from sharing characters: .../ICMS/CST does not match
    // head .../ICMS/ with tail /CST, because one slash can't serve both.
    return entryPath.size() >= p.head.size() + p.tail.size() && entryPath.compare(0, p.head.size(), p.head) == 0 &&
           entryPath.compare(entryPath.size() - p.tail.size(), p.tail.size(), p.tail) == 0;
}

bool ZtImpDanfe::matches(const std::string& entryPath, const std::string& shortPath) const {
    return matches(entryPath, pattern(shortPath));
}

// Takes the first non-empty field of each path and joins those found, with two blanks or, with
// crcr, an empty line between. Paths without a field are skipped and leave no gap.
std::string ZtImpDanfe::GetValueNode(const std::vector<std::string>& paths, const std::vector<int>& pictures,
                                     bool crcr) const {
    std::vector<std::string> found;
    for (size_t k = 0; k < paths.size(); ++k) {
        const int pic = k < pictures.size() ? pictures[k] : 0;
        const PathPattern want = pattern(paths[k]);
        // Whole paths go through the index, which matters because a page asks for dozens of them.
        // Paths with '?' need the scan below.
        if (!want.any) {   // a whole path: its first field
            const auto& first = firstByPath();
            if (auto at = first.find(want.head); at != first.end())
                found.push_back(MaskPict(aFieldsValue[at->second].value, pic));
            continue;
        }
        for (const Field& f : aFieldsValue)
            if (matches(f.path, want)) {
                found.push_back(MaskPict(f.value, pic));
                break;
            }
    }
    // A single path that was not found still goes through its picture, so the result need not be
    // empty: picture 8 gives "0000000". Test the unmasked value to learn whether a field exists.
    if (found.empty()) return paths.size() == 1 ? MaskPict("", pictures.empty() ? 0 : pictures[0]) : std::string();
    std::string out;
    for (size_t k = 0; k < found.size(); ++k) out += (k ? (crcr ? "\r\r" : "  ") : "") + found[k];
    return out;
}

namespace {

// The fields of each item, items in the order they first appear: one pass, so that a document of
// hundreds of items is not searched once per item and column.
std::vector<std::vector<const ZtImpDanfe::Field*>> fieldsByItem(const std::vector<ZtImpDanfe::Field>& fields) {
    // Groups fields by their item mark. The result points into the vector passed in, so it is
    // valid only as long as that vector is neither changed nor destroyed.
    std::vector<std::vector<const ZtImpDanfe::Field*>> out;
    std::unordered_map<std::string, size_t> at;
    for (const ZtImpDanfe::Field& f : fields) {
        if (f.item.empty()) continue;
        // out.size() is the place the new group will take if the mark is not yet known. For a
        // known mark try_emplace leaves the old place alone.
        auto [it, fresh] = at.try_emplace(f.item, out.size());
        if (fresh) out.emplace_back();
        out[it->second].push_back(&f);
    }
    return out;
}

}  // namespace

// Filled on first use and kept while the address and count of aFieldsValue stay the same. Editing
// a field in place would go unnoticed, though reading its value through the pointers still shows
// the new text.
const std::vector<std::vector<const ZtImpDanfe::Field*>>& ZtImpDanfe::byItem() const {
    // made again only when the fields were read again
    if (byItemFields_ != aFieldsValue.data() || byItemCount_ != aFieldsValue.size()) {
        byItem_ = fieldsByItem(aFieldsValue);
        byItemFields_ = aFieldsValue.data();
        byItemCount_ = aFieldsValue.size();
    }
    return byItem_;
}

const std::unordered_map<std::string, size_t>& ZtImpDanfe::firstByPath() const {
    // made again only when the fields were read again
    if (firstFields_ != aFieldsValue.data() || firstCount_ != aFieldsValue.size()) {
        firstByPath_.clear();
        // try_emplace keeps the first index of a repeated path: /DET/PROD/XPROD, present in each
        // item, leads to the first item's field.
        for (size_t k = 0; k < aFieldsValue.size(); ++k) firstByPath_.try_emplace(aFieldsValue[k].path, k);
        firstFields_ = aFieldsValue.data();
        firstCount_ = aFieldsValue.size();
    }
    return firstByPath_;
}

// Collects values from the whole document in one of two ways. With perItem the result follows the
// items, and a missing field still takes its place. Without it, successive passes take the next
// occurrence of each path until none is left.
std::vector<std::string> ZtImpDanfe::GetValueNodeAll(const std::vector<std::string>& paths,
                                                     const std::vector<int>& pictures, bool crcr, bool perItem,
                                                     bool join, const std::string& separator) const {
    auto pic = [&](size_t k) { return k < pictures.size() ? pictures[k] : 0; };
    // Decided by the first path alone, so a caller has to name nlote first for the cut to apply.
    const bool batch = !paths.empty() && upper(paths[0]).find("/NLOTE") != std::string::npos;
    auto cut = [&](size_t k, std::string v) {
        // the batch is cut to 13 characters; its validity date prints whole
        if (batch && k == 0 && chars(v) > 13) v = QString::fromStdString(v).left(13).toStdString();
        return v;
    };
    std::vector<PathPattern> wanted;
    for (const std::string& p : paths) wanted.push_back(pattern(p));
    std::vector<std::string> out;
    // With join there is exactly one text per item, so out[k] belongs to item k. drawItems and
    // NumeroFolhas index by that, which is why a missing field is masked as empty text and not
    // skipped.
    if (perItem) {
        for (const std::vector<const Field*>& fields : byItem()) {
            std::vector<std::string> vals;
            for (size_t k = 0; k < paths.size(); ++k) {
                std::optional<std::string> v;
                for (const Field* f : fields)
                    if (matches(f->path, wanted[k])) {
                        v = MaskPict(f->value, pic(k));
                        break;
                    }
                vals.push_back(cut(k, v ? *v : MaskPict("", pic(k))));
            }
            if (join) {
                std::string j;
                for (size_t k = 0; k < vals.size(); ++k) j += (k ? separator : "") + vals[k];
                out.push_back(j);
            } else {
                for (auto& v : vals) out.push_back(v);
            }
        }
        // Unjoined lists are filled up to the item count. That count is set by NumeroFolhas, so a
        // call made before it has nothing to fill.
        if (!join && !crcr)
            while (static_cast<int>(out.size()) < nTotalItensChave) out.push_back(MaskPict("", pic(0)));
        return out;
    }
    // at[k] is where the search for path k goes on. For instalments the first pass takes the first
    // number, date and value, the second pass the second of each. Values are matched by
    // occurrence, not by parent element.
    std::vector<size_t> at(paths.size(), 0);
    while (true) {
        bool any = false;
        std::string passFirst;
        bool havePass = false;
        for (size_t k = 0; k < paths.size(); ++k) {
            size_t i = at[k];
            while (i < aFieldsValue.size() && !matches(aFieldsValue[i].path, wanted[k])) ++i;
            // A path that has run out stays at the end and adds nothing, while the others go on.
            if (i >= aFieldsValue.size()) {
                at[k] = i;
                continue;
            }
            at[k] = i + 1;
            any = true;
            std::string v = cut(k, MaskPict(aFieldsValue[i].value, pic(k)));
            if (join) {
                if (!havePass) passFirst = v, havePass = true;
                else passFirst += separator + v;
            } else {
                out.push_back(v);
            }
        }
        // Ends the loop on the first pass in which no path found a field; each earlier pass moved
        // at least one position on, so the loop is finite.
        if (!any) break;
        if (join && havePass) out.push_back(passFirst);
    }
    return out;
}

// Formats a stored text by picture number. Numbers without a case, 0 among them, return the text
// unchanged.
std::string ZtImpDanfe::MaskPict(const std::string& value, int picture) {
    const std::string v = value;
    switch (picture) {
        case 1:
        case 10: {
            // Shorter text or a blank year gives one blank, which also keeps substr within bounds.
            // "2025-03-14T10:16:02-03:00" becomes "14/03/2025".
            if (velq::utf8::trim(v, velq::utf8::kBlanksAndBreaks).size() < 10 || velq::utf8::trim(v.substr(0, 4), velq::utf8::kBlanksAndBreaks).empty()) return " ";
            return v.substr(8, 2) + "/" + v.substr(5, 2) + "/" + v.substr(0, 4);
        }
        case 2: return velq::utf8::trim(velq::TRANSFORMWHOLE(velq::Value(number(v)), "@E 999,999,999.99"), velq::utf8::kBlanksAndBreaks);
        case 3: return lay(v, "99.99.99.99.99.999.999/9999.99.999.999.999.999.999.999.999-9");
        // Tells the two document numbers apart by length: 14 digits take the CNPJ form, 11 or
        // fewer the CPF form, so "12345678901" prints as "123.456.789-01".
        case 4: return v.size() > 11 ? lay(v, "99.999.999/9999-99") : lay(v, "999.999.999-99");
        case 5: return lay(v, "99999-999");
        case 6: {
            const std::string d = velq::utf8::digitsOnly(v);
            // mobile numbers have nine digits after the area code
            return d.size() >= 11 ? lay(d, "(99)99999-9999") : lay(d, "(99)9999-9999");
        }
        case 7: return "R$ " + velq::utf8::trim(velq::TRANSFORMWHOLE(velq::Value(number(v)), "@E 99,999,999.99"), velq::utf8::kBlanksAndBreaks);
        // Fills with zeros on the left to seven places, "123" becoming "0000123"; a longer number
        // is kept whole.
        case 8: {
            std::string d = velq::utf8::trim(v, velq::utf8::kBlanksAndBreaks);
            return d.size() >= 7 ? d : std::string(7 - d.size(), '0') + d;
        }
        // Shows as many decimals as the quantity really has, but at least two. "10.0000" has none
        // left after the zeros are dropped and takes the two-decimal picture.
        case 9: {
            const std::string t = velq::utf8::trim(v, velq::utf8::kBlanksAndBreaks);
            const auto dot = t.find('.');
            int n = 0;
            if (dot != std::string::npos) {
                std::string dec = t.substr(dot + 1);
                while (!dec.empty() && dec.back() == '0') dec.pop_back();
                n = static_cast<int>(dec.size());
            }
            if (n <= 2) return velq::utf8::trim(velq::TRANSFORMWHOLE(velq::Value(number(t)), "@E 999999.99"), velq::utf8::kBlanksAndBreaks);
            // Each decimal past the second takes the place of an integer digit, so the width stays
            // the same: "1.2345" has n = 4 and gets 4 integer digits, 9999.9999. At least one
            // integer digit is kept, so past 7 decimals the picture grows.
            const int intDigits = std::max(1, 6 - (n - 2));
            return velq::utf8::trim(velq::TRANSFORMWHOLE(velq::Value(number(t)),
                                        "@E " + std::string(intDigits, '9') + "." + std::string(n, '9')), velq::utf8::kBlanksAndBreaks);
        }
        case 13: return velq::utf8::trim(velq::TRANSFORMWHOLE(velq::Value(number(v)), "@E 99,999,999.999"), velq::utf8::kBlanksAndBreaks);
        default: return v;
    }
}

// ---- page model ----

void ZtImpDanfe::Default(bool temLote) {
    // The batch layout is set in Arial whatever nTipoFont says. Otherwise 1 and 2 choose the other
    // families, and any other number means Arial.
    const std::string family = temLote ? "Arial" : nTipoFont == 1 ? "Times New Roman" : nTipoFont == 2 ? "Courier New" : "Arial";
    oFont05p = {family, 5};
    oFont06p = {family, 6, true};
    oFont07p = {family, 7, true};
    oFont08p = {family, 8};
    oFont10p = {family, 10};
    oFont10pNegrito = {family, 10, true};
    oFont11p = {family, 12};
    oFont12p = {family, 12};
    oFontMensagem = {"Arial", 100, true};
    oFontMsgContingencia = {"Arial", 20, false, false, false, 900};
    // Pen widths are given for 600 dpi and scaled: the solid pen of 2 is 1 pixel wide at 300 dpi.
    // linesThatFit subtracts this width, so the pen must be set before it runs.
    oPenSolid = PrintPen{px(2), {0, 0, 0}, false};
    oPenDot = PrintPen{px(1), {0, 0, 0}, true};
}

int ZtImpDanfe::vpx(double cm) const { return static_cast<int>(cm * 10 * oPrn->nVertRes() / double(oPrn->nVertSize())); }
// The same for horizontal measures, with nFatorCorrecao in place of 10. A factor of 10.5 stretches
// the layout sideways by 5 percent and leaves heights alone.
int ZtImpDanfe::hpx(double units) const {
    return static_cast<int>(units * nFatorCorrecao * oPrn->nHorzRes() / double(oPrn->nHorzSize()));
}
int ZtImpDanfe::inchX(double in) const { return static_cast<int>(in * oPrn->nLogPixelX()); }
int ZtImpDanfe::inchY(double in) const { return static_cast<int>(in * oPrn->nLogPixelY()); }
// The layout's pixel measures are those of a 600-dpi device.
int ZtImpDanfe::px(double n) const { return static_cast<int>(std::lround(n * oPrn->nLogPixelY() / 600.0)); }

// Lines of a text over a width: each line break starts a new line, lines break at blanks (the
// blanks at the break dropped), and a word is broken only when it alone is wider than the width.
std::vector<std::string> ZtImpDanfe::wrap(const std::string& text, int widthPx, const PrintFont& font) const {
    // Measures with the printer's own font, so the breaks match what Say will print. Even empty
    // text gives one empty line, so callers can count on at least one entry.
    std::vector<std::string> out;
    const QFontMetricsF fm(oPrn->qfont(font));
    // The pair "\r\n" is reduced first; turning '\n' into '\r' straight away would make two breaks
    // of it.
    const QString all = QString::fromStdString(replaceAll(text, "\r\n", "\r")).replace('\n', '\r');
    const double room = widthPx;
    // with no bound on the width nothing needs measuring: every word stays on its paragraph's line
    const bool unbounded = widthPx == std::numeric_limits<int>::max();
    for (const QString& para : all.split('\r')) {
        QString line;          // the words placed on the current line, with the blanks between them
        double w = 0;
        QString blanks;        // blanks met since the last word, placed only when a word follows
        bool opening = true;   // no word placed yet: the blanks that open the text are kept
        auto flush = [&] {
            out.push_back(line.toStdString());
            line.clear();
            w = 0;
        };
        int k = 0;
        const int n = static_cast<int>(para.size());
        while (k < n) {
            if (para[k] == ' ') {
                blanks += para[k++];
                continue;
            }
            int e = k;
            while (e < n && para[e] != ' ') ++e;
            const QString word = para.mid(k, e - k);
            k = e;
            // Blanks count towards the width only where they will be printed: between words, or at
            // the opening of the paragraph.
            const double bw = unbounded || (line.isEmpty() && !opening) ? 0 : fm.horizontalAdvance(blanks);
            const double ww = unbounded ? 0 : fm.horizontalAdvance(word);
            if (w + bw + ww <= room) {
                if (!line.isEmpty() || opening) line += blanks;
                line += word;
                w += bw + ww;
            } else if (ww <= room) {
                if (!line.isEmpty()) flush();
                line = word;
                w = ww;
            } else {
                // a word wider than the whole width: broken where the width ends
                if (!line.isEmpty()) flush();
                for (QChar ch : word) {
                    const double cw = fm.horizontalAdvance(ch);
                    // The line must hold something before it is closed, so a width narrower than
                    // one character still puts a character on each line and adds no empty ones.
                    if (!line.isEmpty() && w + cw > room) flush();
                    line += ch;
                    w += cw;
                }
            }
            opening = false;
            blanks.clear();
        }
        // Closes the paragraph even when nothing was placed, so an empty paragraph keeps its line.
        // Trailing blanks are lost, as no word followed them.
        out.push_back(line.toStdString());
    }
    return out;
}

// One text per item: the description and, where present, the item's additional information as a
// new paragraph. Index k is the same item here, in byItem and in the value columns.
std::vector<std::string> ZtImpDanfe::itemTexts() const {
    const std::vector<std::string> prod = GetValueNodeAll({"det/prod/xprod"}, {0}, false, true);
    std::vector<std::string> out;
    const auto& items = byItem();
    const PathPattern infAdProd = pattern("det/infadprod");
    for (size_t k = 0; k < items.size(); ++k) {
        std::string t = k < prod.size() ? prod[k] : std::string();
        for (const Field* f : items[k])
            if (matches(f->path, infAdProd)) {
                t += "\r" + f->value;
                break;
            }
        out.push_back(t);
    }
    return out;
}

// The width of the description frame less the 0.03-inch inset at which drawItems starts the text
// and a small gap on the right. The 6.0 and 5.98 are repeated in drawItems and have to change
// together.
int ZtImpDanfe::descWidthPx() const {
    return hpx(lTemLote ? 6.0 : 5.98) - inchX(0.03) - px(10);
}

// Each returned line carries its own font, since a shrunk paragraph and a wrapped one may follow
// each other in the same item.
std::vector<ZtImpDanfe::Line> ZtImpDanfe::descriptionLines(const std::string& text) const {
    std::vector<Line> out;
    const int room = descWidthPx();
    const QString all = QString::fromStdString(replaceAll(text, "\r\n", "\r")).replace('\n', '\r');
    for (const QString& para : all.split('\r')) {
        const std::string p = para.toStdString();
        std::vector<std::string> lines = wrap(p, room, oFont06p);
        if (lines.size() > 1) {
            // a paragraph only a little wider than the column (a character or two) is set smaller
            // on its one line, as the value columns are, rather than taking a second line
            PrintFont f = oFont06p;
            const QString shown = para.trimmed();
            const double full = QFontMetricsF(oPrn->qfont(f)).horizontalAdvance(shown);
            const double smallest = oFont06p.points * 0.9, step = 72.0 / std::max(1, oPrn->recordedDpiY());
            // Shrinking is limited to a tenth. With 1000 pixels of room and a text of 1080, 1080 *
            // 0.9 = 972 fits, so 6 points become 6 * 1000 / 1080, about 5.56, above the limit of
            // 5.4.
            if (full > 0 && full * 0.9 <= room) {
                f.points = oFont06p.points * room / full;
                // Text width does not follow the point size exactly, so the result is measured and
                // lowered by one device pixel of height at a time. If that passes the limit, the
                // wrapped lines at full size are used.
                while (f.points >= smallest && QFontMetricsF(oPrn->qfont(f)).horizontalAdvance(shown) > room)
                    f.points -= step;
                if (f.points >= smallest) {
                    out.push_back({shown.toStdString(), f});
                    continue;
                }
            }
        }
        for (std::string& l : lines) out.push_back({std::move(l), oFont06p});
    }
    return out;
}

// Prepares what drawItems reads later, namely the item count, the description lines and the
// heights, and returns the number of pages the items need. nLimite_itensNota has to be set before
// the call.
int ZtImpDanfe::NumeroFolhas() {
    itemTexts_ = itemTexts();
    nTotalItensChave = static_cast<int>(itemTexts_.size());
    // Makes itemColumns collect its values again for the items just read.
    itemColumnsMade_ = false;
    itemLines_.clear();
    itemLines_.reserve(itemTexts_.size());
    for (const std::string& t : itemTexts_) itemLines_.push_back(descriptionLines(t));
    // an item takes the lines of its tallest column: its description's, or a value of two lines
    // (the code and NCM, the batch and its date of the batch layout)
    itemHeights_.assign(itemTexts_.size(), 0);
    const std::vector<ItemColumn>& cols = itemColumns();
    for (size_t k = 0; k < itemTexts_.size(); ++k) {
        size_t lines = itemLines_[k].size();
        // The pieces are counted with the function that draws them, so a value that wraps gets the
        // room it will use.
        for (const ItemColumn& c : cols)
            if (k < c.values.size()) lines = std::max(lines, valuePieces(c, c.values[k]).size());
        itemHeights_[k] = static_cast<int>(std::max<size_t>(lines, 1));
    }
    // the same placing as the description column draws: no item split, an item longer than a
    // page cut at the page's last line
    int pages = 1, used = 0;
    // With a limit of 10 and heights 4, 5 and 3, the first two fill 9 lines and the third opens
    // page 2. This must stay in step with the loop in drawItems, or the printed page total would
    // be wrong.
    for (size_t k = 0; k < itemTexts_.size(); ++k) {
        const int n = itemHeights_[k];
        if (used > 0 && used + n > nLimite_itensNota) {
            ++pages;
            used = 0;
        }
        used += std::min(n, nLimite_itensNota);
        // A full page opens another one only if an item is left, so items that end exactly at the
        // limit do not cause an empty page.
        if (used >= nLimite_itensNota && k + 1 < itemTexts_.size()) {
            ++pages;
            used = 0;
        }
    }
    return pages;
}

std::vector<std::string> ZtImpDanfe::QuebraComplemento() {
    std::string text;
    const PathPattern infCpl = pattern("infadic/infcpl");
    for (const Field& f : aFieldsValue)
        if (matches(f.path, infCpl)) {
            text = f.value;
            break;
        }
    // A semicolon in this text is taken as a line break.
    text = replaceAll(text, ";", "\r");
    const std::vector<std::string> lines = wrap(text, hpx(9.8) - inchX(0.03), oFont06p);
    std::vector<std::string> blocks;
    // Nine lines go to a page: 20 lines make blocks of 9, 9 and 2. Activate counts these blocks
    // too, so a long text can add pages that hold no items.
    for (size_t k = 0; k < lines.size(); k += 9) {
        std::string b;
        for (size_t j = k; j < std::min(lines.size(), k + 9); ++j) b += (j > k ? "\r" : "") + lines[j];
        blocks.push_back(b);
    }
    if (blocks.empty()) blocks.push_back({});
    return blocks;
}

// ---- drawing ----

void ZtImpDanfe::box(const Box& b) {
    ZT_TPrinter& p = *oPrn;
    const int x = nLeftMargin + hpx(b.left), y = nTopMargin + vpx(b.top);
    const int w = hpx(b.width), h = vpx(b.height);
    // Handled before the frame and texts, because the separator uses just its position and width.
    if (b.mode == 6) {
        p.Line(y, x, y, x + w, oPenDot);
        return;
    }
    if (b.frame) {
        if (lRoundBox) p.RoundBox(y, x, y + h, x + w, px(20), px(20), oPenSolid);
        else p.Box(y, x, y + h, x + w, oPenSolid);
    }
    const int h5 = p.GetTextHeight("B", oFont05p);
    // The section title stands above the frame, so the layout leaves a gap over blocks that have
    // one.
    if (!b.section.empty()) p.Say(y - inchY(0.08), x, b.section, oFont05p);
    const bool hasLabel = !b.label.empty();
    if (hasLabel && !b.caixinha) {
        int ly = y + inchY(0.02) - px(10);
        std::string l = replaceAll(b.label, "\r\n", "\r");
        // Breaks are brought to a single '\r' first, so that getline can take the label apart line
        // by line; each line is centred separately in mode 5.
        std::stringstream ss(replaceAll(l, "\n", "\r"));
        for (std::string part; std::getline(ss, part, '\r'); ly += h5) {
            int lx = x + inchX(0.01);
            if (b.mode == 5) lx = x + (w - p.GetTextWidth(part, oFont05p)) / 2;
            p.Say(ly, lx, part, oFont05p);
        }
    }
    if (b.mode == 7) {
        drawBarcode(y, x, h);
        return;
    }
    // The texts of modes 3 and 5 blocks are drawn elsewhere: instalments by drawInstalments, the
    // issuer by drawPage.
    if (b.value.empty() || b.mode == 3 || b.mode == 5) return;
    const PrintFont font = b.mode == 8 ? oFont05p : b.bold ? oFont07p : oFont06p;
    // The 6-point font gets 0.033 inch of extra space between lines, as in drawItems; the 5-point
    // and 7-point fonts are set tight.
    const bool defaultFont = b.mode != 8 && !b.bold;
    // the parser has decoded the entities already; an apostrophe prints as an acute accent
    std::string value = replaceAll(b.value, "'", "´");
    if (b.noWrap) value = replaceAll(replaceAll(value, "\r\n", "   "), "\r", "   ");
    const int lineH = p.GetTextHeight("B", font) + (defaultFont ? inchY(0.033) : 0);
    // A value starts lower under a label than in an unlabelled block. shiftUp then lifts it, in
    // 600-dpi pixels like the other px measures.
    int vy = y + (hasLabel ? inchY(0.08) : inchY(0.03)) + px(15) - px(b.shiftUp);
    int vx0 = x + inchX(0.03);
    if (b.caixinha) vy -= px(15), vx0 -= px(10);
    const std::vector<std::string> lines =
        b.noWrap ? std::vector<std::string>{value} : wrap(value, w - inchX(0.03) - px(10), font);
    for (const std::string& l : lines) {
        int vx = vx0;
        if (b.mode == 1) vx = x + w - inchX(0.03) - px(20) - p.GetTextWidth(l, font);
        if (b.mode == 2) vx = x + (w - p.GetTextWidth(l, font)) / 2;
        // A text wider than its box would start left of the box; the lower bound of 0 keeps it on
        // the page. The lines are not limited to the height of the box.
        p.Say(vy, std::max(0, vx), l, font);
        vy += lineH;
    }
}

void ZtImpDanfe::drawBarcode(int top, int left, int height) {
    ZT_TPrinter& p = *oPrn;
    const double dpi = p.nLogPixelX();
    // At 600 dpi a module is 6 pixels. A 44-digit key takes 24 symbols of 11 modules and a stop of
    // 13, 277 modules or 2.77 inches.
    const double module = dpi / 100.0;   // 0.01 inch
    // the left edge on a whole 1/300 inch, 0.2 inch inside the block
    const double step = dpi / 300.0;
    double xpos = std::round((left + 0.2 * dpi) / step) * step;
    const int y0 = top + inchY(0.08);
    const int y1 = y0 + static_cast<int>(std::lround(p.nLogPixelY() / 2.54));   // 1 cm
    (void)height;
    for (int v : code128Values(cChaveAcesso)) {
        const char* pat = code128Pattern(v);
        for (int k = 0; pat[k]; ++k) {
            // The position is kept as a fraction and rounded for each edge separately. At 203 dpi
            // a module is 2.03 pixels; rounding the widths themselves would add up the error along
            // the symbol.
            const double wmod = (pat[k] - '0') * module;
            // Even places in a pattern are bars, odd ones spaces, which just move the position on.
            if (k % 2 == 0)
                p.FillBar(y0, static_cast<int>(std::lround(xpos)), y1, static_cast<int>(std::lround(xpos + wmod)));
            xpos += wmod;
        }
    }
}

void ZtImpDanfe::drawWatermarks() {
    ZT_TPrinter& p = *oPrn;
    std::string mark;
    // The order decides: outside production the text is the same whatever the other states are,
    // and a cancelled document is marked as such even when it was authorised.
    if (!lProducao) mark = "SEM EFEITO FISCAL";
    else if (lCancelada) mark = "NFE CANCELADA";
    else if (!lAutorizada) mark = "SEM EFEITO FISCAL";
    const velq::Rgb grey{219, 219, 219};
    if (!mark.empty()) {
        PrintFont f = oFontMensagem;
        // as large as fits across the page
        while (f.points > 8 && p.GetTextWidth(mark, f) > p.nHorzRes() * 0.9) f.points -= 4;
        const int w = p.GetTextWidth(mark, f), h = p.GetTextHeight(mark, f);
        p.Say(p.nVertRes() / 2 - h / 2, p.nHorzRes() / 2 - w / 2, mark, f, 0, grey);
    }
    if (lContingencia) {
        const std::vector<std::string> lines = {"DANFe em contingência.", "Impresso em decorrência de",
                                                "problemas técnicos"};
        const int h = p.GetTextHeight("M", oFontMsgContingencia);
        const int m = p.GetTextWidth("M", oFontMsgContingencia);
        int x = p.nHorzRes() / 2 - h / 2;
        for (const auto& l : lines) {
            const int w = p.GetTextWidth(l, oFontMsgContingencia);
            // The width of the line is used as a height: the text runs up the page, starting half
            // its length below the middle, and the next line stands to the right of it.
            p.Say(p.nVertRes() / 2 + w / 2, x, l, oFontMsgContingencia, 0, grey);
            x += m;
        }
    }
}

void ZtImpDanfe::drawInstalments() {
    // each instalment (number, date, value) stays whole on its line, three blanks after the one
    // before it, and every line inside the box: 2 mm in from either side, the first line at 5.6 cm
    // and each next one 0.25 cm lower, down to the box's foot (5.55 cm + 0.95 cm)
    const std::vector<std::string> v =
        GetValueNodeAll({"cobr/dup/ndup", "cobr/dup/dvenc", "cobr/dup/vdup"}, {0, 1, 7}, false, false, true, " ");
    // An entry holds number, date and value in that order, parted by one blank. Entries that come
    // out blank are dropped, so they do not take up space on a line.
    std::vector<std::string> entries;
    for (const std::string& d : v)
        if (const std::string e = velq::utf8::trim(d, velq::utf8::kBlanksAndBreaks); !e.empty()) entries.push_back(e);
    if (entries.empty()) return;
    const int left = nLeftMargin + hpx(0.2), width = hpx(19) - 2 * hpx(0.2);
    const int top = nTopMargin + vpx(5.6), foot = nTopMargin + vpx(5.55 + 0.95) - px(10);
    auto linesIn = [&](const PrintFont& font) {
        std::vector<std::string> lines;
        for (const std::string& e : entries) {
            // Adds an entry to the current line as long as the two together, measured in the given
            // font, stay within the width. An entry too wide by itself still gets a line.
            if (!lines.empty() && oPrn->GetTextWidth(lines.back() + "   " + e, font) <= width) lines.back() += "   " + e;
            else lines.push_back(e);
        }
        return lines;
    };
    // as many as the 6-point lines hold; more go in the 5-point font, its lines one font height apart
    PrintFont font = oFont06p;
    int step = vpx(0.25);
    std::vector<std::string> lines = linesIn(font);
    const auto fits = [&] {
        return top + static_cast<int>(lines.size() - 1) * step + oPrn->GetTextHeight("B", font) <= foot;
    };
    if (!fits()) {
        // The lines are laid out again because more entries fit across in the smaller font. The
        // step can shrink but not grow.
        font = oFont05p;
        step = std::min(step, oPrn->GetTextHeight("B", font));
        lines = linesIn(font);
    }
    for (size_t k = 0; k < lines.size(); ++k) oPrn->Say(top + static_cast<int>(k) * step, left, lines[k], font);
}

// The columns are built once per NumeroFolhas and reused for the pages. values[k] is the text of
// item k, and the description column is not among them, as drawItems draws it.
const std::vector<ZtImpDanfe::ItemColumn>& ZtImpDanfe::itemColumns() {
    if (itemColumnsMade_) return itemColumns_;
    // Regime code 1 has CSOSN in place of CST. In the other case origin and CST are joined without
    // a separator: "0" and "00" print as "000".
    const bool crt1 = GetValueNode("emit/crt") == "1";
    auto per = [&](std::vector<std::string> paths, int pic, const std::string& sep = "") {
        return GetValueNodeAll(paths, std::vector<int>(paths.size(), pic), true, true, true, sep);
    };
    std::vector<std::string> cst = crt1 ? per({"det/imposto/icms/?/csosn"}, 0)
                                        : per({"det/imposto/icms/?/orig", "det/imposto/icms/?/cst"}, 0);
    const std::string cstHead = crt1 ? "CSOSN " : "CST ";
    std::vector<ItemColumn>& cols = itemColumns_;
    if (!lTemLote) {
        // The fields are left, width, header, section, values and mode, in the units of Box. The
        // first column alone names the section, so its title prints once. The gap between 1.0 and
        // 6.97 is the description's.
        cols = {{0, 1.0, "CÓDIGO\rPRODUTO", "DADOS DOS PRODUTOS/SERVIÇOS", per({"det/prod/cprod"}, 0), 2},
                {6.97, 1.2, "NCM/SH", "", per({"det/prod/ncm"}, 0), 0},
                {8.07, 0.5, cstHead, "", cst, 2},
                {8.57, 0.6, "CFOP", "", per({"det/prod/cfop"}, 0), 2},
                {9.17, 0.6, "UNID", "", per({"det/prod/ucom"}, 0), 2},
                {9.77, 1.12, "QUANT", "", per({"det/prod/qcom"}, 9), 1},
                {10.89, 1.32, "VALOR\rUNIT.", "", per({"det/prod/vuncom"}, 13), 1},
                {12.21, 1.5, "VALOR\rTOTAL", "", per({"det/prod/vprod"}, 2), 1},
                {13.71, 1.4, "BASE CÁLC\rICMS", "", per({"det/imposto/icms/?/vbc"}, 2), 1},
                {15.11, 1.25, "VALOR DO\rICMS", "", per({"det/imposto/icms/?/vicms"}, 2), 1},
                {16.36, 1.1, "VALOR DO\rIPI", "", per({"det/imposto/ipi/ipitrib/vipi"}, 2), 1},
                {17.46, 0.75, "ALÍQ\rICMS", "", per({"det/imposto/icms/?/picms"}, 2), 1},
                {18.21, 0.75, "ALÍQ\rIPI", "", per({"det/imposto/ipi/ipitrib/pipi"}, 2), 1}};
    } else {
        // Batch and validity date are parted by a line break, so they make two lines and raise the
        // item's height.
        std::vector<std::string> lote = GetValueNodeAll({"det/prod/med/nlote", "det/prod/med/dval"}, {0, 10}, true,
                                                        true, true, "\r");
        // This layout has no NCM column of its own; the NCM goes on a second line under the
        // product code.
        cols = {{0, 0.8, "CÓDIGO\rNCM", "DADOS DOS PRODUTOS/SERVIÇOS", per({"det/prod/cprod", "det/prod/ncm"}, 0, "\r"), 0},
                {6.8, 2.57, "LOTE/VALIDADE", "", lote, 0},
                {9.35, 0.5, cstHead, "", cst, 2},
                {9.86, 0.6, "CFOP", "", per({"det/prod/cfop"}, 0), 2},
                {10.47, 0.55, "UN  ", "", per({"det/prod/ucom"}, 0), 2},
                {11.03, 1.1, "QUANT", "", per({"det/prod/qcom"}, 9), 1},
                {12.13, 1.1, "VALOR\rUNIT.", "", per({"det/prod/vuncom"}, 13), 1},
                {13.24, 1.1, "VALOR\rTOTAL", "", per({"det/prod/vprod"}, 2), 1},
                {14.35, 1.1, "BASE CÁLC\rICMS", "", per({"det/imposto/icms/?/vbc"}, 2), 1},
                {15.46, 1.1, "VALOR DO\rICMS", "", per({"det/imposto/icms/?/vicms"}, 2), 1},
                {16.56, 0.9, "VALOR DO\rIPI", "", per({"det/imposto/ipi/ipitrib/vipi"}, 2), 1},
                {17.46, 0.8, "ALÍQ\rICMS", "", per({"det/imposto/icms/?/picms"}, 2), 1},
                {18.26, 0.7, "ALÍQ\rIPI", "", per({"det/imposto/ipi/ipitrib/pipi"}, 2), 1}};
    }
    itemColumnsMade_ = true;
    return cols;
}

std::vector<ZtImpDanfe::Piece> ZtImpDanfe::valuePieces(const ItemColumn& c, const std::string& value) const {
    ZT_TPrinter& p = *oPrn;
    const PrintFont& font = oFont06p;
    const int w = hpx(c.width);
    // A value keeps to its item's line: one that is a little too wide for its column (a CFOP,
    // "18,00", a nine-character code) is set smaller rather than broken onto the next item's line;
    // only what would shrink below 4.5 points is wrapped. Right-aligned values keep px(20) and
    // 0.03" to the right and a little to the left.
    const int room = c.mode == 1 ? w - inchX(0.045) - px(20) : w - inchX(0.03) - px(10);
    // No bound on the width here: the first wrap separates just the lines the value already has,
    // and each is then fitted by itself.
    std::vector<Piece> pieces;
    for (const std::string& part : wrap(value, std::numeric_limits<int>::max(), font)) {
        PrintFont f = font;
        const int tw = p.GetTextWidth(part, font);
        // From 6 points, a text of 120 pixels in a room of 100 goes to 5 points and is kept. One
        // of 150 would need 4 points, below the limit, and is wrapped at full size instead.
        if (tw > room && room > 0) f.points = font.points * room / tw;
        if (f.points >= 4.5) {
            // The measured width holds only for the unshrunk font; -1 tells drawItems to measure
            // again with the piece's own.
            pieces.push_back({part, f, f.points == font.points ? tw : -1});
        } else {
            for (const std::string& l : wrap(part, room, font)) pieces.push_back({l, font, -1});
        }
    }
    return pieces;
}

// Draws the table of one page in two passes: the descriptions fix where the items stand, then the
// value columns follow those positions. It depends on NumeroFolhas for lines and heights, and on
// the page before for its first item.
void ZtImpDanfe::drawItems(int page) {
    ZT_TPrinter& p = *oPrn;
    const std::vector<ItemColumn>& cols = itemColumns();
    const double descLeft = lTemLote ? 0.8 : 1.0, descWidth = lTemLote ? 6.0 : 5.98;
    const double valuesTop = tableTop(), valuesHeight = tableHeight();
    // headers, then the frames of the value columns
    for (const ItemColumn& c : cols) {
        box({10.4, c.left, c.width, 0.6, c.header, c.section, "", 5});
        box({valuesTop, c.left, c.width, valuesHeight, "", "", "", 0});
    }
    box({10.4, descLeft, descWidth, 0.6, "DESCRIÇÃO DO PRODUTO / SERVIÇO", "", "", 5});
    box({valuesTop, descLeft, descWidth, valuesHeight, "", "", "", 0});

    // the description column places the items of the page
    const PrintFont& font = oFont06p;
    // Line height and first position are computed in the same way in linesThatFit; a change in one
    // place needs the same in the other.
    const int lineH = p.GetTextHeight("B", font) + inchY(0.033);
    const int y0 = nTopMargin + vpx(valuesTop) + inchY(0.03) + px(15);
    // Item numbers start at 1, and 0 means no start was left for this page. Page 1 then begins
    // with item 1, while a later page keeps its empty table.
    int first = aPaginaStart[page - 1] > 0 ? aPaginaStart[page - 1] : (page == 1 ? 1 : 0);
    if (first == 0 || first > nTotalItensChave) return;
    std::vector<int>& pos = aPosicaoLista[page - 1];
    pos.clear();
    std::vector<int> room;   // the lines each item of the page has
    int used = 0, k = first;
    for (; k <= nTotalItensChave; ++k) {
        const std::vector<Line>& lines = itemLines_[static_cast<size_t>(k - 1)];
        const int n = itemHeights_[static_cast<size_t>(k - 1)];
        // An item that doesn't fit moves whole to the next page. The used > 0 test lets an
        // overlong item be drawn at the top of a page instead of being put off for ever.
        if (used > 0 && used + n > nLimite_itensNota) break;
        const int shown = std::min(n, nLimite_itensNota);   // longer than a page: cut
        pos.push_back(y0 + used * lineH);
        room.push_back(shown);
        // The height may come from another column, so there can be fewer description lines than
        // lines reserved.
        for (int j = 0; j < std::min(shown, static_cast<int>(lines.size())); ++j)
            p.Say(y0 + (used + j) * lineH, nLeftMargin + hpx(descLeft) + inchX(0.03), lines[static_cast<size_t>(j)].text,
                  lines[static_cast<size_t>(j)].font);
        used += shown;
        if (used >= nLimite_itensNota) {
            // Leaving the loop here skips its own increment, and k must name the next item to
            // draw. At the earlier break it already does.
            ++k;
            break;
        }
    }
    // Index page is the following page, since the vector counts from 0: after page 1 has drawn
    // items 1 to 12, aPaginaStart[1] becomes 13.
    if (page < static_cast<int>(aPaginaStart.size()) && k <= nTotalItensChave) aPaginaStart[page] = k;
    // every other column at the positions the description gave
    for (const ItemColumn& c : cols) {
        const int x = nLeftMargin + hpx(c.left), w = hpx(c.width);
        for (size_t j = 0; j < pos.size(); ++j) {
            const size_t item = static_cast<size_t>(first - 1) + j;
            if (item >= c.values.size()) continue;
            int yy = pos[j];
            // the value's lines, within the lines its item has on the page
            std::vector<Piece> pieces = valuePieces(c, c.values[item]);
            // Cut to the lines the item was given, so that a value can't run into the item below.
            if (pieces.size() > static_cast<size_t>(room[j])) pieces.resize(static_cast<size_t>(room[j]));
            for (const Piece& piece : pieces) {
                // Measured on demand, because left-aligned values don't need a width.
                auto width = [&] { return piece.width >= 0 ? piece.width : p.GetTextWidth(piece.text, piece.font); };
                int xx = x + inchX(0.03);
                if (c.mode == 1) xx = x + w - inchX(0.03) - px(20) - width();
                if (c.mode == 2) xx = x + (w - width()) / 2;
                p.Say(yy, std::max(0, xx), piece.text, piece.font);
                yy += lineH;
            }
        }
    }
    pos.clear();
}

// Draws one complete page from the prepared state. Header, parties and receipt are repeated on the
// pages, while totals and volumes are left for the last page that has items.
void ZtImpDanfe::drawPage(int page) {
    nPagAtual = page;
    // The last page of items need not be the last page printed. With 2 item pages and 3 blocks of
    // complementary information, the totals stand on page 2 of 3; elsewhere those boxes keep their
    // label and stay blank.
    const bool last = page == nItemPages_;
    auto lastOnly = [&](const std::string& v) { return last ? v : std::string(); };
    auto tot = [&](const std::string& f) { return lastOnly(GetValueNode("total/icmstot/" + f, 2)); };
    const std::string fl = std::to_string(page) + "/" + std::to_string(nPages_);
    const std::string nnf = GetValueNode("ide/nnf", 8), serie = GetValueNode("ide/serie");

    drawWatermarks();   // under the blocks, so that nothing printed is covered

    // issuer
    std::string issuer = velq::utf8::trim(cNomeEmpresa, velq::utf8::kBlanksAndBreaks).empty() ? GetValueNode("emit/xnome") : cNomeEmpresa;
    const std::string e = "emit/enderemit/";
    issuer += "\r\r" + GetValueNode(e + "xlgr") + ", " + GetValueNode(e + "nro") + " - " + GetValueNode(e + "xcpl") +
              "\r" + GetValueNode(e + "xbairro") + " - " + GetValueNode(e + "xmun") + " - " + GetValueNode(e + "uf") +
              "\r" + GetValueNode(e + "cep", 5) + " - " + GetValueNode(e + "fone", 6);
    {
        const int x = nLeftMargin, y = nTopMargin, w = hpx(6.9);
        box({0, 0, 6.9, 2.1, "", "", "", 5});
        const bool wideLogo = upper(cLogoMarca).find("LOGOMRC") != std::string::npos;
        int tx = x + inchX(0.03), ty = y + inchY(0.17);
        if (!oImage.isNull()) {
            oPrn->SayImage(y + nMarginLogoY, x + nMarginLogoX, oImage, nWidthLogo, nHeightLogo, false);
            // The text starts to the right of the logo, but at least 0.25 inch plus px(100) from
            // the left edge, however narrow the picture is.
            tx = std::max(x + inchX(0.25) + px(100), x + nMarginLogoX + nWidthLogo + inchX(0.05));
        }
        if (!(wideLogo && !oImage.isNull())) {
            const int lineH = oPrn->GetTextHeight("B", oFont07p);
            const int width = x + w - tx - inchX(0.03);
            for (const std::string& l : wrap(issuer, width, oFont06p)) {
                // Without a logo the lines are centred in the block; beside one they are aligned
                // on its right.
                const int lx = oImage.isNull() ? x + (w - oPrn->GetTextWidth(l, oFont06p)) / 2 : tx;
                oPrn->Say(ty, lx, l, oFont06p);
                ty += lineH;
            }
        }
    }
    // The values fill Box in the order of its fields: top, left, width, height, label, section,
    // value, mode, frame, bold, noWrap, shiftUp, caixinha. A field added in the middle would shift
    // the meaning of these calls.
    box({0, 7, 3.1, 0.9, "", "", "DANFE\rDocumento Auxiliar da\rNota Fiscal Eletrônica", 2, false});
    box({1, 7.5, 2, 0.65, "", "", "0-ENTRADA\r1-SAÍDA", 8, false});
    // substr(0, 1) also works on an empty text, so a missing tpNF leaves the box empty.
    box({1, 9, 0.4, 0.4, "CAIXINHA", "", GetValueNode("ide/tpnf").substr(0, 1), 2, true, false, false, 0, true});
    box({1.5, 7, 3.1, 0.9, "", "", "Nº " + nnf + " - FL " + fl + "\rSÉRIE " + serie, 2, false});
    box({0, 10.3, 8.7, 3.3, "", "", "", 7});
    std::string groups;
    // The 44 digits are shown as 11 groups of four.
    for (size_t k = 0; k < cChaveAcesso.size(); k += 4) groups += (k ? " " : "") + cChaveAcesso.substr(k, 4);
    box({1.4, 10.3, 8.7, 0.6, "CHAVE DE ACESSO", "", groups, 2, true, true});
    const std::string portal = velq::InstallSettings::get("danfe/portal_url", "www.nfe.fazenda.gov.br/portal");
    box({2.0, 10.3, 8.7, 0.7, "", "",
         "Consulta de autenticidade no portal nacional da NF-e\r" + portal + " ou no site da Sefaz autorizadora", 2});
    // the number and its date and time, one blank between them
    const std::string authorisation = Protocolo.empty() || Recebimento.empty() ? Protocolo + Recebimento
                                                                               : Protocolo + " " + Recebimento;
    // lDenegada changes just the title; number and date print the same way.
    box({2.7, 10.3, 8.7, 0.6, lDenegada ? "PROTOCOLO DE DENEGAÇÃO DE USO" : "PROTOCOLO DE AUTORIZAÇÃO DE USO", "",
         authorisation, 2, true, true});
    box({2.2, 0, 10.1, 0.5, "Natureza da Operação", "", GetValueNode("ide/natop"), 2, true, true, false, 15});
    box({2.7, 0, 3.25, 0.6, "Inscrição Estadual", "", GetValueNode("emit/ie"), 2, true, true});
    box({2.7, 3.25, 3.4, 0.6, "Insc. Estad. Subst. Tributário", "", GetValueNode("emit/iest"), 2, true, true});
    box({2.7, 6.65, 3.45, 0.6, "CNPJ", "", GetValueNode("emit/cnpj", 4), 2, true, true});

    // recipient
    const std::string d = "dest/enderdest/";
    std::string destDoc = GetValueNode("dest/cnpj", 4);
    // A recipient identified by CPF has no CNPJ field, and the picture of an empty text stays
    // empty, so the CPF is taken. With neither, the box is blank.
    if (velq::utf8::trim(destDoc, velq::utf8::kBlanksAndBreaks).empty() || GetValueNode("dest/cnpj").empty()) destDoc = GetValueNode("dest/cpf", 4);
    const std::string saida = GetValueNode("ide/dhsaient");
    box({3.5, 0, 11.68, 0.6, "Nome / Razão Social", "DESTINATÁRIO/REMETENTE", GetValueNode("dest/xnome"), 0, true, true});
    box({3.5, 11.7, 3.8, 0.6, "CNPJ/CPF", "", destDoc, 2, true, true});
    box({3.5, 15.7, 3.3, 0.6, "Data da Emissão", "", GetValueNode("ide/dhemi", 1), 2, true, true});
    box({4.1, 0, 9.77, 0.6, "Endereço", "",
         GetValueNode(d + "xlgr") + " " + GetValueNode(d + "nro") + " " + GetValueNode(d + "xcpl"), 0, true, true});
    box({4.1, 9.8, 3.85, 0.6, "Bairro / Distrito", "", GetValueNode(d + "xbairro"), 2, true, true});
    box({4.1, 13.65, 1.85, 0.6, "Cep", "", GetValueNode(d + "cep", 5), 2, true, true});
    box({4.1, 15.7, 3.3, 0.6, "Data da Saída", "", saida.empty() ? std::string() : MaskPict(saida, 1), 2, true, true});
    box({4.7, 0, 4.8, 0.6, "Município", "", GetValueNode(d + "xmun"), 2, true, true});
    box({4.7, 4.8, 3.75, 0.6, "Fone / Fax", "", GetValueNode(d + "fone"), 2, true, true});
    box({4.7, 8.54, 1.85, 0.6, "UF", "", GetValueNode(d + "uf"), 2, true, true});
    box({4.7, 10.4, 5.105, 0.6, "Inscrição Estadual", "", GetValueNode("dest/ie"), 2, true, true});
    // Characters 11 to 18 of the date and time: "2025-03-14T10:16:02-03:00" gives "10:16:02". A
    // value with a date alone is too short and leaves the box blank.
    box({4.7, 15.7, 3.3, 0.6, "Hora da Saída", "", saida.size() > 11 ? saida.substr(11, 8) : std::string(), 2, true,
         true});
    // Draws just the frame and title; drawInstalments repeats the 5.55 and 0.95 to keep its lines
    // inside, so the figures belong together.
    box({5.55, 0, 19, 0.95, "", "FATURA", "", 3});
    drawInstalments();

    // taxes
    box({6.7, 0, 2.5, 0.6, "Base de Cálculo do ICMS", "CALCULO DO IMPOSTO", tot("vbc"), 1, true, true});
    box({6.7, 2.5, 1.8, 0.6, "Valor do ICMS", "", tot("vicms"), 1, true, true});
    box({6.7, 4.3, 3.6, 0.6, "Base de Cálculo ICMS Substituição", "", tot("vbcst"), 1, true, true});
    box({6.7, 7.9, 2.85, 0.6, "Valor do ICMS Substituição", "", tot("vst"), 1, true, true});
    box({6.7, 10.75, 2.0, 0.6, "V. Imp. Importação", "", tot("vii"), 1, true, true});
    box({6.7, 12.75, 1.9, 0.6, "V. ICMS UF Remet.", "", tot("vicmsufremet"), 1, true, true});
    box({6.7, 14.65, 1.7, 0.6, "V. FCP UF Dest.", "", tot("vfcpufdest"), 1, true, true});
    box({6.7, 16.35, 2.65, 0.6, "Valor Total dos Produtos", "", tot("vprod"), 1, true, true});
    box({7.3, 0, 2.0, 0.6, "Valor do Frete", "", tot("vfrete"), 1, true, true});
    box({7.3, 2.0, 2.0, 0.6, "Valor do Seguro", "", tot("vseg"), 1, true, true});
    box({7.3, 4.0, 1.6, 0.6, "Desconto", "", tot("vdesc"), 1, true, true});
    box({7.3, 5.6, 2.9, 0.6, "Outras Despesas Acessórias", "", tot("voutro"), 1, true, true});
    box({7.3, 8.5, 1.9, 0.6, "Valor do IPI", "", tot("vipi"), 1, true, true});
    box({7.3, 10.4, 2.0, 0.6, "V. ICMS UF Dest.", "", tot("vicmsufdest"), 1, true, true});
    box({7.3, 12.4, 2.3, 0.6, "V. Aprox. Tributos", "", tot("vtottrib"), 1, true, true});
    box({7.3, 14.7, 4.3, 0.6, "Valor Total da Nota", "", tot("vnf"), 1, true, true});

    // transport
    const std::string t = "transp/transporta/", v = "transp/veictransp/", vol = "transp/vol/";
    std::string carrierDoc = GetValueNode(t + "cnpj");
    // The unmasked CNPJ decides which document is shown, then the chosen one is read again with
    // its picture.
    carrierDoc = carrierDoc.empty() ? GetValueNode(t + "cpf", 4) : GetValueNode(t + "cnpj", 4);
    box({8.2, 0, 8.11, 0.7, "Razão Social", "TRANSPORTADOR/VOLUMES TRANSPORTADOS", GetValueNode(t + "xnome"), 0, true,
         true});
    box({8.2, 8.1, 2.2, 0.7, "Frete por Conta", "", "0-Emitente\r1-Destinatário", 8});
    box({8.3, 9.9, 0.29, 0.4, "CAIXINHA", "", GetValueNode("transp/modfrete").substr(0, 1), 2, true, false, false, 0,
         true});
    box({8.2, 10.3, 1.4, 0.7, "Código ANTT", "", GetValueNode(v + "rntc"), 2, true, true});
    box({8.2, 11.7, 2.5, 0.7, "Placa do Veículo", "", GetValueNode(v + "placa"), 2, true, true});
    box({8.2, 14.2, 0.9, 0.7, "UF", "", GetValueNode(v + "uf"), 2, true, true});
    box({8.2, 15.1, 3.9, 0.7, "CNPJ / CPF", "", carrierDoc, 2, true, true});
    box({8.9, 0, 8.11, 0.6, "Endereço", "", GetValueNode(t + "xender"), 0, true, true});
    box({8.9, 8.1, 5.7, 0.6, "Município", "", GetValueNode(t + "xmun"), 0, true, true});
    box({8.9, 13.8, 0.9, 0.6, "UF", "", GetValueNode(t + "uf"), 2, true, true});
    box({8.9, 14.7, 4.3, 0.6, "Inscrição Estadual", "", GetValueNode(t + "ie"), 2, true, true});
    // GetValueNode stops at the first field of a path, so with several volume groups the first
    // value found is printed, not a sum.
    box({9.5, 0, 2.5, 0.6, "Quantidade", "", lastOnly(GetValueNode(vol + "qvol")), 2, true, true});
    box({9.5, 2.5, 3.0, 0.6, "Espécie", "", lastOnly(GetValueNode(vol + "esp")), 2, true, true});
    box({9.5, 5.5, 2.6, 0.6, "Marca", "", lastOnly(GetValueNode(vol + "marca")), 2, true, true});
    box({9.5, 8.1, 2.7, 0.6, "Numeração", "", lastOnly(GetValueNode(vol + "nvol")), 2, true, true});
    box({9.5, 10.8, 4.0, 0.6, "Peso Bruto", "", lastOnly(GetValueNode(vol + "pesob", 13)), 2});
    box({9.5, 14.8, 4.2, 0.6, "Peso Líquido", "", lastOnly(GetValueNode(vol + "pesol", 13)), 2});

    drawItems(page);   // a page of complementary information only draws the empty table

    // lower blocks
    if (issqn_) {
        box({22.1, 0, 2.7, 0.6, "Inscrição Municipal", "CÁLCULO DO ISSQN", GetValueNode("emit/im"), 2});
        box({22.1, 2.7, 4.6, 0.6, "Valor Total dos Serviços", "", lastOnly(GetValueNode("total/issqntot/vserv", 2)), 1});
        box({22.1, 7.3, 6, 0.6, "Base de Cálculo do ISSQN", "", lastOnly(GetValueNode("total/issqntot/vbc", 2)), 1});
        box({22.1, 13.3, 5.7, 0.6, "Valor do ISSQN", "", lastOnly(GetValueNode("total/issqntot/viss", 2)), 1});
    }
    // Both variants end at 25.8, just above the dotted line: 22.15 + 3.65 and 23 + 2.8. The larger
    // one starts higher.
    const double infTop = lAtivaInfCompMaior ? 22.15 : 23, infH = lAtivaInfCompMaior ? 3.65 : 2.8;
    // Page n shows block n; once the blocks are used up, the frame stays empty.
    box({infTop, 0, 9.8, infH, "Informações Complementares", "DADOS ADICIONAIS",
         page <= static_cast<int>(compl_.size()) ? compl_[page - 1] : std::string(), 0});
    box({infTop, 9.8, 9.2, infH, "", "", "", 0});
    box({26.1, 0, 19.1, 0, "", "", "", 6});
    // On an outgoing note the issuer delivers and the recipient signs. For an incoming one the two
    // names change places in the receipt.
    const bool saidaNf = GetValueNode("ide/tpnf") == "1";
    const std::string emitName = GetValueNode("emit/xnome"), destName = GetValueNode("dest/xnome");
    const std::string receipt = "Recebemos de " + (saidaNf ? emitName : destName) +
                                " os produtos da Nota Fiscal indicada ao lado.\rEmissão:" +
                                GetValueNode("ide/dhemi", 1) + "  Destinatário:" + (saidaNf ? destName : emitName) +
                                "  Valor Total:" + GetValueNode("total/icmstot/vnf", 2);
    box({26.3, 0, 15.1, 0.6, "", "", receipt, 0, true, false, false, 25});
    box({26.9, 0, 2.5, 0.7, "Data de Recebimento", "", "", 0});
    box({26.9, 2.5, 12.6, 0.7, "Identificação e Assinatura do Recebedor", "", "", 0});
    box({26.3, 15.1, 3.9, 1.3, "", "", "NF-e\rNº " + nnf + " - FL" + fl + "\rSÉRIE " + serie, 2});

    oPrn->Say(oPrn->nVertRes() - px(200), px(120), cMensagemRodape, oFont06p);
}

// Gives the number of item lines a page holds, used both for counting pages and for drawing them.
int ZtImpDanfe::linesThatFit() const {
    ZT_TPrinter& p = *oPrn;
    // as drawItems places them: the first line below the frame's top, each a line's height lower,
    // the last one's letters above the frame's bottom
    const int textH = p.GetTextHeight("B", oFont06p);
    const int lineH = textH + inchY(0.033);
    const int first = vpx(tableTop()) + inchY(0.03) + px(15);
    const int bottom = vpx(tableTop()) + vpx(tableHeight()) - oPenSolid.width;
    const int room = bottom - first - textH;
    // The first line needs just the height of its letters, hence the + 1: with 1000 pixels left
    // and lines of 90, 1000 / 90 = 11, so 12 lines fit. The result is at least 1, as the paging
    // needs room for a line.
    return room < 0 || lineH <= 0 ? 1 : room / lineH + 1;
}

// The steps build on each other: the line limit is needed to count item pages, and both that count
// and the text blocks are needed for the total printed on page 1.
void ZtImpDanfe::Activate() {
    if (!lOk || !oPrn) return;
    issqn_ = number(GetValueNode("total/issqntot/vserv")) != 0;
    nLimite_itensNota = linesThatFit();
    nItemPages_ = NumeroFolhas();
    compl_ = QuebraComplemento();
    // Items and complementary information run side by side, so the longer of the two sets the
    // total: 2 item pages and 3 blocks make 3 pages.
    nPages_ = std::max({1, nItemPages_, static_cast<int>(compl_.size())});
    // Zero marks a page whose first item is not known yet; drawItems fills the entries in as it
    // goes.
    aPaginaStart.assign(static_cast<size_t>(nPages_), 0);
    aPosicaoLista.assign(static_cast<size_t>(nPages_), {});
    // recorded for a PDF: each page is made while the next is drawn
    if (!lPreview && !lDirectPrint) encodePagesAhead(*oPrn, nPages_);
    for (int page = 1; page <= nPages_; ++page) {
        oPrn->StartPage();
        drawPage(page);
        oPrn->EndPage();
    }
    // With neither flag set, the recorded pages are left open in oPrn for the caller to use.
    if (lPreview) oPrn->Preview();
    else if (lDirectPrint) oPrn->End();
    End();
}

// Releases the tree alone. The field values are copies in aFieldsValue and remain usable.
void ZtImpDanfe::End() { oXmlDoc.reset(); }

// ---- entry ----

std::shared_ptr<ZT_TPrinter> ZTPRINTNFEDANFETEXT(const std::string& xml, const ZtImpDanfe::Options& options) {
    ZtImpDanfe danfe(options, xml);
    if (!danfe.lOk) {
        // The printer may have been opened before the failure, so it is closed here; a document
        // refused earlier never had one.
        if (danfe.oPrn) danfe.oPrn->End();
        return nullptr;
    }
    // Both settings are read while drawing, so they are set before Activate.
    danfe.lAtivaInfCompMaior = false;
    danfe.lRoundBox = true;
    danfe.Activate();
    // The printer is shared, so it outlives the local danfe object.
    return danfe.oPrn;
}

std::shared_ptr<ZT_TPrinter> ZTPRINTNFEDANFE(const std::string& cXmlFile, bool lPreview, const std::string& cLogo,
                                             const std::string& cTitle, const std::string& cNomeEmpresa,
                                             const std::string& cProtocolo, const std::string& cRecebimento,
                                             const PrinterChoice& printer, bool lAsk, const std::string& cModelPdf,
                                             int nTipoFont, const std::string& cFator, bool lAutorizada,
                                             bool lCancelada, bool lDirectPrint, bool lDenegada) {
    const std::string& file = cXmlFile;
    std::error_code ec;
    // A missing file returns without a message here, whereas a file that exists but can't be read
    // is reported.
    if (file.empty() || !fs::is_regular_file(file, ec)) return nullptr;
    // the size is known before anything is read: a file larger than any NF-e is not read at all
    std::string text;
    if (const std::string why = readDanfeFile(file, text); !why.empty()) {
        velq::notifier().message("Não foi possível ler o arquivo XML da NFe: " + file + "\n" + why);
        return nullptr;
    }
    ZtImpDanfe::Options o;
    o.cXmlFile = file;
    o.lPreview = lPreview;
    o.cCaption = cTitle;
    o.cLogoMarca = cLogo;
    o.cNomeEmpresa = cNomeEmpresa;
    o.Protocolo = cProtocolo;
    o.Recebimento = cRecebimento;
    o.printer = printer;
    o.lAsk = lAsk;
    o.cModelPdf = cModelPdf;
    o.nTipoFont = nTipoFont;
    // An empty or unreadable factor becomes 0, which open replaces with 10. The text needs a
    // decimal point: "10,5" would be read as 10.
    o.nFatorCorrecao = number(cFator);
    o.lAutorizada = lAutorizada;
    o.lCancelada = lCancelada;
    o.lDirectPrint = lDirectPrint;
    o.lDenegada = lDenegada;
    // The text already read is passed on, so the file is not opened twice; cXmlFile then serves
    // the messages only.
    return ZTPRINTNFEDANFETEXT(text, o);
}
