#include "app/registers/COUNTRYFIELD.h"

#include <memory>

#include "app/registers/PICKERS.h"
#include "data/sql.h"
#include "platform/utf8.h"

using velq::Value;
namespace utf8 = velq::utf8;

void showCountryName(const Get& country, const Say& name) {
    const std::string code = utf8::trim(GETTEXT(country).toString());
    const auto text = PSQ("arq151", "c151codi_", Value(code), "c151nome_", Value(""));
    if (!text) return;   // the name shown stays: no answer is no "not on file"
    TEXT(name, Value(utf8::padRight(text->toString(), 40)));
    TEXTREFRESH(name);   // TEXT only keeps the text: the label on screen shows it now
}

void countryFieldLookup(const Get& country, const Say& name) {
    // the field keeps its own action: weak, or the field would hold itself
    GETACTION(country, [cw = std::weak_ptr<ZtGet>(country), nw = std::weak_ptr<ZtSay>(name)] {
        auto country = cw.lock();
        auto name = nw.lock();
        if (!country || !name) return true;
        const CheckReads reads;
        const std::string chosen = SELE151(country);
        if (reads.failed()) return false;   // nothing decided: the code stays as typed
        if (chosen != GETTEXT(country).toString()) {
            GETTEXT(country, Value(chosen));
            GETREFRESH(country);
        }
        showCountryName(country, name);
        return true;
    });
}
