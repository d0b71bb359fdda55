#pragma once
// A dynamic value, for the places where the data really is dynamic: grid rows, cursor fields,
// result maps, engine input rows. Arrays and maps are shared by reference, as the program's
// arrays always were: copying a Value that holds an array copies the reference.
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/date.h"

namespace velq {

class Value;
using Array = std::vector<Value>;
using Map = std::map<std::string, Value>;

class Value {
public:
    enum class Type { Nil, Text, Number, Date, Logical, Array, Map };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(double n) : v_(n) {}
    Value(int n) : v_(static_cast<double>(n)) {}
    Value(long n) : v_(static_cast<double>(n)) {}
    Value(long long n) : v_(static_cast<double>(n)) {}
    Value(unsigned n) : v_(static_cast<double>(n)) {}
    Value(unsigned long n) : v_(static_cast<double>(n)) {}
    Value(bool b) : v_(b) {}
    Value(velq::Date d) : v_(d) {}
    Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
    Value(Map m) : v_(std::make_shared<Map>(std::move(m))) {}

    static Value array(std::initializer_list<Value> items = {}) { return Value(Array(items)); }
    static Value newMap() { return Value(Map{}); }

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNil() const { return type() == Type::Nil; }
    bool isText() const { return type() == Type::Text; }
    bool isNumber() const { return type() == Type::Number; }
    bool isDate() const { return type() == Type::Date; }
    bool isLogical() const { return type() == Type::Logical; }
    bool isArray() const { return type() == Type::Array; }
    bool isMap() const { return type() == Type::Map; }
    // One-letter type as the program's VALTYPE gave it: U C N D L A H
    char typeLetter() const;

    // Typed access; a value of another type gives the empty value of the asked type.
    const std::string& text() const;
    double number() const;
    velq::Date date() const;
    bool logical() const;

    // Arrays and maps: asking an empty value for one turns it into an empty one of that kind.
    Array& arr();
    const Array& arr() const;
    Map& map();
    const Map& map() const;

    size_t size() const;                       // characters of text, elements of array or map
    Value& operator[](size_t index);           // 0-based element of an array (grown as needed)
    const Value& operator[](size_t index) const;
    Value& operator[](const std::string& key); // map entry (created as nil)
    Value get(const std::string& key, Value fallback = {}) const;
    bool has(const std::string& key) const;
    void push(Value item) { arr().push_back(std::move(item)); }

    // Conversion to text as the program's log and comparisons do it: text as is, numbers without
    // trailing zeros, dates "dd/mm/yyyy", logicals ".T." / ".F.", nil "NIL".
    std::string toString() const;
    // An "empty" value in the xBase sense: nil, blank text, zero, empty date, false, empty array.
    bool isEmpty() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, std::string, double, velq::Date, bool, std::shared_ptr<Array>, std::shared_ptr<Map>> v_;
};

// Number to text without trailing zeros ("1.5", "20", "-0.25"), as the log and comparisons show it.
std::string numberToString(double n);

// The value as text: empty for nil, a text as it is, anything else as toString() writes it.
std::string textOf(const Value& v);
// The same without the blanks at both ends.
std::string trimmed(const Value& v);

}  // namespace velq
