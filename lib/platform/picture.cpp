/*
 * Renders values through template strings and lets a field be edited in place under the same
 * templates. Picture::parse splits a template into function letters and a mask, TRANSFORM renders
 * a value with them, and numberMaskFor widens a mask too narrow for a number. EditBuffer keeps the
 * shown characters in buf_, with mask_ and place_ matching it index for index: build() fills all
 * three from value_, the key methods change buf_, and value() reads the result back. Since build()
 * starts from value_, edits that live in buf_ alone do not survive it. Masks keep the point for
 * decimals throughout; @E swaps separators on output.
 */
#include "platform/picture.h"

#include <cmath>
#include <cstdio>
#include <regex>

#include "platform/numbers.h"
#include "platform/text_helpers.h"
#include "platform/utf8.h"

namespace velq {

// The letters between "@" and the first blank are functions, the rest is the mask: "@E 999,999.99"
// gives "E" and "999,999.99", while "@!" has no blank and so an empty mask.
Picture Picture::parse(const std::string& picture) {
    Picture p;
    std::string s = picture;
    if (!s.empty() && s[0] == '@') {
        size_t sp = s.find(' ');
        p.functions = s.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
        p.mask = sp == std::string::npos ? std::string() : s.substr(sp + 1);
        for (size_t i = 0; i < p.functions.size(); ++i) {
            // Letters count in either case, but p.functions keeps them as written, which lets
            // TRANSFORMWHOLE put the same picture together again.
            char c = static_cast<char>(std::toupper(static_cast<unsigned char>(p.functions[i])));
            switch (c) {
                case 'E': p.european = true; break;
                case 'R': p.remain = true; break;
                case '!': p.upper = true; break;
                case 'Z': p.blankZero = true; break;
                case 'B': p.leftAlign = true; break;
                case 'K': p.clearOnKey = true; break;
                case 'D': p.dateFormat = true; break;
                case '(': p.parenNegative = true; break;
                // The digits after S are consumed here by moving i itself, so the outer loop goes
                // on behind them: "@S20" gives 20, a bare "@S" gives 0.
                case 'S': {
                    int n = 0;
                    while (i + 1 < p.functions.size() && std::isdigit(static_cast<unsigned char>(p.functions[i + 1])))
                        n = n * 10 + (p.functions[++i] - '0');
                    p.scrollWidth = n;
                    break;
                }
                default: break;
            }
        }
    } else {
        p.mask = s;
    }
    return p;
}

// The numeric set is smaller on purpose: in a number's mask a letter is a literal and is copied to
// the output, while in a text mask it takes a character of the value.
bool Picture::isPlaceholder(char32_t c, bool numeric) {
    if (numeric) return c == '9' || c == '#' || c == '*' || c == '$';
    switch (c) {
        case 'A': case 'N': case 'X': case '9': case '#': case '!': case 'L': case 'Y':
        case 'a': case 'n': case 'x': case 'l': case 'y':
            return true;
        default:
            return false;
    }
}

namespace {

// One pass exchanges both separators, "1,234.50" becoming "1.234,50"; replacing one and then the
// other would turn them all into the same character.
std::string swapEuropean(const std::string& s) {
    std::string out = s;
    for (char& c : out) {
        if (c == '.') c = ',';
        else if (c == ',') c = '.';
    }
    return out;
}

// Lays the digits over the mask from the decimal point outwards, integer part leftwards and
// decimals rightwards, then looks for a place for the sign. Separators are swapped at the very
// end, so everything before that deals with a single notation.
std::string transformNumber(double n, const Picture& p) {
    // The test is on the value before rounding: 0.004 under "@Z 9.99" is not blanked and shows as
    // 0.00.
    if (p.blankZero && n == 0.0) {
        size_t w = p.mask.empty() ? 10 : utf8::length(p.mask);
        return std::string(w, ' ');
    }
    if (p.mask.empty()) {
        std::string s = numberToString(n);
        return p.european ? swapEuropean(s) : s;
    }
    const std::string& mask = p.mask;
    size_t point = mask.find('.');
    int decimals = 0;
    if (point != std::string::npos)
        for (size_t i = point + 1; i < mask.size(); ++i)
            if (Picture::isPlaceholder(static_cast<unsigned char>(mask[i]), true)) ++decimals;
    // The sign comes from the rounded value, so -0.004 with two decimals shows no minus. The
    // digits come from the absolute value, which leaves the minus to be placed on its own further
    // down.
    bool negative = ROUND(n, decimals) < 0;
    std::string digits = numberFixed(std::fabs(n), decimals);
    std::string intDigits = digits, decDigits;
    if (size_t dp = digits.find('.'); dp != std::string::npos) {
        intDigits = digits.substr(0, dp);
        decDigits = digits.substr(dp + 1);
    }
    size_t intEnd = point == std::string::npos ? mask.size() : point;
    std::string out(mask.size(), ' ');
    // integer part, right to left
    long di = static_cast<long>(intDigits.size()) - 1;
    int placesLeft = 0;
    for (size_t i = 0; i < intEnd; ++i)
        if (Picture::isPlaceholder(static_cast<unsigned char>(mask[i]), true)) ++placesLeft;
    // more integer digits than the template has places: stars throughout but for the decimal point
    // (a comma with @E); a minus sign needs a free place left of the digits, looked for below
    if (static_cast<long>(intDigits.size()) > placesLeft) {
        std::string stars(mask.size(), '*');
        if (point != std::string::npos) stars[point] = p.european ? ',' : '.';
        return stars;
    }
    // Ends as the position of the leftmost digit written, because the loop runs from right to
    // left; the search for the sign starts from it.
    long lastDigitPos = -1;
    // 1234.5 under "999,999.99" writes 4, 3, 2, then the comma because the 1 is still to come,
    // then the 1, and blanks in the two places left: "  1,234.50".
    for (long i = static_cast<long>(intEnd) - 1; i >= 0; --i) {
        char m = mask[i];
        if (Picture::isPlaceholder(static_cast<unsigned char>(m), true)) {
            if (di >= 0) {
                out[i] = intDigits[di--];
                lastDigitPos = i;
            } else {
                // A place with no digit left keeps its own fill character for * and $, and is
                // blank otherwise.
                out[i] = (m == '*') ? '*' : (m == '$') ? '$' : ' ';
            }
        } else if (m == ',') {
            // A thousands comma appears only with digits still to be written on its left, so 234
            // under "999,999" has none.
            out[i] = di >= 0 ? ',' : ' ';
        } else {
            out[i] = m;
        }
    }
    if (point != std::string::npos) {
        out[point] = '.';
        size_t k = 0;
        for (size_t i = point + 1; i < mask.size(); ++i) {
            char m = mask[i];
            if (Picture::isPlaceholder(static_cast<unsigned char>(m), true)) out[i] = k < decDigits.size() ? decDigits[k++] : '0';
            else out[i] = m;
        }
        if (lastDigitPos < 0 && intEnd == 0) lastDigitPos = static_cast<long>(point);
    }
    if (negative) {
        // The minus goes to the nearest free position left of the digits, passing over literals:
        // -1234.5 under "999,999.99" gives " -1,234.50". With -1234 under "9,999" there is none,
        // and stars are shown rather than a number without its sign.
        long pos = (lastDigitPos < 0 ? static_cast<long>(intEnd) : lastDigitPos) - 1;
        while (pos >= 0 && out[pos] != ' ' && out[pos] != '*' && out[pos] != '$') --pos;
        if (pos < 0) {
            std::string stars(mask.size(), '*');
            // Written as a point even with @E, since the swap below turns it into the comma.
            if (point != std::string::npos) stars[point] = '.';
            out = stars;
        } else {
            out[pos] = '-';
        }
    }
    if (p.european) out = swapEuropean(out);
    if (p.leftAlign) {
        // The blanks taken from the left are added on the right, so the width stays that of the
        // mask.
        std::string t = utf8::ltrim(out);
        out = t + std::string(out.size() - t.size(), ' ');
    }
    return out;
}

// Works on decoded characters, so an accented letter takes one place. A text shorter than the mask
// is filled with blanks and a longer one is cut at the mask's end; the kind of character is not
// checked against the place here.
std::string transformText(const std::string& text, const Picture& p) {
    auto in = utf8::decode(text);
    if (p.mask.empty()) {
        if (p.upper)
            for (auto& c : in) c = utf8::upper(c);
        return utf8::encode(in);
    }
    auto mask = utf8::decode(p.mask);
    std::vector<char32_t> out;
    size_t k = 0;
    for (char32_t m : mask) {
        if (Picture::isPlaceholder(m, false)) {
            char32_t c = k < in.size() ? in[k++] : U' ';
            if (m == '!' || p.upper) c = utf8::upper(c);
            out.push_back(c);
        } else {
            out.push_back(m);
            // The value "12/34" under "99/99" already holds the slash, which must be skipped or it
            // would land in the third place. With @R the value is "1234" and the slash is added to
            // it.
            if (!p.remain && k < in.size()) ++k;  // without @R the literal stands in the value's place
        }
    }
    return utf8::encode(out);
}

}  // namespace

// Brings the sign and the digits together: "R$ 12,50" gives "12,50", and both "-R$ 5" and "R$ -5"
// give "-5".
std::string withoutCurrency(const std::string& text) {
    // the no-break blanks a sheet writes after "R$" and between thousands are blanks
    std::string s = utf8::replaceAll(utf8::replaceAll(text, "\u00a0", " "), "\u202f", " ");
    s = utf8::trim(s, utf8::kBlanksAndBreaks);
    std::string sign;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        sign = s.substr(0, 1);
        s = utf8::trim(s.substr(1), utf8::kBlanksAndBreaks);
    }
    if (s.rfind("R$", 0) == 0) s = utf8::trim(s.substr(2), utf8::kBlanksAndBreaks);
    else if (!sign.empty()) return sign + s;   // a sign with no currency stays where it was
    // Handing back the untouched text, currency included, makes readBrazilianNumber refuse it.
    if (!sign.empty() && !s.empty() && (s[0] == '-' || s[0] == '+')) return text;   // two signs: no number
    return sign + s;
}

