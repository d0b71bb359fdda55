/*
 * Implements the accessors, text conversion, emptiness test and equality of a dynamic value kept
 * in a variant. Const reads leave the value alone and give an empty result when it holds another
 * type, while the non-const arr() and map() replace such content with a new container. Indexing,
 * size(), toString() and isEmpty() look at the type first and then go through those accessors. The
 * type is the variant's index cast to the enum, so the enumerators and the variant's alternatives
 * must stay in the same order.
 */
#include "platform/value.h"

#include "platform/numbers.h"
#include "platform/utf8.h"

#include <cmath>
#include <cstdio>

namespace velq {

namespace {
// The const accessors return references, so what they give for a wrong type must outlive the call.
const std::string kEmptyText;
const Array kEmptyArray;
const Map kEmptyMap;
const Value kNil;
}  // namespace

char Value::typeLetter() const {
    switch (type()) {
        case Type::Nil: return 'U';
        case Type::Text: return 'C';
        case Type::Number: return 'N';
        case Type::Date: return 'D';
        case Type::Logical: return 'L';
        case Type::Array: return 'A';
        case Type::Map: return 'H';
    }
    return 'U';
}

const std::string& Value::text() const { return isText() ? std::get<std::string>(v_) : kEmptyText; }
double Value::number() const { return isNumber() ? std::get<double>(v_) : 0.0; }
velq::Date Value::date() const { return isDate() ? std::get<velq::Date>(v_) : velq::Date(); }
bool Value::logical() const { return isLogical() && std::get<bool>(v_); }

Array& Value::arr() {
    // Text or a number held here is dropped. The array returned is the shared one, so a write
    // through it shows in each Value that refers to it.
    if (!isArray()) v_ = std::make_shared<Array>();
    return *std::get<std::shared_ptr<Array>>(v_);
}
const Array& Value::arr() const { return isArray() ? *std::get<std::shared_ptr<Array>>(v_) : kEmptyArray; }
Map& Value::map() {
    if (!isMap()) v_ = std::make_shared<Map>();
    return *std::get<std::shared_ptr<Map>>(v_);
}
const Map& Value::map() const { return isMap() ? *std::get<std::shared_ptr<Map>>(v_) : kEmptyMap; }

size_t Value::size() const {
    switch (type()) {
        case Type::Text: {
            size_t n = 0;  // characters, not bytes
            // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "á" is C3 A1, C3
            // counts and A1 does not, which gives 1.
            for (unsigned char c : text())
                if ((c & 0xC0) != 0x80) ++n;
            return n;
        }
        case Type::Array: return arr().size();
        case Type::Map: return map().size();
        default: return 0;
    }
}

Value& Value::operator[](size_t index) {
    Array& a = arr();
    // Writing element 3 of an empty array leaves four elements, the first three nil. Growth may
    // move the elements, so references taken earlier can become invalid.
    if (index >= a.size()) a.resize(index + 1);
    return a[index];
}
const Value& Value::operator[](size_t index) const {
    const Array& a = arr();
    return index < a.size() ? a[index] : kNil;
}
Value& Value::operator[](const std::string& key) { return map()[key]; }
Value Value::get(const std::string& key, Value fallback) const {
    const Map& m = map();
    auto it = m.find(key);
    // A key that is present with a nil value gives nil, not the fallback.
    return it == m.end() ? fallback : it->second;
}
bool Value::has(const std::string& key) const { return map().count(key) > 0; }

std::string numberToString(double n) { return numberShortest(n); }

std::string Value::toString() const {
    switch (type()) {
        case Type::Nil: return "NIL";
        case Type::Text: return text();
        case Type::Number: return numberToString(number());
        case Type::Date: return date().toDMY();
        case Type::Logical: return logical() ? ".T." : ".F.";
        case Type::Array: return "{...}";
        case Type::Map: return "{=>}";
    }
    return {};
}

bool Value::isEmpty() const {
    switch (type()) {
        case Type::Nil: return true;
        case Type::Text: return text().find_first_not_of(" \t\r\n") == std::string::npos;
        case Type::Number: return number() == 0.0;
        case Type::Date: return date().empty();
        case Type::Logical: return !logical();
        case Type::Array: return arr().empty();
        case Type::Map: return map().empty();
    }
    return true;
}

bool operator==(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Value::Type::Nil: return true;
        case Value::Type::Text: return a.text() == b.text();
        case Value::Type::Number: return a.number() == b.number();
        case Value::Type::Date: return a.date() == b.date();
        case Value::Type::Logical: return a.logical() == b.logical();
        // Compares element by element: two separate arrays with equal contents are equal.
        case Value::Type::Array: return a.arr() == b.arr();
        case Value::Type::Map: return a.map() == b.map();
    }
    return false;
}

std::string textOf(const Value& v) { return v.isNil() ? std::string() : v.toString(); }

std::string trimmed(const Value& v) { return utf8::trim(textOf(v)); }

}  // namespace velq
