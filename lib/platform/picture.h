#pragma once
// The picture engine: how values are laid into masks such as "@E 9,999,999.99",
// "@R 99.999.999/9999-99" or "@!". TRANSFORM, entry fields, grids and reports all use it.
#include <optional>
#include <string>
#include <vector>

#include "platform/value.h"

namespace velq {

struct Picture {
    // function codes (the part after '@' up to the first blank)
    bool european = false;     // @E: comma as decimal separator, point between thousands
    bool remain = false;       // @R: template literals are inserted, not stored
    bool upper = false;        // @!: letters to upper case
    bool blankZero = false;    // @Z: zero shows as blanks
    bool leftAlign = false;    // @B: numbers left-aligned
    bool clearOnKey = false;   // @K: the first key typed clears the field (entry fields)
    bool dateFormat = false;   // @D
    bool parenNegative = false;// @(: negative numbers in parentheses
    int scrollWidth = 0;       // @S<n>: shown width of a scrolling field (entry fields)
    std::string functions;     // the function codes as written
    std::string mask;          // the template

    static Picture parse(const std::string& picture);
    // Placeholder characters of a template: they take one character of the value.
    static bool isPlaceholder(char32_t c, bool numeric);
};

std::string TRANSFORM(const Value& value, const std::string& picture);
// A number as TRANSFORM lays it into its picture, or, when it is too wide for it, in the same
// picture with as many more integer places as it needs (grouped in thousands as the picture's are)
// and no blank around it: nothing of the amount is cut, and the text is wider than the picture.
std::string TRANSFORMWHOLE(const Value& value, const std::string& picture);
// A numeric template ("9,999,999.99") as it must be to hold the number: itself when the number fits,
// else with as many integer places as the number (and its sign) needs, grouped as its own are.
std::string numberMaskFor(double number, const std::string& mask);

// A whole text read as a number written the Brazilian way: the comma is the decimal mark and points
// or blanks stand between thousands ("1.234,56", "1234,56", "-1.234.567", "12 345 678,90"). Without
// a comma a point followed by exactly three digits stands between thousands too ("1.500" is 1500,
// "12.500" 12500), while any other single point is the decimal mark ("1234.56", "1.5", "0.125",
// "1234.567"). Blanks at either end are ignored; false for anything else (letters, two commas,
// points or blanks out of their places, an empty text).
bool readBrazilianNumber(const std::string& text, double& number);
// An amount as copied in reais, without its currency: "R$ 1.234,56" and "-R$ 10,00" (no-break
// blanks too) become "1.234,56" and "-10,00"; the text trimmed of blanks and line breaks.
std::string withoutCurrency(const std::string& text);

// The editing buffer of an entry field: a value laid into its picture and edited key by key,
// with the caret moving over the template's placeholders only. The field shows text() and
// hands back value(); the buffer knows nothing of windows.
class EditBuffer {
public:
    EditBuffer() = default;
    EditBuffer(const Value& value, const std::string& picture);

    // Takes a new value (and the value on entry, the caret at the first position, nothing changed).
    void reset(const Value& value);
    void setPicture(const std::string& picture);
    const std::string& picture() const { return picture_; }
    // While editing, a numeric picture loses its thousands separators.
    void setEditing(bool editing);

    char type() const { return type_; }          // 'C' text, 'N' number, 'D' date
    std::string text() const;                    // the buffer as shown
    size_t length() const { return buf_.size(); }
    size_t pos() const { return pos_; }          // caret, 0-based; length() is after the last place
    void setPos(size_t p);                       // snapped to the next place that takes a character
    bool isPlace(size_t p) const { return p < place_.size() && place_[p]; }
    int placeholderNines() const;                // "9" characters of the template

    bool insertMode = false;

    // A printable character typed at the caret; false when the picture refuses it (a beep). In a
    // number field a digit with no place left for it (the integer places full before the decimal
    // key, or every place full) refuses the whole number being typed: the field goes back to what
    // it held before that typing began, rather than taking another amount. With @E the point and
    // the blank stand between thousands and are passed over.
    bool type(char32_t c);
    void backspace();
    void deleteChar();
    void clear();                                // every place blank
    void home();
    void end();
    void left();
    void right();
    void wordLeft();
    void wordRight();
    // Why a paste into a number field was refused.
    enum class PasteRefusal { None, NotANumber, TooWide };
    // Text from the clipboard, trimmed, laid in from the caret. A number field reads the text whole
    // as a number written the Brazilian way and takes it as its value, an amount copied with its
    // currency ("R$ 1.234,56", "-R$ 10,00") as its number; false (nothing changed, and why) when
    // the text is no number or does not fit the picture.
    bool paste(const std::string& text, PasteRefusal* why = nullptr);

    bool changed() const { return changed_; }
    // The value the buffer holds. A number field that nothing was typed into gives back exactly the
    // value it was given (one wider than its picture, or with more decimals than it shows, too):
    // passing through a field never changes a value.
    Value value() const;
    const Value& original() const { return original_; }
    // The buffer holds a date that does not exist (blank is a valid, empty date).
    bool badDate() const;

private:
    // What the buffer held when the typing of a number began, given back when it overflows.
    struct Typed {
        std::vector<char32_t> buf;
        size_t pos = 0;
        bool changed = false;
        bool firstKey = true;
    };
    void beginTyping();
    void endTyping() { typed_.reset(); }

    void build();
    bool accepts(size_t p, char32_t& c) const;
    void decimalJump();
    size_t nextPlace(size_t from) const;          // first place >= from, or length()
    long prevPlace(size_t before) const;          // last place < before, or -1
    size_t decimalPos() const;                    // index of the decimal point, or npos

    std::string picture_;
    Picture pic_;
    std::string mask_;                            // the template in force (editing form for numbers)
    char type_ = 'C';
    Value value_;
    Value original_;
    std::vector<char32_t> buf_;
    std::vector<bool> place_;
    size_t pos_ = 0;
    bool editing_ = false;
    bool changed_ = false;
    bool firstKey_ = true;                        // @K and numbers: the first key clears the field
    std::optional<Typed> typed_;                  // numbers: the typing under way, from its start
};

}  // namespace velq