// Returns false and leaves number as it was when the text is no number. "1.234,56" reads as
// 1234.56, "1.234" as 1234 and "0.145" as 0.145.
bool readBrazilianNumber(const std::string& text, double& number) {
    // thousands between points or between blanks, never both; a single point before three digits
    // stands between thousands only after a group of one to three digits that is no lone 0
    static const std::regex withComma(R"([+-]?(\d*|\d{1,3}(\.\d{3})+|\d{1,3}( \d{3})+),\d*)");
    static const std::regex thousands(R"([+-]?(\d{1,3}(\.\d{3}){2,}|[1-9]\d{0,2}\.\d{3}|\d{1,3}( \d{3})+))");
    static const std::regex withPoint(R"([+-]?(\d+\.?\d*|\.\d+))");
    const std::string s = utf8::trim(text);
    std::string plain;
    // The thousands pattern has to be tried before withPoint, which also matches "1.234" and would
    // read it as one and a fraction.
    if (std::regex_match(s, withComma) || std::regex_match(s, thousands)) {
        for (char c : s)
            if (c != '.' && c != ' ') plain += c == ',' ? '.' : c;
    } else if (std::regex_match(s, withPoint)) {
        plain = s;
    } else {
        return false;
    }
    // A lone "," matches the first pattern, whose digits are all optional.
    if (plain.find_first_of("0123456789") == std::string::npos) return false;
    bool negative = plain[0] == '-';
    if (plain[0] == '-' || plain[0] == '+') plain.erase(0, 1);
    // ",5" has become ".5" and "5," has become "5."; they are completed to "0.5" and "5" before
    // reading.
    if (plain[0] == '.') plain.insert(0, "0");
    if (plain.back() == '.') plain.pop_back();
    size_t used = 0;
    double n = parseNumber(plain, &used);
    // parseNumber gives infinity for a magnitude beyond a double, so an endless row of digits is
    // refused here.
    if (used != plain.size() || !std::isfinite(n)) return false;
    number = negative ? -n : n;
    return true;
}

