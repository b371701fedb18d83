/*
 * Orders conversation records by one value taken from each. The sort_key() function picks that
 * value from a record, and compare() ranks two such values after key_class() has shown that both
 * belong to the same comparable class. Numeric keys pass through Number, which keeps signed,
 * unsigned and floating values apart so that no integer is rounded to a double on the way. Array
 * keys send compare() back into itself for each pair of elements, so nested values follow the same
 * rules and can throw the same exception.
 */
#include "SortKeyOrder.h"

#include "RecordDocumentParser.h"
#include "TextRules.h"

#include <cmath>
#include <cstdint>

namespace json = boost::json;

namespace {

// A number as the parser gives it, booleans included.
struct Number
{
    enum class Kind
    {
        INT64,
        UINT64,
        DOUBLE
    } kind;
    // Only the field that `kind` names carries the value. as_number() fills the fields by
    // position, so their order matters.
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
};

Number as_number(RecordView value)
{
    switch (value.kind()) {
    case json::kind::int64:
        return {Number::Kind::INT64, *value.if_int64()};
    case json::kind::uint64:
        return {Number::Kind::UINT64, 0, *value.if_uint64()};
    case json::kind::double_:
        return {Number::Kind::DOUBLE, 0, 0, *value.if_double()};
    case json::kind::bool_:
        return {Number::Kind::INT64, *value.if_bool() ? 1 : 0};
    default:
        return {Number::Kind::INT64};
    }
}

// Yields exactly -1, 0 or 1 without subtracting, so it cannot overflow and callers may negate the
// result.
template <typename T> int three_way(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// A finite or infinite double against a signed integer, exactly: the
// integer part is compared as an integer, then the fraction decides.
int compare_double_int64(double d, std::int64_t i)
{
    constexpr double TWO_63 = 9223372036854775808.0;
    if (d >= TWO_63)
        return 1;
    // Strict, because -2^63 itself still fits the integer type while 2^63 above does not.
    if (d < -TWO_63)
        return -1;
    const double whole = std::trunc(d);
    const auto whole_int = static_cast<std::int64_t>(whole); // exact: |whole| < 2^63 or -2^63
    if (whole_int != i)
        return three_way(whole_int, i);
    // With d = -2.5 and i = -2 the whole parts are equal, and the remaining -0.5 gives -1.
    return three_way(d - whole, 0.0);
}

int compare_double_uint64(double d, std::uint64_t u)
{
    constexpr double TWO_64 = 18446744073709551616.0;
    // Must come before the cast below, which is undefined for values of -1 and lower.
    if (d < 0)
        return -1;
    if (d >= TWO_64)
        return 1;
    const double whole = std::trunc(d);
    const auto whole_uint = static_cast<std::uint64_t>(whole);
    if (whole_uint != u)
        return three_way(whole_uint, u);
    return three_way(d - whole, 0.0);
}

int compare_int64_uint64(std::int64_t i, std::uint64_t u)
{
    // Cast to unsigned, -1 would become the largest value and rank above everything.
    if (i < 0)
        return -1;
    return three_way(static_cast<std::uint64_t>(i), u);
}

int compare_numbers(const Number& a, const Number& b)
{
    using K = Number::Kind;
    switch (a.kind) {
    case K::INT64:
        switch (b.kind) {
        case K::INT64:
            return three_way(a.i, b.i);
        case K::UINT64:
            return compare_int64_uint64(a.i, b.u);
        case K::DOUBLE:
            // The helper takes the double first, so the operands are swapped and the sign turned
            // back.
            return -compare_double_int64(b.d, a.i);
        }
        break;
    case K::UINT64:
        switch (b.kind) {
        case K::INT64:
            return -compare_int64_uint64(b.i, a.u);
        case K::UINT64:
            return three_way(a.u, b.u);
        case K::DOUBLE:
            return -compare_double_uint64(b.d, a.u);
        }
        break;
    case K::DOUBLE:
        switch (b.kind) {
        case K::INT64:
            return compare_double_int64(a.d, b.i);
        case K::UINT64:
            return compare_double_uint64(a.d, b.u);
        case K::DOUBLE:
            return three_way(a.d, b.d);
        }
        break;
    }
    return 0;
}

} // namespace

RecordView SortKeyOrder::sort_key(RecordView conversation)
{
    // A text, not a missing value (which reads as null): a record without
    // either time sorts with the texts.
    static const RecordDocumentPtr EMPTY_TEXT = RecordDocumentParser::parse_bytes(
        R"("")", QStringLiteral("the empty text"), ExportParsing::IN_ONE_PIECE);
    const RecordView create_time = TextRules::member(conversation, "create_time");
    if (TextRules::is_filled(create_time))
        return create_time;
    // Not tested with is_filled(), so the key may be of a kind that compare() rejects.
    if (const RecordView inserted_at = TextRules::member(conversation, "inserted_at"))
        return inserted_at;
    return EMPTY_TEXT->root();
}

SortKeyOrder::KeyClass SortKeyOrder::key_class(RecordView key)
{
    switch (key.kind()) {
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
    case json::kind::bool_:
        return KeyClass::NUMBER;
    case json::kind::string:
        return KeyClass::TEXT;
    case json::kind::array:
        return KeyClass::ARRAY;
    default:
        return KeyClass::NONE;
    }
}

int SortKeyOrder::compare(RecordView a, RecordView b)
{
    const KeyClass kind = key_class(a);
    // Two keys of class NONE throw as well, so two nulls are not equal but incomparable.
    if (kind == KeyClass::NONE || kind != key_class(b))
        throw IncomparableKeys(kind_name(a), kind_name(b));
    switch (kind) {
    case KeyClass::NUMBER:
        return compare_numbers(as_number(a), as_number(b));
    case KeyClass::TEXT: {
        // Byte order of UTF-8 is code point order.
        const int order = a.as_string().compare(b.as_string());
        return three_way(order, 0);
    }
    case KeyClass::ARRAY: {
        // The first difference decides and later elements go unread: [1, "a"] against [2, null]
        // gives -1 without throwing. Where the common part is equal the shorter array is less, as
        // [1, 2] is before [1, 2, 0].
        const std::size_t common = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < common; ++i)
            if (const int order = compare(a.at(i), b.at(i)); order != 0)
                return order;
        return three_way(a.size(), b.size());
    }
    case KeyClass::NONE:
        break;
    }
    return 0;
}

QString SortKeyOrder::kind_name(RecordView value)
{
    switch (value.kind()) {
    case json::kind::null:
        return QStringLiteral("null");
    case json::kind::bool_:
        return QStringLiteral("a boolean");
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_:
        return QStringLiteral("a number");
    case json::kind::string:
        return QStringLiteral("a text");
    case json::kind::array:
        return QStringLiteral("an array");
    case json::kind::object:
        return QStringLiteral("an object");
    }
    return {};
}
