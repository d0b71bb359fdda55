/*
 * Downloads a page of exchange rates and cuts eight figures, a date and a time out of it by
 * searching for marker words. Each reader takes the same page text and searches it afresh, so they
 * share no state and can be called in any order. ZTSHOWMOEDAS joins them into a list whose
 * positions ratesText relies on when it writes the report. A page that could not be read is passed
 * on as empty text and ends as zero rates.
 */
#include "data/rates.h"

#include <charconv>
#include <cmath>

#include "platform/http.h"
#include "platform/notifier.h"
#include "platform/picture.h"
#include "platform/settings.h"
#include "platform/utf8.h"

using velq::Date;
using velq::Value;

namespace {

// Written in capitals because it is searched for in the upper-cased copy of the page; the figure
// starts right after it.
const std::string kFigure = "VERDANA>";

// A rate is a few units of one currency in another: positive, with four decimals, below a hundred
// (the pictures' "99.9999").
constexpr double kMinRate = 0.0001;
constexpr double kMaxRate = 100;

// Changes only the ASCII letters, byte for byte, so the copy has the same length as the page.
// PEGAHORA depends on this when it uses a position found in the copy to cut the original.
std::string asciiUpper(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// The text after the first occurrence of the marker; npos when there is none.
size_t after(const std::string& text, const std::string& marker, size_t from = 0) {
    if (from > text.size()) return std::string::npos;
    const size_t at = text.find(marker, from);
    return at == std::string::npos ? at : at + marker.size();
}

// Finds the first occurrence of the section word, then the first or second figure marker after it.
// With "COMERCIAL", "VERDANA>2,345</" and second false, the ten characters read begin "2,345</",
// the comma becomes a dot and the result is 2.345.
double figure(const std::string& page, const std::string& section, bool second) {
    const std::string up = asciiUpper(page);
    size_t at = after(up, section);
    if (at == std::string::npos) return 0;
    at = after(up, kFigure, at);
    if (at == std::string::npos) return 0;
    if (second) {
        at = after(up, kFigure, at);
        if (at == std::string::npos) return 0;
    }
    std::string ten = up.substr(at, 10);
    for (char& c : ten)
        if (c == ',') c = '.';
    size_t start = ten.find_first_not_of(' ');
    if (start == std::string::npos) return 0;
    double v = 0;
    const char* b = ten.data() + start;
    // std::from_chars does not accept a leading plus sign, so it is stepped over.
    if (*b == '+') ++b;
    // Reading stops at the first character that cannot belong to the number, so markup after the
    // figure does no harm. The result does not depend on the locale, which is why the comma had to
    // become a dot.
    auto r = std::from_chars(b, ten.data() + ten.size(), v);
    // "nan", "inf", "1e308", a negative or a subnormal figure read as numbers, but no rate is any
    return r.ec == std::errc() && v >= kMinRate && v < kMaxRate ? v : 0;
}

}  // namespace

std::string ZTREADPAGE(const std::string& address) {
    std::string result;
    velq::notifier().waitOpen("Aguarde, localizando as informações...");
    if (address.rfind("https://", 0) == 0 && address.size() > 8) {
        velq::HttpRequest req;
        req.url = address;
        req.connectTimeout = 20;
        req.maxBody = kRatePageMaxBytes;
        const velq::HttpResponse resp = velq::httpGet(req);
        if (resp.notConnected) {
            // The wait box is closed before the message opens, and this early return needs its own
            // call because it skips the one at the end.
            velq::notifier().waitClose();
            velq::notifier().message("Não foi possível localizar a página de pesquisa. ", "ATENÇÃO");
            return result;
        }
        // Any other outcome leaves the text empty without a message; the user then sees only zero
        // rates.
        if (resp.sent && resp.status == 200) result = resp.body;
    }
    velq::notifier().waitClose();
    return result;
}

// In each pair the first figure of the section is the buying rate and the second the selling rate.
double PEGADOLARCOMERCIALCOMPRA(const std::string& p) { return figure(p, "COMERCIAL", false); }
double PEGADOLARCOMERCIALVENDA(const std::string& p) { return figure(p, "COMERCIAL", true); }
double PEGADOLARPARALELOCOMPRA(const std::string& p) { return figure(p, "PARALELO", false); }
double PEGADOLARPARALELOVENDA(const std::string& p) { return figure(p, "PARALELO", true); }
double PEGAEURODOLARCOMPRA(const std::string& p) { return figure(p, "EURO", false); }
double PEGAEURODOLARVENDA(const std::string& p) { return figure(p, "EURO", true); }
double PEGAEUROREAISCOMPRA(const std::string& p) { return figure(p, "REAL", false); }
double PEGAEUROREAISVENDA(const std::string& p) { return figure(p, "REAL", true); }

Date PEGADATA(const std::string& page) {
    const std::string up = asciiUpper(page);
    const size_t at = after(up, "ATUALIZADO");
    if (at == std::string::npos) return {};
    // Eleven characters are one separator and a ten-character date; trimming removes the separator
    // when it is a blank.
    return Date::fromDMY(velq::utf8::trim(up.substr(at, 11)));
}

std::string PEGAHORA(const std::string& page) {
    const std::string up = asciiUpper(page);
    const size_t at = after(up, "ATUALIZADO");
    if (at == std::string::npos || at + 12 > up.size()) return {};
    // Skips a separator, the ten characters of the date and another separator: after "Atualizado",
    // the text " 15/03/2024 10:30" gives "10:30 m".
    return page.substr(at + 12, 5) + " m";
}

std::string ratesText(const Value& r, const std::string& address) {
    // A list that is too short shows 0 for the missing rates instead of being read past its end.
    auto n = [&](size_t i) { return Value(r.arr().size() > i ? r.arr()[i].number() : 0.0); };
    const std::string real = "R$ 99.9999", dollar = "$ 99.9999";
    std::string t;
    t += "Dolar comercial para Compra: " + TRANSFORM(n(0), real) + "\r\n";
    t += "Dolar comercial para Venda : " + TRANSFORM(n(1), real) + "\r\n";
    t += "Dolar paralelo para Compra : " + TRANSFORM(n(2), real) + "\r\n";
    t += "Dolar paralelo para Venda  : " + TRANSFORM(n(3), real) + "\r\n";
    t += "Euro Dolar para Compra     : " + TRANSFORM(n(4), dollar) + "\r\n";
    t += "Euro Dolar para Venda      : " + TRANSFORM(n(5), dollar) + "\r\n";
    t += "Euro Real para Compra      : " + TRANSFORM(n(6), real) + "\r\n";
    t += "Euro Real para Venda       : " + TRANSFORM(n(7), real) + "\r\n";
    t += "\r\n";
    t += "Fonte: " + address + "\r\n";
    const Date d = r.arr().size() > 8 ? r.arr()[8].date() : Date();
    const std::string hour = r.arr().size() > 9 ? r.arr()[9].toString() : std::string();
    t += "Atualizado em " + d.toDMY() + " as " + hour + "\r\n";
    t += "\r\n";
    return t;
}

Value ZTSHOWMOEDAS() {
    const std::string address = velq::InstallSettings::get("exchange/url");
    const std::string page = ZTREADPAGE(address);
    // The order is a contract with ratesText and with callers: 0 to 7 are the rates, 8 the date
    // and 9 the time. A new entry belongs at the end.
    Value rates = Value::array({Value(PEGADOLARCOMERCIALCOMPRA(page)), Value(PEGADOLARCOMERCIALVENDA(page)),
                                Value(PEGADOLARPARALELOCOMPRA(page)), Value(PEGADOLARPARALELOVENDA(page)),
                                Value(PEGAEURODOLARCOMPRA(page)), Value(PEGAEURODOLARVENDA(page)),
                                Value(PEGAEUROREAISCOMPRA(page)), Value(PEGAEUROREAISVENDA(page)), Value(PEGADATA(page)),
                                Value(PEGAHORA(page))});
    velq::notifier().memo(ratesText(rates, address), "Atenção");
    return rates;
}
