/*
 * Turns what a code field holds into a code to keep, either the typed one or one chosen in its
 * register. The overloads that take a Get read the field's text, and its last key unless one is
 * given, and the work ends in PICKCODE with a table, a key column, a company scope and a register
 * to open. PICKCODE weighs the key first, then the look-up, and opens the register last. SELE244
 * keeps that order in code of its own, because it gives back a text and not the code.
 */
#include "app/registers/PICKERS.h"

#include <cstdlib>

#include "app/registers/CONFNOTA03.h"
#include "app/registers/ESTARQ03.h"
#include "app/registers/FATARQ01.h"
#include "app/registers/FATARQ04.h"
#include "app/registers/FISARQ01.h"
#include "app/registers/FISARQ06.h"
#include "app/registers/FATARQ03.h"
#include "app/registers/FISARQ07.h"
#include "app/registers/RECARQ03.h"
#include "app/registers/REGISTER.h"
#include "data/sql.h"
#include "data/text.h"
#include "platform/utf8.h"
#include "platform/numbers.h"

using velq::Value;

namespace {

// With numeric set, "000000" is no choice, since its number is 0; as text the same value would
// count as a choice.
bool emptyChoice(const std::string& s, bool numeric) {
    const std::string t = velq::utf8::trim(s);
    return numeric ? velq::parseNumber(t) == 0 : t.empty();
}

// The name is looked up when the picker runs, not when the function is made. A name without an
// entry gives an empty text, which PICKCODE takes as no choice, so the typed code stays.
std::function<std::string()> registerEntry(const std::string& name) {
    return [name] {
        auto it = registerEntries().find(name);
        return it != registerEntries().end() && it->second ? it->second(true) : std::string();
    };
}

}  // namespace

std::string PICKCODE(const std::string& value, int key, const std::string& table, const std::string& column,
                     bool perCompany, const std::function<std::string()>& open, bool numericEmpty) {
    switch (key) {
        // These keys return before the look-up, so leaving the field this way costs no query and
        // opens no window.
        case 27: case 38: case 33: case 34: case 1002: case 0: return value;
        default: break;
    }
    // F3 (114) skips the look-up and counts as not found, so the register opens even over a code
    // that is on file.
    const ZtFound found = key != 114 ? SEARCHOK(table, column, Value(value), perCompany) : ZtFound::no;
    // no answer is no "not on file": the code stays as typed, and no register opens over a server
    // it could not read either
    if (found != ZtFound::no) return value;
    const std::string chosen = open ? open() : std::string();
    return emptyChoice(chosen, numericEmpty) ? value : chosen;
}

std::string SELE030(const Get& field, int nKey) {
    const int key = nKey != 0 ? nKey : GETKEY(field);
    return PICKCODE(GETTEXT(field).toString(), key, "arq030", "c030codi_", true, [] { return ESTARQ03(true); });
}

std::string SELE030(const std::string& code, int nKey, int nMode) {
    (void)nMode;   // modes 2 and 3 both take the code itself
    // Key 0 would make PICKCODE return at once, so a call without a key is taken as Enter (13) and
    // the code is checked.
    return PICKCODE(code, nKey != 0 ? nKey : 13, "arq030", "c030codi_", true, [] { return ESTARQ03(true); });
}

std::string SELE036(const Get& field) {
    return PICKCODE(GETTEXT(field).toString(), GETKEY(field), "arq036", "c036codi_", false, registerEntry("ESTARQ04"));
}

std::string SELE036(const std::string& code, int nMode) {
    (void)nMode;
    return PICKCODE(code, 13, "arq036", "c036codi_", false, registerEntry("ESTARQ04"));
}

std::string SELE128(const Get& field) { return SELE128(GETTEXT(field).toString(), GETKEY(field)); }

std::string SELE128(const std::string& code, int nKey) {
    // A state code is letters, so the empty choice is tested as text and not by its number.
    return PICKCODE(code, nKey, "arq128", "c128codi_", false, [] { return FISARQ01(true); }, false);
}

std::string SELE150(const Get& field, bool nfseList) { return SELE150(GETTEXT(field).toString(), GETKEY(field), nfseList); }

std::string SELE150(const std::string& code, int nKey, bool nfseList) {
    if (nfseList) {
        // The list opens whatever the key was, and its result is dropped.
        FISARQ06(false, true);
        return code;
    }
    return PICKCODE(code, nKey, "arq150", "c150codi_", false, [] { return FISARQ06(true); });
}

std::string SELE151(const Get& field) { return SELE151(GETTEXT(field).toString(), GETKEY(field)); }

std::string SELE151(const std::string& code, int nKey) {
    return PICKCODE(code, nKey, "arq151", "c151codi_", false, [] { return FISARQ07(true); });
}

std::string SELE040(const Get& field, int nKey) { return SELE040(GETTEXT(field).toString(), nKey != 0 ? nKey : GETKEY(field)); }

std::string SELE040(const std::string& code, int nKey) {
    return PICKCODE(code, nKey, "arq040", "c040codi_", true, [] { return RECARQ03(true); });
}

std::string SELE072(const Get& field) { return SELE072(GETTEXT(field).toString(), GETKEY(field)); }

std::string SELE072(const std::string& code, int nKey) {
    return PICKCODE(code, nKey, "arq072", "c072codi_", true, [] { return FATARQ03(true); });
}

std::string SELE046(const Get& field) { return SELE046(GETTEXT(field).toString(), GETKEY(field)); }

std::string SELE046(const std::string& code, int nKey) {
    return PICKCODE(code, nKey, "arq046", "c046codi_", true, [] { return FATARQ01(true); });
}

std::string SELE071(const Get& field, int nDestino, int nOperacao) {
    return SELE071(GETTEXT(field).toString(), nDestino, GETKEY(field), nOperacao);
}

std::string SELE071(const std::string& code, int nDestino, int nKey, int nOperacao) {
    return PICKCODE(code, nKey, "arq071", "c071codi_", true,
                    [nDestino, nOperacao] { return FATARQ04(true, nDestino, nOperacao); });
}

std::string SELE244(const Get& field) { return SELE244(GETTEXT(field).toString(), GETKEY(field)); }

std::string SELE244(const std::string& code, int nKey) {
    switch (nKey) {
        case 27: case 38: case 33: case 34: case 1002: case 0: return code;
        default: break;
    }
    // A blank code is not searched: it goes straight to the register, as F3 does.
    const ZtFound found = nKey != 114 && !velq::utf8::trim(code).empty() ? SEARCHOK("arq244", "c244codi_", Value(code), true)
                                                                         : ZtFound::no;
    if (found == ZtFound::yes) {
        const auto text = PSQ("arq244", "c244codi_", Value(code), "c244desc_", Value(std::string()), true);
        // When the description gives no value the code itself is returned, so the field is not
        // emptied.
        return text ? text->toString() : code;
    }
    if (found == ZtFound::unread) return code;
    const std::string chosen = CONFNOTA03(true);
    // The choice is a remark's text, so it is tested as text: a remark of "0" still counts.
    return emptyChoice(chosen, false) ? code : chosen;
}