// The mask shapes numbers and texts. Dates ignore the picture, a logical looks at the first mask
// character alone (Y or y chooses Y/N over T/F), and other types give an empty text.
std::string TRANSFORM(const Value& value, const std::string& picture) {
    Picture p = Picture::parse(picture);
    switch (value.type()) {
        case Value::Type::Number: return transformNumber(value.number(), p);
        case Value::Type::Text: return transformText(value.text(), p);
        case Value::Type::Date: return value.date().toDMY();
        case Value::Type::Logical: {
            bool yes = value.logical();
            if (!p.mask.empty() && (p.mask[0] == 'Y' || p.mask[0] == 'y')) return yes ? "Y" : "N";
            return yes ? "T" : "F";
        }
        default: return {};
    }
}

// Returns the mask unchanged when the rounded number fits. Otherwise the integer part is rebuilt
// from nines, grouped if it was grouped before, and the decimals stay: 12345.6 under "9,999.99"
// gives "99,999.99". Other characters of the old integer part are not carried over.
std::string numberMaskFor(double number, const std::string& mask) {
    if (mask.empty()) return mask;
    const size_t point = mask.find('.');
    const size_t intEnd = point == std::string::npos ? mask.size() : point;
    int decimals = 0, places = 0;
    for (size_t i = 0; i < mask.size(); ++i)
        if (Picture::isPlaceholder(static_cast<unsigned char>(mask[i]), true)) ++(i < intEnd ? places : decimals);
    std::string digits = numberFixed(std::fabs(number), decimals);
    digits = digits.substr(0, digits.find('.'));
    // a negative amount needs one free place for its sign, left of its digits
    const bool negative = ROUND(number, decimals) < 0;
    const int needed = static_cast<int>(digits.size()) + (negative ? 1 : 0);
    if (needed <= places) return mask;
    // With no comma, find gives npos, which is never below intEnd; a comma after the point does
    // not count as grouping either.
    const bool grouped = mask.find(',') < intEnd;
    std::string integer;
    for (int k = 0; k < needed; ++k) {
        if (grouped && k > 0 && k % 3 == 0) integer.insert(integer.begin(), ',');
        integer.insert(integer.begin(), '9');
    }
    return integer + mask.substr(intEnd);
}

// Formats normally first and widens the mask only when a star shows up. If the star was just the
// mask's own fill, numberMaskFor returns the same mask and the result differs by the trimming
// alone. 12345.6 under "@E 9,999.99" comes out as "12.345,60".
std::string TRANSFORMWHOLE(const Value& value, const std::string& picture) {
    const std::string shown = TRANSFORM(value, picture);
    if (!value.isNumber() || shown.find('*') == std::string::npos) return shown;
    const Picture p = Picture::parse(picture);
    const std::string wide = "@" + p.functions + " " + numberMaskFor(value.number(), p.mask);
    return utf8::trim(TRANSFORM(value, wide));
}

}  // namespace velq

// ---------------------------------------------------------------------------------------------
// The editing buffer of entry fields.

namespace velq {

namespace {

bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
// Having two cases is what makes a letter, so accented letters pass without a table of them.
bool isLetter(char32_t c) { return utf8::upper(c) != utf8::lower(c) || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// A numeric template without its thousands separators, as a field edits it.
std::string withoutThousands(const std::string& mask) {
    std::string out;
    size_t point = mask.find('.');
    // "999,999.99" becomes "999999.99". With no point in the mask all its commas go.
    for (size_t i = 0; i < mask.size(); ++i)
        if (!(mask[i] == ',' && (point == std::string::npos || i < point))) out += mask[i];
    return out;
}

}  // namespace

EditBuffer::EditBuffer(const Value& value, const std::string& picture) : picture_(picture) {
    pic_ = Picture::parse(picture);
    reset(value);
}

void EditBuffer::setPicture(const std::string& picture) {
    endTyping();
    picture_ = picture;
    pic_ = Picture::parse(picture);
    Value v = value();
    build();
    (void)v;
}

// The edited value is read out of buf_ and stored before build() runs, as the thousands separators
// come or go with the mode and all positions change with them.
void EditBuffer::setEditing(bool editing) {
    if (editing_ == editing) return;
    endTyping();
    Value v = value();
    editing_ = editing;
    value_ = v;
    build();
}

void EditBuffer::reset(const Value& value) {
    endTyping();
    value_ = value;
    original_ = value;
    changed_ = false;
    // While this is set, the next key typed into a number replaces the whole of it instead of
    // adding to it.
    firstKey_ = true;
    build();
    pos_ = nextPlace(0);
}

// Derives the field type from value_ and rebuilds mask_, buf_ and place_ together. They must keep
// equal lengths, because the other methods use one index for all three.
void EditBuffer::build() {
    switch (value_.type()) {
        case Value::Type::Number: type_ = 'N'; break;
        case Value::Type::Date: type_ = 'D'; break;
        default: type_ = 'C'; break;
    }
    buf_.clear();
    place_.clear();
    if (type_ == 'D') {
        mask_ = "99/99/9999";
        // place_ is sized by the ten-character mask, so the date text has to be ten characters
        // long too.
        buf_ = utf8::decode(value_.date().toDMY());
        for (char32_t m : utf8::decode(mask_)) place_.push_back(m == U'9');
    } else if (type_ == 'N') {
        // a value wider than the template is shown whole, in as many more integer places as it needs
        mask_ = numberMaskFor(value_.number(), pic_.mask.empty() ? std::string(10, '9') : pic_.mask);
        if (editing_) mask_ = withoutThousands(mask_);
        // Of the functions only E is passed on: blanking a zero or aligning left would move the
        // digits away from the places in mask_.
        std::string funcs = pic_.european ? "@E " : "";
        buf_ = utf8::decode(TRANSFORM(value_, funcs + mask_));
        for (char m : mask_) place_.push_back(Picture::isPlaceholder(static_cast<unsigned char>(m), true));
    } else {
        mask_ = pic_.mask;
        auto text = utf8::decode(value_.text());
        if (mask_.empty()) {
            buf_ = text;
            if (pic_.upper)
                for (auto& c : buf_) c = utf8::upper(c);
            // Without a mask each character is a place and the length of the text is the limit:
            // there is no place after the last one to type into.
            place_.assign(buf_.size(), true);
        } else {
            auto mask = utf8::decode(mask_);
            // The same walk as in transformText, keeping for each position whether it can be typed
            // into.
            size_t k = 0;
            for (char32_t m : mask) {
                bool ph = Picture::isPlaceholder(m, false);
                place_.push_back(ph);
                if (ph) {
                    char32_t c = k < text.size() ? text[k++] : U' ';
                    if (m == U'!' || pic_.upper) c = utf8::upper(c);
                    buf_.push_back(c);
                } else {
                    buf_.push_back(m);
                    if (!pic_.remain && k < text.size()) ++k;
                }
            }
        }
    }
    // The new buffer may be shorter than the one the caret was set for.
    if (pos_ > buf_.size()) pos_ = buf_.size();
}

std::string EditBuffer::text() const { return utf8::encode(buf_); }

// Returns from itself when it is a place, and the buffer length when none follows; callers test
// for that length as the end.
size_t EditBuffer::nextPlace(size_t from) const {
    for (size_t i = from; i < buf_.size(); ++i)
        if (place_[i]) return i;
    return buf_.size();
}

// Looks strictly before the given position, and returns -1 when there is no place there.
long EditBuffer::prevPlace(size_t before) const {
    for (long i = static_cast<long>(std::min(before, buf_.size())) - 1; i >= 0; --i)
        if (place_[i]) return i;
    return -1;
}

// Looks in mask_, not in buf_, so the point is found with @E too, where the buffer shows a comma.
size_t EditBuffer::decimalPos() const {
    if (type_ != 'N') return std::string::npos;
    return mask_.find('.');
}

int EditBuffer::placeholderNines() const {
    int n = 0;
    for (char c : pic_.mask)
        if (c == '9') ++n;
    return n;
}

void EditBuffer::setPos(size_t p) {
    endTyping();
    pos_ = nextPlace(std::min(p, buf_.size()));
    firstKey_ = false;
}

// May change c to upper case, so the caller must store c after the call. For text with a mask, p
// has to lie inside it. Numbers and dates do not look at p, which lets type() test a key before
// the caret is settled.
bool EditBuffer::accepts(size_t p, char32_t& c) const {
    if (type_ == 'N') {
        if (isDigit(c) || c == U' ') return true;
        if (c == U'-' || c == U'+') return c == U'-';
        return false;
    }
    if (type_ == 'D') return isDigit(c) || c == U' ';
    char32_t m = mask_.empty() ? U'X' : utf8::decode(mask_)[p];
    bool up = pic_.upper || m == U'!';
    switch (m) {
        case U'9': if (!isDigit(c)) return false; break;
        case U'#': if (!(isDigit(c) || c == U' ' || c == U'-' || c == U'+')) return false; break;
        case U'A': case U'a': if (!(isLetter(c) || c == U' ')) return false; break;
        case U'N': case U'n': if (!(isLetter(c) || isDigit(c) || c == U' ')) return false; break;
        // Raised to upper case before the test, so a small "t" is taken and stored as "T".
        case U'L': case U'l': c = utf8::upper(c); if (c != U'T' && c != U'F' && c != U'Y' && c != U'N' && c != U'S') return false; break;
        case U'Y': case U'y': c = utf8::upper(c); if (c != U'Y' && c != U'N' && c != U'S') return false; break;
        default: break;
    }
    if (up) c = utf8::upper(c);
    return true;
}

void EditBuffer::clear() {
    beginTyping();   // a number typed over the cleared field may still be refused whole
    for (size_t i = 0; i < buf_.size(); ++i)
        if (place_[i]) buf_[i] = U' ';
    // Decimals restart at 0, not blank, so typing 12 into "999999.99" leaves a complete "12
    // .00".
    size_t dp = decimalPos();
    if (dp != std::string::npos)
        for (size_t i = dp + 1; i < buf_.size(); ++i)
            if (place_[i]) buf_[i] = U'0';
    changed_ = true;
    pos_ = nextPlace(0);
}

// Typing fills the integer part from the left, so the decimal key has to push it against the
// point: "12    .00" becomes "    12.00" with the caret on the first decimal. A minus moves along
// with the digits.
void EditBuffer::decimalJump() {
    size_t dp = decimalPos();
    if (dp == std::string::npos) return;
    // the integer digits typed so far go to the right of the integer part
    std::vector<char32_t> digits;
    for (size_t i = 0; i < dp; ++i)
        if (place_[i] && buf_[i] != U' ') digits.push_back(buf_[i]);
    // With nothing typed before the decimal key a zero is put in, so "," and then 5 give 0,50.
    if (digits.empty()) digits.push_back(U'0');
    for (size_t i = 0; i < dp; ++i)
        if (place_[i]) buf_[i] = U' ';
    long k = static_cast<long>(digits.size()) - 1;
    for (long i = static_cast<long>(dp) - 1; i >= 0 && k >= 0; --i)
        if (place_[i]) buf_[i] = digits[k--];
    pos_ = nextPlace(dp + 1);
    changed_ = true;
}

// The state is saved once, at the first key of a run, and later keys do not overwrite it. A
// refusal therefore goes back to the number before the run, not just one digit back.
void EditBuffer::beginTyping() {
    if (type_ == 'N' && !typed_) typed_ = Typed{buf_, pos_, changed_, firstKey_};
}

// Returns true when the key was taken or passed over, false when it was refused. The caret then
// stands on the next place, or at the buffer's end.
bool EditBuffer::type(char32_t c) {
    // with @E the point and the blank stand between thousands, as the amount is written: passed over
    if (type_ == 'N' && pic_.european && (c == U'.' || c == U' ')) return true;
    const size_t dp = decimalPos();
    if (type_ == 'N' && (c == U'.' || c == U',')) {
        if (dp == std::string::npos) return false;
        beginTyping();
        // The old number is wiped first, or its integer digits would be moved up to the point as
        // if just typed.
        if (firstKey_) {
            clear();
            firstKey_ = false;
        }
        decimalJump();
        return true;
    }
    if (type_ == 'N') {
        if (!accepts(pos_, c)) return false;
        beginTyping();
        const bool clears = firstKey_;
        // Without the test for dp, nextPlace below would carry an extra integer digit over the
        // point into the decimals. With the mask "999", a fourth digit after 123 brings back what
        // stood there before the 1. A first key skips the test, since it clears the field.
        if (!clears && (pos_ == dp || nextPlace(pos_) >= buf_.size())) {
            // no place left for it: the number does not fit, and none of it is taken
            buf_ = typed_->buf;
            pos_ = typed_->pos;
            changed_ = typed_->changed;
            firstKey_ = typed_->firstKey;
            endTyping();
            return false;
        }
    }
    pos_ = nextPlace(pos_);
    if (pos_ >= buf_.size()) return false;
    if (!accepts(pos_, c)) return false;
    // A number is replaced by the first key in any case, a text or a date only with @K. The key is
    // tested again afterwards because the caret has moved to another place, which may accept other
    // characters.
    if (firstKey_ && (pic_.clearOnKey || type_ == 'N')) {
        clear();
        pos_ = nextPlace(0);
        if (!accepts(pos_, c)) return false;
    }
    firstKey_ = false;
    if (insertMode && type_ == 'C') {
        // shift the rest of the places one to the right, the last one falls off
        std::vector<size_t> places;
        for (size_t i = pos_; i < buf_.size(); ++i)
            if (place_[i]) places.push_back(i);
        // Runs from the end so that a character is read before it is overwritten: "abc " with x
        // typed on the b becomes "axbc".
        for (size_t j = places.size(); j-- > 1;) buf_[places[j]] = buf_[places[j - 1]];
    }
    const size_t at = pos_;
    buf_[pos_] = c;
    changed_ = true;
    pos_ = nextPlace(pos_ + 1);
    // the last integer place taken: the caret waits before the decimal point for the decimal key
    if (type_ == 'N' && dp != std::string::npos && at < dp && pos_ > dp) pos_ = dp;
    return true;
}

void EditBuffer::deleteChar() {
    pos_ = nextPlace(pos_);
    if (pos_ >= buf_.size()) return;
    firstKey_ = false;
    changed_ = true;
    // In numbers and dates the position is just blanked and its neighbours stay. value() skips
    // blanks in a number, so "1 3" reads as 13.
    if (type_ != 'C') {
        buf_[pos_] = U' ';
        return;
    }
    // Text closes the gap through the places alone, leaving literals where they are: deleting the
    // 1 of "12/34" gives "23/4 ".
    std::vector<size_t> places;
    for (size_t i = pos_; i < buf_.size(); ++i)
        if (place_[i]) places.push_back(i);
    for (size_t j = 0; j + 1 < places.size(); ++j) buf_[places[j]] = buf_[places[j + 1]];
    buf_[places.back()] = U' ';
}

// Does not call endTyping itself, unlike the caret moves, so a correction in the middle of a
// number keeps the state saved at its first key.
void EditBuffer::backspace() {
    long p = prevPlace(pos_);
    if (p < 0) return;
    pos_ = static_cast<size_t>(p);
    deleteChar();
}

void EditBuffer::home() {
    endTyping();
    pos_ = nextPlace(0);
    firstKey_ = false;
}

void EditBuffer::end() {
    endTyping();
    firstKey_ = false;
    if (type_ == 'C') {
        long last = -1;
        for (size_t i = 0; i < buf_.size(); ++i)
            if (place_[i] && buf_[i] != U' ') last = static_cast<long>(i);
        // One place after the last character that is not blank; in a full field that place does
        // not exist, and the caret falls back on the last one.
        pos_ = last < 0 ? nextPlace(0) : nextPlace(static_cast<size_t>(last) + 1);
        if (pos_ >= buf_.size()) pos_ = static_cast<size_t>(std::max(prevPlace(buf_.size()), 0L));
        return;
    }
    // after the last place, as text goes after its last letter: Backspace from there takes the last
    // digit, so a number can be erased from its end ("  1" is not kept as the "1" of "3 1")
    pos_ = prevPlace(buf_.size()) < 0 ? 0 : buf_.size();
}

void EditBuffer::left() {
    endTyping();
    firstKey_ = false;
    long p = prevPlace(pos_);
    if (p >= 0) pos_ = static_cast<size_t>(p);
}

// Stays where it is when no place follows, so the arrow cannot leave the last one.
void EditBuffer::right() {
    endTyping();
    firstKey_ = false;
    size_t p = nextPlace(pos_ + 1);
    if (p < buf_.size()) pos_ = p;
}

void EditBuffer::wordLeft() {
    endTyping();
    firstKey_ = false;
    // First back over blanks, then to the start of the word, which a blank or a literal ends.
    long p = prevPlace(pos_);
    while (p > 0 && buf_[p] == U' ') p = prevPlace(static_cast<size_t>(p));
    while (p > 0 && buf_[p - 1] != U' ' && place_[p - 1]) --p;
    if (p >= 0) pos_ = static_cast<size_t>(p);
}

void EditBuffer::wordRight() {
    endTyping();
    firstKey_ = false;
    // Over the rest of the word, then over the blanks after it; if no place follows, the caret
    // does not move.
    size_t p = pos_;
    while (p < buf_.size() && buf_[p] != U' ') ++p;
    while (p < buf_.size() && buf_[p] == U' ') ++p;
    p = nextPlace(p);
    if (p < buf_.size()) pos_ = p;
}

// A number is taken whole or refused with the field untouched and the reason in *why. Text and
// dates go through type() character by character, and those it refuses are dropped.
bool EditBuffer::paste(const std::string& text, PasteRefusal* why) {
    endTyping();
    if (why) *why = PasteRefusal::None;
    if (type_ == 'N') {
        // the text taken whole: an amount copied from a sheet or a message replaces the field's value
        // (a cell copied from a sheet ends with a line break, one in reais starts with "R$")
        double n = 0;
        if (!readBrazilianNumber(withoutCurrency(text), n)) {
            if (why) *why = PasteRefusal::NotANumber;
            return false;
        }
        std::string funcs = pic_.european ? "@E " : "";
        if (TRANSFORM(Value(n), funcs + mask_).find('*') != std::string::npos) {   // does not fit
            if (why) *why = PasteRefusal::TooWide;
            return false;
        }
        value_ = Value(n);
        build();
        // Makes value() read the number back from the buffer, so it has the mask's decimals:
        // 1,2399 pasted into two decimals gives 1.24.
        changed_ = true;
        firstKey_ = false;
        end();
        return true;
    }
    firstKey_ = false;
    for (char32_t c : utf8::decode(utf8::trim(text))) {
        if (c == U'\r' || c == U'\n') break;
        if (type_ != 'C' && !isDigit(c) && c != U'-' && c != U'.' && c != U',') continue;  // formatted numbers and dates
        // Once no place is left, place 0 is tested instead, as accepts() would otherwise index
        // beyond the mask.
        if (type_ == 'C' && pic_.remain && !mask_.empty() && !accepts(nextPlace(pos_) < buf_.size() ? nextPlace(pos_) : 0, c)) continue;
        if (pos_ >= buf_.size()) break;
        type(c);
    }
    return true;
}

Value EditBuffer::value() const {
    if (type_ == 'D') return Value(Date::fromDMY(text()));
    if (type_ == 'N') {
        // nothing typed: the value stays exactly as it came, whatever the picture shows of it
        if (!changed_) return value_;
        // buf_ shows the picture's notation; the text built from it always has a point, as
        // parseNumber expects. Blanks and thousands separators are left out, and a minus counts
        // wherever it stands.
        char decimal = pic_.european ? ',' : '.';
        std::string s;
        bool negative = false;
        for (char32_t c : buf_) {
            if (isDigit(c)) s += static_cast<char>(c);
            else if (c == U'-') negative = true;
            else if (c == static_cast<char32_t>(decimal) && s.find('.') == std::string::npos) s += '.';
        }
        double n = s.empty() || s == "." ? 0.0 : parseNumber(s);
        return Value(negative ? -n : n);
    }
    // Without @R the literals belong to the value and are returned with it; with @R only the
    // places are.
    if (mask_.empty() || !pic_.remain) return Value(text());
    std::vector<char32_t> out;
    for (size_t i = 0; i < buf_.size(); ++i)
        if (place_[i]) out.push_back(buf_[i]);
    // a value longer than its template keeps what the template does not show
    auto old = utf8::decode(value_.text());
    // The value "123456789" under "@R 999-999" shows six digits, and its "789" is added back
    // behind the edited ones.
    for (size_t i = out.size(); i < old.size(); ++i) out.push_back(old[i]);
    return Value(utf8::encode(out));
}

// A date left wholly blank is no error; one with something typed that fromDMY turns into an empty
// date is.
bool EditBuffer::badDate() const {
    if (type_ != 'D') return false;
    bool blank = true;
    for (size_t i = 0; i < buf_.size(); ++i)
        if (place_[i] && buf_[i] != U' ') blank = false;
    return !blank && Date::fromDMY(text()).empty();
}

}  // namespace velq
